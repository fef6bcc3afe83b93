#pragma once

#include <QWizardPage>

struct CClipMendJob;

// The buttons a page asks the sheet to enable when it becomes active.
enum WizardButton : unsigned {
    WizardBack = 0x1,
    WizardNext = 0x2,
    WizardFinish = 0x4,
};

// A page of the wizard. The sheet points every page at its job and calls OnSetActive on
// every page change, Back included (QWizardPage::initializePage is skipped on Back).
class CClipMendPage : public QWizardPage {
    Q_OBJECT

public:
    explicit CClipMendPage(QWidget* parent = nullptr) : QWizardPage(parent) {}

    void SetJob(CClipMendJob* sharedJob) noexcept { job = sharedJob; }
    virtual void OnSetActive() = 0;

signals:
    // The sheet enables exactly these buttons once the page's activation has finished.
    void wizardButtonsRequested(unsigned buttons);

protected:
    void SetWizardButtons(unsigned buttons) { emit wizardButtonsRequested(buttons); }

    CClipMendJob* job = nullptr;
};
