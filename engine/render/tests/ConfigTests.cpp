/*
 * Loads a GameEngine.cnf from the test's working directory through the app fixture and checks the
 * fields it sets, the working directory it selects and the pack and log names it derives. The
 * Config fixture's Load writes the given text, or nothing so that a missing file or raw bytes
 * already written can be read. It then resets the renderer scale and calls CreateConfig before
 * LoadConfig. Some tests go on to call ReadDebugSettings, or StartLogs followed by Log and
 * CloseLogs, to check settings read later and the log files named from the title.
 */
#include "ShellTestSupport.h"
#include "testing/VoTestText.h"

#include "render/VoOpenGLRender.h"

#include <wx/fileconf.h>
#include <wx/filefn.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class Config : public ShellTest {
protected:
    // An empty text writes no file and leaves any file the test wrote earlier in place, so the
    // byte-level tests can reuse Load.
    void Load(const std::string& text)
    {
        if (!text.empty())
            dir.Write("GameEngine.cnf", text);
        // Resetting both scales to 1.0 before each load keeps a scale left by an earlier Load from
        // satisfying a later ResizeFrom800 check.
        app.Renderer->ScaleX = app.Renderer->ScaleY = 1.0f;
        app.CreateConfig();
        app.LoadConfig(wxS("GameEngine.cnf"));
    }
};

TEST_F(Config, MissingFileKeepsEveryDefault)
{
    Load("");
    EXPECT_EQ(app.LogInRelease, 0);
    EXPECT_EQ(app.LogInDebug, 1);
    EXPECT_FALSE(app.AssertToFile);
    EXPECT_FLOAT_EQ(app.AppVersion, 1.0f);
    EXPECT_EQ(app.StartX, 0);
    EXPECT_EQ(app.StartY, 0);
    EXPECT_EQ(app.SizeX, 800);
    EXPECT_EQ(app.SizeY, 600);
    EXPECT_FALSE(app.CacheAnims);
    EXPECT_EQ(app.FullScreen, 0);
    EXPECT_EQ(app.AppTitle, app.GetAppName());
    EXPECT_FALSE(app.FinalVersion);
    EXPECT_FALSE(app.RenderMask);
    EXPECT_FALSE(app.ResizeFrom800);
    EXPECT_TRUE(app.PackFileName.empty());
    EXPECT_EQ(app.Renderer->ScaleX, 1.0f);
    // Get(false) returns the current global config without creating one, so equality shows the
    // app's object was installed as the global config.
    EXPECT_EQ(wxConfigBase::Get(false), static_cast<wxConfigBase*>(app.Config));
    // The engine never writes the file.
    app.Config->Flush();
    // Flushing must not create the file when none existed.
    EXPECT_FALSE(dir.Exists("GameEngine.cnf"));
}

TEST_F(Config, ReadsEveryKeyAndFlagsCountAnyNonZeroAsTrue)
{
    // The flag values 2, 5 and -1 all count as true. EnableTraceScriptDebug and
    // AssertOnMissingMask sit in the same file but stay false until ReadDebugSettings runs.
    Load("LogInRelease=3\nLogInDebug=7\nAssertToFile=2\nAppVersion=2.5\nStartX=10\n"
         "StartY=-20\nSizeX=1024\nSizeY=768\nCacheAnims=1\nFullScreen=5\nAppTitle=Ländle Quest\n"
         "FinalVersion=-1\nRenderMask=1\nEnableTraceScriptDebug=1\nAssertOnMissingMask=3\n");
    EXPECT_EQ(app.LogInRelease, 3);
    EXPECT_EQ(app.LogInDebug, 7);
    EXPECT_TRUE(app.AssertToFile);
    EXPECT_FLOAT_EQ(app.AppVersion, 2.5f);
    EXPECT_EQ(app.StartX, 10);
    EXPECT_EQ(app.StartY, -20);
    EXPECT_EQ(app.SizeX, 1024);
    EXPECT_EQ(app.SizeY, 768);
    EXPECT_TRUE(app.CacheAnims);
    EXPECT_EQ(app.FullScreen, 5);
    EXPECT_EQ(app.AppTitle, VoFromUtf8(std::string("Ländle Quest")));
    EXPECT_TRUE(app.FinalVersion);
    EXPECT_TRUE(app.RenderMask);
    // Read later, after the fault log exists.
    EXPECT_FALSE(app.EnableTraceScriptDebug);
    EXPECT_FALSE(app.AssertOnMissingMask);
    app.ReadDebugSettings();
    EXPECT_TRUE(app.EnableTraceScriptDebug);
    EXPECT_TRUE(app.AssertOnMissingMask);
    // Comparing the bytes before and after Flush shows the file is not rewritten.
    std::vector<uint8_t> before = dir.Read("GameEngine.cnf");
    app.Config->Flush();
    EXPECT_EQ(dir.Read("GameEngine.cnf"), before);
}

TEST_F(Config, AByteOrderMarkSelectsUtf16)
{
    // The two leading bytes are the little-endian byte order mark, and each UTF-16 unit then
    // follows low byte first, e.g. 'A' (0x0041) as 0x41 0x00.
    std::vector<uint8_t> file{0xFF, 0xFE};
    for (char16_t u : std::u16string(u"AppTitle=\u00dcber \u05e9\r\nSizeX=640\r\n")) {
        file.push_back(uint8_t(u));
        file.push_back(uint8_t(u >> 8));
    }
    dir.Write("GameEngine.cnf", file);
    Load("");
    EXPECT_EQ(app.AppTitle, wxString(L"\u00dcber \u05e9"));
    EXPECT_EQ(app.SizeX, 640);
}

TEST_F(Config, EveryEncodingReadsAlikeAndKeepsBackslashes)
{
    for (VoTextEncoding encoding : VoTextEncodings) {
        SCOPED_TRACE(VoTextEncodingName(encoding));
        // Resetting both fields before each encoding keeps the previous pass's values from
        // satisfying this one.
        app.AppTitle.clear();
        app.SizeX = 800;
        dir.Write("GameEngine.cnf",
                  VoEncodeText("AppTitle=Hero\\Quest \xC3\x9C\r\nSizeX=640\r\n", encoding));
        Load("");
        // The backslash must come through as a literal character, not be taken as an escape.
        EXPECT_EQ(app.AppTitle, wxString::FromUTF8("Hero\\Quest \xC3\x9C"));
        EXPECT_EQ(app.SizeX, 640);
    }
}

TEST_F(Config, RepeatedGroupsAndEmptyKeysAreReadQuietly)
{
    // SizeX=1 sits under [Extra], so the top-level SizeX stays 640. The repeated [Extra] header
    // merges, making Extra/b visible, and the empty key "=5" does not stop the load.
    Load("SizeX=640\n=5\n[Extra]\na=1\n[Extra]\nb=2\nSizeX=1\n");
    EXPECT_EQ(app.SizeX, 640);
    EXPECT_TRUE(app.Config->HasEntry(wxS("Extra/b")));
}

TEST_F(Config, ValuesThatAreNoNumbersKeepTheirDefaults)
{
    // "wide" is no number and 99999999999 does not fit an int, so both keep 800 and 600. Spaces
    // around a number are accepted, so StartX reads 12. LogInRelease ends at its default 0, which
    // shows only that 0x10 is not read as 16.
    Load("SizeX=wide\nSizeY=99999999999\nStartX= 12 \nFullScreen=\nLogInRelease=0x10\n");
    EXPECT_EQ(app.SizeX, 800);
    EXPECT_EQ(app.SizeY, 600);
    EXPECT_EQ(app.StartX, 12);
    EXPECT_EQ(app.FullScreen, 0);
    EXPECT_EQ(app.LogInRelease, 0);
}

TEST_F(Config, PackNameComesFromTheTitleAndMustExist)
{
    Load("AppTitle=Quest\n");
    EXPECT_TRUE(app.PackFileName.empty());
    // The pack name is the title plus ".dat", and it is set only when such a file exists.
    dir.Write("Quest.dat", std::string("x"));
    Load("AppTitle=Quest\n");
    EXPECT_EQ(app.PackFileName, wxS("Quest.dat"));
    // Whatever the case of the file on disk.
    fs::rename("Quest.dat", "QUEST.DAT");
    Load("AppTitle=Quest\n");
    EXPECT_EQ(app.PackFileName, wxS("QUEST.DAT"));
}

TEST_F(Config, AppDirChangesTheWorkingDirectoryForPackAndLogs)
{
    dir.Write("game/data/Quest.dat", std::string("x"));
    Load("AppTitle=Quest\nAppDir=game/data\nLogInRelease=1\n");
    // AppDir is taken relative to the starting directory; the pack and both logs are found and
    // written there, while GameEngine.cnf stays at the top.
    EXPECT_EQ(fs::current_path(), fs::path(dir.Path()) / "game" / "data");
    EXPECT_EQ(app.PackFileName, wxS("Quest.dat"));
    StartLogs();
    app.Log(1, wxS("here"), "f.cpp", 1);
    app.CloseLogs();
    EXPECT_TRUE(dir.Exists("game/data/Quest.info_log.txt"));
    EXPECT_TRUE(dir.Exists("game/data/Quest.assert_log.txt"));
    EXPECT_TRUE(dir.Exists("GameEngine.cnf"));
}

TEST_F(Config, MissingAppDirIsIgnored)
{
    // A folder that does not exist leaves the working directory unchanged without failing the
    // load.
    Load("AppDir=no/such/folder\n");
    EXPECT_EQ(fs::current_path(), fs::path(dir.Path()));
}

TEST_F(Config, ResizeFrom800SetsTheScreenScaleFromTheSize)
{
    // Both scales come out as 800/1024 = 600/768 = 0.78125.
    Load("SizeX=1024\nSizeY=768\nResizeFrom800=1\n");
    EXPECT_TRUE(app.ResizeFrom800);
    EXPECT_FLOAT_EQ(app.Renderer->ScaleX, 0.78125f);
    EXPECT_FLOAT_EQ(app.Renderer->ScaleY, 0.78125f);
    // No defined scale for a size of zero: it stays 1.0.
    Load("SizeX=0\nSizeY=768\nResizeFrom800=1\n");
    EXPECT_EQ(app.Renderer->ScaleX, 1.0f);
    EXPECT_EQ(app.Renderer->ScaleY, 1.0f);
}

TEST_F(Config, ATitleNeverNamesFilesOutsideTheWorkingDirectory)
{
    fs::create_directories("inner");
    // Working from inner makes "../evil" point at evil.dat in the top directory and "sub/x" at
    // inner/sub/x.dat.
    fs::current_path("inner");
    // Files that a title with separators or ".." would reach.
    dir.Write("evil.dat", std::string("x"));
    dir.Write("inner/sub/x.dat", std::string("x"));
    const struct {
        const char* title;
        const char* logName;
    } cases[] = {
        {"../evil", ".._evil"},
        {"sub/x", "sub_x"},
        {"..\\evil", ".._evil"},
        {"/tmp/evil", "_tmp_evil"},
        {"..", ".."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // SetUp runs again for each case, so every case starts from a fresh fixture.
        SetUp();
        // The title is assigned directly and Load("") writes no file, so pack and log naming use
        // it as given.
        app.AppTitle = VoFromUtf8(std::string(c.title));
        Load("");
        // No title may find a pack, although evil.dat and sub/x.dat exist where the raw titles
        // point.
        EXPECT_TRUE(app.PackFileName.empty());
        app.LogInRelease = 1;
        StartLogs();
        app.Log(1, wxS("x"), "f.cpp", 1);
        app.CloseLogs();
        // Each '/' and '\\' becomes '_', so every log lands in inner. ".." has no separator and
        // stays as it is, giving "...info_log.txt" inside inner.
        EXPECT_TRUE(dir.Exists(std::string("inner/") + c.logName + ".info_log.txt"));
        EXPECT_TRUE(dir.Exists(std::string("inner/") + c.logName + ".assert_log.txt"));
    }
    // None of the places the raw titles point at received a log.
    EXPECT_FALSE(dir.Exists("evil.info_log.txt"));
    EXPECT_FALSE(dir.Exists("inner/sub/x.info_log.txt"));
    EXPECT_FALSE(fs::exists("/tmp/evil.info_log.txt"));
}

}  // namespace
