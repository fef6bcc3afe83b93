#include "wizard/dir_dialog.h"

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "wizard/qt_path.h"
#include "wizard/user_dialogs.h"

#include <QDir>
#include <QString>
#include <QUrl>

namespace {

// Whether `candidate` is `root` or lies below it, both as absolute clean paths.
bool IsInside(const QString& candidate, const QString& root) {
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanCandidate = QDir::cleanPath(candidate);
    if (cleanCandidate == cleanRoot)
        return true;
    const QString prefix =
        cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
    return cleanCandidate.startsWith(prefix);
}

} // namespace

bool CDirDialog::DoBrowse() {
    const QString root = QtPathFromWide(rootDir);
    if (!rootDir.empty() && !platform::IsExistingDirectory(platform::PathFromWide(rootDir)))
        return false;
    const QString start = !selectedDir.empty() ? QtPathFromWide(selectedDir) : root;

    const std::optional<QUrl> chosen = UserDialogs().ChooseDirectory(nullptr, start);
    if (!chosen)
        return false;
    // A place the desktop offers without a local path (a network location, the trash)
    // cannot receive files through the file system.
    if (!chosen->isLocalFile()) {
        path = chosen->toDisplayString().toStdWString();
        return false;
    }
    const QString local = chosen->toLocalFile();
    // Qt's chooser cannot keep the user inside a folder; a choice outside it is refused.
    if (!rootDir.empty() && !IsInside(local, root))
        return false;
    path = WideFromQtPath(local);
    return true;
}
