/*
 * Turns a tune source into WAV bytes in three steps the caller chains: ReadTune parses and
 * range-checks the settings and notes, using NoteFrequency for each note name; RenderTune turns
 * the notes into 16-bit samples; EncodeWave puts a RIFF header in front of them. The Tune is the
 * only state passed along, so EncodeWave must get the rate that RenderTune used.
 */
#include "WaveFile.h"

#include "SourceText.h"

#include "shell/VoBinary.h"

#include <algorithm>
#include <cmath>

namespace samplegame {

float NoteFrequency(const std::string& name)
{
    // Indexed by letter minus 'A'; each entry is that letter's semitone above C.
    static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G from C
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        return -1.0f;
    int semitone = semitones[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#') {
        ++semitone;
        ++i;
    } else if (name[i] == 'b') {
        --semitone;
        ++i;
    }
    // Exactly one octave digit, 0 to 8, must follow, so "A#", "C9" and "C44" are refused.
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '8')
        return -1.0f;
    const int octave = name[i] - '0';
    // Semitones from A4: for Bb3 it is (3 - 4) * 12 + 10 - 9 = -11, giving 440 * 2^(-11/12), about
    // 233.08 Hz.
    const int fromA4 = (octave - 4) * 12 + semitone - 9;
    return 440.0f * std::pow(2.0f, float(fromA4) / 12.0f);
}

Tune ReadTune(const std::string& path)
{
    Tune tune;
    for (const SourceLine& line : ReadSourceLines(path)) {
        const std::string where = Where(path, line.Number);
        const std::vector<std::string> words = SplitWords(line.Text);
        if (words[0] == "rate" && words.size() == 2) {
            tune.Rate = ParseInt(words[1], where);
        } else if (words[0] == "tempo" && words.size() == 2) {
            tune.Tempo = ParseFloat(words[1], where);
        } else if (words[0] == "volume" && words.size() == 2) {
            tune.Volume = ParseFloat(words[1], where);
        } else if (words[0] == "notes") {
            for (size_t i = 1; i < words.size(); ++i) {
                const size_t colon = words[i].find(':');
                if (colon == std::string::npos)
                    throw SourceError(where + "a note is NAME:BEATS: " + words[i]);
                const std::string name = words[i].substr(0, colon);
                const float frequency = name == "-" ? 0.0f : NoteFrequency(name);
                if (frequency < 0.0f)
                    throw SourceError(where + "not a note: " + name);
                const float beats = ParseFloat(words[i].substr(colon + 1), where);
                // Negated so that a NaN length, which fails every comparison, is refused too.
                if (!(beats > 0.0f && beats <= 64.0f))
                    throw SourceError(where + "a note lasts more than 0 and at most 64 beats");
                tune.Notes.emplace_back(frequency, beats);
            }
        } else {
            throw SourceError(where + "expected rate, tempo, volume or notes");
        }
    }
    // Checked once after all lines, so settings may come in any order and an absent one keeps its
    // default.
    if (tune.Rate < 8000 || tune.Rate > 48000 || !(tune.Tempo >= 20.0f && tune.Tempo <= 600.0f) ||
        !(tune.Volume >= 0.0f && tune.Volume <= 1.0f) || tune.Notes.empty())
        throw SourceError(path + ": rate 8000 to 48000, tempo 20 to 600, volume 0 to 1, and notes");
    return tune;
}

std::vector<int16_t> RenderTune(const Tune& tune)
{
    std::vector<int16_t> samples;
    const float secondsPerBeat = 60.0f / tune.Tempo;
    for (const auto& [frequency, beats] : tune.Notes) {
        // Truncated to whole samples: half a beat at tempo 120 and 22050 Hz is 5512.5, giving
        // 5512.
        const size_t count = size_t(beats * secondsPerBeat * float(tune.Rate));
        for (size_t i = 0; i < count; ++i) {
            float value = 0.0f;
            if (frequency > 0.0f) {
                // Time restarts with each note, so every note begins at phase 0.
                const float t = float(i) / float(tune.Rate);
                const float phase = std::fmod(t * frequency, 1.0f);
                // A square wave that decays over the note, with a short
                // fade at both ends so notes do not click.
                const float edge = std::min(1.0f, std::min(float(i), float(count - i)) / 64.0f);
                // Falls from 1 to about 0.08 over any note, whatever its length.
                const float decay = std::exp(-2.5f * float(i) / float(count));
                value = (phase < 0.5f ? 1.0f : -1.0f) * decay * edge;
            }
            // With Volume at most 1 the value stays within ±32767.
            samples.push_back(int16_t(std::lround(value * tune.Volume * 32767.0f)));
        }
    }
    return samples;
}

std::vector<uint8_t> EncodeWave(const std::vector<int16_t>& samples, int rate)
{
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    VoWriter out;
    out.Raw("RIFF", 4);
    // The RIFF size counts everything after its first eight bytes: 36 more header bytes plus the
    // samples.
    out.U32(36 + dataBytes);
    out.Raw("WAVE", 4);
    out.Raw("fmt ", 4);
    // The length of the format block that follows: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    out.U32(16);
    out.U16(1);                 // PCM
    out.U16(1);                 // mono
    out.U32(uint32_t(rate));
    out.U32(uint32_t(rate) * 2); // bytes a second
    out.U16(2);                 // bytes a frame
    out.U16(16);                // bits a sample
    out.Raw("data", 4);
    out.U32(dataBytes);
    for (int16_t sample : samples)
        out.I16(sample);
    return out.Bytes();
}

} // namespace samplegame
