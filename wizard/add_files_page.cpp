#include "wizard/add_files_page.h"

#include "batch/job_rules.h"
#include "batch/message_keys.h"
#include "ui_add_files_page.h"
#include "wizard/control_texts.h"
#include "wizard/dialog_units.h"
#include "wizard/qt_path.h"
#include "wizard/user_dialogs.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>
#include <algorithm>

namespace {

const DialogTextEntry DialogTexts[] = {
    {1025, L"TOVEK.CLIPMEND.ADDFILES.SELECTFILES"},
    {1013, L"TOVEK.CLIPMEND.ADDFILES.ADD"},
    {1009, L"TOVEK.CLIPMEND.ADDFILES.REMOVE"},
    {1026, L"TOVEK.CLIPMEND.ADDFILES.ADDHELP"},
    {1027, L"TOVEK.CLIPMEND.ADDFILES.REMOVEHELP"},
    {1011, L"TOVEK.CLIPMEND.ADDFILES.DELETE"},
    {0, nullptr},
};

QStringList RecordingsAt(const QList<QUrl>& urls) {
    QStringList recordings;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo dropped(url.toLocalFile());
        if (dropped.isDir()) {
            const QString folder = QDir::cleanPath(dropped.absoluteFilePath());
            for (const std::wstring& recording : RecordingsInFolder(WideFromQtPath(folder)))
                recordings.push_back(QDir::cleanPath(QtPathFromWide(recording)));
        } else if (dropped.isFile() && IsRecordingName(WideFromQtPath(dropped.fileName()))) {
            recordings.push_back(QDir::cleanPath(dropped.absoluteFilePath()));
        }
    }
    return recordings;
}

} // namespace

CClipMendAddFilesPage::CClipMendAddFilesPage(QWidget* parent)
    : CClipMendPage(parent), ui(std::make_unique<Ui::AddFilesPage>()) {
    ui->setupUi(this);
    // The catalog's texts already, for the room the page asks of the wizard.
    SetPageTexts(*this, DialogTexts);
    fileList = ui->fileList;
    fileList->ShowPathsNameFirst();
    setMinimumSize(PageTemplateSize(fontMetrics()));
    // Drops are taken by the page, not by the list's own model.
    fileList->viewport()->installEventFilter(this);
    connect(ui->addButton, &QPushButton::clicked, this, &CClipMendAddFilesPage::AddFiles);
    connect(ui->removeButton, &QPushButton::clicked, this, &CClipMendAddFilesPage::RemoveFiles);
    connect(fileList, &QListWidget::itemSelectionChanged, this,
            &CClipMendAddFilesPage::UpdateRemoveButton);
    // The key a file manager removes with, where the files are.
    auto* removeKey =
        new QShortcut(QKeySequence::Delete, fileList, nullptr, nullptr, Qt::WidgetShortcut);
    connect(removeKey, &QShortcut::activated, this, &CClipMendAddFilesPage::RemoveFiles);
    // The selection is the list's to show; the buddy label's key leads there.
    ui->selectFilesLabel->setBuddy(fileList);
}

CClipMendAddFilesPage::~CClipMendAddFilesPage() = default;

void CClipMendAddFilesPage::OnSetActive() {
    SetPageTexts(*this, DialogTexts);
    UpdateRemoveButton();
}

bool CClipMendAddFilesPage::isComplete() const {
    return fileList->count() > 0;
}

void CClipMendAddFilesPage::UpdateRemoveButton() {
    ui->removeButton->setEnabled(!fileList->selectedItems().isEmpty());
}

bool CClipMendAddFilesPage::ContainsPath(const QString& path) const {
    // Two texts are one file only when the file system says so, and on this one names
    // differ by letter case: A.avi and a.avi are two recordings.
    for (int row = 0; row < fileList->count(); ++row) {
        if (fileList->item(row)->text() == path)
            return true;
    }
    return false;
}

void CClipMendAddFilesPage::AddPaths(const QStringList& paths) {
    for (const QString& path : paths) {
        if (!ContainsPath(path))
            fileList->addItem(new CPathItem(path));
        emit completeChanged();
    }
    UpdateHorizontalExtent(*fileList, *this);
}

void CClipMendAddFilesPage::AddFiles() {
    const std::optional<QStringList> chosen = UserDialogs().ChooseOpenFiles(
        this, QStringLiteral("Remote Control Screen Recording(*.avi)"), QStringLiteral("avi"));
    AddPaths(chosen.value_or(QStringList()));
}

void CClipMendAddFilesPage::RemoveFiles() {
    const QModelIndexList selected = fileList->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        std::vector<int> rows;
        for (const QModelIndex& index : selected)
            rows.push_back(index.row());
        // From the highest row down, so that the rows still to go keep their numbers.
        std::sort(rows.begin(), rows.end(), std::greater<>());
        // The focus goes back to the list before the selection empties: Remove loses it
        // then, and Qt would hand it on to the next control, the check box that deletes
        // the sources, where the next Space would tick it.
        fileList->setFocus(Qt::OtherFocusReason);
        for (const int row : rows)
            delete fileList->takeItem(row);
        // The user goes on from the file that followed the first one removed.
        if (fileList->count() > 0) {
            const int next = std::min(rows.back(), fileList->count() - 1);
            fileList->setCurrentRow(next, QItemSelectionModel::ClearAndSelect);
        }
        emit completeChanged();
    }
    UpdateHorizontalExtent(*fileList, *this);
}

bool CClipMendAddFilesPage::validatePage() {
    deleteSourcesChoice = ui->deleteSourcesCheck->isChecked();
    if (fileList->count() == 0) {
        ShowWizardMessage(this, CatalogText(message_key::AddFile), MessageButtons::Ok,
                          MessageIcon::None);
        return false;
    }
    std::vector<std::wstring> paths;
    paths.reserve(static_cast<std::size_t>(fileList->count()));
    for (int row = 0; row < fileList->count(); ++row)
        paths.push_back(WideFromQtPath(fileList->item(row)->text()));
    return TakeFileSelection(*job, paths, deleteSourcesChoice);
}

void CClipMendAddFilesPage::AddDropped(const QList<QUrl>& urls) {
    AddPaths(RecordingsAt(urls));
}

int CClipMendAddFilesPage::RecordingCount() const {
    return fileList->count();
}

bool CClipMendAddFilesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched != fileList->viewport())
        return CClipMendPage::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        AddDropped(drop->mimeData()->urls());
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
    }
    default:
        return CClipMendPage::eventFilter(watched, event);
    }
}
