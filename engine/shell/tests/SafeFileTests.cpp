// Replacing a file whole: whatever step fails, the old file stays byte for
// byte, no temporary file is left, and the reason is the system's.
#include "shell/VoSafeFile.h"
#include "testing/VoFileFaults.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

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
        EXPECT_FALSE(dir.Exists("save/state.bin.tmp")) << what;
    }
}

TEST(SafeFile, AReplacementPutsTheWholeNewFileInPlace)
{
    VoScopedWorkDir dir;
    dir.Write("state.bin", Old);
    // Left by a run that died while saving.
    dir.Write("state.bin.tmp", std::string("half a sa"));
    EXPECT_TRUE(VoReplaceFile("state.bin", New).Ok);
    EXPECT_EQ(dir.Read("state.bin"), New);
    EXPECT_FALSE(dir.Exists("state.bin.tmp"));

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
        EXPECT_EQ(dir.Read("state.bin.tmp"), New);
    }
    EXPECT_EQ(dir.Read("state.bin"), Old);
    EXPECT_FALSE(dir.Exists("state.bin.tmp"));
}

TEST(SafeFile, ABackupIsASecondNameOrACopy)
{
    struct Case {
        const char* What;
        bool LinkFails;
    };
    for (const Case& c : {Case{"hard link", false}, Case{"no links in this folder", true}}) {
        VoScopedWorkDir dir;
        dir.Write("town.level", Old);
        dir.Write("town.bak", OldBackup);
        VoFileResult result;
        {
            VoFileFault noLinks(VoFileCall::Link, c.LinkFails ? EPERM : 0, c.LinkFails ? 0 : 1000);
            result = VoBackupFile("town.level", "town.bak");
        }
        EXPECT_TRUE(result.Ok) << c.What << ": " << result.Reason;
        EXPECT_EQ(dir.Read("town.bak"), Old) << c.What;
        EXPECT_EQ(dir.Read("town.level"), Old) << c.What;
        EXPECT_FALSE(dir.Exists("town.bak.tmp")) << c.What;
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
        EXPECT_FALSE(dir.Exists("town.bak.tmp")) << what;
    }
}
