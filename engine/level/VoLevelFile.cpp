// The level file: one zlib stream holding the level's settings, images,
// tiles, entities, effects, selection, script and time-out lengths.
#include "level/VoLevel.h"

#include "entities/VoCamera.h"
#include "entities/VoEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoLog.h"
#include "shell/VoStrings.h"
#include "shell/VoTextServer.h"
#include "vosound/VoSound.h"

#include <wx/colour.h>
#include <wx/log.h>
#include <wx/stopwatch.h>
#include <wx/stream.h>
#include <wx/zstream.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

// Smallest number of bytes one entry of a section takes.
constexpr size_t ImageEntryMinBytes = 4;
constexpr size_t ObjectEntryMinBytes = 1;
constexpr size_t SelectedEntryBytes = 4;

// A string of the level file: UTF-16LE from version 16 on, else 8-bit
// UTF-8 text (text that is not valid UTF-8 reads as empty).
wxString ReadString(VoReader& in, int32_t version)
{
    if (version >= 16)
        return in.WideString();
    uint32_t length = in.U32();
    if (!in.Ok() || length > in.Remaining()) {
        in.Fail();
        return wxString();
    }
    const char* bytes = reinterpret_cast<const char*>(in.Cursor());
    in.Skip(length);
    return wxString::FromUTF8(bytes, length);
}

// Reads a section count and checks that the data can hold that many
// entries; a larger count fails the reader.
uint32_t ReadCount(VoReader& in, size_t entryBytes)
{
    uint32_t count = in.U32();
    if (in.Ok() && count > in.Remaining() / entryBytes)
        in.Fail();
    return in.Ok() ? count : 0;
}

// Fewer bytes than any image or entity record of any version takes: room
// is made in a map for a section's entries only as far as the data left
// could hold them.
constexpr size_t ImageRecordMinBytes = 24;
constexpr size_t ObjectRecordMinBytes = 64;

template <typename Map>
void ReserveFor(Map& map, uint32_t count, const VoReader& in, size_t recordBytes)
{
    map.reserve(map.size() + std::min<size_t>(count, in.Remaining() / recordBytes));
}

void RaiseNextId(int32_t& nextId, int32_t id)
{
    if (nextId <= id && id < INT32_MAX)
        nextId = id + 1;
}

enum class Inflated { Complete, Damaged, TooLarge };

// Bytes asked of an inflating stream at a time: the stream clears them
// first, so a piece is only as large as keeps the inflater's own work per
// call small beside it.
constexpr size_t InflatePieceBytes = size_t(1) << 18;
// Room made at once for the inflated bytes of a level: small levels grow
// no further.
constexpr size_t InflateFirstBytes = size_t(1) << 20;
// Inflated bytes are looked at in blocks of this size for zeros.
constexpr size_t ZeroBlockBytes = 4096;

// The inflated bytes of a level, kept as they arrive a piece at a time.
// Blocks of zeros are only counted until something else follows them, so
// that a stream of zeros takes no memory however far it runs before it is
// refused; the rest is copied into one buffer that grows without being
// filled first.
class InflatedBytes {
public:
    InflatedBytes() = default;
    InflatedBytes(const InflatedBytes&) = delete;
    InflatedBytes& operator=(const InflatedBytes&) = delete;
    ~InflatedBytes() { std::free(m_data); }

    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    // Bytes taken so far, the zeros not yet kept included.
    size_t Total() const { return m_size + m_zeros; }

    // Takes the next `count` bytes; false, with the bytes kept so far kept,
    // when there is no memory for them.
    bool Append(const uint8_t* piece, size_t count)
    {
        while (count > 0) {
            const size_t block = std::min(count, ZeroBlockBytes);
            if (AllZero(piece, block))
                m_zeros += block;
            else if (!Keep(piece, block))
                return false;
            piece += block;
            count -= block;
        }
        return true;
    }
    // Keeps the zeros counted last; false when there is no memory for them.
    bool Finish() { return Keep(nullptr, 0); }
    void Release()
    {
        std::free(m_data);
        m_data = nullptr;
        m_size = m_capacity = m_zeros = 0;
    }

private:
    static bool AllZero(const uint8_t* p, size_t bytes)
    {
        // Level data rarely start a block with zeros: most blocks are told
        // apart by their first bytes.
        for (size_t i = 0; i < bytes; ++i) {
            if (p[i] != 0)
                return false;
        }
        return true;
    }
    // The zeros counted, then `count` bytes.
    bool Keep(const uint8_t* bytes, size_t count)
    {
        const size_t need = m_size + m_zeros + count;
        if (need > m_capacity) {
            const size_t room = std::max({InflateFirstBytes, 2 * m_capacity, need});
            void* grown = std::realloc(m_data, room);
            if (!grown)
                return false;
            m_data = static_cast<uint8_t*>(grown);
            m_capacity = room;
        }
        if (m_zeros)
            std::memset(m_data + m_size, 0, m_zeros);
        m_size += m_zeros;
        m_zeros = 0;
        if (count)
            std::memcpy(m_data + m_size, bytes, count);
        m_size += count;
        return true;
    }

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_zeros = 0;
};

// The inflated bytes of an inflating stream, never more than `limit` of
// them, read a piece at a time. A level that memory cannot hold reads as
// far as it could be kept.
Inflated ReadInflated(wxInputStream& stream, InflatedBytes& bytes, size_t limit)
{
    wxLogNull quiet;
    // Only the bytes each read delivers are looked at: the piece is not
    // cleared first.
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[InflatePieceBytes]);
    Inflated result = Inflated::Damaged;
    for (;;) {
        stream.Read(piece.get(), InflatePieceBytes);
        const size_t got = stream.LastRead();
        if (got > limit - bytes.Total()) {
            bytes.Release();
            return Inflated::TooLarge;
        }
        if (!bytes.Append(piece.get(), got))
            break;
        if (stream.Eof()) {
            result = Inflated::Complete;
            break;
        }
        if (!stream.IsOk() || got == 0) {
            result = stream.GetLastError() == wxSTREAM_EOF ? Inflated::Complete : Inflated::Damaged;
            break;
        }
    }
    return bytes.Finish() ? result : Inflated::Damaged;
}

// Inflates a packed level (a zlib or a gzip stream, as the level's
// inflating stream accepts) once, never keeping more than `limit` bytes: a
// level beyond it is refused as soon as the inflation passes it. A memory
// stream's bytes are inflated where they lie.
Inflated InflatePacked(wxInputStream& packed, InflatedBytes& bytes, size_t limit)
{
    const VoStreamBytes input(packed);
    z_stream zlib{};
    if (inflateInit2(&zlib, MAX_WBITS + 32) != Z_OK)
        return Inflated::Damaged;
    // Only what inflate writes is looked at: the piece is not cleared first.
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[InflatePieceBytes]);
    const uint8_t* next = input.Data();
    size_t left = input.Size();
    int status = Z_OK;
    while (status == Z_OK) {
        if (zlib.avail_in == 0) {
            if (left == 0)
                break;
            zlib.next_in = const_cast<Bytef*>(next);
            zlib.avail_in = uInt(std::min<size_t>(left, UINT32_MAX));
            next += zlib.avail_in;
            left -= zlib.avail_in;
        }
        zlib.next_out = piece.get();
        zlib.avail_out = uInt(InflatePieceBytes);
        status = inflate(&zlib, Z_NO_FLUSH);
        const size_t got = InflatePieceBytes - zlib.avail_out;
        if (got > limit - bytes.Total()) {
            inflateEnd(&zlib);
            bytes.Release();
            return Inflated::TooLarge;
        }
        if (!bytes.Append(piece.get(), got))
            break;
        // No progress with input left: the stream cannot go on.
        if (status == Z_BUF_ERROR && zlib.avail_in == 0)
            status = Z_OK;
    }
    inflateEnd(&zlib);
    const bool complete = status == Z_STREAM_END && input.Complete();
    return bytes.Finish() && complete ? Inflated::Complete : Inflated::Damaged;
}

VoRenderImage* ImageOf(std::unordered_map<int32_t, VoRenderImage*>& images, int32_t id)
{
    // A missing identifier is entered with no image, as stored files expect.
    return images[id];
}

} // namespace

std::unique_ptr<VoEntity> VoLevel::ReadObject(VoReader& in)
{
    uint8_t kind = in.U8();
    if (!in.Ok())
        return nullptr;
    std::unique_ptr<VoEntity> entity(NewEntity(kind));
    if (!entity->Load(in) || !in.Ok()) {
        in.Fail();
        entity->Image = nullptr;
        entity->MaskImage = nullptr;
        return nullptr;
    }
    RaiseNextId(NextId, entity->Id);
    entity->Kind = kind;
    if (kind == VoEntityKindInterface)
        ++m_interfaceRecords;
    return entity;
}

void VoLevel::LinkImages(VoEntity* entity)
{
    entity->Image = ImageOf(ImagesById, entity->ImageId);
    entity->MaskImage = ImageOf(ImagesById, entity->MaskId);
}

void VoLevel::ApplyImageDefaults(VoEntity* entity, bool attachModel)
{
    if (!entity->Image)
        return;
    if (entity->RenderMode == 0)
        entity->RenderMode = entity->Image->RenderMode;
    if (attachModel && entity->Image->CoreModel)
        entity->SetCoreModel(entity->Image->CoreModel);
}

void VoLevel::ApplyFilter(VoEntity* entity)
{
    if (entity->Filter != 0)
        wxGetApp().Renderer->SetTexture(entity->GetRenderID(), entity->Filter != 0);
}

bool VoLevel::ReadLevel(VoReader& in, const wxString& levelName)
{
    FileVersion = in.I32();
    if (!in.Ok())
        return false;
    VO_LOG(2, wxString::Format(wxS("Levelfile version %i. Newest is: %i."), FileVersion,
                               NewestFileVersion));
    const int32_t version = FileVersion;

    for (int32_t& value : HeaderValues)
        value = in.I32();
    for (uint8_t& channel : ClearColour)
        channel = in.U8();
    if (version > 24)
        SaveImageData = in.U8();
    NextLevel = ReadString(in, version);
    if (version >= 10)
        MusicFile = ReadString(in, version);
    if (version == 10)
        in.Skip(8);
    if (version >= 11) {
        DistanceFactor = in.F32();
        // The level's scale of 3-D sound (a library without a device
        // ignores it).
        if (in.Ok())
            vosound::SetDistanceFactor(DistanceFactor);
        if (version >= 15)
            ZMode = in.I32();
        wxGetApp().Renderer->ResetState(ZMode != 0);
        LoadingScreen = ReadString(in, version);
        if (in.Ok() && !LoadingScreen.empty())
            ShowLoadingScreen();
    }
    if (!in.Ok())
        return false;

    uint32_t imageCount = ReadCount(in, ImageEntryMinBytes);
    ReserveFor(ImagesById, imageCount, in, ImageRecordMinBytes);
    for (uint32_t i = 0; i < imageCount && in.Ok(); ++i) {
        int32_t id = in.I32();
        if (!in.Ok())
            break;
        ReadImageRecord(in, id);
    }

    uint32_t tileCount = ReadCount(in, ObjectEntryMinBytes);
    ReserveFor(Tiles, tileCount, in, ObjectRecordMinBytes);
    for (uint32_t i = 0; i < tileCount && in.Ok(); ++i) {
        std::unique_ptr<VoEntity> read = ReadObject(in);
        if (!read)
            break;
        VoEntity* tile = read.get();
        LinkImages(tile);
        if (tile->Image)
            tile->Image->TileImage = true;
        if (tile->MaskImage)
            tile->MaskImage->TileImage = true;
        // Tiles count under index 0; the count moves with the index so that
        // the tile's deletion takes it back from where it stands.
        Counters[tile->CounterIndex] -= 1;
        Counters[0] += 1;
        tile->CounterIndex = 0;
        StoreObject(Tiles, std::move(read));
        ApplyFilter(tile);
        ApplyImageDefaults(tile, true);
        if (tile->MaskImage && tile->MaskImage->Pixels && tile->Layer == 2 && tile->GetFlipX())
            tile->MaskImage = GetFlippedImage(tile->MaskImage, true);
    }

    uint32_t entityCount = ReadCount(in, ObjectEntryMinBytes);
    ReserveFor(Entities, entityCount, in, ObjectRecordMinBytes);
    for (uint32_t i = 0; i < entityCount && in.Ok(); ++i) {
        std::unique_ptr<VoEntity> read = ReadObject(in);
        if (!read)
            break;
        VoEntity* entity = read.get();
        VoLowerCaseInPlace(entity->Texture);
        if (entity->PositionType != 2) {
            LinkImages(entity);
            ApplyImageDefaults(entity, true);
        }
        entity->Static = false;
        StoreObject(Entities, std::move(read));
        ApplyFilter(entity);
    }

    uint32_t effectCount = ReadCount(in, ObjectEntryMinBytes);
    ReserveFor(Effects, effectCount, in, ObjectRecordMinBytes);
    for (uint32_t i = 0; i < effectCount && in.Ok(); ++i) {
        std::unique_ptr<VoEntity> read = ReadObject(in);
        if (!read)
            break;
        VoEntity* effect = read.get();
        VoLowerCaseInPlace(effect->Texture);
        LinkImages(effect);
        StoreObject(Effects, std::move(read));
        ApplyFilter(effect);
        ApplyImageDefaults(effect, false);
    }

    uint32_t selectedCount = ReadCount(in, SelectedEntryBytes);
    for (uint32_t i = 0; i < selectedCount && in.Ok(); ++i) {
        int32_t id = in.I32();
        VoEntity* entity = in.Ok() ? FindEntity(id) : nullptr;
        if (!entity)
            continue;
        Selected.insert(id);
        if (VoCamera* camera = wxGetApp().Game->ActCamera)
            camera->SetEntity(entity);
    }

    Running = in.U8();
    ScriptFile = ReadString(in, version);
    if (in.Ok() && !ScriptFile.empty()) {
        Script = new VoScript();
        Script->LoadScript(ScriptFile);
        Script->SetOwner(this);
        VO_LOG(2, ScriptFile);
        VO_LOG(2, levelName);
    }
    TimeOut = in.I16();
    FadeIn = in.I16();
    FadeOut = in.I16();
    return in.Ok();
}

void VoLevel::ReadImageRecord(VoReader& in, int32_t id)
{
    // An identifier may already be taken: by an earlier record of the same
    // identifier, or by an image that an earlier sub-image or model record
    // loaded by name. That image stays (other images may share its texture
    // already) and the newcomer is freed.
    auto found = ImagesById.find(id);
    VoRenderImage* earlier = found != ImagesById.end() ? found->second : nullptr;
    auto* image = new VoRenderImage();
    image->ImageId = id;
    RaiseNextId(NextId, id);
    // A fault code thrown while the record loads its file leaves the image
    // filed or freed as a whole record does.
    try {
        image->LoadFromStream(in);
    } catch (...) {
        KeepImageRecord(image, id, earlier);
        throw;
    }
    KeepImageRecord(image, id, earlier);
}

void VoLevel::KeepImageRecord(VoRenderImage* image, int32_t id, VoRenderImage* earlier)
{
    if (!earlier) {
        ImagesById[id] = image;
        if (!image->Name.empty()) {
            VoLowerCaseInPlace(image->Name);
            ImagesByFile[image->Name] = id;
        }
        return;
    }
    VO_LOG(2, wxString::Format(wxS("Image record %i: the identifier is taken by %s; the record is dropped"), id,
                               earlier->Name));
    // Loading a file the record names files the newcomer under the
    // identifier and the file's name: both go back to the image kept.
    ImagesById[id] = earlier;
    for (const wxString& name : {image->Name, VoLowerCase(image->Name)}) {
        auto byName = ImagesByFile.find(name);
        if (byName != ImagesByFile.end() && byName->second == id && name != earlier->Name)
            ImagesByFile.erase(byName);
    }
    delete image;
}

VoEntity* VoLevel::StoreObject(VoEntityMap& map, std::unique_ptr<VoEntity> entity)
{
    VoEntity*& slot = map[entity->Id];
    if (slot && slot != entity.get())
        DestroyEntity(slot); // an identifier stored twice: the later object wins
    slot = entity.release();
    return slot;
}

void VoLevel::LinkParents()
{
    if (m_interfaceRecords == 0)
        return;
    for (auto& [id, entity] : Entities) {
        // Only records of the interface kind are read as interface entities.
        if (entity->Kind != VoEntityKindInterface)
            continue;
        auto* control = dynamic_cast<VoInterfaceEntity*>(entity);
        if (!control || control->ParentId == -1)
            continue;
        if (VoEntity* parent = FindEntity(control->ParentId))
            control->Parent = parent;
    }
}

void VoLevel::BeginLevelRead(const wxString& levelName)
{
    FlippedImages.clear();
    VoApp& app = wxGetApp();
    app.Renderer->DeleteAll();
    Resume();
    app.Game->CurrentFont = -1;
    ClearLevel();
    LevelFile = levelName;
    app.Renderer->Resize(app.Renderer->ViewportWidth, app.Renderer->ViewportHeight);
    app.Game->FadeActive = 0;
    app.Game->FadeAlpha = 1.0f;
    m_interfaceRecords = 0;
    DamagedAt.reset();
}

void VoLevel::ReadLevelBytes(const uint8_t* data, size_t size, bool damaged, const wxString& levelName)
{
    VoReader in(data, size);
    bool read = false;
    try {
        read = ReadLevel(in, levelName);
    } catch (const std::exception& error) {
        // What was read completely stays; the rest of the file is lost.
        VO_LOG(1, wxString::Format(wxS("Levelfile %s: %s"), levelName, error.what()));
    }
    if (!read || damaged) {
        DamagedAt = in.Position();
        VO_LOG(1, wxString::Format(wxS("Levelfile %s is damaged: reading stopped at byte %zu."), levelName,
                                   in.Position()));
    }
}

void VoLevel::EndLevelRead(const wxStopWatch& watch)
{
    VoApp& app = wxGetApp();
    LinkParents();
    app.Renderer->SetClearColor(wxColour(ClearColour[0], ClearColour[1], ClearColour[2], 255));
    TheSectorServer.Rebuild(false);
    if (!app.StartWithEditor) {
        for (auto& [id, image] : ImagesById) {
            if (image && image->Pixels && !image->MaskObject)
                image->ReleasePixels();
        }
    }
    DeleteLoadingScreen(LoadingScreenEntity);
    DeleteLoadingScreen(app.Game->LoadingScreenEntity);
    VO_LOG(3, wxString::Format(wxS("Level Load time: %li (ms)\r\n"), watch.Time()));
}

void VoLevel::LoadLevelData(wxInputStream& stream, const wxString& levelName)
{
    wxStopWatch watch;
    BeginLevelRead(levelName);
    InflatedBytes bytes;
    const Inflated inflated = ReadInflated(stream, bytes, MaxInflatedBytes);
    if (inflated == Inflated::TooLarge) {
        VO_LOG(1, wxString::Format(wxS("Levelfile %s is refused: it inflates to more than %zu bytes."),
                                   levelName, MaxInflatedBytes));
    } else {
        ReadLevelBytes(bytes.Data(), bytes.Size(), inflated == Inflated::Damaged, levelName);
    }
    EndLevelRead(watch);
}

bool VoLevel::ReadPackedLevel(wxInputStream& packed, const wxString& name)
{
    wxStopWatch watch;
    InflatedBytes bytes;
    const Inflated inflated = InflatePacked(packed, bytes, MaxInflatedBytes);
    if (inflated == Inflated::TooLarge) {
        VO_LOG(1, wxString::Format(wxS("Levelfile %s is refused: it inflates to more than %zu bytes."), name,
                                   MaxInflatedBytes));
        return false;
    }
    BeginLevelRead(name);
    ReadLevelBytes(bytes.Data(), bytes.Size(), inflated == Inflated::Damaged, name);
    bytes.Release();
    EndLevelRead(watch);
    return true;
}

void VoLevel::WriteLevel(VoWriter& out)
{
    FileVersion = NewestFileVersion;
    out.I32(FileVersion);
    for (int32_t value : HeaderValues)
        out.I32(value);
    for (uint8_t channel : ClearColour)
        out.U8(channel);
    out.U8(SaveImageData);
    out.WideString(NextLevel);
    out.WideString(MusicFile);
    out.F32(DistanceFactor);
    out.I32(ZMode);
    out.WideString(LoadingScreen);

    std::vector<std::pair<int32_t, VoRenderImage*>> images;
    for (auto& [id, image] : ImagesById) {
        if (image)
            images.emplace_back(id, image);
    }
    out.U32(static_cast<uint32_t>(images.size()));
    for (bool optimized : {true, false}) {
        for (auto& [id, image] : images) {
            if (image->Optimized != optimized)
                continue;
            out.I32(id);
            image->Save(out);
        }
    }

    out.U32(static_cast<uint32_t>(Tiles.size()));
    for (auto& [id, tile] : Tiles) {
        out.U8(tile->Kind);
        tile->Save(out);
    }
    for (auto* map : {&Entities, &Effects}) {
        uint32_t active = 0;
        for (auto& [id, entity] : *map)
            active += entity->Active ? 1 : 0;
        out.U32(active);
        for (auto& [id, entity] : *map) {
            if (!entity->Active)
                continue;
            out.U8(entity->Kind);
            entity->Save(out);
        }
    }

    // Only identifiers of entities the file holds are written, so the
    // count always matches what a reader finds.
    std::vector<int32_t> selected;
    for (int32_t id : Selected) {
        VoEntity* entity = FindEntity(id);
        if (entity && entity->Active)
            selected.push_back(id);
    }
    out.U32(static_cast<uint32_t>(selected.size()));
    for (int32_t id : selected)
        out.I32(id);

    out.U8(Running);
    out.WideString(ScriptFile);
    out.I16(TimeOut);
    out.I16(FadeIn);
    out.I16(FadeOut);
}

void VoLevel::SaveLevelData(wxOutputStream& stream)
{
    wxStopWatch watch;
    VoWriter out;
    WriteLevel(out);
    if (!VoWriteAll(stream, out.Bytes()))
        VO_LOG(1, wxString::Format(wxS("Level file %s could not be written."), LevelFile));
}

bool VoSavePackedLevel(VoLevel& level, wxOutputStream& out)
{
    wxZlibOutputStream zlib(out, 1, wxZLIB_ZLIB);
    level.SaveLevelData(zlib);
    const bool written = zlib.IsOk();
    return zlib.Close() && written && out.IsOk();
}

void VoLevel::ShowLoadingScreen()
{
    VoApp& app = wxGetApp();
    DeleteLoadingScreen(app.Game->LoadingScreenEntity);
    DeleteLoadingScreen(LoadingScreenEntity);
    auto* entity = new VoEntity();
    entity->SetX(0);
    entity->SetY(0);
    entity->SetZ(0);
    entity->Layer = 4;
    entity->RenderOrder = 1000;
    entity->Id = LoadingScreenId;
    entity->Static = false;
    entity->Texture = app.Game->TextServer->ReplaceTags(LoadingScreen);
    LoadingScreenEntity = entity;
    VoRenderImage* image = GetImage(entity->Texture, nullptr, false, false, false);
    VO_LOG(2, wxString::Format(wxS("Load LevelLoadingScreen: %s"), entity->Texture));
    if (!image)
        return;
    VO_LOG(2, wxString::Format(wxS("Render LevelLoadingScreen: %s"), entity->Texture));
    // The texture the image made as it loaded serves as the temporary one:
    // a second upload of the same pixels would leave the first among the
    // level's textures until the next level's load.
    if (!app.Renderer->KeepAsTemporary(image))
        app.Renderer->UploadTemporaryImage(image);
    entity->ImageId = image->ImageId;
    entity->Image = image;
    // The loading screen's image belongs to its entity, not to the level.
    ImagesByFile.erase(image->Name);
    ImagesById.erase(image->ImageId);
    app.RenderFrame();
}

void VoLevel::DeleteLoadingScreen(VoEntity*& entity)
{
    if (!entity)
        return;
    if (VoRenderImage* image = entity->Image) {
        wxGetApp().Renderer->DeleteTemporaryTexture(image);
        delete image;
    }
    entity->Image = nullptr;
    entity->MaskImage = nullptr;
    delete entity;
    entity = nullptr;
}
