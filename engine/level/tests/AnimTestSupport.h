#pragma once
// Shared set-up of the animation tests: a fresh working directory for the
// files a test writes, the information log written there, the library cache
// emptied and engine events recorded.

#include "EntityTestSupport.h"

#include "entities/VoAnimateEntity.h"
#include "render/VoLight.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoStrings.h"
#include "testing/VoTestSupport.h"

#include <memory>
#include <string>
#include <vector>

class AnimTest : public EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        dir = std::make_unique<VoScopedWorkDir>();
        app.ClearFileCache();
        app.CloseLogs();
        app.AppTitle = wxS("anim");
        app.LogInRelease = 3;
        app.CreateFaultLog();
        AnimLibraryCache.clear();
        Events().clear();
        previous = VoScript::SetDispatchHook(&Record);
    }
    void TearDown() override
    {
        VoScript::SetDispatchHook(previous);
        AnimLibraryCache.clear();
        app.CloseLogs();
        app.LogInRelease = 0;
        dir.reset();
        EntityTest::TearDown();
    }

    // The information log written so far.
    wxString Logged() const
    {
        std::vector<uint8_t> bytes = dir->Read("anim.info_log.txt");
        if (bytes.size() < 2)
            return wxString();
        return VoFromUtf16Le(bytes.data() + 2, (bytes.size() - 2) / 2);
    }

    // Writes an animation file and gives the entity its library.
    VoAnimLibrary* Load(VoAnimateEntity& entity, const std::string& name, const std::string& text)
    {
        dir->Write(name, text);
        entity.AddAnimLibrary(wxString::FromUTF8(name), false);
        return entity.Library;
    }

    // The base entity record of an entity without properties as a file of
    // an older version holds it: no light record before version 24, no hit
    // points and experience before version 20.
    static std::vector<uint8_t> BaseRecord(VoEntity& entity, int version)
    {
        VoWriter w;
        entity.VoEntity::Save(w);
        std::vector<uint8_t> bytes = w.Bytes();
        size_t end = bytes.size() - 4; // the property count
        size_t cut = (version < 24 ? VoLight::RecordSize : 0) + (version < 20 ? 8 : 0);
        bytes.erase(bytes.begin() + long(end - cut), bytes.begin() + long(end));
        return bytes;
    }

    static std::vector<VoEvent>& Events()
    {
        static std::vector<VoEvent> events;
        return events;
    }
    static int32_t Record(const VoEvent& e)
    {
        Events().push_back(e);
        return 0;
    }
    int EventCount(int code) const
    {
        int n = 0;
        for (const VoEvent& e : Events())
            n += e.Code == code;
        return n;
    }

    VoApp& app = VoTestApp();
    std::unique_ptr<VoScopedWorkDir> dir;
    VoScript::DispatchHook previous = nullptr;
};
