#pragma once
// A bare level and small assembled scripts that call one native each, for
// the property, object, selector and measuring natives' tests.
#include "script/tests/VoScriptTestApp.h"

#include "PawnAsm.h"
#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "natives/VoEntityNameCache.h"
#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "script/VoScriptNatives.h"
#include "shell/VoStrings.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

class Natives6Harness : public testing::Test {
protected:
    Natives6Harness() : m_level(*wxGetApp().Game->Level) { Clear(); }
    ~Natives6Harness() override { Clear(); }

    void Clear()
    {
        m_scripts.clear();
        for (auto* map : {&m_level.Entities, &m_level.Tiles}) {
            for (auto& [id, entity] : *map)
                delete entity;
            map->clear();
        }
        EntityNameCache.Clear();
        TheSectorServer.Rebuild(true);
        wxGetApp().ClearFileCache(); // script names repeat from test to test
    }

    VoEntity* Add(const char* name, int kind = 0, int x = 0, int y = 0)
    {
        VoEntity* e = kind == 1 ? new VoAnimateEntity() : new VoEntity();
        e->Kind = static_cast<uint8_t>(kind);
        e->Name = wxString::FromUTF8(name);
        e->X = x;
        e->Y = y;
        e->Id = m_level.NextId++;
        m_level.Entities[e->Id] = e;
        return e;
    }

    // Assembles the source into a script owned by `owner` (the level when
    // null).
    VoScript& Load(const std::string& source, wxObject* owner = nullptr)
    {
        const pawnasm::Result r = pawnasm::Assemble(source);
        EXPECT_TRUE(r.Ok()) << r.Error;
        const std::string file = "n6_" + std::to_string(m_scripts.size()) + ".amx";
        m_dir.Write(file, r.Image);
        auto script = std::make_unique<VoScript>();
        EXPECT_EQ(script->LoadScript(VoFromUtf8(file)), 0);
        script->SetOwner(owner ? owner : static_cast<wxObject*>(&m_level));
        m_scripts.push_back(std::move(script));
        return *m_scripts.back();
    }

    // What the native answers to the arguments (assembler syntax).
    int32_t Invoke(const std::string& native, const std::string& args, wxObject* owner = nullptr)
    {
        VoScript& s = Load(".public run\nrun: proc\ninvoke " + native + " " + args + "\nretn\n", owner);
        return s.Call(wxS("run"), 0);
    }

    // Calls a string getter with a 16-cell array filled with 77 (the
    // arguments before and after the array given apart); answers the
    // native's result and the cells.
    std::pair<int32_t, std::vector<int32_t>> InvokeText(const std::string& native, const std::string& before,
                                                        const std::string& after)
    {
        std::string source = ".public run\n.public where\nwhere: proc\nconst.pri buf\nretn\nrun: proc\ninvoke " + native + " " + before + (before.empty() ? "" : ", ") +
                             "buf" + (after.empty() ? "" : ", ") + after + "\nretn\n.data\nbuf: .cell 77";
        for (int i = 1; i < 16; ++i)
            source += ", 77";
        VoScript& s = Load(source + "\n");
        const int32_t result = s.Call(wxS("run"), 0);
        const int32_t* buf = s.GetDataAddress(s.Call(wxS("where"), 0));
        return {result, std::vector<int32_t>(buf, buf + 16)};
    }

    static int32_t H(wxObject* o) { return VoObjectHandles::Acquire(o); }
    static std::string Arg(int32_t v) { return std::to_string(v); }
    static int32_t Bits(float f)
    {
        int32_t c;
        std::memcpy(&c, &f, 4);
        return c;
    }

    VoLevel& m_level;
    VoScopedWorkDir m_dir;
    VoRecordingSession m_session;
    std::vector<std::unique_ptr<VoScript>> m_scripts;
};
