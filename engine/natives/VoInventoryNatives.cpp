// Inventories: named sets of item entities kept by animated and interface
// entities. Inventory names ignore case; a holder that is not animated (or
// a handle that names nothing) makes every native here do nothing.
#include "natives/VoNatives.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoInventory.h"
#include "natives/VoScriptCallback.h"
#include "script/VoScript.h"
#include "script/VoScriptNatives.h"
#include "shell/VoStrings.h"

#include <string_view>
#include <vector>

namespace {

VoAnimateEntity* Holder(const VoNative& n)
{
    return wxDynamicCast(n.Entity(1), VoAnimateEntity);
}

VoInventory* FindInventory(VoAnimateEntity& holder, std::wstring_view lowerName)
{
    auto it = holder.Inventories.find(lowerName);
    return it == holder.Inventories.end() ? nullptr : &it->second;
}

// The inventory name of argument 2 in lower case; a short name costs no
// string of its own.
VoScriptName LowerName(const VoNative& n)
{
    VoScriptName name = n.Name(2);
    name.LowerCase();
    return name;
}

// Arguments: holder, inventory name, item. The name is read (lower case)
// before anything is tested; the body runs only for an animated holder and
// a live item.
template <class Body>
cell OnHolderAndItem(const char* functionName, AMX* amx, const cell* params, Body&& body)
{
    return VoNativeGuard(functionName, 0, [&](cell&) {
        VoNative n(amx, params);
        const VoScriptName name = LowerName(n);
        VoAnimateEntity* holder = Holder(n);
        VoEntity* item = n.Entity(3);
        if (holder && item)
            body(*holder, name.View(), *item);
    });
}

// A new inventory takes a string for its name.
cell VoScript_Add2Inventory(AMX* amx, const cell* params)
{
    return OnHolderAndItem("VoScript_Add2Inventory", amx, params,
                           [](VoAnimateEntity& holder, std::wstring_view name, VoEntity& item) {
                               VoInventory* inventory = FindInventory(holder, name);
                               if (!inventory)
                                   inventory = &holder.Inventories[wxString(name.data(), name.size())];
                               inventory->Add(item);
                           });
}

// Creates no inventory.
cell VoScript_RemoveFromInventory(AMX* amx, const cell* params)
{
    return OnHolderAndItem("VoScript_RemoveFromInventory", amx, params,
                           [](VoAnimateEntity& holder, std::wstring_view name, VoEntity& item) {
                               if (VoInventory* inventory = FindInventory(holder, name))
                                   inventory->Remove(item);
                           });
}

// Arguments: holder, inventory name.
cell VoScript_GetInventoryCount(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetInventoryCount", 0, [&](cell& result) {
        VoNative n(amx, params);
        const VoScriptName name = LowerName(n);
        VoAnimateEntity* holder = Holder(n);
        if (!holder)
            return;
        if (VoInventory* inventory = FindInventory(*holder, name.View()))
            result = static_cast<cell>(inventory->Count());
    });
}

// Arguments: holder, property name, value. Only the first item of each
// inventory is looked at.
cell VoScript_GetInventoryItem(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetInventoryItem", 0, [&](cell& result) {
        VoNative n(amx, params);
        const VoScriptName property = n.Name(2);
        const cell value = n.Arg(3);
        VoAnimateEntity* holder = Holder(n);
        if (!holder)
            return;
        for (auto& [name, inventory] : holder->Inventories) {
            VoEntity* first = inventory.First();
            if (first && first->GetPropertyInt(property.View(), 0) == value) {
                result = VoNative::Handle(first);
                return;
            }
        }
    });
}

// Arguments: holder, name of a public function of the calling script, which
// gets (first item, item count) once per inventory that holds an item. The
// walk runs over the names the holder had when it began: an inventory the
// function creates is not visited, one it empties is skipped, and the
// holder is looked up again before every call.
cell VoScript_IterateInventory(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_IterateInventory", 0, [&](cell&) {
        VoNative n(amx, params);
        const VoScriptName function = n.Name(2);
        const cell holderHandle = n.Arg(1);
        VoAnimateEntity* holder = Holder(n);
        VoScript* script = n.Script();
        if (!holder || !script)
            return;
        const int32_t index = VoFindCallback(script, function.View());
        if (index < 0)
            return;
        std::vector<wxString> names;
        names.reserve(holder->Inventories.size());
        for (const auto& entry : holder->Inventories)
            names.push_back(entry.first);
        for (const wxString& name : names) {
            holder = wxDynamicCast(VoNative::EntityOf(holderHandle), VoAnimateEntity);
            if (!holder)
                return;
            VoInventory* inventory = FindInventory(*holder, VoNameView(name));
            VoEntity* first = inventory ? inventory->First() : nullptr;
            if (!first)
                continue;
            const cell count = static_cast<cell>(inventory->Count());
            if (!VoRunCallback(*script, index, {VoNative::Handle(first), count}))
                return;
        }
    });
}

} // namespace

void VoRegisterInventoryNatives()
{
    VoBindNative("Add2Inventory", VoScript_Add2Inventory);
    VoBindNative("RemoveFromInventory", VoScript_RemoveFromInventory);
    VoBindNative("GetInventoryCount", VoScript_GetInventoryCount);
    VoBindNative("GetInventoryItem", VoScript_GetInventoryItem);
    VoBindNative("IterateInventory", VoScript_IterateInventory);
}
