#pragma once
// The object every level is made of: a positioned, layered thing drawn with
// an image of the level, which may collide, carries a script, a 3D sound, a
// light record and named properties. The animated and interface kinds
// extend it through the virtual operations below.

#include "entities/VoActiveFlag.h"
#include "entities/VoMatrix.h"
#include "entities/VoProperty.h"
#include "entities/VoSectorFiling.h"
#include "render/VoLight.h"

#include <wx/string.h>
#include <wx/timer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

class CalCoreModel;
class CalModel;
class VoAnimateEntity;
class VoEntityGame;
class VoEntityLevel;
class VoReader;
class VoRenderImage;
class VoScript;
class VoWriter;
class wxColour;

// The concrete class of an entity, stored before each entity record; the
// level reads a record of any other kind as a plain entity.
enum VoEntityKind : uint8_t {
    VoEntityKindPlain = 0,
    VoEntityKindAnimate = 1,
    VoEntityKindInterface = 2,
    VoEntityKindArea = 3,
};

// The entity the object is, null when it is none (what wxDynamicCast to
// VoEntity answers): an animated entity, the commonest kind, answers
// without a walk of the class information.
VoEntity* VoAsEntity(wxObject* object);
inline const VoEntity* VoAsEntity(const wxObject* object)
{
    return VoAsEntity(const_cast<wxObject*>(object));
}

class VoEntity : public wxTimer {
    wxDECLARE_ABSTRACT_CLASS(VoEntity);

public:
    VoEntity();
    // Default construction followed by CopyFrom.
    VoEntity(const VoEntity& source);
    VoEntity& operator=(const VoEntity&) = delete;
    ~VoEntity() override;

    // Entities of every kind live in the entity pool.
    static void* operator new(size_t size);
    static void* operator new(size_t size, std::align_val_t alignment);
    static void operator delete(void* place, size_t size);
    static void operator delete(void* place, size_t size, std::align_val_t alignment);

    // Virtual operations of the entity kinds, in this order.
    virtual void Update(float seconds) {}
    virtual void SetCoreModel(CalCoreModel* core);
    bool HasModel() const { return m_hasModel; }
    // Whether the position getters are the animated kinds'.
    bool AnimatedPosition() const { return m_animatedPosition; }
    virtual void Save(VoWriter& out);
    // Reads the record into a freshly constructed entity, skipping what the
    // current file version lacks. False on damaged data (the record ends
    // early, a count or length is larger than the data, an unknown property
    // type): the reason is logged and the reader is left failed, so nothing
    // after it is misread.
    virtual bool Load(VoReader& in);
    virtual int GetRenderID() const;
    // Only the animated kinds replace the position getters: readers that
    // skip the virtual call ask AnimatedPosition() (VoAnimateEntity.h).
    virtual int GetX() const { return X; }
    virtual int GetY() const { return Y; }
    virtual int GetZ() const { return Z; }
    virtual void SetX(int x);
    virtual void SetY(int y);
    virtual void SetZ(int z);
    virtual void MoveInDirection(float degrees, float distance);
    virtual void SwapMaskChannels();
    virtual float GetRotation() const { return Rotation; }
    virtual float GetScaleX() const { return ScaleX; }
    virtual float GetScaleY() const { return ScaleY; }
    virtual bool GetFlipX() const { return FlipX; }
    virtual bool GetFlipY() const { return FlipY; }
    virtual int GetFont() const;
    virtual void CopyFrom(const VoEntity& source);
    // The entity as an animated one (animated and interface kinds), or
    // null: the frame loop's test, without a cast per entity and frame.
    virtual VoAnimateEntity* AsAnimated() { return nullptr; }

    // Rebuilds the model matrix from rotation, position, layer and image.
    void UpdateMatrix();
    // The same from the getters' answers given (the depth is asked only
    // where the level draws by it). Inline, in VoModelMatrix.h: the step of
    // every entity its frames carry along builds its matrix.
    void BuildMatrix(float rotation, int x, int y);

    // Script and sound.
    void SetScript(const wxString& file);
    // Plays the entity's sample (loaded from the sound file on first use) on
    // a new channel at the game's effect volume, after stopping the previous
    // one.
    void StartSound(bool loop);
    void StopSound();
    void PauseSound();
    void ResumeSound();

    // Properties, by name: a wxString, or the characters of a name
    // (VoPropertyKey) without a string of their own.
    VoProperty* FindProperty(VoPropertyKey name) const;
    void SetPropertyString(VoPropertyKey name, const wxString& value, int index);
    void AddPropertyString(VoPropertyKey name, const wxString& value);
    void SetPropertyInt(VoPropertyKey name, int value, int index);
    void AddPropertyInt(VoPropertyKey name, int value);
    void SetPropertyFloat(VoPropertyKey name, double value, int index);
    void AddPropertyFloat(VoPropertyKey name, double value);
    void SetPropertyEntity(VoPropertyKey name, VoEntity* entity, int index);
    void AddPropertyEntity(VoPropertyKey name, VoEntity* entity);
    void SetPropertyEntityByID(VoPropertyKey name, int id, int index);
    wxString GetPropertyString(VoPropertyKey name, int index) const;
    int GetPropertyInt(VoPropertyKey name, int index) const;
    double GetPropertyFloat(VoPropertyKey name, int index) const;
    VoEntity* GetPropertyEntity(VoPropertyKey name, int index) const;
    unsigned GetPropertyCount(VoPropertyKey name) const;
    void DeleteProperty(VoPropertyKey name, int index);

    // Small accessors.
    void SetTexturaCompression(bool on);
    wxColour GetColour() const;
    float GetTransparency() const { return Transparency; }

    // Collision test after a move from (oldX, oldY): raises one event per
    // contact and answers the number of contacts no listener took.
    int CollisionTest(int oldX, int oldY);
    // The contacts among candidates that overlap this entity's rectangle,
    // as the collision test finds and reports them.
    int ReportContacts(const std::vector<VoEntity*>& candidates, int oldX, int oldY);

    // The game and its current level, null before the application object
    // exists.
    static VoEntityGame* CurrentGame();
    static VoEntityLevel* CurrentLevel();

    // Fields; position, rotation, scale and flips are read through the
    // virtual getters. The fields every frame's update and filing read lie
    // together on the cache line that an animated entity's alignment gives
    // them (offsets 128 to 191): position, layer and flags, images, sound
    // channel, image numbers and the index's key.
    int32_t Id = 0;
    int32_t Z = 0;
    int32_t HotspotX = 0;
    int32_t HotspotY = 0;
    uint8_t Kind = 0;
    bool ForceVisible = false;
    bool InventoryItem = false;
    bool SeeThrough = false;
    bool EventOnRender = false;
    bool TexturaCompression = false;
    int8_t ForcedRender = 0;
    static constexpr uint8_t NewRenderMode = 0;
    uint8_t RenderMode = NewRenderMode;
    bool Redraw = true;

protected:
    // Set by the animated kinds, whose position getters add their frames'
    // shifts; the other kinds answer the fields. Beside the identifier, on
    // the line the index's queries read anyway.
    bool m_animatedPosition = false;

public:
    int32_t RenderOrder = 1000;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Layer = 2;
    // 0 world, 1 fixed to the screen, 2 no images resolved by the level.
    int32_t PositionType = 0;
    bool Static = true;
    // Files the entity in the sector index's category 4 as well.
    bool IndexFlag = false;
    bool BoundingBox = false;
    bool Collision = true;
    VoActiveFlag Active = true;
    VoEffectFlag Effect = false;
    bool Hidden = false;

private:
    // Whether Model is set, beside the fields every walk and query reads.
    bool m_hasModel = false;

public:
    VoRenderImage* Image = nullptr;
    VoRenderImage* MaskImage = nullptr;
    int32_t Channel = -1;
    int32_t ImageId = -1;
    int32_t MaskId = -1;
    int32_t DisplayValue = -1;
    // Kept by the sector index (its key ends the line); not copied.
    VoSectorFiling Filing;
    // The instance of the image's model; its presence changes the size the
    // index's queries test. Made and deleted by SetCoreModel only, which
    // keeps HasModel().
    CalModel* Model = nullptr;
    VoScript* Script = nullptr;
    VoScript* EditorScript = nullptr;
    int32_t CounterIndex = 0;
    int32_t PlayerNum = 0;
    // Column-major 4 x 4; elements 12 to 14 hold the translation. Placed
    // to fill one cache line of an animated entity, whose class aligns it
    // (the entity pool starts every entity on a line).
    VoMatrix4 ModelMatrix = VoMatrixIdentity;
    int32_t HitPoints = 100;
    int32_t Experience = 0;
    // The entity's 3D sample: a handle of the sound system, 0 for none.
    uint32_t Sample = 0;
    float SoundDistance = 0.0f;
    // Kept only to be written back by the record.
    float StoredFactor = 1.0f;
    VoLight Light;
    wxString Name;
    // Kept only to be written back by the record.
    wxString StoredText;
    wxString Texture;
    // Milliseconds since 1970-01-01 00:00 UTC, whole seconds.
    int64_t CreationTime = 0;
    wxString ScriptFile;
    wxString EditorScriptFile;
    wxString SoundFile;
    VoPropertyMap Properties;
    uint8_t Filter = 0;
    bool FlipX = false;
    bool FlipY = false;
    uint8_t Red = 255;
    uint8_t Green = 255;
    uint8_t Blue = 255;
    float Transparency = 1.0f;
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
    float Rotation = 0.0f;

    // Moves this entity's count in the current level's counters from its
    // counter index to `index`, which becomes its counter index.
    void MoveCounter(int32_t index);

protected:
    // Truncation toward zero; a value outside the integer range or not a
    // number (a damaged file or a script's argument) keeps `current`.
    static int Truncate(float value, int current)
    {
#if defined(__x86_64__)
        // One conversion: it answers the lowest integer for every value it
        // cannot hold, and that value itself lies outside the range kept.
        const int truncated = _mm_cvttss_si32(_mm_set_ss(value));
        return truncated == std::numeric_limits<int>::min() ? current : truncated;
#else
        if (!(value > -2147483648.0f && value < 2147483648.0f))
            return current;
        return static_cast<int>(value);
#endif
    }
    // Detaches the game's cameras from this entity, leaving them on its
    // position. The destructor does it; a kind whose getters add to the
    // position calls it first in its own destructor.
    void DetachCameras();
};
