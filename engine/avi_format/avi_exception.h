#pragma once

#include <cstdint>
#include <exception>

namespace AVIFormat {

enum FaultKind : std::int32_t {
    ReadFault = 0,
    WriteFault = 1,
};

// The engine's only exception. It never leaves the repair job: Analyse and Write turn
// it into a result code and the thread's last error.
class CException : public std::exception {
public:
    CException(FaultKind faultKind, std::int64_t streamPosition) noexcept
        : kind(faultKind), position(streamPosition) {}

    FaultKind kind;
    // Where the stream stood when the fault was seen; -1 once the stream had failed.
    std::int64_t position;
};

} // namespace AVIFormat
