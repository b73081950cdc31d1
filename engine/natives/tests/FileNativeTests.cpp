// The file natives called directly: names that would leave the game folder,
// names in another case, descriptors the scripts did not open, and reads
// larger than the destination or than the memory.
#include "VoNativeHarness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// File names are written at Path and reads land at Buffer, thirty cells further on in the harness
// memory.
constexpr cell Path = VoCellAddress(0), Buffer = VoCellAddress(30);

class FileNatives : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories("Data/Sub");
        // The file holds 18 bytes, two lines of nine with their newlines; a later test checks that
        // this size is unchanged.
        Write("Data/Sub/Text.TXT", "line one\nline two\n");
    }
    static void Write(const char* name, const std::string& bytes)
    {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // Answers FileOpen's descriptor, or -1 when the name is refused or not found.
    cell Open(const std::string& name, cell flags = 0)
    {
        h.Put(Path, name);
        return h.Call("FileOpen", {Path, flags});
    }

    VoScopedWorkDir dir;
    VoNativeHarness h;
};

TEST_F(FileNatives, NamesResolveWithoutCaseButNeverLeaveTheFolder)
{
    // Backslashes and lower case still reach Data/Sub/Text.TXT, and the line comes back without
    // its newline, as eight characters.
    const cell fd = Open("data\\sub\\text.txt");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(h.Call("FileReadLine", {fd, Buffer, 100}), 8);
    EXPECT_EQ(h.Text(Buffer), "line one");
    EXPECT_EQ(h.Call("FileClose", {fd}), 0);
    EXPECT_EQ(h.Call("FileClose", {fd}), -1);

    const std::string outside = (fs::current_path() / "Data/Sub/Text.TXT").string();
    // An absolute path, a path through "..", one above the folder, a directory and the empty name
    // are all refused.
    for (const std::string& name : {outside, std::string("Data/../Data/Sub/Text.TXT"),
                                    std::string("../x"), std::string("Data/Sub"), std::string("")})
        EXPECT_EQ(Open(name), -1) << name;
}

TEST_F(FileNatives, OpensForReadingOnlyWhateverTheFlags)
{
    // The old runtime's write, create and truncate flags.
    const cell fd = Open("Data/Sub/Text.TXT", 0x0002 | 0x0100 | 0x0200);
    ASSERT_GE(fd, 0);
    // The size is still 18, so the truncate flag had no effect.
    EXPECT_EQ(fs::file_size("Data/Sub/Text.TXT"), 18u);
    h.Call("FileClose", {fd});
    EXPECT_EQ(Open("Data/new.txt", 0x0001 | 0x0100), -1);
    EXPECT_FALSE(fs::exists("Data/new.txt"));
}

TEST_F(FileNatives, DescriptorsTheScriptsDidNotOpenAreRefused)
{
    const int own = ::open("Data/Sub/Text.TXT", O_RDONLY);
    ASSERT_GE(own, 0);
    h.Fill(Buffer, 'Z', 4);
    // Covers a descriptor opened outside the natives, plus 0 and -1.
    for (cell fd : {static_cast<cell>(own), 0, -1}) {
        EXPECT_EQ(h.Call("FileReadLine", {fd, Buffer, 10}), 0);
        // The destination still gets an empty string, overwriting the 'Z' fill.
        EXPECT_EQ(h.At(Buffer), 0);
        EXPECT_EQ(h.Call("FileReadString", {fd, Buffer, 10}), -1);
        EXPECT_EQ(h.Call("FileReadInt", {fd}), 0);
        EXPECT_EQ(h.Call("FileClose", {fd}), -1);
    }
    char byte = 0;
    // The refused descriptor was neither read from nor closed.
    EXPECT_EQ(::read(own, &byte, 1), 1); // still open, still at its start
    EXPECT_EQ(byte, 'l');
    ::close(own);
}

TEST_F(FileNatives, ReadsAreHeldToTheMemoryAndNegativeSizesReadNothing)
{
    Write("long.txt", std::string(40, 'x') + "\n" + std::string(40, 'y'));
    const cell fd = Open("long.txt");
    h.GapCell() = 77;
    // With three cells of room, each 40-character read keeps two characters plus the terminator,
    // and the cell past the end keeps its 77.
    const cell last = h.LastDataAddress() - 8; // three cells left
    EXPECT_EQ(h.Call("FileReadLine", {fd, last, -5}), 0);
    EXPECT_EQ(h.Call("FileReadString", {fd, last, -5}), 0);
    EXPECT_EQ(h.Call("FileReadLine", {fd, last, 100}), 2);
    EXPECT_EQ(h.Text(last), "xx");
    EXPECT_EQ(h.Call("FileReadString", {fd, last, 1000}), 2);
    EXPECT_EQ(h.Text(last), "xx");
    EXPECT_EQ(h.GapCell(), 77);
    h.Call("FileClose", {fd});
}

TEST_F(FileNatives, UnresolvedDestinationsStillConsumeTheBytes)
{
    const cell fd = Open("Data/Sub/Text.TXT");
    // Destination -4 shows an error box, yet the line and then five more bytes are consumed, so
    // the next line read is "two".
    EXPECT_EQ(h.Call("FileReadLine", {fd, -4, 100}), 8);
    EXPECT_EQ(h.Call("FileReadString", {fd, -4, 5}), 5);
    ASSERT_EQ(h.Boxes.Shown.size(), 2u);
    EXPECT_EQ(h.Boxes.Shown[0], wxS("Fatal Script Error: Access violation at VoScript_ReadLineFile"));
    EXPECT_EQ(h.Boxes.Shown[1], wxS("Fatal Script Error: Access violation at VoScript_ReadStringFile"));
    EXPECT_EQ(h.Call("FileReadLine", {fd, Buffer, 100}), 3);
    EXPECT_EQ(h.Text(Buffer), "two");
    h.Call("FileClose", {fd});
}

TEST_F(FileNatives, ShortNumbersTakeTheBytesThereAre)
{
    Write("short.bin", std::string("\x01\x00\x00\x00\x02\x03", 6));
    const cell fd = Open("short.bin");
    // Four bytes give 1; only two bytes are left for the float, giving 0x0302; after that the end
    // of the file gives 0.
    EXPECT_EQ(h.Call("FileReadInt", {fd}), 1);
    EXPECT_EQ(h.Call("FileReadFloat", {fd}), 0x0302);
    EXPECT_EQ(h.Call("FileReadInt", {fd}), 0);
    h.Call("FileClose", {fd});
}

} // namespace
