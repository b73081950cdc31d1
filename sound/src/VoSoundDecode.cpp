// Sound files from memory through libsndfile's virtual I/O. The reads are
// bounded by the block, so a damaged header cannot make libsndfile read past
// it, and the frames are read in chunks rather than trusting the header's
// frame count.
#include "VoSoundPcm.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace vosound {

namespace {

// The block that the callbacks below read from; Position stays between 0 and Length, because
// MemSeek refuses any target outside that range and MemRead never moves past Length.
struct MemoryFile {
    const uint8_t* Data;
    sf_count_t Length;
    sf_count_t Position;
};

sf_count_t MemLength(void* user)
{
    return static_cast<MemoryFile*>(user)->Length;
}

sf_count_t MemSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // Any whence other than SEEK_SET or SEEK_CUR counts from the end: SEEK_END with offset -4 on a
    // 100-byte block lands at 96.
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->Position : f->Length;
    sf_count_t target = base + offset;
    if (target < 0 || target > f->Length)
        return -1;
    f->Position = target;
    return target;
}

sf_count_t MemRead(void* out, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    if (count <= 0)
        return 0;
    // Reads are cut to what is left of the block, so asking for 4096 bytes at position 98 of 100
    // copies 2, and a read at the end copies 0.
    sf_count_t n = std::min(count, f->Length - f->Position);
    std::memcpy(out, f->Data + f->Position, size_t(n));
    f->Position += n;
    return n;
}

// The file is opened only for reading, so writes take no bytes.
sf_count_t MemWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t MemTell(void* user)
{
    return static_cast<MemoryFile*>(user)->Position;
}

}  // namespace

// Each frame's channels are summed in an int and divided with truncation, so channels of 100, 200
// and -50 give 250 / 3 = 83.
void DownmixToMono(Pcm& pcm)
{
    if (pcm.Channels <= 1)
        return;
    size_t frames = pcm.Frames();
    std::vector<int16_t> mono(frames);
    for (size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < pcm.Channels; ++c)
            sum += pcm.Samples[i * size_t(pcm.Channels) + size_t(c)];
        mono[i] = int16_t(sum / pcm.Channels);
    }
    pcm.Samples = std::move(mono);
    pcm.Channels = 1;
}

bool DecodeSoundFile(const void* data, size_t length, Pcm& out)
{
    out = Pcm{};
    if (!data || length == 0)
        return false;
    MemoryFile file{static_cast<const uint8_t*>(data), sf_count_t(length), 0};
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf)
        return false;
    // Capping channels at 64 keeps the chunk at no more than 4096 × 64 samples, whatever the
    // header claims.
    bool ok = info.channels >= 1 && info.channels <= 64 && info.samplerate >= kMinRate &&
              info.samplerate <= kMaxRate;
    if (ok) {
        const size_t chunkFrames = 4096;
        const size_t maxSamples = kMaxPcmBytes / sizeof(int16_t);
        std::vector<int16_t> chunk(chunkFrames * size_t(info.channels));
        for (;;) {
            sf_count_t got = sf_readf_short(sf, chunk.data(), sf_count_t(chunkFrames));
            if (got <= 0)
                break;
            size_t count = size_t(got) * size_t(info.channels);
            // The limit is checked before appending, so the buffer never grows past kMaxPcmBytes;
            // going over refuses the whole file rather than truncating it.
            if (out.Samples.size() + count > maxSamples) {
                ok = false;
                break;
            }
            out.Samples.insert(out.Samples.end(), chunk.begin(), chunk.begin() + ptrdiff_t(count));
        }
        // A read error, or a file that gave no frames at all, also fails.
        ok = ok && sf_error(sf) == SF_ERR_NO_ERROR && !out.Samples.empty();
    }
    sf_close(sf);
    if (!ok) {
        out = Pcm{};
        return false;
    }
    out.Channels = info.channels;
    out.Rate = info.samplerate;
    // Mono and stereo are kept as they are; three or more channels are averaged into one.
    if (out.Channels > 2)
        DownmixToMono(out);
    return true;
}

}  // namespace vosound
