// The DDS reader: header, pixel formats, mipmap chains, cube faces and
// volumes, and the vertical flips of plain rows and of DXT blocks.
#include "render/VoDDSFile.h"

#include "shell/VoBinary.h"
#include "shell/VoFault.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;
constexpr uint32_t FOURCC_DXT1 = 0x31545844;
constexpr uint32_t FOURCC_DXT3 = 0x33545844;
constexpr uint32_t FOURCC_DXT5 = 0x35545844;

// The header fields the reader uses, at their offsets after the magic.
struct DdsHeader {
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t depth = 0;
    uint32_t mipMapCount = 0;
    uint32_t pfFlags = 0;
    uint32_t fourCC = 0;
    uint32_t rgbBitCount = 0;
    uint32_t caps2 = 0;
};

DdsHeader ReadHeader(const uint8_t* h)
{
    VoReader r(h, 124);
    auto at = [&r](size_t offset) {
        r.Seek(offset);
        return r.U32();
    };
    DdsHeader d;
    d.height = at(8);
    d.width = at(12);
    d.depth = at(20);
    d.mipMapCount = at(24);
    d.pfFlags = at(76);
    d.fourCC = at(80);
    d.rgbBitCount = at(84);
    d.caps2 = at(108);
    return d;
}

// The GL format and component count of a pixel format; false when the
// engine does not read it.
bool PickFormat(const DdsHeader& h, unsigned& format, unsigned& components)
{
    if (h.pfFlags & DDPF_FOURCC) {
        switch (h.fourCC) {
        case FOURCC_DXT1:
            format = 0x83F1;
            components = 3;
            return true;
        case FOURCC_DXT3:
            format = 0x83F2;
            components = 4;
            return true;
        case FOURCC_DXT5:
            format = 0x83F3;
            components = 4;
            return true;
        default:
            return false;
        }
    }
    if ((h.pfFlags == 0x41 || h.pfFlags == 0x40) && h.rgbBitCount == 32) {
        format = 0x80E1;
        components = 4;
        return true;
    }
    if (h.pfFlags == 0x40 && h.rgbBitCount == 24) {
        format = 0x80E0;
        components = 3;
        return true;
    }
    if (h.rgbBitCount == 8) {
        format = 0x1909;
        components = 1;
        return true;
    }
    return false;
}

// The in-block row flips: a block holds four rows of four pixels, row 0
// first, and each reverses its first `rows` rows.

// A colour block (DXT1, and the second half of DXT3 and DXT5 blocks): two
// colours, then one byte of 2-bit indices a row.
void ReverseColourRows(uint8_t* block, unsigned rows)
{
    for (unsigned i = 0; i < rows / 2; ++i)
        std::swap(block[4 + i], block[4 + rows - 1 - i]);
}

// DXT3 alpha: one 16-bit row of 4-bit alphas a row.
void ReverseExplicitAlphaRows(uint8_t* block, unsigned rows)
{
    for (unsigned i = 0; i < rows / 2; ++i) {
        std::swap(block[2 * i], block[2 * (rows - 1 - i)]);
        std::swap(block[2 * i + 1], block[2 * (rows - 1 - i) + 1]);
    }
}

// DXT5 alpha: two endpoints, then 48 bits of 3-bit indices at bytes 2 to 7,
// 12 bits a row, row 0 lowest.
void ReverseInterpolatedAlphaRows(uint8_t* block, unsigned rows)
{
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    uint64_t flipped = bits;
    for (unsigned i = 0; i < rows; ++i) {
        flipped &= ~(uint64_t(0xFFF) << (12 * i));
        flipped |= ((bits >> (12 * (rows - 1 - i))) & 0xFFF) << (12 * i);
    }
    for (int i = 0; i < 6; ++i)
        block[2 + i] = static_cast<uint8_t>(flipped >> (8 * i));
}

void ReverseBlockRows(uint8_t* block, unsigned format, unsigned rows)
{
    if (format == 0x83F1) {
        ReverseColourRows(block, rows);
        return;
    }
    if (format == 0x83F2)
        ReverseExplicitAlphaRows(block, rows);
    else
        ReverseInterpolatedAlphaRows(block, rows);
    ReverseColourRows(block + 8, rows);
}

unsigned Half(unsigned v)
{
    return std::max(v / 2, 1u);
}

}  // namespace

CDDSFile::CDDSFile() = default;
CDDSFile::~CDDSFile() = default;

void CDDSFile::clear()
{
    m_format = 0;
    m_components = 0;
    m_type = TextureNone;
    m_valid = false;
    m_images.clear();
}

bool CDDSFile::is_compressed() const
{
    return m_format == 0x83F1 || m_format == 0x83F2 || m_format == 0x83F3;
}

bool CDDSFile::load(wxInputStream& is, const wxString& filename, bool flipImage)
{
    VO_ASSERT(filename.Length() != 0);
    clear();
    m_filename = filename;

    const VoStreamBytes bytes(is);
    VoReader r(bytes.Data(), bytes.Size());
    uint8_t magic[4] = {};
    if (!r.Bytes(magic, 4) || std::memcmp(magic, "DDS ", 4) != 0 || !r.Need(124))
        return false;
    DdsHeader h = ReadHeader(r.Cursor());
    r.Skip(124);

    m_type = TextureFlat;
    if (h.caps2 & DDSCAPS2_CUBEMAP)
        m_type = TextureCubemap;
    if ((h.caps2 & DDSCAPS2_VOLUME) && h.depth != 0)
        m_type = Texture3D;
    if (!PickFormat(h, m_format, m_components)) {
        m_format = m_components = 0;
        return false;
    }
    // A header without size, or one announcing more than the file holds, is
    // rejected before anything is allocated.
    if (h.width == 0 || h.height == 0)
        return false;

    const unsigned depth = h.depth ? h.depth : 1;
    const unsigned faces = m_type == TextureCubemap ? 6 : 1;
    const unsigned mipmaps = h.mipMapCount ? h.mipMapCount - 1 : 0;
    // Reads one level into `surface`; false when the file ends before it.
    auto readLevel = [&](CSurface& surface, unsigned w, unsigned hgt, unsigned d) {
        uint64_t n = level_size(w, hgt) * d;
        if (n == 0 || n > UINT32_MAX || !r.Need(size_t(n)))
            return false;
        surface.create(w, hgt, d, unsigned(n), r.Cursor());
        r.Skip(size_t(n));
        if (flipImage)
            flip(surface);
        return true;
    };
    for (unsigned face = 0; face < faces; ++face) {
        CTexture& texture = m_images.emplace_back();
        bool ok = readLevel(texture, h.width, h.height, depth);
        unsigned w = Half(h.width), hgt = Half(h.height), d = Half(depth);
        for (unsigned i = 0; ok && i < mipmaps; ++i) {
            ok = readLevel(texture.add_mipmap(), w, hgt, d);
            w = Half(w);
            hgt = Half(hgt);
            d = Half(d);
        }
        if (!ok) {
            m_images.clear();
            return false;
        }
    }
    if (m_type == TextureCubemap && flipImage)
        std::swap(m_images[2], m_images[3]);
    m_valid = true;
    return true;
}

uint64_t CDDSFile::level_size_dxt(uint64_t width, uint64_t height) const
{
    uint64_t blockBytes = m_format == 0x83F1 ? 8 : 16;
    return ((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
}

uint64_t CDDSFile::level_size_rgb(uint64_t width, uint64_t height) const
{
    return width * height * m_components;
}

uint64_t CDDSFile::level_size(uint64_t width, uint64_t height) const
{
    return is_compressed() ? level_size_dxt(width, height) : level_size_rgb(width, height);
}

void CDDSFile::flip(CSurface& surface)
{
    VO_ASSERT(surface.get_depth() > 0);
    uint8_t* pixels = surface;
    const unsigned width = surface.get_width();
    const unsigned height = surface.get_height();
    const unsigned depth = surface.get_depth();
    if (!pixels || height == 0)
        return;

    if (!is_compressed()) {
        const size_t sliceBytes = surface.get_size() / depth;
        const size_t rowBytes = sliceBytes / height;
        for (unsigned s = 0; s < depth; ++s) {
            uint8_t* slice = pixels + s * sliceBytes;
            for (unsigned row = 0; row < height / 2; ++row)
                swap_bytes(slice + row * rowBytes, slice + (height - 1 - row) * rowBytes, unsigned(rowBytes));
        }
        return;
    }

    // Block rows of four pixel rows each, flipped in every slice. A level
    // whose width or height is not a multiple of 4 is stored in whole
    // blocks: its rows of blocks are as wide as the blocks that cover it,
    // and a last block row holds the rows that remain. Exchanging block
    // rows and reversing the rows inside each block turns the covered
    // picture upside down exactly when the height is a multiple of 4; a
    // level lower than one block reverses the rows it has inside its block.
    // (Other heights would need pixel rows moved between blocks of other
    // colours: their block rows are flipped as a whole.)
    const unsigned blocksX = (width + 3) / 4;
    const unsigned blocksY = (height + 3) / 4;
    const size_t blockBytes = m_format == 0x83F1 ? 8 : 16;
    const size_t rowBytes = blocksX * blockBytes;
    const size_t sliceBytes = size_t(level_size_dxt(width, height));
    const size_t slices = std::min<size_t>(depth, surface.get_size() / sliceBytes);
    const unsigned format = m_format;
    auto flipBlocks = [format](uint8_t* blocks, unsigned count, unsigned rows) {
        for (unsigned i = 0; i < count; ++i)
            ReverseBlockRows(blocks + i * (format == 0x83F1 ? 8 : 16), format, rows);
    };
    for (size_t s = 0; s < slices; ++s) {
        uint8_t* slice = pixels + s * sliceBytes;
        for (unsigned j = 0; j < blocksY / 2; ++j) {
            uint8_t* top = slice + j * rowBytes;
            uint8_t* bottom = slice + (blocksY - 1 - j) * rowBytes;
            flipBlocks(top, blocksX, 4);
            flipBlocks(bottom, blocksX, 4);
            swap_bytes(top, bottom, unsigned(rowBytes));
        }
        if (blocksY % 2)
            flipBlocks(slice + blocksY / 2 * rowBytes, blocksX, std::min(height, 4u));
    }
}

void CDDSFile::flip_texture(CTexture& texture)
{
    flip(texture);
    for (unsigned i = 0; i < texture.get_num_mipmaps(); ++i)
        flip(texture.get_mipmap(i));
}

void CDDSFile::swap_bytes(uint8_t* byte1, uint8_t* byte2, unsigned size)
{
    // In place, without a copy of either side: the rows exchanged never
    // overlap.
    std::swap_ranges(byte1, byte1 + size, byte2);
}

void CDDSFile::flip_dxt1_blocks(uint8_t* blocks, unsigned numBlocks)
{
    for (unsigned i = 0; i < numBlocks; ++i, blocks += 8)
        ReverseBlockRows(blocks, 0x83F1, 4);
}

void CDDSFile::flip_dxt3_blocks(uint8_t* blocks, unsigned numBlocks)
{
    for (unsigned i = 0; i < numBlocks; ++i, blocks += 16)
        ReverseBlockRows(blocks, 0x83F2, 4);
}

void CDDSFile::flip_dxt5_blocks(uint8_t* blocks, unsigned numBlocks)
{
    for (unsigned i = 0; i < numBlocks; ++i, blocks += 16)
        ReverseBlockRows(blocks, 0x83F3, 4);
}

void CDDSFile::flip_dxt5_alpha(uint8_t* block)
{
    ReverseInterpolatedAlphaRows(block, 4);
}

unsigned CDDSFile::get_width()
{
    VO_ASSERT(m_valid);
    VO_ASSERT(!m_images.empty());
    return m_images[0].get_width();
}

unsigned CDDSFile::get_height()
{
    VO_ASSERT(m_valid);
    VO_ASSERT(!m_images.empty());
    return m_images[0].get_height();
}

unsigned CDDSFile::get_depth()
{
    VO_ASSERT(m_valid);
    VO_ASSERT(!m_images.empty());
    return m_images[0].get_depth();
}

unsigned CDDSFile::get_size()
{
    VO_ASSERT(m_valid);
    VO_ASSERT(!m_images.empty());
    return m_images[0].get_size();
}

unsigned CDDSFile::get_num_mipmaps()
{
    VO_ASSERT(m_valid);
    VO_ASSERT(!m_images.empty());
    return m_images[0].get_num_mipmaps();
}

unsigned CDDSFile::get_components()
{
    VO_ASSERT(m_valid);
    return m_components;
}
