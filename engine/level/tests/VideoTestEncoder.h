#pragma once
// A tiny MPEG-1 video writer for the movie tests: intra pictures only,
// every macroblock one flat colour (DC coefficients only), one slice per
// macroblock row. Also a program-stream packer around such a stream.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

using VoTestColour = std::array<int, 3>; // red, green, blue

struct VoTestVideo {
    int Width = 32;
    int Height = 32;
    // Picture rate code of the sequence header: 3 is 25 pictures a second.
    int RateCode = 3;
    int Frames = 2;
    bool SequenceHeader = true;
    bool EndCode = true;
    // The colour of macroblock (column, row) of a picture.
    std::function<VoTestColour(int frame, int column, int row)> Colour =
        [](int, int, int) { return VoTestColour{200, 40, 40}; };
};

std::vector<uint8_t> EncodeTestVideo(const VoTestVideo& video);

// The offsets of every picture start code in an encoded stream.
std::vector<size_t> PictureOffsets(const std::vector<uint8_t>& stream);

// A program stream around video payloads.
class VoTestProgramStream {
public:
    // A pack header of the MPEG-1 (12 bytes) or MPEG-2 form (14 bytes plus
    // `stuffing` bytes).
    void Pack(bool mpeg2, int stuffing = 0);
    // A video packet; time stamps of 0 are left out. The MPEG-1 form takes
    // `stuffing` 0xFF bytes before its fields.
    void Video(const std::vector<uint8_t>& payload, bool mpeg2, uint32_t pts = 0, uint32_t dts = 0,
               int stuffing = 0);
    // A packet of another stream (audio, private, padding) with a length.
    void Other(uint8_t streamCode, const std::vector<uint8_t>& payload);
    void End();

    std::vector<uint8_t> Bytes;
};
