/*
 * Builds an FSB3 sample bank from a list of tunes. ReadBankSource resolves each listed tune
 * against the list's folder, names it after the file and renders it to 16-bit frames;
 * EncodeSampleBank writes the bank header, then one fixed-size header per sample, then all sample
 * data in the same order as the headers.
 */
#include "SampleBank.h"

#include "SourceText.h"
#include "WaveFile.h"

#include "shell/VoBinary.h"

#include <filesystem>

namespace samplegame {

namespace {

// Bank header: "FSB3", sample count, sample-header bytes, data bytes,
// format version, bank flags.
constexpr uint32_t kFormatVersion = 0x00030001;
// Sample header of format 3.1: its size, name, lengths, loop, mode, rate,
// volume, pan, priority, channels, distances and three variation fields.
constexpr uint16_t kHeaderBytes = 80;
// The name field is zero-padded to 30 bytes; a 30-byte name has no terminating zero.
constexpr size_t kNameBytes = 30;
constexpr uint32_t kModeLoopOff = 0x01;
constexpr uint32_t kMode16Bits = 0x10;
constexpr uint32_t kModeMono = 0x20;
constexpr uint32_t kModeSigned = 0x100;

void WriteSampleHeader(VoWriter& out, const BankSample& sample)
{
    // Mono 16-bit frames take 2 bytes each.
    const uint32_t frames = uint32_t(sample.Frames.size());
    out.U16(kHeaderBytes);
    std::string name = sample.Name;
    name.resize(kNameBytes, '\0');
    out.Raw(name.data(), kNameBytes);
    out.U32(frames);
    out.U32(frames * 2);                  // bytes
    out.U32(0);                           // loop start
    // A sample with no frames gets loop end 0.
    out.U32(frames ? frames - 1 : 0);     // loop end, the last frame included
    out.U32(kModeLoopOff | kMode16Bits | kModeMono | kModeSigned);
    out.I32(sample.Rate);
    out.U16(255);                         // volume
    out.U16(128);                         // pan: centre
    out.U16(128);                         // priority
    out.U16(1);                           // channels
    out.F32(1.0f);                        // minimum distance
    out.F32(1000000000.0f);               // maximum distance
    out.U32(0);                           // variations: rate, volume, pan
    out.U16(0);
    out.U16(0);
}

} // namespace

std::vector<BankSample> ReadBankSource(const std::string& path)
{
    // Tune paths are relative to the list file's folder.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::vector<BankSample> samples;
    for (const SourceLine& line : ReadSourceLines(path)) {
        const std::string where = Where(path, line.Number);
        const std::vector<std::string> words = SplitWords(line.Text);
        if (words[0] != "sample" || words.size() != 2)
            throw SourceError(where + "expected: sample FILE.tune");
        const std::filesystem::path tunePath = folder / words[1];
        // The extension must be exactly ".tune".
        if (tunePath.extension() != ".tune")
            throw SourceError(where + "a bank's samples are tunes (.tune): " + words[1]);
        BankSample sample;
        sample.Name = tunePath.stem().string();
        // The stem must have 1 to 30 bytes to fit the name field.
        if (sample.Name.empty() || sample.Name.size() > kNameBytes)
            throw SourceError(where + "a sample's name (the file's, without .tune) has 1 to 30 bytes: " + words[1]);
        const Tune tune = ReadTune(tunePath.string());
        sample.Rate = tune.Rate;
        sample.Frames = RenderTune(tune);
        samples.push_back(std::move(sample));
    }
    return samples;
}

std::vector<uint8_t> EncodeSampleBank(const std::vector<BankSample>& samples)
{
    // Summed in 64 bits so an oversize bank is caught before the 32-bit header field is written.
    uint64_t dataBytes = 0;
    for (const BankSample& sample : samples)
        dataBytes += uint64_t(sample.Frames.size()) * 2;
    if (dataBytes > UINT32_MAX)
        throw SourceError("a bank's samples take more than 4 GiB");
    VoWriter out;
    out.Raw("FSB3", 4);
    out.U32(uint32_t(samples.size()));
    // Sample headers are all 80 bytes, so 3 samples take 240.
    out.U32(uint32_t(samples.size()) * kHeaderBytes);
    out.U32(uint32_t(dataBytes));
    out.U32(kFormatVersion);
    out.U32(0);                           // bank flags
    for (const BankSample& sample : samples)
        WriteSampleHeader(out, sample);
    // Data follows the headers in list order, each sample's frames right after the previous
    // sample's.
    for (const BankSample& sample : samples) {
        for (int16_t frame : sample.Frames)
            out.I16(frame);
    }
    return out.Bytes();
}

} // namespace samplegame
