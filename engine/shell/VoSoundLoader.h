#pragma once
// The sound preloading thread: loads every 3D effect of one folder into the
// sound system's sample cache, so that later requests are cache hits. The
// sound system starts it once and stops and joins it at shutdown.

#include <wx/string.h>
#include <wx/thread.h>

class VoSoundSystem;

class VoSoundLoader : public wxThread {
public:
    VoSoundLoader(VoSoundSystem& owner, const wxString& folder);
    ~VoSoundLoader() override;

protected:
    ExitCode Entry() override;

private:
    VoSoundSystem& m_owner;
    wxString m_folder;
};
