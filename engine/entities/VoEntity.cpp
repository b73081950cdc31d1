/*
 * Implements the base entity. Construction stamps the creation time and counts the entity in the
 * current level, and copying goes through CopyFrom. Destruction undoes the cameras, the sector
 * filing, the scripts, the model, the counters, the selectors and the handle. Class-level new and
 * delete place entities in the entity pool. Two readers registered at static initialization let
 * the script host and the renderer read entity fields through plain functions.
 */
#include "entities/VoEntity.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoCamera.h"
#include "entities/VoEntityPool.h"
#include "entities/VoEntityServices.h"
#include "entities/VoModelMatrix.h"
#include "entities/VoSectorServer.h"
#include "render/VoEntityModels.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "script/VoScriptWorld.h"
#include "shell/VoApp.h"

#include "shell/VoLog.h"
#include "shell/VoStrings.h"

#include <cal3d/coremodel.h>
#include <cal3d/error.h>
#include <cal3d/model.h>

#include <time.h>

wxIMPLEMENT_ABSTRACT_CLASS(VoEntity, wxTimer);

namespace {

// What the script host reads of an entity that owns a script or that a
// handle names.
VoScriptOwner ReadScriptOwner(const wxObject* object, bool withPlace)
{
    // An object that is no entity gets the owner as default-constructed, with Entity left unset.
    VoScriptOwner owner;
    // The kind-of test by the class's own answer, asked once: no walk of
    // the class information, for every timer of every frame.
    const bool animated = object->GetClassInfo() == wxCLASSINFO(VoAnimateEntity);
    const VoEntity* entity = animated ? static_cast<const VoAnimateEntity*>(object)
                                      : VoAsEntity(const_cast<wxObject*>(object));
    if (!entity)
        return owner;
    owner.Entity = true;
    // The exact class test misses the interface kind, so AsAnimated() answers for it.
    owner.Animated = animated || const_cast<VoEntity*>(entity)->AsAnimated() != nullptr;
    owner.Active = entity->Active;
    owner.Effect = entity->Effect != 0;
    // The gates of a timer or listener read the flags alone: the
    // identifier lies on another cache line.
    if (!withPlace)
        return owner;
    owner.Id = entity->Id;
    owner.X = entity->GetX();
    owner.Y = entity->GetY();
    // Without an image, Width and Height keep the owner's defaults.
    if (entity->Image) {
        owner.Width = entity->Image->GetWidth();
        owner.Height = entity->Image->GetHeight();
    }
    return owner;
}

// What the renderer reads of an entity whose 3D model it draws.
VoEntityModel ReadEntityModel(const VoEntity* entity)
{
    return {entity->Image, entity->Model};
}

// The entity model offers both readers from the start.
[[maybe_unused]] const bool ReadersRegistered =
    (VoSetScriptOwnerReader(ReadScriptOwner), VoSetEntityModelReader(ReadEntityModel), true);

} // namespace

// Only the exact class takes the fast path: a class derived from VoAnimateEntity still goes
// through wxDynamicCast, which also answers null for a null object.
VoEntity* VoAsEntity(wxObject* object)
{
    if (object && object->GetClassInfo() == wxCLASSINFO(VoAnimateEntity))
        return static_cast<VoAnimateEntity*>(object);
    return wxDynamicCast(object, VoEntity);
}

VoEntityGame* VoEntity::CurrentGame()
{
    return VoEntityGameOfApp();
}

void VoActiveFlag::CountClearing()
{
    VoEntityLevel::RequestPurge();
}

void VoActiveFlag::CountTimerGateChange()
{
    VoNoteTimerGateChange();
}

VoEntityLevel* VoEntity::CurrentLevel()
{
    return VoEntityLevelOfApp();
}

void* VoEntity::operator new(size_t size)
{
    return VoEntityPool::Allocate(size);
}

void* VoEntity::operator new(size_t size, std::align_val_t alignment)
{
    // The pool's places are aligned to a cache line.
    if (size_t(alignment) > VoEntityPool::PlaceAlignment)
        return ::operator new(size, alignment);
    return VoEntityPool::Allocate(size);
}

void VoEntity::operator delete(void* place, size_t size)
{
    VoEntityPool::Release(place, size);
}

void VoEntity::operator delete(void* place, size_t size, std::align_val_t alignment)
{
    // Chooses the allocator by the same test as the aligned new, so each block goes back to the
    // allocator that made it.
    if (size_t(alignment) > VoEntityPool::PlaceAlignment)
        ::operator delete(place, alignment);
    else
        VoEntityPool::Release(place, size);
}

VoEntity::VoEntity()
    : wxTimer(this)
{
    // Whole seconds only: the coarse clock, which a level of thousands of
    // entities reads at a fraction of the cost.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Whole seconds times 1000: a reading of 12 s gives 12000, with the sub-second part dropped.
    CreationTime = int64_t(now.tv_sec) * 1000;
    // Counts into counter 0, the initial CounterIndex, which MoveCounter and the destructor later
    // adjust.
    if (VoEntityLevel* level = CurrentLevel())
        level->Counters[0] += 1;
}

VoEntity::VoEntity(const VoEntity& source)
    : VoEntity()
{
    CopyFrom(source);
}

VoEntity::~VoEntity()
{
    // Cameras are detached first, while the entity's position can still be read, because SetEntity
    // copies that position into the camera.
    DetachCameras();
    // Taken out of the sector index, so later lookups through it no longer return this entity.
    TheSectorServer.RemoveEntity(this);
    delete Script;
    Script = nullptr;
    delete EditorScript;
    EditorScript = nullptr;
    delete Model;
    Model = nullptr;
    m_hasModel = false;
    VoEntityLevel* level = CurrentLevel();
    if (level) {
        // Decrements whichever counter MoveCounter last put this entity in.
        level->Counters[CounterIndex] -= 1;
        ++level->DestroyedEntities;
    }
    Properties.clear();
    // Every selector of the level forgets this entity's Id.
    if (level)
        for (auto& [name, selector] : level->Selectors)
            selector.erase(Id);
    VoObjectHandles::Release(this);
}

void VoEntity::DetachCameras()
{
    // Camera is a member of the game, and ActCamera is a pointer that may be null. Each one is
    // detached only if it follows this entity.
    VoEntityGame* game = CurrentGame();
    if (!game)
        return;
    if (game->Camera.Entity == this)
        game->Camera.SetEntity(nullptr);
    if (game->ActCamera && game->ActCamera->Entity == this)
        game->ActCamera->SetEntity(nullptr);
}

void VoEntity::MoveCounter(int32_t index)
{
    // Moving to the index already held changes nothing, and without a level only CounterIndex
    // changes. For example, moving from 0 to 3 takes one from Counters[0] and adds one to
    // Counters[3].
    if (index == CounterIndex)
        return;
    if (VoEntityLevel* level = CurrentLevel()) {
        level->Counters[CounterIndex] -= 1;
        level->Counters[index] += 1;
    }
    CounterIndex = index;
}

int VoEntity::GetRenderID() const
{
    // -1 means there is no image to draw. Only layer 2 can switch to the mask: when the
    // application's mask rendering is on and its switch for static or moving entities (chosen by
    // Static) is set, a mask with a render id other than -1 is drawn instead.
    if (!Image)
        return -1;
    if (Layer != 2)
        return Image->RenderID;
    auto* app = static_cast<VoApp*>(wxApp::GetInstance());
    bool maskSwitch = app && app->RenderMask && (Static ? app->RenderMaskStatic : app->RenderMaskMoving);
    if (maskSwitch && MaskImage && MaskImage->RenderID != -1)
        return MaskImage->RenderID;
    return Image->RenderID;
}

int VoEntity::GetFont() const
{
    VoEntityGame* game = CurrentGame();
    return game ? game->CurrentFont : -1;
}

void VoEntity::SetCoreModel(CalCoreModel* core)
{
    // The previous instance is deleted first, so a null core or one without a skeleton leaves the
    // entity with no model.
    delete Model;
    Model = nullptr;
    m_hasModel = false;
    if (!core || !core->getCoreSkeleton())
        return;
    Model = new CalModel(core);
    m_hasModel = true;
    for (int mesh = 0; mesh < core->getCoreMeshCount(); ++mesh) {
        Model->attachMesh(mesh);
        // The library's last error text is logged at level 3 after each attach.
        VoLog(3, VoFromUtf8(CalError::getLastErrorText()), __FILE__, __LINE__);
    }
    Model->setMaterialSet(0);
    if (VoEntityGame* game = CurrentGame())
        Model->setLodLevel(game->ModelLod);
    // Pose the skeleton once: an instance that is never animated would
    // otherwise draw from bones that were never computed.
    Model->update(0.0f);
}

void VoEntity::SetTexturaCompression(bool on)
{
    TexturaCompression = on;
    if (Image)
        Image->Compressed = on;
}

void VoEntity::CopyFrom(const VoEntity& source)
{
    ImageId = source.ImageId;
    MaskId = source.MaskId;
    RenderOrder = source.RenderOrder;
    X = source.X;
    Y = source.Y;
    Z = source.Z;
    // Position fields are copied directly and then passed through the virtual setters as well, so
    // a kind that overrides the setters receives the copied position.
    SetX(source.X);
    SetY(source.Y);
    SetZ(source.Z);

    HitPoints = source.HitPoints;
    Experience = source.Experience;
    Layer = source.Layer;
    Name = source.Name;
    Image = source.Image;
    // The copy gets an instance of its own, with meshes attached; a core
    // model without skeleton (a descriptor that did not load) gives none.
    if (Image && Image->CoreModel)
        VoEntity::SetCoreModel(Image->CoreModel);

    MaskImage = source.MaskImage;
    Texture = source.Texture;
    // The copy takes the source's creation time, replacing the stamp the constructor set.
    CreationTime = source.CreationTime;
    PositionType = source.PositionType;
    HotspotX = source.HotspotX;
    HotspotY = source.HotspotY;
    PlayerNum = source.PlayerNum;
    Sample = source.Sample;
    Channel = source.Channel;
    SoundDistance = source.SoundDistance;
    StoredFactor = source.StoredFactor;
    ForceVisible = source.ForceVisible;
    InventoryItem = source.InventoryItem;
    Static = source.Static;
    SeeThrough = source.SeeThrough;
    IndexFlag = source.IndexFlag;
    EventOnRender = source.EventOnRender;
    BoundingBox = source.BoundingBox;
    Collision = source.Collision;
    Effect = source.Effect;
    Hidden = source.Hidden;
    TexturaCompression = source.TexturaCompression;
    ForcedRender = source.ForcedRender;
    RenderMode = source.RenderMode;
    StoredText = source.StoredText;
    ScriptFile = source.ScriptFile;
    EditorScriptFile = source.EditorScriptFile;
    SoundFile = source.SoundFile;
    Filter = source.Filter;
    FlipX = source.FlipX;
    FlipY = source.FlipY;
    Red = source.Red;
    Green = source.Green;
    Blue = source.Blue;
    Transparency = source.Transparency;
    ScaleX = source.ScaleX;
    ScaleY = source.ScaleY;
    Rotation = source.Rotation;

    // Moves this entity's count from its own counter to the source's, keeping the level's counters
    // in step.
    MoveCounter(source.CounterIndex);
    Redraw = true;

    // The translation elements take the effective position from the getters before the matrix is
    // rotated by the getter's rotation.
    ModelMatrix[12] = float(GetX());
    ModelMatrix[13] = float(GetY());
    ModelMatrix[14] = float(GetZ());
    VoMatrixRotateZ(ModelMatrix, GetRotation());

    // Each property is copied through VoCopyProperty, and an empty result leaves that name out of
    // the copy.
    for (const auto& [name, property] : source.Properties)
        if (auto copy = VoCopyProperty(*property))
            Properties[name] = std::move(copy);

    // Only a nonzero filter touches the renderer, which receives the render id chosen by
    // GetRenderID and true.
    if (Filter != 0) {
        auto* app = static_cast<VoApp*>(wxApp::GetInstance());
        if (app && app->Renderer)
            app->Renderer->SetTexture(GetRenderID(), Filter != 0);
    }
}
