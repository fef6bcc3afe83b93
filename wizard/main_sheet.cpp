#include "wizard/main_sheet.h"

#include "wizard/add_files_page.h"
#include "wizard/do_job_page.h"
#include "wizard/finish_page.h"
#include "wizard/review_page.h"
#include "wizard/set_dest_page.h"
#include "wizard/welcome_page.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>

CClipMendMainSheet::CClipMendMainSheet(QWidget* parent) : QWizard(parent) {
    setWindowTitle(QStringLiteral("Quorvial Clip Mender"));
    setOption(QWizard::HaveHelpButton, false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (QFile::exists(QStringLiteral(":/ICON/128")))
        setWindowIcon(QIcon(QStringLiteral(":/ICON/128")));

    welcomePage = new CClipMendWelcomePage;
    addFilesPage = new CClipMendAddFilesPage;
    setDestPage = new CClipMendSetDestPage;
    reviewPage = new CClipMendReviewPage;
    doJobPage = new CClipMendDoJobPage;
    finishPage = new CClipMendFinishPage;
    AddPage(WelcomePage, welcomePage);
    AddPage(AddFilesPage, addFilesPage);
    AddPage(SetDestPage, setDestPage);
    AddPage(ReviewPage, reviewPage);
    AddPage(DoJobPage, doJobPage);
    AddPage(FinishPage, finishPage);
    setStartId(WelcomePage);

    connect(this, &QWizard::currentIdChanged, this, &CClipMendMainSheet::OnCurrentIdChanged);
    connect(doJobPage, &CClipMendDoJobPage::activePageRequested, this,
            &CClipMendMainSheet::SetActivePage);
}

CClipMendMainSheet::~CClipMendMainSheet() {
    // The pages go before the job they point at: the run page may still have to stop
    // its worker, which writes into the job. Removing the current page makes the wizard
    // show another, which must not be activated any more.
    disconnect(this, &QWizard::currentIdChanged, this, &CClipMendMainSheet::OnCurrentIdChanged);
    const QList<int> ids = pageIds();
    for (const int id : ids) {
        QWizardPage* removed = page(id);
        removePage(id);
        delete removed;
    }
}

void CClipMendMainSheet::AddPage(int index, CClipMendPage* newPage) {
    newPage->SetJob(&job);
    // Buttons are applied once the page's activation has finished, after the wizard's
    // own update of them for the page change.
    connect(newPage, &CClipMendPage::wizardButtonsRequested, this,
            &CClipMendMainSheet::ApplyWizardButtons, Qt::QueuedConnection);
    setPage(index, newPage);
}

void CClipMendMainSheet::OnCurrentIdChanged(int id) {
    if (auto* active = qobject_cast<CClipMendPage*>(page(id)))
        active->OnSetActive();
}

void CClipMendMainSheet::ApplyWizardButtons(unsigned buttons) {
    button(QWizard::BackButton)->setEnabled((buttons & WizardBack) != 0);
    button(QWizard::NextButton)->setEnabled((buttons & WizardNext) != 0);
    button(QWizard::FinishButton)->setEnabled((buttons & WizardFinish) != 0);
}

void CClipMendMainSheet::SetActivePage(int index) {
    if (index == currentId() || page(index) == nullptr)
        return;
    jumpTarget = index;
    next();
    jumpTarget = -1;
}

void CClipMendMainSheet::StartWith(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return;
    // Showing would start the wizard on its first page; it starts here instead, so that
    // the file page can follow it.
    if (currentId() < 0)
        restart();
    addFilesPage->AddDropped(urls);
    if (addFilesPage->RecordingCount() > 0)
        SetActivePage(AddFilesPage);
}

int CClipMendMainSheet::nextId() const {
    // Once the target is current, the wizard asks again to tell whether it is the last
    // page; the pages' own order answers that.
    if (jumpTarget >= 0 && currentId() != jumpTarget)
        return jumpTarget;
    return QWizard::nextId();
}

bool CClipMendMainSheet::validateCurrentPage() {
    return jumpTarget >= 0 || QWizard::validateCurrentPage();
}

void CClipMendMainSheet::reject() {
    switch (currentId()) {
    case DoJobPage:
        doJobPage->OnCancelRequest();
        return;
    case FinishPage:
        // The Cancel button is a disabled Close here; Escape follows it.
        return;
    default:
        QWizard::reject();
    }
}

void CClipMendMainSheet::closeEvent(QCloseEvent* event) {
    // The close box on the finish page ends the wizard as Finish does: the run is over
    // and nothing is left to lose.
    if (currentId() == FinishPage) {
        event->accept();
        accept();
        return;
    }
    QWizard::closeEvent(event);
}
