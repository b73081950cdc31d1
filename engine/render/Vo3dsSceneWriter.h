#pragma once
// The canonical 3DS file of a scene we read: only the chunks whose values
// the engine uses, each laid out exactly as lib3ds reads it, one track of a
// kind per node; and lib3ds's load of such a file from memory.

#include "render/Vo3dsScene.h"

#include <cstdint>
#include <vector>

struct Lib3dsFile;

std::vector<uint8_t> VoWrite3dsScene(const Vo3dsScene& scene);

// lib3ds's reading of a file held in memory, through its own I/O callbacks;
// null when lib3ds refuses it.
Lib3dsFile* VoLoad3dsFromMemory(const std::vector<uint8_t>& file);
