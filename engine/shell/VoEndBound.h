#pragma once
// The scripts that the game's end runs (the level-exit event's listeners and
// whatever they run in turn) still run, but under a bound: once they have
// run EndScriptSeconds, and at once when a further end request comes, the
// script machines' stop flag is raised (shell/VoFault.h), they stop as a
// request stops a script, and the end goes on.

// How long the scripts of the game's end may run.
inline constexpr int EndScriptSeconds = 4;

// The bound, for as long as the outermost of these lives: it starts the
// clock, and as it goes the stop flag stands as the requests alone say
// again. A watchdog thread raises the flag when the time is up, as the GUI
// thread may be inside a script that never returns.
class VoEndScriptBound {
public:
    VoEndScriptBound();
    ~VoEndScriptBound();
    VoEndScriptBound(const VoEndScriptBound&) = delete;
    VoEndScriptBound& operator=(const VoEndScriptBound&) = delete;
};
