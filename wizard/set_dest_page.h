#pragma once

#include "wizard/clip_mend_page.h"

#include <memory>
#include <string>

namespace Ui {
class SetDestPage;
}

// The third page: the folder that receives the repaired files, and whether the run asks
// before it replaces a file there.
class CClipMendSetDestPage : public CClipMendPage {
    Q_OBJECT

public:
    explicit CClipMendSetDestPage(QWidget* parent = nullptr);
    ~CClipMendSetDestPage() override;

    void OnSetActive() override;
    // Next: refuses a missing folder, else hands both choices to the job.
    bool validatePage() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Browse();
    void ShowMembers();
    void ReadMembers();
    void RefuseDestination(const wchar_t* messageKey);

    std::unique_ptr<Ui::SetDestPage> ui;
    std::wstring destinationText;
    bool askChoice = true;
};
