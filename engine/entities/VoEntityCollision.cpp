// The collision test after an entity moved: contacts on layer 2 by bounding
// boxes or mask pixels, each reported to the mover's script.

#include "entities/VoEntity.h"

#include "entities/VoSectorServer.h"
#include "render/VoRenderImage.h"
#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "shell/VoRect64.h"

#include <wx/gdicmn.h>

#include <algorithm>

namespace {

constexpr uint32_t PixelFormatBGRA = 0x80E1;

// Read access to the pixels of a mask image: 4 bytes per pixel (blue,
// green, red, alpha), rows BufferWidth pixels long. Only pixels inside both
// the image and the buffer are read; anything else counts as not solid.
class MaskView {
public:
    explicit MaskView(const VoRenderImage* mask)
    {
        if (!mask || !mask->Pixels || mask->GLFormat != PixelFormatBGRA || mask->BufferWidth <= 0)
            return;
        uint64_t rowBytes = uint64_t(mask->BufferWidth) * 4;
        uint64_t rows = mask->DataSize / rowBytes;
        m_pixels = mask->Pixels;
        m_stride = size_t(rowBytes);
        m_width = std::min<int64_t>(mask->Width, mask->BufferWidth);
        m_height = std::min<int64_t>({int64_t(mask->Height), int64_t(mask->BufferHeight), int64_t(rows)});
    }

    bool HasPixels() const { return m_pixels != nullptr; }

    // The byte of `channel` at (column, row), or -1 outside the mask.
    int At(int64_t column, int64_t row, int channel) const
    {
        if (!m_pixels || column < 0 || row < 0 || column >= m_width || row >= m_height)
            return -1;
        return m_pixels[size_t(row) * m_stride + size_t(column) * 4 + channel];
    }

private:
    const uint8_t* m_pixels = nullptr;
    size_t m_stride = 0;
    int64_t m_width = 0;
    int64_t m_height = 0;
};

constexpr int Green = 1;
constexpr int Red = 2;
constexpr int Alpha = 3;

// The first pixel of the overlap where the mover is solid (alpha not 0) and
// the other entity is solid (red not 128) makes a contact.
bool MasksTouch(const wxRect& mover, const MaskView& moverMask, const wxRect& other, const MaskView& otherMask)
{
    const VoRect64 overlap = VoOverlapOf(mover, other);
    for (int64_t py = overlap.Top; py < overlap.Bottom; ++py) {
        for (int64_t px = overlap.Left; px < overlap.Right; ++px) {
            int alpha = moverMask.At(px - mover.x, py - mover.y, Alpha);
            if (alpha <= 0)
                continue;
            int red = otherMask.At(px - other.x, py - other.y, Red);
            if (red >= 0 && red != 128)
                return true;
        }
    }
    return false;
}

} // namespace

int VoEntity::CollisionTest(int oldX, int oldY)
{
    if (!Image || Layer != 2 || !Collision)
        return 0;
    wxRect area(GetX(), GetY(), Image->GetWidth(), Image->GetHeight());
    std::vector<VoEntity*> candidates;
    if (!TheSectorServer.GetEntitiesInRect(CollisionSector, area, candidates))
        return 0;
    return ReportContacts(candidates, oldX, oldY);
}

int VoEntity::ReportContacts(const std::vector<VoEntity*>& candidates, int oldX, int oldY)
{
    wxRect mover(GetX(), GetY(), Image ? Image->GetWidth() : 0, Image ? Image->GetHeight() : 0);
    MaskView moverMask(MaskImage);
    int count = 0;
    for (VoEntity* other : candidates) {
        if (!other || !other->Collision || other->PositionType != 0 || other->Layer != 2 || other == this ||
            !other->Active)
            continue;
        if (!other->BoundingBox && MaskImage) {
            MaskView otherMask(other->MaskImage);
            if (!otherMask.HasPixels() || !moverMask.HasPixels())
                continue;
            wxRect otherRect(other->GetX(), other->GetY(), other->MaskImage->Bounds.width,
                             other->MaskImage->Bounds.height);
            if (!MasksTouch(mover, moverMask, otherRect, otherMask))
                continue;
        }
        int code = other->Hidden ? EventCollisionHidden : other->InventoryItem ? EventCollision : EventCollisionEntity;
        int red = 128;
        int green = 128;
        if (code == EventCollisionEntity)
            TheSectorServer.FindMaskedEntitiesAt(this, &red, &green);
        int32_t self = VoObjectHandles::Acquire(this);
        int32_t answer = VoScript::DispatchEvent(code, self, VoObjectHandles::Acquire(other), self, oldX, oldY,
                                                 code == EventCollisionEntity ? red - 128 : 0,
                                                 code == EventCollisionEntity ? green - 128 : -1, -1);
        if (answer == 0)
            ++count;
    }
    return count;
}
