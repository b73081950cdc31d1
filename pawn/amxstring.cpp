// Seven natives of the string library: strformat, strins, strlen, strpack,
// strunpack, uudecode and uuencode. The other string natives of scripts are
// the engine's own.
#include "amxinternal.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace {

constexpr size_t kFormatMax = 255; // characters of strformat output
constexpr int kStringPiece = 99;   // characters of a string argument added at a time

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

// The characters of a string, one per cell, kept in the object itself
// while they are few: the natives allocate nothing for short strings.
class Chars {
public:
  Chars() = default;
  Chars(const Chars &) = delete;
  Chars &operator=(const Chars &) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  cell *data() { return data_; }
  const cell *data() const { return data_; }
  // Keeps the first min(n, size()) characters.
  void resize(size_t n) {
    if (n > capacity_) {
      std::unique_ptr<cell[]> bigger(new cell[n]);
      std::memcpy(bigger.get(), data_, size_ * sizeof(cell));
      big_ = std::move(bigger);
      data_ = big_.get();
      capacity_ = n;
    }
    size_ = n;
  }

private:
  static constexpr size_t kInline = 256;
  cell small_[kInline];
  std::unique_ptr<cell[]> big_;
  cell *data_ = small_;
  size_t size_ = 0;
  size_t capacity_ = kInline;
};

void WritePacked(cell *dest, const Chars &chars) {
  const size_t cells = chars.size() / 4 + 1;
  for (size_t c = 0; c < cells; ++c) {
    ucell v = 0;
    for (size_t k = 0; k < 4; ++k) {
      size_t i = c * 4 + k;
      if (i < chars.size())
        v |= ((ucell)chars.data()[i] & 0xFF) << (24 - 8 * k);
    }
    amx_PutCell(dest, c, (cell)v);
  }
}

void WriteUnpacked(cell *dest, const Chars &chars) {
  for (size_t i = 0; i < chars.size(); ++i)
    amx_PutCell(dest, i, chars.data()[i]);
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
bool ReadChars(AMX *amx, cell addr, int64_t max, Chars &out, bool &packed) {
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
    out.data()[i] = CharAt(s, packed, i);
  return true;
}

cell n_strpack(AMX *amx, const cell *params) {
  Chars chars;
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
  Chars chars;
  bool packed;
  if (!ReadChars(amx, params[2], (int64_t)params[3] - 1, chars, packed))
    return Fail(amx);
  cell *dest = Destination(amx, params[1], chars.size() + 1);
  if (dest == nullptr)
    return Fail(amx);
  WriteUnpacked(dest, chars);
  return (cell)chars.size();
}

// A string worked on in place at a data address: character p is cell p of
// an unpacked string, byte p (first in the top byte of a cell) of a packed
// one. Reads outside the data area give 0; writes go only where the caller
// has checked the address.
class InPlace {
public:
  InPlace(AMX *amx, cell addr, bool packed) : amx_(amx), addr_(addr), packed_(packed) {}

  cell Get(int64_t p) const {
    if (!packed_)
      return Read(addr_ + 4 * p);
    return (cell)(((ucell)Read(CellOf(p)) >> Shift(p)) & 0xFF);
  }
  void Put(int64_t p, cell c) {
    if (!packed_) {
      amx_WriteCell(amx_->data + addr_ + 4 * p, c);
      return;
    }
    const int64_t at = CellOf(p);
    const ucell mask = (ucell)0xFF << Shift(p);
    const ucell old = (ucell)amx_ReadCell(amx_->data + at);
    amx_WriteCell(amx_->data + at, (cell)((old & ~mask) | (((ucell)c & 0xFF) << Shift(p))));
  }

private:
  int64_t CellOf(int64_t p) const { return addr_ + 4 * (p >= 0 ? p / 4 : (p - 3) / 4); }
  static int Shift(int64_t p) { return 24 - 8 * (int)(((p % 4) + 4) % 4); }
  cell Read(int64_t a) const {
    return a >= 0 && a <= amx_->stp ? amx_ReadCell(amx_->data + a) : 0;
  }

  AMX *amx_;
  int64_t addr_;
  bool packed_;
};

cell n_strins(AMX *amx, const cell *params) {
  cell *target, *insert;
  if (amx_GetAddr(amx, params[1], &target) != AMX_ERR_NONE ||
      amx_GetAddr(amx, params[2], &insert) != AMX_ERR_NONE)
    return Fail(amx);
  const int64_t length = Length(target);
  const int64_t inserted = Length(insert);
  const cell index = params[3];
  if (index < 0 || index > length)
    return Fail(amx);
  const int64_t maxlength = params[4];
  if (maxlength <= 0)
    return Fail(amx);
  if (length == 0) {
    // An empty target takes a copy of the insert in the insert's own
    // representation, cut to the array.
    Chars chars;
    bool packed;
    if (!ReadChars(amx, params[2], IsPacked(insert) ? 4 * maxlength - 1 : maxlength - 1, chars,
                   packed))
      return Fail(amx);
    cell *dest = Destination(amx, params[1], packed ? chars.size() / 4 + 1 : chars.size() + 1);
    if (dest == nullptr)
      return Fail(amx);
    if (packed)
      WritePacked(dest, chars);
    else
      WriteUnpacked(dest, chars);
    return 1;
  }
  // The characters move in place, as a script that overlaps the two
  // strings sees them move: from the end down, each one `inserted` places
  // up (down to the one after `index`), then the insert is copied in from
  // its first character on, read as it stands by then. The result stays
  // inside the array: what lies past maxlength is cut off.
  const bool packed = IsPacked(target);
  const int64_t room = packed ? 4 * maxlength - 1 : maxlength - 1;
  const int64_t total = length + inserted;
  const int64_t last = std::min(total, room);
  if (Destination(amx, params[1], (size_t)(packed ? last / 4 + 1 : last + 1)) == nullptr)
    return Fail(amx);
  InPlace dest(amx, params[1], packed);
  for (int64_t j = last; j > index; --j)
    dest.Put(j, dest.Get(j - inserted));
  const InPlace source(amx, params[2], IsPacked(insert));
  for (int64_t k = 0; k < inserted && index + k < room; ++k)
    dest.Put(index + k, source.Get(k));
  if (total > room)
    dest.Put(room, 0);
  return 1;
}

struct Spec {
  char flag = 0; // '+' or '-'
  char fill = ' ';
  int width = 0;
  int precision = -1;
  char separator = '.';
};

// The output of strformat, at most kFormatMax characters: a piece that does
// not fit in what is left is dropped whole. A character whose low byte is 0
// stores nothing: it does not end the output.
class Formatter {
public:
  void Add(const char *piece, size_t n) {
    if (n <= kFormatMax - size_) {
      std::memcpy(text_ + size_, piece, n);
      size_ += n;
    }
  }
  void Add(char c) {
    if (c != '\0')
      Add(&c, 1);
  }
  // The fill characters of a field, each stored while there is room.
  void AddFill(char fill, size_t n) {
    n = std::min(n, kFormatMax - size_);
    std::memset(text_ + size_, fill, n);
    size_ += n;
  }
  // A field of the conversion's width: the fill characters before a '+' sign (when
  // `plus`) and the body, or after the body for the '-' flag; the body, `n`
  // characters wide in the field (`shown`, 1 for a character that stores
  // nothing), is stored whole or dropped.
  void AddField(const Spec &spec, bool plus, const char *body, size_t n, size_t shown) {
    const size_t width = spec.width > 0 ? (size_t)spec.width : 0;
    const size_t used = shown + (plus ? 1 : 0);
    const size_t pad = width > used ? width - used : 0;
    if (spec.flag == '-') {
      Add(body, n);
      AddFill(spec.fill, pad);
    } else {
      AddFill(spec.fill, pad);
      if (plus)
        Add('+');
      Add(body, n);
    }
  }
  // The body widened to the field width with the fill character, stored
  // whole or dropped: before it, or after it for the '-' flag.
  void AddPadded(const Spec &spec, char fill, const char *body, size_t n) {
    const size_t width = spec.width > 0 ? (size_t)spec.width : 0;
    if (n >= width) {
      Add(body, n);
      return;
    }
    if (width > kFormatMax - size_)
      return;
    const size_t pad = width - n;
    if (spec.flag == '-') {
      std::memcpy(text_ + size_, body, n);
      std::memset(text_ + size_ + n, fill, pad);
    } else {
      std::memset(text_ + size_, fill, pad);
      std::memcpy(text_ + size_ + pad, body, n);
    }
    size_ += width;
  }
  const char *Text() {
    text_[size_] = '\0';
    return text_;
  }

private:
  char text_[kFormatMax + 1];
  size_t size_ = 0;
};

// Writes the decimal digits of a non-negative value at `p`; returns the end.
char *Digits(char *p, char *end, int64_t v) {
  return std::to_chars(p, end, v).ptr;
}

void Decimal(Formatter &out, const Spec &spec, cell v) {
  char body[24];
  char *p = body;
  int64_t w = v;
  if (w < 0)
    *p++ = '-';
  p = Digits(p, body + sizeof body, w < 0 ? -w : w);
  const size_t n = (size_t)(p - body);
  out.AddField(spec, w >= 0 && spec.flag == '+', body, n, n);
}

void Hex(Formatter &out, const Spec &spec, cell v) {
  char body[16];
  auto r = std::to_chars(body, body + sizeof body, (ucell)v, 16);
  for (char *c = body; c < r.ptr; ++c)
    if (*c >= 'a' && *c <= 'f')
      *c = (char)(*c - 32);
  const size_t n = (size_t)(r.ptr - body);
  out.AddField(spec, false, body, n, n);
}

void Float(Formatter &out, const Spec &spec, cell v) {
  const double d = amx_CellToFloat(v);
  int precision = spec.precision < 0 ? 5 : spec.precision > 25 ? 25 : spec.precision;
  char buf[400];
  char *body = buf + 1; // room for a sign in front
  auto r = std::to_chars(body, buf + sizeof buf, d, std::chars_format::fixed, precision);
  char *end = r.ec == std::errc() ? r.ptr : body;
  if (spec.flag == '+' && end != body && body[0] != '-')
    *--body = '+';
  out.AddPadded(spec, ' ', body, (size_t)(end - body));
}

// Fixed point with three implied decimals.
void Fixed(Formatter &out, const Spec &spec, cell v) {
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
  char body[64];
  char *end = body + sizeof body;
  char *p = body;
  if (v < 0)
    *p++ = '-';
  p = Digits(p, end, whole);
  if (precision > 0) {
    *p++ = spec.separator;
    char digits[24];
    char *e = Digits(digits, digits + sizeof digits, fraction);
    const int n = (int)(e - digits);
    for (int k = n; k < precision; ++k)
      *p++ = '0';
    std::memcpy(p, digits, (size_t)n);
    p += n;
  }
  out.AddPadded(spec, spec.fill, body, (size_t)(p - body));
}

// A string argument, its characters (for a packed string at most
// `precision` of them) in pieces of kStringPiece: each piece is stored whole
// or dropped, and ends before its first character whose low byte is 0; the
// next piece starts kStringPiece characters on all the same.
void String(Formatter &out, const cell *s, int precision) {
  const bool packed = IsPacked(s);
  int len = Length(s);
  if (packed && precision >= 0 && precision < len)
    len = precision;
  char piece[kStringPiece];
  for (int start = 0; start < len;) {
    const int end = start + std::min(kStringPiece, len - start);
    size_t n = 0;
    for (int k = start; k < end && (CharAt(s, packed, k) & 0xFF) != 0; ++k)
      piece[n++] = (char)CharAt(s, packed, k);
    out.Add(piece, n);
    start = end;
  }
}

cell n_strformat(AMX *amx, const cell *params) {
  const int64_t count = params[0] / (cell)sizeof(cell);
  if (count < 4)
    return Fail(amx);
  AmxText format;
  if (!format.Read(amx, params[4]))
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
      out.Add(format[i]);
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
      if (letter == 'd') {
        Decimal(out, spec, v);
      } else if (letter == 'x') {
        Hex(out, spec, v);
      } else if (letter == 'c') {
        const char c = (char)(v & 0xFF);
        out.AddField(spec, false, &c, c != '\0' ? 1 : 0, 1);
      } else if (letter == 'q') {
        Fixed(out, spec, v);
      } else {
        Float(out, spec, v);
      }
      break;
    case 's': {
      cell *s;
      if (amx_GetAddr(amx, params[5 + next++], &s) != AMX_ERR_NONE) {
        failed = true;
        break;
      }
      String(out, s, spec.precision);
      break;
    }
    default:
      out.Add(letter);
      break;
    }
  }

  cell *dest;
  if (amx_GetAddr(amx, params[1], &dest) != AMX_ERR_NONE)
    return Fail(amx);
  if (params[2] > 0)
    amx_SetString(dest, out.Text(), params[3] != 0, 0, (size_t)params[2]);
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
