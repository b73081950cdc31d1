#pragma once
// Sample banks (".fsb") from a readable list of tunes: each tune becomes
// one 16-bit mono PCM sample of an "FSB3" bank (format 3.1), numbered from
// 0 in the order of the list, as scripts ask for bank samples.
//
//   # a comment
//   sample step.tune     a tune (WaveFile.h), relative to the list's folder
//
// A list may name no tune: the bank is then valid and empty.

#include <cstdint>
#include <string>
#include <vector>

namespace samplegame {

struct BankSample {
    // The bank's name for the sample: the tune file's name without its
    // extension, at most 30 bytes.
    std::string Name;
    int Rate = 22050;
    std::vector<int16_t> Frames;
};

// The bank's samples, the tunes read and rendered.
std::vector<BankSample> ReadBankSource(const std::string& path);
// The ".fsb" bytes of the samples.
std::vector<uint8_t> EncodeSampleBank(const std::vector<BankSample>& samples);

} // namespace samplegame
