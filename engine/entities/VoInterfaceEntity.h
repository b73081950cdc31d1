#pragma once
// The entity of the user interface: a screen-fixed animated entity that can
// also show a text in a bitmap font, wrapped to a box and scrolled by lines.

#include "entities/VoAnimateEntity.h"

class VoInterfaceEntity : public VoAnimateEntity {
    wxDECLARE_ABSTRACT_CLASS(VoInterfaceEntity);

public:
    VoInterfaceEntity();
    ~VoInterfaceEntity() override = default;

    void Save(VoWriter& out) override;
    bool Load(VoReader& in) override;
    // The font to draw the text with: the stored number, else the game font
    // whose name matches the font name (lower-cased), else the default font.
    int GetFont() const override;
    void CopyFrom(const VoEntity& source) override;
    // Starts a sequence only when it is not the current one.
    bool SetSequence(const wxString& name) override;

    // The text setters of the text-control natives; each empties the
    // display text.
    void SetText(const wxString& text);
    void SetWidth(int width);
    void SetHeight(int height);

    wxString Text;
    // Text with its tags replaced; filled by the scene render, not stored.
    wxString DisplayText;
    // Resolved lazily by GetFont.
    mutable wxString FontName;
    mutable int FontIndex = -1;
    VoEntity* Parent = nullptr;
    int ParentId = -1;
    int CharSpacing = 1;
    // 0 left, 1 right, 2 centred.
    int Alignment = 0;
    int Width = 0;
    int Height = 0;
    int FirstLine = 0;
    int LineCount = 1;
};
