#pragma once
// Calls back into the script that called a native: one of its public
// functions, found by exact name, run at once on its own machine with a few
// argument cells, nested inside the native.

#include <amx.h>

#include <initializer_list>

class VoScript;
class wxString;

// The index of the script's public function of exactly that name; -1 when
// the script is missing or has no such function.
int32_t VoFindCallback(const VoScript* script, const wxString& name);

// Pushes the arguments (given in the function's parameter order) and runs
// the function; its return value and error code are not used. False, with
// nothing pushed or run, when the machine's stack has no room left for the
// arguments. A fault escaping a native's guard inside the run is thrown on.
bool VoRunCallback(VoScript& script, int32_t index, std::initializer_list<cell> args);
