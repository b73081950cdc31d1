/* Abstract machine for compiled Pawn 3.x scripts (32-bit cells).
 *
 * The interface keeps the C-style names the script host calls. amx_Init
 * copies what it needs from the image into memory the machine owns (code,
 * data, tables), so the image buffer is only read during amx_Init (and by
 * amx_Flags while the machine is not initialised). Release the machine with
 * amx_Cleanup before zeroing or loading the AMX structure again.
 *
 * amx_Clone makes another machine of the image an initialised machine runs:
 * the prepared code and the tables are shared (they live as long as any
 * machine of the image), everything else is the new machine's own.
 *
 * Native functions live in a table beside the image, indexed by native
 * number; no host pointer is ever stored in a cell.
 */
#ifndef VO_PAWN_AMX_H
#define VO_PAWN_AMX_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t cell;
typedef uint32_t ucell;

#define AMX_MAGIC 0xF1E0
#define sNAMEMAX 31
#define AMX_USERNUM 4
#define UNPACKEDMAX 0x00FFFFFFu
#define AMX_EXEC_MAIN (-1)
#define AMX_EXEC_CONT (-2)
#define AMX_USERTAG(a, b, c, d) \
  ((long)(a) | ((long)(b) << 8) | ((long)(c) << 16) | ((long)(d) << 24))

/* Header flags, and the run-time flags the machine adds. */
#define AMX_FLAG_DEBUG 0x02
#define AMX_FLAG_COMPACT 0x04
#define AMX_FLAG_SLEEP 0x08
#define AMX_FLAG_NOCHECKS 0x10
#define AMX_FLAG_SYSREQN 0x0800
#define AMX_FLAG_NTVREG 0x1000
#define AMX_FLAG_RELOC 0x8000

enum {
  AMX_ERR_NONE,
  AMX_ERR_EXIT,      /* 1 forced exit */
  AMX_ERR_ASSERT,    /* 2 assertion failed */
  AMX_ERR_STACKERR,  /* 3 stack/heap collision */
  AMX_ERR_BOUNDS,    /* 4 index out of bounds */
  AMX_ERR_MEMACCESS, /* 5 invalid memory access */
  AMX_ERR_INVINSTR,  /* 6 invalid instruction */
  AMX_ERR_STACKLOW,  /* 7 stack underflow */
  AMX_ERR_HEAPLOW,   /* 8 heap underflow */
  AMX_ERR_CALLBACK,  /* 9 no native callback */
  AMX_ERR_NATIVE,    /* 10 native function failed */
  AMX_ERR_DIVIDE,    /* 11 divide by zero */
  AMX_ERR_SLEEP,     /* 12 go into sleep mode */
  AMX_ERR_INVSTATE,  /* 13 invalid state */
  AMX_ERR_MEMORY = 16,
  AMX_ERR_FORMAT,   /* 17 invalid file format */
  AMX_ERR_VERSION,  /* 18 file is for a newer machine */
  AMX_ERR_NOTFOUND, /* 19 function or native not found */
  AMX_ERR_INDEX,    /* 20 invalid index */
  AMX_ERR_DEBUG,    /* 21 debugger cannot run */
  AMX_ERR_INIT,     /* 22 not initialised (or doubly) */
  AMX_ERR_USERDATA, /* 23 unable to set user data */
  AMX_ERR_INIT_JIT, /* 24 cannot initialise the JIT */
  AMX_ERR_PARAMS,   /* 25 parameter error */
  AMX_ERR_DOMAIN,   /* 26 domain error */
  AMX_ERR_GENERAL,  /* 27 general error */
  AMX_ERR_STOP,     /* 28 stopped at the host's request (amx_SetStopFlag) */
};

struct tagAMX;
typedef cell (*AMX_NATIVE)(struct tagAMX *amx, const cell *params);
typedef int (*AMX_CALLBACK)(struct tagAMX *amx, cell index, cell *result,
                            const cell *params);
typedef int (*AMX_DEBUG)(struct tagAMX *amx);

typedef struct tagAMX_NATIVE_INFO {
  const char *name;
  AMX_NATIVE func;
} AMX_NATIVE_INFO;

struct AmxImage; /* the machine's own code, data and tables */

/* Zero this structure before amx_Init. The registers below are the ones
 * stored at the last native call, debug-hook call or suspension. */
typedef struct tagAMX {
  unsigned char *base; /* the image given to amx_Init */
  unsigned char *data; /* data area: globals, heap, stack */
  AMX_CALLBACK callback;
  AMX_DEBUG debug;
  cell cip; /* code address (bytes from the start of the code) */
  cell frm;
  cell hea;
  cell hlw;
  cell stk;
  cell stp;
  int flags;
  long usertags[AMX_USERNUM];
  void *userdata[AMX_USERNUM];
  int error;      /* pending error of the running native */
  int paramcount; /* cells pushed by amx_Push & co. for the next run */
  cell pri;
  cell alt;
  cell reset_stk;
  cell reset_hea;
  struct AmxImage *image;
} AMX;

int amx_Init(AMX *amx, void *program);
/* Makes `clone` (zeroed, or released with amx_Cleanup) a machine of the
 * image that `source` runs, as amx_Init on the same image would, except
 * that it shares the source's prepared code and tables and starts with the
 * natives bound in the source at this moment (registered later in either,
 * a native is bound in that one alone). Its data, heap, stack, registers,
 * callback, debug hook and user data are its own; the data starts as the
 * image gives it, whatever the source has run since. `clone->base` becomes
 * the source's. Answers 25 for a null argument, 22 when the clone is
 * initialised or the source is not, 16 when memory runs out. */
int amx_Clone(AMX *clone, AMX *source);
int amx_Cleanup(AMX *amx);
int amx_Flags(AMX *amx, uint16_t *flags);
int amx_Exec(AMX *amx, cell *retval, int index);
int amx_Callback(AMX *amx, cell index, cell *result, const cell *params);
int amx_SetCallback(AMX *amx, AMX_CALLBACK callback);
int amx_SetDebugHook(AMX *amx, AMX_DEBUG debug);
int amx_RaiseError(AMX *amx, int error);
const char *amx_StrError(int error);

int amx_Register(AMX *amx, const AMX_NATIVE_INFO *list, int number);
const AMX_NATIVE_INFO *amx_NativeInfo(const char *name, AMX_NATIVE func);

int amx_NumPublics(AMX *amx, int *number);
int amx_GetPublic(AMX *amx, int index, char *funcname);
int amx_FindPublic(AMX *amx, const char *funcname, int *index);
int amx_NumNatives(AMX *amx, int *number);
int amx_GetNative(AMX *amx, int index, char *funcname);
int amx_FindNative(AMX *amx, const char *name, int *index);
/* Answers AMX_ERR_NONE when a registration bound native `index`,
 * AMX_ERR_NOTFOUND while none has (a run of the machine is then refused),
 * AMX_ERR_INDEX for an index out of range and AMX_ERR_INIT for a machine
 * without an image. */
int amx_NativeBound(AMX *amx, int index);
int amx_NumPubVars(AMX *amx, int *number);
int amx_GetPubVar(AMX *amx, int index, char *varname, cell *amx_addr);
int amx_FindPubVar(AMX *amx, const char *varname, cell *amx_addr);
int amx_NumTags(AMX *amx, int *number);
int amx_GetTag(AMX *amx, int index, char *tagname, cell *tag_id);
int amx_FindTagId(AMX *amx, cell tag_id, char *tagname);

int amx_Push(AMX *amx, cell value);
/* Pushes the arguments of the next run in one go: args[0] is the first
   parameter (pushed last). The same as amx_Push of args[count - 1] down to
   args[0] in turn, and it answers the first error of those pushes. */
int amx_PushArgs(AMX *amx, const cell args[], int count);
int amx_PushArray(AMX *amx, cell *amx_addr, cell **phys_addr,
                  const cell array[], int numcells);
int amx_PushString(AMX *amx, cell *amx_addr, cell **phys_addr,
                   const char *string, int pack, int use_wchar);
int amx_Allot(AMX *amx, int cells, cell *amx_addr, cell **phys_addr);
int amx_Release(AMX *amx, cell amx_addr);
int amx_GetAddr(AMX *amx, cell amx_addr, cell **phys_addr);

/* A script may pass any byte address of its data, not only multiples of
 * four, and may leave HEA at any byte, so the pointers amx_GetAddr,
 * amx_Allot, amx_PushArray and amx_PushString give need not be cell
 * aligned. Read and write cell `index` from such a pointer through these
 * two. */
static inline cell amx_GetCell(const cell *base, size_t index) {
  cell v;
  memcpy(&v, (const unsigned char *)base + index * sizeof(cell), sizeof v);
  return v;
}
static inline void amx_PutCell(cell *base, size_t index, cell value) {
  memcpy((unsigned char *)base + index * sizeof(cell), &value, sizeof value);
}

int amx_StrLen(const cell *cstring, int *length);
int amx_GetString(char *dest, const cell *source, int use_wchar, size_t size);
int amx_SetString(cell *dest, const char *source, int pack, int use_wchar,
                  size_t size);

int amx_SetUserData(AMX *amx, long tag, void *ptr);
int amx_GetUserData(AMX *amx, long tag, void **ptr);

uint16_t *amx_Align16(uint16_t *v);
uint32_t *amx_Align32(uint32_t *v);
uint64_t *amx_Align64(uint64_t *v);

/* Native libraries. Each table ends with a row whose name is null; register
 * it with amx_Register(amx, table, -1), or call the matching Init. */
const AMX_NATIVE_INFO *amx_FloatNatives(void);  /* 16 rows */
const AMX_NATIVE_INFO *amx_StringNatives(void); /* 7 rows */
const AMX_NATIVE_INFO *amx_CoreNatives(void);   /* 16 rows */
int amx_FloatInit(AMX *amx);
int amx_StringInit(AMX *amx);
int amx_CoreInit(AMX *amx);
/* Empties the process-wide property list of the core library. */
int amx_CoreCleanup(AMX *amx);

#ifdef __cplusplus
}

#include <atomic>

/* Gives the machine a flag that the host may raise at any moment, from any
 * thread or a signal handler. While it is raised, a run of the machine
 * (nested runs included) stops at its next taken jump back (to the jump's
 * own place or before it), call or return, or as a native returns, with
 * AMX_ERR_STOP (the stack and heap as before the run); straight-line code
 * and jumps forward, which end on their own, never look at the flag, and a
 * return (or other computed transfer) to a HALT ends the run as the HALT
 * does.
 * The flag is only read: lowered, later runs go on as before. Null takes
 * the flag away. A machine starts without one (amx_Clone gives none
 * either). Answers 22 when the machine is not initialised. */
int amx_SetStopFlag(AMX *amx, const std::atomic<bool> *flag);
#endif

#endif
