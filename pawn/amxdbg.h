/* Reader for the debug information appended to a Pawn 3.x image. */
#ifndef VO_PAWN_AMXDBG_H
#define VO_PAWN_AMXDBG_H

#include <stdio.h>

#include "amx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AMX_DBG_MAGIC 0xF1EF

#define iVARIABLE 1
#define iREFERENCE 2
#define iARRAY 3
#define iREFARRAY 4
#define iFUNCTN 9

typedef struct tagAMX_DBG_HDR {
  int32_t size; /* as stored; not trusted */
  uint16_t magic;
  uint8_t file_version;
  uint8_t amx_version;
  int16_t flags;
  int16_t files;
  int16_t lines;
  int16_t symbols;
  int16_t tags;
  int16_t automatons;
  int16_t states;
} AMX_DBG_HDR;

typedef struct tagAMX_DBG_FILE {
  ucell address;
  const char *name;
} AMX_DBG_FILE;

typedef struct tagAMX_DBG_LINE {
  ucell address;
  int32_t line; /* counted from 0 */
} AMX_DBG_LINE;

typedef struct tagAMX_DBG_SYMDIM {
  int16_t tag;
  ucell size;
} AMX_DBG_SYMDIM;

typedef struct tagAMX_DBG_SYMBOL {
  ucell address;
  int16_t tag;
  ucell codestart;
  ucell codeend;
  char ident;
  char vclass;
  int16_t dim;
  const char *name;
  const AMX_DBG_SYMDIM *dims;
} AMX_DBG_SYMBOL;

typedef struct tagAMX_DBG_TAG {
  int16_t tag;
  const char *name;
} AMX_DBG_TAG;

typedef struct tagAMX_DBG_MACHINE {
  int16_t automaton;
  ucell address;
  const char *name;
} AMX_DBG_MACHINE;

typedef struct tagAMX_DBG_STATE {
  int16_t state;
  int16_t automaton;
  const char *name;
} AMX_DBG_STATE;

struct AmxDbgStore;

/* Zero before dbg_LoadInfo; release with dbg_FreeInfo. */
typedef struct tagAMX_DBG {
  AMX_DBG_HDR hdr;
  const AMX_DBG_FILE *filetbl;
  const AMX_DBG_LINE *linetbl;
  const AMX_DBG_SYMBOL *symboltbl;
  const AMX_DBG_TAG *tagtbl;
  const AMX_DBG_MACHINE *automatontbl;
  const AMX_DBG_STATE *statetbl;
  struct AmxDbgStore *store;
} AMX_DBG;

/* Reads the whole file from its start. */
int dbg_LoadInfo(AMX_DBG *amxdbg, FILE *fp);
/* The same from the bytes of a whole image file already in memory. */
int dbg_LoadInfoMem(AMX_DBG *amxdbg, const void *file, size_t size);
int dbg_FreeInfo(AMX_DBG *amxdbg);

int dbg_LookupFile(AMX_DBG *amxdbg, ucell address, const char **filename);
int dbg_LookupFunction(AMX_DBG *amxdbg, ucell address, const char **funcname);
int dbg_LookupLine(AMX_DBG *amxdbg, ucell address, long *line);

#ifdef __cplusplus
}
#endif

#endif
