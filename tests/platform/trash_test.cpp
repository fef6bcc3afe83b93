// The Trash as the desktop's file managers read it: entries under files/, each with its
// info file, and a file that is not the one that was repaired never trashed.
#include "platform/trash.h"
#include "tests/support/fault_injection.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using test_support::Bytes;
using test_support::FolderNames;
using test_support::ReadFileBytes;
using test_support::TempDir;
using test_support::TrashOfItsOwn;
using test_support::WriteFileBytes;

namespace {

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string Uid() {
    return std::to_string(::getuid());
}

// The Path line of an info file, whose date is checked apart.
std::string PathLine(const std::filesystem::path& info) {
    std::istringstream lines(ReadText(info));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("Path=", 0) == 0)
            return line;
    return {};
}

// A file in its own folder, and the snapshot taken when it was repaired.
struct Recording {
    Recording(const std::filesystem::path& folder, const std::string& name, std::size_t size = 100)
        : path(folder / name), content(size, 7) {
        std::filesystem::create_directories(folder);
        WriteFileBytes(path, content);
        repaired = *SnapshotOf(path);
    }
    std::filesystem::path path;
    Bytes content;
    FileSnapshot repaired;
};

} // namespace

// A file on the device of the home trash goes there, under its own name, and its info file
// names where it was, escaped as a URL, and when it went, in local time.
TEST(Trash, MovesAFileToTheHomeTrashWithItsInfoFile) {
    const TrashOfItsOwn trash;
    TempDir dir;
    const std::string folder = std::filesystem::canonical(dir.Path()).string();
    ASSERT_EQ(folder.find_first_not_of(
                  "/ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
              std::string::npos)
        << "the test's folder must need no escaping";
    const Recording source(dir.Path(), "call 7 \u00e9%.avi");

    const std::string before = LocalTimeText();
    EXPECT_EQ(TrashIfStill(source.path, source.repaired), Removal::Trashed);
    const std::string after = LocalTimeText();

    EXPECT_FALSE(std::filesystem::exists(source.path));
    EXPECT_EQ(FolderNames(trash.Files()), std::vector<std::string>{"call 7 \u00e9%.avi"});
    EXPECT_EQ(ReadFileBytes(trash.Files() / "call 7 \u00e9%.avi"), source.content);
    ASSERT_EQ(FolderNames(trash.Info()), std::vector<std::string>{"call 7 \u00e9%.avi.trashinfo"});
    const std::string info = ReadText(trash.Info() / "call 7 \u00e9%.avi.trashinfo");
    const std::string head =
        "[Trash Info]\nPath=" + folder + "/call%207%20%C3%A9%25.avi\n" + "DeletionDate=";
    ASSERT_EQ(info.rfind(head, 0), 0u) << info;
    const std::string date = info.substr(head.size());
    ASSERT_EQ(date.size(), 20u) << info;
    EXPECT_EQ(date.back(), '\n');
    EXPECT_LE(before, date.substr(0, 19));
    EXPECT_GE(after, date.substr(0, 19));
}

// A name that the trash holds already gets a number before its extension.
TEST(Trash, ATakenNameGivesTheNextNumber) {
    const struct {
        const char* name;
        std::vector<std::string> inTurn;
    } cases[] = {
        {"clip.avi", {"clip.avi", "clip.2.avi", "clip.3.avi"}},
        {"archive.tar.gz", {"archive.tar.gz", "archive.tar.2.gz", "archive.tar.3.gz"}},
        {".hidden", {".hidden", ".hidden.2", ".hidden.3"}},
        {"README", {"README", "README.2", "README.3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrashOfItsOwn trash;
        TempDir dir;
        const std::string folders[] = {"a", "b", "c"};
        for (std::size_t i = 0; i < 3; ++i) {
            const Recording source(dir / folders[i], c.name);
            ASSERT_EQ(TrashIfStill(source.path, source.repaired), Removal::Trashed);
            // Each entry's info file leads back to its own folder.
            const std::string line = PathLine(trash.Info() / (c.inTurn[i] + ".trashinfo"));
            const std::string tail = "/" + folders[i] + "/" + c.name;
            ASSERT_GT(line.size(), tail.size());
            EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
        }
        std::vector<std::string> sorted = c.inTurn;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(FolderNames(trash.Files()), sorted);
    }
}

// An entry in files/ whose info file is gone, as a program that broke off leaves it, keeps
// its name: it is neither replaced nor given an info file of ours.
TEST(Trash, AnEntryWithoutItsInfoFileKeepsItsName) {
    const TrashOfItsOwn trash;
    TempDir dir;
    std::filesystem::create_directories(trash.Files());
    WriteFileBytes(trash.Files() / "take.avi", Bytes(5, 1));
    const Recording source(dir.Path(), "take.avi");
    EXPECT_EQ(TrashIfStill(source.path, source.repaired), Removal::Trashed);
    EXPECT_EQ(ReadFileBytes(trash.Files() / "take.avi"), Bytes(5, 1));
    EXPECT_EQ(ReadFileBytes(trash.Files() / "take.2.avi"), source.content);
    EXPECT_EQ(FolderNames(trash.Info()), std::vector<std::string>{"take.2.avi.trashinfo"});
}

// A name too long for its info file beside it is cut between characters; the info file
// keeps the whole name. A name as long as names may be can be removed too.
TEST(Trash, ANameTooLongForItsInfoFileIsCutBetweenCharacters) {
    const TrashOfItsOwn trash;
    TempDir dir;
    std::string stem;
    std::string escaped;
    for (int i = 0; i < 124; ++i) {
        stem += "\u00e9";
        escaped += "%C3%A9";
    }
    const Recording source(dir.Path(), stem + ".avi");
    ASSERT_EQ(source.path.filename().string().size(), 252u);
    EXPECT_EQ(TrashIfStill(source.path, source.repaired), Removal::Trashed);
    // 255 bytes for the info file's name leave 241 for the stem: 120 two-byte characters.
    const std::string kept = stem.substr(0, 240) + ".avi";
    EXPECT_EQ(FolderNames(trash.Files()), std::vector<std::string>{kept});
    const std::string line = PathLine(trash.Info() / (kept + ".trashinfo"));
    const std::string tail = "/" + escaped + ".avi";
    ASSERT_GT(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);

    const Recording longest(dir.Path(), std::string(NAME_MAX, 'x'));
    EXPECT_EQ(RemoveIfStill(longest.path, longest.repaired), Removal::Removed);
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{});
}

// What is removed, or moved to the Trash, is what was checked: a file that another program
// put at the name, or one that changed, stays under its name, and the trash keeps nothing
// of it.
TEST(Trash, OnlyTheFileThatWasCheckedGoes) {
    enum class Meanwhile { Nothing, Replaced, Appended, Gone };
    enum class Outcome { Goes, Stays, Fails };
    const struct {
        const char* name;
        Meanwhile meanwhile;
        Outcome outcome;
    } cases[] = {
        {"unchanged", Meanwhile::Nothing, Outcome::Goes},
        {"another file renamed over it", Meanwhile::Replaced, Outcome::Stays},
        {"grown", Meanwhile::Appended, Outcome::Stays},
        {"already gone", Meanwhile::Gone, Outcome::Fails},
    };
    for (const auto& c : cases) {
        for (const bool toTrash : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (toTrash ? ", to the Trash" : ", removed"));
            const TrashOfItsOwn trash;
            TempDir dir;
            const Recording source(dir.Path(), "f.avi");
            Bytes now = source.content;
            if (c.meanwhile == Meanwhile::Replaced) {
                now = Bytes(100, 2);
                WriteFileBytes(dir / "g.avi", now);
                std::filesystem::rename(dir / "g.avi", source.path);
            } else if (c.meanwhile == Meanwhile::Appended) {
                now = Bytes(101, 7);
                WriteFileBytes(source.path, now);
            } else if (c.meanwhile == Meanwhile::Gone) {
                std::filesystem::remove(source.path);
            }
            const Removal expected = c.outcome == Outcome::Stays   ? Removal::Changed
                                     : c.outcome == Outcome::Fails ? Removal::Failed
                                     : toTrash                     ? Removal::Trashed
                                                                   : Removal::Removed;
            EXPECT_EQ(toTrash ? TrashIfStill(source.path, source.repaired)
                              : RemoveIfStill(source.path, source.repaired),
                      expected);
            // Nothing is left in the folder under another name either.
            const bool stays = c.outcome == Outcome::Stays;
            EXPECT_EQ(FolderNames(dir.Path()).size(), stays ? 1u : 0u);
            if (stays) {
                EXPECT_EQ(ReadFileBytes(source.path), now);
            }
            const std::size_t inTrash = expected == Removal::Trashed ? 1 : 0;
            if (std::filesystem::exists(trash.Files())) {
                EXPECT_EQ(FolderNames(trash.Files()).size(), inTrash);
                EXPECT_EQ(FolderNames(trash.Info()).size(), inTrash);
            } else {
                EXPECT_EQ(inTrash, 0u);
            }
        }
    }
}

// A symbolic link is judged by the file it leads to, from its own folder, and goes
// itself: the recording it leads to stays.
TEST(Trash, ALinkGoesItselfAndItsFileStays) {
    const TrashOfItsOwn trash;
    TempDir dir;
    const Recording target(dir.Path(), "take.avi");
    std::filesystem::create_symlink("take.avi", dir / "link.avi");
    EXPECT_EQ(TrashIfStill(dir / "link.avi", *SnapshotOf(dir / "link.avi")), Removal::Trashed);
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"take.avi"});
    EXPECT_EQ(std::filesystem::read_symlink(trash.Files() / "link.avi"), "take.avi");
}

// A file on another device than the home trash goes to a trash at the top of its own file
// system: the administrator's shared .Trash where it is a real folder with the sticky bit,
// otherwise the user's own .Trash-UID, made for the user alone. Its info file names it
// from that top. Where neither can be used, the file system has no Trash and the file is
// deleted. A folder stands in for the top of the file system, and a device number that
// is not the file's for the home trash's.
TEST(Trash, AFileOnAnotherDeviceGoesToTheTrashAtTheTopOfItsFileSystem) {
    enum class Shared { None, Sticky, NotSticky, Link };
    enum class Own { None, RegularFile, Link };
    const struct {
        const char* name;
        Shared shared;
        Own own;
        Removal removal;
        const char* trash; // below the top; null where the file is deleted
    } cases[] = {
        {"nothing there yet", Shared::None, Own::None, Removal::Trashed, ".Trash-UID"},
        {"the shared trash", Shared::Sticky, Own::None, Removal::Trashed, ".Trash/UID"},
        {"a shared trash without the sticky bit", Shared::NotSticky, Own::None, Removal::Trashed,
         ".Trash-UID"},
        {"a shared trash that is a link", Shared::Link, Own::None, Removal::Trashed, ".Trash-UID"},
        {"a file with the own trash's name", Shared::None, Own::RegularFile, Removal::Removed,
         nullptr},
        {"a link with the own trash's name", Shared::None, Own::Link, Removal::Removed, nullptr},
        {"a shared trash that is a link, and no own trash", Shared::Link, Own::Link,
         Removal::Removed, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        TempDir top;
        TempDir elsewhere;
        const std::filesystem::path topPath = std::filesystem::canonical(top.Path());
        const Recording source(topPath / "media", "clip.avi");
        const TrashPlaces places{home / "Trash", source.repaired.device + 1, topPath};
        std::filesystem::create_directory(elsewhere / "trash");
        ::chmod((elsewhere / "trash").c_str(), 01777);
        if (c.shared == Shared::Sticky || c.shared == Shared::NotSticky) {
            std::filesystem::create_directory(topPath / ".Trash");
            ::chmod((topPath / ".Trash").c_str(), c.shared == Shared::Sticky ? 01777 : 0777);
        } else if (c.shared == Shared::Link) {
            std::filesystem::create_directory_symlink(elsewhere / "trash", topPath / ".Trash");
        }
        const std::filesystem::path own = topPath / (".Trash-" + Uid());
        if (c.own == Own::RegularFile)
            WriteFileBytes(own, Bytes(3, 0));
        else if (c.own == Own::Link)
            std::filesystem::create_directory_symlink(elsewhere / "trash", own);

        EXPECT_EQ(TrashIfStill(source.path, source.repaired, places), c.removal);
        EXPECT_FALSE(std::filesystem::exists(source.path));
        EXPECT_FALSE(std::filesystem::exists(home / "Trash")) << "the home trash is not made";
        EXPECT_EQ(FolderNames(elsewhere / "trash"), std::vector<std::string>{})
            << "nothing goes where a link leads";
        if (c.trash == nullptr)
            continue;
        std::string below = c.trash;
        below.replace(below.find("UID"), 3, Uid());
        const std::filesystem::path trash = topPath / below;
        EXPECT_EQ(ReadFileBytes(trash / "files" / "clip.avi"), source.content);
        const std::string info = ReadText(trash / "info" / "clip.avi.trashinfo");
        EXPECT_EQ(info.rfind("[Trash Info]\nPath=media/clip.avi\nDeletionDate=", 0), 0u) << info;
        struct stat mode {};
        ASSERT_EQ(::lstat(trash.c_str(), &mode), 0);
        EXPECT_EQ(mode.st_mode & 07777, 0700u) << "the user's trash is the user's alone";
    }
}

// Without a home and without a top, nothing can take the file: it is deleted, and the
// answer says so.
TEST(Trash, WithoutAnyTrashTheFileIsDeleted) {
    TempDir dir;
    const Recording source(dir.Path(), "clip.avi");
    EXPECT_EQ(TrashIfStill(source.path, source.repaired, TrashPlaces{}), Removal::Removed);
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{});
}

// The home trash is the user's own: where it cannot be made the file stays and the cause
// is reported, rather than the file deleted for good.
TEST(Trash, AHomeTrashThatCannotBeMadeKeepsTheFile) {
    TempDir home;
    TempDir dir;
    WriteFileBytes(home / "Trash", Bytes(3, 0));
    const Recording source(dir.Path(), "clip.avi");
    const TrashPlaces places{home / "Trash", source.repaired.device, dir.Path()};
    EXPECT_EQ(TrashIfStill(source.path, source.repaired, places), Removal::Failed);
    EXPECT_EQ(GetLastError(), error_code::PathNotFound);
    EXPECT_EQ(ReadFileBytes(source.path), source.content);
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"clip.avi"})
        << "no trash is made at the top instead";
}

// A step that fails leaves the file where it was and no info file without its entry.
TEST(Trash, AFailedStepLeavesTheFileAndNoInfoFile) {
    using platform::fault_injection::Operation;
    const struct {
        Operation operation;
        int errnoValue;
    } cases[] = {
        {Operation::Delete, EACCES}, {Operation::Open, EIO},   {Operation::Write, ENOSPC},
        {Operation::Close, EIO},     {Operation::Rename, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        const TrashOfItsOwn trash;
        TempDir dir;
        const Recording source(dir.Path(), "clip.avi");
        platform::fault_injection::Arm(c.operation, 1, c.errnoValue);
        const Removal removal = TrashIfStill(source.path, source.repaired);
        const bool fired = platform::fault_injection::Fired();
        platform::fault_injection::Disarm();
        EXPECT_TRUE(fired);
        EXPECT_EQ(removal, Removal::Failed);
        EXPECT_EQ(GetLastError(), SystemErrorFromErrno(c.errnoValue));
        EXPECT_EQ(ReadFileBytes(source.path), source.content);
        if (std::filesystem::exists(trash.Info())) {
            EXPECT_EQ(FolderNames(trash.Info()), std::vector<std::string>{});
        }
    }
}
