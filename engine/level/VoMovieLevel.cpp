#include "level/VoMovieLevel.h"

#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoDiskPath.h"
#include "shell/VoEndBound.h"
#include "shell/VoFault.h"

#include <wx/colour.h>
#include <wx/file.h>
#include <wx/image.h>
#include <wx/stream.h>

#include <algorithm>
#include <cstdio>
#include <optional>

extern "C" {
#include <mpeg2.h>
#include <mpeg2convert.h>
}

namespace {

constexpr uint8_t ProgramEndCode = 0xB9;
constexpr uint8_t PackCode = 0xBA;
constexpr uint8_t VideoStreamCode = 0xE0;
// MPEG-1 packet headers carry at most this many bytes before their
// optional fields (start code, length and stuffing).
constexpr int32_t MaxStuffedLength = 23;

// Handed to the decoder once the file has no more bytes, so that it
// finishes the last picture of a stream that lacks its own end code.
constexpr uint8_t SequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};

bool IsStartCodePrefix(const uint8_t* h, int32_t have)
{
    static constexpr uint8_t prefix[3] = {0x00, 0x00, 0x01};
    for (int32_t i = 0; i < have && i < 3; ++i) {
        if (h[i] != prefix[i])
            return false;
    }
    return true;
}

int32_t PacketLength(const uint8_t* h)
{
    return (int32_t(h[4]) << 8) | h[5];
}

// A 33-bit time stamp from its five bytes as the systems layer stores it
// (marker bits dropped), kept to its low 32 bits.
uint32_t TimeStamp(const uint8_t* p)
{
    return (uint32_t(p[0] >> 1) & 7) << 30 | uint32_t(p[1]) << 22 | uint32_t(p[2] >> 1) << 15 |
           uint32_t(p[3]) << 7 | uint32_t(p[4] >> 1);
}

// What a video packet header tells, as far as `have` bytes of it are
// known. `length` is the whole header's length, or more bytes than known
// when the header goes on.
struct VideoHeader {
    int32_t length = 0;
    int32_t ptsAt = -1;
    int32_t dtsAt = -1;
    bool tooMuchStuffing = false;
};

VideoHeader ReadVideoHeader(const uint8_t* h, int32_t have)
{
    VideoHeader header;
    if (have < 7) {
        header.length = 7;
        return header;
    }
    if ((h[6] & 0xC0) == 0x80) {
        // MPEG-2: flags, header-data length, then the optional fields.
        if (have < 9) {
            header.length = 9;
            return header;
        }
        header.length = 9 + h[8];
        if (h[7] & 0x80)
            header.ptsAt = 9;
        if ((h[7] & 0xC0) == 0xC0)
            header.dtsAt = 14;
        // Time stamps must lie inside the header data.
        if (header.dtsAt >= 0 && header.dtsAt + 5 > header.length)
            header.dtsAt = -1;
        if (header.ptsAt >= 0 && header.ptsAt + 5 > header.length)
            header.ptsAt = header.dtsAt = -1;
        return header;
    }
    // MPEG-1: stuffing, an optional buffer size, then the time stamps.
    int32_t i = 6;
    while (true) {
        if (have <= i) {
            header.length = i + 1;
            return header;
        }
        if (h[i] != 0xFF)
            break;
        if (++i == MaxStuffedLength) {
            header.length = i;
            header.tooMuchStuffing = true;
            return header;
        }
    }
    if ((h[i] & 0xC0) == 0x40) {
        i += 2;
        if (have <= i) {
            header.length = i + 1;
            return header;
        }
    }
    if ((h[i] & 0xF0) == 0x20) {
        header.ptsAt = i;
        header.length = i + 5;
    } else if ((h[i] & 0xF0) == 0x30) {
        header.ptsAt = i;
        header.dtsAt = i + 5;
        header.length = i + 10;
    } else {
        header.length = i + 1;
    }
    return header;
}

// The length of the header gathered so far (start code known), or more
// than `have` while it goes on.
int32_t HeaderLength(const uint8_t* h, int32_t have)
{
    const uint8_t code = h[3];
    if (code == PackCode) {
        if (have < 5)
            return 5;
        if ((h[4] & 0xC0) == 0x40)
            return have < 14 ? 14 : 14 + (h[13] & 7);
        if ((h[4] & 0xF0) == 0x20)
            return 12;
        return 5;
    }
    if (code == VideoStreamCode)
        return ReadVideoHeader(h, have).length;
    if (code < ProgramEndCode)
        return 4;
    return 6;
}

} // namespace

VoMovieLevel::VoMovieLevel()
    : ReadBuffer(ReadChunk), FrameImage(std::make_unique<wxImage>())
{
}

VoMovieLevel::~VoMovieLevel()
{
    Stop();
    // A movie dropped while playing must not leave the application without
    // its own frames (the application object may be gone at program end).
    auto* app = static_cast<VoApp*>(wxApp::GetInstance());
    if (Decoder && app)
        app->RenderSuspended = false;
    CloseVideo();
}

void VoMovieLevel::SetMovieFile(const wxString& name)
{
    MovieFile = name;
}

bool VoMovieLevel::ClearLevel()
{
    VoLevel::ClearLevel();
    MovieFile.clear();
    return true;
}

bool VoMovieLevel::ReadLevel(VoReader& in, const wxString& levelName)
{
    if (!VoLevel::ReadLevel(in, levelName))
        return false;
    // A plain level file ends here: it names no movie.
    if (in.Remaining() == 0)
        return true;
    MovieFile = in.WideString();
    return in.Ok();
}

void VoMovieLevel::SaveLevelData(wxOutputStream& out)
{
    VoLevel::SaveLevelData(out);
    VoWriter name;
    name.WideString(MovieFile);
    VoWriteAll(out, name.Bytes());
}

int VoMovieLevel::FrameDurationMs(uint32_t framePeriod)
{
    return std::max<int>(1, int(framePeriod / 27000));
}

bool VoMovieLevel::FeedDecoder()
{
    if (!VideoFile || !VideoFile->IsOpened())
        return false;
    ssize_t got = VideoFile->Read(ReadBuffer.data(), ReadBuffer.size());
    if (got <= 0)
        return false;
    mpeg2_buffer(Decoder, ReadBuffer.data(), ReadBuffer.data() + got);
    return true;
}

void VoMovieLevel::SelectConversion()
{
    mpeg2_convert(Decoder, mpeg2convert_rgb24, nullptr);
}

void VoMovieLevel::NewSequence()
{
    // A new sequence may have let go of the frames decoded so far, the one
    // on display too: nothing is shown until a picture of this sequence is.
    PictureSeen = 0;
    SelectConversion();
}

void VoMovieLevel::CloseVideo()
{
    // The frame image shows the decoder's buffers: let go of them first.
    if (FrameImage)
        FrameImage->Destroy();
    if (Decoder)
        mpeg2_close(Decoder);
    Decoder = nullptr;
    DecoderInfo = nullptr;
    VideoFile.reset();
    EndFlushed = 0;
    PictureSeen = 0;
}

void VoMovieLevel::StartLevel()
{
    const std::string path = VoResolveDiskPath(MovieFile);
    if (path.empty())
        return;
    // A movie still playing ends before the next one starts.
    if (Decoder) {
        Stop();
        wxGetApp().RenderSuspended = false;
        CloseVideo();
    }
    Decoder = mpeg2_init();
    if (!Decoder)
        return;
    PicturesTaken = 0;
    VideoFile = std::make_unique<wxFile>();
    if (!VideoFile->Open(wxString::FromUTF8(path), wxFile::read)) {
        CloseVideo();
        return;
    }
    DecoderInfo = mpeg2_info(Decoder);

    while (true) {
        mpeg2_state_t state = mpeg2_parse(Decoder);
        if (state == STATE_BUFFER) {
            if (!FeedDecoder())
                break;
            continue;
        }
        if (state != STATE_SEQUENCE)
            continue;

        const mpeg2_sequence_t* sequence = DecoderInfo->sequence;
        const int interval = FrameDurationMs(sequence->frame_period);
        SelectConversion();
        VoApp& app = wxGetApp();
        app.RenderSuspended = true;
        app.Renderer->BeginFrame(false);
        FrameImage->Create(int(sequence->width), int(sequence->height), false);
        DemuxState = DemuxSkip;
        DemuxCount = 0;
        LastTick = Clock();
        wxTimer::Start(interval, wxTIMER_CONTINUOUS);
        return;
    }
    // No sequence header anywhere: the level stays unstarted.
    CloseVideo();
}

bool VoMovieLevel::ShowDisplayFrame()
{
    if (!PictureSeen)
        return false;
    const mpeg2_fbuf_t* frame = DecoderInfo ? DecoderInfo->display_fbuf : nullptr;
    const mpeg2_sequence_t* sequence = DecoderInfo ? DecoderInfo->sequence : nullptr;
    if (!frame || !frame->buf[0] || !sequence)
        return false;
    // The converted frame is always the current sequence's size, which a
    // new sequence header may have changed since the image was made.
    const int width = int(sequence->width);
    const int height = int(sequence->height);
    if (width <= 0 || height <= 0)
        return false;
    FrameImage->SetData(frame->buf[0], width, height, true);
    VoOpenGLRender& renderer = *wxGetApp().Renderer;
    renderer.DrawWxImage(*FrameImage, 0, 0, 0, 0.0f, wxColour(255, 255, 255, 255), 1.0f, 1.0f,
                         1.0f, false, false);
    renderer.SwapBuffers();
    return true;
}

void VoMovieLevel::Notify()
{
    if (Busy || !Decoder)
        return;
    // A fault code thrown in the tick ends the game as the frame loop ends
    // it on a fault.
    try {
        Tick();
    } catch (int code) {
        Busy = 0;
        EndAfterFault(code, wxS("Notify"));
    }
}

void VoMovieLevel::Tick()
{
    Busy = 1;
    bool exit = false;
    bool more = true;
    while (more) {
        switch (mpeg2_parse(Decoder)) {
        case STATE_BUFFER:
            if (FeedDecoder())
                break;
            if (!EndFlushed && PictureSeen) {
                // The file is used up: close the stream so that its last
                // picture is shown and the end is reported.
                EndFlushed = 1;
                std::copy(std::begin(SequenceEnd), std::end(SequenceEnd), ReadBuffer.begin());
                mpeg2_buffer(Decoder, ReadBuffer.data(), ReadBuffer.data() + sizeof SequenceEnd);
                break;
            }
            // Nothing more will come (or nothing began that the end could
            // finish): a damaged stream ends the level too.
            more = false;
            exit = true;
            break;
        case STATE_SEQUENCE:
            NewSequence();
            break;
        case STATE_PICTURE:
            PictureSeen = 1;
            ++PicturesTaken;
            break;
        case STATE_SLICE:
            ShowDisplayFrame();
            more = false;
            break;
        case STATE_END:
            ShowDisplayFrame();
            more = false;
            exit = true;
            break;
        case STATE_INVALID:
            // A picture the decoder passes over is this tick's picture too:
            // a stream of such pictures plays one per tick, not all at once.
            ++PicturesTaken;
            more = false;
            break;
        case STATE_INVALID_END:
            // A picture that ended without a frame to show.
            more = false;
            break;
        default:
            break;
        }
    }
    Busy = 0;
    if (!exit)
        return;
    // While the game ends around it (the window closed, an end request),
    // the scripts that the exit runs are bounded as the end's are.
    std::optional<VoEndScriptBound> bound;
    if (InExit || VoEndRequested())
        bound.emplace();
    ExitLevel();
}

void VoMovieLevel::ExitLevel()
{
    VoLevel::ExitLevel();
    Stop();
    FrameInterval = 0;
    wxGetApp().RenderSuspended = false;
    CloseVideo();
}

void VoMovieLevel::DecodeBuffer(const uint8_t* start, const uint8_t* end)
{
    if (!Decoder || start >= end)
        return;
    if (!DecoderInfo)
        DecoderInfo = mpeg2_info(Decoder);
    // The decoder only reads the range.
    mpeg2_buffer(Decoder, const_cast<uint8_t*>(start), const_cast<uint8_t*>(end));
    // Every picture the range completes is shown; the range is used up
    // before the next one is handed over.
    while (true) {
        switch (mpeg2_parse(Decoder)) {
        case STATE_BUFFER:
            return;
        case STATE_SEQUENCE:
            NewSequence();
            mpeg2_skip(Decoder, 0);
            break;
        case STATE_PICTURE:
            PictureSeen = 1;
            break;
        case STATE_SLICE:
        case STATE_END:
        case STATE_INVALID_END:
            ShowDisplayFrame();
            break;
        default:
            break;
        }
    }
}

void VoMovieLevel::TakeHeader(int32_t length)
{
    const uint8_t* h = DemuxHeaderBytes.data();
    const uint8_t code = h[3];
    DemuxState = DemuxHeader;
    DemuxCount = 0;
    if (code == PackCode) {
        if ((h[4] & 0xC0) != 0x40 && (h[4] & 0xF0) != 0x20)
            std::fputs("weird pack header\n", stderr);
        return;
    }
    if (code < ProgramEndCode)
        return;
    // The packet's bytes after the header: its length field counts from
    // the end of the length field itself.
    const int32_t rest = PacketLength(h) + 6 - length;
    if (code != VideoStreamCode) {
        DemuxState = DemuxSkip;
        DemuxCount = PacketLength(h);
        return;
    }
    const VideoHeader header = ReadVideoHeader(h, length);
    if (header.tooMuchStuffing) {
        std::fputs("too much stuffing\n", stderr);
        if (rest > 0) {
            DemuxState = DemuxSkip;
            DemuxCount = rest;
        }
        return;
    }
    if (header.ptsAt >= 0 && Decoder) {
        const uint32_t pts = TimeStamp(h + header.ptsAt);
        const uint32_t dts = header.dtsAt >= 0 ? TimeStamp(h + header.dtsAt) : pts;
        mpeg2_tag_picture(Decoder, pts, dts);
    }
    if (rest > 0) {
        DemuxState = DemuxData;
        DemuxCount = rest;
    }
}

int VoMovieLevel::Demux(const uint8_t* start, const uint8_t* end)
{
    if (!start || end < start)
        return 0;
    const uint8_t* p = start;
    uint8_t* h = DemuxHeaderBytes.data();
    while (true) {
        if (DemuxState != DemuxHeader) {
            const int32_t n = int32_t(std::min<ptrdiff_t>(DemuxCount, end - p));
            if (DemuxState == DemuxData && n > 0)
                DecodeBuffer(p, p + n);
            p += n;
            DemuxCount -= n;
            if (DemuxCount > 0)
                return 0;
            DemuxState = DemuxHeader;
            DemuxCount = 0;
            continue;
        }
        if (DemuxCount >= 4) {
            if (h[3] == ProgramEndCode) {
                DemuxCount = 0;
                return 1;
            }
            const int32_t need = HeaderLength(h, DemuxCount);
            if (need > int32_t(DemuxHeaderCapacity)) {
                // Cannot happen with the header forms above; drop it and
                // look for the next start code rather than overrun.
                DemuxCount = 0;
                continue;
            }
            if (DemuxCount >= need) {
                TakeHeader(need);
                continue;
            }
            if (p == end)
                return 0;
            const int32_t n = int32_t(std::min<ptrdiff_t>(need - DemuxCount, end - p));
            std::copy(p, p + n, h + DemuxCount);
            p += n;
            DemuxCount += n;
            continue;
        }
        if (p == end)
            return 0;
        // Look for a start code, one byte at a time.
        h[DemuxCount++] = *p++;
        while (DemuxCount > 0 && !IsStartCodePrefix(h, DemuxCount)) {
            std::copy(h + 1, h + DemuxCount, h);
            --DemuxCount;
        }
    }
}
