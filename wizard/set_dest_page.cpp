#include "wizard/set_dest_page.h"

#include "ui_set_dest_page.h"
#include "batch/job_rules.h"
#include "wizard/control_texts.h"
#include "wizard/dialog_units.h"
#include "wizard/dir_dialog.h"
#include "wizard/overwrite_setting.h"
#include "wizard/qt_path.h"
#include "wizard/user_dialogs.h"

#include <QFocusEvent>

namespace {

const DialogTextEntry DialogTexts[] = {
    {1028, L"TOVEK.CLIPMEND.SETDEST.LINE1"},
    {1029, L"TOVEK.CLIPMEND.SETDEST.LINE2"},
    {1008, L"TOVEK.CLIPMEND.SETDEST.BROWSE"},
    {1094, L"TOVEK.CLIPMEND.SETDEST.ASKPERMISSION_OVERWRITE"},
    {0, nullptr},
};

} // namespace

CClipMendSetDestPage::CClipMendSetDestPage(QWidget* parent)
    : CClipMendPage(parent), ui(std::make_unique<Ui::SetDestPage>()) {
    ui->setupUi(this);
    // The catalog's texts already, for the room the page asks of the wizard.
    SetPageTexts(*this, DialogTexts);
    setMinimumSize(PageTemplateSize(fontMetrics()));
    ui->destinationEdit->installEventFilter(this);
    connect(ui->browseButton, &QPushButton::clicked, this, &CClipMendSetDestPage::Browse);
}

CClipMendSetDestPage::~CClipMendSetDestPage() = default;

void CClipMendSetDestPage::OnSetActive() {
    destinationText = job->destinationDir;
    ShowMembers();
    SetPageTexts(*this, DialogTexts);
    // Read on every visit: a change of the box not confirmed by Next is forgotten.
    askChoice = LoadAskBeforeOverwrite();
    ShowMembers();
}

void CClipMendSetDestPage::ShowMembers() {
    ui->destinationEdit->setText(QtPathFromWide(destinationText));
    ui->askOverwriteCheck->setChecked(askChoice);
}

void CClipMendSetDestPage::ReadMembers() {
    destinationText = WideFromQtPath(ui->destinationEdit->text());
    askChoice = ui->askOverwriteCheck->isChecked();
}

bool CClipMendSetDestPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ui->destinationEdit || event->type() != QEvent::FocusIn)
        return CClipMendPage::eventFilter(watched, event);
    // The field only shows the destination; the folder is chosen with Browse, which takes
    // the focus in its place. The field never sees the focus arrive: it would select its
    // whole text for focus that came by keyboard, and start its caret blinking, after the
    // focus has already moved on.
    ui->destinationEdit->deselect();
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::BacktabFocusReason) {
        // Shift+Tab from Browse goes on past the field, to the control before it.
        focusNextPrevChild(false);
    } else {
        ui->browseButton->setFocus(reason);
    }
    return true;
}

void CClipMendSetDestPage::Browse() {
    CDirDialog picker;
    if (!picker.DoBrowse())
        return;
    destinationText = picker.path;
    // Kept even when the user goes Back instead of Next.
    job->destinationDir = picker.path;
    ShowMembers();
}

void CClipMendSetDestPage::RefuseDestination(const wchar_t* messageKey) {
    ShowWizardMessage(this, CatalogText(messageKey), MessageButtons::Ok, MessageIcon::Warning);
    ui->destinationEdit->setFocus(Qt::OtherFocusReason);
}

bool CClipMendSetDestPage::validatePage() {
    ReadMembers();
    const DestinationCheck check = CheckDestination(destinationText);
    if (check == DestinationCheck::Empty) {
        RefuseDestination(DestinationMessageKey(check));
        return false;
    }
    if (check != DestinationCheck::Accepted) {
        RefuseDestination(DestinationMessageKey(check));
        ui->destinationEdit->selectAll();
        return false;
    }
    job->destinationDir = destinationText;
    job->askBeforeOverwrite = askChoice;
    StoreAskBeforeOverwrite(askChoice);
    return true;
}
