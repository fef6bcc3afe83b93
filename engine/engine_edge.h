#pragma once

#include "engine/repair_result.h"

#include <cstdint>
#include <exception>

// Inside, the engine reports failures by throwing; at its edge every failure becomes a
// result and a system error, so that no exception reaches a front end and every
// unfinished file is removed by the code that made it.

// The result of `failure`, which holds a std::exception, and its system error. `outOfMemory` is the
// result for running out of memory, which depends on the stage: what the analysis keeps grows with
// the input, what the writer keeps goes into the output.
RepairResult ResultOfFailure(const std::exception_ptr& failure, RepairResult outOfMemory,
                             std::uint32_t& systemError) noexcept;

// Runs `stage`, which returns a result, and turns whatever it throws into one.
template <class Stage>
RepairResult RunAtEdge(RepairResult outOfMemory, std::uint32_t& systemError, Stage&& stage) {
    try {
        return stage();
    } catch (const std::exception&) {
        return ResultOfFailure(std::current_exception(), outOfMemory, systemError);
    }
}

// The system error that goes with a result the stages returned rather than threw: a
// refusal is the input's invalid data, everything else no failure at all.
std::uint32_t SystemErrorOfOutcome(RepairResult result) noexcept;
