// Only regular files are repaired. Anything else named as a file is refused at once with
// a read error, before a byte of it is read: a FIFO without a writer held the program in
// open() for good, and /dev/zero was read for ever. A folder stands for the recordings in
// it (cli_test.cpp), and a folder inside it is no recording.

#include "tests/cli/hostile/hostile_run.h"
#include "tests/support/special_files.h"

#include <gtest/gtest.h>

using namespace test_support;

TEST(CliHostile, InputsThatAreNotRegularFilesAreRefusedAtOnce) {
    HostileRun run;
    const std::filesystem::path fifo = run.dir / "pipe.avi";
    MakeFifo(fifo);
    const BoundSocket socket(run.dir / "socket.avi");
    const std::string notRegular = "Error 0x000000de while reading input file.";
    const struct {
        const char* name;
        std::string file;
        std::string line;
    } cases[] = {
        {"a FIFO without a writer", fifo.string(), notRegular},
        {"an endless device", "/dev/zero", notRegular},
        {"a socket", (run.dir / "socket.avi").string(), notRegular},
    };
    // An endless read ends the child rather than the test.
    ChildLimits limits;
    limits.cpuSeconds = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(NeededAWriter(fifo, [&] { ExpectTurnedDown(run, c.file, c.line, limits); }))
            << "the program waited in open() for a writer";
    }
}
