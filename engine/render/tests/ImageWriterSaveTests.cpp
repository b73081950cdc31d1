// The image writers (TGA, DDS, ".textura") replace a game maker's file only
// whole: a failed write leaves the old file byte for byte and says why in
// the fault log.
#include "render/VoDDSFile.h"
#include "render/VoRenderImage.h"
#include "render/VoTGA.h"
#include "shell/VoApp.h"
#include "shell/VoStrings.h"
#include "testing/VoFileFaults.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cerrno>
#include <functional>

#include <sys/stat.h>

namespace {

// File is the path the checks read. For the textura writer it differs from the name passed to the
// save call. Write returns the writer's own success flag.
struct Writer {
    const char* File;
    std::function<bool()> Write;
};

bool SaveDds()
{
    // 2 x 2 pixels of 4 bytes each, all 16 bytes set to 7.
    std::vector<uint8_t> pixels(2 * 2 * 4, 7);
    CDDSFile file;
    file.create_flat(0x80E1, 4, CTexture(2, 2, 1, unsigned(pixels.size()), pixels.data()));
    return file.save(wxS("art/hero.dds"), false);
}

bool SaveTextura()
{
    VoRenderImage image;
    image.Width = 32;
    image.Height = 16;
    image.SaveTextura(wxS("art/atlas.tga"));
    return true;
}

// Four writers, each replacing a file under art/ so that the substr(4) below can strip the prefix.
const Writer Writers[] = {
    {"art/hero.tga",
     [] {
         wxImage image(2, 2);
         return VoTGA::SaveFile(wxS("art/hero.tga"), image);
     }},
    {"art/raw.tga",
     [] {
         const uint8_t rgb[] = {1, 2, 3};
         return VoTGA::SaveData(wxS("art/raw.tga"), 1, 1, rgb, false);
     }},
    {"art/hero.dds", SaveDds},
    {"art/atlas.textura", SaveTextura},
};

struct Fault {
    VoFileCall Call;
    int Error;
};
// Each entry fails one file call with one errno. Across the four writers, the first test runs 16
// cases.
const Fault Faults[] = {
    {VoFileCall::Write, ENOSPC}, {VoFileCall::Fsync, EIO}, {VoFileCall::Close, EIO}, {VoFileCall::Rename, EBUSY}};

// The fault log's last line, without its time.
wxString LastFaultLine(const VoScopedWorkDir& dir)
{
    // The log file's name follows the "Writers" title set before CreateFaultLog. A file under two
    // bytes gives an empty string. Otherwise the first two bytes are skipped and the rest is
    // decoded as UTF-16LE code units.
    std::vector<uint8_t> bytes = dir.Read("Writers.assert_log.txt");
    if (bytes.size() < 2)
        return wxString();
    wxString text = VoFromUtf16Le(bytes.data() + 2, (bytes.size() - 2) / 2);
    text.Trim();
    // Takes the last line, then drops everything up to its first space, which is the time, and
    // trims what remains.
    return text.AfterLast('\n').AfterFirst(' ').Trim();
}

} // namespace

TEST(ImageWriters, AFailedWriteKeepsTheOldFileAndNamesTheReason)
{
    VoApp& app = VoTestApp();
    const wxString title = app.AppTitle;
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    for (const Writer& writer : Writers) {
        for (const Fault& fault : Faults) {
            const std::string reason = VoFileFault::Reason(fault.Call, fault.Error);
            SCOPED_TRACE(std::string(writer.File) + ": " + reason);
            // A fresh directory and a fresh fault log for each case keep one case's file and log
            // line out of the next.
            VoScopedWorkDir dir;
            app.CloseLogs();
            app.AppTitle = wxS("Writers");
            app.CreateFaultLog();
            dir.Write(writer.File, old);
            {
                // The fault lasts only for this block, so the Write below the closing brace runs
                // with nothing injected.
                VoFileFault injected(fault.Call, fault.Error);
                writer.Write();
            }
            EXPECT_EQ(dir.Read(writer.File), old);
            const std::string name = std::string(writer.File).substr(4);
            // art must hold only the original file: a failed replace may leave no temporary or
            // partial file beside it.
            EXPECT_EQ(dir.Files("art"), std::vector<std::string>{name});
            // The expected line is "Error", then the quoted message: the written path and the
            // reason text that VoFileFault::Reason gives for this call and errno.
            EXPECT_EQ(LastFaultLine(dir), wxS("Error \"Could not write ") + wxString::FromUTF8(writer.File) +
                                              wxS(": ") + wxString::FromUTF8(reason) + wxS("\""));
            // Without a fault the file is replaced.
            EXPECT_TRUE(writer.Write());
            EXPECT_NE(dir.Read(writer.File), old);
            app.CloseLogs();
        }
    }
    // Puts back the title captured at the start, since each case overwrote it.
    app.AppTitle = title;
}

// An image or descriptor the game maker made read-only is kept: the writer
// fails and the fault log names the file and the reason.
TEST(ImageWriters, AWriteProtectedFileIsKept)
{
    VoApp& app = VoTestApp();
    const wxString title = app.AppTitle;
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    for (const Writer& writer : Writers) {
        SCOPED_TRACE(writer.File);
        VoScopedWorkDir dir;
        app.CloseLogs();
        app.AppTitle = wxS("Writers");
        app.CreateFaultLog();
        dir.Write(writer.File, old);
        // chmod resolves the relative path against the current directory. The checks below assume
        // that is the file dir.Write just created.
        ASSERT_EQ(::chmod(writer.File, 0444), 0);
        writer.Write();
        EXPECT_EQ(dir.Read(writer.File), old);
        const std::string name = std::string(writer.File).substr(4);
        EXPECT_EQ(dir.Files("art"), std::vector<std::string>{name});
        // The reason here is no errno text: it repeats the path and cites the 0444 mode.
        EXPECT_EQ(LastFaultLine(dir), wxS("Error \"Could not write ") + wxString::FromUTF8(writer.File) + wxS(": ") +
                                          wxString::FromUTF8(writer.File) +
                                          wxS(" is write-protected: its owner may not write it (mode 0444)\""));
        app.CloseLogs();
    }
    app.AppTitle = title;
}
