// The abnormal-termination fault as the engine raises it (code 4), for test
// programs linked before the fault handlers are. Weak: the engine's own
// definition wins wherever it is linked in.
#include "shell/VoFault.h"

__attribute__((weak)) void VoAbortFault(const char*, const char*, int)
{
    throw int(4);
}
