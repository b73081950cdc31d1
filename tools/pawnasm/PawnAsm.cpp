/*
 * Turns line-based assembly text into a compiled script image. Run feeds each line to Statement,
 * which strips comments, records labels and hands the rest to Directive or Instruction. These
 * append 32-bit cells to separate code and data vectors: numbers are stored at once, and label
 * operands become Pending entries that hold a placeholder cell. After the last line, Resolve
 * patches those cells from the label map and checks the publics. Write then lays out the header,
 * the public and native tables, the name table, the code and the data as little-endian bytes, and
 * any Failure thrown on the way becomes the Result's error text.
 */
#include "PawnAsm.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace pawnasm {
namespace {

// One table entry: the mnemonic as written in source, the cell value emitted for it, and how many
// operand cells must follow; Instruction rejects a line whose comma-separated operand count
// differs from Operands.
struct Opcode {
    const char* Name;
    int Number;
    int Operands;
};

// The instructions a source may name, with their operand counts.
constexpr Opcode Opcodes[] = {
    {"load.pri", 1, 1},     {"load.alt", 2, 1},     {"load.s.pri", 3, 1},   {"load.s.alt", 4, 1},
    {"lref.pri", 5, 1},     {"lref.alt", 6, 1},     {"lref.s.pri", 7, 1},   {"lref.s.alt", 8, 1},
    {"load.i", 9, 0},       {"lodb.i", 10, 1},      {"const.pri", 11, 1},   {"const.alt", 12, 1},
    {"addr.pri", 13, 1},    {"addr.alt", 14, 1},    {"stor.pri", 15, 1},    {"stor.alt", 16, 1},
    {"stor.s.pri", 17, 1},  {"stor.s.alt", 18, 1},  {"sref.pri", 19, 1},    {"sref.alt", 20, 1},
    {"sref.s.pri", 21, 1},  {"sref.s.alt", 22, 1},  {"stor.i", 23, 0},      {"strb.i", 24, 1},
    {"lidx", 25, 0},        {"lidx.b", 26, 1},      {"idxaddr", 27, 0},     {"idxaddr.b", 28, 1},
    {"align.pri", 29, 1},   {"align.alt", 30, 1},   {"lctrl", 31, 1},       {"sctrl", 32, 1},
    {"move.pri", 33, 0},    {"move.alt", 34, 0},    {"xchg", 35, 0},        {"push.pri", 36, 0},
    {"push.alt", 37, 0},    {"push.r", 38, 1},      {"push.c", 39, 1},      {"push", 40, 1},
    {"push.s", 41, 1},      {"pop.pri", 42, 0},     {"pop.alt", 43, 0},     {"stack", 44, 1},
    {"heap", 45, 1},        {"proc", 46, 0},        {"ret", 47, 0},         {"retn", 48, 0},
    {"call", 49, 1},        {"call.pri", 50, 0},    {"jump", 51, 1},        {"jrel", 52, 1},
    {"jzer", 53, 1},        {"jnz", 54, 1},         {"jeq", 55, 1},         {"jneq", 56, 1},
    {"jless", 57, 1},       {"jleq", 58, 1},        {"jgrtr", 59, 1},       {"jgeq", 60, 1},
    {"jsless", 61, 1},      {"jsleq", 62, 1},       {"jsgrtr", 63, 1},      {"jsgeq", 64, 1},
    {"shl", 65, 0},         {"shr", 66, 0},         {"sshr", 67, 0},        {"shl.c.pri", 68, 1},
    {"shl.c.alt", 69, 1},   {"shr.c.pri", 70, 1},   {"shr.c.alt", 71, 1},   {"smul", 72, 0},
    {"sdiv", 73, 0},        {"sdiv.alt", 74, 0},    {"umul", 75, 0},        {"udiv", 76, 0},
    {"udiv.alt", 77, 0},    {"add", 78, 0},         {"sub", 79, 0},         {"sub.alt", 80, 0},
    {"and", 81, 0},         {"or", 82, 0},          {"xor", 83, 0},         {"not", 84, 0},
    {"neg", 85, 0},         {"invert", 86, 0},      {"add.c", 87, 1},       {"smul.c", 88, 1},
    {"zero.pri", 89, 0},    {"zero.alt", 90, 0},    {"zero", 91, 1},        {"zero.s", 92, 1},
    {"sign.pri", 93, 0},    {"sign.alt", 94, 0},    {"eq", 95, 0},          {"neq", 96, 0},
    {"less", 97, 0},        {"leq", 98, 0},         {"grtr", 99, 0},        {"geq", 100, 0},
    {"sless", 101, 0},      {"sleq", 102, 0},       {"sgrtr", 103, 0},      {"sgeq", 104, 0},
    {"eq.c.pri", 105, 1},   {"eq.c.alt", 106, 1},   {"inc.pri", 107, 0},    {"inc.alt", 108, 0},
    {"inc", 109, 1},        {"inc.s", 110, 1},      {"inc.i", 111, 0},      {"dec.pri", 112, 0},
    {"dec.alt", 113, 0},    {"dec", 114, 1},        {"dec.s", 115, 1},      {"dec.i", 116, 0},
    {"movs", 117, 1},       {"cmps", 118, 1},       {"fill", 119, 1},       {"halt", 120, 1},
    {"bounds", 121, 1},     {"sysreq.pri", 122, 0}, {"sysreq.c", 123, 1},   {"jump.pri", 128, 0},
    {"swap.pri", 131, 0},   {"swap.alt", 132, 0},   {"push.adr", 133, 1},   {"nop", 134, 0},
    {"sysreq.n", 135, 2},   {"break", 137, 0},
};

// Linear exact-match search; matching is case-sensitive, so Statement lowercases the mnemonic
// before calling, and an unknown name gives null.
const Opcode* FindOpcode(const std::string& name)
{
    for (const Opcode& op : Opcodes) {
        if (name == op.Name)
            return &op;
    }
    return nullptr;
}

// Its own exception type, so Run turns only assembler errors into Result text.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A cell whose value may wait for a label defined later.
struct Pending {
    // Tells which cell vector Index refers to; Value maps the assembler's own Section enum onto
    // this one.
    enum class Section { Code, Data } Where;
    size_t Index; // cell index in that section
    std::string Label;
    // Source line of the reference, which Resolve copies into m_line so an unknown-label error
    // names the line that used the label rather than the end of input.
    int Line;
};

class Assembler {
public:
    Result Run(const std::string& source)
    {
        Result result;
        // Because code starts with these two cells, the first code label gets byte address 8, e.g.
        // "main:" on the first code line.
        m_code = {120, 0}; // HALT 0 at code address 0
        std::istringstream in(source);
        std::string line;
        try {
            while (std::getline(in, line)) {
                // m_line counts from 1 and supplies the "line N: " prefix of any Failure raised
                // while this line is processed.
                ++m_line;
                Statement(line);
            }
            // Reset so errors after the last line carry no prefix unless Resolve sets the line of
            // the offending reference.
            m_line = 0;
            Resolve();
            result.Image = Write();
        } catch (const Failure& f) {
            // Image stays empty on failure because it is assigned only after Write returns.
            result.Error = (m_line > 0 ? "line " + std::to_string(m_line) + ": " : std::string()) + f.what();
        }
        return result;
    }

private:
    enum class Section { Code, Data };

    // --- lexing ---------------------------------------------------------

    static std::string Trim(const std::string& s)
    {
        // Both finds give npos only for a blank string, handled below; otherwise the substring
        // runs from the first to the last non-blank character.
        size_t b = s.find_first_not_of(" \t\r");
        size_t e = s.find_last_not_of(" \t\r");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    }

    // Drops a ";" comment outside string literals.
    static std::string StripComment(const std::string& s)
    {
        bool quoted = false;
        for (size_t i = 0; i < s.size(); ++i) {
            // A backslash inside quotes skips the next character, so an escaped quote does not end
            // the literal and a ';' after it stays part of the string.
            if (s[i] == '\\' && quoted) {
                ++i;
            } else if (s[i] == '"') {
                quoted = !quoted;
            } else if (s[i] == ';' && !quoted) {
                return s.substr(0, i);
            }
        }
        return s;
    }

    // Comma-separated operands, string literals kept whole.
    static std::vector<std::string> Operands(const std::string& s)
    {
        std::vector<std::string> out;
        std::string current;
        bool quoted = false;
        for (size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            // Escapes are copied as two raw characters for Unquote to decode later, and an escaped
            // quote does not toggle quoted.
            if (quoted && c == '\\' && i + 1 < s.size()) {
                current += c;
                current += s[++i];
                continue;
            }
            if (c == '"')
                quoted = !quoted;
            if (c == ',' && !quoted) {
                out.push_back(Trim(current));
                current.clear();
            } else {
                current += c;
            }
        }
        if (quoted)
            throw Failure("unterminated string");
        // Empty input yields no operands, but a trailing comma keeps an empty last operand: "a,"
        // gives "a" and "", and the empty one later fails as a bad operand.
        if (!Trim(current).empty() || !out.empty())
            out.push_back(Trim(current));
        return out;
    }

    // Needs two characters so a lone quote is not taken as a complete literal.
    static bool IsString(const std::string& s) { return s.size() >= 2 && s.front() == '"' && s.back() == '"'; }

    // Expects a literal that passed IsString; decodes the characters between the quotes, turning
    // \n, \t, \\, \" and \x followed by two hex digits into bytes, and throws on any other escape.
    static std::string Unquote(const std::string& s)
    {
        std::string out;
        for (size_t i = 1; i + 1 < s.size(); ++i) {
            char c = s[i];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++i + 1 > s.size() - 1)
                throw Failure("bad escape");
            switch (s[i]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'x': {
                if (i + 2 >= s.size() - 1 + 1)
                    throw Failure("bad \\x escape");
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
                break;
            }
            default: throw Failure(std::string("unknown escape \\") + s[i]);
            }
        }
        return out;
    }

    // The first character must be a letter, '_' or '@', later ones may also be digits or '.', so
    // "load.s.pri" and "@x1" qualify but "1x" does not.
    static bool IsIdentifier(const std::string& s)
    {
        if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_' || s[0] == '@'))
            return false;
        return std::all_of(s.begin(), s.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.';
        });
    }

    // A number (decimal, 0x hex, 1.5f float) or nothing.
    static std::optional<int32_t> Number(const std::string& s)
    {
        if (s.empty())
            return std::nullopt;
        try {
            size_t used = 0;
            // A trailing 'f' makes a float only together with a '.': "1.5f" becomes the bit
            // pattern of 1.5f, while "1f" goes to stoll and is rejected because the 'f' is left
            // over.
            if (s.back() == 'f' && s.find('.') != std::string::npos) {
                float f = std::stof(s.substr(0, s.size() - 1), &used);
                if (used != s.size() - 1)
                    return std::nullopt;
                return std::bit_cast<int32_t>(f);
            }
            // Base 0 accepts decimal, 0x hex and a leading-zero octal form, so "010" is 8.
            long long v = std::stoll(s, &used, 0);
            // Anything from INT32_MIN to UINT32_MAX fits a cell; unsigned values wrap, so
            // 0xFFFFFFFF becomes -1.
            if (used != s.size() || v < INT32_MIN || v > UINT32_MAX)
                return std::nullopt;
            return static_cast<int32_t>(static_cast<uint32_t>(v));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // --- statements -----------------------------------------------------

    void Statement(const std::string& raw)
    {
        std::string s = Trim(StripComment(raw));
        if (s.empty())
            return;
        // Labels: "name:" at the start.
        size_t colon = s.find(':');
        // A label needs an identifier before the first colon: "invoke Record s:12" is not one
        // because the prefix holds spaces, and text starting "s:" is never taken as a label named
        // s.
        if (colon != std::string::npos && IsIdentifier(s.substr(0, colon)) && s.compare(0, 2, "s:") != 0) {
            DefineLabel(s.substr(0, colon));
            s = Trim(s.substr(colon + 1));
            if (s.empty())
                return;
        }
        size_t space = s.find_first_of(" \t");
        std::string word = s.substr(0, space);
        // Only the mnemonic or directive is lowercased; operands keep their case, so labels and
        // native names are case-sensitive.
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::string rest = space == std::string::npos ? std::string() : Trim(s.substr(space));
        // word is never empty here because s is trimmed and non-empty.
        if (word[0] == '.')
            Directive(word, rest);
        else
            Instruction(word, rest);
    }

    void DefineLabel(const std::string& name)
    {
        if (m_labels.count(name))
            throw Failure("label defined twice: " + name);
        // A label's value is the byte offset of the next cell in the current section, e.g. 12
        // after three code cells; code and data labels each count from their own section's start.
        m_labels[name] = m_section == Section::Code ? static_cast<int32_t>(m_code.size() * 4)
                                                    : static_cast<int32_t>(m_data.size() * 4);
        // Kept so that only code labels are accepted for publics and for the main entry.
        m_labelInCode[name] = m_section == Section::Code;
    }

    void Directive(const std::string& word, const std::string& rest)
    {
        if (word == ".code") {
            m_section = Section::Code;
        } else if (word == ".data") {
            m_section = Section::Data;
        } else if (word == ".public") {
            if (!IsIdentifier(rest) || rest.size() > 31)
                throw Failure("bad public name: " + rest);
            // Only the name and line are recorded; Resolve checks for a code label after every
            // line is read, so .public may come before its label.
            m_publics.push_back({rest, m_line});
        } else if (word == ".native") {
            // Declaring fixes the native's index in first-seen order; the returned index is not
            // needed here.
            NativeIndex(rest);
        } else if (word == ".stack") {
            auto n = Number(rest);
            if (!n || *n < 64)
                throw Failure(".stack needs a cell count of 64 or more");
            m_stackCells = *n;
        } else if (word == ".string" || word == ".packed") {
            RequireData(word);
            if (!IsString(rest))
                throw Failure(word + " needs a string literal");
            AppendString(Unquote(rest), word == ".packed");
        } else if (word == ".cell" || word == ".float") {
            RequireData(word);
            // Each operand becomes one cell and is given that cell's own slot, so a label operand
            // is patched in place by Resolve.
            for (const std::string& op : Operands(rest))
                m_data.push_back(Value(op, Section::Data, m_data.size()));
        } else if (word == ".space") {
            RequireData(word);
            auto n = Number(rest);
            if (!n || *n < 0 || *n > 1 << 20)
                throw Failure(".space needs a cell count");
            m_data.resize(m_data.size() + static_cast<size_t>(*n), 0);
        } else {
            throw Failure("unknown directive " + word);
        }
    }

    void RequireData(const std::string& word) const
    {
        if (m_section != Section::Data)
            throw Failure(word + " belongs in .data");
    }

    // Appends a string to the data section; answers its data address.
    int32_t AppendString(const std::string& bytes, bool packed)
    {
        // Byte offset of the string's first cell within the data section, which is what a data
        // label or pushed address holds.
        const int32_t address = static_cast<int32_t>(m_data.size() * 4);
        if (!packed) {
            for (unsigned char c : bytes)
                m_data.push_back(static_cast<int8_t>(c)); // sign-extended, as the machine stores
            // A zero cell ends an unpacked string, so "ab" takes three cells.
            m_data.push_back(0);
            return address;
        }
        // Four bytes a cell plus one, so a terminator always fits: "abc" packs into the single
        // cell 0x61626300, while "abcd" needs a second cell that stays zero.
        const size_t cells = bytes.size() / 4 + 1;
        std::vector<int32_t> words(cells, 0);
        for (size_t i = 0; i < bytes.size(); ++i)
            words[i / 4] |= static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]))
                                                 << (24 - 8 * (i % 4)));
        m_data.insert(m_data.end(), words.begin(), words.end());
        return address;
    }

    // Gives an existing native's position or appends the name; that position is both the index
    // that sysreq operands use and the native's slot in the image's native table.
    int32_t NativeIndex(const std::string& name)
    {
        if (!IsIdentifier(name) || name.size() > 31)
            throw Failure("bad native name: " + name);
        auto it = std::find(m_natives.begin(), m_natives.end(), name);
        if (it != m_natives.end())
            return static_cast<int32_t>(it - m_natives.begin());
        m_natives.push_back(name);
        return static_cast<int32_t>(m_natives.size() - 1);
    }

    // An operand cell: a number now, or a label resolved at the end.
    int32_t Value(const std::string& op, Section where, size_t index)
    {
        if (auto n = Number(op))
            return *n;
        if (IsString(op)) {
            if (where == Section::Data)
                throw Failure("a string literal cannot be a data cell");
            // In code, a string literal operand is stored as a fresh unpacked data string and the
            // operand becomes its data address.
            return AppendString(Unquote(op), false);
        }
        if (!IsIdentifier(op))
            throw Failure("bad operand: " + op);
        // The placeholder returned below is overwritten by Resolve once every label is known, so
        // forward references work.
        m_pending.push_back({where == Section::Code ? Pending::Section::Code : Pending::Section::Data, index, op,
                             m_line});
        return 0;
    }

    void Emit(int number, const std::vector<std::string>& operands)
    {
        // In the loop, m_code.size() is evaluated before push_back runs, so the index given to
        // Value is exactly the slot the operand fills.
        m_code.push_back(number);
        for (const std::string& op : operands)
            m_code.push_back(Value(op, Section::Code, m_code.size()));
    }

    void Instruction(const std::string& word, const std::string& rest)
    {
        if (m_section != Section::Code)
            throw Failure("instruction in .data: " + word);
        // These shorthands are handled before the opcode lookup, so they need no table entry.
        if (word == "invoke" || word == "callf") {
            Call(word == "invoke", rest);
            return;
        }
        const Opcode* op = FindOpcode(word);
        if (!op)
            throw Failure("unknown instruction " + word);
        std::vector<std::string> operands = Operands(rest);
        if (static_cast<int>(operands.size()) != op->Operands)
            throw Failure(word + " takes " + std::to_string(op->Operands) + " operand(s)");
        // The first operand names a native: a number is taken as a raw index, otherwise the name
        // goes through NativeIndex, declaring it if new; any further operand, such as sysreq.n's
        // byte count, goes through Value.
        if (op->Number == 123 || op->Number == 135) { // sysreq.c, sysreq.n: a native name first
            m_code.push_back(op->Number);
            m_code.push_back(Number(operands[0]) ? *Number(operands[0]) : NativeIndex(operands[0]));
            operands.erase(operands.begin());
            for (const std::string& rest : operands)
                m_code.push_back(Value(rest, Section::Code, m_code.size()));
            return;
        }
        Emit(op->Number, operands);
    }

    // "invoke Native args" and "callf label args".
    void Call(bool native, const std::string& rest)
    {
        size_t space = rest.find_first_of(" \t");
        const std::string target = rest.substr(0, space);
        std::vector<std::string> args =
            space == std::string::npos ? std::vector<std::string>() : Operands(Trim(rest.substr(space)));
        // Pushed last first, so the first argument lies nearest the callee's frame, at s:12.
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            PushArgument(*it);
        // Pushes the byte count of the arguments, e.g. 8 for two.
        Emit(39, {std::to_string(args.size() * 4)});
        if (native) {
            m_code.push_back(123);
            m_code.push_back(NativeIndex(target));
            // Drops the arguments and the count cell: "invoke Record 1" emits push.c 1, push.c 4,
            // sysreq.c with Record's index, stack 8.
            Emit(44, {std::to_string((args.size() + 1) * 4)});
        } else {
            // With callf the called function's retn drops the arguments, so no stack instruction
            // follows.
            Emit(49, {target});
        }
    }

    void PushArgument(const std::string& arg)
    {
        // pri and alt push a register, "[x]" pushes the cell at x, "s:N" uses push.s N, and
        // anything else is a push.c of a number, a label or a string literal's address; "[]" is
        // too short and falls through to push.c, where it fails as a bad operand.
        if (arg == "pri") {
            Emit(36, {});
        } else if (arg == "alt") {
            Emit(37, {});
        } else if (arg.size() > 2 && arg.front() == '[' && arg.back() == ']') {
            Emit(40, {arg.substr(1, arg.size() - 2)});
        } else if (arg.rfind("s:", 0) == 0) {
            Emit(41, {arg.substr(2)});
        } else {
            Emit(39, {arg});
        }
    }

    void Resolve()
    {
        // Each entry overwrites its placeholder with the label's byte offset in the label's own
        // section.
        for (const Pending& p : m_pending) {
            auto it = m_labels.find(p.Label);
            if (it == m_labels.end()) {
                m_line = p.Line;
                throw Failure("unknown label " + p.Label);
            }
            (p.Where == Pending::Section::Code ? m_code : m_data)[p.Index] = it->second;
        }
        for (const auto& [name, line] : m_publics) {
            // A public must name a label defined in .code; the stored line points the error at the
            // .public statement.
            if (!m_labels.count(name) || !m_labelInCode[name]) {
                m_line = line;
                throw Failure("public without a code label: " + name);
            }
        }
    }

    // --- the image ------------------------------------------------------

    static void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v)
    {
        // Little-endian store into a buffer that is already large enough.
        out[at] = v & 0xFF;
        out[at + 1] = (v >> 8) & 0xFF;
    }

    static void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out[at + i] = (v >> (8 * i)) & 0xFF;
    }

    std::vector<uint8_t> Write()
    {
        // Pairs each public with its address; sorting by name, then address, and unique collapse
        // repeated .public lines, so ".public main" twice yields one record.
        std::vector<std::pair<std::string, int32_t>> publics;
        for (const auto& [name, line] : m_publics)
            publics.push_back({name, m_labels[name]});
        std::sort(publics.begin(), publics.end());
        publics.erase(std::unique(publics.begin(), publics.end()), publics.end());

        // Fixed header bytes; each public and native record after it is 8 bytes: an address, then
        // a name-table offset.
        const size_t headerSize = 56;
        const size_t publicsAt = headerSize;
        const size_t nativesAt = publicsAt + publics.size() * 8;
        const size_t tablesEnd = nativesAt + m_natives.size() * 8; // no libraries, pubvars, tags
        std::vector<std::string> names;
        for (const auto& p : publics)
            names.push_back(p.first);
        names.insert(names.end(), m_natives.begin(), m_natives.end());
        // Two bytes for the length field at the table's start, plus each name and its NUL.
        size_t nameTableSize = 2;
        for (const std::string& n : names)
            nameTableSize += n.size() + 1;
        // Code begins at the next multiple of 4 after the name table, e.g. 83 rounds up to 84.
        const size_t cod = (tablesEnd + nameTableSize + 3) & ~size_t(3);
        const size_t dat = cod + m_code.size() * 4;
        const size_t hea = dat + m_data.size() * 4;
        // Stack and heap lie above hea; the default 4096 cells give 16384 bytes.
        const size_t stp = hea + static_cast<size_t>(m_stackCells) * 4;

        // Only bytes up to hea are stored, so the size field at offset 0 equals the image length.
        std::vector<uint8_t> out(hea, 0);
        Put32(out, 0, static_cast<uint32_t>(hea));
        Put16(out, 4, 0xF1E0);
        out[6] = 8; // file version
        out[7] = 8; // machine version
        Put16(out, 8, 0);
        Put16(out, 10, 8);
        Put32(out, 12, static_cast<uint32_t>(cod));
        Put32(out, 16, static_cast<uint32_t>(dat));
        Put32(out, 20, static_cast<uint32_t>(hea));
        Put32(out, 24, static_cast<uint32_t>(stp));
        auto main = m_labels.find("main");
        const bool hasMain = main != m_labels.end() && m_labelInCode["main"];
        // 0xFFFFFFFF marks that there is no main entry, i.e. no code label "main".
        Put32(out, 28, hasMain ? static_cast<uint32_t>(main->second) : 0xFFFFFFFFu);
        Put32(out, 32, static_cast<uint32_t>(publicsAt));
        Put32(out, 36, static_cast<uint32_t>(nativesAt));
        Put32(out, 40, static_cast<uint32_t>(tablesEnd)); // libraries
        Put32(out, 44, static_cast<uint32_t>(tablesEnd)); // public variables
        Put32(out, 48, static_cast<uint32_t>(tablesEnd)); // tags
        Put32(out, 52, static_cast<uint32_t>(tablesEnd)); // name table

        size_t nameAt = tablesEnd;
        // 31 is the longest name allowed, matching the checks on public and native names.
        Put16(out, nameAt, 31);
        nameAt += 2;
        // One loop fills both tables: native records follow the publics directly, so record i
        // always belongs to names[i], and natives get address 0.
        for (size_t i = 0; i < names.size(); ++i) {
            const size_t record = publicsAt + i * 8;
            Put32(out, record, i < publics.size() ? static_cast<uint32_t>(publics[i].second) : 0);
            Put32(out, record + 4, static_cast<uint32_t>(nameAt));
            std::memcpy(out.data() + nameAt, names[i].c_str(), names[i].size() + 1);
            nameAt += names[i].size() + 1;
        }
        for (size_t i = 0; i < m_code.size(); ++i)
            Put32(out, cod + i * 4, static_cast<uint32_t>(m_code[i]));
        for (size_t i = 0; i < m_data.size(); ++i)
            Put32(out, dat + i * 4, static_cast<uint32_t>(m_data[i]));
        return out;
    }

    Section m_section = Section::Code;
    int m_line = 0;
    // Cells for stack and heap together, changed by .stack.
    int32_t m_stackCells = 4096;
    std::vector<int32_t> m_code;
    std::vector<int32_t> m_data;
    // Byte offsets within each label's own section; m_labelInCode says which section that is.
    std::map<std::string, int32_t> m_labels;
    std::map<std::string, bool> m_labelInCode;
    // Public names with the line that declared them, used for error reports.
    std::vector<std::pair<std::string, int>> m_publics;
    std::vector<std::string> m_natives;
    // Label references waiting for Resolve, in source order.
    std::vector<Pending> m_pending;
};

} // namespace

Result Assemble(const std::string& source)
{
    // A fresh Assembler each call, so no labels or sections carry over between sources.
    return Assembler().Run(source);
}

} // namespace pawnasm
