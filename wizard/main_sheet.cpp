#include "wizard/main_sheet.h"

#include "wizard/access_keys.h"
#include "wizard/add_files_page.h"
#include "wizard/do_job_page.h"
#include "wizard/finish_page.h"
#include "wizard/review_page.h"
#include "wizard/set_dest_page.h"
#include "wizard/welcome_page.h"
#include "wizard/wizard_resources.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLayout>
#include <QShowEvent>
#include <algorithm>

CClipMendMainSheet::CClipMendMainSheet(QWidget* parent) : QWizard(parent) {
    setWindowTitle(QStringLiteral("Quorvial Clip Mender"));
    setOption(QWizard::HaveHelpButton, false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The run is over once the finish page shows: there is no way back to it.
    setOption(QWizard::DisabledBackButtonOnLastPage);
    setWindowIcon(ProgramIcon());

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
    connect(doJobPage, &CClipMendDoJobPage::runFinished, this, [this] {
        finishPage->SetRunCancelled(doJobPage->RunWasCancelled());
        next();
    });
    GiveEveryPageTheRoomOfTheLargest();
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
    setPage(index, newPage);
}

void CClipMendMainSheet::GiveEveryPageTheRoomOfTheLargest() {
    // QWizard sizes its window by the page it shows and grows it only when a larger page
    // comes: a window opened on a smaller page, or shrunk by the user, would cut off the
    // larger page's controls, the check box that deletes the sources among them. Every
    // page asks for the room the largest one needs, at the width all of them get.
    QSize needed;
    for (const int id : pageIds()) {
        const QWidget* shown = page(id);
        needed = needed.expandedTo(shown->minimumSize()).expandedTo(shown->minimumSizeHint());
    }
    for (const int id : pageIds()) {
        const QLayout* layout = page(id)->layout();
        if (layout != nullptr && layout->hasHeightForWidth())
            needed.setHeight(
                std::max(needed.height(), layout->totalHeightForWidth(needed.width())));
    }
    for (const int id : pageIds())
        page(id)->setMinimumSize(needed);
}

void CClipMendMainSheet::OnCurrentIdChanged(int id) {
    // QWizard has set the buttons for the page by now. It leaves Back open after any page
    // that is not a commit page, and making the review page one would put a Commit
    // button in place of its Next; the run cannot be left, so Back is closed by hand.
    if (id == DoJobPage)
        button(QWizard::BackButton)->setEnabled(false);
    if (auto* active = qobject_cast<CClipMendPage*>(page(id))) {
        active->OnSetActive();
        GiveAccessKeys(*active, this);
    }
}

void CClipMendMainSheet::StartWith(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return;
    // Showing would start the wizard on its first page; it starts here instead, so that
    // the file page can follow it.
    if (currentId() < 0)
        restart();
    addFilesPage->AddDropped(urls);
    if (addFilesPage->RecordingCount() > 0 && currentId() == WelcomePage)
        next();
}

void CClipMendMainSheet::reject() {
    switch (currentId()) {
    case DoJobPage:
        doJobPage->OnCancelRequest();
        return;
    case FinishPage:
        // Nothing is left to cancel: Escape closes the wizard, as Finish does.
        accept();
        return;
    default:
        QWizard::reject();
    }
}

void CClipMendMainSheet::showEvent(QShowEvent* event) {
    // QWizard takes its minimum from the layout as it stood when it last switched pages,
    // which may have been before the window existed, with no page in it: a window opened
    // on the file list (as "Open With" opens it) could be shrunk, or open, down to its
    // buttons. Before the window maps, its minimum becomes the size it opens at, in which
    // every page fits.
    if (!event->spontaneous()) {
        const QSize opening = sizeHint();
        setMinimumSize(minimumSize().expandedTo(opening));
        resize(size().expandedTo(opening));
    }
    QWizard::showEvent(event);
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
