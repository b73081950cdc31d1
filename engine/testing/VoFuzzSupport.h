#pragma once
// Helpers shared by the engine's fuzz targets: the toolkit and the
// application object started once per process, a private working
// directory for the files a reader opens by name, and small readers of the
// input's leading bytes.

#include <cstddef>
#include <cstdint>
#include <string>

// Starts the toolkit with the application object, as the tests do, and
// makes a fresh temporary directory the working directory (removed at
// exit). With `renderer` the application's renderer is set up on a small
// shown canvas. Message boxes are dropped and logging is off. A failed
// toolkit assertion ends the process (a finding) unless the environment
// sets VO_FUZZ_ASSERTS=log, which writes each distinct assertion once to
// stderr and carries on.
void VoFuzzStart(bool renderer);

// Writes the bytes as a file below the working directory (creating folders).
void VoFuzzWriteFile(const std::string& relative, const uint8_t* data, size_t size);

// Writes an uncompressed top-down 32-bit TGA file: white, every other
// column transparent (a font page or an atlas for the readers that name one).
void VoFuzzWriteTga(const std::string& relative, int width, int height);

// Puts the working directory back to the one VoFuzzStart made (a reader may
// change it).
void VoFuzzRestoreWorkDir();
