#pragma once
// What the frame loop reads from outside: a monotonic millisecond clock and
// the joystick's state. Both are replaceable so the loop can be driven one
// frame at a time.

#include <cstdint>
#include <functional>

// One reading of the joystick: buttons (bit i while button i + 1 is down),
// the point-of-view hat in hundredths of a degree and the stick with its
// range.
struct VoJoystickState {
    uint32_t Buttons = 0;
    bool HasPov = false;
    int32_t Pov = -1;
    int32_t XMin = 0;
    int32_t XMax = 0;
    int32_t YMin = 0;
    int32_t YMax = 0;
    int32_t X = 0;
    int32_t Y = 0;
};

// Milliseconds of std::chrono::steady_clock.
int64_t VoMonotonicMillis();

// Reads the application's joystick; false when there is none usable.
bool VoReadAppJoystick(VoJoystickState& state);
using VoJoystickReader = std::function<bool(VoJoystickState&)>;
using VoClock = std::function<int64_t()>;
