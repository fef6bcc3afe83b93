/*
 * Answers a command line that asks for information without creating the application; otherwise
 * runs the wizard.
 */
#include "platform/signals.h"
#include "wizard/clip_mend_app.h"
#include "wizard/command_line.h"

#include <cstdio>

int main(int argc, char** argv) {
    platform::IgnoreWriteSignals();
    if (const auto information = InformationAskedFor(std::vector<std::string>(argv, argv + argc))) {
        std::fputs(information->c_str(), stdout);
        // Buffered output may fail only when flushed, so a full disk gives exit code 1 here.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    CClipMendApp app(argc, argv);
    return app.Run();
}
