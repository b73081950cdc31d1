#pragma once
// The engine's sound layer: samples, sample banks, a fixed pool of playback
// channels and one 3D listener, over OpenAL Soft.
//
// Handles: samples and banks are 32-bit handles (slot plus reuse count), 0
// meaning none; channels are positive ints carrying a reuse count too. A
// handle whose object was freed, or whose channel was taken by a newer
// sound, finds nothing: every call given one does nothing and reports
// failure. Before a successful Init (and after a failed one) every call is a
// harmless no-op that returns none, -1 or false.
//
// 3D coordinates are left-handed: x to the right, y up, z forward (the
// listener's own frame when it faces +z with +y up). Volumes and pans run
// from 0 to 255; pan 128 is the centre.
//
// All calls may be made from any thread; they are serialised inside.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vosound {

using SampleHandle = uint32_t;
using BankHandle = uint32_t;

// The interface level this layer provides; callers that need a minimum
// level compare against it.
constexpr float kVersion = 3.75f;

// Channel selectors.
constexpr int kFreeChannel = -1;  // Play: take any free channel
constexpr int kUnmanaged = -2;    // a sample that its loader owns and frees
constexpr int kAllChannels = -3;  // Stop, SetPaused, SetVolume: every channel

// Sample and bank mode flags.
constexpr unsigned kMode8Bits = 0x0008;
constexpr unsigned kMode16Bits = 0x0010;
constexpr unsigned kModeMono = 0x0020;
constexpr unsigned kModeStereo = 0x0040;
constexpr unsigned kModeUnsigned = 0x0080;
constexpr unsigned kMode3D = 0x1000;        // positional: decoded to mono
constexpr unsigned kMode2D = 0x2000;        // plain: volume and pan
constexpr unsigned kModeFromMemory = 0x8000;

// Loop modes.
constexpr int kLoopOff = 1;
constexpr int kLoopNormal = 2;

// Last-error codes.
enum ErrorCode : int {
    kErrorNone = 0,
    kErrorNotReady = 2,     // no device: Init failed or was never called
    kErrorInit = 3,         // the device or its context could not be opened
    kErrorNoChannel = 6,    // every channel is busy
    kErrorBadHandle = 7,    // stale or unknown sample, bank or channel
    kErrorBadData = 10,     // data that cannot be decoded
    kErrorBadArgument = 11,
};

// Per-channel reverb properties: 18 four-byte fields in this order. Levels
// are in millibels (hundredths of a decibel, -10000 silent, 0 unchanged).
struct ChannelReverb {
    int32_t Direct = 0;               // direct path level, -10000..1000
    int32_t DirectHF = 0;             // direct path high frequencies, -10000..0
    int32_t Room = 0;                 // reverb send level, -10000..1000
    int32_t RoomHF = 0;               // reverb send high frequencies, -10000..0
    int32_t Obstruction = 0;          // direct path damping, -10000..0
    float ObstructionLFRatio = 0.0f;  // share of it on low frequencies, 0..1
    int32_t Occlusion = 0;            // damping of direct path and send, -10000..0
    float OcclusionLFRatio = 0.25f;   // 0..1
    float OcclusionRoomRatio = 1.5f;  // 0..10
    float OcclusionDirectRatio = 1.0f;  // 0..10
    int32_t Exclusion = 0;            // send damping, -10000..0
    float ExclusionLFRatio = 1.0f;    // 0..1
    int32_t OutsideVolumeHF = 0;      // cone outside high frequencies, -10000..0
    float DopplerFactor = 0.0f;       // 0..10 (accepted, not applied)
    float RolloffFactor = 0.0f;       // 0..10, added to a 3D channel's roll-off of 1
    float RoomRolloffFactor = 0.0f;   // 0..10
    float AirAbsorptionFactor = 1.0f; // 0..10
    uint32_t Flags = 0x7;             // kReverbDirectHFAuto | kReverbRoomAuto | kReverbRoomHFAuto
};
constexpr uint32_t kReverbDirectHFAuto = 0x1;
constexpr uint32_t kReverbRoomAuto = 0x2;
constexpr uint32_t kReverbRoomHFAuto = 0x4;

// The record from 18 raw 32-bit words in field order: integer fields take
// the word, float fields the float with the word's bits.
ChannelReverb ChannelReverbFromWords(const uint32_t words[18]);

// Device life cycle. Init opens the default output device; InitDevice opens
// a named one; InitLoopback opens a device that renders only on request
// (RenderLoopback), at `mixRate` Hz in interleaved float stereo. Each fails
// (false, and LastError says why) when no device opens; a second Init
// without Close fails.
bool Init(int mixRate, int maxChannels, unsigned flags);
bool InitDevice(const char* deviceName, int mixRate, int maxChannels, unsigned flags);
bool InitLoopback(int mixRate, int maxChannels);
bool RenderLoopback(float* stereoOut, int frames);
// Opens the default device and creates its context on a thread of its own,
// ahead of an Init with the same figures, which then takes them over
// instead of opening them itself (creating a context takes tens of
// milliseconds). Nothing is ready until that Init. InitDevice with a name,
// InitLoopback, Close and DropPrepared close what was prepared.
void Prepare(int mixRate, int maxChannels);
void DropPrepared();
// A fault that the program's signal handlers throw as an int, caught at the
// top of a thread of this layer (Prepare's): the thread ends, what it was to
// open counts as not opened (the Init that would take it over fails), and
// the handler, when one is set, is told the code and the thread's work
// ("vosound::Prepare") on that thread before it ends.
using ThreadFaultHandler = void (*)(int code, const char* work);
void SetThreadFaultHandler(ThreadFaultHandler handler);
// Stops everything, frees every sample and bank and closes the device.
void Close();
bool IsReady();
// Whether per-channel reverb is available on this device.
bool HasReverb();
float Version();
int LastError();

// Global settings.
void SetEffectsMasterVolume(int volume);
// Game units per metre (scales the speed of sound for Doppler shifts).
void SetDistanceFactor(float unitsPerMetre);
// The factor in effect: 1 after Init, 0 without a device.
float GetDistanceFactor();

// Samples from a memory block (".wav", ".ogg" and whatever libsndfile
// decodes). The data is copied: the caller may free it at once.
SampleHandle LoadSample(const void* data, size_t length, unsigned mode);
void FreeSample(SampleHandle sample);
bool SetSampleMinMaxDistance(SampleHandle sample, float minDistance, float maxDistance);
// Frames, channels and rate of a sample (false for none).
bool GetSampleFormat(SampleHandle sample, int* frames, int* channels, int* rate);

// Sample banks (".fsb"). Bank samples belong to their bank: FreeSample
// refuses them and FreeBank frees them. A bank whose header or sample
// headers are damaged is refused (LastError kErrorBadData), and `reason`,
// when given, says what is wrong with it.
BankHandle LoadBank(const void* data, size_t length, unsigned mode, std::string* reason = nullptr);
void FreeBank(BankHandle bank);
SampleHandle BankSample(BankHandle bank, int index);
int BankSampleCount(BankHandle bank);

// Channels. Play starts `sample` on a free channel (channel kFreeChannel),
// paused when asked, and returns the channel or -1 (LastError
// kErrorNoChannel when every channel is busy). A new channel starts at
// full volume, centre pan, the sample's distances, no reverb, and loops
// when the sample's bank says so (sound files: loop off). A bank sample
// with loop points plays from its start to its loop end, then repeats the
// loop (forward, or back and forth) while the channel loops; with loop off
// it plays through to its end.
int Play(int channel, SampleHandle sample, bool startPaused);
bool Stop(int channel);
bool SetPaused(int channel, bool paused);
bool SetVolume(int channel, int volume);
bool SetPan(int channel, int pan);
bool SetLoopMode(int channel, int loopMode);
bool SetChannelMinMaxDistance(int channel, float minDistance, float maxDistance);
bool SetChannelAttributes(int channel, const float position[3], const float velocity[3]);
bool SetChannelReverb(int channel, const ChannelReverb& properties);
bool IsPlaying(int channel);
bool IsPaused(int channel);

// What a channel was asked to do, as the mixer holds it. Position and
// distances are those of 3D channels (zero for 2D ones); Rolloff is the
// distance roll-off in force, RoomRolloff and AirAbsorption those of the
// reverb (zero without it).
struct ChannelState {
    int Volume = 0;  // 0..255
    int Pan = 128;   // 0..255, as last set on a 2D channel
    bool Paused = false;
    bool Looping = false;
    bool Is3D = false;
    float Position[3] = {0, 0, 0};
    float MinDistance = 0.0f;
    float MaxDistance = 0.0f;
    float Rolloff = 0.0f;
    float RoomRolloff = 0.0f;
    float AirAbsorption = 0.0f;
};
// False (and `out` untouched) for a channel that plays nothing.
bool GetChannelState(int channel, ChannelState& out);

// The listener: position, velocity, forward and top vectors. Kept until
// the next Update, which applies it.
void SetListener(const float position[3], const float velocity[3], float forwardX, float forwardY,
                 float forwardZ, float topX, float topY, float topZ);
void Update();

}  // namespace vosound
