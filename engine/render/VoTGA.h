#pragma once
// The TGA decoder, and the packed raw image-data record that stands in for
// ".tga" images inside the resource pack.

#include <cstddef>
#include <cstdint>

class CEOptimizedData;
class wxImage;
class wxInputStream;
class wxString;

// Where a TGA file holds its picture when the stored rows are already the
// pixels of the engine's buffer: uncompressed, 32 bits, top row first.
struct VoTGARows {
    int32_t Width = 0;
    int32_t Height = 0;
    // Width x Height pixels of blue, green, red, alpha, row after row.
    const uint8_t* Rows = nullptr;
};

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
    static void Decode(const uint8_t* bytes, size_t size, CEOptimizedData& data, bool packed,
                       const wxString& name);
    // True, with `rows` set, when the TGA file in `bytes` is one whose
    // picture Decode would copy into its buffer row by row as stored
    // (type 2, 32 bits, top row first, the data covering the picture, a
    // size the engine decodes); false for any other file.
    static bool FindStoredRows(const uint8_t* bytes, size_t size, VoTGARows& rows);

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
