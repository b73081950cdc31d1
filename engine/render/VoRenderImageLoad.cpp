// The image record of level files, and loading images by file type.
#include "render/VoRenderImage.h"

#include "render/VoLevelServices.h"
#include "render/VoOpenGLRender.h"
#include "render/VoTGA.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoLoaderLog.h"
#include "shell/VoLog.h"
#include "shell/VoStrings.h"

#include <utility>

namespace {

VoRenderLevel& Level()
{
    return *VoRenderLevelOfApp();
}

VoOpenGLRender& Renderer()
{
    return *wxGetApp().Renderer;
}

// Pixels that do not fill the buffer their sizes and format describe would
// be read past their end by the upload and the mask tests: they are dropped.
void DropInconsistentPixels(VoRenderImage& image)
{
    if (image.PixelsConsistent())
        return;
    VO_LOG(2, wxString::Format(wxS("Image record %i: %u pixel bytes do not fit its %ix%i buffer"), image.ImageId,
                               image.DataSize, image.BufferWidth, image.BufferHeight));
    image.ReleasePixels();
    image.DataSize = 0;
}

// Whether a name holds a piece of text; no string is built for the piece
// (an image is tested for several on every load).
bool NameHas(const wxString& name, const wchar_t* piece)
{
    return name.find(piece) != wxString::npos;
}

bool KeepsPixels(const VoRenderImage& image)
{
    return wxGetApp().StartWithEditor != 0 || image.MaskObject || image.Optimized;
}

}  // namespace

void VoRenderImage::Save(VoWriter& out)
{
    Name = VoLowerCase(Name);
    Name.Replace(wxS("\\"), wxS("/"));
    Name.Replace(wxS("//"), wxS("/"));
    Name.Trim(true);

    const bool withPixels = Pixels && (Level().SaveImageData || TileImage || Optimized);
    const uint32_t n = withPixels ? DataSize : 0;
    out.U32(uint32_t(BufferWidth));
    out.U32(uint32_t(BufferHeight));
    out.U32(uint32_t(Width));
    out.U32(uint32_t(Height));
    out.U32(n);
    if (n)
        out.Raw(Pixels, n);
    out.WideString(Name);
    out.U32(uint32_t(TextureOwnerId));
    out.I32(StartPosX);
    out.I32(StartPosY);
    out.U8(Optimized ? 1 : 0);
    out.U8(MaskObject ? 1 : 0);
    out.U8(Compressed ? 1 : 0);
    out.U8(RenderMode);
    out.U32(GLFormat);
    out.U8(TileImage ? 1 : 0);
}

int VoRenderImage::LoadFromStream(VoReader& in)
{
    const int32_t version = Level().FileVersion;
    RenderMode = 2;
    BufferWidth = int32_t(in.U32());
    BufferHeight = int32_t(in.U32());
    Width = int32_t(in.U32());
    Height = int32_t(in.U32());
    ComputeTexCoords(this);
    ReleasePixels();

    // The pixel count is checked against what the record still holds
    // before anything is allocated.
    const uint32_t n = in.U32();
    DataSize = 0;
    if (n != 0 && in.Need(n)) {
        if (AllocatePixels(n)) {
            DataSize = n;
            in.Bytes(Pixels, n);
            if (version < 14) {
                for (uint32_t i = 0; i + 3 < n; i += 4)
                    std::swap(Pixels[i], Pixels[i + 2]);
            }
        } else {
            in.Skip(n);
        }
    }
    Name = in.RecordString(version);
    StartPosX = 0;
    StartPosY = 0;
    TextureOwnerId = ImageId;
    if (!in.Ok()) {
        VO_LOG(2, wxString::Format(wxS("Image record %i is cut short"), ImageId));
        ReleasePixels();
        DataSize = 0;
        return 0;
    }

    if (version < 6) {
        DropInconsistentPixels(*this);
        ResetVertices();
        RenderID = Renderer().UploadImage(this, false);
    } else {
        TextureOwnerId = int32_t(in.U32());
        StartPosX = in.I32();
        StartPosY = in.I32();
        if (version >= 7)
            Optimized = in.U8() != 0;
        if (version >= 8)
            MaskObject = in.U8() != 0;
        if (version >= 9) {
            Compressed = in.U8() != 0;
            RenderMode = in.U8();
        }
        if (version >= 14)
            GLFormat = in.U32();
        if (version >= 25)
            TileImage = in.U8() != 0;
        if (!in.Ok()) {
            VO_LOG(2, wxString::Format(wxS("Image record %i is cut short"), ImageId));
            ReleasePixels();
            DataSize = 0;
            return 0;
        }
        DropInconsistentPixels(*this);
        const uint8_t mode = RenderMode;
        BringToLife();
        RenderMode = mode;
    }
    if (Pixels && !KeepsPixels(*this))
        ReleasePixels();
    return 0;
}

void VoRenderImage::BringToLife()
{
    VoRenderLevel& level = Level();
    VoRenderImage* atlas = nullptr;
    if (TextureOwnerId != ImageId) {
        auto it = level.ImagesById.find(TextureOwnerId);
        if (it != level.ImagesById.end())
            atlas = it->second;
    }
    if (NameHas(Name, L".cfg")) {
        LoadCal3D(Name);
        return;
    }
    if (NameHas(Name, L".3ds")) {
        Load3DS(Name);
        return;
    }
    if (NameHas(Name, L".textura")) {
        LoadTextura(Name);
        return;
    }
    if (!Pixels && !Name.empty() && !atlas) {
        m_pixelsGoAfterUpload = !KeepsPixels(*this);
        level.GetImage(Name, this, Compressed, false, true);
        m_pixelsGoAfterUpload = false;
        return;
    }
    ResetVertices();
    if (MaskObject) {
        RenderID = BuildMask();
    } else if (!atlas) {
        RenderID = Renderer().UploadImage(this, false);
    } else {
        ComputeTexCoords(atlas);
        RenderID = TextureId = Renderer().ShareTexture(this, atlas);
    }
}

void VoRenderImage::Load(const wxString& name, bool compressed)
{
    MaskObject = false;
    if (NameHas(name, L".cfg"))
        LoadCal3D(name);
    else if (NameHas(name, L".3ds"))
        Load3DS(name);
    else if (NameHas(name, L".textura"))
        LoadTextura(name);
    else if (NameHas(name, L".dds"))
        LoadDDS(name);
    else if (NameHas(name, L".tga"))
        LoadTGA(name, compressed);
    else if (!name.empty())
        VO_LOG_REFUSED(wxS("Image"), name,
                       wxS("not loaded: its name ends in none of .tga, .dds, .textura, .cfg and .3ds (lower case)"));
}

int32_t VoRenderImage::LoadTGA(const wxString& name, bool compressed)
{
    VoApp& app = wxGetApp();
    VoFileStream stream = app.OpenFileStream(name);
    if (!stream) {
        VO_LOG_MISSING(wxS("Image"), name);
        return 0;
    }
    Name = name;
    MaskObject = NameHas(name, L"_mask");
    Compressed = MaskObject ? false : compressed;
    // Images inside the resource pack are stored as raw image data; loose
    // files on disk are TGA files, whatever else came from the pack.
    const bool packed = app.IsPackFile(name);
    VoStreamBytes bytes(*stream);
    VoTGARows rows;
    if (m_pixelsGoAfterUpload && !MaskObject && !Compressed && !packed &&
        VoTGA::FindStoredRows(bytes.Data(), bytes.Size(), rows)) {
        // Pixels that would go right after the upload are not built: the
        // texture is made from the file's rows, which are released after
        // it, and the image is left as the decoder and the record reader
        // would leave it.
        ReleasePixels();
        Width = rows.Width;
        Height = rows.Height;
        BufferWidth = VoPowerOfTwo(Width);
        BufferHeight = VoPowerOfTwo(Height);
        RenderMode = 1;
        GLFormat = VoFormatBGRA;
        DataSize = uint32_t(BufferWidth) * uint32_t(BufferHeight) * 4;
        ComputeTexCoords(this);
        ResetVertices();
        RenderID = Renderer().UploadImageRows(this, rows.Rows, false);
        return RenderID;
    }
    VoTGA::Decode(bytes.Data(), bytes.Size(), *this, packed, name);
    stream.Close();
    ComputeTexCoords(this);
    ResetVertices();
    RenderID = MaskObject ? BuildMask() : Renderer().UploadImage(this, false);
    return RenderID;
}

void VoRenderImage::LoadDDS(const wxString& name)
{
    VoApp& app = wxGetApp();
    VoFileStream stream = app.OpenFileStream(name);
    if (!stream) {
        VO_LOG_MISSING(wxS("Image"), name);
        return;
    }
    Name = name;
    Compressed = false;
    RenderID = Renderer().LoadDDSTexture(stream.get(), this, name);
    if (!Pixels)
        VO_LOG_REFUSED(wxS("Image"), name, wxS("not a DDS file that can be read"));
    stream.Close();
    ComputeTexCoords(this);
    ResetVertices();
    RenderMode = 2;
}
