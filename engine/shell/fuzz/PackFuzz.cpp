// The resource pack: its index, then every entry it lists read through the
// file API and released again.
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoApp& app = wxGetApp();
    VoFuzzWriteFile("game.dat", data, size);
    app.PackFileName = wxS("game.dat");
    if (app.OpenPack()) {
        std::vector<std::string> names;
        for (const auto& [name, entry] : app.PackIndex)
            names.push_back(name);
        for (const std::string& name : names) {
            size_t length = 0;
            const wxString file = wxString::FromUTF8(name);
            if (app.LoadFile(file, &length))
                app.ReleaseFile(nullptr, file, &length, true);
        }
    }
    app.ClearFileCache();
    app.ClosePack();
    app.PackFileName.clear();
    return 0;
}
