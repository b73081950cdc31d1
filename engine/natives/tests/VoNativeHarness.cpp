/*
 * Builds a machine image with dataCells zeroed global cells and stackCells stack cells, then
 * reaches script memory through At, which resolves addresses with amx_GetAddr and throws outside
 * memory. Fill, Put, Text and Cells all go through At, while GapCell reads raw memory at the heap
 * top. Call looks a native up by name in VoScriptNatives and passes it a parameter array in the
 * machine's layout.
 */
#include "VoNativeHarness.h"

#include "script/VoScriptNatives.h"

#include <cstring>
#include <stdexcept>

VoNativeHarness::VoNativeHarness(int dataCells, int stackCells) : m_dataCells(dataCells)
{
    vopawn::test::ImageBuilder b;
    b.data.assign(static_cast<size_t>(dataCells), 0);
    b.stackCells = stackCells;
    if (m_machine.Init(b.Build()) != AMX_ERR_NONE)
        throw std::runtime_error("harness machine did not load");
}

cell& VoNativeHarness::At(cell address)
{
    cell* physical = nullptr;
    if (amx_GetAddr(Amx(), address, &physical) != AMX_ERR_NONE)
        throw std::runtime_error("address outside the harness's memory");
    return *physical;
}

void VoNativeHarness::Fill(cell address, cell value, int count)
{
    // Cells are 4 bytes apart, so cell i sits at address + 4 * i.
    for (int i = 0; i < count; ++i)
        At(address + 4 * i) = value;
}

void VoNativeHarness::Put(cell address, const std::string& text, bool packed)
{
    // Packed text holds several bytes per cell, unpacked one per cell.
    amx_SetString(&At(address), text.c_str(), packed ? 1 : 0, 0, 0x7FFFFFFF);
}

std::string VoNativeHarness::Text(cell address)
{
    std::string text;
    // Stops at the first zero cell; if none comes first, At throws once the address leaves memory.
    for (cell a = address; At(a) != 0; a += 4)
        text += static_cast<char>(At(a) & 0xFF);
    return text;
}

std::vector<cell> VoNativeHarness::Cells(cell address, int count)
{
    std::vector<cell> cells;
    for (int i = 0; i < count; ++i)
        cells.push_back(At(address + 4 * i));
    return cells;
}

cell& VoNativeHarness::GapCell()
{
    // Bypasses At because addresses in the gap do not resolve.
    return *reinterpret_cast<cell*>(Amx()->data + Amx()->hea);
}

cell VoNativeHarness::Call(const char* name, std::initializer_list<cell> args)
{
    AMX_NATIVE function = nullptr;
    // Scans the table up to its null-named end; the first row with the name wins.
    for (const AMX_NATIVE_INFO* row = VoScriptNatives(); row->name; ++row) {
        if (std::strcmp(row->name, name) == 0) {
            function = row->func;
            break;
        }
    }
    if (!function)
        throw std::runtime_error(std::string("no native ") + name);
    // A guard cell past the arguments, as the machine keeps one.
    std::vector<cell> params{static_cast<cell>(args.size() * 4)};
    params.insert(params.end(), args.begin(), args.end());
    params.push_back(0);
    return function(Amx(), params.data());
}
