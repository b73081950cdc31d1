#pragma once
// The bare level of Natives6Harness, running, with scripts that entities
// and the level own themselves (written as files and loaded by name), for
// the natives that make, delete, walk over and pause things.
#include "natives/tests/Natives6Harness.h"

#include "render/VoRenderImage.h"

#include "script/VoEvent.h"
#include "script/VoScriptEvent.h"

class LevelPlayHarness : public Natives6Harness {
protected:
    LevelPlayHarness() { Reset(); }
    ~LevelPlayHarness() override { Reset(); }

    void Reset()
    {
        delete m_level.PauseScript;
        m_level.PauseScript = nullptr;
        m_level.Paused = 0;
        m_level.Running = 1;
        Clear();
        CommandListeners.Clear();
        for (auto& [id, image] : m_level.ImagesById)
            delete image;
        m_level.ImagesById.clear();
        m_level.ImagesByFile.clear();
    }

    // Writes the assembled source as a script file of that name.
    void WriteScript(const std::string& file, const std::string& source)
    {
        const pawnasm::Result r = pawnasm::Assemble(source);
        ASSERT_TRUE(r.Ok()) << r.Error;
        m_dir.Write(file, r.Image);
    }

    // Gives the entity the script (owned by the entity) and runs its "main".
    VoScript* GiveScript(VoEntity* entity, const std::string& file, const std::string& source)
    {
        WriteScript(file, source);
        entity->SetScript(VoFromUtf8(file));
        if (entity->Script)
            entity->Script->Call(wxString(), 0);
        return entity->Script;
    }

    // Files every entity of the level in the sector index, as a level start
    // does.
    static void FileAll() { TheSectorServer.Rebuild(false); }

    // The entity or tile of that name, null when there is none.
    VoEntity* EntityNamed(const char* name)
    {
        for (auto* map : {&m_level.Entities, &m_level.Tiles}) {
            for (auto& [id, e] : *map) {
                if (e->Name == wxString::FromUTF8(name))
                    return e;
            }
        }
        return nullptr;
    }

    static std::string Str(const std::string& text) { return "\"" + text + "\""; }
};
