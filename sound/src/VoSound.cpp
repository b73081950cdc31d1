// The sound layer over OpenAL Soft: one device and context, samples as AL
// buffers, a fixed pool of sources as channels, an EFX reverb slot that
// channels send to once their reverb properties are set.
#include "vosound/VoSound.h"

#include "VoSoundPcm.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vosound {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kSpeedOfSound = 343.3f;
constexpr int kMaxChannelsLimit = 255;
constexpr size_t kMaxSlots = 0xFFFE;

// A loaded sample: its AL buffers, plus the format and distances that Play and GetSampleFormat
// read. A freed slot is reused, and Gen tells its old handles from its new ones.
struct SampleSlot {
    ALuint Buffer = 0;
    // A ping-pong loop, unrolled: the sample up to its loop end, then the
    // loop backwards, looping forward over both. Used while a channel loops.
    ALuint PingPongBuffer = 0;
    // Set when the bank entry has a loop (ping-pong included); SetupChannel then starts every
    // channel of the sample looping.
    bool LoopByDefault = false;
    // Raised by TakeSlot each time the slot is handed out; the high half of a handle must equal
    // it.
    uint16_t Gen = 0;
    bool Used = false;
    bool Is3D = false;
    float MinDistance = 1.0f;
    float MaxDistance = 1000000000.0f;
    // The bank that loaded the sample, or 0 for LoadSample; FreeSample refuses samples that have
    // an owner.
    BankHandle Owner = 0;
    // The format after any downmix AddSample did, as GetSampleFormat reports it.
    int Frames = 0;
    int Channels = 0;
    int Rate = 0;
};

// A bank: its sample handles in entry order, with 0 where an entry had no data or failed to load.
struct BankSlot {
    uint16_t Gen = 0;
    bool Used = false;
    std::vector<SampleHandle> Samples;
};

// One AL source from the fixed pool that OpenContext creates, with two lowpass filters when EFX is
// present.
struct Channel {
    ALuint Source = 0;
    // The dry path filter and the reverb send filter; both stay 0 without EFX.
    ALuint DirectFilter = 0;
    ALuint SendFilter = 0;
    // Raised by Play up to 0x7FFFFF, so a handle from an earlier play on this source no longer
    // matches.
    uint32_t Gen = 0;
    // Active is set by Play and cleared by Detach. A Paused channel counts as busy whatever state
    // its source is in.
    bool Active = false;
    bool Paused = false;
    bool Is3D = false;
    bool Stereo = false;
    // 0..255 with 128 as centre, as last applied; GetChannelState reports it.
    int Pan = 128;
    SampleHandle Sample = 0;
};

// Kept in the caller's left-handed coordinates; ApplyListener converts them when it pushes them to
// AL.
struct Listener {
    float Position[3] = {0, 0, 0};
    float Velocity[3] = {0, 0, 0};
    float Forward[3] = {0, 0, 1};
    float Top[3] = {0, 1, 0};
};

// All mutable state, guarded by Mutex, which every public call takes before it touches AL or the
// slots.
struct State {
    std::mutex Mutex;
    ALCdevice* Device = nullptr;
    ALCcontext* Context = nullptr;
    // Set only by InitLoopback; RenderLoopback refuses to run without it.
    bool Loopback = false;
    // True only while the device has EFX and CreateReverb succeeded; reverb calls fail without it.
    bool Efx = false;
    // Whether the context supports AL_EXT_STEREO_ANGLES; stereo pan does nothing without it.
    bool StereoAngles = false;
    ALuint ReverbEffect = 0;
    ALuint ReverbSlot = 0;
    std::vector<SampleSlot> Samples;
    std::vector<BankSlot> Banks;
    std::vector<Channel> Channels;
    std::vector<uint32_t> ChannelGens;  // outlive Close, so old handles stay stale
    // SetListener writes here, and Update pushes it to AL only while ListenerDirty is set.
    Listener PendingListener;
    bool ListenerDirty = false;
    // Units per metre as last set; OpenContext resets it to 1.
    float DistanceFactor = 1.0f;
    // The last error code: failed calls set it, and some successful calls reset it to kErrorNone.
    int Error = kErrorNone;
};

State& S()
{
    static State state;
    return state;
}

// Every call that reaches AL checks this first; without a context it records kErrorNotReady.
bool Ready(State& s)
{
    if (s.Context)
        return true;
    s.Error = kErrorNotReady;
    return false;
}

// Handles: generation in the high 16 bits, slot + 1 in the low 16 bits.
uint32_t MakeHandle(size_t index, uint16_t gen)
{
    // Example: slot 1 with generation 3 gives 0x00030002. The low half is never 0, so handle 0
    // never names a slot.
    return (uint32_t(gen) << 16) | uint32_t(index + 1);
}

// Gives the slot only when it is in use and its generation matches. Handle 0, an index past the
// end, a freed slot and a slot reused since the handle was made all give null.
template <class Slot>
Slot* FindSlot(std::vector<Slot>& slots, uint32_t handle)
{
    size_t index = (handle & 0xFFFF);
    if (index == 0 || index > slots.size())
        return nullptr;
    Slot& slot = slots[index - 1];
    return slot.Used && slot.Gen == (handle >> 16) ? &slot : nullptr;
}

// Returns the first unused slot, appending one when all are taken. The slot is wiped and its
// generation raised, so old handles to it go stale. Returns SIZE_MAX once kMaxSlots are in use.
template <class Slot>
size_t TakeSlot(std::vector<Slot>& slots)
{
    size_t index = 0;
    while (index < slots.size() && slots[index].Used)
        ++index;
    if (index == slots.size()) {
        if (slots.size() >= kMaxSlots)
            return SIZE_MAX;
        slots.emplace_back();
    }
    Slot& slot = slots[index];
    // A new slot starts at generation 0, so its first handout gives 1; the wrap from 0xFFFF also
    // goes to 1, which keeps 0 out of use.
    uint16_t gen = uint16_t(slot.Gen == 0xFFFF ? 1 : slot.Gen + 1);
    slot = Slot{};
    slot.Gen = gen;
    slot.Used = true;
    return index;
}

// Millibels to linear gain: -2000 gives 0.1, 0 gives 1, and any positive level is clamped to 1.
float MillibelsToGain(float mb)
{
    return std::clamp(std::pow(10.0f, mb / 2000.0f), 0.0f, 1.0f);
}

// Our coordinates are left-handed (z forward), OpenAL's right-handed.
void ToAl(const float in[3], float out[3])
{
    // Only z changes: (1, 2, 3) becomes (1, 2, -3).
    out[0] = in[0];
    out[1] = in[1];
    out[2] = -in[2];
}

bool Finite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// --- channels --------------------------------------------------------------

void Detach(Channel& ch)
{
    // Stopping the source and unbinding its buffer lets that buffer be deleted; OpenAL refuses to
    // delete a buffer still attached to a source.
    alSourceStop(ch.Source);
    alSourcei(ch.Source, AL_BUFFER, 0);
    ch.Active = false;
    ch.Paused = false;
    // Pan and Sample go back to their defaults, so a free channel keeps nothing from its last
    // sound.
    ch.Pan = 128;
    ch.Sample = 0;
}

// Whether the channel holds a sound; a sound that played to its end frees it.
bool InUse(Channel& ch)
{
    if (!ch.Active)
        return false;
    if (ch.Paused)
        return true;
    // Nothing polls the sources. A finished sound is found and its channel freed here, whenever a
    // call or Play's scan asks about that channel.
    ALint state = AL_STOPPED;
    alGetSourcei(ch.Source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
        Detach(ch);
        return false;
    }
    return true;
}

int ChannelHandle(size_t index, uint32_t gen)
{
    // The generation sits above an 8-bit index: index 2 with generation 5 gives 0x502, which is
    // 1282. Play keeps the generation within 1..0x7FFFFF, so the handle is positive and fits an
    // int.
    return int((gen << 8) | uint32_t(index));
}

Channel* FindChannel(State& s, int handle)
{
    if (!Ready(s))
        return nullptr;
    size_t index = size_t(handle) & 0xFF;
    // A non-positive handle, an index past the pool, a stale generation or a sound that has ended
    // all give kErrorBadHandle.
    if (handle <= 0 || index >= s.Channels.size() || s.Channels[index].Gen != uint32_t(handle) >> 8 ||
        !InUse(s.Channels[index])) {
        s.Error = kErrorBadHandle;
        return nullptr;
    }
    return &s.Channels[index];
}

// Runs `fn` on one channel or, for kAllChannels, on every busy one.
template <class Fn>
bool ForChannels(int handle, Fn fn)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    // For kAllChannels the result is true whenever the context is ready, whatever fn returns for
    // each channel; for a single handle it is fn's own result.
    if (handle == kAllChannels) {
        if (!Ready(s))
            return false;
        for (Channel& ch : s.Channels)
            if (InUse(ch))
                fn(s, ch);
        return true;
    }
    Channel* ch = FindChannel(s, handle);
    if (!ch)
        return false;
    return fn(s, *ch);
}

// Places a mono 2D source on the unit circle in front of the listener. A stereo source instead
// turns its two speaker angles, or does not move at all without AL_EXT_STEREO_ANGLES.
void ApplyPan(State& s, Channel& ch, int pan)
{
    ch.Pan = std::clamp(pan, 0, 255);
    // x runs from -1 at pan 0 (clamped from -128/127) to 1 at pan 255, and pan 128 gives 0.
    float x = std::clamp((float(pan) - 128.0f) / 127.0f, -1.0f, 1.0f);
    if (ch.Stereo) {
        if (s.StereoAngles) {
            // At x = 0 the angles stay at plus and minus pi/6; at x = 1 both shift by pi/3, giving
            // {-pi/6, -pi/2}.
            float shift = x * (kPi / 3.0f);
            ALfloat angles[2] = {kPi / 6.0f - shift, -kPi / 6.0f - shift};
            alSourcefv(ch.Source, AL_STEREO_ANGLES, angles);
        }
        return;
    }
    // Pan 255 gives position (1, 0, 0) and pan 128 gives (0, 0, -1), straight ahead in AL's frame.
    // The distance is always 1, so panning never changes loudness through distance.
    alSource3f(ch.Source, AL_POSITION, x, 0.0f, -std::sqrt(1.0f - x * x));
}

// Puts a reused channel back to no reverb: no filters, no send to the reverb slot, room rolloff
// and air absorption at 0, and outer cone HF gain at 1.
void ResetReverb(State& s, Channel& ch)
{
    if (!s.Efx)
        return;
    alSourcei(ch.Source, AL_DIRECT_FILTER, AL_FILTER_NULL);
    alSource3i(ch.Source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    alSourcef(ch.Source, AL_ROOM_ROLLOFF_FACTOR, 0.0f);
    alSourcef(ch.Source, AL_AIR_ABSORPTION_FACTOR, 0.0f);
    alSourcef(ch.Source, AL_CONE_OUTER_GAINHF, 1.0f);
}

// The buffer a channel of this sample plays, looping or not.
ALuint BufferFor(const SampleSlot& sample, bool looping)
{
    // Falls back to the plain buffer when the sample has no ping-pong copy, so this works for
    // every sample.
    return looping && sample.PingPongBuffer ? sample.PingPongBuffer : sample.Buffer;
}

// Prepares a channel that Play has just claimed: binds the sample's buffer and looping, resets
// gain, pitch and velocity, sets the distance model for 2D or 3D, and clears any reverb.
void SetupChannel(State& s, Channel& ch, const SampleSlot& sample)
{
    ALuint src = ch.Source;
    // The rewind leaves the source in AL_INITIAL, which SetPaused and SetLoopMode test to spot a
    // channel that has not started yet.
    alSourceRewind(src);
    alSourcei(src, AL_BUFFER, ALint(BufferFor(sample, sample.LoopByDefault)));
    alSourcei(src, AL_LOOPING, sample.LoopByDefault ? AL_TRUE : AL_FALSE);
    alSourcef(src, AL_GAIN, 1.0f);
    alSourcef(src, AL_PITCH, 1.0f);
    alSource3f(src, AL_VELOCITY, 0, 0, 0);
    // A 3D source is placed in the world at the origin until SetChannelAttributes moves it, and
    // fades by the sample's min and max distances.
    if (sample.Is3D) {
        alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
        alSource3f(src, AL_POSITION, 0, 0, 0);
        alSourcef(src, AL_REFERENCE_DISTANCE, sample.MinDistance);
        alSourcef(src, AL_MAX_DISTANCE, sample.MaxDistance);
        alSourcef(src, AL_ROLLOFF_FACTOR, 1.0f);
    } else {
        // A 2D source follows the listener and has no rolloff, so only gain and pan shape what is
        // heard.
        alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(src, AL_ROLLOFF_FACTOR, 0.0f);
        alSourcef(src, AL_REFERENCE_DISTANCE, 1.0f);
        alSourcef(src, AL_MAX_DISTANCE, 1000000000.0f);
        ApplyPan(s, ch, 128);
    }
    ResetReverb(s, ch);
}

// Converts each vector to AL's frame; orientation goes to AL as six floats, forward first and then
// up.
void ApplyListener(const Listener& l)
{
    float p[3], v[3], f[3], t[3];
    ToAl(l.Position, p);
    ToAl(l.Velocity, v);
    ToAl(l.Forward, f);
    ToAl(l.Top, t);
    alListenerfv(AL_POSITION, p);
    alListenerfv(AL_VELOCITY, v);
    ALfloat orientation[6] = {f[0], f[1], f[2], t[0], t[1], t[2]};
    alListenerfv(AL_ORIENTATION, orientation);
}

// --- device ----------------------------------------------------------------

void DeleteSampleBuffer(State& s, SampleSlot& sample)
{
    // Every channel bound to either buffer is detached first, playing or not, because a bound
    // buffer cannot be deleted.
    for (Channel& ch : s.Channels) {
        ALint buffer = 0;
        alGetSourcei(ch.Source, AL_BUFFER, &buffer);
        if (buffer && (ALuint(buffer) == sample.Buffer || ALuint(buffer) == sample.PingPongBuffer))
            Detach(ch);
    }
    if (sample.Buffer)
        alDeleteBuffers(1, &sample.Buffer);
    if (sample.PingPongBuffer)
        alDeleteBuffers(1, &sample.PingPongBuffer);
    sample.Buffer = sample.PingPongBuffer = 0;
    // Gen stays as it is, so the sample's handles fail FindSlot from now on; TakeSlot raises it
    // when the slot is reused.
    sample.Used = false;
}

// Releases every AL object and the device, then resets the state for a later Init. OpenContext
// also calls it to unwind a failed open, where the context or device may already be null.
void Teardown(State& s)
{
    if (s.Context) {
        // Samples go first, while the sources still exist, so each buffer can be unbound before it
        // is deleted.
        for (SampleSlot& sample : s.Samples)
            if (sample.Used)
                DeleteSampleBuffer(s, sample);
        for (Channel& ch : s.Channels) {
            Detach(ch);
            alDeleteSources(1, &ch.Source);
            if (s.Efx) {
                alDeleteFilters(1, &ch.DirectFilter);
                alDeleteFilters(1, &ch.SendFilter);
            }
        }
        if (s.Efx) {
            // The slot is deleted before the effect it holds.
            alDeleteAuxiliaryEffectSlots(1, &s.ReverbSlot);
            alDeleteEffects(1, &s.ReverbEffect);
        }
        // The context is made non-current before it is destroyed.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(s.Context);
    }
    if (s.Device)
        alcCloseDevice(s.Device);
    // Banks and samples keep their Gen while marked unused, so handles from before Close are still
    // stale after the next Init.
    for (BankSlot& bank : s.Banks)
        bank = BankSlot{bank.Gen, false, {}};
    for (SampleSlot& sample : s.Samples)
        sample.Used = false;
    // Close has already copied the channel generations into ChannelGens.
    s.Channels.clear();
    s.Device = nullptr;
    s.Context = nullptr;
    s.Loopback = false;
    s.Efx = false;
    s.ReverbEffect = s.ReverbSlot = 0;
    s.ListenerDirty = false;
    s.PendingListener = Listener{};
}

// Makes one reverb effect in one auxiliary slot, and every channel's send points at that slot. Any
// AL error returns false, and OpenContext then switches Efx off.
bool CreateReverb(State& s)
{
    // Clears any earlier error, so the check below covers only these four calls.
    alGetError();
    alGenEffects(1, &s.ReverbEffect);
    alEffecti(s.ReverbEffect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    alGenAuxiliaryEffectSlots(1, &s.ReverbSlot);
    alAuxiliaryEffectSloti(s.ReverbSlot, AL_EFFECTSLOT_EFFECT, ALint(s.ReverbEffect));
    return alGetError() == AL_NO_ERROR;
}

int ChannelCount(int maxChannels)
{
    // 0 becomes 1 and 300 becomes 255.
    return std::clamp(maxChannels, 1, kMaxChannelsLimit);
}

// Builds the zero-terminated attribute list for alcCreateContext. The mix rate is clamped to
// 8000..192000 Hz.
std::vector<ALCint> ContextAttributes(ALCdevice* device, bool loopback, int mixRate, int maxChannels)
{
    std::vector<ALCint> attrs = {ALC_FREQUENCY, std::clamp(mixRate, 8000, 192000)};
    const int count = ChannelCount(maxChannels);
    // Mono and stereo source limits are each set to the pool size, so the pool may hold all-mono
    // or all-stereo sounds.
    attrs.insert(attrs.end(), {ALC_MONO_SOURCES, count, ALC_STEREO_SOURCES, count});
    if (alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE)
        attrs.insert(attrs.end(), {ALC_MAX_AUXILIARY_SENDS, 1});
    if (alcIsExtensionPresent(device, "ALC_SOFT_HRTF"))
        attrs.insert(attrs.end(), {ALC_HRTF_SOFT, ALC_FALSE});
    if (loopback) {
        // A loopback context needs an explicit render format: stereo float, the one InitLoopback
        // checks and RenderLoopback writes.
        attrs.insert(attrs.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                   ALC_FLOAT_SOFT});
        if (alcIsExtensionPresent(device, "ALC_SOFT_output_limiter"))
            attrs.insert(attrs.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    }
    // The list terminator.
    attrs.push_back(0);
    return attrs;
}

// Atomic because the prepare thread reads it while the caller may set it.
std::atomic<ThreadFaultHandler> g_threadFaultHandler{nullptr};

// The default device and its context, opened ahead of Init on a thread of
// their own: creating a context clears all of the library's voices, which
// takes tens of milliseconds.
class PreparedDevice {
public:
    ~PreparedDevice() { Drop(); }

    // Does nothing while a thread is running or a device is held, so a second Prepare before
    // TakeOver or Drop keeps the first figures.
    void Start(int mixRate, int maxChannels)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_thread.joinable() || m_device)
            return;
        m_mixRate = mixRate;
        m_maxChannels = maxChannels;
        // The thread captures this; Join in TakeOver, Drop and the destructor ends it before the
        // members are read.
        m_thread = std::thread([this] { Open(); });
    }

    // Hands a device and context opened with these figures to `s`, or
    // closes what was opened with others. False when there were none;
    // `faulted` then tells whether the opening ended in a fault.
    bool TakeOver(State& s, int mixRate, int maxChannels, bool& faulted)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Waits for the opening to finish, so the check below sees its outcome.
        Join();
        faulted = m_faulted;
        // Only the same mixRate and maxChannels match. Prepare(44100, 32) followed by Init(48000,
        // 32) closes the prepared device and makes Init open one afresh.
        const bool match = m_device && m_context && mixRate == m_mixRate && maxChannels == m_maxChannels;
        if (match) {
            s.Device = m_device;
            s.Context = m_context;
            m_device = nullptr;
            m_context = nullptr;
        }
        // Closes whatever was not handed over and clears the fault flag for the next Start.
        Close();
        return match;
    }

    void Drop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Join();
        Close();
    }

private:
    // The thread's work. A fault code ends it with nothing taken over: a
    // device opened before the fault is closed by the taker.
    void Open()
    {
        try {
            m_device = alcOpenDevice(nullptr);
            if (m_device)
                m_context = alcCreateContext(
                    m_device, ContextAttributes(m_device, false, m_mixRate, m_maxChannels).data());
        } catch (int code) {
            m_faulted = true;
            if (const ThreadFaultHandler handler = g_threadFaultHandler.load())
                handler(code, "vosound::Prepare");
        }
    }

    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    void Close()
    {
        if (m_context)
            alcDestroyContext(m_context);
        if (m_device)
            alcCloseDevice(m_device);
        m_context = nullptr;
        m_device = nullptr;
        m_faulted = false;
    }

    std::mutex m_mutex;
    std::thread m_thread;
    int m_mixRate = 0;
    int m_maxChannels = 0;
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    bool m_faulted = false;
};

// A function-local static; its destructor joins any running prepare thread.
PreparedDevice& Prepared()
{
    static PreparedDevice prepared;
    return prepared;
}

// Makes the context of `s.Device` current and sets up the channels; the
// context is created here unless one was prepared for the device.
bool OpenContext(State& s, int mixRate, int maxChannels)
{
    // Opening the device failed, either here or in the caller.
    if (!s.Device) {
        s.Loopback = false;
        s.Error = kErrorInit;
        return false;
    }
    // Asked of the device before any context exists.
    s.Efx = alcIsExtensionPresent(s.Device, "ALC_EXT_EFX") == ALC_TRUE;
    const int count = ChannelCount(maxChannels);
    // A prepared context already exists. A loopback device never has one, since InitLoopback drops
    // the prepared device first.
    if (!s.Context)
        s.Context = alcCreateContext(s.Device, ContextAttributes(s.Device, s.Loopback, mixRate, count).data());
    if (!s.Context || !alcMakeContextCurrent(s.Context)) {
        Teardown(s);
        s.Error = kErrorInit;
        return false;
    }
    // Inverse clamped distance: a 3D sound is at full level within its reference (min) distance
    // and stops fading beyond its max distance.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alSpeedOfSound(kSpeedOfSound);
    s.DistanceFactor = 1.0f;
    s.StereoAngles = alIsExtensionPresent("AL_EXT_STEREO_ANGLES") == AL_TRUE;
    // Without the reverb objects Efx stays false; playback still works, but reverb calls fail.
    if (s.Efx)
        s.Efx = CreateReverb(s);
    // ChannelGens only grows, so it keeps generations for channels from an earlier, larger pool.
    s.ChannelGens.resize(std::max<size_t>(s.ChannelGens.size(), size_t(count)));
    for (int i = 0; i < count; ++i) {
        Channel ch;
        alGetError();
        alGenSources(1, &ch.Source);
        // Stops at the first source AL refuses. A pool smaller than asked is kept as long as it
        // holds at least one channel.
        if (alGetError() != AL_NO_ERROR)
            break;
        if (s.Efx) {
            alGenFilters(1, &ch.DirectFilter);
            alFilteri(ch.DirectFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            alGenFilters(1, &ch.SendFilter);
            alFilteri(ch.SendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        }
        // 0 for an index never opened before; Play raises it to at least 1 before making a handle.
        ch.Gen = s.ChannelGens[size_t(i)];
        s.Channels.push_back(ch);
    }
    if (s.Channels.empty()) {
        Teardown(s);
        s.Error = kErrorInit;
        return false;
    }
    // Sends the default listener to AL; PendingListener is already at its default after Teardown.
    ApplyListener(Listener{});
    alListenerf(AL_GAIN, 1.0f);
    s.Error = kErrorNone;
    return true;
}

// An AL buffer of the frames, with loop points [start, end) when they are
// not the whole buffer; 0 when the mixer refuses the data.
ALuint MakeBuffer(const Pcm& pcm, const int16_t* frames, size_t count, size_t loopStart, size_t loopEnd)
{
    ALuint buffer = 0;
    // Clears earlier errors, so the single check below covers the gen, data and loop-point calls.
    alGetError();
    alGenBuffers(1, &buffer);
    ALenum format = pcm.Channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    // The size is in bytes: frames times channels times 2. For example, 1000 stereo frames give
    // 4000 bytes.
    alBufferData(buffer, format, frames, ALsizei(count * size_t(pcm.Channels) * sizeof(int16_t)), pcm.Rate);
    // Loop points are set only when they cut the buffer; a loop over the whole buffer keeps AL's
    // default points.
    if (loopEnd > loopStart && (loopStart > 0 || loopEnd < count)) {
        ALint points[2] = {ALint(loopStart), ALint(loopEnd)};
        alBufferiv(buffer, AL_LOOP_POINTS_SOFT, points);
    }
    if (alGetError() != AL_NO_ERROR) {
        if (buffer)
            alDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

// The sample up to its loop end, then the loop's inner frames backwards:
// looping over [start, end] forward and back becomes a forward loop.
ALuint MakePingPongBuffer(const Pcm& pcm, size_t start, size_t end)
{
    size_t ch = size_t(pcm.Channels);
    // Example: start 2, end 5 copies frames 0..5, then appends 4 and 3, giving 8 frames. Loop
    // points [2, 8) then play 2, 3, 4, 5, 4, 3 and repeat. Frame end must exist in the sample.
    std::vector<int16_t> frames(pcm.Samples.begin(), pcm.Samples.begin() + ptrdiff_t((end + 1) * ch));
    // Counts down from end - 1 to start + 1, so neither turning frame is played twice in a row.
    for (size_t f = end; f-- > start + 1;)
        frames.insert(frames.end(), pcm.Samples.begin() + ptrdiff_t(f * ch),
                      pcm.Samples.begin() + ptrdiff_t((f + 1) * ch));
    size_t count = frames.size() / ch;
    return MakeBuffer(pcm, frames.data(), count, start, count);
}

SampleHandle AddSample(State& s, Pcm& pcm, bool is3D, BankHandle owner, const BankEntry* loop = nullptr)
{
    // 3D sounds are downmixed before the buffer is made, since they are played as point sources.
    if (is3D)
        DownmixToMono(pcm);
    size_t index = TakeSlot(s.Samples);
    if (index == SIZE_MAX) {
        s.Error = kErrorBadArgument;
        return 0;
    }
    SampleSlot& slot = s.Samples[index];
    bool hasLoop = loop && loop->Loop != LoopKind::Off;
    size_t loopStart = hasLoop ? loop->LoopStart : 0;
    // A bank's loop end is inclusive and AL's is exclusive, so LoopEnd 99 becomes 100.
    size_t loopEnd = hasLoop ? loop->LoopEnd + 1 : 0;
    slot.Buffer = MakeBuffer(pcm, pcm.Samples.data(), pcm.Frames(), loopStart, loopEnd);
    // Ping-pong needs at least one inner frame to reverse. If this buffer fails it stays 0, and
    // BufferFor falls back to the plain loop.
    if (slot.Buffer && hasLoop && loop->Loop == LoopKind::PingPong && loop->LoopEnd > loop->LoopStart + 1)
        slot.PingPongBuffer = MakePingPongBuffer(pcm, loop->LoopStart, loop->LoopEnd);
    if (!slot.Buffer) {
        slot = SampleSlot{slot.Gen};
        s.Error = kErrorBadData;
        return 0;
    }
    // Set for ping-pong loops too, so their channels start on the unrolled buffer.
    slot.LoopByDefault = hasLoop;
    slot.Is3D = is3D;
    slot.Owner = owner;
    slot.Frames = int(pcm.Frames());
    slot.Channels = pcm.Channels;
    slot.Rate = pcm.Rate;
    return MakeHandle(index, slot.Gen);
}

// Deletes each of the bank's samples that still resolves; 0 entries and stale handles are skipped.
void FreeBankLocked(State& s, BankSlot& bank)
{
    for (SampleHandle h : bank.Samples)
        if (SampleSlot* sample = FindSlot(s.Samples, h))
            DeleteSampleBuffer(s, *sample);
    bank.Samples.clear();
    bank.Used = false;
}

bool ValidReverb(const ChannelReverb& r)
{
    // Levels are millibels from -10000 up to a ceiling: 1000 for Direct and Room, 0 for the rest.
    // Ratios must be finite and within [0, hi].
    auto level = [](int32_t v, int32_t hi) { return v >= -10000 && v <= hi; };
    auto ratio = [](float v, float hi) { return std::isfinite(v) && v >= 0.0f && v <= hi; };
    return level(r.Direct, 1000) && level(r.DirectHF, 0) && level(r.Room, 1000) && level(r.RoomHF, 0) &&
           level(r.Obstruction, 0) && ratio(r.ObstructionLFRatio, 1) && level(r.Occlusion, 0) &&
           ratio(r.OcclusionLFRatio, 1) && ratio(r.OcclusionRoomRatio, 10) &&
           ratio(r.OcclusionDirectRatio, 10) && level(r.Exclusion, 0) && ratio(r.ExclusionLFRatio, 1) &&
           level(r.OutsideVolumeHF, 0) && ratio(r.DopplerFactor, 10) && ratio(r.RolloffFactor, 10) &&
           ratio(r.RoomRolloffFactor, 10) && ratio(r.AirAbsorptionFactor, 10);
}

void ApplyReverb(State& s, Channel& ch, const ChannelReverb& r)
{
    // Obstruction damps the direct path, exclusion the reverb send,
    // occlusion both; each splits into a part on all frequencies (its
    // low-frequency ratio) and the rest on high frequencies only.
    float occlusionDirect = float(r.Occlusion) * r.OcclusionDirectRatio;
    // Example: Occlusion -1000 with OcclusionDirectRatio 1 and OcclusionLFRatio 0.25 adds -250 to
    // direct and -750 to directHF.
    float occlusionRoom = float(r.Occlusion) * r.OcclusionRoomRatio;
    float direct = float(r.Direct) + float(r.Obstruction) * r.ObstructionLFRatio +
                   occlusionDirect * r.OcclusionLFRatio;
    float directHF = float(r.DirectHF) + float(r.Obstruction) * (1.0f - r.ObstructionLFRatio) +
                     occlusionDirect * (1.0f - r.OcclusionLFRatio);
    float room = float(r.Room) + occlusionRoom * r.OcclusionLFRatio + float(r.Exclusion) * r.ExclusionLFRatio;
    float roomHF = float(r.RoomHF) + occlusionRoom * (1.0f - r.OcclusionLFRatio) +
                   float(r.Exclusion) * (1.0f - r.ExclusionLFRatio);

    // The summed levels become the gains of the two lowpass filters: overall gain and
    // high-frequency gain.
    alFilterf(ch.DirectFilter, AL_LOWPASS_GAIN, MillibelsToGain(direct));
    alFilterf(ch.DirectFilter, AL_LOWPASS_GAINHF, MillibelsToGain(directHF));
    alFilterf(ch.SendFilter, AL_LOWPASS_GAIN, MillibelsToGain(room));
    alFilterf(ch.SendFilter, AL_LOWPASS_GAINHF, MillibelsToGain(roomHF));
    alSourcei(ch.Source, AL_DIRECT_FILTER, ALint(ch.DirectFilter));
    // Send 0 goes to the reverb slot through the send filter; this is the step that starts a
    // channel's reverb.
    alSource3i(ch.Source, AL_AUXILIARY_SEND_FILTER, ALint(s.ReverbSlot), 0, ALint(ch.SendFilter));
    // 3D channels get rolloff 1 + RolloffFactor; 2D channels keep the rolloff 0 that SetupChannel
    // gave them.
    if (ch.Is3D)
        alSourcef(ch.Source, AL_ROLLOFF_FACTOR, 1.0f + r.RolloffFactor);
    alSourcef(ch.Source, AL_ROOM_ROLLOFF_FACTOR, r.RoomRolloffFactor);
    alSourcef(ch.Source, AL_AIR_ABSORPTION_FACTOR, r.AirAbsorptionFactor);
    alSourcef(ch.Source, AL_CONE_OUTER_GAINHF, MillibelsToGain(float(r.OutsideVolumeHF)));
    // Each flag picks whether AL adjusts that gain by itself.
    alSourcei(ch.Source, AL_DIRECT_FILTER_GAINHF_AUTO, (r.Flags & kReverbDirectHFAuto) ? AL_TRUE : AL_FALSE);
    alSourcei(ch.Source, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, (r.Flags & kReverbRoomAuto) ? AL_TRUE : AL_FALSE);
    alSourcei(ch.Source, AL_AUXILIARY_SEND_FILTER_GAINHF_AUTO,
              (r.Flags & kReverbRoomHFAuto) ? AL_TRUE : AL_FALSE);
}

bool Normal3(const float v[3])
{
    // True when the vector is finite and longer than 1e-6.
    return Finite3(v) && (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) > 1e-12f;
}

}  // namespace

// --- public calls ----------------------------------------------------------

ChannelReverb ChannelReverbFromWords(const uint32_t w[18])
{
    // The ratio and factor words hold float bit patterns, copied unchanged into a float.
    auto f = [](uint32_t bits) {
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    };
    ChannelReverb r;
    // Level words are read as signed, so 0xFFFFFC18 becomes -1000.
    r.Direct = int32_t(w[0]);
    r.DirectHF = int32_t(w[1]);
    r.Room = int32_t(w[2]);
    r.RoomHF = int32_t(w[3]);
    r.Obstruction = int32_t(w[4]);
    r.ObstructionLFRatio = f(w[5]);
    r.Occlusion = int32_t(w[6]);
    r.OcclusionLFRatio = f(w[7]);
    r.OcclusionRoomRatio = f(w[8]);
    r.OcclusionDirectRatio = f(w[9]);
    r.Exclusion = int32_t(w[10]);
    r.ExclusionLFRatio = f(w[11]);
    r.OutsideVolumeHF = int32_t(w[12]);
    r.DopplerFactor = f(w[13]);
    r.RolloffFactor = f(w[14]);
    r.RoomRolloffFactor = f(w[15]);
    r.AirAbsorptionFactor = f(w[16]);
    r.Flags = w[17];
    return r;
}

bool Init(int mixRate, int maxChannels, unsigned flags)
{
    return InitDevice(nullptr, mixRate, maxChannels, flags);
}

bool InitDevice(const char* deviceName, int mixRate, int maxChannels, unsigned /*flags*/)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    // A second Init without Close fails and leaves the open device as it is.
    if (s.Context) {
        s.Error = kErrorInit;
        return false;
    }
    s.Loopback = false;
    // A named device never uses the prepared default device, so that device is closed.
    if (deviceName)
        Prepared().Drop();
    bool faulted = false;
    // For the default device, the prepared one is taken when its figures match; otherwise a device
    // is opened here.
    if (deviceName || !Prepared().TakeOver(s, mixRate, maxChannels, faulted)) {
        // The opening that faulted is not tried again.
        if (faulted) {
            s.Error = kErrorInit;
            return false;
        }
        // May be null; OpenContext then reports kErrorInit.
        s.Device = alcOpenDevice(deviceName);
    }
    return OpenContext(s, mixRate, maxChannels);
}

bool InitLoopback(int mixRate, int maxChannels)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (s.Context) {
        s.Error = kErrorInit;
        return false;
    }
    // The prepared device is a normal one and cannot serve loopback, so it is closed.
    Prepared().Drop();
    s.Device = alcLoopbackOpenDeviceSOFT(nullptr);
    s.Loopback = true;
    // The rate is clamped the same way as in ContextAttributes, so the format checked is the one
    // later requested.
    if (s.Device && !alcIsRenderFormatSupportedSOFT(s.Device, std::clamp(mixRate, 8000, 192000),
                                                    ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        Teardown(s);
        s.Error = kErrorInit;
        return false;
    }
    return OpenContext(s, mixRate, maxChannels);
}

bool RenderLoopback(float* stereoOut, int frames)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (!Ready(s) || !s.Loopback || !stereoOut || frames <= 0)
        return false;
    // Writes frames interleaved stereo float frames, so stereoOut must hold 2 * frames floats.
    alcRenderSamplesSOFT(s.Device, stereoOut, frames);
    return true;
}

void Prepare(int mixRate, int maxChannels)
{
    // Starts opening the default device on a background thread; a later Init with the same figures
    // takes it over.
    Prepared().Start(mixRate, maxChannels);
}

void DropPrepared()
{
    Prepared().Drop();
}

void SetThreadFaultHandler(ThreadFaultHandler handler)
{
    g_threadFaultHandler.store(handler);
}

void Close()
{
    // Waits for any prepare thread before taking the state lock.
    DropPrepared();
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    // Saves each channel's generation by pool index before Teardown clears the pool.
    for (Channel& ch : s.Channels)
        s.ChannelGens[size_t(&ch - s.Channels.data())] = ch.Gen;
    Teardown(s);
}

bool IsReady()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    return s.Context != nullptr;
}

bool HasReverb()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    return s.Context && s.Efx;
}

float Version()
{
    return kVersion;
}

int LastError()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    return s.Error;
}

void SetEffectsMasterVolume(int volume)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    // Volume 0..255 maps to listener gain 0..1, which scales every channel.
    if (Ready(s))
        alListenerf(AL_GAIN, float(std::clamp(volume, 0, 255)) / 255.0f);
}

void SetDistanceFactor(float unitsPerMetre)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (!Ready(s))
        return;
    // Bad input is rejected without changing anything.
    if (!std::isfinite(unitsPerMetre) || unitsPerMetre <= 0.0f) {
        s.Error = kErrorBadArgument;
        return;
    }
    // Within these bounds the speed of sound and the metre stay finite and
    // agree with each other (the mixer needs both).
    unitsPerMetre = std::clamp(unitsPerMetre, 1e-4f, 1e6f);
    // Sound travels `unitsPerMetre` times as many units per second; the
    // reverb's distance model works in metres.
    alSpeedOfSound(kSpeedOfSound * unitsPerMetre);
    // Example: 100 units per metre gives a speed of sound of 34330 units per second and 0.01
    // metres per unit.
    if (s.Efx)
        alListenerf(AL_METERS_PER_UNIT, 1.0f / unitsPerMetre);
    s.DistanceFactor = unitsPerMetre;
}

float GetDistanceFactor()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    // 0 while closed.
    return s.Context ? s.DistanceFactor : 0.0f;
}

SampleHandle LoadSample(const void* data, size_t length, unsigned mode)
{
    State& s = S();
    {
        std::lock_guard<std::mutex> lock(s.Mutex);
        // Checked early, so nothing is decoded without a context.
        if (!Ready(s))
            return 0;
    }
    // Decoding runs outside the lock: it may take a while.
    Pcm pcm;
    bool decoded = DecodeSoundFile(data, length, pcm);
    std::lock_guard<std::mutex> lock(s.Mutex);
    // Checked again because Close may have run during the decode; the decoded sound is then
    // dropped.
    if (!Ready(s))
        return 0;
    if (!decoded) {
        s.Error = kErrorBadData;
        return 0;
    }
    // Samples from LoadSample have owner 0, so FreeSample may free them.
    return AddSample(s, pcm, (mode & kMode3D) != 0, 0);
}

void FreeSample(SampleHandle sample)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (!Ready(s))
        return;
    SampleSlot* slot = FindSlot(s.Samples, sample);
    // A bank's samples are freed only through FreeBank.
    if (!slot || slot->Owner) {
        s.Error = kErrorBadHandle;
        return;
    }
    DeleteSampleBuffer(s, *slot);
}

bool SetSampleMinMaxDistance(SampleHandle sample, float minDistance, float maxDistance)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (!Ready(s))
        return false;
    SampleSlot* slot = FindSlot(s.Samples, sample);
    if (!slot || !std::isfinite(minDistance) || !std::isfinite(maxDistance) || minDistance < 0 ||
        maxDistance < 0) {
        s.Error = slot ? kErrorBadArgument : kErrorBadHandle;
        return false;
    }
    // Only new plays read these; channels already playing keep their distances.
    slot->MinDistance = minDistance;
    slot->MaxDistance = maxDistance;
    return true;
}

bool GetSampleFormat(SampleHandle sample, int* frames, int* channels, int* rate)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    // A bad handle gives false here without setting an error.
    SampleSlot* slot = Ready(s) ? FindSlot(s.Samples, sample) : nullptr;
    if (!slot)
        return false;
    if (frames)
        *frames = slot->Frames;
    if (channels)
        *channels = slot->Channels;
    if (rate)
        *rate = slot->Rate;
    return true;
}

BankHandle LoadBank(const void* data, size_t length, unsigned mode, std::string* reason)
{
    State& s = S();
    {
        std::lock_guard<std::mutex> lock(s.Mutex);
        if (!Ready(s))
            return 0;
    }
    std::vector<BankEntry> entries;
    bool read = ReadSampleBank(static_cast<const uint8_t*>(data), length, entries, reason);
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (!Ready(s))
        return 0;
    if (!read) {
        s.Error = kErrorBadData;
        return 0;
    }
    size_t index = TakeSlot(s.Banks);
    if (index == SIZE_MAX) {
        s.Error = kErrorBadArgument;
        return 0;
    }
    // The handle is made before the samples so each one records the bank as its owner.
    BankHandle handle = MakeHandle(index, s.Banks[index].Gen);
    std::vector<SampleHandle> samples;
    for (BankEntry& e : entries) {
        // Entries without channels keep their place with handle 0, so BankSample indices follow
        // entry order.
        SampleHandle h = e.Data.Channels ? AddSample(s, e.Data, (mode & kMode3D) != 0, handle, &e) : 0;
        // Skips entries that failed to load, since FindSlot gives null for handle 0.
        if (SampleSlot* slot = FindSlot(s.Samples, h)) {
            slot->MinDistance = e.MinDistance;
            slot->MaxDistance = e.MaxDistance;
        }
        samples.push_back(h);
    }
    s.Banks[index].Samples = std::move(samples);
    // Reset even when some entries failed to load.
    s.Error = kErrorNone;
    return handle;
}

void FreeBank(BankHandle bank)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (!Ready(s))
        return;
    if (BankSlot* slot = FindSlot(s.Banks, bank))
        FreeBankLocked(s, *slot);
    else
        s.Error = kErrorBadHandle;
}

SampleHandle BankSample(BankHandle bank, int index)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (!Ready(s))
        return 0;
    BankSlot* slot = FindSlot(s.Banks, bank);
    // A bad bank handle gives kErrorBadHandle, and an index out of range gives kErrorBadArgument.
    if (!slot || index < 0 || size_t(index) >= slot->Samples.size()) {
        s.Error = slot ? kErrorBadArgument : kErrorBadHandle;
        return 0;
    }
    return slot->Samples[size_t(index)];
}

int BankSampleCount(BankHandle bank)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    BankSlot* slot = Ready(s) ? FindSlot(s.Banks, bank) : nullptr;
    // Gives 0 for a bad handle without setting an error.
    return slot ? int(slot->Samples.size()) : 0;
}

int Play(int channel, SampleHandle sample, bool startPaused)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (!Ready(s))
        return -1;
    SampleSlot* slot = FindSlot(s.Samples, sample);
    // Only kFreeChannel is accepted as the channel argument.
    if (!slot || channel != kFreeChannel) {
        s.Error = slot ? kErrorBadArgument : kErrorBadHandle;
        return -1;
    }
    // InUse frees channels whose sound has ended as the scan passes them; the first free channel
    // by index wins.
    auto free = std::find_if(s.Channels.begin(), s.Channels.end(), [](Channel& ch) { return !InUse(ch); });
    if (free == s.Channels.end()) {
        s.Error = kErrorNoChannel;
        return -1;
    }
    Channel& ch = *free;
    // Keeps the generation within 1..0x7FFFFF, so ChannelHandle stays a positive int.
    ch.Gen = ch.Gen >= 0x7FFFFF ? 1 : ch.Gen + 1;
    ch.Active = true;
    ch.Paused = startPaused;
    ch.Is3D = slot->Is3D;
    ch.Stereo = slot->Channels == 2;
    ch.Sample = sample;
    SetupChannel(s, ch, *slot);
    if (!startPaused)
        alSourcePlay(ch.Source);
    s.Error = kErrorNone;
    return ChannelHandle(size_t(free - s.Channels.begin()), ch.Gen);
}

bool Stop(int channel)
{
    // With kAllChannels every busy channel stops and becomes free.
    return ForChannels(channel, [](State&, Channel& ch) {
        Detach(ch);
        return true;
    });
}

bool SetPaused(int channel, bool paused)
{
    return ForChannels(channel, [paused](State&, Channel& ch) {
        ALint state = AL_INITIAL;
        alGetSourcei(ch.Source, AL_SOURCE_STATE, &state);
        // Pausing acts only on a playing source. Resuming plays a source that was started paused
        // (still initial) or paused, and never restarts one already playing.
        if (paused && state == AL_PLAYING)
            alSourcePause(ch.Source);
        else if (!paused && ch.Paused && (state == AL_INITIAL || state == AL_PAUSED))
            alSourcePlay(ch.Source);
        // The flag changes even when the source did not, for example when pausing a channel that
        // was started paused.
        ch.Paused = paused;
        return true;
    });
}

bool SetVolume(int channel, int volume)
{
    float gain = float(std::clamp(volume, 0, 255)) / 255.0f;
    return ForChannels(channel, [gain](State&, Channel& ch) {
        alSourcef(ch.Source, AL_GAIN, gain);
        return true;
    });
}

bool SetPan(int channel, int pan)
{
    return ForChannels(channel, [pan](State& s, Channel& ch) {
        // 3D channels ignore pan but still report success.
        if (!ch.Is3D)
            ApplyPan(s, ch, pan);
        return true;
    });
}

bool SetLoopMode(int channel, int loopMode)
{
    // Other modes fail without setting an error code.
    if (loopMode != kLoopOff && loopMode != kLoopNormal)
        return false;
    return ForChannels(channel, [loopMode](State& s, Channel& ch) {
        bool looping = loopMode == kLoopNormal;
        // A ping-pong sample changes buffers; that can only happen before
        // the channel has started.
        ALint state = AL_PLAYING;
        alGetSourcei(ch.Source, AL_SOURCE_STATE, &state);
        const SampleSlot* sample = FindSlot(s.Samples, ch.Sample);
        // The plain and ping-pong buffers are switched only while the source is still AL_INITIAL,
        // that is, after Play with startPaused.
        if (sample && sample->PingPongBuffer && state == AL_INITIAL)
            alSourcei(ch.Source, AL_BUFFER, ALint(BufferFor(*sample, looping)));
        alSourcei(ch.Source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        return true;
    });
}

bool SetChannelMinMaxDistance(int channel, float minDistance, float maxDistance)
{
    if (!std::isfinite(minDistance) || !std::isfinite(maxDistance) || minDistance < 0 || maxDistance < 0)
        return false;
    return ForChannels(channel, [=](State&, Channel& ch) {
        // A 2D channel gives false; under kAllChannels that result is ignored.
        if (!ch.Is3D)
            return false;
        alSourcef(ch.Source, AL_REFERENCE_DISTANCE, minDistance);
        alSourcef(ch.Source, AL_MAX_DISTANCE, maxDistance);
        return true;
    });
}

bool SetChannelAttributes(int channel, const float position[3], const float velocity[3])
{
    // A null pointer leaves that attribute unchanged; non-finite values reject the whole call.
    if ((position && !Finite3(position)) || (velocity && !Finite3(velocity)))
        return false;
    return ForChannels(channel, [=](State&, Channel& ch) {
        if (!ch.Is3D)
            return false;
        float al[3];
        if (position) {
            ToAl(position, al);
            alSourcefv(ch.Source, AL_POSITION, al);
        }
        if (velocity) {
            ToAl(velocity, al);
            alSourcefv(ch.Source, AL_VELOCITY, al);
        }
        return true;
    });
}

bool SetChannelReverb(int channel, const ChannelReverb& properties)
{
    // An invalid set is rejected before any channel is touched.
    if (!ValidReverb(properties))
        return false;
    return ForChannels(channel, [&](State& s, Channel& ch) {
        if (!s.Efx)
            return false;
        ApplyReverb(s, ch, properties);
        return true;
    });
}

bool IsPlaying(int channel)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    Channel* ch = FindChannel(s, channel);
    // A sound that has ended counts as not playing, and FindChannel then records kErrorBadHandle.
    return ch && !ch->Paused;
}

bool IsPaused(int channel)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    Channel* ch = FindChannel(s, channel);
    return ch && ch->Paused;
}

bool GetChannelState(int channel, ChannelState& out)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    Channel* ch = FindChannel(s, channel);
    if (!ch)
        return false;
    ChannelState st;
    ALfloat gain = 0, value = 0;
    alGetSourcef(ch->Source, AL_GAIN, &gain);
    // A gain of 0.5 gives 127.5, which rounds to 128.
    st.Volume = int(std::lround(gain * 255.0f));
    st.Pan = ch->Pan;
    st.Paused = ch->Paused;
    ALint looping = AL_FALSE;
    alGetSourcei(ch->Source, AL_LOOPING, &looping);
    st.Looping = looping == AL_TRUE;
    st.Is3D = ch->Is3D;
    // 2D channels leave position and distances at the ChannelState defaults.
    if (ch->Is3D) {
        ALfloat al[3] = {0, 0, 0};
        alGetSourcefv(ch->Source, AL_POSITION, al);
        ToAl(al, st.Position);  // the flip is its own inverse
        alGetSourcef(ch->Source, AL_REFERENCE_DISTANCE, &st.MinDistance);
        alGetSourcef(ch->Source, AL_MAX_DISTANCE, &st.MaxDistance);
    }
    alGetSourcef(ch->Source, AL_ROLLOFF_FACTOR, &value);
    st.Rolloff = value;
    if (s.Efx) {
        alGetSourcef(ch->Source, AL_ROOM_ROLLOFF_FACTOR, &st.RoomRolloff);
        alGetSourcef(ch->Source, AL_AIR_ABSORPTION_FACTOR, &st.AirAbsorption);
    }
    out = st;
    return true;
}

void SetListener(const float position[3], const float velocity[3], float forwardX, float forwardY,
                 float forwardZ, float topX, float topY, float topZ)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (!Ready(s))
        return;
    Listener& l = s.PendingListener;
    // A null or non-finite position or velocity quietly keeps the previous value.
    if (position && Finite3(position))
        std::copy(position, position + 3, l.Position);
    if (velocity && Finite3(velocity))
        std::copy(velocity, velocity + 3, l.Velocity);
    float forward[3] = {forwardX, forwardY, forwardZ};
    float top[3] = {topX, topY, topZ};
    // A zero or parallel pair has no orientation: keep the previous one.
    float cross[3] = {forward[1] * top[2] - forward[2] * top[1], forward[2] * top[0] - forward[0] * top[2],
                      forward[0] * top[1] - forward[1] * top[0]};
    // Forward (0, 0, 1) with top (0, 1, 0) gives cross (-1, 0, 0) and is accepted. Top (0, 0, 2)
    // is parallel, so the cross product is 0 and the old orientation is kept.
    if (Normal3(forward) && Normal3(top) && Normal3(cross)) {
        std::copy(forward, forward + 3, l.Forward);
        std::copy(top, top + 3, l.Top);
    }
    // Marked dirty even when nothing changed; AL sees the listener only at the next Update.
    s.ListenerDirty = true;
}

void Update()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.Mutex);
    // Runs only while there is a context and SetListener has run since the last push.
    if (!Ready(s) || !s.ListenerDirty)
        return;
    ApplyListener(s.PendingListener);
    s.ListenerDirty = false;
}

}  // namespace vosound
