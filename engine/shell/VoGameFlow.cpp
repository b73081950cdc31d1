#include "shell/VoGameFlow.h"

#include "shell/VoTextServer.h"

VoGameFlow::VoGameFlow() : TextServer(std::make_unique<VoTextServer>())
{
}

VoGameFlow::~VoGameFlow()
{
    // Last of the game's destructors: while its levels and entities went,
    // they still found it.
    if (TheGameFlow == this)
        TheGameFlow = nullptr;
}
