#pragma once
// Script memory as the cell-level natives see it: an address resolved to the
// cells up to the end of its block, so that nothing reads or writes past the
// script's own data.

#include <amx.h>

#include <cstddef>
#include <span>

// The cells from the address to the end of the block it lies in (globals and
// heap end at the heap top, the stack at the stack top); empty for an address
// the machine does not resolve. The address need not be a multiple of four:
// read and write the cells through amx_GetCell and amx_PutCell.
std::span<cell> VoScriptCells(AMX* amx, cell address);

// Stores 8-bit text (up to its first zero byte) as a Pawn string with its
// terminator: unpacked one cell per byte, bytes of 0x80 and above as negative
// cells, or packed four to a cell. A block too short cuts the text. False
// for an address outside the script's memory.
bool VoStoreScriptText(AMX* amx, cell address, const char* text, bool packed);
