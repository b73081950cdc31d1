#pragma once
// A level that plays an MPEG-1 or MPEG-2 video stream instead of a scene:
// each timer tick decodes one picture and draws it, once complete, at the
// top left of the canvas; the level exits itself at the end of the
// stream. Its level file is an ordinary level file followed by the video
// file's name.

#include "level/VoLevel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct mpeg2dec_s;
struct mpeg2_info_s;
class wxFile;
class wxImage;

class VoMovieLevel : public VoLevel {
public:
    VoMovieLevel();
    ~VoMovieLevel() override;

    // Bytes read from the video file per chunk.
    static constexpr size_t ReadChunk = 32000;
    // Longest program-stream header kept between calls of Demux: a packet
    // header of 9 bytes plus 255 bytes of header data.
    static constexpr size_t DemuxHeaderCapacity = 264;
    enum DemuxStates : int32_t { DemuxHeader = 0, DemuxData = 1, DemuxSkip = 2 };

    void SetMovieFile(const wxString& name);

    // Lifecycle overrides.
    void Notify() override;
    bool ClearLevel() override;
    bool ReadLevel(VoReader& in, const wxString& levelName) override;
    void SaveLevelData(wxOutputStream& out) override;
    void StartLevel() override;
    void ExitLevel() override;

    // MPEG program-stream demultiplexer: hands the video packets' payload
    // to DecodeBuffer, keeping partial headers and payloads between calls.
    // Answers 1 at the program end code, else 0 once the range is used up.
    int Demux(const uint8_t* start, const uint8_t* end);
    void DecodeBuffer(const uint8_t* start, const uint8_t* end);

    // Milliseconds a frame stays on screen for a frame period in 27 MHz
    // ticks; never below 1.
    static int FrameDurationMs(uint32_t framePeriod);

    wxString MovieFile;
    std::vector<uint8_t> ReadBuffer;
    mpeg2dec_s* Decoder = nullptr;
    const mpeg2_info_s* DecoderInfo = nullptr;
    std::unique_ptr<wxFile> VideoFile;
    uint8_t Busy = 0;
    // Set once the end of the video file was handed to the decoder.
    uint8_t EndFlushed = 0;
    // Set once the decoder has begun a picture: before that its display
    // frame may name buffers it never filled.
    uint8_t PictureSeen = 0;
    // Pictures the decoder has begun or passed over since the movie
    // started; a timer tick takes at most one.
    uint32_t PicturesTaken = 0;
    std::unique_ptr<wxImage> FrameImage;

    int32_t DemuxState = DemuxHeader;
    // Header state: bytes gathered in DemuxHeaderBytes; data and skip
    // states: bytes of the packet still to come.
    int32_t DemuxCount = 0;
    std::array<uint8_t, DemuxHeaderCapacity> DemuxHeaderBytes{};

private:
    // The work of one timer tick: decodes until a picture is shown, and
    // exits the level at the end of the stream.
    void Tick();
    // The next chunk of the video file to the decoder; false at the end.
    bool FeedDecoder();
    void SelectConversion();
    void NewSequence();
    // Draws the decoder's display frame, if it has one, and ends the frame.
    bool ShowDisplayFrame();
    void CloseVideo();
    // The demultiplexer's work on one complete header.
    void TakeHeader(int32_t length);
};
