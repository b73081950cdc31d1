// Walking the named properties of an entity or of the game with a callback
// per property, and the validity test of an entity-valued property.
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "entities/VoProperty.h"
#include "level/VoGame.h"
#include "natives/VoScriptCallback.h"
#include "script/VoScriptNatives.h"
#include "shell/VoMessageBox.h"
#include "shell/VoStrings.h"

#include <climits>
#include <string>
#include <vector>

namespace {

// What a walk visits and what its callback receives.
enum class PropertyWalk {
    Entity,       // (entity, name, kind code) for every property
    EntityValued, // (entity, name) for the entity-valued ones
    Game,         // (name, kind code) for every game property
};

// The kind code the callbacks receive (not the record's type tag).
cell KindCode(const VoProperty* p)
{
    if (wxDynamicCast(p, VoPropertyString))
        return 1;
    if (wxDynamicCast(p, VoPropertyInt))
        return 2;
    if (wxDynamicCast(p, VoPropertyFloat))
        return 3;
    if (wxDynamicCast(p, VoPropertyEntity))
        return 4;
    return 0;
}

// A property name on the calling script's heap for one callback, as an
// unpacked string; released when it goes, also when the callback faults.
class HeapName {
public:
    HeapName(AMX* amx, const wxString& name) : m_amx(amx)
    {
        const std::string utf8 = VoToUtf8(name);
        cell* physical = nullptr;
        if (utf8.size() >= INT_MAX / sizeof(cell) ||
            amx_Allot(amx, int(utf8.size() + 1), &m_address, &physical) != AMX_ERR_NONE)
            return;
        amx_SetString(physical, utf8.c_str(), 0, 0, utf8.size() + 1);
        m_held = true;
    }
    ~HeapName()
    {
        if (m_held)
            amx_Release(m_amx, m_address);
    }
    HeapName(const HeapName&) = delete;
    HeapName& operator=(const HeapName&) = delete;

    bool Held() const { return m_held; }
    cell Address() const { return m_address; }

private:
    AMX* m_amx;
    cell m_address = 0;
    bool m_held = false;
};

// The live property of that name, null when it (or the entity) is gone.
const VoProperty* FindLive(PropertyWalk walk, cell entity, const wxString& name)
{
    if (walk == PropertyWalk::Game) {
        VoGame* game = VoCurrentGame();
        return game ? game->FindGameProperty(name) : nullptr;
    }
    VoEntity* e = VoNative::EntityOf(entity);
    const VoProperty* p = e ? e->FindProperty(name) : nullptr;
    if (walk == PropertyWalk::EntityValued && !wxDynamicCast(p, VoPropertyEntity))
        return nullptr;
    return p;
}

// The names to visit, in the table's order, taken before the first call.
std::vector<wxString> VisitList(PropertyWalk walk, cell entity)
{
    std::vector<wxString> names;
    auto take = [&](const auto& table) {
        for (const auto& [name, p] : table) {
            if (p && (walk != PropertyWalk::EntityValued || wxDynamicCast(p.get(), VoPropertyEntity)))
                names.push_back(name);
        }
    };
    if (walk == PropertyWalk::Game) {
        if (VoGame* game = VoCurrentGame())
            take(game->GameProperties);
    } else if (VoEntity* e = VoNative::EntityOf(entity)) {
        take(e->Properties);
    }
    return names;
}

// Properties that a callback adds wait for the next walk; one that a
// callback deletes before its turn is not visited.
void VisitProperties(AMX* amx, VoScript& script, int32_t index, PropertyWalk walk, cell entity)
{
    for (const wxString& name : VisitList(walk, entity)) {
        const VoProperty* p = FindLive(walk, entity, name);
        if (!p)
            continue;
        const cell kind = KindCode(p);
        HeapName text(amx, name);
        if (!text.Held())
            continue; // no room on the script's heap for this name
        switch (walk) {
        case PropertyWalk::Entity:
            VoRunCallback(script, index, {entity, text.Address(), kind});
            break;
        case PropertyWalk::EntityValued:
            VoRunCallback(script, index, {entity, text.Address()});
            break;
        case PropertyWalk::Game:
            VoRunCallback(script, index, {text.Address(), kind});
            break;
        }
    }
}

// The three iterators: a missing public is reported before a null entity;
// both end the walk before any call. Always -1.
cell IterateProperties(const char* native, const char* functionName, PropertyWalk walk, AMX* amx,
                       const cell* params)
{
    return VoNativeGuard(functionName, -1, [&](cell&) {
        VoNative n(amx, params);
        const wxString nativeName = wxString::FromUTF8(native);
        const wxString function = n.String(walk == PropertyWalk::Game ? 1 : 2);
        VoScript* script = n.Script();
        const int32_t index = VoFindCallback(script, VoNameView(function));
        if (index < 0) {
            VoMessageBox(wxString::Format(wxS("%s: %s function not found."), nativeName, function));
            return;
        }
        cell entity = 0;
        if (walk != PropertyWalk::Game) {
            if (!n.Entity(1)) {
                VoMessageBox(nativeName + wxS(": Entity not found."));
                return;
            }
            entity = n.Arg(1);
        }
        VisitProperties(amx, *script, index, walk, entity);
    });
}

cell VoScript_IterateEntityProperty(AMX* amx, const cell* params)
{
    return IterateProperties("IterateEntityProperty", "VoScript_IterateEntityProperty", PropertyWalk::Entity,
                             amx, params);
}

cell VoScript_IterateEntityPropertyEntity(AMX* amx, const cell* params)
{
    return IterateProperties("IterateEntityPropertyEntity", "VoScript_IterateEntityPropertyEntity",
                             PropertyWalk::EntityValued, amx, params);
}

cell VoScript_IterateGameProperty(AMX* amx, const cell* params)
{
    return IterateProperties("IterateGameProperty", "VoScript_IterateGameProperty", PropertyWalk::Game, amx,
                             params);
}

// 0 only for a value that reads as a non-zero integer and names no entity
// of the current level.
cell VoScript_IsValidPropertyEntity(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_IsValidPropertyEntity", 0, [&](cell& result) {
        VoNative n(amx, params);
        VoEntity* e = n.Entity(1);
        if (!e)
            return;
        const VoScriptName name = n.Name(2);
        const int index = n.Arg(3);
        result = e->GetPropertyInt(name.View(), index) == 0 || e->GetPropertyEntity(name.View(), index) ? 1 : 0;
    });
}

} // namespace

void VoRegisterPropertyIterationNatives()
{
    VoBindNative("IterateEntityProperty", VoScript_IterateEntityProperty);
    VoBindNative("IterateEntityPropertyEntity", VoScript_IterateEntityPropertyEntity);
    VoBindNative("IterateGameProperty", VoScript_IterateGameProperty);
    VoBindNative("IsValidPropertyEntity", VoScript_IsValidPropertyEntity);
}
