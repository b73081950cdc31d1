// Sample banks (".fsb") loaded from memory for 2D and 3D playing, on a
// loopback device.
#include "vosound/VoSound.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!vosound::InitLoopback(44100, 8)) {
        std::fprintf(stderr, "cannot open a loopback sound device\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (unsigned mode : {vosound::kMode2D, vosound::kMode3D}) {
        std::string reason;
        vosound::BankHandle bank = vosound::LoadBank(data, size, mode | vosound::kModeFromMemory, &reason);
        if (bank)
            vosound::FreeBank(bank);
    }
    return 0;
}
