#pragma once

#include <QWizardPage>

struct CClipMendJob;

// A page of the wizard. The sheet points every page at its job and calls OnSetActive on
// every page change, Back included (QWizardPage::initializePage is skipped on Back). The
// wizard's buttons follow from QWizard's own rules: isComplete, nextId and the last page.
class CClipMendPage : public QWizardPage {
    Q_OBJECT

public:
    explicit CClipMendPage(QWidget* parent = nullptr) : QWizardPage(parent) {}

    void SetJob(CClipMendJob* sharedJob) noexcept { job = sharedJob; }
    // The page's own handling of becoming the current page.
    virtual void OnSetActive() {}

protected:
    CClipMendJob* job = nullptr;
};
