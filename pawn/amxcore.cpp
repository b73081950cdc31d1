// The core native library: arguments, heap space, characters, min/max,
// random numbers and the process-wide property list.
#include "amxinternal.h"

#include <chrono>
#include <climits>
#include <list>
#include <mutex>

namespace {

// Reads the cell at a data address for the argument natives; a refused
// address stops the run.
bool ReadData(AMX *amx, int64_t a, cell &v) {
  // Offsets from zero up to and including stp are accepted; anything else raises AMX_ERR_MEMACCESS
  // and leaves v unchanged.
  if (a < 0 || a > amx->stp) {
    amx_RaiseError(amx, AMX_ERR_MEMACCESS);
    return false;
  }
  v = amx_ReadCell(amx->data + a);
  return true;
}

// The cell at frm + 8 is taken as the byte size of the caller's arguments, so 12 gives 3; a
// refused read gives 0.
cell n_numargs(AMX *amx, const cell *) {
  cell bytes;
  return ReadData(amx, (int64_t)amx->frm + 8, bytes) ? bytes / (cell)sizeof(cell) : 0;
}

// Address of element `index` of argument `arg` of the calling function.
bool ArgAddress(AMX *amx, cell arg, cell index, int64_t &a) {
  // Argument arg's cell sits at frm + 12 + 4 * arg and is used as an address: arg 1, index 2 reads
  // the cell at frm + 16 and adds 8 to it. The 64-bit sums keep large cells from wrapping, and
  // negative results are refused later.
  cell base;
  if (!ReadData(amx, (int64_t)amx->frm + 12 + 4 * (int64_t)arg, base))
    return false;
  a = (int64_t)base + 4 * (int64_t)index;
  return true;
}

// Answers 0 when either the argument cell or the element is refused.
cell n_getarg(AMX *amx, const cell *params) {
  int64_t a;
  cell v = 0;
  if (ArgAddress(amx, params[1], params[2], a))
    ReadData(amx, a, v);
  return v;
}

cell n_setarg(AMX *amx, const cell *params) {
  int64_t a;
  if (!ArgAddress(amx, params[1], params[2], a))
    return 0;
  // The element is written only where amx_ValidAddress accepts it; otherwise nothing changes and 0
  // is answered.
  if (!amx_ValidAddress(amx, a))
    return 0;
  amx_WriteCell(amx->data + a, params[3]);
  return 1;
}

// Free bytes between heap top and stack: stk 1000 and hea 600 give 400.
cell n_heapspace(AMX *amx, const cell *) { return amx->stk - amx->hea; }

cell n_funcidx(AMX *amx, const cell *params) {
  AmxText name;
  if (!name.Read(amx, params[1]))
    return -1;
  // A name of 64 or more characters raises AMX_ERR_NATIVE and answers 0; an unreadable name, or
  // one matching no public, answers -1.
  if (name.size() >= 64) {
    amx_RaiseError(amx, AMX_ERR_NATIVE);
    return 0;
  }
  int index;
  return amx_FindPublic(amx, name.data(), &index) == AMX_ERR_NONE ? index : -1;
}

cell n_swapchars(AMX *, const cell *params) {
  // Reverses the four bytes, so 0x11223344 becomes 0x44332211; the unsigned copy keeps the right
  // shifts from spreading the sign bit.
  ucell c = (ucell)params[1];
  return (cell)((c >> 24) | ((c >> 8) & 0xFF00) | ((c << 8) & 0xFF0000) | (c << 24));
}

cell n_tolower(AMX *, const cell *params) {
  // Only ASCII letters change; every other value, wider characters included, comes back as given.
  cell c = params[1];
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

cell n_toupper(AMX *, const cell *params) {
  cell c = params[1];
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

cell n_min(AMX *, const cell *params) {
  return params[1] < params[2] ? params[1] : params[2];
}

cell n_max(AMX *, const cell *params) {
  return params[1] > params[2] ? params[1] : params[2];
}

cell n_clamp(AMX *amx, const cell *params) {
  cell v = params[1], low = params[2], high = params[3];
  // An empty range is an error; otherwise v = 15 with 0..10 gives 10 and v = -3 gives 0.
  if (low > high) {
    amx_RaiseError(amx, AMX_ERR_NATIVE);
    return 0;
  }
  return v < low ? low : v > high ? high : v;
}

// One generator for every machine in the process, stepped under this lock; a state of zero means
// not yet seeded.
std::mutex g_randomLock;
uint64_t g_randomState = 0;

cell n_random(AMX *, const cell *params) {
  std::lock_guard<std::mutex> lock(g_randomLock);
  if (g_randomState == 0) {
    // Seeded from the steady clock on first use, with the low bit set so the seed is never zero.
    g_randomState = (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count() |
                    1u;
  }
  g_randomState = g_randomState * 6364136223846793005ull + 1442695040888963407ull;
  // Bits 33 to 63 give a value in 0..0x7FFFFFFF. Max is taken unsigned, so 6 gives 0..5, 0 gives
  // the raw value and a negative max acts as a large bound.
  ucell r = (ucell)(g_randomState >> 33) & 0x7FFFFFFFu;
  ucell max = (ucell)params[1];
  return (cell)(max != 0 ? r % max : r);
}

struct Property {
  cell id;
  std::string name;
  cell value;
};

// Shared by every machine and thread, guarded by g_propertyLock; entries leave only through
// deleteproperty and amx_CoreCleanup.
std::mutex g_propertyLock;
std::list<Property> g_properties;

// Case is ignored for ASCII letters only, so Abc matches aBC while other bytes must match exactly.
bool SameName(const std::string &a, const std::string &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z')
      x = (unsigned char)(x + 32);
    if (y >= 'A' && y <= 'Z')
      y = (unsigned char)(y + 32);
    if (x != y)
      return false;
  }
  return true;
}

// By (id, name) when the name is not empty, otherwise by (id, value).
std::list<Property>::iterator FindProperty(cell id, const std::string &name, cell value) {
  for (auto it = g_properties.begin(); it != g_properties.end(); ++it) {
    if (it->id != id)
      continue;
    if (name.empty() ? it->value == value : SameName(it->name, name))
      return it;
  }
  return g_properties.end();
}

cell n_getproperty(AMX *amx, const cell *params) {
  std::string name;
  // params[1] is the id, params[2] the name, params[3] the value and params[4] where a name found
  // by value is copied packed. A missing property and a stored 0 both answer 0.
  amx_ReadText(amx, params[2], name);
  std::lock_guard<std::mutex> lock(g_propertyLock);
  auto it = FindProperty(params[1], name, params[3]);
  if (it == g_properties.end())
    return 0;
  if (name.empty()) {
    cell *dest;
    if (amx_GetAddr(amx, params[4], &dest) == AMX_ERR_NONE)
      amx_SetString(dest, it->name.c_str(), 1, 0, (size_t)INT_MAX);
  }
  return it->value;
}

cell n_setproperty(AMX *amx, const cell *params) {
  std::string name, text;
  amx_ReadText(amx, params[2], name);
  std::lock_guard<std::mutex> lock(g_propertyLock);
  auto it = FindProperty(params[1], name, params[3]);
  // A missing entry is appended with value 0, which is then what a new property answers.
  if (it == g_properties.end())
    it = g_properties.insert(g_properties.end(), Property{params[1], {}, 0});
  cell old = it->value;
  it->id = params[1];
  it->value = params[3];
  // Matched by value, the entry takes its name from params[4]; matched by name, it takes the
  // caller's spelling, which may differ in case.
  if (name.empty()) {
    amx_ReadText(amx, params[4], text);
    it->name = text;
  } else {
    it->name = name;
  }
  return old;
}

cell n_deleteproperty(AMX *amx, const cell *params) {
  std::string name;
  amx_ReadText(amx, params[2], name);
  std::lock_guard<std::mutex> lock(g_propertyLock);
  auto it = FindProperty(params[1], name, params[3]);
  if (it == g_properties.end())
    return 0;
  cell v = it->value;
  g_properties.erase(it);
  return v;
}

cell n_existproperty(AMX *amx, const cell *params) {
  std::string name;
  amx_ReadText(amx, params[2], name);
  std::lock_guard<std::mutex> lock(g_propertyLock);
  return FindProperty(params[1], name, params[3]) != g_properties.end();
}

const AMX_NATIVE_INFO kCoreNatives[] = {
    {"numargs", n_numargs},
    {"getarg", n_getarg},
    {"setarg", n_setarg},
    {"heapspace", n_heapspace},
    {"funcidx", n_funcidx},
    {"swapchars", n_swapchars},
    {"tolower", n_tolower},
    {"toupper", n_toupper},
    {"min", n_min},
    {"max", n_max},
    {"clamp", n_clamp},
    {"random", n_random},
    {"getproperty", n_getproperty},
    {"setproperty", n_setproperty},
    {"deleteproperty", n_deleteproperty},
    {"existproperty", n_existproperty},
    {nullptr, nullptr},
};

} // namespace

const AMX_NATIVE_INFO *amx_CoreNatives(void) { return kCoreNatives; }

// The -1 count registers the rows up to the null terminator.
int amx_CoreInit(AMX *amx) { return amx_Register(amx, kCoreNatives, -1); }

int amx_CoreCleanup(AMX *) {
  // Clears the properties of every machine, whatever machine is passed.
  std::lock_guard<std::mutex> lock(g_propertyLock);
  g_properties.clear();
  return AMX_ERR_NONE;
}
