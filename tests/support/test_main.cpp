#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

// The main of every test program that may delete a source, itself or through a program it
// starts: the whole run moves files to a Trash of its own, so that no test can reach the
// Trash of the user who runs it. Tests that look into the Trash make one of their own.
int main(int argc, char** argv) {
    const test_support::TrashOfItsOwn trash;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
