// The script host on small images built here: loading and refusing images,
// the fault guards, the native table, strings across the native boundary,
// and listeners and timers whose scripts go away or wait.
#include "script/tests/VoScriptTestApp.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "natives/VoScriptCallback.h"
#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "script/VoScriptEvent.h"
#include "script/VoScriptNatives.h"
#include "shell/VoBinary.h"
#include "shell/VoFault.h"
#include "testing/VoCapturedLog.h"
#include "testing/VoSanitizer.h"
#include "shell/VoMemory.h"
#include "shell/VoStrings.h"
#include "testing/VoTestSupport.h"

#include "image_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

namespace vt = vopawn::test;
namespace fs = std::filesystem;

namespace {

// --- test natives -------------------------------------------------------------

std::vector<std::pair<cell, cell>> g_records;
// Called after each record, when set: lets a test act from inside a script.
std::function<void(cell tag)> g_afterRecord;

// Record(tag, value): notes the pair.
cell Record(AMX*, const cell* params)
{
    g_records.emplace_back(params[1], params[2]);
    if (g_afterRecord)
        g_afterRecord(params[1]);
    return 0;
}

// GuardedFault(code + 1): faults inside the guard, named as "SetPos" is;
// codes 100 and 101 are a real null write and a real division by zero.
cell GuardedFault(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetPos", -1, [&](cell& result) {
        const cell code = params[1] - 1;
        if (code == 100) {
            *static_cast<volatile int*>(nullptr) = 1;
        } else if (code == 101) {
            volatile int zero = 0;
            result = 10 / zero;
        } else if (code == 200) {
            result = 5; // stored before the fault: kept
            throw 0;
        }
        throw static_cast<int>(code);
    });
}

// Fault(code + 1): throws the fault code without a guard of its own.
cell Fault(AMX*, const cell* params)
{
    throw static_cast<int>(params[1] - 1);
}

// DropScript(entity handle): deletes that entity's script.
cell DropScript(AMX*, const cell* params)
{
    if (VoEntity* entity = VoNative::EntityOf(params[1]))
        entity->SetScript(wxString());
    return 0;
}

// CallSpin(entity handle): runs that entity's script's "spin" through the
// guarded call, as a native that runs another entity's script does.
cell CallSpin(AMX*, const cell* params)
{
    VoEntity* entity = VoNative::EntityOf(params[1]);
    return entity && entity->Script ? entity->Script->Call(wxS("spin"), 0) : -1;
}

// CallBack(): runs the caller's own "spin" nested, as the natives that call
// back into their script do.
cell CallBack(AMX* amx, const cell* params)
{
    VoScript* script = VoNative(amx, params).Script();
    return script && VoRunCallback(*script, VoFindCallback(script, L"spin"), {}) ? 1 : 0;
}

const AMX_NATIVE_INFO TestNatives[] = {
    {"Record", Record},
    {"GuardedFault", GuardedFault},
    {"Fault", Fault},
    {"DropScript", DropScript},
    {"CallSpin", CallSpin},
    {"CallBack", CallBack},
    {nullptr, nullptr},
};

// Native indexes in the images below.
enum : cell { NRecord, NGuardedFault, NFault, NDropScript };

// --- image building ---------------------------------------------------------------

// Calls native `index` with the function's first parameter (or a constant)
// as its one argument; pri holds the native's result afterwards.
std::vector<cell> CallWithParam(cell index)
{
    return {vt::LOAD_S_PRI, 12, vt::PUSH_PRI, vt::PUSH_C, 4, vt::SYSREQ_C, index, vt::STACK, 8};
}

// A public that records (tag, its first parameter) and answers `answer`.
std::vector<cell> Recorder(cell tag, cell answer)
{
    return {vt::PROC,      vt::LOAD_S_PRI, 12, vt::PUSH_PRI, vt::PUSH_C, tag,    vt::PUSH_C, 8,
            vt::SYSREQ_C,  NRecord,    vt::STACK, 12, vt::CONST_PRI, answer, vt::RETN};
}

vt::ImageBuilder TestImage()
{
    vt::ImageBuilder b;
    b.natives = {"Record", "GuardedFault", "Fault", "DropScript"};
    return b;
}

class HostTest : public testing::Test {
protected:
    void SetUp() override
    {
        VoInstallSignalHandlers();
        level = wxGetApp().Game->Level;
        level->Running = 1;
        level->Paused = 0;
        g_records.clear();
    }
    void TearDown() override
    {
        for (VoEntity* entity : entities)
            delete entity;
        if (level->PauseScript == pauseScript)
            level->PauseScript = nullptr;
        delete pauseScript;
        g_afterRecord = nullptr;
        CommandListeners.Clear();
        RunningScriptTimers.Clear();
        level->Running = 0;
        level->Paused = 0;
        wxGetApp().ClearFileCache();
        wxGetApp().LogInRelease = 0;
    }

    // Writes the image and loads it as a new script of the owner, with the
    // test natives bound.
    std::unique_ptr<VoScript> Load(const vt::ImageBuilder& b, wxObject* owner, const std::string& name = "t.amx")
    {
        dir.Write(name, b.Build());
        wxGetApp().ClearFileCache();
        auto script = std::make_unique<VoScript>();
        script->SetOwner(owner);
        EXPECT_EQ(script->LoadScript(VoFromUtf8(name)), 0);
        amx_Register(script->GetAmx(), TestNatives, -1);
        return script;
    }

    VoEntity* MakeEntity(const vt::ImageBuilder& b, bool animated = false)
    {
        VoEntity* entity = animated ? new VoAnimateEntity() : new VoEntity();
        entities.push_back(entity);
        entity->Script = Load(b, entity).release();
        return entity;
    }

    VoScopedWorkDir dir;
    VoRecordingSession session;
    VoLevel* level = nullptr;
    std::vector<VoEntity*> entities;
    VoScript* pauseScript = nullptr;
    wxObject owner;
};

// --- loading ------------------------------------------------------------------------

std::vector<unsigned char> ValidImage()
{
    vt::ImageBuilder b;
    b.Public("main", {vt::PROC, vt::CONST_PRI, 3, vt::RETN});
    return b.Build();
}

void Put32(std::vector<unsigned char>& f, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        f[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

uint32_t Get32(const std::vector<unsigned char>& f, size_t at)
{
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (uint32_t(f[at + 3]) << 24);
}

TEST_F(HostTest, DamagedHeadersAreRefusedAndLeaveTheScriptUnloaded)
{
    struct Case {
        const char* What;
        std::function<void(std::vector<unsigned char>&)> Damage;
        int Error;
        bool Loaded;
    };
    const Case cases[] = {
        {"valid", [](auto&) {}, 0, true},
        {"magic", [](auto& f) { f[4] = 0; }, 0, false},
        {"stack top 0", [](auto& f) { Put32(f, 24, 0); }, 0, false},
        {"size beyond stack top", [](auto& f) { Put32(f, 0, Get32(f, 24) + 4); f.resize(Get32(f, 0)); }, 17, false},
        {"size beyond the file", [](auto& f) { Put32(f, 0, uint32_t(f.size()) + 64); }, 17, false},
        {"size below the header", [](auto& f) { Put32(f, 0, 20); }, 17, false},
        {"short header", [](auto& f) { f.resize(30); }, 0, false},
        // Stack and heap (stack top minus heap start) at and beyond 16 MiB.
        {"stack and heap at the limit", [](auto& f) { Put32(f, 24, Get32(f, 20) + (16u << 20)); }, 0, true},
        {"stack and heap beyond the limit", [](auto& f) { Put32(f, 24, Get32(f, 20) + (16u << 20) + 4); }, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<unsigned char> file = ValidImage();
        c.Damage(file);
        dir.Write("h.amx", std::vector<uint8_t>(file.begin(), file.end()));
        wxGetApp().ClearFileCache();
        VoScript script;
        script.SetOwner(&owner);
        EXPECT_EQ(script.LoadScript(wxS("h.amx")), c.Error);
        EXPECT_EQ(script.IsLoaded(), c.Loaded);
        EXPECT_EQ(script.Call(wxString(), 0), c.Loaded ? 3 : 0);
        EXPECT_EQ(script.GetLastError(), c.Loaded ? 0 : 22);
    }
}

// The file of a reported finding: its header asks for almost 2 GiB of stack.
// The load is refused before the buffer is allocated and filled.
TEST_F(HostTest, HugeStackIsRefusedWithoutTheMemory)
{
    dir.Write("huge.amx", VoReadSharedFixture("hostile/script-stack-top-2GiB.amx"));
    wxGetApp().LogInRelease = 1;
    const uint64_t before = VoPeakResidentBytes();
    VoScript script;
    script.SetOwner(&owner);
    EXPECT_EQ(script.LoadScript(wxS("huge.amx")), AMX_ERR_MEMORY);
    EXPECT_LT(VoPeakResidentBytes() - before, uint64_t(64) << 20);
    EXPECT_FALSE(script.IsLoaded());
    EXPECT_EQ(script.GetImageSize(), 0);
    EXPECT_EQ(script.Call(wxString(), 0), 0);
    const std::vector<std::string> expected = {
        "Script huge.amx refused: 2147478376 bytes of stack and heap asked for (at most 16777216) (error 16)"};
    EXPECT_EQ(session.Texts(1), expected);
}

TEST_F(HostTest, MissingFileKeepsTheLoadedScript)
{
    const std::vector<unsigned char> image = ValidImage();
    dir.Write("h.amx", std::vector<uint8_t>(image.begin(), image.end()));
    VoScript script;
    script.SetOwner(&owner);
    ASSERT_EQ(script.LoadScript(wxS("h.amx")), 0);
    EXPECT_EQ(script.LoadScript(wxS("gone.amx")), 19);
    EXPECT_EQ(script.GetFileName(), wxS("h.amx"));
    EXPECT_TRUE(script.IsLoaded());
    EXPECT_EQ(script.Call(wxS("main"), 0), 3);
}

// The debug block is read from the bytes the file API served: a debug
// image that exists only in the file cache (as one inside the resource pack
// would) loads with its debug information and traces its lines.
TEST_F(HostTest, DebugInformationComesFromTheLoadedBytesAndDrivesTheTrace)
{
    std::ifstream in(VoSharedDir() + "/fixtures/scripts/host.d3.amx", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    VoApp& app = wxGetApp();
    app.ClearFileCache();
    void* buffer = VoMalloc(bytes.size(), __FILE__, __LINE__);
    std::memcpy(buffer, bytes.data(), bytes.size());
    app.FileCache["scripts/cached.amx"] = buffer;
    app.FileSizes["scripts/cached.amx"] = bytes.size();
    ASSERT_FALSE(fs::exists("scripts/cached.amx"));

    VoEntity hero;
    hero.Name = wxS("hero");
    VoScript script;
    script.SetOwner(&hero);
    ASSERT_EQ(script.LoadScript(wxS("scripts/cached.amx")), 0);

    app.LogInRelease = 5;
    session.Entries().clear();
    EXPECT_EQ(script.Call(wxS("steps"), 1), 2); // twice the argument plus the runs of "main"
    const std::vector<std::string> expected = {
        "Script Call2 scripts/cached.amx steps",
        "Script Debug: host.p - steps(56)",
        "Script Debug: host.p - steps(57)",
        "Script Debug: host.p - log(6)",
        "Script Debug: host.p - log(6)",
        "steps.mode 1",
        "Script Debug: host.p - steps(58)",
        "Script Call2 scripts/cached.amx steps AMX_Error 0",
    };
    EXPECT_EQ(session.Texts(), expected);
    // The script's own entry carries its location and line.
    for (const VoRecordedEntry& e : session.Entries()) {
        if (e.Text == wxS("steps.mode 1")) {
            EXPECT_EQ(e.Source, "herohost.p - log");
            EXPECT_EQ(e.Line, 6);
        }
    }

    // Any mode but 1 traces nothing.
    session.Entries().clear();
    EXPECT_EQ(script.Call(wxS("steps"), 2), 4);
    for (const std::string& text : session.Texts())
        EXPECT_EQ(text.find("Script Debug"), std::string::npos) << text;
    app.LogInRelease = 0;
}

TEST_F(HostTest, ImagesWithoutDebugInformationTraceNothing)
{
    for (const char* variant : {"d0", "d1"}) {
        SCOPED_TRACE(variant);
        const std::string name = std::string("host.") + variant + ".amx";
        fs::copy_file(VoSharedDir() + "/fixtures/scripts/" + name, name);
        wxGetApp().ClearFileCache();
        VoEntity hero;
        VoScript script;
        script.SetOwner(&hero);
        wxGetApp().LogInRelease = 5;
        session.Entries().clear();
        ASSERT_EQ(script.LoadScript(VoFromUtf8(name)), 0);
        EXPECT_EQ(script.Call(wxS("steps"), 1), 2);
        const std::vector<std::string> expected = {
            name, "NO Debug info", "Script Call2 " + name + " steps", "steps.mode 1",
            "Script Call2 " + name + " steps AMX_Error 0"};
        EXPECT_EQ(session.Texts(), expected);
    }
}

// A script loaded again keeps nothing of the image before it: once a debug
// image has run, loading another image (the same debug image, one without
// debug information, or one refused by its header) leaves no source
// position of the old image behind, and a debug image traces afresh.
TEST_F(HostTest, ReloadKeepsNoDebugStateOfTheImageBefore)
{
    const std::string fixtures = VoSharedDir() + "/fixtures/scripts/";
    fs::copy_file(fixtures + "host.d3.amx", "debug.amx");
    fs::copy_file(fixtures + "host.d0.amx", "plain.amx");
    std::vector<unsigned char> refused = ValidImage();
    refused[4] = 0; // the magic no longer reads 0xF1E0
    dir.Write("refused.amx", std::vector<uint8_t>(refused.begin(), refused.end()));

    struct Case {
        const char* next;
        bool loads;
        bool traces; // its own run writes trace lines
    };
    for (const Case& c : {Case{"debug.amx", true, true}, Case{"plain.amx", true, false},
                          Case{"refused.amx", false, false}}) {
        SCOPED_TRACE(c.next);
        wxGetApp().ClearFileCache();
        VoEntity hero;
        VoScript script;
        script.SetOwner(&hero);
        ASSERT_EQ(script.LoadScript(wxS("debug.amx")), 0);
        EXPECT_EQ(script.Call(wxS("steps"), 1), 2);
        ASSERT_NE(script.GetCurrentFile(), nullptr);
        ASSERT_NE(script.GetCurrentFunction(), nullptr);
        ASSERT_NE(script.GetCurrentLine(), 0u);

        EXPECT_EQ(script.LoadScript(VoFromUtf8(c.next)), 0);
        EXPECT_EQ(script.IsLoaded(), c.loads);
        EXPECT_EQ(script.GetCurrentFile(), nullptr);
        EXPECT_EQ(script.GetCurrentFunction(), nullptr);
        EXPECT_EQ(script.GetCurrentLine(), 0u);
        if (!c.loads)
            continue;

        wxGetApp().LogInRelease = 5;
        session.Entries().clear();
        EXPECT_EQ(script.Call(wxS("steps"), 1), 2);
        wxGetApp().LogInRelease = 0;
        bool traced = false;
        for (const std::string& text : session.Texts())
            traced = traced || text.rfind("Script Debug: host.p - steps(", 0) == 0;
        EXPECT_EQ(traced, c.traces);
        EXPECT_EQ(script.GetCurrentFile() != nullptr, c.traces);
    }
}

TEST_F(HostTest, UnboundNativeLoadsButEveryCallFailsWithError19)
{
    vt::ImageBuilder b;
    b.natives = {"NoSuchNative"};
    b.Public("main", {vt::PROC, vt::PUSH_C, 0, vt::SYSREQ_C, 0, vt::STACK, 4, vt::CONST_PRI, 3, vt::RETN});
    dir.Write("miss.amx", b.Build());
    VoScript script;
    script.SetOwner(&owner);
    EXPECT_EQ(script.LoadScript(wxS("miss.amx")), 0);
    EXPECT_TRUE(script.IsLoaded());
    wxGetApp().LogInRelease = 3;
    session.Entries().clear();
    EXPECT_EQ(script.Call(wxString(), 0), 0);
    EXPECT_EQ(script.GetLastError(), 19);
    // The trace lines, then the error line that names the function and the
    // error's text.
    const std::vector<std::string> expected = {
        "Script Call2 miss.amx main", "Script Call2 miss.amx main AMX_Error 19",
        "Script miss.amx: public function main stopped: File or function is not found (AMX error 19)"};
    EXPECT_EQ(session.Texts(), expected);
}

// Every native a script calls that no table binds is named with the
// script's file, once a run: a short name and one longer than the machine
// keeps (named as far as it keeps it) alike, while the natives the tables
// bind are not named. A second file of the same bytes is named for itself.
TEST_F(HostTest, UnboundNativesAreNamedOnceForEachFile)
{
    vt::ImageBuilder b;
    b.natives = {"strlen", "NoSuchNative", "ANativeNameLongerThanTheMachineKeeps", "float"};
    b.Public("main", {vt::PROC, vt::CONST_PRI, 3, vt::RETN});
    dir.Write("unbound1.amx", b.Build());
    dir.Write("unbound2.amx", b.Build());
    VoCapturedLog log(0, "unbound");
    const VoSaid said = log.Saying([&] {
        for (const char* name : {"unbound1.amx", "unbound2.amx", "unbound1.amx"}) {
            VoScript script;
            script.SetOwner(&owner);
            EXPECT_EQ(script.LoadScript(VoFromUtf8(name)), 0);
            EXPECT_EQ(script.Call(wxString(), 0), 0);
            EXPECT_EQ(script.GetLastError(), 19);
        }
    });
    std::vector<std::string> lines, faults;
    for (const std::string file : {"unbound1.amx", "unbound2.amx"}) {
        for (const std::string native : {"NoSuchNative", "ANativeNameLongerThanTheMachine"}) {
            lines.push_back("The script " + file + " calls the native " + native +
                            ", which the engine does not have; none of the script's functions run.");
            faults.push_back("Error \"" + lines.back() + "\"");
        }
    }
    EXPECT_EQ(said.Stderr, lines);
    EXPECT_EQ(said.Faults, faults);
}

// A debug image whose debug block cannot be read still loads and runs
// (LoadScript answers the reader's error); its file is named as damaged,
// once however often it is loaded.
TEST_F(HostTest, UnreadableDebugInformationIsNamedOnce)
{
    std::ifstream in(VoSharedDir() + "/fixtures/scripts/host.d3.amx", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 4u);
    const uint32_t imageSize = VoReader(bytes.data(), 4).U32();
    ASSERT_LT(imageSize, bytes.size());
    bytes.resize(imageSize); // the debug block goes
    dir.Write("nodebug.amx", bytes);
    VoCapturedLog log(0, "nodebug");
    const VoSaid said = log.Saying([&] {
        for (int load = 0; load < 2; ++load) {
            VoEntity hero;
            VoScript script;
            script.SetOwner(&hero);
            EXPECT_NE(script.LoadScript(wxS("nodebug.amx")), 0);
            EXPECT_TRUE(script.IsLoaded());
            EXPECT_EQ(script.Call(wxS("steps"), 1), 2);
        }
    });
    const std::string line = "The script nodebug.amx is damaged: its debug information cannot be read: "
                             "Invalid/unsupported P-code file format (AMX error 17)";
    EXPECT_EQ(said.Stderr, std::vector<std::string>{line});
    EXPECT_EQ(said.Faults, std::vector<std::string>{"Error \"" + line + "\""});
}

cell AnswerFortyTwo(AMX*, const cell*)
{
    return 4242;
}

// Scripts loaded from the same bytes (whatever the file's name) share one
// prepared program, each with data of its own; bytes that differ, also
// under a name already loaded, and a native table changed since, give a
// program of their own. A machine's `base` is its program's copy of the
// bytes.
TEST_F(HostTest, ScriptsOfTheSameBytesShareOneProgram)
{
    const auto counter = [](cell step) {
        vt::ImageBuilder b;
        b.natives = {"GetSelf"};
        b.data = {0};
        b.Public("bump", {vt::PROC, vt::LOAD_PRI, 0, vt::CONST_ALT, step, vt::ADD, vt::STOR_PRI, 0, vt::RETN});
        b.Public("self", {vt::PROC, vt::PUSH_C, 0, vt::SYSREQ_C, 0, vt::STACK, 4, vt::RETN});
        return b;
    };
    auto first = Load(counter(1), &owner, "a.amx");
    auto second = Load(counter(1), &owner, "a.amx");
    auto renamed = Load(counter(1), &owner, "b.amx");
    EXPECT_EQ(second->GetAmx()->base, first->GetAmx()->base);
    EXPECT_EQ(renamed->GetAmx()->base, first->GetAmx()->base);
    EXPECT_NE(second->GetAmx()->data, first->GetAmx()->data);
    EXPECT_EQ(first->Call(wxS("bump"), 0), 1);
    EXPECT_EQ(first->Call(wxS("bump"), 0), 2);
    EXPECT_EQ(second->Call(wxS("bump"), 0), 1);
    EXPECT_EQ(renamed->Call(wxS("bump"), 0), 1);

    // The first goes; the others run on.
    first.reset();
    EXPECT_EQ(second->Call(wxS("bump"), 0), 2);

    auto changed = Load(counter(5), &owner, "a.amx");
    EXPECT_NE(changed->GetAmx()->base, second->GetAmx()->base);
    EXPECT_EQ(changed->Call(wxS("bump"), 0), 5);
    EXPECT_EQ(second->Call(wxS("bump"), 0), 3);

    AMX_NATIVE previous = nullptr;
    ASSERT_TRUE(VoBindNative("GetSelf", AnswerFortyTwo, &previous));
    auto rebound = Load(counter(1), &owner, "a.amx");
    VoBindNative("GetSelf", previous);
    EXPECT_NE(rebound->GetAmx()->base, second->GetAmx()->base);
    EXPECT_EQ(rebound->Call(wxS("self"), 0), 4242);
    EXPECT_NE(second->Call(wxS("self"), 0), 4242);
}

// A script loaded again with another image knows the public functions of
// that image alone: a name only the first image had runs nothing.
TEST_F(HostTest, ReloadedScriptFindsOnlyTheNewImagesPublics)
{
    vt::ImageBuilder first;
    first.Public("alpha", {vt::PROC, vt::CONST_PRI, 1, vt::RETN});
    first.Public("beta", {vt::PROC, vt::CONST_PRI, 2, vt::RETN});
    vt::ImageBuilder second;
    second.Public("beta", {vt::PROC, vt::CONST_PRI, 3, vt::RETN});
    dir.Write("first.amx", first.Build());
    dir.Write("second.amx", second.Build());
    VoScript script;
    script.SetOwner(&owner);
    ASSERT_EQ(script.LoadScript(wxS("first.amx")), 0);
    EXPECT_EQ(script.Call(wxS("alpha"), 0), 1);
    ASSERT_EQ(script.LoadScript(wxS("second.amx")), 0);
    EXPECT_EQ(script.FindPublic(L"alpha"), -1);
    EXPECT_EQ(script.Call(wxS("alpha"), 0), 0);
    EXPECT_EQ(script.Call(wxS("beta"), 0), 3);
}

TEST_F(HostTest, CallByNamePassesTwoParametersAndRefusesZeros)
{
    vt::ImageBuilder b = TestImage();
    b.Public("two", {vt::PROC, vt::LOAD_S_PRI, 16, vt::PUSH_PRI, vt::LOAD_S_PRI, 12, vt::PUSH_PRI, vt::PUSH_C, 8,
                     vt::SYSREQ_C, NRecord, vt::STACK, 12, vt::CONST_PRI, 1, vt::RETN});
    auto script = Load(b, &owner, "two.amx");
    wxGetApp().LogInRelease = 3;
    session.Entries().clear();
    EXPECT_EQ(script->CallByName(wxS("two"), 4, 9), 1);
    EXPECT_EQ(g_records, (std::vector<std::pair<cell, cell>>{{4, 9}}));
    const std::vector<std::string> expected = {"Script Call two.amx two", "Script Call two.amx two AMX_Error: 0"};
    EXPECT_EQ(session.Texts(), expected);
    for (auto [a, b2] : {std::pair{0, 9}, std::pair{4, 0}}) {
        EXPECT_EQ(script->CallByName(wxS("two"), a, b2), 0);
        EXPECT_EQ(script->GetLastError(), 22);
    }
    EXPECT_EQ(g_records.size(), 1u);
}

// A filter holds a handle: once its entity is gone, no later object (even
// one at the same address) matches it.
TEST_F(HostTest, FiltersHoldHandlesThatDieWithTheirEntity)
{
    vt::ImageBuilder b = TestImage();
    b.Public("tick", Recorder(7, 3));
    VoEntity* hero = MakeEntity(b);
    auto* target = new VoEntity();
    const int32_t stale = VoObjectHandles::Acquire(target);
    ASSERT_EQ(hero->Script->AddCommandEvent(70, wxS("tick"), stale, 0), 0);
    EXPECT_EQ(VoScript::DispatchEvent(70, 0, 0, stale, 0, 0, 0, -1, -1), 3);
    delete target;
    auto* next = new VoEntity();
    const int32_t fresh = VoObjectHandles::Acquire(next);
    EXPECT_NE(fresh, stale);
    EXPECT_EQ(VoObjectHandles::Find(stale), nullptr);
    EXPECT_EQ(VoScript::DispatchEvent(70, 0, 0, fresh, 0, 0, 0, -1, -1), 0);
    // A target owner that names no live object reaches no listener.
    EXPECT_EQ(VoScript::DispatchEvent(70, stale, 0, stale, 0, 0, 0, -1, -1), 0);
    EXPECT_EQ(g_records.size(), 1u);
    delete next;
}

TEST_F(HostTest, EventRecordRoundTrip)
{
    vt::ImageBuilder b = TestImage();
    b.Public("tick", Recorder(7, 0));
    VoEntity* hero = MakeEntity(b);
    hero->Id = 41;
    ASSERT_EQ(hero->Script->AddCommandEvent(80, wxS("tick"), VoObjectHandles::Acquire(hero), 0), 0);
    VoWriter out;
    hero->Script->GetEvents()[0]->Save(out);
    // name (count, UTF-16LE), interval, code, one-shot, index, filters as
    // identifiers (-1 for none), is-timer.
    const std::vector<uint8_t> expected = {4, 0, 0, 0, 't', 0, 'i', 0, 'c', 0, 'k', 0, 0, 0, 0, 0, 80, 0, 0, 0,
                                           0, 0,   0, 0, 0, 41, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(out.Bytes(), expected);

    VoScriptEvent copy;
    copy.Script = hero->Script;
    copy.SubjectFilter = 5;
    VoReader in(out.Bytes());
    ASSERT_TRUE(copy.Load(in));
    EXPECT_EQ(copy.PublicName, wxS("tick"));
    EXPECT_EQ(copy.EventCode, 80);
    EXPECT_EQ(copy.SubjectFilter, 5); // filters are not read back
    EXPECT_FALSE(copy.IsTimer);
    // The reader reads the bytes where they are: they must outlive it.
    const std::vector<uint8_t> cut(out.Bytes().begin(), out.Bytes().end() - 3);
    VoReader truncated(cut);
    VoScriptEvent broken;
    EXPECT_FALSE(broken.Load(truncated));
    EXPECT_EQ(broken.EventCode, 0);
    copy.SetCommandCode(0);
}

// --- fault guards ----------------------------------------------------------------

TEST_F(HostTest, NativeGuardReportsTheFaultAndTheScriptGoesOn)
{
    VO_SKIP_UNDER_SANITIZER("a native writes through a null pointer and divides by zero on purpose");
    vt::ImageBuilder b = TestImage();
    std::vector<cell> run = {vt::PROC};
    for (cell c : CallWithParam(NGuardedFault))
        run.push_back(c);
    run.insert(run.end(), {vt::CONST_ALT, 1000, vt::ADD, vt::RETN});
    b.Public("run", run);
    auto script = Load(b, &owner);

    struct Case {
        int Code;
        const char* Text;
        cell Result;
    };
    const Case cases[] = {
        {0, "Fatal Script Error: Access violation at VoScript_SetPos", 999},
        {1, "Fatal Script Error: Divide by zero at VoScript_SetPos", 999},
        {2, "Fatal Script Error: Illegal instruction at VoScript_SetPos", 999},
        {3, "Fatal Script Error: Termination request at VoScript_SetPos", 999},
        {4, "Fatal Script Error: Abnormal termination at VoScript_SetPos", 999},
        {9, "", 999},
        {100, "Fatal Script Error: Access violation at VoScript_SetPos", 999},
        {101, "Fatal Script Error: Divide by zero at VoScript_SetPos", 999},
        {200, "Fatal Script Error: Access violation at VoScript_SetPos", 1005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        session.Entries().clear();
        EXPECT_EQ(script->Call(wxS("run"), c.Code + 1), c.Result);
        EXPECT_EQ(script->GetLastError(), 0);
        ASSERT_EQ(session.Entries().size(), 1u);
        EXPECT_TRUE(session.Entries()[0].IsBox);
        EXPECT_EQ(VoToUtf8(session.Entries()[0].Text), c.Text);
        EXPECT_EQ(session.Entries()[0].Source, "Message");
    }
}

TEST_F(HostTest, FaultInsideAScriptCallIsReportedByTheCall)
{
    vt::ImageBuilder b = TestImage();
    std::vector<cell> body = {vt::PROC};
    for (cell c : CallWithParam(NFault))
        body.push_back(c);
    body.insert(body.end(), {vt::CONST_PRI, 1, vt::RETN});
    b.Public("boom", body);
    b.Public("main", body);
    b.Public("ok", {vt::PROC, vt::CONST_PRI, 7, vt::RETN});
    auto script = Load(b, &owner, "fault.amx");

    struct Case {
        int Code;
        const char* Named;   // Call("boom")
        const char* Unnamed; // Call("")
        const char* Indexed; // CallPublic(0)
    };
    const Case cases[] = {
        {0, "Fatal Script Error: Access violation at fault.amx :: boom",
         "Fatal Script Error: Access violation at fault.amx :: main",
         "Fatal Script Error: Access violation at fault.amx :: 0"},
        {1, "Fatal Script Error: Divide by zero at fault.amx :: boom",
         "Fatal Script Error: Divide by zero at fault.amx :: main",
         "Fatal Script Error: Divide by zero at fault.amx :: 0"},
        {2, "Fatal Script Error: Illegal instruction at  fault.amx :: boom",
         "Fatal Script Error: Illegal instruction at  fault.amx :: ",
         "Fatal Script Error: Illegal instruction at Call"},
        {3, "Fatal Script Error: Termination request at  fault.amx :: boom",
         "Fatal Script Error: Termination request at  fault.amx :: ",
         "Fatal Script Error: Termination request at Call"},
        {4, "Fatal Script Error: Abnormal termination at  fault.amx :: boom",
         "Fatal Script Error: Abnormal termination at  fault.amx :: ",
         "Fatal Script Error: Abnormal termination at Call"},
        {7, "Fatal Script Error: fault.amx :: boom", "Fatal Script Error: fault.amx :: main",
         "Fatal Script Error: fault.amx :: boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        session.Entries().clear();
        EXPECT_EQ(script->Call(wxS("boom"), c.Code + 1), 0);
        EXPECT_EQ(script->Call(wxString(), c.Code + 1), 0);
        EXPECT_EQ(script->CallPublic(0, c.Code + 1, 0, 0, 0, 0), 0);
        const std::vector<std::string> expected = {std::string("box: ") + c.Named,
                                                   std::string("box: ") + c.Unnamed,
                                                   std::string("box: ") + c.Indexed};
        EXPECT_EQ(session.Texts(), expected);
    }
    // The machine is left as before every faulted call: many of them do not
    // use the stack up, and the script still runs.
    for (int i = 0; i < 500; ++i)
        script->Call(wxS("boom"), 1);
    EXPECT_EQ(script->Call(wxS("ok"), 0), 7);
    // Nothing is left running in the machine: the script loads again.
    EXPECT_EQ(script->LoadScript(wxS("fault.amx")), 0);
    amx_Register(script->GetAmx(), TestNatives, -1);
    EXPECT_EQ(script->Call(wxS("ok"), 0), 7);
}

// A request to end (SIGTERM, SIGINT) that comes while a script runs stops
// it at its next jump back or call; the runs around it return as well. The
// first run stopped is named once, and the request stays for the frame
// loop or the frame window to take.
TEST_F(HostTest, EndRequestStopsTheRunAndEveryRunAroundItNamingItOnce)
{
    // "spin": 20 rounds of Record(1, 0), unless stopped. "outer": runs an
    // entity's "spin" through a native (its handle the parameter), then
    // records 11. "back": runs its own "spin" through a native's callback,
    // then records 12.
    vt::ImageBuilder b;
    b.natives = {"Record", "CallSpin", "CallBack"};
    b.data = {0};
    const cell top = cell(b.code.size() + 5) * 4;
    b.Public("spin", {vt::PROC, vt::CONST_PRI, 0, vt::STOR_PRI, 0, vt::PUSH_C, 0, vt::PUSH_C, 1, vt::PUSH_C, 8, vt::SYSREQ_C, 0, vt::STACK, 12,
                      109 /* inc */, 0, vt::LOAD_PRI, 0, vt::CONST_ALT, 20, 61 /* jsless */, top, vt::RETN});
    b.Public("outer", {vt::PROC, vt::LOAD_S_PRI, 12, vt::PUSH_PRI, vt::PUSH_C, 4, vt::SYSREQ_C, 1, vt::STACK, 8,
                       vt::PUSH_C, 0, vt::PUSH_C, 11, vt::PUSH_C, 8, vt::SYSREQ_C, 0, vt::STACK, 12, vt::RETN});
    b.Public("back", {vt::PROC, vt::PUSH_C, 0, vt::SYSREQ_C, 2, vt::STACK, 4, vt::PUSH_C, 0, vt::PUSH_C, 12,
                      vt::PUSH_C, 8, vt::SYSREQ_C, 0, vt::STACK, 12, vt::RETN});
    std::sort(b.publics.begin(), b.publics.end());
    VoEntity* caller = MakeEntity(b);
    VoEntity* spinner = MakeEntity(b);
    const cell spinnerHandle = VoNative::Handle(spinner);
    wxGetApp().LogInRelease = 1;
    const auto rounds = [] {
        return std::count(g_records.begin(), g_records.end(), std::pair<cell, cell>(1, 0));
    };
    const auto recorded = [](cell tag) {
        return std::count_if(g_records.begin(), g_records.end(), [&](auto& r) { return r.first == tag; });
    };

    struct Case {
        int Signal;
        const char* Line;
    };
    for (const Case& c : {Case{SIGTERM, "Script t.amx: public function spin stopped: SIGTERM request (AMX error 28)"},
                          Case{SIGINT, "Script t.amx: public function spin stopped: SIGINT request (AMX error 28)"}}) {
        SCOPED_TRACE(c.Signal);
        // The request comes during the third round.
        g_afterRecord = [&](cell tag) {
            if (tag == 1 && rounds() == 3)
                raise(c.Signal);
        };
        g_records.clear();
        session.Entries().clear();
        EXPECT_EQ(caller->Script->CallPublic(caller->Script->FindPublic(L"outer"), spinnerHandle, 0, 0, 0, 0), 0);
        EXPECT_EQ(rounds(), 3);
        EXPECT_EQ(recorded(11), 0);
        EXPECT_EQ(caller->Script->GetLastError(), AMX_ERR_STOP);
        EXPECT_EQ(spinner->Script->GetLastError(), AMX_ERR_STOP);
        // Every run after it, a callback's included, stops at its first
        // turn while the request waits, and says nothing.
        g_afterRecord = nullptr;
        EXPECT_EQ(caller->Script->Call(wxS("back"), 0), 0);
        EXPECT_EQ(spinner->Script->Call(wxS("spin"), 0), 0);
        EXPECT_EQ(rounds(), 5);
        EXPECT_EQ(recorded(12), 0);
        EXPECT_EQ(session.Texts(), std::vector<std::string>{c.Line});

        // The request is left for the loop or the window to take.
        if (c.Signal == SIGTERM)
            EXPECT_EQ(VoTakeFaultRequest(), std::optional<int>(VoFaultTermination));
        else
            EXPECT_TRUE(VoTakeCloseRequest());
        EXPECT_FALSE(VoPendingRequestFlag().load());

        // Taken, it no longer stops anything.
        g_records.clear();
        session.Entries().clear();
        EXPECT_EQ(caller->Script->Call(wxS("back"), 0), 0);
        EXPECT_EQ(rounds(), 20);
        EXPECT_EQ(recorded(12), 1);
        EXPECT_TRUE(session.Texts().empty());
        VoForgetRequests();
    }
}

// --- the native table -------------------------------------------------------------

TEST(NativeTable, NamesAndBindingRules)
{
    EXPECT_STREQ(VoScriptNativeName(0), "ispacked");
    EXPECT_STREQ(VoScriptNativeName(38), "StartTimer");
    EXPECT_STREQ(VoScriptNativeName(273), "IterateGameProperty");
    EXPECT_EQ(VoScriptNativeName(274), nullptr);
    std::set<std::string> names;
    for (int row = 0; row < VoScriptNativeRows; ++row)
        names.insert(VoScriptNativeName(row));
    EXPECT_EQ(names.size(), 272u); // "SetEffect" and "GetEffect" stand twice

    // No engine name is carried by an earlier table, so the table order
    // decides nothing but within the engine's own rows.
    for (const AMX_NATIVE_INFO* table : {amx_FloatNatives(), amx_StringNatives(), amx_CoreNatives()}) {
        for (; table->name; ++table)
            EXPECT_FALSE(names.count(table->name)) << table->name;
    }

    // The first row of a name takes the binding, the second stays unbound;
    // the table lists only bound rows.
    AMX_NATIVE previous = nullptr;
    ASSERT_TRUE(VoBindNative("SetEffect", Record, &previous));
    int rows = 0;
    for (const AMX_NATIVE_INFO* row = VoScriptNatives(); row->name; ++row) {
        EXPECT_NE(row->func, nullptr);
        if (std::strcmp(row->name, "SetEffect") == 0) {
            EXPECT_EQ(row->func, Record);
            ++rows;
        }
    }
    EXPECT_EQ(rows, 1);
    VoBindNative("SetEffect", previous);
    EXPECT_FALSE(VoBindNative("NotANative", Record));

    // The host natives are bound, each under its own name.
    std::set<std::string> bound;
    for (const AMX_NATIVE_INFO* row = VoScriptNatives(); row->name; ++row)
        bound.insert(row->name);
    for (const char* name : {"StartTimer", "AddCommandEvent", "RemoveEvent", "PostUserEvent", "CallUserEvent",
                             "UserLogTrace", "SetSteppingMode", "GetSteppingMode"})
        EXPECT_TRUE(bound.count(name)) << name;
}

// Every name is bound by exactly one native of the engine: a row left
// unbound makes a script naming it refuse to run, and a name bound by two
// functions gets whichever registered last. The second row of a name stays
// unbound.
TEST(NativeTable, EveryNameIsBoundExactlyOnce)
{
    std::set<std::string> seen;
    for (int row = 0; row < VoScriptNativeRows; ++row) {
        const char* name = VoScriptNativeName(row);
        const bool first = seen.insert(name).second;
        EXPECT_EQ(VoScriptNativeBindings(row), first ? 1 : 0) << "row " << row << ": " << name;
    }
    int listed = 0;
    for (const AMX_NATIVE_INFO* row = VoScriptNatives(); row->name; ++row)
        ++listed;
    EXPECT_EQ(listed, int(seen.size()));
}

// --- strings ------------------------------------------------------------------------

// Places a string in the script's heap: packed (big-endian bytes in cells)
// or unpacked (one byte per cell); answers its script address.
cell PlaceString(AMX* amx, const std::string& bytes, bool packed)
{
    const int cells = packed ? int(bytes.size() / 4 + 1) : int(bytes.size() + 1);
    cell address = 0;
    cell* p = nullptr;
    EXPECT_EQ(amx_Allot(amx, cells, &address, &p), AMX_ERR_NONE);
    std::memset(p, 0, size_t(cells) * 4);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (packed)
            p[i / 4] |= cell(ucell(byte) << (24 - 8 * (i % 4)));
        else
            p[i] = byte;
    }
    return address;
}

TEST_F(HostTest, StringParametersArriveAsText)
{
    vt::ImageBuilder b = TestImage();
    b.Public("main", {vt::PROC, vt::CONST_PRI, 0, vt::RETN});
    auto script = Load(b, &owner);
    AMX* amx = script->GetAmx();
    for (size_t length : {10u, 40u, 30u, 1u}) {
        const std::string text(length, 'x');
        EXPECT_EQ(VoScript_GetStringParam(amx, PlaceString(amx, text, false)), wxString(text));
        EXPECT_EQ(VoScript_GetStringParam(amx, PlaceString(amx, text, true)), wxString(text));
    }
    const std::string fuer = "f\xC3\xBCr";
    EXPECT_EQ(VoScript_GetStringParam(amx, PlaceString(amx, fuer, false)), wxString::FromUTF8(fuer));
    EXPECT_EQ(VoScript_GetStringParam(amx, PlaceString(amx, fuer, true)), wxString::FromUTF8(fuer));
    EXPECT_EQ(VoScript_GetStringParam(amx, PlaceString(amx, "", false)), wxString());
    // A string may start at any byte: "hi" unpacked from one byte into a
    // block of the heap.
    cell block = 0;
    cell* physical = nullptr;
    ASSERT_EQ(amx_Allot(amx, 4, &block, &physical), AMX_ERR_NONE);
    const cell odd[] = {'h', 'i', 0};
    std::memset(physical, 0, 16);
    std::memcpy(reinterpret_cast<unsigned char*>(physical) + 1, odd, sizeof odd);
    EXPECT_EQ(VoScript_GetStringParam(amx, block + 1), wxS("hi"));
    for (cell bad : {cell(-4), cell(-3), cell(0x7FFFFFF0), amx->hea + 8, amx->hea + 9})
        EXPECT_EQ(VoScript_GetStringParam(amx, bad), wxString()) << bad;
    EXPECT_TRUE(session.Entries().empty());
}

TEST_F(HostTest, StringResultsStayInsideTheScriptsMemory)
{
    vt::ImageBuilder b = TestImage();
    b.Public("main", {vt::PROC, vt::CONST_PRI, 0, vt::RETN});
    auto script = Load(b, &owner);
    AMX* amx = script->GetAmx();
    // Three cells at the top of the heap, a marker in the free cell above.
    cell address = 0;
    cell* p = nullptr;
    ASSERT_EQ(amx_Allot(amx, 3, &address, &p), AMX_ERR_NONE);
    p[3] = 0x5A5A5A5A;
    cell params[] = {4, address};
    EXPECT_TRUE(VoNative(amx, params).SetString(1, wxS("hello")));
    EXPECT_EQ(p[0], 'h');
    EXPECT_EQ(p[1], 'e');
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 0x5A5A5A5A);
    // A roomy array takes the whole text, UTF-8 bytes one per cell.
    ASSERT_EQ(amx_Allot(amx, 8, &address, &p), AMX_ERR_NONE);
    params[1] = address;
    EXPECT_TRUE(VoNative(amx, params).SetString(1, wxString::FromUTF8("f\xC3\xBCr")));
    EXPECT_EQ(VoScript_GetStringParam(amx, address), wxString::FromUTF8("f\xC3\xBCr"));
    // An address outside the script's memory stores nothing.
    params[1] = amx->stp + 64;
    EXPECT_FALSE(VoNative(amx, params).SetString(1, wxS("x")));
}

// --- listeners and timers ------------------------------------------------------

// An image whose "first" public drops the script of the entity given as its
// first parameter, then records tag 1; "second" records tag 2.
vt::ImageBuilder DroppingImage()
{
    vt::ImageBuilder b = TestImage();
    std::vector<cell> first = {vt::PROC};
    for (cell c : CallWithParam(NDropScript))
        first.push_back(c);
    auto record = Recorder(1, 0);
    first.insert(first.end(), record.begin() + 1, record.end());
    b.Public("first", first);
    b.Public("second", Recorder(2, 0));
    return b;
}

vt::ImageBuilder TickImage()
{
    vt::ImageBuilder b = TestImage();
    b.Public("tick", Recorder(7, 0));
    return b;
}

TEST_F(HostTest, ListenerOfAScriptDeletedDuringTheDeliveryIsNotCalled)
{
    VoEntity* a = MakeEntity(DroppingImage());
    VoEntity* b = MakeEntity(DroppingImage());
    ASSERT_EQ(a->Script->AddCommandEvent(50, wxS("first"), 0, 0), 0);
    ASSERT_EQ(b->Script->AddCommandEvent(50, wxS("second"), 0, 0), 0);
    // The subject (first parameter) is b: a's listener deletes b's script.
    EXPECT_EQ(VoScript::DispatchEvent(50, 0, 0, VoObjectHandles::Acquire(b), 0, 0, 0, -1, -1), 0);
    EXPECT_EQ(b->Script, nullptr);
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].first, 1);
    // The registry no longer answers for the deleted listener.
    g_records.clear();
    EXPECT_EQ(VoScript::DispatchEvent(50, 0, 0, 0, 0, 0, 0, -1, -1), 0);
    EXPECT_EQ(g_records.size(), 1u);
}

// A user event calls its target's listeners in their order; a listener
// that an earlier one deletes is not called, nor one that an earlier one
// adds (which may take the memory of the deleted one): the next delivery
// finds it.
TEST_F(HostTest, UserEventSkipsListenersDeletedOrAddedDuringItsDelivery)
{
    vt::ImageBuilder image = TestImage();
    image.Public("first", Recorder(1, 0));
    image.Public("second", Recorder(2, 0));
    image.Public("third", Recorder(3, 0));
    VoEntity* hero = MakeEntity(image);
    VoScript& script = *hero->Script;
    for (const wxString name : {wxS("first"), wxS("second"), wxS("third")})
        ASSERT_GE(script.AddCommandEvent(60, name, 0, 0), 0);
    g_afterRecord = [&](cell tag) {
        if (tag != 1)
            return;
        script.RemoveEvent(60, wxString(wxS("second")));
        script.PurgeRemovedEvents();
        ASSERT_GE(script.AddCommandEvent(60, wxS("second"), 0, 0), 0);
    };
    const int32_t self = VoObjectHandles::Acquire(hero);
    using Records = std::vector<std::pair<cell, cell>>;
    EXPECT_EQ(script.CallUserEvent(60, self, 0, self, 0, 0, 0), 0);
    EXPECT_EQ(g_records, (Records{{1, self}, {3, self}}));
    g_afterRecord = nullptr;
    g_records.clear();
    EXPECT_EQ(script.CallUserEvent(60, self, 0, self, 0, 0, 0), 0);
    EXPECT_EQ(g_records, (Records{{1, self}, {3, self}, {2, self}}));
}

// "Self" answers the handle of the script's owner as it stands at the call,
// whatever the script's owner was before and whatever handles were retired
// in between, also for a new owner where an old one was.
TEST_F(HostTest, SelfIsTheHandleOfTheOwnerAtEachCall)
{
    vt::ImageBuilder image;
    image.natives = {"GetSelf"};
    image.Public("run", {vt::PROC, vt::PUSH_C, 0, vt::SYSREQ_C, 0, vt::STACK, 4, vt::RETN});
    VoEntity* hero = MakeEntity(image);
    VoScript& script = *hero->Script;
    const auto self = [&] { return script.Call(wxS("run"), 0); };
    EXPECT_EQ(self(), VoObjectHandles::Acquire(hero));
    EXPECT_EQ(self(), VoObjectHandles::Acquire(hero));
    auto* villain = new VoAnimateEntity();
    entities.push_back(villain);
    script.SetOwner(villain);
    EXPECT_EQ(self(), VoObjectHandles::Acquire(villain));
    script.SetOwner(&owner);
    EXPECT_EQ(self(), VoObjectHandles::Acquire(&owner));
    // Owners deleted and made again, perhaps at the same place: each new one
    // has a handle of its own.
    std::vector<int32_t> seen = {VoObjectHandles::Acquire(hero), VoObjectHandles::Acquire(villain),
                                 VoObjectHandles::Acquire(&owner)};
    for (int round = 0; round < 3; ++round) {
        auto* passing = new VoEntity();
        script.SetOwner(passing);
        const int32_t handle = self();
        EXPECT_EQ(handle, VoObjectHandles::Acquire(passing));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), handle), 0) << round;
        seen.push_back(handle);
        script.SetOwner(villain);
        delete passing;
        EXPECT_EQ(self(), VoObjectHandles::Acquire(villain));
    }
}

TEST_F(HostTest, TimerOfAScriptDeletedDuringTheTickIsNotFired)
{
    VoEntity* victim = MakeEntity(TickImage());
    // The dropper's timer function deletes the victim's script, then records.
    vt::ImageBuilder image = TestImage();
    auto record = Recorder(1, 0);
    std::vector<cell> body = {vt::PROC, vt::PUSH_C, VoObjectHandles::Acquire(victim), vt::PUSH_C, 4,
                              vt::SYSREQ_C, NDropScript, vt::STACK, 8};
    body.insert(body.end(), record.begin() + 1, record.end());
    image.Public("first", body);
    VoEntity* dropper = MakeEntity(image);
    // Running timers tick in start order: the dropper's first.
    ASSERT_EQ(dropper->Script->AddTimerEvent(10, false, wxS("first")), 0);
    ASSERT_EQ(victim->Script->AddTimerEvent(10, false, wxS("tick")), 0);
    VoScriptEvent::TickTimers(16, 0, 0, 800, 600);
    EXPECT_EQ(victim->Script, nullptr);
    EXPECT_EQ(g_records, (std::vector<std::pair<cell, cell>>{{1, 16}}));
    VoScriptEvent::TickTimers(16, 0, 0, 800, 600);
    EXPECT_EQ(g_records.size(), 2u);
    EXPECT_EQ(RunningScriptTimers.Size(), 1u);
}

// Ticks after quiet ones (no timer taken out in between) see every timer
// stopped, deleted or started since.
TEST_F(HostTest, TimersStoppedDeletedOrStartedAfterAQuietTickAreSeenByTheNext)
{
    VoEntity* first = MakeEntity(TickImage());
    VoEntity* second = MakeEntity(TickImage());
    VoEntity* third = MakeEntity(TickImage());
    for (VoEntity* e : {first, second})
        ASSERT_EQ(e->Script->AddTimerEvent(10, false, wxS("tick")), 0);
    const auto tick = [&] {
        g_records.clear();
        VoScriptEvent::TickTimers(16, 0, 0, 800, 600);
        return g_records.size();
    };
    EXPECT_EQ(tick(), 2u);
    EXPECT_EQ(tick(), 2u);
    first->Script->GetEvents()[0]->Stop();
    EXPECT_EQ(tick(), 1u);
    EXPECT_EQ(RunningScriptTimers.Size(), 1u);
    ASSERT_EQ(third->Script->AddTimerEvent(10, false, wxS("tick")), 0);
    EXPECT_EQ(tick(), 2u);
    EXPECT_EQ(RunningScriptTimers.Size(), 2u);
    first->Script->RestartTimers();
    EXPECT_EQ(tick(), 3u);
    delete second->Script;
    second->Script = nullptr;
    EXPECT_EQ(tick(), 2u);
    EXPECT_EQ(RunningScriptTimers.Size(), 2u);
    EXPECT_EQ(tick(), 2u);
}

TEST_F(HostTest, PauseLetsOnlyThePauseScriptsTimersAndListenersRun)
{
    VoEntity* hero = MakeEntity(TickImage());
    pauseScript = Load(TickImage(), level, "pause.amx").release();
    level->PauseScript = pauseScript;
    ASSERT_EQ(hero->Script->AddTimerEvent(100, false, wxS("tick")), 0);
    ASSERT_EQ(pauseScript->AddTimerEvent(100, false, wxS("tick")), 0);
    ASSERT_EQ(hero->Script->AddCommandEvent(60, wxS("tick"), 0, 0), 1);
    ASSERT_EQ(pauseScript->AddCommandEvent(60, wxS("tick"), 0, 0), 1);

    VoScriptEvent::TickTimers(60, 0, 0, 800, 600); // hero 60, pause script held back
    level->Paused = 1;
    VoScriptEvent::TickTimers(120, 0, 0, 800, 600); // only the pause script: fires with 120
    EXPECT_EQ(g_records, (std::vector<std::pair<cell, cell>>{{7, 120}}));
    g_records.clear();
    EXPECT_EQ(VoScript::DispatchEvent(60, 0, 5, 0, 0, 0, 0, -1, -1), 0);
    EXPECT_EQ(g_records, (std::vector<std::pair<cell, cell>>{{7, 0}}));

    level->Paused = 0;
    g_records.clear();
    VoScriptEvent::TickTimers(40, 0, 0, 800, 600); // hero resumes from 60: fires with 100
    EXPECT_EQ(g_records, (std::vector<std::pair<cell, cell>>{{7, 100}}));
}

TEST_F(HostTest, TimersOfAnimatedOwnersWaitWhenInactiveOrOutOfView)
{
    VoEntity* walker = MakeEntity(TickImage(), true);
    VoEntity* watcher = MakeEntity(TickImage(), true);
    VoEntity* plain = MakeEntity(TickImage());
    watcher->Effect = true;
    watcher->X = 2000; // outside the view
    for (VoEntity* e : {walker, watcher, plain})
        ASSERT_EQ(e->Script->AddTimerEvent(50, false, wxS("tick")), 0);

    walker->Active = false;
    plain->Active = false; // plain owners are ticked regardless
    VoScriptEvent::TickTimers(50, 0, 0, 800, 600);
    EXPECT_EQ(g_records, (std::vector<std::pair<cell, cell>>{{7, 50}}));
    EXPECT_FALSE(RunningScriptTimers.Contains(*walker->Script->GetEvents()[0]));

    // Back in view, the watcher's timer counts again from where it was.
    g_records.clear();
    watcher->X = 100;
    walker->Active = true; // left the running set: stays silent until started again
    VoScriptEvent::TickTimers(50, 0, 0, 800, 600);
    EXPECT_EQ(g_records.size(), 2u);
    g_records.clear();
    walker->Script->RestartTimers();
    VoScriptEvent::TickTimers(50, 0, 0, 800, 600);
    EXPECT_EQ(g_records.size(), 3u);
}

TEST_F(HostTest, OneShotTimerFiresOnceAndIsPurged)
{
    VoEntity* hero = MakeEntity(TickImage());
    ASSERT_EQ(hero->Script->AddTimerEvent(100, true, wxS("tick")), 0);
    EXPECT_EQ(hero->Script->AddTimerEvent(100, true, wxS("Tick")), -1);
    VoScriptEvent::TickTimers(250, 0, 0, 800, 600);
    VoScriptEvent::TickTimers(250, 0, 0, 800, 600);
    EXPECT_EQ(g_records, (std::vector<std::pair<cell, cell>>{{7, 250}}));
    EXPECT_TRUE(hero->Script->GetEvents()[0]->Removed);
    hero->Script->PurgeRemovedEvents();
    EXPECT_TRUE(hero->Script->GetEvents().empty());
    EXPECT_EQ(RunningScriptTimers.Size(), 0u);
}

// The game level's purge walks its entities only after something changed:
// a listener removed (by the script or by a one-shot timer that fired), an
// entity cleared or added. Each change must reach the next purge even when
// the purge before it found nothing to do.
TEST_F(HostTest, PurgeAfterAQuietFrameStillTakesWhatChanged)
{
    struct Case {
        const char* What;
        std::function<void(VoEntity&)> Act;
        size_t EventsLeft;
        bool EntityLeft;
    };
    const Case cases[] = {
        {"nothing", [](VoEntity&) {}, 2, true},
        {"one-shot timer fired", [](VoEntity&) { VoScriptEvent::TickTimers(250, 0, 0, 800, 600); }, 1, true},
        {"listener removed", [](VoEntity& e) { e.Script->RemoveEvent(50, wxString()); }, 1, true},
        {"entity cleared", [](VoEntity& e) { e.Active = false; }, 0, false},
    };
    vt::ImageBuilder image = TickImage();
    image.Public("first", Recorder(1, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        VoEntity* hero = MakeEntity(image);
        hero->Id = 4100;
        ASSERT_EQ(hero->Script->AddTimerEvent(100, true, wxS("tick")), 0);
        ASSERT_EQ(hero->Script->AddCommandEvent(50, wxS("first"), 0, 0), 1);
        level->Entities[hero->Id] = hero;
        level->PurgeDeletedEntities();
        level->PurgeDeletedEntities(); // a quiet one
        ASSERT_EQ(hero->Script->GetEvents().size(), 2u);
        c.Act(*hero);
        // The purge may destroy the entity.
        const int32_t id = hero->Id;
        level->PurgeDeletedEntities();
        EXPECT_EQ(level->Entities.count(id), c.EntityLeft ? 1u : 0u);
        if (!c.EntityLeft) {
            // The purge destroyed it.
            entities.pop_back();
            continue;
        }
        EXPECT_EQ(hero->Script->GetEvents().size(), c.EventsLeft);
        level->Entities.erase(hero->Id);
        RunningScriptTimers.Clear();
    }
}

// Many timers of different intervals over many ticks of different lengths,
// with the gates changed between ticks and, by the timers' own functions,
// in the middle of a tick: every timer fires at the tick, in the place of
// the start order and with the time that the rule gives, worked out here
// timer by timer. A timer passed over while far from its interval must
// still see every change made before its turn.
TEST_F(HostTest, ManyTimersFireAsTheRuleGivesWhateverChangesAroundThem)
{
    const int32_t intervals[] = {40, 70, 55, 100, 35, 90, 65, 120, 45, 80};
    constexpr size_t Count = std::size(intervals);
    // Timers 0 to 7 belong to animated entities, 8 to a plain one, 9 to a
    // non-entity owner. Every entity lies outside the view: an effect's
    // timer waits.
    auto image = [](cell tag) {
        vt::ImageBuilder b = TestImage();
        b.Public("tick", Recorder(tag, 0));
        return b;
    };
    std::vector<VoEntity*> owners;
    for (size_t i = 0; i < 9; ++i) {
        VoEntity* e = MakeEntity(image(cell(i)), i < 8);
        e->X = 5000;
        owners.push_back(e);
    }
    std::unique_ptr<VoScript> levelScript = Load(image(9), &owner, "level.amx");
    std::vector<VoScriptEvent*> timers;
    for (size_t i = 0; i < Count; ++i) {
        VoScript* script = i < 9 ? owners[i]->Script : levelScript.get();
        ASSERT_EQ(script->AddTimerEvent(intervals[i], false, wxS("tick")), 0);
        timers.push_back(script->GetEvents()[0].get());
    }

    // What happens, and to whom: before a tick, or when a timer fires in
    // it (at the first firing of that timer in or after the tick).
    enum Kind { EffectOn, EffectOff, Deactivate, Pause, Resume, StopTimer };
    struct Action {
        int Tick;
        int FiredBy; // -1: before the tick
        Kind What;
        size_t Whom;
    };
    const Action actions[] = {
        {3, -1, EffectOn, 3},  {5, -1, Pause, 0},      {7, -1, Resume, 0},
        {9, -1, EffectOff, 3}, {10, 0, EffectOn, 5},   {12, -1, Deactivate, 7},
        {14, 1, Pause, 0},     {18, -1, Resume, 0},    {19, 4, EffectOn, 6},
        {21, 2, StopTimer, 4}, {22, 9, EffectOff, 5},  {23, 8, Deactivate, 2},
        {24, -1, EffectOn, 0}, {26, 3, EffectOff, 0},  {30, -1, EffectOff, 6},
    };
    const int32_t lengths[] = {16, 23, 16, 40, 16, 11, 60, 16, 16, 33, 16, 16, 25, 16,
                               16, 16, 50, 16, 16, 16, 17, 16, 16, 38, 16, 16, 16, 16,
                               16, 21, 16, 16, 16, 16, 44, 16, 16, 16,
                               // Every timer still running fires with all it had.
                               1000};

    // The rule, timer by timer in start order.
    struct Model {
        int64_t Accumulated = 0;
        bool Running = true;
        bool Effect = false, Active = true;
    };
    std::vector<Model> model(Count);
    bool modelPaused = false;
    auto apply = [&](const Action& a, bool real) {
        switch (a.What) {
        case EffectOn:
        case EffectOff:
            if (real)
                owners[a.Whom]->Effect = a.What == EffectOn;
            else
                model[a.Whom].Effect = a.What == EffectOn;
            break;
        case Deactivate:
            if (real)
                owners[a.Whom]->Active = false;
            else
                model[a.Whom].Active = false;
            break;
        case Pause:
        case Resume:
            if (real)
                level->Paused = a.What == Pause;
            else
                modelPaused = a.What == Pause;
            break;
        case StopTimer:
            if (real)
                timers[a.Whom]->Stop();
            else
                model[a.Whom].Running = false;
            break;
        }
    };
    std::vector<bool> done(std::size(actions), false);
    auto firedBy = [&](int tick, size_t tag, bool real) {
        for (size_t k = 0; k < std::size(actions); ++k) {
            const Action& a = actions[k];
            if (!done[k] && a.FiredBy == int(tag) && a.Tick <= tick) {
                done[k] = true;
                apply(a, real);
            }
        }
    };
    auto before = [&](int tick, bool real) {
        for (size_t k = 0; k < std::size(actions); ++k) {
            if (actions[k].FiredBy < 0 && actions[k].Tick == tick)
                apply(actions[k], real);
        }
    };

    std::vector<std::vector<std::pair<cell, cell>>> expected;
    for (int tick = 0; tick < int(std::size(lengths)); ++tick) {
        before(tick, false);
        std::vector<std::pair<cell, cell>> fired;
        for (size_t i = 0; i < Count; ++i) {
            Model& m = model[i];
            if (!m.Running)
                continue;
            const bool animated = i < 8;
            if (animated && !m.Active) {
                m.Running = false; // taken out of the running timers
                continue;
            }
            if ((animated && m.Effect) || modelPaused)
                continue;
            m.Accumulated += lengths[tick];
            if (m.Accumulated >= intervals[i]) {
                fired.emplace_back(cell(i), cell(m.Accumulated));
                m.Accumulated = 0;
                firedBy(tick, i, false);
            }
        }
        expected.push_back(fired);
    }

    std::fill(done.begin(), done.end(), false);
    int tick = 0;
    g_afterRecord = [&](cell tag) { firedBy(tick, size_t(tag), true); };
    for (; tick < int(std::size(lengths)); ++tick) {
        before(tick, true);
        g_records.clear();
        VoScriptEvent::TickTimers(lengths[tick], 0, 0, 800, 600);
        EXPECT_EQ(g_records, expected[size_t(tick)]) << "tick " << tick;
    }
    g_afterRecord = nullptr;
    for (size_t i = 0; i < Count; ++i)
        EXPECT_EQ(RunningScriptTimers.Contains(*timers[i]), model[i].Running) << "timer " << i;
    EXPECT_EQ(RunningScriptTimers.Size(), Count - 3);
}

} // namespace
