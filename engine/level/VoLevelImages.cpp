// The level's image registry (by identifier and by file name), mask names,
// mirrored copies and the creation of entities.
#include "level/VoLevel.h"

#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoStrings.h"

#include <algorithm>
#include <cstring>
#include <memory>

// Maps a source image's ImageId to its flipped copy. GetFlippedImage fills it both when it finds a
// copy already registered under the "flipped - " name and when it makes a new one, so later calls
// return at the first lookup.
std::unordered_map<int32_t, VoRenderImage*> FlippedImages;

namespace {

bool IsSeparator(wxUniChar c)
{
    return c == '/' || c == '\\';
}

// Mirrors the image rows in place: pixel x swaps with width - 1 - x; the
// padding beyond the image width stays. Only 4-byte pixels that fill their
// buffer are touched.
void MirrorPixels(VoRenderImage& image)
{
    if (image.GLFormat != VoFormatBGRA || !image.PixelsConsistent())
        return;
    // Clamping to the buffer keeps each row and pixel index inside Pixels, whose row stride is
    // BufferWidth * 4 bytes. For a width of 5, x runs 0 and 1, swapping pixel 0 with 4 and 1 with
    // 3, while pixel 2 stays.
    int32_t rows = std::min(image.BufferHeight, image.Height);
    int32_t width = std::min(image.Width, image.BufferWidth);
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = image.Pixels + size_t(y) * image.BufferWidth * 4;
        for (int32_t x = 0; x < width / 2; ++x)
            std::swap_ranges(row + x * 4, row + x * 4 + 4, row + (width - 1 - x) * 4);
    }
}

} // namespace

// Backslashes become slashes first, then doubled slashes collapse until none are left, so a\b//c
// becomes a/b/c.
wxString VoNormalizePath(wxString path)
{
    path.Replace(wxS("\\"), wxS("/"));
    while (path.Replace(wxS("//"), wxS("/")) > 0) {
    }
    return path;
}

wxString VoLevel::MakeMaskName(const wxString& name)
{
    if (name.empty())
        return wxString();
    size_t slash = name.find_last_of(wxS("/\\"));
    size_t baseStart = slash == wxString::npos ? 0 : slash + 1;
    wxString folder = name.substr(0, baseStart);
    wxString file = name.substr(baseStart);
    size_t dot = file.find_last_of('.');
    wxString base = dot == wxString::npos ? file : file.substr(0, dot);
    wxString extension = dot == wxString::npos ? wxString() : file.substr(dot);
    base = VoLowerCase(base);
    if (!base.EndsWith(wxS("_mask")))
        base += wxS("_mask");
    // A folder of separators only stays a single separator.
    while (folder.length() > 1 && IsSeparator(folder.Last()))
        folder.RemoveLast();
    if (!folder.empty() && !IsSeparator(folder.Last()))
        folder += '/';
    return VoNormalizePath(VoLowerCase(folder + base + extension));
}

// An empty name returns the given image untouched. With intoGiven the given image is reloaded
// under its own ImageId, and a null one falls through to a new image. Otherwise a registered image
// is returned as is unless reload is set, with Compressed forced to 0 for masks.
VoRenderImage* VoLevel::GetImage(const wxString& name, VoRenderImage* image, bool compressed,
                                 bool reload, bool intoGiven)
{
    if (name.empty())
        return image;
    VoRenderImage* target = nullptr;
    if (intoGiven) {
        target = image;
    } else {
        auto byFile = ImagesByFile.find(name);
        if (byFile != ImagesByFile.end()) {
            auto byId = ImagesById.find(byFile->second);
            if (byId != ImagesById.end())
                target = byId->second;
        }
        if (target && !reload) {
            target->Compressed = target->MaskObject ? 0 : compressed;
            return target;
        }
    }
    if (!target) {
        target = new VoRenderImage();
        target->ImageId = NextId++;
    } else {
        // Before reloading, the old pixels and texture are released and the texture identifiers
        // reset to -1, so Load starts from an empty image.
        target->ReleasePixels();
        wxGetApp().Renderer->DeleteTexture(target);
        target->TextureId = -1;
        target->RenderID = -1;
    }
    target->Name = name;
    ImagesById[target->ImageId] = target;
    ImagesByFile[name] = target->ImageId;
    target->Load(name, compressed);
    return target;
}

VoRenderImage* VoLevel::GetFlippedImage(VoRenderImage* image, bool mirror)
{
    if (!image)
        return nullptr;
    auto known = FlippedImages.find(image->ImageId);
    if (known != FlippedImages.end())
        return known->second;
    wxString copyName = wxS("flipped - ") + image->Name;
    auto byFile = ImagesByFile.find(copyName);
    if (byFile != ImagesByFile.end()) {
        auto byId = ImagesById.find(byFile->second);
        if (byId != ImagesById.end() && byId->second) {
            FlippedImages[image->ImageId] = byId->second;
            return byId->second;
        }
    }
    // The unique_ptr owns the copy until it is registered in ImagesById on release, so nothing
    // leaks if an allocation throws before that.
    auto made = std::make_unique<VoRenderImage>(static_cast<const CEOptimizedData*>(image));
    VoRenderImage* copy = made.get();
    copy->Name = copyName;
    copy->MaskObject = image->MaskObject;
    // The copy drops its pixels outside the editor unless it is a mask; it
    // learns that it is one only now, so a mask's pixels are copied here.
    if (copy->MaskObject && !copy->Pixels && image->Pixels && image->DataSize > 0) {
        if (uint8_t* pixels = copy->AllocatePixels(image->DataSize)) {
            std::memcpy(pixels, image->Pixels, image->DataSize);
            copy->GLFormat = image->GLFormat;
        }
    }
    copy->ImageId = NextId++;
    copy->TextureOwnerId = copy->ImageId;
    ImagesById[copy->ImageId] = made.release();
    ImagesByFile[copyName] = copy->ImageId;
    FlippedImages[image->ImageId] = copy;
    // Without mirror, or without pixels, the copy is still recorded as the image's flipped copy,
    // with its pixels as they were.
    if (copy->Pixels && mirror)
        MirrorPixels(*copy);
    return copy;
}
