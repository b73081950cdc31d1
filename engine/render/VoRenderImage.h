#pragma once
// The drawable image: a plain image, a sub-image of an atlas, a mask image
// carrying per-pixel collision data, or a 3D model (Cal3D core model or 3DS
// scene). The level's image map owns every image; entities refer to them.

#include "render/CEOptimizedData.h"

#include <cstdint>

#include <wx/string.h>

class CalCoreModel;
class Vo3dsDrawPlan;
class VoReader;
class VoWriter;
struct Lib3dsFile;

// An image rectangle: position and size.
struct VoBounds {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class VoRenderImage : public CEOptimizedData {
public:
    VoRenderImage();
    // A new level image holding a copy of another image's data.
    explicit VoRenderImage(const CEOptimizedData* source);
    ~VoRenderImage() override;

    // 64 for 3D models, else the image size.
    int32_t GetWidth() const;
    int32_t GetHeight() const;

    void CopyImageData(const CEOptimizedData* source);
    void ResetVertices();
    void ComputeTexCoords(const VoRenderImage* atlas);
    int32_t BuildMask();
    void SwapGreenAlpha();
    int32_t SetPixels(int32_t width, int32_t height, const uint8_t* red, const uint8_t* green,
                      const uint8_t* blue, const uint8_t* alpha);
    // Pixels from (red, green, blue) triples and an alpha plane (opaque
    // when null); then uploads, or shares the atlas's texture.
    void SetImageData(int32_t width, int32_t height, VoRenderImage* atlas, const uint8_t* rgb,
                      const uint8_t* alpha);

    // The image record of level files.
    void Save(VoWriter& out);
    int LoadFromStream(VoReader& in);

    // Loading by file type.
    void Load(const wxString& name, bool compressed);
    int32_t LoadTGA(const wxString& name, bool compressed);
    void LoadDDS(const wxString& name);
    void LoadTextura(const wxString& name);
    void SaveTextura(const wxString& imageName);
    void LoadCal3D(const wxString& name);
    void Load3DS(const wxString& name);

    int32_t RenderID = -1;
    int32_t ImageId = -1;
    int32_t MaskId = -1;
    int32_t TextureOwnerId = -1;
    int32_t StartPosX = 0;
    int32_t StartPosY = 0;
    float U0 = 0.0f;
    float U1 = 0.0f;
    float V0 = 0.0f;
    float V1 = 0.0f;
    VoBounds Bounds;
    bool Optimized = false;
    bool MaskObject = false;
    bool Compressed = false;
    bool TileImage = false;
    wxString Name;
    CalCoreModel* CoreModel = nullptr;
    Lib3dsFile* Scene = nullptr;
    // What the draw takes from the scene, made on its first draw.
    Vo3dsDrawPlan* ScenePlan = nullptr;
    float ModelScale = 1.0f;

private:
    // Releases the Cal3D core model and the 3DS scene with its plan (model
    // support).
    void ReleaseModel();
    // Steps 7 to 9 of reading a record: the own file, the atlas link, the
    // mask texture or the upload of embedded pixels.
    void BringToLife();

    // Set while the record reader loads the image's own file and drops the
    // pixels right after the upload: LoadTGA may then send a file's stored
    // rows to the texture without building the pixel buffer.
    bool m_pixelsGoAfterUpload = false;
};
