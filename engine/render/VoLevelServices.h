#pragma once
// What rendering asks of the game and its current level: the level's image
// registry and its identifier counter, the format version of the file being
// read and the keep-pixels flag of the image records, and the game's texts
// and fonts. The level derives from VoRenderLevel and the game from
// VoRenderGame; the renderer reaches them through TheGameFlow.

#include "render/VoFont.h"
#include "script/VoScriptWorld.h"

#include <wx/string.h>

#include <cstdint>
#include <unordered_map>

class VoRenderImage;

// The level as rendering reads it.
class VoRenderLevel : public VoScriptLevel {
public:
    // The newest level-file format version.
    static constexpr int32_t NewestFileVersion = 25;

    // The image registry: an empty name answers `image`; a registered name
    // answers its image (reloaded with `reload`); else a new image, or
    // `image` itself with `intoGiven`, is registered and loaded.
    virtual VoRenderImage* GetImage(const wxString& name, VoRenderImage* image, bool compressed,
                                    bool reload, bool intoGiven) = 0;

    // The format version of the file being read.
    int32_t FileVersion = NewestFileVersion;
    // Image records keep their pixels.
    uint8_t SaveImageData = 0;
    // The next object identifier, shared by images and entities.
    int32_t NextId = 1;
    // The level's images (owned by the level) by identifier, and their
    // identifiers by file name.
    std::unordered_map<int32_t, VoRenderImage*> ImagesById;
    std::unordered_map<wxString, int32_t> ImagesByFile;

protected:
    ~VoRenderLevel() = default;
};

// The game as rendering reads it.
class VoRenderGame : public VoScriptGame {
public:
    // The game's fonts by number (1, 2, ... in list order).
    VoFontMap Fonts;
};

// The game of the application object and its current level, or null.
inline VoRenderGame* VoRenderGameOfApp()
{
    return static_cast<VoRenderGame*>(TheGameFlow);
}

inline VoRenderLevel* VoRenderLevelOfApp()
{
    VoScriptGame* game = VoScriptGameOfApp();
    return game ? static_cast<VoRenderLevel*>(game->Level.Parts()) : nullptr;
}
