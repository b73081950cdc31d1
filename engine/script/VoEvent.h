#pragma once
// An engine event: a code and eight arguments, delivered to the listeners
// that scripts register (VoScript::DispatchEvent, VoScript::PostEvent).

#include <cstdint>

// a1 is the target owner (0 for every listener), a3 the subject; a2, a4, a5
// and a6 are plain arguments; a7 and a8 the horizontal and vertical range
// (-1 for none). Objects travel as handles (VoObjectHandles). A listener's
// public function receives a3, a2, a4, a5, a6 in this order.
struct VoEvent {
    virtual ~VoEvent() = default;
    int32_t Code = 0;
    int32_t A1 = 0;
    int32_t A2 = 0;
    int32_t A3 = 0;
    int32_t A4 = 0;
    int32_t A5 = 0;
    int32_t A6 = 0;
    int32_t A7 = 0;
    int32_t A8 = 0;
};

// The codes the engine raises; scripts may raise any other code themselves.
// Code 0 means "not registered" and cannot be listened to.
enum VoEventCode : int32_t {
    EventCollisionEntity = 1,
    EventCollisionHidden = 2,
    EventCollision = 3,
    EventEntityRenderBegin = 4,
    EventEntityRenderEnd = 5,
    EventRenderEnd = 6,
    EventLevelStarted = 7,
    EventLevelExit = 8,
    EventRenderBegin = 9,
    EventSequenceWrapped = 10,
    EventGameKeyDown = 12,
    EventGameKeyUp = 13,
    EventJoystickDirection = 14,
    EventEntityDeleted = 15,
    EventKeyDown = 16,
    EventKeyUp = 17,
    EventEntityOverlapsSelected = 20,
    EventEntityMoved = 22,
    EventEntityClicked = 23,
};
