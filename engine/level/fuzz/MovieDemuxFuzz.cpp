// The movie level's program-stream demultiplexer and the video decoder
// behind it. The first byte sets the size of the pieces the rest is handed
// over in (0: all at once), as the file reader's buffers split a stream.
#include "level/VoMovieLevel.h"
#include "testing/VoFuzzSupport.h"

extern "C" {
#include <mpeg2.h>
}

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = data[0] ? data[0] : size;
    VoMovieLevel level;
    level.Decoder = mpeg2_init();
    level.DecoderInfo = mpeg2_info(level.Decoder);
    for (size_t at = 1; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        if (level.Demux(data + at, data + at + n) == 1)
            break;
    }
    return 0;
}
