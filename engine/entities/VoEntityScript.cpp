// The entity's script.

#include "entities/VoEntity.h"

#include "script/VoScript.h"

// The old script always goes. An empty name leaves no script, but ScriptFile still takes the empty
// name.
void VoEntity::SetScript(const wxString& file)
{
    ScriptFile = file;
    delete Script;
    Script = nullptr;
    if (file.empty())
        return;
    Script = new VoScript();
    Script->LoadScript(ScriptFile);
    Script->SetOwner(this);
}
