#pragma once

#include "wizard/clip_mend_page.h"

#include <memory>
#include <string>

namespace Ui {
class ReviewPage;
}

// The fourth page: the batch as it will run, with the sizes that drive the overall
// progress measured anew on every visit.
class CClipMendReviewPage : public CClipMendPage {
    Q_OBJECT

public:
    explicit CClipMendReviewPage(QWidget* parent = nullptr);
    ~CClipMendReviewPage() override;

    void OnSetActive() override;

private:
    std::unique_ptr<Ui::ReviewPage> ui;
    std::wstring destinationText;
};
