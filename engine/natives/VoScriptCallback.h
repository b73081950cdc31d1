#pragma once
// Calls back into the script that called a native: one of its public
// functions, found by exact name, run at once on its own machine with a few
// argument cells, nested inside the native.

#include <amx.h>

#include <initializer_list>
#include <string_view>

class VoScript;

// The index of the script's public function of exactly that name; -1 when
// the script is missing or has no such function.
int32_t VoFindCallback(const VoScript* script, std::wstring_view name);

// The one way a native calls back into a script: pushes the arguments
// (given in the function's parameter order) and runs the function; its
// return value and error code are not used. True only when the function
// ran. False, with nothing pushed or run, for a missing index, a script that
// was replaced (disposed of) meanwhile, or a machine whose stack has no room
// left for all the arguments. A fault escaping a native's guard inside the
// run is thrown on, for the calling native's guard.
bool VoRunCallback(VoScript& script, int32_t index, std::initializer_list<cell> args);
