#pragma once
// Background music from a readable tune: notes with lengths in beats,
// rendered as a soft square wave into a 16-bit mono WAV file.
//
//   rate 22050           samples a second
//   tempo 160            beats a minute
//   volume 0.2           0 to 1
//   notes C4:1 E4:1 G4:2 -:1    note name and octave (or - for a rest),
//                               then its length in beats

#include <cstdint>
#include <string>
#include <vector>

namespace samplegame {

struct Tune {
    int Rate = 22050;
    float Tempo = 120.0f;
    float Volume = 0.2f;
    // Frequency in hertz (0 a rest) and length in beats.
    std::vector<std::pair<float, float>> Notes;
};

Tune ReadTune(const std::string& path);
// Frequency of a note name such as A4, C#5 or Bb3; negative when the name
// is no note.
float NoteFrequency(const std::string& name);
// 16-bit samples of the tune.
std::vector<int16_t> RenderTune(const Tune& tune);
// A RIFF WAVE file of 16-bit mono samples.
std::vector<uint8_t> EncodeWave(const std::vector<int16_t>& samples, int rate);

} // namespace samplegame
