/*
 * Tests the file API: how names are normalised, the cache of loaded buffers, the resource pack
 * that is read before loose files, file streams, disk lookups that ignore case and stay inside the
 * game folder, the reasons given for unreadable entries, loads from two threads at once, and the
 * refusal of hostile or damaged packs with a log line. BuildPack lays out a pack in memory: a
 * header, an index, then each entry's length word and zlib stream. UsePack writes that pack as
 * game.dat and opens it. Load reads a file through LoadFile, and Logged lets a test search the
 * info log that LogErrors started.
 */
#include "ShellTestSupport.h"

#include "shell/VoDiskPath.h"
#include "testing/VoFileFaults.h"

#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Copies the characters as bytes with no terminating zero, so "pack hero" gives 9 bytes.
std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The buffer is first sized to compressBound, which gives compress2 room for the worst case.
// compress2 then writes the stream's real length into size, and the vector is shrunk to it. An
// empty input still yields a short, non-empty zlib stream.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data)
{
    uLongf size = compressBound(data.size());
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, data.data(), data.size(), 9);
    out.resize(size);
    return out;
}

// Describes one entry for BuildPack. A non-empty packed replaces the deflated data. Each -1 field
// means the value is computed from the entry, and any value of 0 or more is written as given, so 0
// is a real override. The fields are int64_t so values up to 0xFFFFFFFF can be given while -1
// stays distinct.
struct PackEntry {
    std::string name;
    std::vector<uint8_t> data;
    // Overrides for damaged entries.
    std::vector<uint8_t> packed = {};
    int64_t unpackedSize = -1;
    int64_t offset = -1;
    int64_t packedLength = -1;
};

// A resource pack: data base, count, index, then each entry's packed length
// and zlib stream. The data base is the index's end, minus 16 so that
// offsets are not simply file positions.
std::vector<uint8_t> BuildPack(const std::vector<PackEntry>& entries)
{
    // The 8 header bytes hold the base and the count. Each index record adds 2 bytes of name
    // length, the name, and 4 bytes each for the unpacked size and the offset. For "a.txt" and
    // "b.txt" this gives 8 + 15 + 15 = 38.
    size_t indexEnd = 8;
    for (const PackEntry& e : entries)
        indexEnd += 10 + e.name.size();
    // Default offsets start at 16, so base + offset is the index's end plus the entry's place in
    // the data section, which is the file position of its length word. With the 38 above, the base
    // is 22 and the first offset 16 points at byte 38.
    const uint32_t base = uint32_t(indexEnd - 16);
    std::vector<uint8_t> index, data;
    for (const PackEntry& e : entries) {
        // An empty packed falls back to Deflate, so an entry can override its stream only with a
        // non-empty one.
        std::vector<uint8_t> packed = e.packed.empty() ? Deflate(e.data) : e.packed;
        PutU16(index, uint16_t(e.name.size()));
        PutBytes(index, e.name);
        // Overriding this lets the stored size disagree with what the stream inflates to.
        PutU32(index, uint32_t(e.unpackedSize >= 0 ? e.unpackedSize : e.data.size()));
        // data.size() is read before this entry's bytes are appended, so the offset points at this
        // entry's own length word.
        PutU32(index, uint32_t(e.offset >= 0 ? e.offset : 16 + data.size()));
        // The length word comes just before the stream and can be overridden to claim more or
        // fewer packed bytes than follow.
        PutU32(data, uint32_t(e.packedLength >= 0 ? e.packedLength : packed.size()));
        data.insert(data.end(), packed.begin(), packed.end());
    }
    std::vector<uint8_t> out;
    // The order is base, count, index, data. Tests that cut or pad the pack count on this layout.
    PutU32(out, base);
    PutU32(out, uint32_t(entries.size()));
    out.insert(out.end(), index.begin(), index.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

class FileApi : public ShellTest {
protected:
    // The ASSERT only returns from this helper, so a test that calls it goes on after a refused
    // pack, with the failure recorded.
    void UsePack(const std::vector<uint8_t>& pack)
    {
        dir.Write("game.dat", pack);
        app.PackFileName = wxS("game.dat");
        ASSERT_TRUE(app.OpenPack());
    }

    std::string Load(const wxString& name)
    {
        size_t size = 99;
        auto* data = static_cast<const char*>(app.LoadFile(name, &size));
        if (!data) {
            EXPECT_EQ(size, 0u);
            return "<none>";
        }
        return std::string(data, size);
    }

    // With the title "files" the log is files.info_log.txt, the file Logged reads. LogInRelease
    // makes the lines be written.
    void LogErrors()
    {
        app.AppTitle = wxS("files");
        app.LogInRelease = 1;
        StartLogs();
    }

    wxString Logged() const { return ReadLog("files.info_log.txt"); }
};

// Backslashes become slashes and letters become small, non-ASCII ones too. Doubled separators are
// merged in pairs from the left: "//" gives "/", "///" gives "//", and "////" gives "//".
TEST_F(FileApi, NamesAreNormalised)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Images\\Hero.TGA", "images/hero.tga"},
        {"images//hero.tga", "images/hero.tga"},
        {"images\\\\hero.tga", "images/hero.tga"},
        {"a///b", "a//b"},
        {"a////b", "a//b"},
        {"\\Lead", "/lead"},
        {"ÄRGER/Öl.TXT", "ärger/öl.txt"},
    };
    for (const auto& c : cases) {
        wxString name = VoFromUtf8(std::string(c.in));
        VoApp::NormalizeFileName(name);
        EXPECT_EQ(VoToUtf8(name), c.out) << c.in;
    }
}

// However a name is spelled, the file is read once and every spelling is
// served the one cached buffer.
TEST_F(FileApi, EverySpellingOfANameIsServedTheOneCachedBuffer)
{
    dir.Write("images/hero.tga", std::string("hero"));
    dir.Write("\xc3\xa4rger/\xc3\xb6l.txt", std::string("oil"));
    const struct {
        const char* first;
        std::vector<const char*> others;
    } cases[] = {
        {"images/hero.tga", {"Images/Hero.TGA", "images//hero.tga", "images\\hero.tga", "IMAGES\\\\HERO.tga"}},
        {"\xc3\xa4rger/\xc3\xb6l.txt", {"\xc3\x84RGER/\xc3\x96l.TXT", "\xc3\xa4rger\\\xc3\xb6l.txt"}},
    };
    for (const auto& c : cases) {
        // The cache is cleared for each case so that the size check at the end counts only this
        // case's name.
        app.ClearFileCache();
        size_t size = 0;
        const void* buffer = app.LoadFile(VoFromUtf8(std::string(c.first)), &size);
        ASSERT_NE(buffer, nullptr) << c.first;
        for (const char* other : c.others) {
            size_t otherSize = 0;
            // The check is for the same pointer, not just equal contents, so every spelling maps
            // to one cache key.
            EXPECT_EQ(app.LoadFile(VoFromUtf8(std::string(other)), &otherSize), buffer) << other;
            EXPECT_EQ(otherSize, size) << other;
        }
        EXPECT_EQ(app.FileCache.size(), 1u) << c.first;
    }
}

TEST_F(FileApi, PackIsServedBeforeLooseFilesAndDiskFillsTheGaps)
{
    dir.Write("images/hero.tga", std::string("disk hero"));
    dir.Write("images/only.tga", std::string("disk only"));
    UsePack(BuildPack({{"Images\\Hero.TGA", Bytes("pack hero")}, {"empty.txt", {}}}));
    // PackUsed stays false until a name is actually served from the pack. A load that only reaches
    // the disk leaves it false, as the next lines check.
    EXPECT_FALSE(app.PackUsed);
    EXPECT_EQ(Load(wxS("images/only.tga")), "disk only");
    EXPECT_FALSE(app.PackUsed);
    // Normalised, this matches the pack entry stored as "Images\Hero.TGA", so the pack's copy wins
    // over the disk's.
    wxString caller = wxS("IMAGES\\\\Hero.tga");
    EXPECT_EQ(Load(caller), "pack hero");
    EXPECT_EQ(caller, wxS("IMAGES\\\\Hero.tga"));  // LoadFile keeps the caller's string
    EXPECT_TRUE(app.PackUsed);
    // An empty entry gives an empty buffer, not a missing one.
    EXPECT_EQ(Load(wxS("empty.txt")), "");
    EXPECT_EQ(Load(wxS("images/none.tga")), "<none>");
}

// The cases show the codes: 0 nowhere, 1 cached, 2 in the pack, 3 on disk. The cache is checked
// before the pack and the pack before the disk: both.txt gives 3, then 2 once the pack is open,
// then 1 once loaded. The name is normalised in place even when nothing is found.
TEST_F(FileApi, LocateFileTellsWhereAFileIsAndNormalisesInPlace)
{
    dir.Write("disk.txt", std::string("d"));
    dir.Write("both.txt", std::string("d"));
    const struct {
        const char* name;
        const char* normalised;
        int withoutPack;
        int withPack;
    } cases[] = {
        {"Disk.TXT", "disk.txt", 3, 3},
        {"BOTH.txt", "both.txt", 3, 2},
        {"packed\\\\Only.txt", "packed/only.txt", 0, 2},
        {"nowhere.txt", "nowhere.txt", 0, 0},
    };
    for (const auto& c : cases) {
        wxString name = wxString::FromAscii(c.name);
        EXPECT_EQ(app.LocateFile(name), c.withoutPack) << c.name;
        EXPECT_EQ(name, wxString::FromAscii(c.normalised));
    }
    UsePack(BuildPack({{"both.txt", Bytes("p")}, {"packed/only.txt", Bytes("p")}}));
    for (const auto& c : cases) {
        wxString name = wxString::FromAscii(c.name);
        EXPECT_EQ(app.LocateFile(name), c.withPack) << c.name;
    }
    wxString name = wxS("Both.TXT");
    // A null size pointer is accepted.
    app.LoadFile(name, nullptr);
    EXPECT_EQ(app.LocateFile(name), 1);
    EXPECT_EQ(name, wxS("both.txt"));
}

TEST_F(FileApi, LaterDuplicateInTheIndexWins)
{
    // Three records go in but the index holds two, because "dup.txt" and "DUP.TXT" normalise to
    // one key and the later record replaces the earlier.
    UsePack(BuildPack({{"dup.txt", Bytes("first")}, {"DUP.TXT", Bytes("second")}, {"x", Bytes("x")}}));
    EXPECT_EQ(app.PackIndex.size(), 2u);
    EXPECT_EQ(Load(wxS("dup.txt")), "second");
}

TEST_F(FileApi, IndexNamesEndAtAZeroByteAndEmptyNamesAreSkipped)
{
    // The empty name is dropped. The second name is stored with all 8 bytes, but only "abc", up to
    // the zero, becomes its key.
    UsePack(BuildPack({{"", Bytes("nameless")}, {std::string("abc\0junk", 8), Bytes("abc")}}));
    EXPECT_EQ(app.PackIndex.size(), 1u);
    EXPECT_EQ(Load(wxS("abc")), "abc");
    EXPECT_EQ(Load(wxS("")), "<none>");
}

TEST_F(FileApi, AFileIsSharedFromTheCacheUntilReleased)
{
    dir.Write("level.txt", std::string("version 1"));
    UsePack(BuildPack({{"packed.txt", Bytes("packed")}}));
    size_t size1 = 0, size2 = 0;
    void* first = app.LoadFile(wxS("level.txt"), &size1);
    void* packed = app.LoadFile(wxS("packed.txt"), nullptr);
    // Neither the disk nor the pack is touched again.
    dir.Write("level.txt", std::string("version 2!"));
    // The later loads below still return the first pointers, so cached buffers are served without
    // reading the changed disk file or the removed pack.
    fs::remove("game.dat");
    EXPECT_EQ(app.LoadFile(wxS("LEVEL.txt"), &size2), first);
    EXPECT_EQ(size2, size1);
    EXPECT_EQ(app.LoadFile(wxS("packed.txt"), nullptr), packed);

    // Releasing drops the cached buffer, so the next Load reads the disk again and gets "version
    // 2!" and caches it anew.
    app.ReleaseFile(first, wxS("Level.txt"), &size1, true);
    EXPECT_EQ(Load(wxS("level.txt")), "version 2!");
    // Not released: nothing changes.
    app.ReleaseFile(nullptr, wxS("level.txt"), nullptr, false);
    wxString name = wxS("level.txt");
    // The buffer cached by the Load above is still there after the false release, so LocateFile
    // answers 1.
    EXPECT_EQ(app.LocateFile(name), 1);
    // Releasing twice, or with a stale pointer, frees nothing twice.
    app.ReleaseFile(first, wxS("level.txt"), nullptr, true);
    app.ReleaseFile(first, wxS("level.txt"), nullptr, true);
    // After the releases by name with the stale pointer, the level.txt cache entry is gone, so the
    // file is found only on disk again.
    EXPECT_EQ(app.LocateFile(name), 3);

    dir.Write("level.txt", std::string("version 3"));
    app.LoadFile(wxS("level.txt"), nullptr);
    // Clearing the cache empties both the buffers and their recorded sizes.
    app.ClearFileCache();
    EXPECT_TRUE(app.FileCache.empty());
    EXPECT_TRUE(app.FileSizes.empty());
    EXPECT_EQ(Load(wxS("level.txt")), "version 3");
}

TEST_F(FileApi, StreamsReadTheCachedFileAndReleaseItAsTheyClose)
{
    UsePack(BuildPack({{"data/file.bin", Bytes("stream me")}}));
    {
        VoFileStream stream = app.OpenFileStream(wxS("Data/File.bin"));
        ASSERT_TRUE(stream);
        char text[16] = {};
        // Nine bytes are read into sixteen, and the zeros left after them end the string.
        EXPECT_EQ(stream->Read(text, sizeof text).LastRead(), 9u);
        EXPECT_STREQ(text, "stream me");
        // The stream moves with its file; the one left behind closes nothing.
        VoFileStream moved = std::move(stream);
        EXPECT_FALSE(stream);
        // Closing a moved-from stream changes nothing, so the moved stream's file stays cached.
        stream.Close();
        EXPECT_EQ(app.FileCache.size(), 1u);
    }
    EXPECT_TRUE(app.FileCache.empty()) << "the stream closed at the end of its scope";

    VoFileStream stream = app.OpenFileStream(wxS("data/file.bin"));
    // An explicit Close releases the file at once and leaves the stream false.
    stream.Close();
    EXPECT_FALSE(stream);
    EXPECT_TRUE(app.FileCache.empty());

    // A stream given another's place closes first.
    stream = app.OpenFileStream(wxS("data/file.bin"));
    // After KeepFile, the close caused by assigning over the stream leaves the buffer in the
    // cache.
    stream.KeepFile();
    stream = VoFileStream();
    EXPECT_EQ(app.FileCache.size(), 1u) << "a kept file stays in the cache";

    EXPECT_FALSE(app.OpenFileStream(wxS("missing.bin")));
}

TEST_F(FileApi, WithoutAPackEverythingComesFromDisk)
{
    dir.Write("a.txt", std::string("a"));
    // An empty pack name counts as success with no stream, and every load then goes to the disk.
    app.PackFileName.clear();
    EXPECT_TRUE(app.OpenPack());
    EXPECT_EQ(app.PackStream, nullptr);
    EXPECT_EQ(Load(wxS("a.txt")), "a");
    EXPECT_FALSE(app.PackUsed);
}

TEST_F(FileApi, LooseFilesAreFoundWhateverTheCaseButNeverOutsideTheFolder)
{
    fs::create_directories("game");
    dir.Write("game/Images/Fonts/Hero.TGA", std::string("hero"));
    dir.Write("game/ÄRGER/Öl.Txt", std::string("beer"));
    dir.Write("secret.txt", std::string("secret"));
    // From here "../secret.txt" names a real file one level up, so the refusals below are not just
    // misses.
    fs::current_path("game");
    EXPECT_EQ(Load(wxS("images/fonts/hero.tga")), "hero");
    EXPECT_EQ(Load(wxS("IMAGES\\FONTS\\HERO.tga")), "hero");
    EXPECT_EQ(Load(VoFromUtf8(std::string("ärger/öl.txt"))), "beer");
    // The lookup matches the folder name without regard to case, yet it yields no buffer.
    EXPECT_EQ(Load(wxS("images")), "<none>");  // a folder is no file
    // Parent steps, an absolute path and the backslash form of ".." are all refused.
    for (const std::string& name : {std::string("../secret.txt"), std::string("images/../../secret.txt"),
                                    dir.Path() + "/secret.txt", std::string("..\\secret.txt")})
        EXPECT_EQ(Load(VoFromUtf8(name)), "<none>") << name;
}

// Capitals beyond Latin Extended-A name the same loose file as their small
// letters, whichever of the two the file on disk is written with.
TEST_F(FileApi, LooseFilesAreFoundByCapitalsOfAnyScript)
{
    fs::create_directories("game");
    const struct {
        const char* onDisk;
        const char* asked;
    } cases[] = {
        {"ștefan.txt", "Ștefan.txt"},
        {"ȘTEFAN2.txt", "ștefan2.txt"},
        {"ơư/ǎ.txt", "ƠƯ/Ǎ.txt"},
        {"Արամ.txt", "ԱՐԱՄ.TXT"},
    };
    for (const auto& c : cases)
        dir.Write(std::string("game/") + c.onDisk, std::string(c.onDisk));
    fs::current_path("game");
    for (const auto& c : cases) {
        // The lookup returns the name as written on disk, and each file holds its own on-disk
        // name, so Load proves the same file was read.
        EXPECT_EQ(VoResolveDiskPath(VoFromUtf8(std::string(c.asked))), c.onDisk) << c.asked;
        EXPECT_EQ(Load(VoFromUtf8(std::string(c.asked))), c.onDisk) << c.asked;
    }
}

// A name below the game folder that stands for something other than a file
// to read is not "missing": the reason is told, whatever the case of the
// name on disk; a link that loops or leads nowhere is found by its own name.
TEST_F(FileApi, WhatIsNoFileToReadIsToldWithItsReason)
{
    // Switching to another user needs root, so the AsNobody cases are skipped otherwise.
    const bool root = ::geteuid() == 0;
    fs::create_directories("Data/Folder.TXT");
    ASSERT_EQ(::mkfifo("Pipe.txt", 0600), 0);
    ASSERT_EQ(::symlink("/dev/null", "Device.txt"), 0);
    ASSERT_EQ(::symlink("Loop.txt", "Loop.txt"), 0);
    ASSERT_EQ(::symlink("Ring2.txt", "Ring1.txt"), 0);
    ASSERT_EQ(::symlink("Ring1.txt", "Ring2.txt"), 0);
    ASSERT_EQ(::symlink("nowhere/state.txt", "Gone.txt"), 0);
    // A link to itself, so any name below "Links" fails at that looping folder.
    ASSERT_EQ(::symlink("Links", "Links"), 0);
    dir.Write("Plain.txt", std::string("plain"));
    // Root's, for a process acting as another user: a folder it may not
    // search, a file it may not read, and a link into that folder.
    dir.Write("Private/State.txt", std::string("state"));
    ASSERT_EQ(::chmod("Private", 0700), 0);
    dir.Write("Secret.txt", std::string("secret"));
    ASSERT_EQ(::chmod("Secret.txt", 0600), 0);
    ASSERT_EQ(::symlink("Private/State.txt", "Hidden.txt"), 0);
    // The test folder itself is opened to others, so that the nobody cases are refused only at the
    // entry they aim at.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);

    struct Case {
        const char* Asked;   // the game's name for it
        const char* OnDisk;  // the entry the name finds
        const char* Reason;  // null: the system's, as the test finds it below
        bool AsNobody;
    };
    const Case cases[] = {
        {"data/folder.txt", "Data/Folder.TXT", "not a regular file", false},
        {"pipe.txt", "Pipe.txt", "not a regular file", false},
        {"device.txt", "Device.txt", "not a regular file", false},
        {"loop.txt", "Loop.txt", nullptr, false},
        {"ring1.txt", "Ring1.txt", nullptr, false},
        {"gone.txt", "Gone.txt", "a link that leads to no file", false},
        {"links/in.txt", "Links/in.txt", nullptr, false},
        {"plain.txt", "Plain.txt", "", false},
        {"missing.txt", "missing.txt", "", false},
        {"plain.txt/below.txt", "Plain.txt/below.txt", "", false},
        {"private/state.txt", "Private/state.txt", nullptr, true},
        {"secret.txt", "Secret.txt", nullptr, true},
        {"hidden.txt", "Hidden.txt", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Asked);
        // This continue skips the cases that need another user when not running as root.
        if (c.AsNobody && !root)
            continue;
        std::optional<VoActingAsUser> nobody;
        if (c.AsNobody) {
            nobody.emplace(VoNobody);
            ASSERT_TRUE(nobody->Acting());
        }
        // The system's own word on the entry: the first of lstat, stat and
        // access that refuses it.
        std::string expected = c.Reason ? c.Reason : "";
        if (!c.Reason) {
            struct stat status {};
            // lstat, stat and faccessat are tried in that order, and errno comes from the first
            // that fails. AT_EACCESS checks access with the effective user, so a switched user's
            // rights are the ones tested.
            if (::lstat(c.OnDisk, &status) != 0 || ::stat(c.OnDisk, &status) != 0 ||
                ::faccessat(AT_FDCWD, c.OnDisk, R_OK, AT_EACCESS) != 0)
                expected = std::strerror(errno);
            // This guards the null-reason cases: if the system let the entry be read, the expected
            // text would be empty and the test would prove nothing.
            ASSERT_FALSE(expected.empty()) << "the system lets " << c.OnDisk << " be read";
        }
        EXPECT_EQ(VoUnreadableGameFileReason(VoFromUtf8(std::string(c.Asked))), expected);
        EXPECT_EQ(VoUnreadableReason(c.OnDisk), expected);
        EXPECT_EQ(Load(VoFromUtf8(std::string(c.Asked))), c.Asked == std::string("plain.txt") ? "plain" : "<none>");
    }
}

TEST_F(FileApi, TwoThreadsLoadAtOnce)
{
    std::vector<PackEntry> entries;
    for (int i = 0; i < 64; ++i) {
        // The sizes run from 1000 to 1000 + 37·63 = 3331 bytes, and the bytes follow k·7 + i, so
        // each file's contents differ.
        std::vector<uint8_t> data(1000 + 37 * i);
        for (size_t k = 0; k < data.size(); ++k)
            data[k] = uint8_t(k * 7 + i);
        entries.push_back({"file" + std::to_string(i) + ".bin", data});
        dir.Write("loose" + std::to_string(i) + ".bin", data);
    }
    UsePack(BuildPack(entries));
    auto worker = [&](int id) {
        for (int round = 0; round < 2; ++round) {
            for (int n = 0; n < 64; ++n) {
                // Thread 0 walks up and thread 1 walks down. In round 0 thread 0 loads pack files
                // for odd i, and thread 1 loads pack files for even i, since n odd means i = 63 −
                // n is even. Round 1 swaps them, so both threads ask for all 128 names and meet in
                // the middle.
                int i = id ? 63 - n : n;
                const char* prefix = (n + round) % 2 ? "file" : "loose";
                size_t size = 0;
                const void* data = app.LoadFile(wxString::Format("%s%d.bin", prefix, i), &size);
                bool ok = data && size == entries[i].data.size() &&
                          std::memcmp(data, entries[i].data.data(), size) == 0;
                EXPECT_TRUE(ok) << prefix << i;
            }
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    // Every name has one buffer, whichever thread loaded it first.
    EXPECT_EQ(app.FileCache.size(), 128u);
}

TEST_F(FileApi, HostilePacksAreRefusedWithALogLine)
{
    LogErrors();
    std::vector<uint8_t> hugeCount;
    PutU32(hugeCount, 0);
    // A count of 0x7FFFFFFF index entries, padded to a 64-byte file, cannot fit.
    PutU32(hugeCount, 0x7FFFFFFF);
    hugeCount.resize(64);
    std::vector<uint8_t> cut = BuildPack({{"a.txt", Bytes("a")}, {"b.txt", Bytes("b")}});
    // The file keeps the 8 header bytes, the 15-byte first record, and 10 of the second record's
    // 15 bytes.
    cut.resize(8 + 15 + 10);
    const struct {
        const char* name;
        std::vector<uint8_t> pack;
        const char* logged;
    } cases[] = {
        {"short", {1, 2, 3}, "not used: cut short before its index"},
        {"count", hugeCount, "not used: 2147483647 index entries do not fit the file"},
        {"cut", cut, "not used: index cut short (2 entries promised)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("loose.txt", std::string("loose"));
        dir.Write(std::string(c.name) + ".dat", c.pack);
        app.PackFileName = wxString::FromAscii(c.name) + wxS(".dat");
        EXPECT_FALSE(app.OpenPack());
        EXPECT_EQ(app.PackStream, nullptr);
        EXPECT_TRUE(app.PackIndex.empty());
        // The loose file still loads after each refused pack.
        EXPECT_EQ(Load(wxS("loose.txt")), "loose");
        EXPECT_NE(Logged().find(wxS("Resource pack ") + app.PackFileName + wxS(" ") + c.logged), wxString::npos)
            << Logged();
    }
}

TEST_F(FileApi, DamagedEntriesGiveNoBufferAndALogLine)
{
    LogErrors();
    std::vector<uint8_t> good = Bytes(std::string(5000, 'g'));
    std::vector<uint8_t> badZlib = Deflate(good);
    // One byte in the middle of the stream is flipped, so it fails to inflate.
    badZlib[badZlib.size() / 2] ^= 0x55;
    std::vector<uint8_t> truncated = Deflate(good);
    // Six bytes are dropped, more than zlib's 4-byte checksum trailer, so the stream ends before
    // all its data.
    truncated.resize(truncated.size() - 6);
    // In order: bad stream, cut stream, stored sizes 4000 and 6000 for 5000 real bytes, a claimed
    // size of 0xFFFFFFF0, an offset past the end, a length of 0x00FFFFFF past the end, and a
    // length of 0. Then comes a 1000-byte name at index 9 counted from 0, and a good entry after
    // it.
    UsePack(BuildPack({
        {"good.txt", good},
        {"badzlib.txt", good, badZlib},
        {"truncated.txt", good, truncated},
        {"shorter.txt", good, {}, 4000},
        {"longer.txt", good, {}, 6000},
        {"huge.txt", Bytes("tiny"), {}, 0xFFFFFFF0},
        {"offset.txt", good, {}, -1, 0x7FFFFFF0},
        {"length.txt", good, {}, -1, -1, 0x00FFFFFF},
        {"nopacked.txt", good, {}, -1, -1, 0},
        {std::string(1000, 'n'), good},
        {"after.txt", Bytes("after")},
    }));
    EXPECT_EQ(Load(wxS("good.txt")), std::string(5000, 'g'));
    const struct {
        const char* name;
        const char* logged;
    } cases[] = {
        {"badzlib.txt", "data does not inflate to 5000 bytes"},
        {"truncated.txt", "data does not inflate to 5000 bytes"},
        {"shorter.txt", "data does not inflate to 4000 bytes"},
        {"longer.txt", "data does not inflate to 6000 bytes"},
        {"huge.txt", "cannot hold 4294967280 bytes"},
        {"offset.txt", "lies past the end of the pack"},
        {"length.txt", "16777215 packed bytes run past the end of the pack"},
        {"nopacked.txt", "no packed data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(wxString::FromAscii(c.name)), "<none>");
        EXPECT_NE(Logged().find(wxS("Resource pack entry ") + wxString::FromAscii(c.name) + wxS(" damaged: ")),
                  wxString::npos);
        EXPECT_NE(Logged().find(wxString::FromAscii(c.logged)), wxString::npos) << Logged();
    }
    // Too long a name for the index: that entry alone is skipped.
    EXPECT_NE(Logged().find(wxS("Resource pack entry 9 skipped: its name is 1000 bytes long (at most 999)")),
              wxString::npos);
    // A 999-byte name is a different name, not a cut-down form of the skipped one.
    EXPECT_EQ(Load(wxString(999, 'n')), "<none>");
    // The entry after the skipped name still loads, so reading goes on past it.
    EXPECT_EQ(Load(wxS("after.txt")), "after");
    EXPECT_EQ(Load(wxS("good.txt")), std::string(5000, 'g'));
    // Nothing damaged was cached.
    EXPECT_EQ(app.FileCache.size(), 2u);
}

// The file of a reported finding: its one entry stores a packed length of 0.
TEST_F(FileApi, EntryWithoutPackedDataIsRefused)
{
    LogErrors();
    // The file's one entry, a.txt, stores a packed length of 0.
    UsePack(VoReadSharedFixture("hostile/pack-entry-packed-length-0.dat"));
    EXPECT_EQ(Load(wxS("a.txt")), "<none>");
    EXPECT_NE(Logged().find(wxS("Resource pack entry a.txt damaged: no packed data")), wxString::npos) << Logged();
    EXPECT_TRUE(app.FileCache.empty());
}

}  // namespace
