#pragma once
// A small assembler for compiled Pawn script images (32-bit cells, file
// version 8, uncompressed, with a name table). The engine cannot compile
// Pawn source, so the sample game's scripts and the tests' scripts are
// written in this readable assembly and turned into ".amx" images.
//
// Source, one statement a line, ";" starts a comment:
//
//   .stack 1024              cells of stack and heap (default 4096)
//   .native Name             declares a native (also declared by first use)
//   .data                    what follows goes to the data section
//   hero:  .string "hero"    unpacked: one UTF-8 byte a cell, 0 cell after
//   tag:   .packed "tag"     packed: four bytes a cell, first in the top byte
//   count: .cell 0, 7, -1    cells; labels and 1.5f floats allowed
//   buf:   .space 32         32 zero cells
//   .code                    back to code
//   .public main             the label of that name is a public function
//   main:  proc              a label, then an instruction
//          push.c hero       a data label is its data address
//          jzer done         a code label is its code address
//          sysreq.c GetEntity  a native operand is its native index
//          sysreq.n GetEntity, 8   (with the byte count of its arguments)
//
// Instructions are the machine's, in lower case ("load.s.pri", "push.c").
// Two shorthands:
//   invoke Native a, b, ...    pushes the arguments last first, the byte
//                              count, calls the native and drops them again
//   callf label a, b, ...      pushes the arguments and the byte count and
//                              calls a script function (RETN drops them)
// An argument is a number, a float (1.5f), a label (its address), a string
// literal (stored unpacked in the data section, its address pushed),
// "pri" or "alt" (the register), [label] (the cell at a data label) or
// s:OFFSET (the cell at FRM + OFFSET: s:12 is the first argument of a
// function, s:-4 its first local).
//
// Code address 0 holds HALT 0, as the machine expects; the header's main
// entry is the label "main" when there is one.

#include <cstdint>
#include <string>
#include <vector>

namespace pawnasm {

struct Result {
    std::vector<uint8_t> Image;
    // Empty on success; else "line N: what is wrong".
    std::string Error;
    bool Ok() const { return Error.empty(); }
};

Result Assemble(const std::string& source);

} // namespace pawnasm
