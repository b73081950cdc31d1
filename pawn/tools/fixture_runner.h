// Runs a compiled script the way the fixture transcripts describe: header,
// load, tables, debug counts, then the command lines, with the test natives.
#pragma once

#include <string>
#include <vector>

namespace vopawn {

struct FixtureOptions {
  bool printTables = true; // header, load, tables and debug lines
  // The commands run on a clone (amx_Clone) of the loaded machine, made
  // after that machine ran them all itself (its lines left out) and
  // released before the clone runs.
  bool cloned = false;
};

// Runs `commands` ("call NAME args", "exec main", "cont", "hook on") on the
// image in `file` and returns the transcript lines.
std::vector<std::string> RunFixture(const std::vector<unsigned char> &file,
                                    const std::vector<std::string> &commands,
                                    const FixtureOptions &options = {});

// The command lines of an expected transcript.
std::vector<std::string> CommandLines(const std::vector<std::string> &transcript);

bool ReadFileBytes(const std::string &path, std::vector<unsigned char> &out);
bool ReadLines(const std::string &path, std::vector<std::string> &out);

} // namespace vopawn
