#pragma once
// Calls natives directly over a small machine: a block of globals (and a
// stack behind the gap) to put strings in, the natives found by name in the
// engine's table, guard boxes recorded.

#include "image_builder.h"
#include "testing/VoTestSupport.h"

#include <amx.h>

#include <initializer_list>
#include <string>
#include <vector>

class VoNativeHarness {
public:
    explicit VoNativeHarness(int dataCells = 64, int stackCells = 64);

    AMX* Amx() { return &m_machine.amx; }
    int DataCells() const { return m_dataCells; }
    // The cell at a script address (which must resolve).
    cell& At(cell address);

    // Fills `count` cells from the address with the value.
    void Fill(cell address, cell value, int count);
    // Stores 8-bit text (UTF-8 bytes as they are) unpacked or packed.
    void Put(cell address, const std::string& text, bool packed = false);
    // The unpacked string at the address as bytes (each cell's low byte).
    std::string Text(cell address);
    std::vector<cell> Cells(cell address, int count);
    // The first cell of the gap between heap and stack, which no native may
    // touch (script addresses there do not resolve).
    cell& GapCell();
    // The address of the last global cell, and of the top stack cell.
    cell LastDataAddress() { return Amx()->hea - 4; }
    cell LastStackAddress() { return Amx()->stp - 4; }

    // Calls the native bound to the name with these argument cells.
    cell Call(const char* name, std::initializer_list<cell> args);

    // Guard boxes shown so far.
    VoRecordingMessageBoxes Boxes;

private:
    vopawn::test::Machine m_machine;
    int m_dataCells;
};

// Script address of cell i of the globals.
constexpr cell VoCellAddress(int i)
{
    return i * 4;
}
