#include "text/process_catalog.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// The page templates take their texts from the process's catalog and describe the running
// program, so these tests run inside an application with the catalog loaded.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    TheMessageCatalog().Load();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
