#include "shell/VoSoundLoader.h"

#include "shell/VoFault.h"
#include "shell/VoSoundSystem.h"

VoSoundLoader::VoSoundLoader(VoSoundSystem& owner, const wxString& folder)
    : wxThread(wxTHREAD_JOINABLE), m_owner(owner), m_folder(folder)
{
}

VoSoundLoader::~VoSoundLoader() = default;

wxThread::ExitCode VoSoundLoader::Entry()
{
    // A fault code ends the walk and the game, as one on the GUI thread
    // does; the thread ends as usual, so the shutdown's wait for it returns.
    try {
        wxString folder = m_folder;
        m_owner.PreloadDirectory(folder);
    } catch (int code) {
        VoEndAfterThreadFault(code, wxS("VoSoundSystem::PreloadDirectory"));
    }
    return 0;
}
