// The program-stream demultiplexer: pack headers of both forms, video
// packets with time stamps, other streams skipped, the program end, and
// headers and payloads split anywhere between buffers.
#include "MovieTestSupport.h"
#include "VideoTestEncoder.h"

#include "level/VoMovieLevel.h"

#include <gtest/gtest.h>
#include <wx/image.h>

extern "C" {
#include <mpeg2.h>
}

#include <string>
#include <vector>

namespace {

const VoTestColour Red{200, 40, 40};
const VoTestColour Green{40, 180, 60};
const VoTestColour Blue{30, 60, 220};

// Three pictures, the left macroblock red, green, blue in turn; no end
// code. The decoder shows a picture once the one after it is complete, so
// the first is the last one shown, while the second one is the picture
// it has just put up for display.
std::vector<uint8_t> ThreePictures()
{
    VoTestVideo video;
    video.Width = 32;
    video.Height = 16;
    video.Frames = 3;
    video.EndCode = false;
    video.Colour = [](int frame, int column, int) {
        const VoTestColour colours[] = {Red, Green, Blue};
        return column == 0 ? colours[frame] : VoTestColour{128, 128, 128};
    };
    return EncodeTestVideo(video);
}

// The stream cut before each picture: the headers, then one piece per
// picture.
std::vector<std::vector<uint8_t>> Pieces(const std::vector<uint8_t>& stream)
{
    std::vector<size_t> cuts = PictureOffsets(stream);
    cuts.push_back(stream.size());
    std::vector<std::vector<uint8_t>> pieces;
    size_t from = 0;
    for (size_t cut : cuts) {
        pieces.emplace_back(stream.begin() + from, stream.begin() + cut);
        from = cut;
    }
    return pieces;
}

// Picture time stamps that use all 32 bits.
uint32_t Pts(int picture)
{
    return 0xC1234567u + uint32_t(picture) * 3600u;
}
uint32_t Dts(int picture)
{
    return 0x81234567u + uint32_t(picture) * 3600u;
}

struct Feed {
    int returned = 0;
    // Calls that answered 1, counted from 0; -1 for none.
    int endCall = -1;
    int calls = 0;
};

Feed DemuxInChunks(VoMovieLevel& level, const std::vector<uint8_t>& bytes, size_t chunk)
{
    Feed feed;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t n = std::min(chunk, bytes.size() - at);
        const int answer = level.Demux(bytes.data() + at, bytes.data() + at + n);
        if (answer == 1 && feed.endCall < 0)
            feed.endCall = feed.calls;
        feed.returned |= answer;
        ++feed.calls;
    }
    return feed;
}

class MovieDemux : public MovieTest {
protected:
    MovieDemux()
    {
        Level.Decoder = mpeg2_init();
        Level.DecoderInfo = mpeg2_info(Level.Decoder);
    }

    // The left macroblock of the frame last shown.
    VoTestColour ShownColour() const
    {
        const unsigned char* rgb = Level.FrameImage->GetData();
        return {rgb[0], rgb[1], rgb[2]};
    }
    const mpeg2_picture_t* DisplayPicture() const
    {
        return Level.DecoderInfo ? Level.DecoderInfo->display_picture : nullptr;
    }

    VoMovieLevel Level;
};

} // namespace

TEST_F(MovieDemux, VideoPacketsOfBothFormsReachTheDecoderInAnyChunking)
{
    struct Form {
        const char* what;
        bool mpeg2;
        bool dts;
        int stuffing;
    } forms[] = {
        {"MPEG-1, time stamp", false, false, 0},
        {"MPEG-1, both stamps, stuffing", false, true, 5},
        {"MPEG-2, time stamp", true, false, 3},
        {"MPEG-2, both stamps", true, true, 0},
    };
    const std::vector<std::vector<uint8_t>> pieces = Pieces(ThreePictures());
    // Bytes that would end or restart the video if they reached it.
    const std::vector<uint8_t> lure{0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB3, 0x12};

    for (const Form& form : forms) {
        VoTestProgramStream program;
        program.Bytes = {0x47, 0x11, 0x00}; // noise before the first start code
        program.Pack(form.mpeg2, form.stuffing);
        program.Other(0xBB, {0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF}); // system header
        program.Video(pieces[0], form.mpeg2);
        for (int picture = 0; picture < 3; ++picture) {
            program.Pack(form.mpeg2, form.stuffing);
            program.Other(0xC0, lure); // audio
            program.Video(pieces[size_t(picture) + 1], form.mpeg2, Pts(picture),
                          form.dts ? Dts(picture) : 0, form.stuffing);
            program.Bytes.insert(program.Bytes.end(), {0x00, 0x00, 0x01, 0xB7}); // bare code
            program.Other(0xBE, std::vector<uint8_t>(40, 0xFF)); // padding
        }
        program.End();

        for (size_t chunk : {size_t(1), size_t(5), size_t(13), program.Bytes.size()}) {
            const std::string what = std::string(form.what) + ", chunk " + std::to_string(chunk);
            VoMovieLevel& level = Level;
            mpeg2_reset(level.Decoder, 1);
            level.FrameImage->Destroy();
            Feed feed = DemuxInChunks(level, program.Bytes, chunk);
            EXPECT_EQ(feed.endCall, feed.calls - 1) << what;
            ASSERT_TRUE(level.FrameImage->IsOk()) << what;
            EXPECT_EQ(level.FrameImage->GetWidth(), 32) << what;
            EXPECT_TRUE(Near(ShownColour(), Red)) << what;
            const mpeg2_picture_t* shown = DisplayPicture();
            ASSERT_NE(shown, nullptr) << what;
            EXPECT_EQ(shown->temporal_reference, 1u) << what;
            ASSERT_TRUE(shown->flags & PIC_FLAG_TAGS) << what;
            EXPECT_EQ(shown->tag, Pts(1)) << what;
            EXPECT_EQ(shown->tag2, form.dts ? Dts(1) : Pts(1)) << what;
            EXPECT_EQ(level.DemuxState, VoMovieLevel::DemuxHeader) << what;
        }
    }
}

TEST_F(MovieDemux, OddHeadersAreReportedOrSkippedAndTheVideoGoesOn)
{
    const std::vector<std::vector<uint8_t>> pieces = Pieces(ThreePictures());
    VoTestProgramStream program;
    program.Pack(false);
    program.Video(pieces[0], false);

    // A pack header of neither form: five bytes skipped.
    program.Bytes.insert(program.Bytes.end(), {0x00, 0x00, 0x01, 0xBA, 0x00});
    program.Video(pieces[1], true, Pts(0));

    // More stuffing than an MPEG-1 header may hold: the packet is dropped
    // (its payload would end the video).
    program.Video({0x00, 0x00, 0x01, 0xB7}, false, 0, 0, 20);

    // The longest MPEG-2 header: 255 bytes of header data, a time stamp and
    // stuffing.
    std::vector<uint8_t> longest{0x00, 0x00, 0x01, 0xE0};
    const size_t length = 3 + 255 + pieces[2].size();
    longest.push_back(uint8_t(length >> 8));
    longest.push_back(uint8_t(length));
    longest.insert(longest.end(), {0x80, 0x80, 255});
    const uint32_t pts = Pts(1);
    longest.insert(longest.end(),
                   {uint8_t(0x21 | ((pts >> 30) & 7) << 1), uint8_t(pts >> 22),
                    uint8_t(((pts >> 15) & 0x7F) << 1 | 1), uint8_t(pts >> 7),
                    uint8_t((pts & 0x7F) << 1 | 1)});
    longest.insert(longest.end(), 250, 0xFF);
    longest.insert(longest.end(), pieces[2].begin(), pieces[2].end());
    program.Bytes.insert(program.Bytes.end(), longest.begin(), longest.end());

    // A video packet whose length does not even cover its own header.
    program.Bytes.insert(program.Bytes.end(), {0x00, 0x00, 0x01, 0xE0, 0x00, 0x01, 0x80, 0x00, 0x00});
    program.Video(pieces[3], false, Pts(2));
    program.End();

    for (size_t chunk : {size_t(1), size_t(7), program.Bytes.size()}) {
        const std::string what = "chunk " + std::to_string(chunk);
        mpeg2_reset(Level.Decoder, 1);
        Level.FrameImage->Destroy();
        ::testing::internal::CaptureStderr();
        Feed feed = DemuxInChunks(Level, program.Bytes, chunk);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(feed.endCall, feed.calls - 1) << what;
        EXPECT_NE(errors.find("weird pack header\n"), std::string::npos) << what;
        EXPECT_NE(errors.find("too much stuffing\n"), std::string::npos) << what;
        ASSERT_TRUE(Level.FrameImage->IsOk()) << what;
        EXPECT_TRUE(Near(ShownColour(), Red)) << what;
        const mpeg2_picture_t* shown = DisplayPicture();
        ASSERT_NE(shown, nullptr) << what;
        EXPECT_EQ(shown->tag, Pts(1)) << what;
    }
}

TEST_F(MovieDemux, TheProgramEndAnswersAtOnceAndLaterBytesWaitForTheNextCall)
{
    VoTestProgramStream program;
    program.Pack(true);
    program.End();
    const size_t endAt = program.Bytes.size();
    program.Other(0xC0, {1, 2, 3});
    program.End();

    // Split inside the first end code: the second call answers.
    EXPECT_EQ(Level.Demux(program.Bytes.data(), program.Bytes.data() + endAt - 2), 0);
    EXPECT_EQ(Level.Demux(program.Bytes.data() + endAt - 2, program.Bytes.data() + endAt), 1);
    // The rest: an audio packet and a second end.
    EXPECT_EQ(Level.Demux(program.Bytes.data() + endAt, program.Bytes.data() + program.Bytes.size()),
              1);
    // Without a decoder the video is dropped, not handed anywhere.
    mpeg2_close(Level.Decoder);
    Level.Decoder = nullptr;
    Level.DecoderInfo = nullptr;
    VoTestProgramStream video;
    video.Video(ThreePictures(), false, Pts(0));
    video.End();
    EXPECT_EQ(Level.Demux(video.Bytes.data(), video.Bytes.data() + video.Bytes.size()), 1);
    EXPECT_FALSE(Level.FrameImage->IsOk());
}
