// Replacing a file whole: whatever step fails, the old file stays byte for
// byte, no temporary file is left, and the reason is the system's.
#include "shell/VoSafeFile.h"
#include "testing/VoFileFaults.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <utility>

#include <sys/stat.h>

namespace {

using Names = std::vector<std::string>;

const std::vector<uint8_t> Old = {'o', 'l', 'd', 0, 1, 2};
const std::vector<uint8_t> New = {'n', 'e', 'w', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'};
const std::vector<uint8_t> OldBackup = {'b', 'a', 'k'};

struct Fault {
    VoFileCall Call;
    int Error;
};

// Every step of a replacement, with errors those steps give in the field:
// a full disk, an I/O error, a network folder losing data at close, a
// rename refused for a bind-mounted file or across devices.
const Fault ReplaceFaults[] = {
    {VoFileCall::Open, EACCES},  {VoFileCall::Open, EROFS},   {VoFileCall::Write, ENOSPC},
    {VoFileCall::Write, EIO},    {VoFileCall::Fsync, EIO},    {VoFileCall::Close, EIO},
    {VoFileCall::Close, EDQUOT}, {VoFileCall::Rename, EBUSY}, {VoFileCall::Rename, EXDEV},
    {VoFileCall::Rename, EACCES},
};

} // namespace

TEST(SafeFile, AFailedReplacementLeavesTheOldFileAndNoTemporaryFile)
{
    for (const Fault& fault : ReplaceFaults) {
        const std::string what = VoFileFault::Reason(fault.Call, fault.Error);
        VoScopedWorkDir dir;
        dir.Write("save/state.bin", Old);
        VoFileResult result;
        {
            VoFileFault injected(fault.Call, fault.Error);
            result = VoReplaceFile("save/state.bin", New);
        }
        EXPECT_FALSE(result.Ok) << what;
        EXPECT_EQ(result.Reason, what);
        EXPECT_EQ(dir.Read("save/state.bin"), Old) << what;
        EXPECT_EQ(dir.Files("save"), Names{"state.bin"}) << what;
    }
}

TEST(SafeFile, AReplacementPutsTheWholeNewFileInPlace)
{
    VoScopedWorkDir dir;
    dir.Write("state.bin", Old);
    // Files beside it that may be another process's save under way: never
    // touched.
    dir.Write("state.bin.tmp", std::string("half a sa"));
    dir.Write("state.bin.AAAAAA", std::string("half a sa"));
    EXPECT_TRUE(VoReplaceFile("state.bin", New).Ok);
    EXPECT_EQ(dir.Read("state.bin"), New);
    EXPECT_EQ(dir.Files(), (Names{"state.bin", "state.bin.AAAAAA", "state.bin.tmp"}));
    EXPECT_EQ(dir.Read("state.bin.tmp"), std::vector<uint8_t>({'h', 'a', 'l', 'f', ' ', 'a', ' ', 's', 'a'}));

    // A file that did not exist yet, and an empty content.
    EXPECT_TRUE(VoReplaceFile("fresh.bin", New).Ok);
    EXPECT_EQ(dir.Read("fresh.bin"), New);
    EXPECT_TRUE(VoReplaceFile("state.bin", std::vector<uint8_t>()).Ok);
    EXPECT_TRUE(dir.Exists("state.bin"));
    EXPECT_TRUE(dir.Read("state.bin").empty());
}

TEST(SafeFile, AnUncommittedNewFileGoesAwayAndTheOldStays)
{
    VoScopedWorkDir dir;
    dir.Write("state.bin", Old);
    {
        VoNewFile file("state.bin");
        ASSERT_TRUE(file.Write(New.data(), New.size()).Ok);
        EXPECT_EQ(dir.Read(file.TemporaryPath()), New);
        EXPECT_EQ(file.TemporaryPath().rfind("state.bin.", 0), 0u) << file.TemporaryPath();
    }
    EXPECT_EQ(dir.Read("state.bin"), Old);
    EXPECT_EQ(dir.Files(), Names{"state.bin"});
}

TEST(SafeFile, ASavedFileGetsTheModeOfANewFile)
{
    VoScopedWorkDir dir;
    const mode_t previous = ::umask(027);
    const bool saved = VoReplaceFile("state.bin", New).Ok;
    ::umask(previous);
    ASSERT_TRUE(saved);
    struct stat status {};
    ASSERT_EQ(::stat("state.bin", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

namespace {

// Runs `Between` once, at the first write of the save under way: after it
// created its temporary file and before a byte is in it.
class PauseBeforeFirstWrite {
public:
    explicit PauseBeforeFirstWrite(std::function<void()> between) : m_saved(VoSafeFileCalls())
    {
        Between() = std::move(between);
        VoSafeFileCalls().Write = Write;
    }
    ~PauseBeforeFirstWrite()
    {
        VoSafeFileCalls() = m_saved;
        Between() = nullptr;
    }

private:
    static std::function<void()>& Between()
    {
        static std::function<void()> between;
        return between;
    }
    static ssize_t Write(int fd, const void* data, size_t size)
    {
        if (std::function<void()> between = std::exchange(Between(), nullptr))
            between();
        return ::write(fd, data, size);
    }
    VoFileCalls m_saved;
};

} // namespace

// Two processes saving one file at once (two instances sharing a game
// folder), one paused inside its save while the other saves: each save
// puts its whole content in place, and the later rename wins.
TEST(SafeFile, TwoSavesAtOnceEachPutTheirWholeFile)
{
    const std::vector<uint8_t> First = {'f', 'i', 'r', 's', 't'};
    const std::vector<uint8_t> Second = {'s', 'e', 'c', 'o', 'n', 'd', '!'};
    {
        SCOPED_TRACE("the first paused between its write and its rename");
        VoScopedWorkDir dir;
        dir.Write("state.bin", Old);
        VoNewFile first("state.bin");
        ASSERT_TRUE(first.Write(First.data(), First.size()).Ok);
        EXPECT_TRUE(VoReplaceFile("state.bin", Second).Ok);
        EXPECT_EQ(dir.Read("state.bin"), Second);
        const VoFileResult committed = first.Commit();
        EXPECT_TRUE(committed.Ok) << committed.Reason;
        EXPECT_EQ(dir.Read("state.bin"), First);
        EXPECT_EQ(dir.Files(), Names{"state.bin"});
    }
    {
        SCOPED_TRACE("the second paused between its create and its write");
        VoScopedWorkDir dir;
        dir.Write("state.bin", Old);
        VoNewFile first("state.bin");
        ASSERT_TRUE(first.Write(First.data(), First.size()).Ok);
        VoFileResult committed;
        std::vector<uint8_t> inPlace;
        VoFileResult second;
        {
            PauseBeforeFirstWrite pause([&] {
                committed = first.Commit();
                inPlace = dir.Read("state.bin");
            });
            second = VoReplaceFile("state.bin", Second);
        }
        EXPECT_TRUE(committed.Ok) << committed.Reason;
        EXPECT_EQ(inPlace, First);
        EXPECT_TRUE(second.Ok) << second.Reason;
        EXPECT_EQ(dir.Read("state.bin"), Second);
        EXPECT_EQ(dir.Files(), Names{"state.bin"});
    }
}

TEST(SafeFile, ABackupIsASecondNameOrACopy)
{
    struct Case {
        const char* What;
        bool LinkFails;
        bool AlreadyLinked;
    };
    const Case cases[] = {
        {"hard link", false, false},
        {"no links in this folder", true, false},
        // Left so by a save whose rename failed after its backup.
        {"the backup is a second name of the file already", false, true},
    };
    for (const Case& c : cases) {
        VoScopedWorkDir dir;
        dir.Write("town.level", Old);
        dir.Write("town.bak", OldBackup);
        if (c.AlreadyLinked) {
            ASSERT_EQ(::unlink("town.bak"), 0);
            ASSERT_EQ(::link("town.level", "town.bak"), 0);
        }
        VoFileResult result;
        {
            VoFileFault noLinks(VoFileCall::Link, c.LinkFails ? EPERM : 0, c.LinkFails ? 0 : 1000);
            result = VoBackupFile("town.level", "town.bak");
        }
        EXPECT_TRUE(result.Ok) << c.What << ": " << result.Reason;
        EXPECT_EQ(dir.Read("town.bak"), Old) << c.What;
        EXPECT_EQ(dir.Read("town.level"), Old) << c.What;
        EXPECT_EQ(dir.Files(), (Names{"town.bak", "town.level"})) << c.What;
    }
}

TEST(SafeFile, AFailedBackupLeavesTheEarlierBackup)
{
    struct Case {
        VoFileCall Call;
        int Error;
        bool LinkFails;
    };
    const Case cases[] = {
        {VoFileCall::Rename, EBUSY, false},  // the link is made, its rename refused
        {VoFileCall::Write, ENOSPC, true},   // the copy's writes
        {VoFileCall::Fsync, EIO, true},
        {VoFileCall::Close, EIO, true},
        {VoFileCall::Rename, EXDEV, true},
    };
    for (const Case& c : cases) {
        const std::string what = VoFileFault::Reason(c.Call, c.Error);
        VoScopedWorkDir dir;
        dir.Write("town.level", Old);
        dir.Write("town.bak", OldBackup);
        VoFileResult result;
        {
            VoFileFault noLinks(VoFileCall::Link, EPERM, c.LinkFails ? 0 : 1000);
            VoFileFault injected(c.Call, c.Error);
            result = VoBackupFile("town.level", "town.bak");
        }
        EXPECT_FALSE(result.Ok) << what;
        EXPECT_EQ(result.Reason, what);
        EXPECT_EQ(dir.Read("town.bak"), OldBackup) << what;
        EXPECT_EQ(dir.Read("town.level"), Old) << what;
        EXPECT_EQ(dir.Files(), (Names{"town.bak", "town.level"})) << what;
    }
}
