#include "tests/wizard/wizard_harness.h"
#include "text/process_catalog.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The tests drive real widgets without a display, away from the user's settings and
    // the user's Trash.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const wizard_test::SettingsOfTheirOwn settings;
    const test_support::TrashOfItsOwn trash;
    if (!settings.IsValid())
        return 1;

    QApplication app(argc, argv);
    TheMessageCatalog().Load();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
