#include "wizard/clip_mend_app.h"

#include "text/process_catalog.h"
#include "wizard/main_sheet.h"

#include <QFile>
#include <QIcon>

CClipMendApp::CClipMendApp(int& argc, char** argv) : QApplication(argc, argv) {
    if (QFile::exists(QStringLiteral(":/ICON/128")))
        setWindowIcon(QIcon(QStringLiteral(":/ICON/128")));
}

int CClipMendApp::Run() {
    TheMessageCatalog().Load();
    CClipMendMainSheet sheet;
    sheet.exec();
    // Finish and Cancel both end the program normally; nothing is kept but the setting.
    return 0;
}
