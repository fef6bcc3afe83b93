#include "text/process_catalog.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The tests drive real widgets without a display, and keep the user's settings away
    // from them: whatever the environment says, settings go to a folder of their own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settingsHome;
    if (!settingsHome.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", settingsHome.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsHome.path());

    QApplication app(argc, argv);
    TheMessageCatalog().Load();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
