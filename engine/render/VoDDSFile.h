#pragma once
// One DirectDraw Surface file in memory: its OpenGL format, component count,
// texture type and textures (one, or six cube faces), each with its mipmap
// chain. Preconditions are assertions that end in fault code 4; ordinary
// failures return false.

#include "render/VoDDSTexture.h"

#include <cstdint>
#include <cstdio>
#include <deque>

#include <wx/string.h>

class CEOptimizedData;
class wxInputStream;

enum TextureType {
    TextureNone = 0,
    TextureFlat = 1,
    Texture3D = 2,
    TextureCubemap = 3,
};

class CDDSFile {
public:
    CDDSFile();
    ~CDDSFile();

    // Reads one DDS file from the stream's position. With `flipImage` rows
    // come out top row first and the +Y and -Y cube faces are exchanged.
    bool load(wxInputStream& is, const wxString& filename, bool flipImage = true);
    // Writes the file below the working directory; false when it cannot be
    // created.
    bool save(const wxString& filename, bool flipImage = true);
    // Writes the texture's base level and mipmaps to an open file.
    void write_texture(const CTexture& texture, FILE* fp);

    // Builds the file in memory from copies of the given textures.
    void create_flat(unsigned format, unsigned components, const CTexture& baseImage);
    void create_volume(unsigned format, unsigned components, const CTexture& baseImage);
    void create_cubemap(unsigned format, unsigned components, const CTexture& positiveX, const CTexture& negativeX,
                        const CTexture& positiveY, const CTexture& negativeY, const CTexture& positiveZ,
                        const CTexture& negativeZ);

    // Uploads to the texture bound to the target; they live with the
    // renderer's GL code.
    bool upload_2d(CEOptimizedData* data = nullptr, unsigned imageIndex = 0, unsigned target = 0x0DE1);
    bool upload_rectangle();
    bool upload_cubemap();
    bool upload_3d();
    bool upload_1d();

    void clear();

    // Face 0's base level.
    unsigned get_width();
    unsigned get_height();
    unsigned get_depth();
    unsigned get_size();
    unsigned get_num_mipmaps();
    unsigned get_components();

    unsigned get_format() const { return m_format; }
    TextureType get_type() const { return m_type; }
    bool is_valid() const { return m_valid; }
    bool is_compressed() const;
    const wxString& get_filename() const { return m_filename; }
    unsigned get_num_images() const { return static_cast<unsigned>(m_images.size()); }
    CTexture& operator[](unsigned index) { return m_images.at(index); }
    const CTexture& operator[](unsigned index) const { return m_images.at(index); }

    // Byte size of one slice of a level by the file's format.
    uint64_t level_size_dxt(uint64_t width, uint64_t height) const;
    uint64_t level_size_rgb(uint64_t width, uint64_t height) const;
    uint64_t level_size(uint64_t width, uint64_t height) const;

    // Vertical flips: of one surface by the file's format, of a texture's
    // whole chain, and inside DXT blocks.
    void flip(CSurface& surface);
    void flip_texture(CTexture& texture);
    static void flip_dxt1_blocks(uint8_t* blocks, unsigned numBlocks);
    static void flip_dxt3_blocks(uint8_t* blocks, unsigned numBlocks);
    static void flip_dxt5_blocks(uint8_t* blocks, unsigned numBlocks);
    static void flip_dxt5_alpha(uint8_t* block);
    static void swap_bytes(uint8_t* byte1, uint8_t* byte2, unsigned size);

private:
    unsigned m_format = 0;
    unsigned m_components = 0;
    TextureType m_type = TextureNone;
    bool m_valid = false;
    wxString m_filename;
    std::deque<CTexture> m_images;
};
