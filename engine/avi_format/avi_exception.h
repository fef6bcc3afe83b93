#pragma once

#include <cstdint>
#include <exception>

namespace AVIFormat {

enum FaultKind : std::int32_t {
    ReadFault = 0,
    WriteFault = 1,
    // A read ran into the end of the input. The walks stop there; everywhere else it is a
    // failed read like any other.
    EndOfFile = 2,
    // A size or offset of the repaired file does not fit its field in the format: the
    // input cannot be repaired into that format.
    DoesNotFit = 3,
};

// The engine's only exception. It never leaves the repair job: Analyse, Write and
// RepairFile turn it, and whatever the standard library throws, into a result code and a
// system error.
class CException : public std::exception {
public:
    CException(FaultKind faultKind, std::int64_t streamPosition, std::uint32_t cause) noexcept
        : kind(faultKind), position(streamPosition), systemError(cause) {}

    FaultKind kind;
    // Where the stream stood when the fault was seen; -1 once the stream had failed.
    std::int64_t position;
    // The system error of the operation that failed, taken where it failed: nothing that
    // runs while the exception travels can change it.
    std::uint32_t systemError;
};

} // namespace AVIFormat
