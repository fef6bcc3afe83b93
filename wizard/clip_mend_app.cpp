#include "wizard/clip_mend_app.h"

#include "text/process_catalog.h"
#include "wizard/main_sheet.h"
#include "wizard/wizard_resources.h"

#include "platform/signals.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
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

namespace {

platform::WakePipe* terminationPipe = nullptr;

void OnTermination() noexcept {
    if (terminationPipe != nullptr)
        terminationPipe->Notify();
}

} // namespace

int CClipMendApp::Run() {
    TheMessageCatalog().Load();
    CClipMendMainSheet sheet;
    OpenWithArguments(sheet, arguments().mid(1));
    // A logout or a service stop (SIGHUP, SIGTERM) ends the wizard in order, as closing it
    // does: every event loop ends, a message box's included, and the sheet's run page stops
    // its run at the next poll, which removes the unfinished file.
    platform::WakePipe termination;
    terminationPipe = &termination;
    platform::SetSignalAction(platform::Signal::Terminate, OnTermination);
    QSocketNotifier notifier(termination.Handle(), QSocketNotifier::Read);
    connect(&notifier, &QSocketNotifier::activated, this, [] { QCoreApplication::exit(0); });
    sheet.exec();
    platform::SetSignalAction(platform::Signal::Terminate, nullptr);
    terminationPipe = nullptr;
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
