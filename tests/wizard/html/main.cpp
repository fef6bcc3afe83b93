#include "text/process_catalog.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The views are real widgets; they need an application but never a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TheMessageCatalog().Load();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
