#include "wizard/clip_mend_app.h"

int main(int argc, char** argv) {
    CClipMendApp app(argc, argv);
    return app.Run();
}
