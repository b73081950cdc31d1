/*
 * Checks the engine's two logs, an information log and a fault log, as the app object of ShellTest
 * writes them. Both are UTF-16LE files that open with a byte-order mark and a title line, followed
 * by lines such as a time, a source file and line, and the quoted message, each ended by CR LF.
 * The Logs fixture sets the title before StartLogs; the tests drive Log, LogSignal, CreateFaultLog
 * and CloseLogs, then read the files back from the test folder. Further tests cover the level
 * threshold, two threads writing at once, save failures that fall back to standard error, the
 * toolkit's log target, and VoLogFile's Create and Append on one file.
 */
#include "ShellTestSupport.h"

#include "shell/VoFault.h"
#include "shell/VoLogFile.h"
#include "shell/VoSafeFile.h"
#include "testing/VoFileFaults.h"

#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/regex.h>

#include <thread>

#include <unistd.h>

namespace {

// Emits one UTF-16 unit after another through PutU16, with no mark; characters beyond the Basic
// Multilingual Plane become surrogate pairs, as the log writes them.
std::vector<uint8_t> Utf16Bytes(const wxString& text)
{
    std::vector<uint8_t> out;
    for (char16_t u : VoToUtf16(text))
        PutU16(out, u);
    return out;
}

std::vector<uint8_t> Header(const wxString& title)
{
    // FF FE is the UTF-16LE byte-order mark that each log file opens with; the title line ending
    // in CR LF follows it.
    std::vector<uint8_t> out{0xFF, 0xFE};
    std::vector<uint8_t> line = Utf16Bytes(title + wxS(" - VoEngine version: 0.1.5 Build: 8\r\n"));
    out.insert(out.end(), line.begin(), line.end());
    return out;
}

class Logs : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Set before StartLogs, because the log files take their names from the title when they
        // open.
        app.AppTitle = wxS("Quest");
        StartLogs();
    }

    std::vector<wxString> InfoLines() const
    {
        std::vector<wxString> lines;
        // Passing '\0' as the escape character turns escaping off, so backslashes stay. Each line
        // keeps its CR, and lines[0] is the header, so counts run one above the number of lines
        // written.
        for (const wxString& line : wxSplit(ReadLog("Quest.info_log.txt"), '\n', '\0'))
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }
};

TEST_F(Logs, DefaultsWriteNoInformationLogAndAFaultLogWithItsHeaderOnly)
{
    app.Log(1, wxS("error"), "a.cpp", 1);
    app.Log(3, wxS("progress"), "a.cpp", 2);
    // At the default threshold neither level reaches the information log, which is then never
    // created.
    EXPECT_FALSE(dir.Exists("Quest.info_log.txt"));
    EXPECT_EQ(dir.Read("Quest.assert_log.txt"), Header(wxS("Quest")));
    // Created once per run: asking again keeps what it holds.
    app.LogSignal(wxS("SIGSEGV"));
    // A second CreateFaultLog in the same run keeps the signal line instead of starting over.
    app.CreateFaultLog();
    EXPECT_GT(dir.Read("Quest.assert_log.txt").size(), Header(wxS("Quest")).size());
}

TEST_F(Logs, TheFaultLogIsCreatedAnewAtEveryStart)
{
    app.LogSignal(wxS("SIGFPE"));
    app.CloseLogs();
    dir.Write("Quest.assert_log.txt", std::string("an earlier run's faults"));
    app.CreateFaultLog();
    EXPECT_EQ(dir.Read("Quest.assert_log.txt"), Header(wxS("Quest")));
}

TEST_F(Logs, LinesAreByteExactUtf16WithTimeSourceAndLine)
{
    dir.Write("Quest.info_log.txt", std::string("old contents of an earlier run"));
    app.LogInRelease = 3;
    app.Log(3, wxS("He said \"hi\"\nnext \u00c4 \U0001F600"), "engine/\xC3\x9C" "ber.cpp", 42);
    std::vector<uint8_t> bytes = dir.Read("Quest.info_log.txt");
    std::vector<uint8_t> header = Header(wxS("Quest"));
    ASSERT_GT(bytes.size(), header.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    std::vector<uint8_t> tail =
        Utf16Bytes(wxS(" engine/\u00dcber.cpp (42): \"He said \"hi\"\nnext \u00c4 \U0001F600\"\r\n"));
    ASSERT_GT(bytes.size(), header.size() + tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - tail.size()));
    // The time between header and tail: hh:mm:ss: and two or three digits.
    wxString time = VoFromUtf16Le(bytes.data() + header.size(), (bytes.size() - header.size() - tail.size()) / 2);
    EXPECT_TRUE(wxRegEx(wxS("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]:[0-9]{2,3}$")).Matches(time)) << time;
    // The smiley as a surrogate pair.
    const uint8_t pair[] = {0x3D, 0xD8, 0x00, 0xDE};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), pair, pair + 4), bytes.end());
}

TEST_F(Logs, TimeFieldsArePaddedToTwoDigits)
{
    // Hours, minutes and seconds take two digits; milliseconds are padded to two only, so 5 gives
    // 05 and 250 keeps three, which is why the time pattern above allows two or three digits.
    EXPECT_EQ(VoLogFile::TimeStamp(1, 2, 3, 5), wxS("01:02:03:05"));
    EXPECT_EQ(VoLogFile::TimeStamp(23, 59, 59, 250), wxS("23:59:59:250"));
    EXPECT_EQ(VoLogFile::TimeStamp(0, 0, 0, 0), wxS("00:00:00:00"));
}

TEST_F(Logs, TheThresholdDecidesWhatIsWritten)
{
    const struct {
        int threshold;
        int level;
        bool written;
    } cases[] = {
        {3, 4, false}, {4, 4, true}, {5, 4, true}, {0, 0, true}, {0, 1, false},
        {-1, 0, false}, {-1, -1, true}, {-2, -1, false},
    };
    // A line is written when its level is at most the threshold: four of the eight cases qualify,
    // so the file holds the header plus four lines, and lines[3] is level 0 at 0.
    size_t expected = 0;
    for (const auto& c : cases) {
        app.LogInRelease = c.threshold;
        app.Log(c.level, wxString::Format("level %d at %d", c.level, c.threshold), "t.cpp", 1);
        expected += c.written;
    }
    std::vector<wxString> lines = InfoLines();
    ASSERT_EQ(lines.size(), expected + 1);
    EXPECT_TRUE(lines[1].Contains(wxS("\"level 4 at 4\"")));
    EXPECT_TRUE(lines[2].Contains(wxS("\"level 4 at 5\"")));
    EXPECT_TRUE(lines[4].Contains(wxS("\"level -1 at -1\"")));
}

TEST_F(Logs, TwoWriterThreadsWriteWholeLines)
{
    app.LogInRelease = 5;
    const int count = 400;
    auto writer = [&](char id) {
        // Payloads of 40 to 89 letters give the lines different lengths, so a torn or interleaved
        // line breaks the pattern.
        for (int i = 0; i < count; ++i)
            app.Log(2, wxString::Format("writer %c line %d %s", id, i, wxString(id, 40 + i % 50)), "w.cpp", i);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    std::vector<wxString> lines = InfoLines();
    ASSERT_EQ(lines.size(), size_t(2 * count + 1));
    wxRegEx pattern(wxS("^[0-9:]+ w\\.cpp \\(([0-9]+)\\): \"writer ([ab]) line ([0-9]+) ([ab]+)\"\r$"));
    int next[2] = {0, 0};
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_TRUE(pattern.Matches(lines[i])) << lines[i];
        int id = pattern.GetMatch(lines[i], 2) == wxS("a") ? 0 : 1;
        long n = -1;
        pattern.GetMatch(lines[i], 3).ToLong(&n);
        // Each writer's lines must appear in the order it wrote them.
        EXPECT_EQ(n, next[id]++);
        EXPECT_EQ(pattern.GetMatch(lines[i], 4), wxString(id ? 'b' : 'a', 40 + n % 50));
    }
}

TEST_F(Logs, NothingIsWrittenOrEmptiedAfterTheLogsAreClosed)
{
    app.LogInRelease = 1;
    app.Log(1, wxS("before"), "x.cpp", 1);
    app.CloseLogs();
    app.Log(1, wxS("after"), "x.cpp", 2);
    app.LogSignal(wxS("SIGSEGV"));
    std::vector<wxString> lines = InfoLines();
    // Only the header and the line written before the close.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].Contains(wxS("\"before\"")));
    // The signal after the close neither reached the fault log nor emptied it.
    EXPECT_EQ(dir.Read("Quest.assert_log.txt"), Header(wxS("Quest")));
}

// A failed save must reach someone: where the fault log cannot take its
// line, the line goes to standard error.
TEST_F(Logs, ASaveFailureTheFaultLogCannotTakeGoesToStandardError)
{
    struct Case {
        const char* What;
        void (*Prepare)(VoApp& app);
        bool InFaultLog;
    };
    const Case cases[] = {
        {"the fault log takes it", [](VoApp& app) { app.CreateFaultLog(); }, true},
        {"the fault log's disk is full",
         [](VoApp& app) {
             // Writes to /dev/full fail with ENOSPC, so the fault log opens but cannot take the
             // line.
             ASSERT_EQ(::symlink("/dev/full", "Quest.assert_log.txt"), 0);
             app.CreateFaultLog();
         },
         false},
        {"no fault log could be made",
         [](VoApp& app) {
             // A folder sits where the fault log should be, so the file cannot be created.
             ASSERT_TRUE(wxMkdir(wxS("Quest.assert_log.txt")));
             app.CreateFaultLog();
         },
         false},
        {"the logs are closed", [](VoApp& app) {
             app.CreateFaultLog();
             app.CloseLogs();
         },
         false},
    };
    // Built from VoFileFault::Reason, so the expected text follows whatever reason the fault
    // reports.
    const std::string line =
        "Could not write state.bin: " + VoFileFault::Reason(VoFileCall::Write, ENOSPC);
    for (const Case& c : cases) {
        // A fresh folder per case; the relative names in Prepare and in the save land there.
        VoScopedWorkDir here;
        // Closes what SetUp or the previous case opened, so each Prepare starts with no logs open.
        app.CloseLogs();
        c.Prepare(app);
        ::testing::internal::CaptureStderr();
        {
            VoFileFault full(VoFileCall::Write, ENOSPC);
            EXPECT_FALSE(VoSaveWholeFile("state.bin", {1, 2, 3})) << c.What;
        }
        const std::string errors = ::testing::internal::GetCapturedStderr();
        // Standard error stays empty when the fault log took the line; otherwise it holds exactly
        // that line and a newline.
        EXPECT_EQ(errors, c.InFaultLog ? "" : line + "\n") << c.What;
        app.CloseLogs();
        if (c.InFaultLog) {
            const std::vector<uint8_t> log = here.Read("Quest.assert_log.txt");
            ASSERT_GT(log.size(), 2u);
            // Skips the two-byte mark and decodes the rest as UTF-16LE units.
            EXPECT_TRUE(VoFromUtf16Le(log.data() + 2, (log.size() - 2) / 2).Contains(VoFromUtf8(line)));
        }
    }
}

TEST_F(Logs, AnOpenLogKeepsItsNameWhenTheTitleChanges)
{
    app.LogInRelease = 1;
    app.Log(1, wxS("one"), "x.cpp", 1);
    // Renaming after the logs opened changes nothing: both lines go to Quest's log, giving the
    // header plus two lines.
    app.AppTitle = wxS("Other");
    app.Log(1, wxS("two"), "x.cpp", 2);
    EXPECT_EQ(InfoLines().size(), 3u);
    EXPECT_FALSE(dir.Exists("Other.info_log.txt"));
}

// The toolkit's log target of the program, in force for the object's
// lifetime.
class ToolkitLogInstalled {
public:
    // SetActiveTarget returns the target it replaces, which is kept here for the destructor.
    ToolkitLogInstalled() : m_previous(wxLog::SetActiveTarget(VoCreateToolkitLog())) {}
    // Restoring the old target returns the one this object installed, which it then deletes.
    ~ToolkitLogInstalled() { delete wxLog::SetActiveTarget(m_previous); }

private:
    wxLog* m_previous;
};

int OpenDialogs()
{
    int count = 0;
    for (wxWindow* window : wxTopLevelWindows)
        count += wxDynamicCast(window, wxDialog) != nullptr;
    return count;
}

TEST_F(Logs, ToolkitErrorsAndWarningsGoToTheFaultLogAndNeverIntoABox)
{
    {
        ToolkitLogInstalled target;
        wxLogError(wxS("Failed to inspect the lock file '%s'."), wxS("/nowhere/x"));
        wxLogSysError(2, wxS("Failed to close \"%s\""), wxS("Game.cnf"));
        wxLogWarning(wxS("a warning"));
        wxLogMessage(wxS("a message"));
        // No faults: not written.
        wxLogStatus(wxS("a status"));
        wxLogInfo(wxS("an information"));
        wxLogVerbose(wxS("verbose"));
        wxLogDebug(wxS("debug"));
        // Flushes messages the target may hold back; wxYield then lets any queued box appear
        // before the dialogs are counted.
        wxLog::FlushActive();
        wxYield();
        EXPECT_EQ(OpenDialogs(), 0);
    }
    wxArrayString lines = wxSplit(ReadLog("Quest.assert_log.txt"), '\n', '\0');
    // The header, the four lines expected below, and an empty piece after the final LF.
    ASSERT_EQ(lines.size(), 6u) << ReadLog("Quest.assert_log.txt");
    // Patterns for wxString::Matches: ? matches one character and * matches any run, covering the
    // time's digits.
    const char* expected[] = {
        "??:??:??:* Error \"Failed to inspect the lock file '/nowhere/x'.\"\r",
        "??:??:??:* Error \"Failed to close \"Game.cnf\" (error 2: No such file or directory)\"\r",
        "??:??:??:* Warning \"a warning\"\r",
        "??:??:??:* Message \"a message\"\r"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(lines[i + 1].Matches(expected[i])) << lines[i + 1];
    EXPECT_TRUE(lines[5].empty());
}

TEST_F(Logs, ToolkitMessagesAfterTheLogsAreClosedAreDropped)
{
    app.CloseLogs();
    {
        ToolkitLogInstalled target;
        wxLogError(wxS("after the exit"));
    }
    EXPECT_EQ(dir.Read("Quest.assert_log.txt"), Header(wxS("Quest")));
}

TEST(LogFile, AppendingKeepsWhatTheFileHoldsAndEveryWriterEndsUpAtTheEnd)
{
    VoScopedWorkDir dir;
    const std::string path = dir.Path() + "/Quest.assert_log.txt";
    // A missing file gets its byte-order mark and header first.
    {
        VoLogFile appended;
        ASSERT_TRUE(appended.Append(path, wxS("Quest")));
        appended.WriteLine(wxS("alone"));
    }
    const std::vector<uint8_t> alone = dir.Read("Quest.assert_log.txt");
    std::vector<uint8_t> expected = Header(wxS("Quest"));
    std::vector<uint8_t> line = Utf16Bytes(wxS("alone\r\n"));
    expected.insert(expected.end(), line.begin(), line.end());
    EXPECT_EQ(alone, expected);

    // The running instance's log, and a second writer adding to it between
    // two of its lines: no line overwrites another.
    VoLogFile running;
    ASSERT_TRUE(running.Create(path, wxS("Quest")));
    running.WriteLine(wxS("first"));
    {
        VoLogFile second;
        // Appends to the file that the running log holds open; its line lands after first.
        ASSERT_TRUE(second.Append(path, wxS("Quest")));
        second.WriteLine(wxS("refused"));
    }
    running.WriteLine(wxS("third"));
    running.Close();
    expected = Header(wxS("Quest"));
    line = Utf16Bytes(wxS("first\r\nrefused\r\nthird\r\n"));
    expected.insert(expected.end(), line.begin(), line.end());
    // One header, then the three lines in the order written: neither writer overwrote the other's
    // line.
    EXPECT_EQ(dir.Read("Quest.assert_log.txt"), expected);
}

}  // namespace
