#pragma once

#include "wizard/clip_mend_page.h"

#include <memory>
#include <string>

class CExtentListWidget;
class CHyperlinkStatic;
class QLabel;
class QPushButton;
namespace Ui {
class FinishPage;
}

// The last page: whether the run went through, the folder that holds the results, and
// the run log, shown at once after an error and otherwise on request.
class CClipMendFinishPage : public CClipMendPage {
    Q_OBJECT

public:
    explicit CClipMendFinishPage(QWidget* parent = nullptr);
    ~CClipMendFinishPage() override;

    void OnSetActive() override;
    // Shows the log and moves the folder line below it.
    void ShowDetails();
    // Before the page is shown: whether the user cancelled the run.
    void SetRunCancelled(bool cancelled) noexcept { runCancelled = cancelled; }

private:
    void OnOpenFailed(const QString& folder);

    std::unique_ptr<Ui::FinishPage> ui;
    QLabel* summaryLabel = nullptr;
    QPushButton* detailsButton = nullptr;
    CHyperlinkStatic* folderLink = nullptr;
    QLabel* storedInLabel = nullptr;
    CExtentListWidget* logList = nullptr;
    std::wstring destinationText;
    bool runCancelled = false;
};
