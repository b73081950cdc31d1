#pragma once
// INI-style text files (engine settings, animation files, fonts, atlas
// descriptors, model descriptors). Every reader goes through here: the bytes
// are decoded by their byte-order mark, then parsed by one set of rules for
// every encoding, and only then handed to the toolkit's configuration class,
// in a form that never trips one of its assertions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/string.h>

class wxFileConfig;
class wxInputStream;

// The text of a file: UTF-8, UTF-16LE/BE or UTF-32LE/BE by its byte-order
// mark; without one, valid UTF-8 as UTF-8 and anything else as
// Windows-1252. Units that do not decode become U+FFFD.
wxString VoDecodeText(const uint8_t* bytes, size_t size);

// The same text rewritten so that the configuration class reads it as the
// file means it: each group once (a repeated "[group]" adds to the first,
// later values of a key replace earlier ones), a key without a name kept as
// a nameless entry, and backslashes literal ("hero\run.tga" stays so).
wxString VoCanonicalIni(const wxString& text);

// A configuration object over the file's bytes or a stream's remaining
// content (an empty one when there is nothing to read). An entry whose name
// holds "/" ("mesh/body=...") reads under the name it is listed by.
std::unique_ptr<wxFileConfig> VoReadIni(const std::vector<uint8_t>& bytes);
std::unique_ptr<wxFileConfig> VoReadIni(wxInputStream& stream);
// A loose file below the working directory (case-insensitive look-up);
// null when there is no such file.
std::unique_ptr<wxFileConfig> VoReadIniFile(const wxString& name);
