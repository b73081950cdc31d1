/*
 * Turns a script address into a span of cells that stops at the end of the address's block. Text
 * storage writes only through that span.
 */
#include "natives/VoScriptMemory.h"

std::span<cell> VoScriptCells(AMX* amx, cell address)
{
    cell* physical = nullptr;
    if (amx_GetAddr(amx, address, &physical) != AMX_ERR_NONE || !physical)
        return {};
    const cell end = address < amx->hea ? amx->hea : amx->stp;
    // The byte distance is divided by the cell size and truncated, so 10 bytes to the end give 2
    // cells and a trailing partial cell is not counted.
    return {physical, static_cast<size_t>(end - address) / sizeof(cell)};
}

bool VoStoreScriptText(AMX* amx, cell address, const char* text, bool packed)
{
    const std::span<cell> cells = VoScriptCells(amx, address);
    if (cells.empty())
        return false;
    // The span's size is given as the limit in cells, so text longer than the block is cut there
    // rather than written past it.
    amx_SetString(cells.data(), text, packed ? 1 : 0, 0, cells.size());
    return true;
}
