// The floating-point native library: IEEE single floats stored bit for bit
// in cells. Conversions to float happen at the same steps as in the scripts'
// reference library, so results match to the bit.
#include "amxinternal.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

constexpr double kPi = 3.1415926535897932384626433832795;

float F(cell c) { return amx_CellToFloat(c); }
cell C(float f) { return amx_FloatToCell(f); }

cell n_float(AMX *, const cell *params) { return C((float)params[1]); }

// Like C atof: blanks, sign, digits, fraction, exponent; stops at the first
// character that does not fit. Independent of the locale. The text is short
// (strfloat reads fewer than 60 characters), so the number is gathered on
// the stack.
double ParseNumber(const char *s, size_t size) {
  char t[128];
  size_t n = 0;
  size_t i = 0;
  while (i < size && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < size && (s[i] == '+' || s[i] == '-'))
    negative = s[i++] == '-';
  size_t digits = 0;
  while (i < size && s[i] >= '0' && s[i] <= '9' && n + 1 < sizeof t)
    t[n++] = s[i++], ++digits;
  if (i < size && s[i] == '.' && n + 1 < sizeof t) {
    t[n++] = s[i++];
    while (i < size && s[i] >= '0' && s[i] <= '9' && n + 1 < sizeof t)
      t[n++] = s[i++], ++digits;
  }
  if (digits == 0)
    return 0.0;
  if (i < size && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    char e[128];
    size_t m = 0;
    e[m++] = 'e';
    if (j < size && (s[j] == '+' || s[j] == '-'))
      e[m++] = s[j++];
    if (j < size && s[j] >= '0' && s[j] <= '9') {
      while (j < size && s[j] >= '0' && s[j] <= '9' && m < sizeof e)
        e[m++] = s[j++];
      for (size_t k = 0; k < m && n + 1 < sizeof t; ++k)
        t[n++] = e[k];
    }
  }
  t[n] = '\0';
  // strtod in the "C" locale: the same rounding, overflow to infinity and
  // underflow as atof, whatever locale the program runs in.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  double v = strtod_l(t, nullptr, c);
  return negative ? -v : v;
}

cell n_strfloat(AMX *amx, const cell *params) {
  AmxText text;
  if (!text.Read(amx, params[1]) || text.empty() || text.size() >= 60)
    return C(0.0f);
  return C((float)ParseNumber(text.data(), text.size()));
}

cell n_floatmul(AMX *, const cell *params) { return C(F(params[1]) * F(params[2])); }
cell n_floatdiv(AMX *, const cell *params) { return C(F(params[1]) / F(params[2])); }
cell n_floatadd(AMX *, const cell *params) { return C(F(params[1]) + F(params[2])); }
cell n_floatsub(AMX *, const cell *params) { return C(F(params[1]) - F(params[2])); }

cell n_floatfract(AMX *, const cell *params) {
  float f = F(params[1]);
  return C(f - std::floor(f));
}

// The integer the conversion gives on the reference platform for values
// outside the cell range.
cell ToCell(double v) {
  if (!(v >= -2147483648.0 && v < 2147483648.0))
    return INT32_MIN;
  return (cell)v;
}

cell n_floatround(AMX *, const cell *params) {
  float f = F(params[1]);
  switch (params[2]) {
  case 1:
    return ToCell(std::floor(f));
  case 2:
    return ToCell(std::ceil(f));
  case 3:
    return ToCell(std::trunc(f));
  default:
    return ToCell(std::floor((double)f + 0.5));
  }
}

cell n_floatcmp(AMX *, const cell *params) {
  float a = F(params[1]), b = F(params[2]);
  if (a == b)
    return 0;
  return a > b ? 1 : -1;
}

cell n_floatsqroot(AMX *, const cell *params) {
  return C((float)std::sqrt((double)F(params[1])));
}

cell n_floatpower(AMX *, const cell *params) {
  return C((float)std::pow((double)F(params[1]), (double)F(params[2])));
}

cell n_floatlog(AMX *amx, const cell *params) {
  float v = F(params[1]), base = F(params[2]);
  if (v <= 0.0f || base <= 0.0f) {
    amx_RaiseError(amx, AMX_ERR_DOMAIN);
    return 0;
  }
  if (base == 10.0f)
    return C((float)std::log10((double)v));
  return C((float)(std::log((double)v) / std::log((double)base)));
}

float ToRadians(float angle, cell mode) {
  switch (mode) {
  case 1:
    return (float)((double)angle * kPi / 180.0);
  case 2:
    return (float)((double)angle * kPi / 200.0);
  default:
    return angle;
  }
}

cell n_floatsin(AMX *, const cell *params) {
  return C((float)std::sin((double)ToRadians(F(params[1]), params[2])));
}

cell n_floatcos(AMX *, const cell *params) {
  return C((float)std::cos((double)ToRadians(F(params[1]), params[2])));
}

cell n_floattan(AMX *, const cell *params) {
  return C((float)std::tan((double)ToRadians(F(params[1]), params[2])));
}

cell n_floatabs(AMX *, const cell *params) {
  float f = F(params[1]);
  return C(f >= 0.0f ? f : -f);
}

const AMX_NATIVE_INFO kFloatNatives[] = {
    {"float", n_float},
    {"strfloat", n_strfloat},
    {"floatmul", n_floatmul},
    {"floatdiv", n_floatdiv},
    {"floatadd", n_floatadd},
    {"floatsub", n_floatsub},
    {"floatfract", n_floatfract},
    {"floatround", n_floatround},
    {"floatcmp", n_floatcmp},
    {"floatsqroot", n_floatsqroot},
    {"floatpower", n_floatpower},
    {"floatlog", n_floatlog},
    {"floatsin", n_floatsin},
    {"floatcos", n_floatcos},
    {"floattan", n_floattan},
    {"floatabs", n_floatabs},
    {nullptr, nullptr},
};

} // namespace

const AMX_NATIVE_INFO *amx_FloatNatives(void) { return kFloatNatives; }

int amx_FloatInit(AMX *amx) { return amx_Register(amx, kFloatNatives, -1); }
