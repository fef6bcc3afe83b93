#pragma once

#include <cstdint>

// What became of one file, returned with a Windows-style system error code.
enum class RepairResult : int {
    Repaired = 0,
    InputSeemsIntact = 1,
    Cancelled = 2,
    InvalidFormat = 3,
    ErrorRead = 4,
    ErrorSave = 5,
};
