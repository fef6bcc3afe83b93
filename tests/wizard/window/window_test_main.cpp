#include "tests/wizard/wizard_harness.h"
#include "text/process_catalog.h"
#include "wizard/clip_mend_app.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The window system is the one run_on_x_server.sh started.
    const wizard_test::SettingsOfTheirOwn settings;
    if (!settings.IsValid())
        return 1;

    // The program's own application object: it names the windows as the program does.
    CClipMendApp app(argc, argv);
    TheMessageCatalog().Load();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
