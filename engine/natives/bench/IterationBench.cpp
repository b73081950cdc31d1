// Figures for the entity walks with a script callback: a whole category
// against a small area of a large level, with and without a property
// filter, and the area test. Prints microseconds a walk and a callback.
#include "PawnAsm.h"
#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "testing/VoBench.h"
#include "testing/VoTestSupport.h"


#include <chrono>
#include <cstdio>
#include <random>
#include <string>

namespace {

// The entities are placed at random over the whole grid.
constexpr int Entities = 20000;
constexpr int Extent = 10240; // the sector grid's width in world units

// "visit" counts its calls; every other public runs one walk.
const char* BenchScript = R"(
.public visit
.public visits
.public all
.public area
.public tagged
.public inside
visit:  proc
        inc count
        zero.pri
        retn
visits: proc
        load.pri count
        retn
all:    proc
        invoke IterateEntities 0, "visit", "", -1
        retn
area:   proc
        invoke IterateEntitiesInsideArea 0, 5000, 5000, 256, 256, "visit", "", -1
        retn
tagged: proc
        invoke IterateEntities 0, "visit", "tag", -1
        retn
inside: proc
        invoke IsEntityInsideArea 0, 5000, 5000, 256, 256
        retn
.data
count:  .cell 0
)";

void Populate(VoLevel& level)
{
    // The fixed seed 7 keeps the layout, and so the counts in the area walks, the same on every
    // run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> place(0, Extent - 1);
    for (int i = 0; i < Entities; ++i) {
        auto* e = new VoEntity();
        e->X = place(random);
        e->Y = place(random);
        e->Static = false;
        // Every tenth entity, 2000 of the 20000, carries the "tag" property that the "tagged" walk
        // filters on.
        if (i % 10 == 0)
            e->AddPropertyInt(wxS("tag"), 1);
        e->Id = level.NextId++;
        // The level's entity map holds the entities, and main deletes them once the walks are
        // done.
        level.Entities[e->Id] = e;
    }
    // The index is rebuilt once, after all the entities are added, so the walks see every one of
    // them.
    TheSectorServer.Rebuild(false);
}

void Measure(VoScript& script, const char* name, int rounds)
{
    // Reading "visits" before and after the rounds gives the number of callbacks they made.
    const int32_t before = script.Call(wxS("visits"), 0);
    int32_t result = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        result = script.Call(wxString::FromUTF8(name), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int32_t calls = script.Call(wxS("visits"), 0) - before;
    // Time per callback is 0 when no callbacks ran, as happens with "inside", which makes no
    // callback.
    std::printf("%-7s %5d rounds: result %6d, %8.1f us a round, %6.3f us a callback\n", name, rounds, result,
                seconds * 1e6 / rounds, calls ? seconds * 1e6 / calls : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    return VoBenchMain(argc, argv, [] {
        VoScopedWorkDir dir;
        // The script is assembled in memory, written to a scoped work directory, and then loaded
        // by file name.
        const pawnasm::Result image = pawnasm::Assemble(BenchScript);
        if (!image.Ok()) {
            std::fprintf(stderr, "bench script: %s\n", image.Error.c_str());
            // A failed assembly ends the bench body with 1 before anything touches the level.
            return 1;
        }
        dir.Write("walks.amx", image.Image);
        VoLevel& level = *wxGetApp().Game->Level;
        Populate(level);
        VoScript script;
        script.LoadScript(wxS("walks.amx"));
        script.SetOwner(&level);
        std::printf("%d entities on a %d x %d grid\n", Entities, Extent, Extent);
        // Walks over the whole level get 20 rounds, and area walks get 2000.
        Measure(script, "all", 20);
        Measure(script, "tagged", 20);
        Measure(script, "area", 2000);
        Measure(script, "inside", 2000);
        // The index is rebuilt before the entities are deleted, and the map is cleared so it holds
        // no freed pointers.
        TheSectorServer.Rebuild(true);
        for (auto& [id, e] : level.Entities)
            delete e;
        level.Entities.clear();
        return 0;
    });
}
