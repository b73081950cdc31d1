#pragma once
// The engine settings dialog (Alt+F9): title, version, window position and
// size, full screen and the editor flag. OK keeps the values for this run
// only; nothing is moved, resized, switched or saved.

#include <wx/dialog.h>

class VoApp;

class VoEngineSettingsDlg : public wxDialog {
public:
    static constexpr int DialogId = 11000;
    enum : int {
        TitleId = 11001,
        VersionId = 11002,
        StartXId = 11003,
        StartYId = 11004,
        SizeXId = 11005,
        SizeYId = 11006,
        FullScreenId = 11007,
        StartWithEditorId = 11008,
    };

    VoEngineSettingsDlg();
    VoEngineSettingsDlg(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& position, const wxSize& size, long style);
    ~VoEngineSettingsDlg() override;

    void CreateControls();

    // Copies the application's values in, and (after OK) back out.
    void CopyFrom(const VoApp& app);
    void CopyTo(VoApp& app) const;

    // The values the controls are bound to.
    int WindowStartX = 0;
    int WindowStartY = 0;
    int WindowSizeX = 800;
    int WindowSizeY = 600;
    wxString Version = wxS("1.0");
    bool FullScreen = false;
    bool StartWithEditor = true;
    wxString Title = wxS("Marrowgate");

private:
    wxDECLARE_CLASS(VoEngineSettingsDlg);
    wxDECLARE_NO_COPY_CLASS(VoEngineSettingsDlg);
    wxDECLARE_EVENT_TABLE();
};
