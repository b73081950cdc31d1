#pragma once
// The TGA decoder, and the packed raw image-data record that stands in for
// ".tga" images inside the resource pack.

#include <cstddef>
#include <cstdint>

class CEOptimizedData;
class wxImage;
class wxInputStream;
class wxString;

class VoTGA {
public:
    // Fills `data` from the stream: a raw image-data record when `packed`
    // (the file came from the resource pack), else a TGA file. Bad data
    // leave `data` as it was except GLFormat.
    static void Load(wxInputStream& stream, CEOptimizedData& data, bool packed);
    // The same for the file `name`: a file that is refused is named in the
    // log with the reason.
    static void Load(wxInputStream& stream, CEOptimizedData& data, bool packed, const wxString& name);
    // The same over bytes in memory.
    static void Decode(const uint8_t* bytes, size_t size, CEOptimizedData& data, bool packed);

    // A toolkit image from an uncompressed TGA of depth 8, 24 or 32, or from
    // a raw image-data record when `packed`. False when nothing was read.
    static bool LoadFromStream(wxInputStream& stream, wxImage& image, bool packed);
    // Opens `name` through the file API and reads it as above.
    static bool LoadFile(const wxString& name, wxImage& image);
    // Writes a toolkit image as an uncompressed top-down TGA.
    static bool SaveFile(const wxString& name, const wxImage& image);
    // Writes `pixels` (3 bytes a pixel, or 4 with alpha) as a TGA, creating
    // the file's folder when missing.
    static bool SaveData(const wxString& name, int width, int height, const uint8_t* pixels, bool alpha);
};
