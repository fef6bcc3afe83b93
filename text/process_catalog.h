#pragma once

#include "text/message_catalog.h"

// The one catalog of the process, living until the process exits. The program calls Load
// on it once at start-up, before any other thread exists.
CMessageCatalog& TheMessageCatalog();
