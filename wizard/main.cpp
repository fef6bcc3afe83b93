#include "platform/signals.h"
#include "wizard/clip_mend_app.h"

int main(int argc, char** argv) {
    platform::IgnoreWriteSignals();
    CClipMendApp app(argc, argv);
    return app.Run();
}
