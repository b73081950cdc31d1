// samplegame_make DATA SCRIPTS OUTPUT: builds the sample game's folder from
// its readable sources. Every file below DATA is turned into the file the
// engine reads, by its extension:
//
//   .pix     pixel art              -> .tga        (PixelArt.h)
//   .font    glyphs                 -> images/fonts/NAME.tga and NAME.fnt
//   .texts   language texts         -> language.dat (LanguageFile.h)
//   .tune    notes                  -> .wav        (WaveFile.h)
//   .bank    a list of tunes        -> .fsb        (SampleBank.h)
//   .level   level description      -> .lvl        (LevelSource.h)
//   game.config                     -> Game.cnf    (first level, language,
//                                      loading screen, game-pad keys)
//   anything else (GameEngine.cnf, animation files, the font list) is
//   copied as it is. The compiled scripts of SCRIPTS (*.amx) go to
//   "scripts/".
#include "FontSheet.h"
#include "LanguageFile.h"
#include "LevelSource.h"
#include "PixelArt.h"
#include "SampleBank.h"
#include "SourceText.h"
#include "WaveFile.h"

#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"

#include <wx/log.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using namespace samplegame;

wxString Wide(const std::string& text)
{
    return wxString::FromUTF8(text.data(), text.size());
}

// "game.config": one setting a line.
//   FirstLevel levels/level1.lvl
//   Language english
//   LoadingScreen images/loading.tga
//   GamePad 1 68        game key 1 is the key of code 68
void MakeGameConfig(const std::string& source, VoGame& game)
{
    game.ResetGamePads();
    for (const SourceLine& line : ReadSourceLines(source)) {
        const std::string where = Where(source, line.Number);
        const std::vector<std::string> words = SplitWords(line.Text);
        if (words[0] == "GamePad" && words.size() == 3) {
            const int32_t entry = ParseInt(words[1], where);
            if (entry < 1 || entry > VoGame::GamePadCount)
                throw SourceError(where + "game keys are numbered 1 to 10");
            game.GamePadKeys[size_t(entry - 1)] = ParseInt(words[2], where);
        } else if (words[0] == "FirstLevel" && words.size() == 2) {
            game.FirstLevel = Wide(words[1]);
        } else if (words[0] == "Language" && words.size() == 2) {
            game.Language = Wide(words[1]);
        } else if (words[0] == "LoadingScreen" && words.size() == 2) {
            game.LoadingScreen = Wide(words[1]);
        } else {
            throw SourceError(where + "unexpected line: " + line.Text);
        }
    }
    if (!game.SaveConfig(wxS("Game.cnf")))
        throw SourceError("cannot write Game.cnf");
}

std::string WithExtension(const fs::path& relative, const std::string& extension)
{
    return fs::path(relative).replace_extension(extension).generic_string();
}

void MakeFile(const fs::path& source, const fs::path& relative, VoApp& app)
{
    const std::string extension = relative.extension().string();
    const std::string path = source.string();
    if (!relative.parent_path().empty())
        fs::create_directories(relative.parent_path());
    if (extension == ".pix") {
        WriteTga(WithExtension(relative, ".tga"), ReadPixelArt(path));
    } else if (extension == ".font") {
        MakeFont(path);
    } else if (extension == ".texts") {
        WriteBytes(WithExtension(relative, ".dat"), EncodeLanguageFile(ReadLanguageSource(path), false));
    } else if (extension == ".tune") {
        const Tune tune = ReadTune(path);
        WriteBytes(WithExtension(relative, ".wav"), EncodeWave(RenderTune(tune), tune.Rate));
    } else if (extension == ".bank") {
        WriteBytes(WithExtension(relative, ".fsb"), EncodeSampleBank(ReadBankSource(path)));
    } else if (extension == ".level") {
        MakeLevel(path, WithExtension(relative, ".lvl"), *app.Game->Level);
    } else if (relative == "game.config") {
        MakeGameConfig(path, *app.Game);
    } else {
        fs::copy_file(source, relative, fs::copy_options::overwrite_existing);
    }
}

int Make(const fs::path& data, const fs::path& scripts, const fs::path& output)
{
    fs::create_directories(output);
    fs::current_path(output);

    // The engine's writers reach the game through the application object;
    // the toolkit itself is not started (no display is needed).
    auto* app = new VoApp();
    wxApp::SetInstance(app);

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
        MakeFile(file, fs::relative(file, data), *app);

    fs::create_directories("scripts");
    for (const auto& entry : fs::directory_iterator(scripts)) {
        if (entry.path().extension() == ".amx")
            fs::copy_file(entry.path(), fs::path("scripts") / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: samplegame_make DATA SCRIPTS OUTPUT\n");
        return 2;
    }
    wxLog::EnableLogging(false);
    try {
        return Make(fs::absolute(argv[1]), fs::absolute(argv[2]), fs::absolute(argv[3]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "samplegame_make: %s\n", e.what());
        return 1;
    }
}
