// The DDS writer and the builds of a DDS file from textures in memory.
#include "render/VoDDSFile.h"

#include "shell/VoBinary.h"
#include "shell/VoDiskPath.h"
#include "shell/VoFault.h"
#include "shell/VoSafeFile.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The file is built in memory and then put in place whole, so that a
// failed write never leaves half a file where the old one was.
struct MemoryFile {
    // open_memstream grows Data as bytes are written; Data and Size are only read after Finish has
    // closed the stream.
    MemoryFile() : File(open_memstream(&Data, &Size)) {}
    ~MemoryFile()
    {
        if (File)
            std::fclose(File);
        // Data is freed whether or not Finish ran, so the bytes must be copied out before the
        // MemoryFile goes out of scope.
        std::free(Data);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    // Closes the stream; the bytes are then in Data and Size.
    bool Finish()
    {
        const bool ok = std::fclose(File) == 0;
        // Clearing File stops the destructor from closing the stream a second time.
        File = nullptr;
        return ok;
    }

    char* Data = nullptr;
    size_t Size = 0;
    FILE* File;
};

bool same_size(const CTexture& a, const CTexture& b)
{
    // Only the three dimensions are compared; byte sizes and mipmap chains may differ.
    return a.get_width() == b.get_width() && a.get_height() == b.get_height() && a.get_depth() == b.get_depth();
}

bool WriteSurface(const CSurface& surface, FILE* fp)
{
    const uint8_t* bytes = surface;
    size_t size = surface.get_size();
    // A surface with no bytes or zero size writes nothing and counts as written.
    return !bytes || size == 0 || std::fwrite(bytes, 1, size, fp) == size;
}

}  // namespace

// The whole header is assembled in the writer first; the target path is resolved only afterwards,
// and an empty path fails before any stream is opened.
bool CDDSFile::save(const wxString& filename, bool flipImage)
{
    VO_ASSERT(m_valid);
    VO_ASSERT(m_type != TextureNone);

    // at() throws when no texture is stored.
    const CTexture& face0 = m_images.at(0);
    const bool compressed = is_compressed();
    const bool mipmapped = face0.get_num_mipmaps() > 0;
    const unsigned width = face0.get_width();

    uint32_t flags = 0x1007 | (compressed ? 0x80000 : 0x8);
    if (m_type == Texture3D)
        flags |= 0x800000;
    if (mipmapped)
        flags |= 0x20000;
    // Uncompressed pitch is one row rounded up to 32-bit words, e.g. 10 pixels of 3 components
    // give 240 bits, 271 after adding 31, 256 after masking, 32 bytes; compressed files store the
    // base level's byte size here instead.
    uint32_t pitch = compressed ? face0.get_size() : ((m_components * 8 * width + 31) & ~31u) / 8;
    uint32_t fourCC = 0;
    if (m_format == 0x83F1)
        fourCC = 0x31545844;
    else if (m_format == 0x83F2)
        fourCC = 0x33545844;
    else if (m_format == 0x83F3)
        fourCC = 0x35545844;
    uint32_t caps = m_type == TextureCubemap || m_type == Texture3D ? 0x1008 : 0x1000;
    if (mipmapped)
        caps |= 0x400008;
    uint32_t caps2 = m_type == TextureCubemap ? 0xFE00 : m_type == Texture3D ? 0x200000 : 0;

    VoWriter w;
    w.Raw("DDS ", 4);
    w.U32(124);
    w.U32(flags);
    w.U32(face0.get_height());
    w.U32(width);
    w.U32(pitch);
    // The depth field is filled only for volumes, the mipmap count only when there are mipmaps,
    // and that count includes the base level: 3 mipmaps write 4.
    w.U32(m_type == Texture3D ? face0.get_depth() : 0);
    w.U32(mipmapped ? face0.get_num_mipmaps() + 1 : 0);
    for (int i = 0; i < 11; ++i)
        w.U32(0);
    // Pixel format.
    w.U32(32);
    w.U32(compressed ? 0x4 : m_components == 4 ? 0x41 : 0x40);
    w.U32(fourCC);
    // Compressed data write zero bit count and channel masks; uncompressed data write 8 bits per
    // component and an alpha mask only with 4 components.
    w.U32(compressed ? 0 : m_components * 8);
    w.U32(compressed ? 0 : 0x00FF0000);
    w.U32(compressed ? 0 : 0x0000FF00);
    w.U32(compressed ? 0 : 0x000000FF);
    w.U32(!compressed && m_components == 4 ? 0xFF000000 : 0);
    w.U32(caps);
    w.U32(caps2);
    for (int i = 0; i < 3; ++i)
        w.U32(0);

    std::string path = VoResolveNewDiskPath(filename);
    if (path.empty())
        return false;
    MemoryFile memory;
    FILE* fp = memory.File;
    if (!fp)
        return false;
    bool ok = std::fwrite(w.Bytes().data(), 1, w.Size(), fp) == w.Size();

    // Cube faces go out +X, -X, then -Y before +Y, then +Z, -Z.
    static const unsigned cubeOrder[6] = {0, 1, 3, 2, 4, 5};
    unsigned faces = 1;
    if (m_type == TextureCubemap) {
        VO_ASSERT(m_images.size() == 6);
        faces = 6;
    }
    for (unsigned i = 0; i < faces && ok; ++i) {
        // A copy is flipped so the textures in memory keep their orientation; files other than
        // cube maps write only texture 0.
        CTexture copy = m_images[faces == 6 ? cubeOrder[i] : 0];
        if (flipImage)
            flip_texture(copy);
        write_texture(copy, fp);
        // write_texture reports nothing itself, so a failed write is seen through the stream's
        // error flag.
        ok = !std::ferror(fp);
    }
    // Finish must succeed before Data and Size hold the full bytes that are handed to the
    // whole-file save.
    if (!memory.Finish() || !ok)
        return false;
    return VoSaveWholeFile(path, std::vector<uint8_t>(memory.Data, memory.Data + memory.Size));
}

void CDDSFile::write_texture(const CTexture& texture, FILE* fp)
{
    // Every texture written must carry as many mipmaps as face 0, the count the header announced.
    VO_ASSERT(get_num_mipmaps() == texture.get_num_mipmaps());
    bool ok = WriteSurface(texture, fp);
    // Writing stops at the first surface that fails; the caller finds out through the stream's
    // error flag.
    for (unsigned i = 0; ok && i < texture.get_num_mipmaps(); ++i)
        ok = WriteSurface(texture.get_mipmap(i), fp);
}

void CDDSFile::create_flat(unsigned format, unsigned components, const CTexture& baseImage)
{
    VO_ASSERT(format != 0);
    VO_ASSERT(components != 0);
    VO_ASSERT(baseImage.get_depth() == 1);
    // Clearing first drops any textures from an earlier load or build, so the file holds exactly
    // the one copy pushed below.
    clear();
    m_format = format;
    m_components = components;
    m_type = TextureFlat;
    m_images.push_back(baseImage);
    m_valid = true;
}

void CDDSFile::create_volume(unsigned format, unsigned components, const CTexture& baseImage)
{
    VO_ASSERT(format != 0);
    VO_ASSERT(components != 0);
    VO_ASSERT(baseImage.get_depth() > 1);
    clear();
    m_format = format;
    m_components = components;
    m_type = Texture3D;
    m_images.push_back(baseImage);
    m_valid = true;
}

void CDDSFile::create_cubemap(unsigned format, unsigned components, const CTexture& positiveX,
                              const CTexture& negativeX, const CTexture& positiveY, const CTexture& negativeY,
                              const CTexture& positiveZ, const CTexture& negativeZ)
{
    VO_ASSERT(format != 0);
    VO_ASSERT(components != 0);
    // Only +X has its depth checked directly; the other faces must match it through same_size.
    VO_ASSERT(positiveX.get_depth() == 1);
    VO_ASSERT(same_size(positiveX, negativeX));
    VO_ASSERT(same_size(positiveX, positiveY));
    VO_ASSERT(same_size(positiveX, negativeY));
    VO_ASSERT(same_size(positiveX, positiveZ));
    VO_ASSERT(same_size(positiveX, negativeZ));
    clear();
    m_format = format;
    m_components = components;
    m_type = TextureCubemap;
    // The faces are stored in argument order, the order upload_cubemap and save's face order
    // depend on.
    for (const CTexture* t : {&positiveX, &negativeX, &positiveY, &negativeY, &positiveZ, &negativeZ})
        m_images.push_back(*t);
    m_valid = true;
}
