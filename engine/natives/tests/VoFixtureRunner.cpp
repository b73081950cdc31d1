/*
 * Runs one script fixture. It reads the fixture's .expected file of setup lines and "> " steps,
 * builds entities and scripts in the game's level from the setup, and performs each step against
 * the engine. Script log entries, message boxes, call results and requested field checks become
 * observed lines through Observe, and each step's expected lines are matched against m_actual.
 * Every mismatch or malformed line goes into the problem list that Run returns. ResetWorld
 * restores level and game state before a run and on destruction, and m_created tracks the entities
 * the setup made so step arguments and log sources resolve to them by name.
 */
#include "natives/tests/VoFixtureRunner.h"

#include "script/tests/VoScriptTestApp.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "script/VoScriptEvent.h"
#include "script/VoScriptNatives.h"
#include "shell/VoStrings.h"
#include "shell/VoTextServer.h"

#include <amx.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <regex>
#include <sstream>

namespace {

// Splits on spaces outside double quotes. Quotes stay in the word and runs of spaces give no empty
// words: `entity "a b" 1` becomes [entity, "a b", 1].
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        if (c == ' ' && !quoted) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    // An all-blank line yields an empty string.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string OwnerPart(const std::string& line)
{
    size_t colon = line.find(": ");
    // The owner is the text before the first ": "; lines without one give "" and so group together
    // in per-owner blocks.
    return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "    " + line + "\n";
    return text;
}

wxString Wide(const std::string& s)
{
    return VoFromUtf8(s);
}

} // namespace

VoFixtureRunner::VoFixtureRunner(std::string folder, std::string fixture, std::string variant)
    : Folder(std::move(folder)), Fixture(std::move(fixture)), Variant(std::move(variant))
{
    Level = wxGetApp().Game->Level;
    // Each entry renders one level field as text; a "check" line in a step names fields, and Run
    // observes their current renderings for matching.
    CheckFields["Paused"] = [this] { return std::to_string(Level->Paused); };
    CheckFields["PauseScript"] = [this] { return std::string(Level->PauseScript ? "present" : "none"); };
    CheckFields["Running"] = [this] { return std::to_string(Level->Running); };
    CheckFields["EngineMove"] = [this] { return std::to_string(Level->EngineMove); };
    CheckFields["NextLevel"] = [this] { return "\"" + VoToUtf8(Level->NextLevel) + "\""; };
    CheckFields["Selected"] = [this] {
        // Names go through a std::set, so the order of selection does not matter and duplicates
        // collapse. An id with no entity shows as "#id", e.g. {crate,hero,#12}.
        std::set<std::string> names;
        for (int32_t id : Level->Selected) {
            const VoEntity* entity = Level->FindEntity(id);
            names.insert(entity ? VoToUtf8(entity->Name) : "#" + std::to_string(id));
        }
        std::string list;
        for (const std::string& name : names)
            list += (list.empty() ? "" : ",") + name;
        return "{" + list + "}";
    };
    CheckFields["DefActions"] = [this] {
        std::string list;
        for (size_t i = 0; i < Level->DefaultActions.size(); ++i)
            list += (i ? "|" : "") + VoToUtf8(Level->DefaultActions[i]);
        return "\"" + list + "\"";
    };
    CheckFields["NextLevelRequest"] = [this] { return std::to_string(Level->NextLevelRequest); };
    CheckFields["TimeOut"] = [this] { return std::to_string(Level->TimeOut); };
    CheckFields["TimeOutLeft"] = [this] { return std::to_string(Level->TimeOutLeft); };
    CheckFields["FadeIn"] = [this] { return std::to_string(Level->FadeIn); };
    CheckFields["FadeInLeft"] = [this] { return std::to_string(Level->FadeInLeft); };
    CheckFields["FadeOut"] = [this] { return std::to_string(Level->FadeOut); };
    CheckFields["FadeOutLeft"] = [this] { return std::to_string(Level->FadeOutLeft); };
}

VoFixtureRunner::~VoFixtureRunner()
{
    ResetWorld();
}

std::string VoFixtureRunner::ScriptFile(const std::string& stem) const
{
    // A stem with a dot is a complete file name; otherwise "pick" in variant d1 becomes
    // "pick.d1.amx".
    if (stem.find('.') != std::string::npos)
        return stem;
    return stem + "." + Variant + ".amx";
}

void VoFixtureRunner::ResetWorld()
{
    VoApp& app = wxGetApp();
    app.ClearFileCache();
    app.LogInRelease = 0;
    delete Level->Script;
    Level->Script = nullptr;
    delete Level->PauseScript;
    Level->PauseScript = nullptr;
    // The sector index is rebuilt while the entities still exist, before any is freed.
    TheSectorServer.Rebuild(true);
    for (auto* map : {&Level->Entities, &Level->Tiles}) {
        // Pointers are copied out and the map is cleared before any deletion, so no map entry
        // points at a freed entity while the others are deleted.
        std::vector<VoEntity*> doomed;
        for (auto& [id, entity] : *map)
            doomed.push_back(entity);
        map->clear();
        for (VoEntity* entity : doomed)
            delete entity;
    }
    // m_created held only pointers into those maps, which are all freed now.
    m_created.clear();
    // A fresh level object: no selection, no selector, engine movement off
    // and every default action "run".
    Level->Selected.clear();
    Level->Selectors.clear();
    Level->EngineMove = 0;
    Level->DefaultActions.fill(wxS("run"));
    CommandListeners.Clear();
    RunningScriptTimers.Clear();
    Level->Running = 0;
    Level->Paused = 0;
    Level->ScriptsStarted = 0;
    Level->ScriptFile.clear();
    Level->LevelFile.clear();
    Level->LayerShifts.fill(0);
    Level->MusicSample = 0;
    Level->MusicChannel = -1;
    app.Game->MusicVolume = 128;
    app.Game->ResetGamePads();
    // A fresh game: no game property, difficulty 0, see-through alpha 0.5
    // and fade time 500, the text server on "english".
    app.Game->GameProperties.clear();
    app.Game->Difficulty = 0;
    app.Game->GameTransparency = 0.5f;
    app.Game->GameTransparencyFadeTime = 500;
    app.Game->TextServer->Language = wxS("english");
    app.Game->TextServer->RightToLeft = false;
    app.Game->EffectVolume = 255;
    // Drops any milliseconds StepFrame had held back.
    m_heldBack = 0;
}

void VoFixtureRunner::Setup(const std::vector<std::string>& words)
{
    const std::string& kind = words[0];
    // Setup form: kind name entityKind x y z [script=stem]. Kind 1 makes a VoAnimateEntity, 2 a
    // VoInterfaceEntity, any other a plain VoEntity; std::stoi throws on a word that is not a
    // number.
    if ((kind == "entity" || kind == "tile") && words.size() >= 6) {
        const int entityKind = std::stoi(words[2]);
        VoEntity* entity = entityKind == 1   ? new VoAnimateEntity()
                           : entityKind == 2 ? new VoInterfaceEntity()
                                             : new VoEntity();
        entity->Kind = static_cast<uint8_t>(entityKind);
        entity->Name = Wide(words[1]);
        entity->X = std::stoi(words[3]);
        entity->Y = std::stoi(words[4]);
        entity->Z = std::stoi(words[5]);
        entity->Active = true;
        // The level reader leaves the entities of its entity list movable.
        entity->Static = kind == "tile";
        entity->Id = Level->NextId++;
        for (size_t i = 6; i < words.size(); ++i) {
            // Only "script=" options are read; any other extra word is ignored.
            if (words[i].rfind("script=", 0) == 0)
                entity->ScriptFile = Wide(ScriptFile(words[i].substr(7)));
        }
        (kind == "entity" ? Level->Entities : Level->Tiles)[entity->Id] = entity;
        m_created.push_back(entity);
    } else if (kind == "levelscript" && words.size() >= 2) {
        // The level script loads here once; StepStart loads it again on the first start before
        // running main.
        Level->ScriptFile = Wide(ScriptFile(words[1]));
        Level->Script = new VoScript();
        Level->Script->LoadScript(Level->ScriptFile);
        Level->Script->SetOwner(Level);
    } else if (kind == "canvas" && words.size() >= 3) {
        CanvasWidth = std::stoi(words[1]);
        CanvasHeight = std::stoi(words[2]);
    } else if (kind == "levelfile" && words.size() >= 2) {
        Level->LevelFile = Wide(words[1]);
    } else {
        // Lines too short for a known kind also land here and are reported by their first word.
        m_problems.push_back("unknown setup line: " + words[0]);
    }
}

std::vector<VoScript*> VoFixtureRunner::EntityScripts()
{
    std::vector<VoScript*> scripts;
    for (auto& [id, entity] : Level->Entities) {
        if (entity->Script)
            scripts.push_back(entity->Script);
    }
    return scripts;
}

// The script part of the level start: a first start loads the level script
// again and runs its "main", gives every entity its script and runs their
// "main" functions, then marks the level running and raises the start event;
// a later start only starts the timers again.
void VoFixtureRunner::StepStart()
{
    // ScriptsStarted tells the first start from later ones; it is set only at the end of a first
    // start.
    const bool firstStart = Level->ScriptsStarted == 0;
    if (firstStart) {
        if (Level->Script && Level->Script->LoadScript(Level->ScriptFile) == 0)
            Level->Script->Call(wxS("main"), 0);
        // The ids are copied and each is looked up again, so an entity gone by its turn is skipped
        // and one added meanwhile is not visited.
        std::vector<int32_t> ids;
        for (auto& [id, entity] : Level->Entities)
            ids.push_back(id);
        // Every entity gets its script before any entity main runs.
        for (int32_t id : ids) {
            if (VoEntity* entity = Level->FindEntity(id))
                entity->SetScript(entity->ScriptFile);
        }
        for (int32_t id : ids) {
            VoEntity* entity = Level->FindEntity(id);
            if (entity && entity->Script)
                entity->Script->Call(wxS("main"), 0);
        }
    } else {
        if (Level->Script)
            Level->Script->RestartTimers();
        for (VoScript* script : EntityScripts())
            script->RestartTimers();
    }
    // Starting files every tile and entity in the sector index anew.
    TheSectorServer.Rebuild(false);
    Level->Running = 1;
    if (firstStart) {
        Level->ScriptsStarted = 1;
        VoScript::DispatchEvent(EventLevelStarted, 0, 0, 0, 0, 0, 0, -1, -1);
    }
}

void VoFixtureRunner::StepRestart()
{
    // A restart takes the same path as a start; ScriptsStarted decides which branch runs.
    StepStart();
}

void VoFixtureRunner::StepExit()
{
    // The exit event goes out before events are stopped, so scripts still receive it.
    VoScript::DispatchEvent(EventLevelExit, 0, 0, 0, 0, 0, 0, -1, -1);
    for (VoScript* script : EntityScripts())
        script->StopEvents();
    if (Level->Script)
        Level->Script->StopEvents();
    if (Level->PauseScript)
        Level->PauseScript->StopEvents();
    Level->Running = 0;
}

void VoFixtureRunner::StepFrame(int milliseconds)
{
    // A frame that finds the level running drops a pause script still held.
    if (!Level->Paused && Level->PauseScript) {
        delete Level->PauseScript;
        Level->PauseScript = nullptr;
    }
    // Timers tick only once at least 10 ms have built up: with 4 ms frames, 12 ms tick on the
    // third frame.
    m_heldBack += milliseconds;
    if (m_heldBack >= 10) {
        VoScriptEvent::TickTimers(m_heldBack, 0, 0, CanvasWidth, CanvasHeight);
        m_heldBack = 0;
    }
    // The purge destroys the deleted (inactive) entities: the runner stops
    // naming them first.
    std::erase_if(m_created, [](const VoEntity* entity) { return !entity->Active; });
    Level->PurgeDeletedEntities();
    for (auto& [id, entity] : Level->Entities) {
        if (entity->Script)
            entity->Script->PurgeRemovedEvents();
        if (entity->EditorScript)
            entity->EditorScript->PurgeRemovedEvents();
    }
}

VoEntity* VoFixtureRunner::EntityNamed(const std::string& name)
{
    const wxString wide = Wide(name);
    // Only entities made by the setup are found, first match wins; an entity a script creates is
    // not findable by name.
    for (VoEntity* entity : m_created) {
        if (entity->Name == wide)
            return entity;
    }
    return nullptr;
}

VoScript* VoFixtureRunner::ScriptOf(const std::string& owner)
{
    if (owner == "level")
        return Level->Script;
    VoEntity* entity = EntityNamed(owner);
    return entity ? entity->Script : nullptr;
}

int VoFixtureRunner::ValueOf(const std::string& word)
{
    // "@name" gives a handle from VoObjectHandles::Acquire and "#name" the entity id; anything
    // else is a decimal number. An unknown name records a problem and yields 0.
    if (!word.empty() && (word[0] == '@' || word[0] == '#')) {
        VoEntity* entity = EntityNamed(word.substr(1));
        if (!entity) {
            m_problems.push_back("unknown entity " + word);
            return 0;
        }
        return word[0] == '@' ? VoObjectHandles::Acquire(entity) : entity->Id;
    }
    return std::stoi(word);
}

void VoFixtureRunner::RunStep(const std::string& command)
{
    const std::vector<std::string> w = Words(command);
    const std::string& step = w[0];
    // Logs are collected before the "= value" line, so log output of the call comes first.
    auto result = [&](int value) {
        CollectLogs();
        Observe("= " + std::to_string(value));
    };
    if (step == "start") {
        StepStart();
    } else if (step == "restart") {
        StepRestart();
    } else if (step == "exit") {
        StepExit();
    } else if (step == "frame" && w.size() >= 2) {
        StepFrame(std::stoi(w[1]));
    } else if (step == "dispatch" && w.size() >= 10) {
        // dispatch takes exactly the first nine values after the step word.
        int a[9];
        for (int i = 0; i < 9; ++i)
            a[i] = ValueOf(w[1 + i]);
        result(VoScript::DispatchEvent(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]));
    } else if ((step == "call" && w.size() >= 4) || (step == "callpublic" && w.size() >= 8)) {
        VoScript* script = ScriptOf(w[1]);
        if (!script) {
            m_problems.push_back("no script for " + w[1]);
            return;
        }
        int value;
        if (step == "call") {
            // "-" calls with an empty function name.
            value = script->Call(w[2] == "-" ? wxString() : Wide(w[2]), ValueOf(w[3]));
        } else {
            value = script->CallPublic(ValueOf(w[2]), ValueOf(w[3]), ValueOf(w[4]), ValueOf(w[5]),
                                       ValueOf(w[6]), ValueOf(w[7]));
        }
        result(value);
        if (script->GetLastError() != 0)
            Observe("! error " + std::to_string(script->GetLastError()));
    } else if (step == "loadscript" && w.size() >= 2) {
        // The script is loaded into a temporary object only to report the load result.
        VoScript script;
        result(script.LoadScript(Wide(ScriptFile(w[1]))));
    } else if (!StepOther(w)) {
        m_problems.push_back("unknown step: " + command);
    }
    // Collecting again catches logs from steps that report no result.
    CollectLogs();
}

std::string VoFixtureRunner::OwnerOf(const std::string& source, int line, std::string& problem) const
{
    // A located source ends in "file.p - function", for example "crate.p - main".
    static const std::regex location(R"(^[A-Za-z0-9_]+\.p - [A-Za-z0-9_@]+$)");
    // The empty candidate stands for the level, and the longest matching name wins. With entities
    // "crate" and "crate2", source "crate2x.p - main" matches both, and "crate2" is chosen.
    std::vector<std::string> candidates{""};
    for (VoEntity* entity : m_created)
        candidates.push_back(VoToUtf8(entity->Name));
    std::string best;
    bool found = false;
    bool located = false;
    for (const std::string& name : candidates) {
        // Skips names that are not a prefix of the source, or that are no longer than a match
        // already found.
        if (source.compare(0, name.size(), name) != 0 || (found && name.size() <= best.size()))
            continue;
        const std::string rest = source.substr(name.size());
        if (rest.empty() || std::regex_match(rest, location)) {
            best = name;
            found = true;
            located = !rest.empty();
        }
    }
    if (!found) {
        problem = "log entry from an unknown source '" + source + "'";
        return "?";
    }
    const bool debug = Variant == "d3";
    if (located != debug || line != (debug ? 6 : 0))
        problem = "log entry of '" + source + "' line " + std::to_string(line) +
                  (debug ? ": expected a location and line 6" : ": expected no location and line 0");
    return best.empty() ? "level" : best;
}

void VoFixtureRunner::CollectLogs()
{
    auto& entries = VoTheScriptTestApp().Entries;
    // m_seenEntries keeps the place, so each recorded entry is observed once.
    for (; m_seenEntries < entries.size(); ++m_seenEntries) {
        const VoRecordedEntry& e = entries[m_seenEntries];
        if (e.IsBox) {
            // A box whose caption is not "Message" is a problem but is still observed.
            if (e.Source != "Message")
                m_problems.push_back("box with caption " + e.Source);
            Observe("box: " + VoToUtf8(e.Text));
            continue;
        }
        // Only level-0 log entries are observed.
        if (e.Level != 0)
            continue;
        std::string problem;
        std::string owner = OwnerOf(e.Source, e.Line, problem);
        if (!problem.empty())
            m_problems.push_back(problem);
        Observe(owner + ": " + VoToUtf8(e.Text));
    }
}

bool VoFixtureRunner::Parse(std::vector<std::string>& setup, std::vector<Step>& steps, std::string& error)
{
    std::ifstream in(Folder + "/" + Fixture + ".expected");
    if (!in) {
        error = "cannot read " + Fixture + ".expected";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        // "#" comments are skipped only before the first step; after it, a "#" line counts as an
        // expected line.
        if (line.empty() || (steps.empty() && line[0] == '#'))
            continue; // blank, or a comment among the setup lines
        // Lines before the first "> " are setup; later lines belong to the most recent step.
        if (line.rfind("> ", 0) == 0)
            steps.push_back({line.substr(2), {}});
        else if (steps.empty())
            setup.push_back(line);
        else
            steps.back().Expected.push_back(line);
    }
    return true;
}

// Expected lines in order, except that a block between "{" and "}" matches
// its lines in any order, and a "{ per owner" block keeps only each owner's
// own order.
bool VoFixtureRunner::Match(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                            std::string& why)
{
    size_t j = 0;
    // i walks the expected lines and j the actual ones; outside blocks each expected line must
    // equal the next actual line.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].rfind("{", 0) != 0) {
            if (j >= actual.size() || actual[j] != expected[i]) {
                why = "expected '" + expected[i] + "'";
                return false;
            }
            ++j;
            continue;
        }
        const bool perOwner = expected[i] == "{ per owner";
        std::vector<std::string> block;
        // The block runs to "}" or to the end; i stops on "}", which the loop's ++i then skips.
        for (++i; i < expected.size() && expected[i] != "}"; ++i)
            block.push_back(expected[i]);
        // A block consumes exactly as many actual lines as it lists.
        if (j + block.size() > actual.size()) {
            why = "a block of " + std::to_string(block.size()) + " lines is missing lines";
            return false;
        }
        std::vector<std::string> got(actual.begin() + long(j), actual.begin() + long(j + block.size()));
        j += block.size();
        if (perOwner) {
            // Lines are grouped by OwnerPart and each group must match in order: "a: 1", "b: 1",
            // "a: 2" matches "b: 1", "a: 1", "a: 2" but not "a: 2", "a: 1", "b: 1".
            std::map<std::string, std::vector<std::string>> want, have;
            for (const std::string& l : block)
                want[OwnerPart(l)].push_back(l);
            for (const std::string& l : got)
                have[OwnerPart(l)].push_back(l);
            if (want != have) {
                why = "per-owner block differs";
                return false;
            }
        } else {
            // Sorting compares the two blocks as multisets, so duplicate lines must appear equally
            // often.
            std::sort(block.begin(), block.end());
            std::sort(got.begin(), got.end());
            if (block != got) {
                why = "unordered block differs";
                return false;
            }
        }
    }
    // Actual lines left over after all expected lines fail the step.
    if (j != actual.size()) {
        why = "unexpected '" + actual[j] + "'";
        return false;
    }
    return true;
}

std::vector<std::string> VoFixtureRunner::Run()
{
    std::vector<std::string> setup;
    std::vector<Step> steps;
    std::string error;
    m_problems.clear();
    if (!Parse(setup, steps, error))
        return {error};
    ResetWorld();
    // Clearing the entries and m_seenEntries counts log entries from the start of this run.
    VoTheScriptTestApp().Entries.clear();
    m_seenEntries = 0;
    for (const std::string& line : setup)
        Setup(Words(line));
    // The setup's log entries are consumed here, so the first step does not see them.
    CollectLogs();
    m_actual.clear();
    for (const Step& step : steps) {
        m_actual.clear();
        RunStep(step.Command);
        for (const std::string& line : step.Expected) {
            // Check lines are evaluated after the step has run. An unknown field renders "?", so
            // that line fails to match, e.g. "check Paused=0 Foo=1".
            if (line.rfind("check ", 0) != 0)
                continue;
            std::string actual = "check";
            for (const std::string& field : Words(line.substr(6))) {
                const std::string name = field.substr(0, field.find('='));
                auto reader = CheckFields.find(name);
                actual += " " + name + "=" + (reader == CheckFields.end() ? "?" : reader->second());
            }
            Observe(actual);
        }
        std::string why;
        if (!Match(step.Expected, m_actual, why)) {
            m_problems.push_back(Fixture + "." + Variant + " step '" + step.Command + "': " + why +
                                 "\n  expected:\n" + Join(step.Expected) + "  actual:\n" + Join(m_actual));
        }
    }
    return m_problems;
}

std::vector<std::string> VoFixtureRunner::MissingNatives() const
{
    std::set<std::string> known;
    // A native counts as known if any of these four tables names it.
    for (const AMX_NATIVE_INFO* table : {amx_FloatNatives(), amx_StringNatives(), amx_CoreNatives(), VoScriptNatives()}) {
        for (; table->name; ++table)
            known.insert(table->name);
    }
    std::set<std::string> missing;
    std::vector<std::string> images{Fixture + "." + Variant + ".amx"};
    // Scripts that the fixture's scripts load themselves.
    for (const char* extra : {"spawn_child", "pausing_menu"}) {
        if (Fixture == "spawn" || Fixture == "pausing")
            images.push_back(std::string(extra) + "." + Variant + ".amx");
    }
    for (const std::string& name : images) {
        std::ifstream in(Folder + "/" + name, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing or empty image is skipped, as is one that amx_Init rejects.
        if (bytes.empty())
            continue;
        AMX amx;
        std::memset(&amx, 0, sizeof amx);
        if (amx_Init(&amx, bytes.data()) != AMX_ERR_NONE)
            continue;
        int count = 0;
        amx_NumNatives(&amx, &count);
        // sNAMEMAX + 1 leaves room for the terminating zero.
        char native[sNAMEMAX + 1];
        for (int i = 0; i < count; ++i) {
            if (amx_GetNative(&amx, i, native) == AMX_ERR_NONE && !known.count(native))
                missing.insert(native);
        }
        amx_Cleanup(&amx);
    }
    // The set returns the names sorted and without duplicates.
    return {missing.begin(), missing.end()};
}
