#include "shell/VoSoundLoader.h"

#include "shell/VoSoundSystem.h"

VoSoundLoader::VoSoundLoader(VoSoundSystem& owner, const wxString& folder)
    : wxThread(wxTHREAD_JOINABLE), m_owner(owner), m_folder(folder)
{
}

VoSoundLoader::~VoSoundLoader() = default;

wxThread::ExitCode VoSoundLoader::Entry()
{
    wxString folder = m_folder;
    m_owner.PreloadDirectory(folder);
    return 0;
}
