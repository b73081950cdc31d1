// Seven natives of the string library: strformat, strins, strlen, strpack,
// strunpack, uudecode and uuencode. The other string natives of scripts are
// the engine's own.
#include "amxinternal.h"

#include <charconv>
#include <climits>

namespace {

constexpr size_t kFormatMax = 255; // characters of strformat output

bool IsPacked(const cell *s) { return (ucell)amx_GetCell(s, 0) > UNPACKEDMAX; }

int Length(const cell *s) {
  int len = 0;
  amx_StrLen(s, &len);
  return len;
}

// Character i of a string: packed bytes are 0..255, unpacked cells as they are.
cell CharAt(const cell *s, bool packed, int i) {
  if (packed)
    return (cell)(((ucell)amx_GetCell(s, (size_t)i / 4) >> (24 - 8 * (i % 4))) & 0xFF);
  return amx_GetCell(s, (size_t)i);
}

void WritePacked(cell *dest, const std::vector<cell> &chars) {
  const size_t cells = chars.size() / 4 + 1;
  for (size_t c = 0; c < cells; ++c) {
    ucell v = 0;
    for (size_t k = 0; k < 4; ++k) {
      size_t i = c * 4 + k;
      if (i < chars.size())
        v |= ((ucell)chars[i] & 0xFF) << (24 - 8 * k);
    }
    amx_PutCell(dest, c, (cell)v);
  }
}

void WriteUnpacked(cell *dest, const std::vector<cell> &chars) {
  for (size_t i = 0; i < chars.size(); ++i)
    amx_PutCell(dest, i, chars[i]);
  amx_PutCell(dest, chars.size(), 0);
}

cell Fail(AMX *amx) {
  amx_RaiseError(amx, AMX_ERR_NATIVE);
  return 0;
}

// The destination from `addr` to the last byte of `cells` cells must be a
// valid address.
cell *Destination(AMX *amx, cell addr, size_t cells) {
  cell *p;
  if (amx_GetAddr(amx, addr, &p) != AMX_ERR_NONE)
    return nullptr;
  if (!amx_ValidAddress(amx, (int64_t)addr + 4 * (int64_t)cells - 1))
    return nullptr;
  return p;
}

cell n_strlen(AMX *amx, const cell *params) {
  cell *s;
  if (amx_GetAddr(amx, params[1], &s) != AMX_ERR_NONE)
    return 0;
  return Length(s);
}

// Copies the characters of a source string, at most `max` of them.
bool ReadChars(AMX *amx, cell addr, int64_t max, std::vector<cell> &out,
               bool &packed) {
  cell *s;
  if (amx_GetAddr(amx, addr, &s) != AMX_ERR_NONE)
    return false;
  packed = IsPacked(s);
  int len = Length(s);
  if (max < 0)
    max = 0;
  if (len > max)
    len = (int)max;
  out.resize((size_t)len);
  for (int i = 0; i < len; ++i)
    out[(size_t)i] = CharAt(s, packed, i);
  return true;
}

cell n_strpack(AMX *amx, const cell *params) {
  std::vector<cell> chars;
  bool packed;
  if (!ReadChars(amx, params[2], 4 * (int64_t)params[3] - 1, chars, packed))
    return Fail(amx);
  cell *dest = Destination(amx, params[1], chars.size() / 4 + 1);
  if (dest == nullptr)
    return Fail(amx);
  WritePacked(dest, chars);
  return (cell)chars.size();
}

cell n_strunpack(AMX *amx, const cell *params) {
  std::vector<cell> chars;
  bool packed;
  if (!ReadChars(amx, params[2], (int64_t)params[3] - 1, chars, packed))
    return Fail(amx);
  cell *dest = Destination(amx, params[1], chars.size() + 1);
  if (dest == nullptr)
    return Fail(amx);
  WriteUnpacked(dest, chars);
  return (cell)chars.size();
}

cell n_strins(AMX *amx, const cell *params) {
  std::vector<cell> target, insert;
  bool targetPacked, insertPacked;
  if (!ReadChars(amx, params[1], INT_MAX, target, targetPacked) ||
      !ReadChars(amx, params[2], INT_MAX, insert, insertPacked))
    return Fail(amx);
  const cell index = params[3];
  if (index < 0 || (size_t)index > target.size())
    return Fail(amx);
  // An empty target takes the insert in the insert's own representation.
  const bool packed = target.empty() ? insertPacked : targetPacked;
  target.insert(target.begin() + index, insert.begin(), insert.end());
  // The result stays inside the array: what does not fit is cut off.
  const int64_t maxlength = params[4];
  if (maxlength <= 0)
    return Fail(amx);
  const int64_t room = packed ? 4 * maxlength - 1 : maxlength - 1;
  if ((int64_t)target.size() > room)
    target.resize((size_t)room);
  const size_t cells = packed ? target.size() / 4 + 1 : target.size() + 1;
  cell *dest = Destination(amx, params[1], cells);
  if (dest == nullptr)
    return Fail(amx);
  if (packed)
    WritePacked(dest, target);
  else
    WriteUnpacked(dest, target);
  return 1;
}

class Formatter {
public:
  void Add(const std::string &piece) {
    if (piece.size() <= kFormatMax - text_.size())
      text_ += piece;
  }
  const std::string &Text() const { return text_; }

private:
  std::string text_;
};

struct Spec {
  char flag = 0; // '+' or '-'
  char fill = ' ';
  int width = 0;
  int precision = -1;
  char separator = '.';
};

std::string Pad(const Spec &spec, std::string body) {
  if ((int)body.size() >= spec.width)
    return body;
  std::string fill((size_t)spec.width - body.size(), spec.fill);
  return spec.flag == '-' ? body + fill : fill + body;
}

std::string Decimal(const Spec &spec, cell v) {
  int64_t w = v;
  std::string body = std::to_string(w < 0 ? -w : w);
  if (w < 0)
    body.insert(0, 1, '-');
  else if (spec.flag == '+')
    body.insert(0, 1, '+');
  return Pad(spec, body);
}

std::string Hex(const Spec &spec, cell v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, (ucell)v, 16);
  std::string body(buf, r.ptr);
  for (char &c : body)
    if (c >= 'a' && c <= 'f')
      c = (char)(c - 32);
  return Pad(spec, body);
}

std::string Float(const Spec &spec, cell v) {
  const double d = amx_CellToFloat(v);
  int precision = spec.precision < 0 ? 5 : spec.precision > 25 ? 25 : spec.precision;
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, precision);
  std::string body = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
  if (spec.flag == '+' && !body.empty() && body[0] != '-')
    body.insert(0, 1, '+');
  if ((int)body.size() < spec.width) {
    std::string fill((size_t)spec.width - body.size(), ' ');
    body = spec.flag == '-' ? body + fill : fill + body;
  }
  return body;
}

// Fixed point with three implied decimals.
std::string Fixed(const Spec &spec, cell v) {
  int precision = spec.precision < 0 ? 3 : spec.precision > 25 ? 25 : spec.precision;
  int64_t a = v < 0 ? -(int64_t)v : v;
  int64_t whole, fraction;
  if (precision <= 3) {
    int64_t scale = 1;
    for (int k = precision; k < 3; ++k)
      scale *= 10;
    int64_t rounded = (a + scale / 2) / scale;
    int64_t unit = 1000 / scale;
    whole = rounded / unit;
    fraction = rounded % unit;
  } else {
    whole = a / 1000;
    fraction = a % 1000;
  }
  std::string body = (v < 0 ? "-" : "") + std::to_string(whole);
  if (precision > 0) {
    std::string digits = std::to_string(fraction);
    if ((int)digits.size() < precision)
      digits.insert(0, (size_t)precision - digits.size(), '0');
    body += spec.separator;
    body += digits;
  }
  return Pad(spec, body);
}

cell n_strformat(AMX *amx, const cell *params) {
  const int64_t count = params[0] / (cell)sizeof(cell);
  if (count < 4)
    return Fail(amx);
  std::string format;
  if (!amx_ReadText(amx, params[4], format))
    return Fail(amx);
  const int64_t args = count - 4;
  int64_t next = 0;
  bool failed = false;
  Formatter out;

  auto value = [&](cell &v) {
    cell *p;
    if (amx_GetAddr(amx, params[5 + next++], &p) != AMX_ERR_NONE)
      return false;
    v = amx_GetCell(p, 0);
    return true;
  };

  for (size_t i = 0; i < format.size() && !failed; ++i) {
    if (format[i] != '%') {
      out.Add(std::string(1, format[i]));
      continue;
    }
    if (next >= args) {
      failed = true;
      break;
    }
    Spec spec;
    size_t j = i + 1;
    for (; j < format.size(); ++j) {
      char c = format[j];
      if (c == '+' || c == '-')
        spec.flag = c;
      else if (c == '0')
        spec.fill = '0';
      else
        break;
    }
    for (; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j)
      spec.width = spec.width < 10000 ? spec.width * 10 + (format[j] - '0') : spec.width;
    if (j < format.size() && (format[j] == '.' || format[j] == ',')) {
      spec.separator = format[j++];
      spec.precision = 0;
      for (; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j)
        spec.precision = spec.precision < 10000 ? spec.precision * 10 + (format[j] - '0')
                                                : spec.precision;
    }
    i = j;
    if (j >= format.size())
      break;
    cell v = 0;
    const char letter = format[j];
    switch (letter) {
    case 'd':
    case 'x':
    case 'c':
    case 'f':
    case 'r':
    case 'q':
      if (!value(v)) {
        failed = true;
        break;
      }
      if (letter == 'd')
        out.Add(Decimal(spec, v));
      else if (letter == 'x')
        out.Add(Hex(spec, v));
      else if (letter == 'c')
        out.Add(Pad(spec, std::string(1, (char)(v & 0xFF))));
      else if (letter == 'q')
        out.Add(Fixed(spec, v));
      else
        out.Add(Float(spec, v));
      break;
    case 's': {
      cell *s;
      if (amx_GetAddr(amx, params[5 + next++], &s) != AMX_ERR_NONE) {
        failed = true;
        break;
      }
      const bool packed = IsPacked(s);
      int len = Length(s);
      if (packed && spec.precision >= 0 && spec.precision < len)
        len = spec.precision;
      std::string piece((size_t)len, '\0');
      for (int k = 0; k < len; ++k)
        piece[(size_t)k] = (char)CharAt(s, packed, k);
      out.Add(piece);
      break;
    }
    default:
      out.Add(std::string(1, letter));
      break;
    }
  }

  cell *dest;
  if (amx_GetAddr(amx, params[1], &dest) != AMX_ERR_NONE)
    return Fail(amx);
  if (params[2] > 0)
    amx_SetString(dest, out.Text().c_str(), params[3] != 0, 0, (size_t)params[2]);
  return failed ? Fail(amx) : 1;
}

cell n_uudecode(AMX *amx, const cell *params) {
  cell *src;
  if (amx_GetAddr(amx, params[2], &src) != AMX_ERR_NONE)
    return Fail(amx);
  char line[86] = {};
  amx_GetString(line, src, 0, sizeof line);
  auto sixbits = [&](size_t i) -> unsigned {
    unsigned char c = i < sizeof line ? (unsigned char)line[i] : 0;
    return (unsigned)(c - 32) & 63;
  };
  const int n = (int)sixbits(0);
  int64_t room = 4 * (int64_t)params[3];
  const int stored = (int)(n < room ? n : (room < 0 ? 0 : room));
  if (stored == 0)
    return n;
  cell *dest = Destination(amx, params[1], (size_t)(stored + 3) / 4);
  if (dest == nullptr)
    return Fail(amx);
  auto *bytes = reinterpret_cast<unsigned char *>(dest);
  for (int i = 0; i < stored; ++i) {
    const size_t group = 1 + (size_t)(i / 3) * 4;
    const unsigned bits = (sixbits(group) << 18) | (sixbits(group + 1) << 12) |
                          (sixbits(group + 2) << 6) | sixbits(group + 3);
    bytes[i] = (unsigned char)(bits >> (16 - 8 * (i % 3)));
  }
  return n;
}

cell n_uuencode(AMX *amx, const cell *params) {
  if (params[4] > 0) {
    cell *dest;
    if (amx_GetAddr(amx, params[1], &dest) != AMX_ERR_NONE)
      return Fail(amx);
    amx_PutCell(dest, 0, 0);
  }
  return 0;
}

const AMX_NATIVE_INFO kStringNatives[] = {
    {"strformat", n_strformat},
    {"strins", n_strins},
    {"strlen", n_strlen},
    {"strpack", n_strpack},
    {"strunpack", n_strunpack},
    {"uudecode", n_uudecode},
    {"uuencode", n_uuencode},
    {nullptr, nullptr},
};

} // namespace

const AMX_NATIVE_INFO *amx_StringNatives(void) { return kStringNatives; }

int amx_StringInit(AMX *amx) { return amx_Register(amx, kStringNatives, -1); }
