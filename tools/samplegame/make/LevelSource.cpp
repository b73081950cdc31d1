/*
 * Builds a VoLevel from a readable description and saves it with the engine's packed-level writer.
 * ReadLevelSource takes lines in order: entity lines create entities through ReadEntity and
 * remember named ones so a later select line can find them, and other lines set level-wide values.
 * Textures are registered as level images once per lower-cased file name. MakeLevel clears the
 * level before reading and clears it again after writing or on any failure, so the caller's level
 * is left empty either way.
 */
#include "LevelSource.h"

#include "PixelArt.h"
#include "SourceText.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"

#include <wx/wfstream.h>

#include <filesystem>
#include <map>

namespace samplegame {

namespace {

wxString Wide(const std::string& text)
{
    return wxString::FromUTF8(text.data(), text.size());
}

// The image of a file name, registered in the level once; the level file
// names it and the engine loads it when it reads the level.
int32_t RegisterImage(VoLevel& level, const std::string& file)
{
    // The name is lower-cased, so "Sky.TGA" and "sky.tga" share one image.
    const wxString name = Wide(file).Lower();
    if (auto it = level.ImagesByFile.find(name); it != level.ImagesByFile.end())
        return it->second;
    auto* image = new VoRenderImage();
    // Images draw their ids from the same counter as entities.
    image->ImageId = level.NextId++;
    image->TextureOwnerId = image->ImageId;
    image->Name = name;
    image->RenderMode = 1;
    level.ImagesById[image->ImageId] = image;
    level.ImagesByFile[name] = image->ImageId;
    return image->ImageId;
}

VoEntity* NewEntityOfKind(const std::string& kind, const std::string& where)
{
    if (kind == "plain")
        return new VoEntity();
    if (kind == "animate")
        return new VoAnimateEntity();
    if (kind == "text")
        return new VoInterfaceEntity();
    throw SourceError(where + "an entity is plain, animate or text, not " + kind);
}

VoEntity* ReadEntity(const std::vector<std::string>& words, VoLevel& level, const std::string& where)
{
    // words[0] is "entity" and words[1] the kind; fields start at index 2.
    if (words.size() < 2)
        throw SourceError(where + "entity needs a kind");
    VoEntity* entity = NewEntityOfKind(words[1], where);
    // Until it is added to the level the entity belongs to this function, so any failure deletes
    // it before rethrowing.
    try {
        const Fields f(words, 2, where);
        entity->Id = level.NextId++;
        entity->Name = Wide(f.Text("name"));
        entity->X = f.Int("x", 0);
        entity->Y = f.Int("y", 0);
        entity->Z = f.Int("z", 0);
        // Layer, order and screen fall back to the values the new entity already holds.
        entity->Layer = f.Int("layer", entity->Layer);
        entity->RenderOrder = f.Int("order", entity->RenderOrder);
        entity->PositionType = f.Int("screen", entity->PositionType);
        entity->ScriptFile = Wide(f.Text("script"));
        entity->Transparency = f.Float("transparency", 1.0f);
        const std::string colour = f.Text("colour");
        if (!colour.empty()) {
            uint8_t bgra[4];
            ParseColour(colour, bgra, where);
            // ParseColour yields blue, green, red, alpha, so indices 2, 1, 0 are red, green and
            // blue; alpha is ignored.
            entity->Red = bgra[2];
            entity->Green = bgra[1];
            entity->Blue = bgra[0];
        }
        const std::string texture = f.Text("texture");
        if (!texture.empty()) {
            entity->Texture = Wide(texture).Lower();
            entity->ImageId = RegisterImage(level, texture);
        }
        // Fields of another kind are never read, so CheckAllUsed reports them: anim on a plain
        // entity is an unknown field.
        if (auto* animated = dynamic_cast<VoAnimateEntity*>(entity)) {
            animated->LibraryName = Wide(f.Text("anim"));
            animated->Prefix = Wide(f.Text("prefix"));
            animated->Action = Wide(f.Text("action"));
            animated->DefaultAction = animated->Action;
            animated->Direction = Wide(f.Text("direction"));
            animated->SequenceName = Wide(f.Text("sequence"));
        }
        if (auto* control = dynamic_cast<VoInterfaceEntity*>(entity)) {
            control->Text = Wide(f.Text("text"));
            control->FontName = Wide(f.Text("font"));
            control->Width = f.Int("width", 0);
            control->Height = f.Int("height", 0);
            control->Alignment = f.Int("align", 0);
        }
        // Runs after every read so any key not read for this kind is rejected.
        f.CheckAllUsed();
    } catch (...) {
        delete entity;
        throw;
    }
    return entity;
}

int16_t Seconds(const std::vector<std::string>& words, const std::string& where)
{
    const int32_t value = ParseInt(words[1], where);
    // 0 to 3600 also keeps the value within int16_t.
    if (value < 0 || value > 3600)
        throw SourceError(where + "seconds must be 0 to 3600");
    return int16_t(value);
}

void ReadLevelSource(const std::string& path, VoLevel& level)
{
    // Only entities above a select line can be found; a repeated name maps to the later entity.
    std::map<std::string, int32_t> byName;
    for (const SourceLine& line : ReadSourceLines(path)) {
        const std::string where = Where(path, line.Number);
        const std::vector<std::string> words = SplitWords(line.Text);
        const std::string& key = words[0];
        if (key == "entity") {
            VoEntity* entity = ReadEntity(words, level, where);
            level.Entities[entity->Id] = entity;
            if (!entity->Name.empty())
                byName[std::string(entity->Name.utf8_str())] = entity->Id;
            continue;
        }
        // Exactly three channels, stored as red, green, blue in ClearColour[0] to [2].
        if (key == "clear" && words.size() == 4) {
            for (int i = 0; i < 3; ++i) {
                const int32_t channel = ParseInt(words[i + 1], where);
                if (channel < 0 || channel > 255)
                    throw SourceError(where + "a colour channel is 0 to 255");
                level.ClearColour[i] = uint8_t(channel);
            }
            continue;
        }
        // Every other setting takes exactly one value.
        if (words.size() != 2)
            throw SourceError(where + "unexpected line: " + line.Text);
        if (key == "music") {
            level.MusicFile = Wide(words[1]);
        } else if (key == "next") {
            level.NextLevel = Wide(words[1]);
        } else if (key == "script") {
            level.ScriptFile = Wide(words[1]);
        } else if (key == "loadingscreen") {
            level.LoadingScreen = Wide(words[1]);
        } else if (key == "timeout") {
            level.TimeOut = Seconds(words, where);
        } else if (key == "fadein") {
            level.FadeIn = Seconds(words, where);
        } else if (key == "fadeout") {
            level.FadeOut = Seconds(words, where);
        } else if (key == "select") {
            auto it = byName.find(words[1]);
            if (it == byName.end())
                throw SourceError(where + "no entity of that name above: " + words[1]);
            // Selected is a set, so selecting a name twice adds its id once.
            level.Selected.insert(it->second);
        } else {
            throw SourceError(where + "unexpected line: " + line.Text);
        }
    }
}

} // namespace

void MakeLevel(const std::string& source, const std::string& output, VoLevel& level)
{
    // Leftover content would otherwise be written into the new file.
    level.ClearLevel();
    level.Running = 1;
    try {
        ReadLevelSource(source, level);
        std::filesystem::create_directories(std::filesystem::path(output).parent_path());
        wxFileOutputStream file(Wide(output));
        if (!file.IsOk())
            throw SourceError("cannot write " + output);
        VoSavePackedLevel(level, file);
        // Closing is checked as well as opening, since a failed write may only show when the
        // stream is closed.
        if (!file.Close())
            throw SourceError("cannot write " + output);
    } catch (...) {
        level.ClearLevel();
        throw;
    }
    level.ClearLevel();
}

} // namespace samplegame
