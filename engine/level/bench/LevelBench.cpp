// Level benchmark: writes a level of 10,000 entities and 1,000 images, loads
// and starts it, then queries the sector index by rectangle. Prints
// milliseconds and queries per second, and the load against only inflating
// the same bytes (21 runs each, side by side; the medians, and the median of
// the ratios of each load to the inflation beside it): the goal is at most
// 3 times. Last, a level file that inflates to 1 GiB of zeros is
// refused through the level's own load: its time and how much it grew the
// process's resident memory.
#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "testing/VoBench.h"

#include <wx/gdicmn.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zstream.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int ImageCount = 1000;
constexpr int EntityCount = 10000;
constexpr int QueryCount = 100000;
// Loads, each followed by an inflation of the same bytes.
constexpr int LoadRuns = 21;
constexpr int WorldSize = 10240;

void BuildLevel(VoLevel& level, std::mt19937& random)
{
    level.ClearLevel();
    std::vector<VoRenderImage*> images;
    for (int i = 0; i < ImageCount; ++i) {
        auto* image = new VoRenderImage();
        image->ImageId = level.NextId++;
        image->Name = wxString::Format("images/bench%04d.none", i);
        image->Width = 32 + i % 200;
        image->Height = 32 + (i * 7) % 200;
        level.ImagesById[image->ImageId] = image;
        images.push_back(image);
    }
    std::uniform_int_distribution<int> place(0, WorldSize - 1);
    for (int i = 0; i < EntityCount; ++i) {
        auto* entity = new VoEntity();
        entity->Id = level.NextId++;
        entity->X = place(random);
        entity->Y = place(random);
        entity->ImageId = images[i % ImageCount]->ImageId;
        entity->Name = wxString::Format("entity%05d", i);
        level.Entities[entity->Id] = entity;
    }
}

std::vector<uint8_t> SaveLevel(VoLevel& level)
{
    wxMemoryOutputStream memory;
    VoSavePackedLevel(level, memory);
    std::vector<uint8_t> packed(memory.GetSize());
    memory.CopyTo(packed.data(), packed.size());
    return packed;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in KiB, 0 when unknown.
uint64_t StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

// Starts the resident-memory high-water mark afresh at what is resident now.
void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Writes "levels/zeros.lvl": a zlib stream of 1 GiB of zeros. Answers its
// packed size.
uintmax_t WriteZeroLevel()
{
    std::filesystem::create_directories("levels");
    {
        wxFileOutputStream file("levels/zeros.lvl");
        wxZlibOutputStream zlib(file, 9, wxZLIB_ZLIB);
        const std::vector<uint8_t> zeros(size_t(1) << 20, 0);
        for (int i = 0; i < 1024; ++i)
            zlib.Write(zeros.data(), zeros.size());
        zlib.Close();
    }
    return std::filesystem::file_size("levels/zeros.lvl");
}

// The level refuses a file that inflates past its limit; measured apart
// from writing the file, in a folder of its own. Printed at the end.
void RefuseZeroLevel(VoLevel& level, wxString& refusal)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string folder = (std::filesystem::temp_directory_path() / "level-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        refusal = "refusing 1 GiB of zeros: no temporary folder\n";
        return;
    }
    std::filesystem::current_path(folder);
    const uintmax_t packed = WriteZeroLevel();
    const uint64_t residentKiB = StatusKiB("VmRSS");
    ResetPeakResident();
    const VoBenchClock::time_point start = VoBenchClock::now();
    level.LoadLevel("zeros.lvl");
    const double ms = VoMillisecondsSince(start);
    const uint64_t peakKiB = StatusKiB("VmHWM");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    refusal = wxString::Format("refusing a level of 1 GiB of zeros (%llu bytes packed): %.0f ms, "
                               "resident memory grown by %.1f MiB\n",
                               (unsigned long long)packed, ms,
                               peakKiB > residentKiB ? double(peakKiB - residentKiB) / 1024.0 : 0.0);
}

void Run()
{
    VoLevel& level = *wxGetApp().Game->Level;
    // First, while the process holds no level: its memory grows only by
    // what the refusal takes.
    wxString refusal;
    RefuseZeroLevel(level, refusal);
    std::mt19937 random(7);
    BuildLevel(level, random);

    VoBenchClock::time_point start = VoBenchClock::now();
    std::vector<uint8_t> packed = SaveLevel(level);
    double saveMs = VoMillisecondsSince(start);

    // Loads and inflations alternate, so that both meet the same load of
    // the machine.
    std::vector<double> loads, inflations;
    size_t inflated = 0;
    for (int run = 0; run < LoadRuns; ++run) {
        level.ClearLevel();
        start = VoBenchClock::now();
        {
            wxMemoryInputStream memory(packed.data(), packed.size());
            wxZlibInputStream zlib(memory, wxZLIB_AUTO);
            level.LoadLevelData(zlib, "levels/bench.lvl");
        }
        loads.push_back(VoMillisecondsSince(start));
        start = VoBenchClock::now();
        {
            wxMemoryInputStream memory(packed.data(), packed.size());
            wxZlibInputStream zlib(memory, wxZLIB_AUTO);
            std::vector<uint8_t> bytes(1 << 16);
            inflated = 0;
            while (zlib.Read(bytes.data(), bytes.size()).LastRead() > 0)
                inflated += zlib.LastRead();
        }
        inflations.push_back(VoMillisecondsSince(start));
    }
    // Each load against the inflation beside it: a busy machine slows both
    // of a pair alike.
    std::vector<double> ratios;
    for (size_t i = 0; i < loads.size(); ++i)
        ratios.push_back(loads[i] / inflations[i]);
    const double loadMs = Median(loads), inflateMs = Median(inflations), ratio = Median(ratios);
    start = VoBenchClock::now();
    level.StartLevel();
    double startMs = VoMillisecondsSince(start);

    std::uniform_int_distribution<int> place(0, WorldSize - 1);
    std::vector<VoEntity*> found;
    size_t hits = 0;
    start = VoBenchClock::now();
    for (int i = 0; i < QueryCount; ++i) {
        found.clear();
        wxRect area(place(random), place(random), 800, 600);
        TheSectorServer.GetEntitiesInRect(WorldSector, area, found);
        hits += found.size();
    }
    double queryMs = VoMillisecondsSince(start);

    size_t images = 0;
    for (auto& [id, image] : level.ImagesById)
        images += image ? 1 : 0;
    std::printf("level file: %zu bytes packed, %zu entities, %zu images\n", packed.size(),
                level.Entities.size(), images);
    std::printf("save: %.1f ms\n", saveMs);
    std::printf("load: %.1f ms; inflating the same %zu bytes alone: %.1f ms\n", loadMs, inflated,
                inflateMs);
    std::printf("start: %.1f ms\n", startMs);
    std::printf("rectangle queries (800 x 600): %d in %.1f ms, %.0f queries/s, %.1f entities per query\n",
                QueryCount, queryMs, QueryCount / (queryMs / 1000.0), double(hits) / QueryCount);
    level.ExitLevel();
    level.ClearLevel();
    std::printf("%s", refusal.utf8_str().data());
    VoPrintPeakMemory();
    std::printf("load / inflate: %.2f\n", ratio);
    VoPrintRatio(ratio, 3.0);
}

} // namespace

int main(int argc, char** argv)
{
    return VoBenchMain(argc, argv, [] {
        Run();
    });
}
