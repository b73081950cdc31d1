// A level the game starts, the first or a next one, whose file gives
// nothing (missing, unreadable, refused) or is damaged is said to the
// player: one line on standard error and the same in the fault log,
// whatever the log threshold. A damaged level is started with what was
// read before the damage; a next level that gives nothing leaves the level
// exited with its old content.
#include "LevelTestSupport.h"

#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string LevelFile = "levels/town2.lvl";

// The inflated bytes of a level of two entities, where their count stands
// in them and where the record of the first one ends.
struct TwoEntityLevel {
    std::vector<uint8_t> Bytes;
    size_t CountAt = 0;
    size_t FirstEnd = 0;
};

TwoEntityLevel MakeTwoEntityLevel()
{
    TwoEntityLevel made;
    VoWriter out;
    WriteSettings(out, 25, "", "", "");
    out.U32(0); // images
    out.U32(0); // tiles
    made.CountAt = out.Bytes().size();
    out.U32(2); // entities
    for (int32_t id : {7, 8}) {
        VoEntity entity;
        entity.Id = id;
        out.U8(0);
        entity.Save(out);
        if (made.FirstEnd == 0)
            made.FirstEnd = out.Bytes().size();
    }
    out.U32(0); // effects
    out.U32(0); // selection
    out.U8(1);
    out.WideString(wxString());
    for (int i = 0; i < 3; ++i)
        out.I16(0);
    made.Bytes = out.Bytes();
    return made;
}

// The lines of standard error, written while `run` runs, that name the
// level file.
std::vector<std::string> SaidOnStderr(const std::function<void()>& run)
{
    ::testing::internal::CaptureStderr();
    run();
    std::istringstream said(::testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(said, line);) {
        if (line.find(LevelFile) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// The log threshold for the object's lifetime.
class Threshold {
public:
    explicit Threshold(int level) : m_saved(wxGetApp().LogInRelease) { wxGetApp().LogInRelease = level; }
    ~Threshold() { wxGetApp().LogInRelease = m_saved; }

private:
    int m_saved;
};

// The ways a level is started from its file: as the first level, and as
// the next one after a running level.
struct Route {
    const char* Name;
    std::function<void(VoLevel&)> Start;
};

const Route Routes[] = {
    {"first level",
     [](VoLevel& level) {
         TestGame().FirstLevel = wxS("Town2.lvl");
         TestGame().StartFirstLevel();
         level.Stop();
         TestGame().FirstLevel.clear();
     }},
    {"next level",
     [](VoLevel& level) {
         level.StartLevel();
         level.NextLevel = wxS("town2.lvl");
         level.StartNextLevel();
     }},
};

std::string ErrorLine(const std::string& text)
{
    return "Error \"" + text + "\"";
}

std::vector<std::string> FaultLines(const FaultLogHere& faults)
{
    std::vector<std::string> lines;
    for (const wxString& line : faults.Lines())
        lines.push_back(line.utf8_string());
    return lines;
}

} // namespace

TEST(LevelLoadFaults, ADamagedLevelIsSaidAndPlayedAsFarAsItReads)
{
    const TwoEntityLevel whole = MakeTwoEntityLevel();
    const std::vector<uint8_t> stored = Store(whole.Bytes);
    std::vector<uint8_t> badSum = stored;
    for (size_t i = badSum.size() - 4; i < badSum.size(); ++i)
        badSum[i] ^= 0xFF;
    // A count far beyond the records, in a stream that is sound itself.
    std::vector<uint8_t> badCount = whole.Bytes;
    badCount[whole.CountAt + 3] ^= 0x7F;
    const std::string text = "This is not a level file.\n";
    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        // None: the file is read whole, and nothing is said.
        std::optional<size_t> StoppedAt;
        size_t Entities;
        // The settings before the sections were read (the clear colour).
        bool Settings;
    } cases[] = {
        {"cut after its first entity", {stored.begin(), stored.begin() + 7 + whole.FirstEnd}, whole.FirstEnd, 1,
         true},
        {"empty", {}, 0, 0, false},
        {"plain text", {text.begin(), text.end()}, 0, 0, false},
        {"its check value flipped", badSum, whole.Bytes.size(), 2, true},
        {"its entity count flipped", Store(badCount), whole.CountAt + 4, 0, true},
        // After the damaged ones: nothing of theirs stays.
        {"sound", stored, std::nullopt, 2, true},
    };
    for (const Route& route : Routes) {
        for (const Case& c : cases) {
            for (int threshold : {0, 5}) {
                SCOPED_TRACE(std::string(route.Name) + ", " + c.Name + ", threshold " + std::to_string(threshold));
                LevelGuard guard;
                VoScopedWorkDir dir;
                FaultLogHere faults;
                Threshold logging(threshold);
                VoLevel& level = TestLevel();
                dir.Write(LevelFile, c.File);
                const std::vector<std::string> said = SaidOnStderr([&] { route.Start(level); });
                std::vector<std::string> lines;
                if (c.StoppedAt)
                    lines.push_back("The level " + LevelFile + " is damaged: reading stopped at byte " +
                                    std::to_string(*c.StoppedAt) + "; it is played as far as it reads.");
                EXPECT_EQ(said, lines);
                std::vector<std::string> faultLines;
                for (const std::string& line : lines)
                    faultLines.push_back(ErrorLine(line));
                EXPECT_EQ(FaultLines(faults), faultLines);
                // Started with what came before the damage.
                EXPECT_EQ(level.LevelFile, LevelFile);
                EXPECT_EQ(level.Running, 1);
                EXPECT_EQ(level.ScriptsStarted, 1);
                EXPECT_EQ(level.Entities.size(), c.Entities);
                EXPECT_EQ(level.ClearColour[0] == 10 && level.ClearColour[2] == 30, c.Settings);
                level.ExitLevel();
            }
        }
    }
}

TEST(LevelLoadFaults, ANextLevelThatGivesNothingIsSaidAndTheLevelStaysExited)
{
    struct Case {
        const char* Name;
        std::function<void(const VoScopedWorkDir&)> Arrange;
        std::string Reason;
    } cases[] = {
        {"missing", [](const VoScopedWorkDir&) {}, "not found in the resource pack or below the game folder"},
        {"a folder", [](const VoScopedWorkDir& dir) { dir.Write(LevelFile + "/notes.txt", std::string("mine")); },
         "cannot be read: not a regular file"},
        {"inflating beyond the limit",
         [](const VoScopedWorkDir& dir) {
             dir.Write(LevelFile, PackedZeros(uint32_t(VoLevel::MaxInflatedBytes >> 20) + 1));
         },
         "refused: it inflates to more than " + std::to_string(VoLevel::MaxInflatedBytes) + " bytes"},
    };
    for (const Case& c : cases) {
        for (int threshold : {0, 5}) {
            SCOPED_TRACE(std::string(c.Name) + ", threshold " + std::to_string(threshold));
            LevelGuard guard;
            VoScopedWorkDir dir;
            FaultLogHere faults;
            Threshold logging(threshold);
            VoLevel& level = TestLevel();
            c.Arrange(dir);
            level.LevelFile = wxS("levels/town1.lvl");
            VoEntity* kept = level.CreateEntityFromFile(0, nullptr, 0);
            const std::vector<std::string> said = SaidOnStderr([&] { Routes[1].Start(level); });
            const std::string line = "The next level cannot be loaded: " + LevelFile + ": " + c.Reason;
            EXPECT_EQ(said, std::vector<std::string>{line});
            EXPECT_EQ(FaultLines(faults), std::vector<std::string>{ErrorLine(line)});
            // Exited with its old content.
            EXPECT_EQ(level.Running, 0);
            EXPECT_EQ(level.LevelFile, wxS("levels/town1.lvl"));
            EXPECT_EQ(level.Entities.size(), 1u);
            EXPECT_EQ(level.FindEntity(kept->Id), kept);
        }
    }
}
