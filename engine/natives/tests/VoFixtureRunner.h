#pragma once
// Runs one engine script fixture (NAME.expected with NAME.dN.amx images) in
// a fresh level and compares what the engine does with the transcript:
// setup lines, "> step" lines, and the observations after each step (script
// log entries "OWNER: TEXT", "box: TEXT", "= N", "! error E", "check ...").
//
// Lifecycle steps run the script part of the level's operations; derive and
// override the virtual steps, or add check fields, to run fixtures that need
// more of the level.

#include <functional>
#include <map>
#include <string>
#include <vector>

class VoEntity;
class VoLevel;
class VoScript;

class VoFixtureRunner {
public:
    // folder: the fixtures folder; fixture: NAME; variant: "d0", "d1", "d3".
    VoFixtureRunner(std::string folder, std::string fixture, std::string variant);
    virtual ~VoFixtureRunner();

    // Runs the whole fixture; the differences found, empty when it passes.
    std::vector<std::string> Run();
    // Natives the fixture's scripts name that no registered table carries
    // (such a fixture cannot run yet).
    std::vector<std::string> MissingNatives() const;

    // Check fields: name -> reader of the current value as the transcript
    // writes it. Preset with the level's fields the host knows.
    std::map<std::string, std::function<std::string()>> CheckFields;

protected:
    virtual void ResetWorld();
    virtual void Setup(const std::vector<std::string>& words);
    virtual void StepStart();
    virtual void StepRestart();
    virtual void StepExit();
    virtual void StepFrame(int milliseconds);
    // Any other step; false when the runner does not know it.
    virtual bool StepOther(const std::vector<std::string>& words) { return false; }

    // Observation helpers for steps.
    void Observe(const std::string& line) { m_actual.push_back(line); }
    VoScript* ScriptOf(const std::string& owner);
    VoEntity* EntityNamed(const std::string& name);
    int ValueOf(const std::string& word); // @NAME handle, #NAME identifier, number
    std::string ScriptFile(const std::string& stem) const;
    std::vector<VoScript*> EntityScripts();

    VoLevel* Level = nullptr;
    std::string Folder, Fixture, Variant;
    int CanvasWidth = 800, CanvasHeight = 600;

private:
    struct Step {
        std::string Command;
        std::vector<std::string> Expected;
    };
    bool Parse(std::vector<std::string>& setup, std::vector<Step>& steps, std::string& error);
    void RunStep(const std::string& command);
    void CollectLogs();
    std::string OwnerOf(const std::string& source, int line, std::string& problem) const;
    static bool Match(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                      std::string& why);

    std::vector<std::string> m_actual;
    std::vector<std::string> m_problems;
    std::vector<VoEntity*> m_created; // in creation order
    size_t m_seenEntries = 0;
    int m_heldBack = 0;
};
