/*
 * Builds the engine settings dialog as a two-column grid of labels and fields, each bound by a
 * generic validator to one public value member, and copies those members from and back to the
 * application. Callers fill the members with CopyFrom before the dialog is shown. The dialog's
 * transfer to the window then replaces the controls' initial texts with the member values. After
 * OK, CopyTo reads the members back.
 */
#include "shell/VoEngineSettingsDlg.h"

#include "shell/VoApp.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valgen.h>

wxIMPLEMENT_CLASS(VoEngineSettingsDlg, wxDialog);

wxBEGIN_EVENT_TABLE(VoEngineSettingsDlg, wxDialog)
wxEND_EVENT_TABLE()

VoEngineSettingsDlg::VoEngineSettingsDlg() = default;

VoEngineSettingsDlg::VoEngineSettingsDlg(wxWindow* parent, wxWindowID id, const wxString& caption,
                                         const wxPoint& position, const wxSize& size, long style)
{
    // This is set before Create, so command events raised inside the dialog stop at the dialog
    // instead of reaching the parent.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, position, size, style, wxS("dialog"));
    // GetSizer() is null until CreateControls sets the grid, so the fitting below must come after
    // it.
    CreateControls();
    // Fit sizes the dialog to the grid's minimum, and SetSizeHints then forbids shrinking below
    // it.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

VoEngineSettingsDlg::~VoEngineSettingsDlg() = default;

void VoEngineSettingsDlg::CreateControls()
{
    // Two columns; the rows follow from the items (the toolkit refuses a
    // fixed row count smaller than the items need).
    auto* grid = new wxFlexGridSizer(0, 2, 0, 0);
    // Both columns take extra width, so labels and fields widen evenly when the dialog grows.
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    SetSizer(grid);

    const int labelFlags = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL;
    const int fieldFlags = wxGROW | wxALIGN_CENTER_VERTICAL | wxALL;
    const int centredFlags = wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL;
    const int lineFlags = wxGROW | wxALIGN_CENTER_HORIZONTAL | wxALL;

    // Only captions are translated. The text fields' initial values are shown as given.
    auto addLabel = [&](const wxString& text) {
        grid->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation(text), wxDefaultPosition,
                                   wxDefaultSize, 0, wxS("staticText")),
                  0, labelFlags, 5);
    };
    // A width of -1 keeps the control's default width; the title field alone asks for 200 pixels.
    auto addText = [&](int id, const wxString& initial, int width, const wxValidator& validator) {
        grid->Add(new wxTextCtrl(this, id, initial, wxDefaultPosition, wxSize(width, -1), 0,
                                 validator, wxS("text")),
                  0, fieldFlags, 5);
    };
    // The box shows `initial` only until the validator transfers `*value` into it. The spacer
    // added after it fills the second column, so each box takes a row of its own and the next
    // label starts in column 0.
    auto addCheck = [&](int id, const wxString& caption, bool initial, bool* value) {
        auto* box = new wxCheckBox(this, id, wxGetTranslation(caption), wxDefaultPosition,
                                   wxDefaultSize, 0, wxGenericValidator(value), wxS("check"));
        box->SetValue(initial);
        grid->Add(box, 0, fieldFlags, 5);
        grid->Add(5, 5, 0, centredFlags, 5);
    };

    addLabel(wxS("Title"));
    addText(TitleId, wxS("Hoppledons"), 200, wxGenericValidator(&Title));
    addLabel(wxS("Version:"));
    addText(VersionId, wxS("1.0"), -1, wxGenericValidator(&Version));
    addLabel(wxS("Window Start X:"));
    addText(StartXId, wxS("0"), -1, wxGenericValidator(&WindowStartX));
    addLabel(wxS("Windows Start Y:"));
    addText(StartYId, wxS("0"), -1, wxGenericValidator(&WindowStartY));
    addLabel(wxS("Window Size X:"));
    addText(SizeXId, wxS("800"), -1, wxGenericValidator(&WindowSizeX));
    addLabel(wxS("Window Size Y:"));
    addText(SizeYId, wxS("600"), -1, wxGenericValidator(&WindowSizeY));
    addCheck(FullScreenId, wxS("FullScreen"), false, &FullScreen);
    addCheck(StartWithEditorId, wxS("Start with Editor"), true, &StartWithEditor);

    // Two lines fill both columns of one row, so the separator spans the dialog's width.
    for (int i = 0; i < 2; ++i)
        grid->Add(new wxStaticLine(this, wxID_STATIC, wxDefaultPosition, wxDefaultSize,
                                   wxLI_HORIZONTAL, wxS("staticLine")),
                  0, lineFlags, 5);

    // With the stock OK and Cancel ids, the dialog's default handlers validate and transfer the
    // values back on OK. Cancel ends the dialog without that transfer.
    auto* ok = new wxButton(this, wxID_OK, wxGetTranslation(wxS("OK")), wxDefaultPosition,
                            wxDefaultSize, 0, wxDefaultValidator, wxS("button"));
    ok->SetDefault();
    grid->Add(ok, 0, centredFlags, 5);
    grid->Add(new wxButton(this, wxID_CANCEL, wxGetTranslation(wxS("Cancel")), wxDefaultPosition,
                           wxDefaultSize, 0, wxDefaultValidator, wxS("button")),
              0, centredFlags, 5);
}

void VoEngineSettingsDlg::CopyFrom(const VoApp& app)
{
    // Two decimals at width 5: an AppVersion of 1.5 shows as " 1.50".
    Version = wxString::Format(wxS("%5.2f"), double(app.AppVersion));
    WindowStartX = app.StartX;
    WindowStartY = app.StartY;
    WindowSizeX = app.SizeX;
    WindowSizeY = app.SizeY;
    FullScreen = app.FullScreen != 0;
    StartWithEditor = app.StartWithEditor != 0;
    Title = app.AppTitle;
}

void VoEngineSettingsDlg::CopyTo(VoApp& app) const
{
    // The text's conversion is taken as it comes: a version that is not a
    // number is stored as whatever the conversion yields.
    double version = 0.0;
    Version.ToDouble(&version);
    app.AppVersion = float(version);
    app.StartX = WindowStartX;
    app.StartY = WindowStartY;
    app.SizeX = WindowSizeX;
    app.SizeY = WindowSizeY;
    // The flags go back as 1 or 0, matching CopyFrom's test of non-zero as true.
    app.FullScreen = FullScreen ? 1 : 0;
    app.StartWithEditor = StartWithEditor ? 1 : 0;
    app.AppTitle = Title;
}
