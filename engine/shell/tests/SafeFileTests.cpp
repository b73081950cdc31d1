// Replacing a file whole: whatever step fails, the old file stays byte for
// byte, no temporary file is left, and the reason is the system's.
#include "shell/VoSafeFile.h"
#include "testing/VoFileFaults.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// rename refused for a bind-mounted file or across devices, the old file's
// mode or owner not to be given for another reason than want of the right.
const Fault ReplaceFaults[] = {
    {VoFileCall::Open, EACCES},  {VoFileCall::Open, EROFS},   {VoFileCall::Write, ENOSPC},
    {VoFileCall::Write, EIO},    {VoFileCall::Fsync, EIO},    {VoFileCall::Close, EIO},
    {VoFileCall::Close, EDQUOT}, {VoFileCall::Rename, EBUSY}, {VoFileCall::Rename, EXDEV},
    {VoFileCall::Rename, EACCES}, {VoFileCall::Chmod, EPERM}, {VoFileCall::Chmod, EIO},
    {VoFileCall::Chown, EIO},
};

// What the file system says about a name, read without the code under test.
bool IsLink(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::string LinkText(const std::string& path)
{
    char text[4096];
    const ssize_t got = ::readlink(path.c_str(), text, sizeof text);
    return got < 0 ? std::string("(no link)") : std::string(text, size_t(got));
}

mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

// A symbolic link `name` holding `text`, its folder made first. "@" at the
// start of `text` stands for the work folder (for absolute links).
void MakeLink(const VoScopedWorkDir& dir, std::string text, const std::string& name)
{
    if (!text.empty() && text[0] == '@')
        text = dir.Path() + text.substr(1);
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        std::filesystem::create_directories(name.substr(0, slash));
    ASSERT_EQ(::symlink(text.c_str(), name.c_str()), 0) << name;
}

// Whether two names are in one folder, however each is spelt.
bool SameFolder(const std::string& one, const std::string& other)
{
    const auto folder = [](const std::string& name) {
        const std::filesystem::path parent = std::filesystem::path(name).parent_path();
        return parent.empty() ? std::filesystem::path(".") : parent;
    };
    return std::filesystem::equivalent(folder(one), folder(other));
}

struct Link {
    const char* Name;
    const char* Text;
};

// Sets a umask for its lifetime.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

} // namespace

TEST(SafeFile, AFailedReplacementLeavesTheOldFileAndNoTemporaryFile)
{
    // The old file has a mode of its own, and another owner where the
    // process may give one (only then is an owner given).
    const bool mayGiveAway = ::geteuid() == 0;
    const ScopedUmask mask(022);
    for (const Fault& fault : ReplaceFaults) {
        if (fault.Call == VoFileCall::Chown && !mayGiveAway)
            continue;
        const std::string what = VoFileFault::Reason(fault.Call, fault.Error);
        VoScopedWorkDir dir;
        dir.Write("save/state.bin", Old);
        ASSERT_EQ(::chmod("save/state.bin", 0600), 0);
        if (mayGiveAway) {
            ASSERT_EQ(::chown("save/state.bin", 4321, 5432), 0);
        }
        VoFileResult result;
        {
            VoFileFault injected(fault.Call, fault.Error);
            result = VoReplaceFile("save/state.bin", New);
        }
        EXPECT_FALSE(result.Ok) << what;
        EXPECT_EQ(result.Reason, what);
        EXPECT_EQ(dir.Read("save/state.bin"), Old) << what;
        EXPECT_EQ(ModeOf("save/state.bin"), 0600u) << what;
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


// A game folder whose "Game.cnf" is a link into a folder of saves (kept in
// a repository, on another disk): the save reaches the file the links end
// at, made beside that file, and every link stays as it was.
TEST(SafeFile, ASaveThroughSymbolicLinksReplacesTheFileTheyEndAt)
{
    struct Case {
        const char* What;
        std::vector<Link> Links;
        const char* Saved;   // the name the save is given
        const char* Target;  // where the links end, relative to the work folder
    };
    const Case cases[] = {
        {"a link beside its file", {{"Game.cnf", "real.cnf"}}, "Game.cnf", "real.cnf"},
        {"a relative link into another folder",
         {{"game/Game.cnf", "../store/saves/state.bin"}},
         "game/Game.cnf",
         "store/saves/state.bin"},
        {"an absolute link", {{"Game.cnf", "@/store/state.bin"}}, "Game.cnf", "store/state.bin"},
        // Each link read from its own folder: the second one's "b/" is
        // below "one", not below the work folder.
        {"a chain of links",
         {{"game/Game.cnf", "../one/first"}, {"one/first", "b/second"}, {"one/b/second", "@/two/state.bin"}},
         "game/Game.cnf",
         "two/state.bin"},
        {"a link through a linked folder",
         {{"box", "store"}, {"game/Game.cnf", "../box/state.bin"}},
         "game/Game.cnf",
         "store/state.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        VoScopedWorkDir dir;
        dir.Write(c.Target, Old);
        for (const Link& link : c.Links)
            MakeLink(dir, link.Text, link.Name);
        VoNewFile file(c.Saved);
        ASSERT_TRUE(file.Write(New.data(), New.size()).Ok);
        // Made in the target's folder, so that the rename stays on its disk.
        EXPECT_TRUE(SameFolder(file.TemporaryPath(), c.Target)) << file.TemporaryPath();
        const VoFileResult committed = file.Commit();
        ASSERT_TRUE(committed.Ok) << committed.Reason;

        EXPECT_EQ(dir.Read(c.Target), New);
        EXPECT_FALSE(IsLink(c.Target));
        for (const Link& link : c.Links) {
            EXPECT_TRUE(IsLink(link.Name)) << link.Name;
            EXPECT_EQ(LinkText(link.Name),
                      link.Text[0] == '@' ? dir.Path() + (link.Text + 1) : std::string(link.Text));
        }
        const std::string target(c.Target);
        const size_t slash = target.rfind('/');
        EXPECT_EQ(dir.Files(slash == std::string::npos ? "." : target.substr(0, slash)).size(),
                  slash == std::string::npos ? c.Links.size() + 1 : 1u)
            << "a temporary file left beside the target";
    }
}

// A link whose file is not there yet (a fresh checkout of a saves folder):
// the file is made where the link points, with the mode of a new file.
TEST(SafeFile, ASaveThroughALinkToNoFileMakesTheFileThere)
{
    VoScopedWorkDir dir;
    std::filesystem::create_directories("store");
    MakeLink(dir, "store/state.bin", "Game.cnf");
    bool saved = false;
    {
        ScopedUmask mask(027);
        saved = VoReplaceFile("Game.cnf", New).Ok;
    }
    ASSERT_TRUE(saved);
    EXPECT_EQ(LinkText("Game.cnf"), "store/state.bin");
    EXPECT_EQ(dir.Read("store/state.bin"), New);
    EXPECT_EQ(ModeOf("store/state.bin"), 0640u);
    EXPECT_EQ(dir.Files("store"), Names{"state.bin"});
}

// Where no file can stand at the end of the links, the save fails with the
// reason and changes nothing: no link is replaced by a plain file, and no
// folder, pipe or device a link leads to is replaced.
TEST(SafeFile, ASaveThroughLinksThatEndAtNoPlaceForAFileIsRefused)
{
    struct Case {
        const char* What;
        std::vector<Link> Links;
        const char* Reason;
    };
    const std::string loop = std::string("open failed: ") + std::strerror(ELOOP);
    const std::string missing = std::string("open failed: ") + std::strerror(ENOENT);
    const Case cases[] = {
        {"links that loop", {{"Game.cnf", "a"}, {"a", "b"}, {"b", "a"}}, loop.c_str()},
        {"a link to itself", {{"Game.cnf", "Game.cnf"}}, loop.c_str()},
        {"a link into a folder that does not exist", {{"Game.cnf", "gone/state.bin"}}, missing.c_str()},
        {"a link to a folder", {{"Game.cnf", "store"}}, "store is not a regular file"},
        {"a link to a pipe", {{"Game.cnf", "store/pipe"}}, "store/pipe is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        VoScopedWorkDir dir;
        std::filesystem::create_directories("store");
        ASSERT_EQ(::mkfifo("store/pipe", 0600), 0);
        for (const Link& link : c.Links)
            MakeLink(dir, link.Text, link.Name);
        const VoFileResult result = VoReplaceFile("Game.cnf", New);
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Reason, c.Reason);
        for (const Link& link : c.Links)
            EXPECT_EQ(LinkText(link.Name), link.Text) << link.Name;
        EXPECT_EQ(dir.Files("store"), Names{"pipe"});
        EXPECT_EQ(dir.Files().size(), c.Links.size() + 1) << "a temporary file left";
        struct stat pipe {};
        ASSERT_EQ(::lstat("store/pipe", &pipe), 0);
        EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    }
}

// The saved file keeps the mode the player gave the old one, whatever the
// umask would give a new file; through a link, the mode of the file the
// link ends at.
TEST(SafeFile, ASavedFileKeepsTheOldFilesMode)
{
    struct Case {
        mode_t Mode;
        mode_t Umask;
        bool ThroughALink;
    };
    const Case cases[] = {
        {0600, 022, false}, {0640, 022, false}, {0755, 022, false}, {0660, 022, false},
        {02770, 022, false}, {0644, 077, false}, {0600, 022, true}, {0664, 077, true},
    };
    for (const Case& c : cases) {
        char what[64];
        std::snprintf(what, sizeof what, "mode %04o, umask %03o%s", unsigned(c.Mode), unsigned(c.Umask),
                      c.ThroughALink ? ", through a link" : "");
        SCOPED_TRACE(what);
        VoScopedWorkDir dir;
        dir.Write("store/state.bin", Old);
        ASSERT_EQ(::chmod("store/state.bin", c.Mode), 0);
        if (c.ThroughALink)
            MakeLink(dir, "store/state.bin", "Game.cnf");
        const std::string saved = c.ThroughALink ? "Game.cnf" : "store/state.bin";
        VoFileResult result;
        {
            ScopedUmask mask(c.Umask);
            result = VoReplaceFile(saved, New);
        }
        ASSERT_TRUE(result.Ok) << result.Reason;
        EXPECT_EQ(dir.Read("store/state.bin"), New);
        EXPECT_EQ(ModeOf("store/state.bin"), c.Mode);
    }
}

namespace {

// Gives a file away as a process without the right to do so would: only a
// change of group alone is allowed (the group stands for one the process
// belongs to).
int ChownGroupOnly(int fd, uid_t owner, gid_t group)
{
    if (owner != uid_t(-1)) {
        errno = EPERM;
        return -1;
    }
    return ::fchown(fd, owner, group);
}

} // namespace

// A file of another user (a game folder shared by a group) keeps its owner
// and group where the process may give them, and its mode in every case:
// set after the owner, whose change clears the set-id bits.
TEST(SafeFile, ASavedFileKeepsTheOldOwnerAndGroupWhereItMay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    const uid_t OtherUser = 4321;
    const gid_t OtherGroup = 5432;
    struct Case {
        const char* What;
        int (*Chown)(int, uid_t, gid_t);
        uid_t Owner;
        gid_t Group;
    };
    const Case cases[] = {
        {"may give both", ::fchown, OtherUser, OtherGroup},
        {"may give the group only", ChownGroupOnly, ::geteuid(), OtherGroup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        VoScopedWorkDir dir;
        dir.Write("state.bin", Old);
        ASSERT_EQ(::chown("state.bin", OtherUser, OtherGroup), 0);
        ASSERT_EQ(::chmod("state.bin", 06750), 0);
        VoFileResult result;
        {
            const VoFileCalls saved = VoSafeFileCalls();
            VoSafeFileCalls().Fchown = c.Chown;
            result = VoReplaceFile("state.bin", New);
            VoSafeFileCalls() = saved;
        }
        ASSERT_TRUE(result.Ok) << result.Reason;
        struct stat status {};
        ASSERT_EQ(::stat("state.bin", &status), 0);
        EXPECT_EQ(status.st_uid, c.Owner);
        EXPECT_EQ(status.st_gid, c.Group);
        EXPECT_EQ(status.st_mode & 07777, 06750u);
        EXPECT_EQ(dir.Read("state.bin"), New);
    }
    // No right to give either: the save goes through with the mode.
    VoScopedWorkDir dir;
    dir.Write("state.bin", Old);
    ASSERT_EQ(::chown("state.bin", OtherUser, OtherGroup), 0);
    ASSERT_EQ(::chmod("state.bin", 0640), 0);
    VoFileResult result;
    {
        VoFileFault refused(VoFileCall::Chown, EPERM);
        result = VoReplaceFile("state.bin", New);
    }
    ASSERT_TRUE(result.Ok) << result.Reason;
    EXPECT_EQ(dir.Read("state.bin"), New);
    EXPECT_EQ(ModeOf("state.bin"), 0640u);
}

// A level file that is a link into the game maker's own folder: the backup
// beside the link holds the old level as a file of its own (never a link
// that would show the new level once saved), with the level's mode.
TEST(SafeFile, TheBackupOfALinkedFileHoldsTheOldContent)
{
    struct Case {
        const char* What;
        bool LinkFails;
        const char* EarlierBackup;  // a link left where the backup goes, or nothing
    };
    const Case cases[] = {
        {"hard link", false, nullptr},
        {"no links in this folder", true, nullptr},
        {"an earlier backup that is a link to the level", false, "../store/town.level"},
        {"an earlier backup that is a link, no links in this folder", true, "../store/town.level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        VoScopedWorkDir dir;
        dir.Write("store/town.level", Old);
        ASSERT_EQ(::chmod("store/town.level", 0600), 0);
        MakeLink(dir, "../store/town.level", "levels/town.level");
        if (c.EarlierBackup)
            MakeLink(dir, c.EarlierBackup, "levels/town.bak");
        else
            dir.Write("levels/town.bak", OldBackup);
        // As the editor saves a level: the new level written, the backup
        // made, the new level put in place.
        VoNewFile level("levels/town.level");
        ASSERT_TRUE(level.Write(New.data(), New.size()).Ok);
        VoFileResult result;
        {
            VoFileFault noLinks(VoFileCall::Link, c.LinkFails ? EPERM : 0, c.LinkFails ? 0 : 1000);
            result = VoBackupFile("levels/town.level", "levels/town.bak");
        }
        ASSERT_TRUE(result.Ok) << result.Reason;
        const VoFileResult committed = level.Commit();
        ASSERT_TRUE(committed.Ok) << committed.Reason;

        EXPECT_FALSE(IsLink("levels/town.bak"));
        EXPECT_EQ(dir.Read("levels/town.bak"), Old);
        EXPECT_EQ(ModeOf("levels/town.bak"), 0600u);
        EXPECT_EQ(LinkText("levels/town.level"), "../store/town.level");
        EXPECT_EQ(dir.Read("store/town.level"), New);
        EXPECT_EQ(dir.Files("levels"), (Names{"town.bak", "town.level"}));
        EXPECT_EQ(dir.Files("store"), Names{"town.level"});
    }
}

// A player makes a file read-only to keep it: a save replaces only what it
// could also have written in place. A file whose owner may not write it is
// kept whoever saves (root too), and so is a file the process may not write;
// the save fails naming the file (where its links end) and the reason. A
// file the process and its owner may write is saved as ever.
TEST(SafeFile, AWriteProtectedFileIsKeptAndTheSaveFailsNamingIt)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* What;
        mode_t Mode;
        bool OtherOwner;    // the file belongs to another user (root only)
        bool ThroughALink;  // saved as "Game.cnf", a link to the file
        bool AsNobody;      // a process that is neither the owner nor root (root only)
        bool FolderForAll;  // the file's folder may be written by everyone
        // The end of the reason when the owner may not write the file; null
        // where the system decides.
        const char* OwnerMayNot;
    };
    const Case cases[] = {
        {"0444, the process's own file", 0444, false, false, false, false, "(mode 0444)"},
        {"0555", 0555, false, false, false, false, "(mode 0555)"},
        {"0400", 0400, false, false, false, false, "(mode 0400)"},
        {"0466: others may write it, its owner may not", 0466, false, false, false, false, "(mode 0466)"},
        {"0444 with the set-group-id bit", 02444, false, false, false, false, "(mode 2444)"},
        {"0444 through a link", 0444, false, true, false, false, "(mode 0444)"},
        {"0444 of another owner", 0444, true, false, false, false, "(mode 0444)"},
        {"0644 of another owner", 0644, true, false, false, false, nullptr},
        {"0644 of root, saved by another user", 0644, false, false, true, true, nullptr},
        {"0644 of root through a link, saved by another user", 0644, false, true, true, true, nullptr},
        {"0666 of root, saved by another user", 0666, false, false, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if ((c.OtherOwner || c.AsNobody) && !root)
            continue;
        VoScopedWorkDir dir;
        dir.Write("store/state.bin", Old);
        if (c.OtherOwner) {
            ASSERT_EQ(::chown("store/state.bin", 4321, 5432), 0);
        }
        ASSERT_EQ(::chmod("store/state.bin", c.Mode), 0);
        if (c.ThroughALink)
            MakeLink(dir, "store/state.bin", "Game.cnf");
        // Another user reaches the folders and, where the case says so, may
        // make files in the file's folder.
        ASSERT_EQ(::chmod(dir.Path().c_str(), c.AsNobody ? 0755 : 0700), 0);
        ASSERT_EQ(::chmod("store", c.FolderForAll ? 0777 : 0755), 0);
        const std::string saved = c.ThroughALink ? "Game.cnf" : "store/state.bin";

        std::optional<VoActingAsUser> nobody;
        if (c.AsNobody) {
            nobody.emplace(VoNobody);
            ASSERT_TRUE(nobody->Acting());
        }
        // What the system says this process may do with the file.
        struct stat before {};
        ASSERT_EQ(::stat("store/state.bin", &before), 0);
        const bool processMay = ::faccessat(AT_FDCWD, "store/state.bin", W_OK, AT_EACCESS) == 0;
        const std::string denied = processMay ? std::string() : std::strerror(errno);
        const VoFileResult result = VoReplaceFile(saved, New);
        nobody.reset();

        const bool kept = c.OwnerMayNot || !processMay;
        EXPECT_EQ(result.Ok, !kept) << result.Reason;
        if (kept) {
            const std::string why = c.OwnerMayNot ? std::string("its owner may not write it ") + c.OwnerMayNot
                                                  : denied;
            EXPECT_EQ(result.Reason, "store/state.bin is write-protected: " + why);
            EXPECT_EQ(dir.Read("store/state.bin"), Old);
            struct stat after {};
            ASSERT_EQ(::stat("store/state.bin", &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
        } else {
            EXPECT_EQ(dir.Read("store/state.bin"), New);
            EXPECT_EQ(ModeOf("store/state.bin"), c.Mode);
        }
        EXPECT_EQ(dir.Files("store"), Names{"state.bin"}) << "a temporary file left";
        if (c.ThroughALink) {
            EXPECT_EQ(LinkText("Game.cnf"), "store/state.bin");
        }
    }
}

// A level's backup the player made read-only is kept as well: the backup
// fails, naming it; a backup that is a link in its place is replaced (never
// written through), whatever the file it points to.
TEST(SafeFile, AWriteProtectedBackupIsKept)
{
    for (const bool linkFails : {false, true}) {
        SCOPED_TRACE(linkFails ? "no links in this folder" : "hard link");
        {
            VoScopedWorkDir dir;
            dir.Write("town.level", Old);
            dir.Write("town.bak", OldBackup);
            ASSERT_EQ(::chmod("town.bak", 0444), 0);
            VoFileResult result;
            {
                VoFileFault noLinks(VoFileCall::Link, linkFails ? EPERM : 0, linkFails ? 0 : 1000);
                result = VoBackupFile("town.level", "town.bak");
            }
            EXPECT_FALSE(result.Ok);
            EXPECT_EQ(result.Reason, "town.bak is write-protected: its owner may not write it (mode 0444)");
            EXPECT_EQ(dir.Read("town.bak"), OldBackup);
            EXPECT_EQ(ModeOf("town.bak"), 0444u);
            EXPECT_EQ(dir.Files(), (Names{"town.bak", "town.level"}));
        }
        {
            VoScopedWorkDir dir;
            dir.Write("town.level", Old);
            dir.Write("kept.bak", OldBackup);
            ASSERT_EQ(::chmod("kept.bak", 0444), 0);
            MakeLink(dir, "kept.bak", "town.bak");
            VoFileResult result;
            {
                VoFileFault noLinks(VoFileCall::Link, linkFails ? EPERM : 0, linkFails ? 0 : 1000);
                result = VoBackupFile("town.level", "town.bak");
            }
            EXPECT_TRUE(result.Ok) << result.Reason;
            EXPECT_FALSE(IsLink("town.bak"));
            EXPECT_EQ(dir.Read("town.bak"), Old);
            EXPECT_EQ(dir.Read("kept.bak"), OldBackup);
        }
    }
}
