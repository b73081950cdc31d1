#include "level/VoLevel.h"

std::unordered_map<int32_t, VoRenderImage*> FlippedImages;

VoLevel::VoLevel()
    : wxTimer(this)
{
    DefaultActions.fill(wxS("run"));
}

VoLevel::~VoLevel()
{
    FrameInterval = 0;
}

bool VoLevel::ClearLevel() { return true; }
bool VoLevel::NewLevel() { return ClearLevel(); }
void VoLevel::LoadLevelData(wxInputStream&, const wxString&) {}
void VoLevel::SaveLevelData(wxOutputStream&) {}
void VoLevel::AskSaveLevel() {}
bool VoLevel::LoadLevel(const wxString&) { return true; }
void VoLevel::StartLevel() {}
void VoLevel::ExitLevel() {}
void VoLevel::Pause() {}
void VoLevel::Resume() {}
void VoLevel::StartNextLevel() {}
void VoLevel::SetNextLevel(const wxString& name) { NextLevel = name; }
void VoLevel::PurgeDeletedEntities() {}
void VoLevel::DeleteTiles() {}
bool VoLevel::ReadLevel(VoReader&, const wxString&) { return false; }
void VoLevel::WriteLevel(VoWriter&) {}
wxString VoLevel::MakeMaskName(const wxString&) { return {}; }
VoRenderImage* VoLevel::GetImage(const wxString&, VoRenderImage* image, bool, bool, bool) { return image; }
VoRenderImage* VoLevel::GetFlippedImage(VoRenderImage* image, bool) { return image; }
VoEntity* VoLevel::CreateEntityFromFile(int, VoEntity*, int) { return nullptr; }
void VoLevel::ResetInput() {}
void VoLevel::ArmCounters() {}

VoEntity* VoLevel::FindEntity(int32_t id) const
{
    auto it = Entities.find(id);
    return it == Entities.end() ? nullptr : it->second;
}
