/*
 * Checks the command-listener registry against table-driven cases. Each case replays its add and
 * remove steps on a fresh VoCommandListeners, then compares Snapshot for one code with the handles
 * it expects, in order. After that, Clear must leave that code with no listeners. The hand-written
 * rows cover removal from the middle, adding again, removal under a code the handle is not on,
 * moving a handle, and a handle added twice. One large row is built by loop.
 */
#include "script/VoScriptEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Steps on one registry: add (code, handle), or remove (code, handle) when
// `remove` is set.
struct Step {
    bool remove;
    int32_t code;
    int32_t handle;
};

// `what` labels the row in failure output. After `steps`, Snapshot(code) must equal `listed`
// exactly, order included.
struct ListenerCase {
    const char* what;
    std::vector<Step> steps;
    int32_t code;
    std::vector<int32_t> listed;
};

// Both ends are inclusive: Adds(5, 1, 3) gives add steps for handles 1, 2 and 3 under code 5.
std::vector<Step> Adds(int32_t code, int32_t first, int32_t last)
{
    std::vector<Step> steps;
    for (int32_t h = first; h <= last; ++h)
        steps.push_back({false, code, h});
    return steps;
}

std::vector<int32_t> Range(int32_t first, int32_t last)
{
    std::vector<int32_t> handles;
    for (int32_t h = first; h <= last; ++h)
        handles.push_back(h);
    return handles;
}

} // namespace

TEST(CommandListeners, KeepRegistrationOrderThroughRemovals)
{
    std::vector<ListenerCase> cases = {
        {"a removal from the middle", {{false, 7, 1}, {false, 7, 2}, {false, 7, 3}, {true, 7, 2}}, 7, {1, 3}},
        {"a listener added again goes last",
         {{false, 7, 1}, {false, 7, 2}, {false, 7, 3}, {true, 7, 1}, {false, 7, 1}}, 7, {2, 3, 1}},
        {"a removal under another code leaves the listener",
         {{false, 7, 1}, {false, 8, 2}, {true, 8, 1}, {true, 9, 1}}, 7, {1}},
        {"a listener moved to another code",
         {{false, 7, 1}, {false, 7, 2}, {true, 7, 1}, {false, 8, 1}}, 8, {1}},
        {"every listener removed", {{false, 7, 1}, {false, 7, 2}, {true, 7, 2}, {true, 7, 1}}, 7, {}},
        {"a handle listed twice leaves with both entries",
         {{false, 7, 1}, {false, 7, 2}, {false, 7, 1}, {true, 7, 1}, {false, 7, 3}}, 7, {2, 3}},
    };
    // Many listeners, most of them removed front and back alternately, the
    // rest keeping their order; then more added after them.
    ListenerCase many{"most of many removed", Adds(5, 1, 1000), 5, {}};
    // Each pass removes one handle from the front and one from the back. The 450 passes remove
    // 1..450 and 551..1000, leaving 451..550: the 100 handles Range(451, 550) expects, ahead of
    // the 2001..2003 added afterwards.
    for (int32_t i = 0; i < 450; ++i) {
        many.steps.push_back({true, 5, 1 + i});
        many.steps.push_back({true, 5, 1000 - i});
    }
    for (Step s : Adds(5, 2001, 2003))
        many.steps.push_back(s);
    many.listed = Range(451, 550);
    for (int32_t h : Range(2001, 2003))
        many.listed.push_back(h);
    cases.push_back(many);

    for (const ListenerCase& c : cases) {
        SCOPED_TRACE(c.what);
        VoCommandListeners listeners;
        for (const Step& s : c.steps) {
            if (s.remove)
                listeners.Remove(s.code, s.handle);
            else
                listeners.Add(s.code, s.handle);
        }
        EXPECT_EQ(listeners.Snapshot(c.code), c.listed);
        // Clear is checked on every row, so both a filled registry and one already emptied by
        // removals must snapshot empty afterwards.
        listeners.Clear();
        EXPECT_TRUE(listeners.Snapshot(c.code).empty());
    }
}
