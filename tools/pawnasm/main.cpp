// pawnasm SOURCE OUTPUT: assembles a readable script source into a
// compiled script image (see PawnAsm.h for the source format).
#include "PawnAsm.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage; 1 means unreadable input, an assembly error or a failed
    // write.
    if (argc != 3) {
        std::fprintf(stderr, "usage: pawnasm SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pawnasm: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream source;
    source << in.rdbuf();
    const pawnasm::Result result = pawnasm::Assemble(source.str());
    if (!result.Ok()) {
        // Prints "SOURCE:line N: message", or just the message when the error has no line.
        std::fprintf(stderr, "%s:%s\n", argv[1], result.Error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.Image.data()), static_cast<std::streamsize>(result.Image.size()));
    // Checked after writing, so a file that failed to open is reported too, since writing to an
    // unopened stream sets its fail state.
    if (!out) {
        std::fprintf(stderr, "pawnasm: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
