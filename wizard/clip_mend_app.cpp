#include "wizard/clip_mend_app.h"

#include "text/process_catalog.h"
#include "wizard/main_sheet.h"
#include "wizard/wizard_resources.h"

#include <QFileInfo>
#include <QUrl>

CClipMendApp::CClipMendApp(int& argc, char** argv) : QApplication(argc, argv) {
    setWindowIcon(ProgramIcon());
    // Lets the desktop match the wizard's windows to its menu entry and icon: Wayland by
    // the entry's name, X11 by the window class, which Qt takes from the application's
    // name and the entry's StartupWMClass names. Set here, not left to the name the
    // program was started by.
    setDesktopFileName(QStringLiteral(CM_DESKTOP_ID));
    setApplicationName(QStringLiteral(CM_WINDOW_CLASS));
}

int CClipMendApp::Run() {
    TheMessageCatalog().Load();
    CClipMendMainSheet sheet;
    OpenWithArguments(sheet, arguments().mid(1));
    sheet.exec();
    // Finish and Cancel both end the program normally; nothing is kept but the setting.
    return 0;
}

void OpenWithArguments(CClipMendMainSheet& sheet, const QStringList& arguments) {
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        if (!argument.isEmpty())
            urls.push_back(QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
    }
    sheet.StartWith(urls);
}
