#pragma once

#include <gtest/gtest.h>
#include <string>

namespace test_support {

// Fails every call of one kind in turn: fault number 1, 2, ... each in an attempt of its
// own, until the operation no longer reaches the fault. `attempt(nth, fired)` sets up, arms
// fault `nth` around the operation, sets `fired` to whether the fault happened and, when it
// did, checks what the operation left; failures carry `what` and the fault's number. A
// fatal failure ends the walk, as it would end the test. Returns how many faults fired; a
// walk that met none checked nothing, and fails.
template <typename Attempt> int WalkFaults(const std::string& what, Attempt attempt) {
    int walked = 0;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(what + " #" + std::to_string(nth));
        bool fired = false;
        attempt(nth, fired);
        if (!fired)
            break;
        ++walked;
        if (testing::Test::HasFatalFailure())
            break;
    }
    EXPECT_GT(walked, 0) << what << ": no fault fired";
    return walked;
}

} // namespace test_support
