#include "text/process_catalog.h"

CMessageCatalog& TheMessageCatalog() {
    // Built on first use, which the program's start-up makes before anything else asks
    // for a text, so no static initialiser can meet it unconstructed.
    static CMessageCatalog catalog;
    return catalog;
}
