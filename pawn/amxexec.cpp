// The interpreter: threaded dispatch over pre-decoded slots, every data
// access and code address checked.
#include "amxinternal.h"

#include <algorithm>
#include <utility>

namespace {

enum Op {
  OP_NONE, OP_LOAD_PRI, OP_LOAD_ALT, OP_LOAD_S_PRI, OP_LOAD_S_ALT,
  OP_LREF_PRI, OP_LREF_ALT, OP_LREF_S_PRI, OP_LREF_S_ALT, OP_LOAD_I,
  OP_LODB_I, OP_CONST_PRI, OP_CONST_ALT, OP_ADDR_PRI, OP_ADDR_ALT,
  OP_STOR_PRI, OP_STOR_ALT, OP_STOR_S_PRI, OP_STOR_S_ALT, OP_SREF_PRI,
  OP_SREF_ALT, OP_SREF_S_PRI, OP_SREF_S_ALT, OP_STOR_I, OP_STRB_I,
  OP_LIDX, OP_LIDX_B, OP_IDXADDR, OP_IDXADDR_B, OP_ALIGN_PRI,
  OP_ALIGN_ALT, OP_LCTRL, OP_SCTRL, OP_MOVE_PRI, OP_MOVE_ALT,
  OP_XCHG, OP_PUSH_PRI, OP_PUSH_ALT, OP_PUSH_R, OP_PUSH_C,
  OP_PUSH, OP_PUSH_S, OP_POP_PRI, OP_POP_ALT, OP_STACK,
  OP_HEAP, OP_PROC, OP_RET, OP_RETN, OP_CALL,
  OP_CALL_PRI, OP_JUMP, OP_JREL, OP_JZER, OP_JNZ,
  OP_JEQ, OP_JNEQ, OP_JLESS, OP_JLEQ, OP_JGRTR,
  OP_JGEQ, OP_JSLESS, OP_JSLEQ, OP_JSGRTR, OP_JSGEQ,
  OP_SHL, OP_SHR, OP_SSHR, OP_SHL_C_PRI, OP_SHL_C_ALT,
  OP_SHR_C_PRI, OP_SHR_C_ALT, OP_SMUL, OP_SDIV, OP_SDIV_ALT,
  OP_UMUL, OP_UDIV, OP_UDIV_ALT, OP_ADD, OP_SUB,
  OP_SUB_ALT, OP_AND, OP_OR, OP_XOR, OP_NOT,
  OP_NEG, OP_INVERT, OP_ADD_C, OP_SMUL_C, OP_ZERO_PRI,
  OP_ZERO_ALT, OP_ZERO, OP_ZERO_S, OP_SIGN_PRI, OP_SIGN_ALT,
  OP_EQ, OP_NEQ, OP_LESS, OP_LEQ, OP_GRTR,
  OP_GEQ, OP_SLESS, OP_SLEQ, OP_SGRTR, OP_SGEQ,
  OP_EQ_C_PRI, OP_EQ_C_ALT, OP_INC_PRI, OP_INC_ALT, OP_INC,
  OP_INC_S, OP_INC_I, OP_DEC_PRI, OP_DEC_ALT, OP_DEC,
  OP_DEC_S, OP_DEC_I, OP_MOVS, OP_CMPS, OP_FILL,
  OP_HALT, OP_BOUNDS, OP_SYSREQ_PRI, OP_SYSREQ_C, OP_FILE,
  OP_LINE, OP_SYMBOL, OP_SRANGE, OP_JUMP_PRI, OP_SWITCH,
  OP_CASETBL, OP_SWAP_PRI, OP_SWAP_ALT, OP_PUSH_ADR, OP_NOP,
  OP_SYSREQ_N, OP_SYMTAG, OP_BREAK, OP_PUSH2_C, OP_PUSH2,
  OP_PUSH2_S, OP_PUSH2_ADR, OP_PUSH3_C, OP_PUSH3, OP_PUSH3_S,
  OP_PUSH3_ADR, OP_PUSH4_C, OP_PUSH4, OP_PUSH4_S, OP_PUSH4_ADR,
  OP_PUSH5_C, OP_PUSH5, OP_PUSH5_S, OP_PUSH5_ADR, OP_LOAD_BOTH,
  OP_LOAD_S_BOTH, OP_CONST, OP_CONST_S,
  OP_COUNT, // 158: first number amx_Init refuses
};

// The loop tests among the handlers a BREAK most often precedes, in the
// form named by B and S (see VOPAWN_JUMPS).
#define VOPAWN_LOOP_TESTS(X, B, S)                                           \
  X(B##SP_LOADSPRI_MOVEALT_ZEROPRI_JSLESS, l_loadspri_movealt_zeropri_jsless##S) \
  X(B##SP_INCS_LOADSBOTH_JSLESS, l_incs_loadsboth_jsless##S)                 \
  X(B##SP_INCS_LOADSBOTH_JSGEQ, l_incs_loadsboth_jsgeq##S)                   \
  X(B##SP_LOADSPRI_CONSTALT_JEQ, l_loadspri_constalt_jeq##S)                 \
  X(B##SP_LOADSPRI_CONSTALT_JNEQ, l_loadspri_constalt_jneq##S)               \
  X(B##SP_LOADSPRI_CONSTALT_JSLESS, l_loadspri_constalt_jsless##S)           \
  X(B##SP_LOADSPRI_CONSTALT_JSLEQ, l_loadspri_constalt_jsleq##S)             \
  X(B##SP_LOADSPRI_CONSTALT_JSGRTR, l_loadspri_constalt_jsgrtr##S)           \
  X(B##SP_LOADSPRI_CONSTALT_JSGEQ, l_loadspri_constalt_jsgeq##S)

// Handlers a BREAK most often precedes (the first instruction of a
// statement or of a function's body): a BREAK before one of them goes on to
// it by a direct jump after the hook, not through another dispatch.
#define VOPAWN_BREAK_FOLLOWERS(X)                                            \
  X(OP_LOAD_S_PRI, l_load_s_pri) X(OP_LOAD_PRI, l_load_pri)                  \
  X(OP_LREF_S_PRI, l_lref_s_pri) X(OP_CONST_PRI, l_const_pri)                \
  X(OP_ADDR_PRI, l_addr_pri) X(OP_PUSH_C, l_push_c) X(OP_PUSH_S, l_push_s)   \
  X(OP_STACK, l_stack) X(OP_INC_S, l_inc_s) X(OP_DEC_S, l_dec_s)             \
  X(OP_ZERO_PRI, l_zero_pri) X(OP_BREAK, l_break)                            \
  X(SP_ZEROPRI_RETN, l_zeropri_retn) X(SP_LOADSPRI_RETN, l_loadspri_retn)    \
  X(SP_LREFSPRI_RETN, l_lrefspri_retn)                                       \
  X(SP_PUSHS_PUSHS, l_pushs_pushs) X(SP_PUSHC_PUSHC, l_pushc_pushc)          \
  X(SP_LOADPRI_CONSTALT_SMUL, l_loadpri_constalt_smul)                       \
  X(SP_SCALE_ADD_STORE, l_scale_add_store)                                   \
  X(SP_LOADSPRI_INCS, l_loadspri_incs) X(SP_INCS_LOADSPRI, l_incs_loadspri)  \
  X(SP_LOADSPRI_ADDC, l_loadspri_addc)                                       \
  X(SP_CONSTPRI_PUSHPRI, l_constpri_pushpri)                                 \
  VOPAWN_LOOP_TESTS(X, , ) VOPAWN_LOOP_TESTS(X, SP_BACK_, _back)

// Handlers whose run ends in a jump. A jump to its own place or before it
// (for a SWITCH: one of its table's targets) gets the handler's second form
// (SP_BACK_ and _back), which looks at the host's stop flag first; a jump
// forward cannot repeat code and looks at nothing.
#define VOPAWN_JUMPS(X)                                                      \
  X(OP_JUMP, l_jump) X(OP_JREL, l_jrel) X(OP_JZER, l_jzer) X(OP_JNZ, l_jnz)  \
  X(OP_JEQ, l_jeq) X(OP_JNEQ, l_jneq) X(OP_JLESS, l_jless)                   \
  X(OP_JLEQ, l_jleq) X(OP_JGRTR, l_jgrtr) X(OP_JGEQ, l_jgeq)                 \
  X(OP_JSLESS, l_jsless) X(OP_JSLEQ, l_jsleq) X(OP_JSGRTR, l_jsgrtr)         \
  X(OP_JSGEQ, l_jsgeq) X(OP_SWITCH, l_switch)                                \
  X(SP_POPALT_JEQ, l_popalt_jeq) X(SP_POPALT_JNEQ, l_popalt_jneq)            \
  X(SP_POPALT_JSLESS, l_popalt_jsless) X(SP_POPALT_JSLEQ, l_popalt_jsleq)    \
  X(SP_POPALT_JSGRTR, l_popalt_jsgrtr) X(SP_POPALT_JSGEQ, l_popalt_jsgeq)    \
  X(SP_POPALT_XCHG_SLESS_JZER, l_popalt_xchg_sless_jzer)                     \
  X(SP_POPALT_XCHG_SGRTR_JZER, l_popalt_xchg_sgrtr_jzer)                     \
  X(SP_STACK_JUMP, l_stack_jump) X(SP_STORSPRI_JUMP, l_storspri_jump)        \
  X(SP_PUSHPRI_LOADSPRI_POPALT_XCHG_SLESS_JZER,                              \
    l_pushpri_loadspri_popalt_xchg_sless_jzer)                               \
  X(SP_PUSHPRI_LOADSPRI_POPALT_XCHG_SGRTR_JZER,                              \
    l_pushpri_loadspri_popalt_xchg_sgrtr_jzer)                               \
  X(SP_PUSHPRI_CONSTPRI_POPALT_XCHG_SLESS_JZER,                              \
    l_pushpri_constpri_popalt_xchg_sless_jzer)                               \
  X(SP_PUSHPRI_CONSTPRI_POPALT_XCHG_SGRTR_JZER,                              \
    l_pushpri_constpri_popalt_xchg_sgrtr_jzer)                               \
  X(SP_MOVEALT_ZEROPRI_JSLESS, l_movealt_zeropri_jsless)                     \
  X(SP_LOADSBOTH_JSLESS, l_loadsboth_jsless)                                 \
  X(SP_LOADSBOTH_JSGEQ, l_loadsboth_jsgeq) VOPAWN_LOOP_TESTS(X, , )

// Extra handlers that the loader puts in place of opcodes.
enum Special {
  SP_NOT_INSN = OP_COUNT, // operand position or executed table
  SP_BAD_CODE,            // end of code, bad jump target
  SP_BAD_DATA,            // static data address outside the data area
  // Pairs of instructions run by one handler (the second keeps its own
  // handler for jumps that land on it).
  SP_PUSHPRI_LOADSPRI,
  SP_LOADSPRI_ADDC,
  SP_CONSTALT_LOADSPRI,
  SP_POPALT_IDXADDR,
  SP_CONSTPRI_PUSHPRI,
  SP_LOADSPRI_LIDX,
  SP_IDXADDR_LOADI,
  SP_LOADSPRI_BOUNDS,
  SP_BOUNDS_LIDX,
  SP_BOUNDS_POPALT,
  SP_LOADSPRI_CONSTALT,
  SP_PUSHPRI_CONSTPRI,
  SP_POPALT_ADD,
  SP_SHLCPRI_POPALT,
  SP_ADD_LOADI,
  SP_POPALT_XCHG,
  SP_BOUNDS_SHLCPRI,
  SP_CONSTALT_ADD,
  SP_INCS_LOADSPRI,
  SP_CONSTALT_SUBALT,
  SP_LOADI_POPALT,
  SP_POPALT_JEQ,
  SP_POPALT_JNEQ,
  SP_POPALT_JSLESS,
  SP_POPALT_JSLEQ,
  SP_POPALT_JSGRTR,
  SP_POPALT_JSGEQ,
  // Longer runs: array walks and loop tests as the compiler emits them.
  SP_ELEM_LIDX,          // const.alt load.s.pri lidx
  SP_ELEM_IDXADDR,       // const.alt load.s.pri idxaddr
  SP_ELEM_BOUNDS_LIDX,   // const.alt load.s.pri bounds lidx
  SP_ELEM_BOUNDS_IDXADDR, // const.alt load.s.pri bounds idxaddr
  SP_NEXT_ADDR,          // const.pri push.pri load.s.pri add.c pop.alt idxaddr
  SP_NEXT_LOAD,          // ... load.i
  SP_NEXT_BOUNDS_ADDR,   // const.pri push.pri load.s.pri add.c bounds pop.alt idxaddr
  SP_NEXT_BOUNDS_LOAD,   // ... load.i
  SP_SHIFT_ADDR,         // const.pri push.pri load.s.pri bounds shl.c.pri pop.alt add
  SP_SHIFT_LOAD,         // ... load.i
  SP_SHIFT_NEXT_ADDR,    // const.pri push.pri load.s.pri const.alt add bounds shl.c.pri pop.alt add
  SP_SHIFT_NEXT_LOAD,    // ... load.i
  SP_POPALT_XCHG_SLESS_JZER,
  SP_POPALT_XCHG_SGRTR_JZER,
  SP_PUSH_NEXT_LOAD,          // push.pri, then the run of SP_NEXT_LOAD
  SP_PUSH_NEXT_BOUNDS_LOAD,   // push.pri, then the run of SP_NEXT_BOUNDS_LOAD
  SP_PUSH_SHIFT_NEXT_LOAD,    // push.pri, then the run of SP_SHIFT_NEXT_LOAD
  SP_MOVEALT_LOADSPRI_STORI,
  SP_PUSHPRI_LOADSPRI_POPALT_STORI,
  SP_POPALT_STORI,
  SP_STACK_JUMP,
  SP_CONSTPRI_STORSPRI,
  SP_LOADSPRI_INCS,
  // The remainder of a division: "x % K" and its operands as compiled.
  SP_SDIVALT_MOVEPRI,     // sdiv.alt move.pri
  SP_MOD_C,               // move.alt const.pri sdiv.alt move.pri
  SP_LOADALT_MOD_C,       // const.pri load.alt sdiv.alt move.pri
  SP_LOADSALT_MOD_C,      // const.pri load.s.alt sdiv.alt move.pri
  SP_ADDC_MOD_C,          // add.c move.alt const.pri sdiv.alt move.pri
  SP_PUSH_MOD_C,          // push.pri const.pri pop.alt sdiv.alt move.pri
  SP_POPALT_IDXADDR_LOADI,
  SP_ROW_ADDR,
  // Unoptimised code: an operand pushed and popped again around a load.
  SP_PUSHPRI_LOADSPRI_POPALT_ADD,
  SP_PUSHPRI_LOADSPRI_POPALT_XCHG_SLESS_JZER,
  SP_PUSHPRI_LOADSPRI_POPALT_XCHG_SGRTR_JZER,
  SP_LOADPRI_CONSTALT_SMUL,
  SP_POPALT_ADD_STORPRI,
  SP_PUSHPRI_CONSTPRI_POPALT,
  SP_PUSHPRI_CONSTPRI_POPALT_SUBALT,
  SP_PUSHPRI_CONSTPRI_POPALT_XCHG_SLESS_JZER,
  SP_PUSHPRI_CONSTPRI_POPALT_XCHG_SGRTR_JZER,
  SP_SHL_ROW_LOAD,        // shl.c.pri pop.alt add load.i pop.alt add
  SP_SCALE_ADD_STORE,     // load.pri smul.c load.s.alt add stor.pri
  SP_ZEROPRI_RETN,
  // A function's last statement and its return.
  SP_LOADSPRI_RETN,
  SP_LREFSPRI_RETN,
  SP_ADDC_RETN,
  SP_POPALT_ADD_RETN,
  // The step and the test of a counting loop; an operand pushed before two
  // frame cells are loaded.
  SP_INCS_LOADSBOTH_JSLESS,
  SP_INCS_LOADSBOTH_JSGEQ,
  SP_PUSHPRI_LOADSBOTH,
  // Code compiled without full optimisation: two locals loaded after a
  // pushed operand, a product with a local, a sum stored to a local or
  // through a reference, a test against zero, arguments pushed in pairs, a
  // store before the jump back to a loop's start.
  SP_PUSHPRI_LOADSPRI_LOADSALT,
  SP_LOADSALT_SMUL,
  SP_POPALT_ADD_STORSPRI,
  SP_POPALT_ADD_SREFSPRI,
  SP_LOADSPRI_MOVEALT_ZEROPRI_JSLESS,
  SP_PUSHS_PUSHS,
  SP_PUSHC_PUSHC,
  SP_STORSPRI_JUMP,
  SP_LOADSPRI_LOADSALT,
  SP_MOVEALT_ZEROPRI_JSLESS,            // pop.alt idxaddr move.alt load.i add
  // A frame cell (or two) compared, then a conditional jump.
  SP_LOADSPRI_CONSTALT_JEQ,
  SP_LOADSPRI_CONSTALT_JNEQ,
  SP_LOADSPRI_CONSTALT_JSLESS,
  SP_LOADSPRI_CONSTALT_JSLEQ,
  SP_LOADSPRI_CONSTALT_JSGRTR,
  SP_LOADSPRI_CONSTALT_JSGEQ,
  SP_LOADSBOTH_JSLESS,
  SP_LOADSBOTH_JSGEQ,
  // Calls: the count of argument bytes pushed before a call, and a call
  // whose target starts with PROC, run as one (set after the runs above).
  SP_PUSHC_CALL,
  SP_PUSHPRI_PUSHC_CALL,
  SP_CALL_PROC,
  SP_PUSHC_CALL_PROC,
  SP_PUSHPRI_PUSHC_CALL_PROC,
  // A BREAK, then the handler of the instruction after it (set last).
#define VOPAWN_BREAK_ENUM(handler, label) SP_BREAK_THEN_##handler,
  VOPAWN_BREAK_FOLLOWERS(VOPAWN_BREAK_ENUM)
#undef VOPAWN_BREAK_ENUM
  // A jump back: the handler's form that looks at the stop flag.
#define VOPAWN_BACK_ENUM(handler, label) SP_BACK_##handler,
  VOPAWN_JUMPS(VOPAWN_BACK_ENUM)
#undef VOPAWN_BACK_ENUM
  SP_COUNT,
};

// A run of instructions on the straight path that one handler executes.
// Every instruction of the run but the first keeps its own handler, for
// jumps that land on it.
constexpr size_t kLongestFusion = 11;

struct Fusion {
  int handler;
  int ops[kLongestFusion]; // ends at the first OP_NONE

  constexpr size_t Length() const {
    size_t n = 0;
    while (n < kLongestFusion && ops[n] != OP_NONE)
      ++n;
    return n;
  }
};

constexpr Fusion kFusions[] = {
    {SP_ELEM_LIDX, {OP_CONST_ALT, OP_LOAD_S_PRI, OP_LIDX}},
    {SP_ELEM_IDXADDR, {OP_CONST_ALT, OP_LOAD_S_PRI, OP_IDXADDR}},
    {SP_ELEM_BOUNDS_LIDX, {OP_CONST_ALT, OP_LOAD_S_PRI, OP_BOUNDS, OP_LIDX}},
    {SP_ELEM_BOUNDS_IDXADDR, {OP_CONST_ALT, OP_LOAD_S_PRI, OP_BOUNDS, OP_IDXADDR}},
    {SP_NEXT_ADDR,
     {OP_CONST_PRI, OP_PUSH_PRI, OP_LOAD_S_PRI, OP_ADD_C, OP_POP_ALT, OP_IDXADDR}},
    {SP_NEXT_LOAD,
     {OP_CONST_PRI, OP_PUSH_PRI, OP_LOAD_S_PRI, OP_ADD_C, OP_POP_ALT, OP_IDXADDR,
      OP_LOAD_I}},
    {SP_NEXT_BOUNDS_ADDR,
     {OP_CONST_PRI, OP_PUSH_PRI, OP_LOAD_S_PRI, OP_ADD_C, OP_BOUNDS, OP_POP_ALT,
      OP_IDXADDR}},
    {SP_NEXT_BOUNDS_LOAD,
     {OP_CONST_PRI, OP_PUSH_PRI, OP_LOAD_S_PRI, OP_ADD_C, OP_BOUNDS, OP_POP_ALT,
      OP_IDXADDR, OP_LOAD_I}},
    {SP_SHIFT_ADDR,
     {OP_CONST_PRI, OP_PUSH_PRI, OP_LOAD_S_PRI, OP_BOUNDS, OP_SHL_C_PRI, OP_POP_ALT,
      OP_ADD}},
    {SP_SHIFT_LOAD,
     {OP_CONST_PRI, OP_PUSH_PRI, OP_LOAD_S_PRI, OP_BOUNDS, OP_SHL_C_PRI, OP_POP_ALT,
      OP_ADD, OP_LOAD_I}},
    {SP_SHIFT_NEXT_ADDR,
     {OP_CONST_PRI, OP_PUSH_PRI, OP_LOAD_S_PRI, OP_CONST_ALT, OP_ADD, OP_BOUNDS,
      OP_SHL_C_PRI, OP_POP_ALT, OP_ADD}},
    {SP_SHIFT_NEXT_LOAD,
     {OP_CONST_PRI, OP_PUSH_PRI, OP_LOAD_S_PRI, OP_CONST_ALT, OP_ADD, OP_BOUNDS,
      OP_SHL_C_PRI, OP_POP_ALT, OP_ADD, OP_LOAD_I}},
    {SP_POPALT_XCHG_SLESS_JZER, {OP_POP_ALT, OP_XCHG, OP_SLESS, OP_JZER}},
    {SP_POPALT_XCHG_SGRTR_JZER, {OP_POP_ALT, OP_XCHG, OP_SGRTR, OP_JZER}},
    {SP_PUSH_NEXT_LOAD,
     {OP_PUSH_PRI, OP_CONST_PRI, OP_PUSH_PRI, OP_LOAD_S_PRI, OP_ADD_C, OP_POP_ALT,
      OP_IDXADDR, OP_LOAD_I}},
    {SP_PUSH_NEXT_BOUNDS_LOAD,
     {OP_PUSH_PRI, OP_CONST_PRI, OP_PUSH_PRI, OP_LOAD_S_PRI, OP_ADD_C, OP_BOUNDS,
      OP_POP_ALT, OP_IDXADDR, OP_LOAD_I}},
    {SP_PUSH_SHIFT_NEXT_LOAD,
     {OP_PUSH_PRI, OP_CONST_PRI, OP_PUSH_PRI, OP_LOAD_S_PRI, OP_CONST_ALT, OP_ADD,
      OP_BOUNDS, OP_SHL_C_PRI, OP_POP_ALT, OP_ADD, OP_LOAD_I}},
    {SP_MOVEALT_LOADSPRI_STORI, {OP_MOVE_ALT, OP_LOAD_S_PRI, OP_STOR_I}},
    {SP_PUSHPRI_LOADSPRI_POPALT_STORI, {OP_PUSH_PRI, OP_LOAD_S_PRI, OP_POP_ALT, OP_STOR_I}},
    {SP_POPALT_STORI, {OP_POP_ALT, OP_STOR_I}},
    {SP_STACK_JUMP, {OP_STACK, OP_JUMP}},
    {SP_CONSTPRI_STORSPRI, {OP_CONST_PRI, OP_STOR_S_PRI}},
    {SP_LOADSPRI_INCS, {OP_LOAD_S_PRI, OP_INC_S}},
    {SP_MOD_C, {OP_MOVE_ALT, OP_CONST_PRI, OP_SDIV_ALT, OP_MOVE_PRI}},
    {SP_LOADALT_MOD_C, {OP_CONST_PRI, OP_LOAD_ALT, OP_SDIV_ALT, OP_MOVE_PRI}},
    {SP_LOADSALT_MOD_C, {OP_CONST_PRI, OP_LOAD_S_ALT, OP_SDIV_ALT, OP_MOVE_PRI}},
    {SP_ADDC_MOD_C, {OP_ADD_C, OP_MOVE_ALT, OP_CONST_PRI, OP_SDIV_ALT, OP_MOVE_PRI}},
    {SP_PUSH_MOD_C, {OP_PUSH_PRI, OP_CONST_PRI, OP_POP_ALT, OP_SDIV_ALT, OP_MOVE_PRI}},
    {SP_POPALT_IDXADDR_LOADI, {OP_POP_ALT, OP_IDXADDR, OP_LOAD_I}},
    {SP_PUSHPRI_LOADSPRI_POPALT_ADD, {OP_PUSH_PRI, OP_LOAD_S_PRI, OP_POP_ALT, OP_ADD}},
    {SP_PUSHPRI_LOADSPRI_POPALT_XCHG_SLESS_JZER,
     {OP_PUSH_PRI, OP_LOAD_S_PRI, OP_POP_ALT, OP_XCHG, OP_SLESS, OP_JZER}},
    {SP_PUSHPRI_LOADSPRI_POPALT_XCHG_SGRTR_JZER,
     {OP_PUSH_PRI, OP_LOAD_S_PRI, OP_POP_ALT, OP_XCHG, OP_SGRTR, OP_JZER}},
    {SP_LOADPRI_CONSTALT_SMUL, {OP_LOAD_PRI, OP_CONST_ALT, OP_SMUL}},
    {SP_POPALT_ADD_STORPRI, {OP_POP_ALT, OP_ADD, OP_STOR_PRI}},
    {SP_PUSHPRI_CONSTPRI_POPALT, {OP_PUSH_PRI, OP_CONST_PRI, OP_POP_ALT}},
    {SP_PUSHPRI_CONSTPRI_POPALT_SUBALT, {OP_PUSH_PRI, OP_CONST_PRI, OP_POP_ALT, OP_SUB_ALT}},
    {SP_PUSHPRI_CONSTPRI_POPALT_XCHG_SLESS_JZER,
     {OP_PUSH_PRI, OP_CONST_PRI, OP_POP_ALT, OP_XCHG, OP_SLESS, OP_JZER}},
    {SP_PUSHPRI_CONSTPRI_POPALT_XCHG_SGRTR_JZER,
     {OP_PUSH_PRI, OP_CONST_PRI, OP_POP_ALT, OP_XCHG, OP_SGRTR, OP_JZER}},
    {SP_SHL_ROW_LOAD, {OP_SHL_C_PRI, OP_POP_ALT, OP_ADD, OP_LOAD_I, OP_POP_ALT, OP_ADD}},
    {SP_SCALE_ADD_STORE, {OP_LOAD_PRI, OP_SMUL_C, OP_LOAD_S_ALT, OP_ADD, OP_STOR_PRI}},
    {SP_ZEROPRI_RETN, {OP_ZERO_PRI, OP_RETN}},
    {SP_LOADSPRI_RETN, {OP_LOAD_S_PRI, OP_RETN}},
    {SP_LREFSPRI_RETN, {OP_LREF_S_PRI, OP_RETN}},
    {SP_ADDC_RETN, {OP_ADD_C, OP_RETN}},
    {SP_POPALT_ADD_RETN, {OP_POP_ALT, OP_ADD, OP_RETN}},
    {SP_INCS_LOADSBOTH_JSLESS, {OP_INC_S, OP_LOAD_S_BOTH, OP_JSLESS}},
    {SP_INCS_LOADSBOTH_JSGEQ, {OP_INC_S, OP_LOAD_S_BOTH, OP_JSGEQ}},
    {SP_PUSHPRI_LOADSBOTH, {OP_PUSH_PRI, OP_LOAD_S_BOTH}},
    {SP_PUSHPRI_LOADSPRI_LOADSALT, {OP_PUSH_PRI, OP_LOAD_S_PRI, OP_LOAD_S_ALT}},
    {SP_LOADSALT_SMUL, {OP_LOAD_S_ALT, OP_SMUL}},
    {SP_POPALT_ADD_STORSPRI, {OP_POP_ALT, OP_ADD, OP_STOR_S_PRI}},
    {SP_POPALT_ADD_SREFSPRI, {OP_POP_ALT, OP_ADD, OP_SREF_S_PRI}},
    {SP_LOADSPRI_MOVEALT_ZEROPRI_JSLESS, {OP_LOAD_S_PRI, OP_MOVE_ALT, OP_ZERO_PRI, OP_JSLESS}},
    {SP_PUSHS_PUSHS, {OP_PUSH_S, OP_PUSH_S}},
    {SP_PUSHC_PUSHC, {OP_PUSH_C, OP_PUSH_C}},
    {SP_STORSPRI_JUMP, {OP_STOR_S_PRI, OP_JUMP}},
    {SP_LOADSPRI_LOADSALT, {OP_LOAD_S_PRI, OP_LOAD_S_ALT}},
    {SP_MOVEALT_ZEROPRI_JSLESS, {OP_MOVE_ALT, OP_ZERO_PRI, OP_JSLESS}},
    {SP_ROW_ADDR, {OP_POP_ALT, OP_IDXADDR, OP_MOVE_ALT, OP_LOAD_I, OP_ADD}},
    {SP_LOADSPRI_CONSTALT_JEQ, {OP_LOAD_S_PRI, OP_CONST_ALT, OP_JEQ}},
    {SP_LOADSPRI_CONSTALT_JNEQ, {OP_LOAD_S_PRI, OP_CONST_ALT, OP_JNEQ}},
    {SP_LOADSPRI_CONSTALT_JSLESS, {OP_LOAD_S_PRI, OP_CONST_ALT, OP_JSLESS}},
    {SP_LOADSPRI_CONSTALT_JSLEQ, {OP_LOAD_S_PRI, OP_CONST_ALT, OP_JSLEQ}},
    {SP_LOADSPRI_CONSTALT_JSGRTR, {OP_LOAD_S_PRI, OP_CONST_ALT, OP_JSGRTR}},
    {SP_LOADSPRI_CONSTALT_JSGEQ, {OP_LOAD_S_PRI, OP_CONST_ALT, OP_JSGEQ}},
    {SP_LOADSBOTH_JSLESS, {OP_LOAD_S_BOTH, OP_JSLESS}},
    {SP_LOADSBOTH_JSGEQ, {OP_LOAD_S_BOTH, OP_JSGEQ}},
    {SP_PUSHPRI_PUSHC_CALL, {OP_PUSH_PRI, OP_PUSH_C, OP_CALL}},
    {SP_SDIVALT_MOVEPRI, {OP_SDIV_ALT, OP_MOVE_PRI}},
    {SP_PUSHC_CALL, {OP_PUSH_C, OP_CALL}},
    {SP_INCS_LOADSPRI, {OP_INC_S, OP_LOAD_S_PRI}},
    {SP_CONSTALT_SUBALT, {OP_CONST_ALT, OP_SUB_ALT}},
    {SP_LOADI_POPALT, {OP_LOAD_I, OP_POP_ALT}},
    {SP_POPALT_JEQ, {OP_POP_ALT, OP_JEQ}},
    {SP_POPALT_JNEQ, {OP_POP_ALT, OP_JNEQ}},
    {SP_POPALT_JSLESS, {OP_POP_ALT, OP_JSLESS}},
    {SP_POPALT_JSLEQ, {OP_POP_ALT, OP_JSLEQ}},
    {SP_POPALT_JSGRTR, {OP_POP_ALT, OP_JSGRTR}},
    {SP_POPALT_JSGEQ, {OP_POP_ALT, OP_JSGEQ}},

    {SP_PUSHPRI_LOADSPRI, {OP_PUSH_PRI, OP_LOAD_S_PRI}},
    {SP_LOADSPRI_ADDC, {OP_LOAD_S_PRI, OP_ADD_C}},
    {SP_CONSTALT_LOADSPRI, {OP_CONST_ALT, OP_LOAD_S_PRI}},
    {SP_POPALT_IDXADDR, {OP_POP_ALT, OP_IDXADDR}},
    {SP_CONSTPRI_PUSHPRI, {OP_CONST_PRI, OP_PUSH_PRI}},
    {SP_LOADSPRI_LIDX, {OP_LOAD_S_PRI, OP_LIDX}},
    {SP_IDXADDR_LOADI, {OP_IDXADDR, OP_LOAD_I}},
    {SP_LOADSPRI_BOUNDS, {OP_LOAD_S_PRI, OP_BOUNDS}},
    {SP_BOUNDS_LIDX, {OP_BOUNDS, OP_LIDX}},
    {SP_BOUNDS_POPALT, {OP_BOUNDS, OP_POP_ALT}},
    {SP_LOADSPRI_CONSTALT, {OP_LOAD_S_PRI, OP_CONST_ALT}},
    {SP_PUSHPRI_CONSTPRI, {OP_PUSH_PRI, OP_CONST_PRI}},
    {SP_POPALT_ADD, {OP_POP_ALT, OP_ADD}},
    {SP_SHLCPRI_POPALT, {OP_SHL_C_PRI, OP_POP_ALT}},
    {SP_ADD_LOADI, {OP_ADD, OP_LOAD_I}},
    {SP_POPALT_XCHG, {OP_POP_ALT, OP_XCHG}},
    {SP_BOUNDS_SHLCPRI, {OP_BOUNDS, OP_SHL_C_PRI}},
    {SP_CONSTALT_ADD, {OP_CONST_ALT, OP_ADD}},
};

// The runs by length and first opcode, each group in table order: a
// position is tried only against the runs that can start there.
struct FusionIndex {
  static constexpr size_t kGroups = (kLongestFusion + 1) * OP_COUNT;
  // Group (length, first opcode) is rules[begin[g] .. begin[g + 1]).
  uint8_t begin[kGroups + 1];
  uint8_t rules[std::size(kFusions)];
  size_t longest;

  static constexpr size_t Group(size_t length, int first) {
    return length * OP_COUNT + (size_t)first;
  }
};

constexpr FusionIndex BuildFusionIndex() {
  FusionIndex index{};
  size_t lengths[std::size(kFusions)] = {};
  for (size_t r = 0; r < std::size(kFusions); ++r) {
    lengths[r] = kFusions[r].Length();
    index.longest = std::max(index.longest, lengths[r]);
  }
  size_t next = 0;
  for (size_t g = 0; g < FusionIndex::kGroups; ++g) {
    index.begin[g] = (uint8_t)next;
    for (size_t r = 0; r < std::size(kFusions); ++r)
      if (FusionIndex::Group(lengths[r], kFusions[r].ops[0]) == g)
        index.rules[next++] = (uint8_t)r;
  }
  index.begin[FusionIndex::kGroups] = (uint8_t)next;
  return index;
}

constexpr FusionIndex kFusionIndex = BuildFusionIndex();
static_assert(std::size(kFusions) < 256, "rule numbers are bytes");

// Operand cells per opcode; -1 for the variable-length ones.
int OperandCount(int op) {
  switch (op) {
  case OP_LOAD_I: case OP_STOR_I: case OP_LIDX: case OP_IDXADDR:
  case OP_MOVE_PRI: case OP_MOVE_ALT: case OP_XCHG: case OP_PUSH_PRI:
  case OP_PUSH_ALT: case OP_POP_PRI: case OP_POP_ALT: case OP_PROC:
  case OP_RET: case OP_RETN: case OP_CALL_PRI: case OP_SHL: case OP_SHR:
  case OP_SSHR: case OP_SMUL: case OP_SDIV: case OP_SDIV_ALT: case OP_UMUL:
  case OP_UDIV: case OP_UDIV_ALT: case OP_ADD: case OP_SUB: case OP_SUB_ALT:
  case OP_AND: case OP_OR: case OP_XOR: case OP_NOT: case OP_NEG:
  case OP_INVERT: case OP_ZERO_PRI: case OP_ZERO_ALT: case OP_SIGN_PRI:
  case OP_SIGN_ALT: case OP_EQ: case OP_NEQ: case OP_LESS: case OP_LEQ:
  case OP_GRTR: case OP_GEQ: case OP_SLESS: case OP_SLEQ: case OP_SGRTR:
  case OP_SGEQ: case OP_INC_PRI: case OP_INC_ALT: case OP_INC_I:
  case OP_DEC_PRI: case OP_DEC_ALT: case OP_DEC_I: case OP_SYSREQ_PRI:
  case OP_JUMP_PRI: case OP_SWAP_PRI: case OP_SWAP_ALT: case OP_NOP:
  case OP_BREAK:
    return 0;
  case OP_LINE: case OP_SRANGE: case OP_SYSREQ_N: case OP_LOAD_BOTH:
  case OP_LOAD_S_BOTH: case OP_CONST: case OP_CONST_S:
    return 2;
  case OP_FILE: case OP_SYMBOL: case OP_CASETBL:
    return -1;
  default:
    if (op >= OP_PUSH2_C && op <= OP_PUSH5_ADR)
      return 2 + (op - OP_PUSH2_C) / 4;
    return 1;
  }
}

bool IsJump(int op) {
  return op == OP_CALL || op == OP_JUMP || (op >= OP_JZER && op <= OP_JSGEQ);
}

// Opcodes whose operands are all fixed data addresses.
bool HasDataOperands(int op) {
  switch (op) {
  case OP_LOAD_PRI: case OP_LOAD_ALT: case OP_LREF_PRI: case OP_LREF_ALT:
  case OP_STOR_PRI: case OP_STOR_ALT: case OP_SREF_PRI: case OP_SREF_ALT:
  case OP_PUSH: case OP_INC: case OP_DEC: case OP_ZERO: case OP_PUSH2:
  case OP_PUSH3: case OP_PUSH4: case OP_PUSH5: case OP_LOAD_BOTH:
    return true;
  default:
    return false;
  }
}

// Whether the SWITCH at slot i has a target at its own place or before it
// (its table is vetted: a CASETBL).
bool SwitchGoesBack(const std::vector<AmxSlot> &code, size_t i) {
  const size_t t = (size_t)code[i + 1].arg;
  const cell count = code[t + 1].arg;
  if ((size_t)code[t + 2].arg <= i)
    return true;
  for (cell k = 0; k < count; ++k)
    if ((size_t)code[t + 4 + 2 * k].arg <= i)
      return true;
  return false;
}

// Whether the run of instructions from starts[k], which ends in a jump,
// jumps to the jump's own place or before it.
bool JumpGoesBack(const std::vector<AmxSlot> &code, const std::vector<cell> &raw,
                  const std::vector<size_t> &starts, size_t k) {
  while (!IsJump(raw[starts[k]]) && raw[starts[k]] != OP_JREL)
    ++k;
  const AmxSlot *target = &code[starts[k] + 1];
  return target->to < target;
}

struct RunState {
  cell pri, alt, frm, stk, hea;
  ucell cip; // slot index
  cell resetStk, resetHea;
};

// The state of a run that the handlers rarely touch, and the registers as
// handed to and from the slow paths.
struct Machine {
  AMX *amx;
  AmxImage *image;
  cell *retval;
  const AmxSlot *code;
  ucell codeBytes;
  unsigned char *data;
  ucell stp;
  cell hea, hlw, resetStk, resetHea;
  cell pri, alt, frm, stk;
  const AmxSlot *cip;
  cell nativeIndex, nativeCount; // of the SYSREQ being run
};

int Run(AMX *amx, cell *retval, RunState rs, const void *const **labels);

#ifdef VOPAWN_COUNT_INSTRUCTIONS
thread_local uint64_t g_executed = 0;
#endif

} // namespace

namespace {

const void *const *Labels() {
  static const void *const *const labels = [] {
    const void *const *table = nullptr;
    Run(nullptr, nullptr, RunState{}, &table);
    return table;
  }();
  return labels;
}

// The preparation's working lists, kept from one script to the next so that
// loading many scripts allocates them once; those of a large script are
// let go after it.
struct PrepareScratch {
  std::vector<bool> start;     // by code cell: an instruction starts there
  std::vector<size_t> starts;  // the instruction starts in order
  std::vector<int> joinable;   // by instruction, for the fused runs
};

constexpr size_t kScratchKeptCells = size_t(1) << 16;

struct ScratchUse {
  PrepareScratch &scratch;
  size_t cells;
  ~ScratchUse() {
    if (cells > kScratchKeptCells)
      scratch = PrepareScratch{};
  }
};

} // namespace

int amx_PrepareCode(AmxProgram &image, const std::vector<cell> &raw) {
  const void *const *labels = Labels();
  const size_t n = raw.size();
  const ucell stp = (ucell)image.stp;
  image.code.assign(n + 1, AmxSlot{labels[SP_NOT_INSN], 0});
  image.code[n].op = labels[SP_BAD_CODE];
  thread_local PrepareScratch scratch;
  const ScratchUse use{scratch, n};
  std::vector<bool> &start = scratch.start;
  std::vector<size_t> &starts = scratch.starts;
  start.assign(n + 1, false);
  starts.clear();

  // First pass: instruction boundaries and lengths.
  for (size_t i = 0; i < n;) {
    const cell op = raw[i];
    if (op <= OP_NONE || op >= OP_COUNT)
      return AMX_ERR_INVINSTR;
    size_t len;
    int count = OperandCount(op);
    if (count >= 0) {
      len = 1 + (size_t)count;
    } else if (op == OP_CASETBL) {
      if (i + 1 >= n || raw[i + 1] < 0 || (size_t)raw[i + 1] > n)
        return AMX_ERR_INVINSTR;
      len = 3 + 2 * (size_t)raw[i + 1];
    } else { // FILE and SYMBOL: a byte count, then that many bytes
      if (i + 1 >= n || raw[i + 1] < 0 || (raw[i + 1] & 3) != 0)
        return AMX_ERR_INVINSTR;
      len = 2 + (size_t)raw[i + 1] / 4;
    }
    if (len > n - i)
      return AMX_ERR_INVINSTR;
    start[i] = true;
    starts.push_back(i);
    for (size_t k = 1; k < len; ++k)
      image.code[i + k].arg = raw[i + k];
    image.code[i].op = labels[op];
    image.code[i].arg = (cell)len;
    if (op == OP_BREAK) // the code address the debug hook sees
      image.code[i].arg = (cell)(i + 1) * 4;
    i += len;
  }

  // A code address as a slot index; the end slot for addresses outside the
  // code. An operand position stops the run when reached, as at run time.
  auto target = [&](int64_t addr) -> cell {
    if (addr < 0 || (addr & 3) != 0 || addr / 4 >= (int64_t)n)
      return (cell)n;
    return (cell)(addr / 4);
  };

  // Second pass: resolve code addresses, vet fixed data addresses.
  for (size_t i : starts) {
    const int op = raw[i];
    AmxSlot *s = &image.code[i];
    if (IsJump(op)) {
      s[1].to = &image.code[(size_t)target(raw[i + 1])];
      if (op == OP_CALL)
        s->arg = (cell)(i + 2) * 4;
    } else if (op == OP_JREL) {
      s[1].to = &image.code[(size_t)target((int64_t)(i + 2) * 4 + raw[i + 1])];
    } else if (op == OP_SWITCH) {
      cell t = target(raw[i + 1]);
      if (t == (cell)n || !start[(size_t)t] || raw[(size_t)t] != OP_CASETBL)
        s->op = labels[SP_BAD_CODE];
      else
        s[1].arg = t;
    } else if (op == OP_CASETBL) {
      s[2].arg = target(raw[i + 2]);
      for (cell k = 0; k < raw[i + 1]; ++k)
        s[4 + 2 * k].arg = target(raw[i + 4 + 2 * k]);
    } else if (HasDataOperands(op) || op == OP_CONST) {
      int count = op == OP_CONST ? 1 : OperandCount(op);
      for (int k = 1; k <= count; ++k)
        if ((ucell)raw[i + k] > stp)
          s->op = labels[SP_BAD_DATA];
    }
  }
#ifndef VOPAWN_COUNT_INSTRUCTIONS
  // Third pass: runs on the straight path, the longest first, each left to
  // right over the instructions no longer run has taken; at each place the
  // first run of the table that matches. (The counting build leaves them
  // apart: one dispatch per instruction.)
  //
  // joinable[k]: the opcode of instruction k while it may still join a
  // run (not taken, its handler still its own); OP_NONE once it may not.
  std::vector<int> &joinable = scratch.joinable;
  joinable.resize(starts.size());
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t i = starts[k];
    joinable[k] = image.code[i].op == labels[raw[i]] ? (int)raw[i] : OP_NONE;
  }
  for (size_t len = kFusionIndex.longest; len >= 2; --len) {
    for (size_t k = 0; k + len <= starts.size();) {
      const Fusion *found = nullptr;
      if (joinable[k] != OP_NONE) {
        const size_t g = FusionIndex::Group(len, joinable[k]);
        for (size_t x = kFusionIndex.begin[g]; x < kFusionIndex.begin[g + 1]; ++x) {
          const Fusion &r = kFusions[kFusionIndex.rules[x]];
          size_t q = 1;
          while (q < len && joinable[k + q] == r.ops[q])
            ++q;
          if (q == len) {
            found = &r;
            break;
          }
        }
      }
      if (found == nullptr) {
        ++k;
        continue;
      }
      image.code[starts[k]].op = labels[found->handler];
      for (size_t q = 0; q < len; ++q)
        joinable[k + q] = OP_NONE;
      k += len;
    }
  }
  // Calls whose target is a PROC instruction do its work as well.
  struct CallRun {
    int handler;  // the run ending in the call
    size_t slots; // before the call
    int withProc; // its handler when the target starts with PROC
  };
  const CallRun kCallRuns[] = {
      {OP_CALL, 0, SP_CALL_PROC},
      {SP_PUSHC_CALL, 2, SP_PUSHC_CALL_PROC},
      {SP_PUSHPRI_PUSHC_CALL, 3, SP_PUSHPRI_PUSHC_CALL_PROC},
  };
  for (size_t i : starts) {
    for (const CallRun &c : kCallRuns) {
      if (image.code[i].op != labels[c.handler])
        continue;
      const size_t t = (size_t)(image.code[i + c.slots + 1].to - image.code.data());
      if (t < n && start[t] && raw[t] == OP_PROC)
        image.code[i].op = labels[c.withProc];
    }
  }
#endif
  // Jumps back (to their own place or before it) look at the stop flag: a
  // loop passes one every round. Set before the BREAKs below, which go on
  // to the handler the jump has.
  struct JumpRun {
    int handler, back;
  };
  static const JumpRun kJumpRuns[] = {
#define VOPAWN_JUMP_ROW(handler, label) {handler, SP_BACK_##handler},
      VOPAWN_JUMPS(VOPAWN_JUMP_ROW)
#undef VOPAWN_JUMP_ROW
  };
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t i = starts[k];
    for (const JumpRun &j : kJumpRuns) {
      if (image.code[i].op != labels[j.handler])
        continue;
      if (j.handler == OP_SWITCH ? SwitchGoesBack(image.code, i)
                                 : JumpGoesBack(image.code, raw, starts, k))
        image.code[i].op = labels[j.back];
      break;
    }
  }
#ifndef VOPAWN_COUNT_INSTRUCTIONS
  // A BREAK before one of the handlers it most often precedes jumps to it
  // directly. (A BREAK before a BREAK gets the plain handler's jump.)
  struct BreakFollower {
    int handler, withBreak;
  };
  static const BreakFollower kBreakFollowers[] = {
#define VOPAWN_BREAK_ROW(handler, label) {handler, SP_BREAK_THEN_##handler},
      VOPAWN_BREAK_FOLLOWERS(VOPAWN_BREAK_ROW)
#undef VOPAWN_BREAK_ROW
  };
  for (size_t i : starts) {
    if (raw[i] != OP_BREAK || image.code[i].op != labels[OP_BREAK])
      continue;
    for (const BreakFollower &f : kBreakFollowers) {
      if (image.code[i + 1].op == labels[f.handler]) {
        image.code[i].op = labels[f.withBreak];
        break;
      }
    }
  }
#endif
  image.codeBytes = (ucell)n * 4;
  return AMX_ERR_NONE;
}

#ifdef VOPAWN_COUNT_INSTRUCTIONS
uint64_t amx_ExecutedInstructions() { return g_executed; }
#endif

static_assert(kAmxBadCode == SP_BAD_CODE && kAmxBadData == SP_BAD_DATA);

std::vector<AmxFusionRule> amx_FusionRules() {
  std::vector<AmxFusionRule> rules;
  for (const Fusion &r : kFusions)
    rules.push_back({r.handler, std::vector<int>(r.ops, r.ops + r.Length())});
  return rules;
}

const void *amx_Handler(int number) {
  const void *const *labels = Labels();
  return number >= 0 && number < SP_COUNT ? labels[number] : nullptr;
}

const void *amx_RunHandler(const AmxSlot &slot) {
  const void *const *labels = Labels();
  int handler = OP_COUNT; // the marks are all loader handlers
  while (handler < SP_COUNT && labels[handler] != slot.op)
    ++handler;
  switch (handler) {
  case SP_CALL_PROC:
    return labels[OP_CALL];
  case SP_PUSHC_CALL_PROC:
    return labels[SP_PUSHC_CALL];
  case SP_PUSHPRI_PUSHC_CALL_PROC:
    return labels[SP_PUSHPRI_PUSHC_CALL];
#define VOPAWN_BREAK_CASE(follower, label) case SP_BREAK_THEN_##follower:
    VOPAWN_BREAK_FOLLOWERS(VOPAWN_BREAK_CASE)
#undef VOPAWN_BREAK_CASE
    return labels[OP_BREAK];
#define VOPAWN_BACK_CASE(handler, label) \
  case SP_BACK_##handler:                      \
    return labels[handler];
    VOPAWN_JUMPS(VOPAWN_BACK_CASE)
#undef VOPAWN_BACK_CASE
  default:
    return slot.op;
  }
}

int amx_Exec(AMX *amx, cell *retval, int index) {
  if (amx->callback == nullptr)
    return AMX_ERR_CALLBACK;
  AmxImage *image = amx->image;
  // Early refusals take the arguments pushed for this run off the stack
  // again, so that a host calling repeatedly does not use the stack up.
  auto refuse = [amx](int err) {
    if (amx->image != nullptr)
      amx->stk += amx->paramcount * (cell)sizeof(cell);
    amx->paramcount = 0;
    return err;
  };
  if (image == nullptr)
    return refuse(AMX_ERR_INIT);
  if ((amx->flags & AMX_FLAG_NTVREG) == 0 &&
      amx_Register(amx, nullptr, 0) != AMX_ERR_NONE)
    return refuse(AMX_ERR_NOTFOUND);

  RunState rs{};
  ucell start;
  if (index == AMX_EXEC_CONT) {
    // Only a suspended run can be continued; its saved registers are the
    // only ones that make sense to resume from.
    if (!image->suspended)
      return refuse(AMX_ERR_INDEX);
    image->suspended = false;
    const auto &z = image->sleep;
    rs.pri = z.pri;
    rs.alt = z.alt;
    rs.frm = z.frm;
    rs.stk = z.stk;
    rs.hea = z.hea;
    rs.resetStk = z.resetStk;
    rs.resetHea = z.resetHea;
    start = (ucell)z.cip;
    amx->paramcount = 0;
  } else {
    if (index == AMX_EXEC_MAIN) {
      if (image->program->mainCip < 0)
        return refuse(AMX_ERR_INDEX);
      start = (ucell)image->program->mainCip;
    } else {
      if (index < 0 || (size_t)index >= image->program->publics.size())
        return refuse(AMX_ERR_INDEX);
      start = image->program->publics[(size_t)index].address;
    }
    rs.resetStk = amx->stk + amx->paramcount * (cell)sizeof(cell);
    rs.resetHea = amx->hea;
    rs.stk = amx->stk;
    rs.hea = amx->hea;
  }
  if (rs.stk > amx->stp || rs.stk < 0)
    return refuse(AMX_ERR_STACKLOW);
  if (rs.hea < amx->hlw)
    return refuse(AMX_ERR_HEAPLOW);

  if (index != AMX_EXEC_CONT) {
    if ((int64_t)rs.hea + 64 + 8 > rs.stk)
      return refuse(AMX_ERR_STACKERR);
    rs.stk -= 4;
    amx_WriteCell(amx->data + rs.stk, amx->paramcount * (cell)sizeof(cell));
    rs.stk -= 4;
    amx_WriteCell(amx->data + rs.stk, 0);
    amx->paramcount = 0;
  }
  if ((int64_t)rs.hea + 64 > rs.stk) {
    amx->stk = rs.resetStk;
    amx->hea = rs.resetHea;
    return AMX_ERR_STACKERR;
  }
  // The run starts at a code address; a bad one lands on a handler that
  // stops it.
  if (start >= image->program->codeBytes || (start & 3) != 0)
    rs.cip = (ucell)(image->program->code.size() - 1);
  else
    rs.cip = start / 4;

  const int savedError = amx->error;
  image->depth++;
  int err = Run(amx, retval, rs, nullptr);
  image->depth--;
  amx->error = savedError;
  return err;
}

namespace {

#ifdef VOPAWN_FUZZ_BUDGET
thread_local long g_budget = 0;
#endif

cell CodeAddress(const Machine &m, const AmxSlot *p) { return (cell)((p - m.code) * 4); }

// Calls native `index` with the parameter cells at `params`; part of every
// native call.
__attribute__((always_inline)) inline int Invoke(AMX *amx, const AmxImage *image, cell index,
                                                 cell *result, const cell *params) {
  if (amx->callback != amx_Callback)
    return amx->callback(amx, index, result, params);
  if ((ucell)index >= image->nativeFuncs.size() || image->nativeFuncs[(size_t)index] == nullptr)
    return AMX_ERR_NOTFOUND;
  amx->error = AMX_ERR_NONE;
  *result = image->nativeFuncs[(size_t)index](amx, params);
  return amx->error;
}

// A native called while STK is not a multiple of four reads its parameters
// from a copy at a cell boundary: the count, the arguments and the guard
// cells past them, as they stand in the data area.
__attribute__((noinline)) int InvokeUnaligned(AMX *amx, const AmxImage *image, cell index,
                                              cell *result, const unsigned char *from,
                                              cell bytes) {
  const size_t cells = (size_t)bytes / sizeof(cell) + 1 + kAmxGuardCells;
  constexpr size_t kInline = 16 + kAmxGuardCells;
  cell inlineCopy[kInline];
  std::unique_ptr<cell[]> bigCopy;
  cell *copy = inlineCopy;
  if (cells > kInline) {
    bigCopy.reset(new cell[cells]);
    copy = bigCopy.get();
  }
  std::memcpy(copy, from, cells * sizeof(cell));
  return Invoke(amx, image, index, result, copy);
}

// A SYSREQ: m.cip is past it; the result goes to m.pri, the error returned.
__attribute__((noinline)) int CallNative(Machine &m) {
  AMX *amx = m.amx;
  // The parameters must lie inside the data area: count cell first.
  if ((ucell)m.stk > m.stp)
    return AMX_ERR_MEMACCESS;
  const unsigned char *at = m.data + m.stk;
  const cell bytes = amx_ReadCell(at);
  if (bytes < 0 || (ucell)bytes > m.stp - (ucell)m.stk)
    return AMX_ERR_MEMACCESS;
  amx->cip = CodeAddress(m, m.cip);
  amx->frm = m.frm;
  amx->stk = m.stk;
  amx->hea = m.hea;
  const int e = (m.stk & 3) == 0
                    ? Invoke(amx, m.image, m.nativeIndex, &m.pri, reinterpret_cast<const cell *>(at))
                    : InvokeUnaligned(amx, m.image, m.nativeIndex, &m.pri, at, bytes);
  if (m.nativeCount >= 0)
    m.stk = (cell)((ucell)m.stk + (ucell)m.nativeCount + 4);
  return e;
}

// MOVS and CMPS on blocks already checked: from PRI to ALT, n bytes.
__attribute__((noinline)) void MoveBlock(Machine &m, cell n) {
  std::memmove(m.data + (ucell)m.alt, m.data + (ucell)m.pri, (size_t)n);
}

__attribute__((noinline)) void CompareBlocks(Machine &m, cell n) {
  int c = std::memcmp(m.data + (ucell)m.alt, m.data + (ucell)m.pri, (size_t)n);
  m.pri = c < 0 ? -1 : c > 0 ? 1 : 0;
}

int Run(AMX *amx, cell *retval, RunState rs, const void *const **labelsOut) {
  static const void *const labels[] = {
      &&l_none, &&l_load_pri, &&l_load_alt, &&l_load_s_pri, &&l_load_s_alt,
      &&l_lref_pri, &&l_lref_alt, &&l_lref_s_pri, &&l_lref_s_alt, &&l_load_i,
      &&l_lodb_i, &&l_const_pri, &&l_const_alt, &&l_addr_pri, &&l_addr_alt,
      &&l_stor_pri, &&l_stor_alt, &&l_stor_s_pri, &&l_stor_s_alt, &&l_sref_pri,
      &&l_sref_alt, &&l_sref_s_pri, &&l_sref_s_alt, &&l_stor_i, &&l_strb_i,
      &&l_lidx, &&l_lidx_b, &&l_idxaddr, &&l_idxaddr_b, &&l_align_pri,
      &&l_align_alt, &&l_lctrl, &&l_sctrl, &&l_move_pri, &&l_move_alt,
      &&l_xchg, &&l_push_pri, &&l_push_alt, &&l_push_r, &&l_push_c,
      &&l_push, &&l_push_s, &&l_pop_pri, &&l_pop_alt, &&l_stack,
      &&l_heap, &&l_proc, &&l_ret, &&l_retn, &&l_call,
      &&l_call_pri, &&l_jump, &&l_jrel, &&l_jzer, &&l_jnz,
      &&l_jeq, &&l_jneq, &&l_jless, &&l_jleq, &&l_jgrtr,
      &&l_jgeq, &&l_jsless, &&l_jsleq, &&l_jsgrtr, &&l_jsgeq,
      &&l_shl, &&l_shr, &&l_sshr, &&l_shl_c_pri, &&l_shl_c_alt,
      &&l_shr_c_pri, &&l_shr_c_alt, &&l_smul, &&l_sdiv, &&l_sdiv_alt,
      &&l_umul, &&l_udiv, &&l_udiv_alt, &&l_add, &&l_sub,
      &&l_sub_alt, &&l_and, &&l_or, &&l_xor, &&l_not,
      &&l_neg, &&l_invert, &&l_add_c, &&l_smul_c, &&l_zero_pri,
      &&l_zero_alt, &&l_zero, &&l_zero_s, &&l_sign_pri, &&l_sign_alt,
      &&l_eq, &&l_neq, &&l_less, &&l_leq, &&l_grtr,
      &&l_geq, &&l_sless, &&l_sleq, &&l_sgrtr, &&l_sgeq,
      &&l_eq_c_pri, &&l_eq_c_alt, &&l_inc_pri, &&l_inc_alt, &&l_inc,
      &&l_inc_s, &&l_inc_i, &&l_dec_pri, &&l_dec_alt, &&l_dec,
      &&l_dec_s, &&l_dec_i, &&l_movs, &&l_cmps, &&l_fill,
      &&l_halt, &&l_bounds, &&l_sysreq_pri, &&l_sysreq_c, &&l_none,
      &&l_nop, &&l_symbol, &&l_nop, &&l_jump_pri, &&l_switch,
      &&l_none, &&l_swap_pri, &&l_swap_alt, &&l_push_adr, &&l_nop,
      &&l_sysreq_n, &&l_nop, &&l_break, &&l_push2_c, &&l_push2,
      &&l_push2_s, &&l_push2_adr, &&l_push3_c, &&l_push3, &&l_push3_s,
      &&l_push3_adr, &&l_push4_c, &&l_push4, &&l_push4_s, &&l_push4_adr,
      &&l_push5_c, &&l_push5, &&l_push5_s, &&l_push5_adr, &&l_load_both,
      &&l_load_s_both, &&l_const, &&l_const_s,
      &&l_none, &&l_bad_code, &&l_bad_data,
      &&l_pushpri_loadspri, &&l_loadspri_addc, &&l_constalt_loadspri,
      &&l_popalt_idxaddr, &&l_constpri_pushpri, &&l_loadspri_lidx,
      &&l_idxaddr_loadi, &&l_loadspri_bounds, &&l_bounds_lidx,
      &&l_bounds_popalt, &&l_loadspri_constalt, &&l_pushpri_constpri,
      &&l_popalt_add, &&l_shlcpri_popalt, &&l_add_loadi,
      &&l_popalt_xchg, &&l_bounds_shlcpri, &&l_constalt_add,
      &&l_incs_loadspri, &&l_constalt_subalt, &&l_loadi_popalt,
      &&l_popalt_jeq, &&l_popalt_jneq, &&l_popalt_jsless, &&l_popalt_jsleq,
      &&l_popalt_jsgrtr, &&l_popalt_jsgeq,
      &&l_elem_lidx, &&l_elem_idxaddr, &&l_elem_bounds_lidx, &&l_elem_bounds_idxaddr,
      &&l_next_addr, &&l_next_load, &&l_next_bounds_addr, &&l_next_bounds_load,
      &&l_shift_addr, &&l_shift_load, &&l_shift_next_addr, &&l_shift_next_load,
      &&l_popalt_xchg_sless_jzer, &&l_popalt_xchg_sgrtr_jzer,
      &&l_push_next_load, &&l_push_next_bounds_load, &&l_push_shift_next_load,
      &&l_movealt_loadspri_stori, &&l_pushpri_loadspri_popalt_stori,
      &&l_popalt_stori, &&l_stack_jump, &&l_constpri_storspri, &&l_loadspri_incs,
      &&l_sdivalt_movepri, &&l_mod_c, &&l_loadalt_mod_c, &&l_loadsalt_mod_c,
      &&l_addc_mod_c, &&l_push_mod_c, &&l_popalt_idxaddr_loadi, &&l_row_addr,
      &&l_pushpri_loadspri_popalt_add, &&l_pushpri_loadspri_popalt_xchg_sless_jzer,
      &&l_pushpri_loadspri_popalt_xchg_sgrtr_jzer, &&l_loadpri_constalt_smul,
      &&l_popalt_add_storpri, &&l_pushpri_constpri_popalt,
      &&l_pushpri_constpri_popalt_subalt, &&l_pushpri_constpri_popalt_xchg_sless_jzer,
      &&l_pushpri_constpri_popalt_xchg_sgrtr_jzer, &&l_shl_row_load, &&l_scale_add_store,
      &&l_zeropri_retn, &&l_loadspri_retn, &&l_lrefspri_retn, &&l_addc_retn,
      &&l_popalt_add_retn, &&l_incs_loadsboth_jsless, &&l_incs_loadsboth_jsgeq,
      &&l_pushpri_loadsboth, &&l_pushpri_loadspri_loadsalt, &&l_loadsalt_smul,
      &&l_popalt_add_storspri, &&l_popalt_add_srefspri,
      &&l_loadspri_movealt_zeropri_jsless, &&l_pushs_pushs, &&l_pushc_pushc,
      &&l_storspri_jump, &&l_loadspri_loadsalt, &&l_movealt_zeropri_jsless,
      &&l_loadspri_constalt_jeq, &&l_loadspri_constalt_jneq, &&l_loadspri_constalt_jsless,
      &&l_loadspri_constalt_jsleq, &&l_loadspri_constalt_jsgrtr, &&l_loadspri_constalt_jsgeq,
      &&l_loadsboth_jsless, &&l_loadsboth_jsgeq,
      &&l_pushc_call, &&l_pushpri_pushc_call, &&l_call_proc, &&l_pushc_call_proc,
      &&l_pushpri_pushc_call_proc,
#define VOPAWN_BREAK_LABEL(handler, label) &&l_break_then_##handler,
      VOPAWN_BREAK_FOLLOWERS(VOPAWN_BREAK_LABEL)
#undef VOPAWN_BREAK_LABEL
#define VOPAWN_BACK_LABEL(handler, label) &&label##_back,
      VOPAWN_JUMPS(VOPAWN_BACK_LABEL)
#undef VOPAWN_BACK_LABEL
  };
  static_assert(sizeof labels / sizeof labels[0] == SP_COUNT);
  if (labelsOut != nullptr) {
    *labelsOut = labels;
    return 0;
  }

  // The hot registers are plain locals so that they stay in machine
  // registers; everything else lives in `m`, in memory. Slow paths store the
  // registers into `m`, call out of line and load them back, so no register
  // value is live across a call.
  Machine m;
  m.amx = amx;
  m.image = amx->image;
  m.retval = retval;
  m.code = m.image->program->code.data();
  m.codeBytes = m.image->program->codeBytes;
  m.data = amx->data;
  m.stp = (ucell)amx->stp;
  m.hea = rs.hea;
  m.hlw = amx->hlw;
  m.resetStk = rs.resetStk;
  m.resetHea = rs.resetHea;
  const AmxSlot *cip = m.code + rs.cip;
  cell pri = rs.pri, alt = rs.alt, frm = rs.frm, stk = rs.stk;
  unsigned char *D = m.data;
  ucell STP = m.stp;
  const std::atomic<bool> &stop = *m.image->stop;
  int err = AMX_ERR_NONE;

#ifdef VOPAWN_FUZZ_BUDGET
  if (m.image->depth == 1)
    g_budget = VOPAWN_FUZZ_BUDGET;
#define NEXT()                         \
  do {                                 \
    if (--g_budget < 0)                \
      ABORT(AMX_ERR_GENERAL);          \
    goto *cip->op;                     \
  } while (0)
#elif defined(VOPAWN_COUNT_INSTRUCTIONS)
#define NEXT()         \
  do {                 \
    ++g_executed;      \
    goto *cip->op;     \
  } while (0)
#else
#define NEXT() goto *cip->op
#endif
#define ABORT(e)  \
  do {            \
    err = (e);    \
    goto l_abort; \
  } while (0)
#define SAVE_REGS() \
  (m.pri = pri, m.alt = alt, m.frm = frm, m.stk = stk, m.cip = cip)
#define LOAD_REGS()                                                      \
  (pri = m.pri, alt = m.alt, frm = m.frm, stk = m.stk, cip = m.cip,     \
   D = m.data, STP = m.stp)
#define ADDR(a) (D + (ucell)(a))
#define RD(a) amx_ReadCell(ADDR(a))
#define WR(a, v) amx_WriteCell(ADDR(a), (v))
// Any data access: inside 0..STP (the guard after STP covers the bytes of
// an unaligned cell).
#define VALID(a) ((ucell)(a) <= STP)
#define NEED(a)                  \
  do {                           \
    if (!VALID(a))               \
      ABORT(AMX_ERR_MEMACCESS);  \
  } while (0)
// The checked accesses of LOAD.I & co.: also not in the heap/stack gap.
#define NEED_CHECKED(a)                                     \
  do {                                                      \
    if (((a) >= m.hea && (a) < stk) || (ucell)(a) >= STP)   \
      ABORT(AMX_ERR_MEMACCESS);                             \
  } while (0)
#define NEED_END(e)                                        \
  do {                                                     \
    if (((e) > m.hea && (e) < stk) || (ucell)(e) > STP)    \
      ABORT(AMX_ERR_MEMACCESS);                            \
  } while (0)
#define PUSH(v)            \
  do {                     \
    cell v_ = (v);         \
    stk -= 4;              \
    NEED(stk);             \
    WR(stk, v_);           \
  } while (0)
#define POP(dst)   \
  do {             \
    NEED(stk);     \
    dst = RD(stk); \
    stk += 4;      \
  } while (0)
#define ARG(k) (cip[k].arg)
#define STEP(k)   \
  do {            \
    cip += (k);   \
    NEXT();       \
  } while (0)
// The host's stop flag: one load (kept in a register), on every path that
// can repeat code: a taken jump back, a call, a return, a native's return.
// Straight-line code and jumps forward never look at it; they end on their
// own. Which jumps go back the loader decides: they have handlers of their
// own (JUMPS below).
#define STOP_ASKED() __builtin_expect(stop.load(std::memory_order_relaxed), 0)
#define STOP_IF_ASKED()          \
  do {                           \
    if (STOP_ASKED())            \
      ABORT(AMX_ERR_STOP);       \
  } while (0)
// A handler ending in a jump, twice: `label` for a jump forward, and
// `label_back`, which looks at the stop flag before it jumps.
#define JUMPS(label, ...)                \
  label: {                               \
    constexpr bool kBack = false;        \
    __VA_ARGS__                          \
  }                                      \
  label##_back: {                        \
    constexpr bool kBack = true;         \
    __VA_ARGS__                          \
  }
// Inside JUMPS: a transfer to the slot `to`; on to the handler `label` of
// the same form.
#define JUMP_TO_SLOT(to)       \
  do {                         \
    if (kBack)                 \
      STOP_IF_ASKED();         \
    cip = (to);                \
    NEXT();                    \
  } while (0)
#define GO_ON(label)           \
  do {                         \
    if (kBack)                 \
      goto label##_back;       \
    goto label;                \
  } while (0)
// Jump to the target held in operand k.
#define JUMP_ARG(k) JUMP_TO_SLOT(cip[k].to)
#define JUMP_TO(slot) JUMP_TO_SLOT(m.code + (slot))
#define MARGIN()                   \
  do {                             \
    if ((int64_t)m.hea + 64 > stk) \
      ABORT(AMX_ERR_STACKERR);     \
  } while (0)
#define CODE_ADDR(p) ((cell)(((p) - m.code) * 4))
// A code address computed at run time: must be an instruction start.
// While the flag is raised it goes on only to a HALT, which ends the run at
// once: a run that finished its work (its outermost return goes to address
// 0) is not stopped on its way out, but a loop through address 0 in an
// image that holds no HALT there is.
#define GO_CODE(a)                          \
  do {                                      \
    ucell a_ = (ucell)(a);                  \
    if (a_ >= m.codeBytes || (a_ & 3) != 0) \
      ABORT(AMX_ERR_MEMACCESS);             \
    cip = m.code + a_ / 4;                  \
    if (STOP_ASKED())                       \
      goto l_stop_unless_done;              \
    NEXT();                                 \
  } while (0)

  NEXT();

l_none:
  ABORT(AMX_ERR_INVINSTR);
l_bad_code:
  ABORT(AMX_ERR_MEMACCESS);
l_bad_data:
  ABORT(AMX_ERR_MEMACCESS);

l_load_pri: pri = RD(ARG(1)); STEP(2);
l_load_alt: alt = RD(ARG(1)); STEP(2);
l_load_s_pri: { cell a = frm + ARG(1); NEED(a); pri = RD(a); STEP(2); }
l_load_s_alt: { cell a = frm + ARG(1); NEED(a); alt = RD(a); STEP(2); }
l_lref_pri: { cell a = RD(ARG(1)); NEED(a); pri = RD(a); STEP(2); }
l_lref_alt: { cell a = RD(ARG(1)); NEED(a); alt = RD(a); STEP(2); }
l_lref_s_pri: {
  cell a = frm + ARG(1); NEED(a); a = RD(a); NEED(a); pri = RD(a); STEP(2);
}
l_lref_s_alt: {
  cell a = frm + ARG(1); NEED(a); a = RD(a); NEED(a); alt = RD(a); STEP(2);
}
l_load_i: NEED_CHECKED(pri); pri = RD(pri); STEP(1);
l_lodb_i: {
  NEED_CHECKED(pri);
  const unsigned char *p = ADDR(pri);
  switch (ARG(1)) {
  case 1: pri = p[0]; break;
  case 2: pri = (cell)(p[0] | (p[1] << 8)); break;
  case 4: pri = RD(pri); break;
  default: break;
  }
  STEP(2);
}
l_const_pri: pri = ARG(1); STEP(2);
l_const_alt: alt = ARG(1); STEP(2);
l_addr_pri: pri = frm + ARG(1); STEP(2);
l_addr_alt: alt = frm + ARG(1); STEP(2);
l_stor_pri: WR(ARG(1), pri); STEP(2);
l_stor_alt: WR(ARG(1), alt); STEP(2);
l_stor_s_pri: { cell a = frm + ARG(1); NEED(a); WR(a, pri); STEP(2); }
l_stor_s_alt: { cell a = frm + ARG(1); NEED(a); WR(a, alt); STEP(2); }
l_sref_pri: { cell a = RD(ARG(1)); NEED(a); WR(a, pri); STEP(2); }
l_sref_alt: { cell a = RD(ARG(1)); NEED(a); WR(a, alt); STEP(2); }
l_sref_s_pri: {
  cell a = frm + ARG(1); NEED(a); a = RD(a); NEED(a); WR(a, pri); STEP(2);
}
l_sref_s_alt: {
  cell a = frm + ARG(1); NEED(a); a = RD(a); NEED(a); WR(a, alt); STEP(2);
}
l_stor_i: NEED_CHECKED(alt); WR(alt, pri); STEP(1);
l_strb_i: {
  NEED_CHECKED(alt);
  unsigned char *p = ADDR(alt);
  switch (ARG(1)) {
  case 1: p[0] = (unsigned char)pri; break;
  case 2: p[0] = (unsigned char)pri; p[1] = (unsigned char)(pri >> 8); break;
  case 4: WR(alt, pri); break;
  default: break;
  }
  STEP(2);
}
l_lidx: { cell a = (cell)((ucell)alt + ((ucell)pri << 2)); NEED_CHECKED(a); pri = RD(a); STEP(1); }
l_lidx_b: {
  cell a = (cell)((ucell)alt + ((ucell)pri << (ARG(1) & 31)));
  NEED_CHECKED(a);
  pri = RD(a);
  STEP(2);
}
l_idxaddr: pri = (cell)((ucell)alt + ((ucell)pri << 2)); STEP(1);
l_idxaddr_b: pri = (cell)((ucell)alt + ((ucell)pri << (ARG(1) & 31))); STEP(2);
l_align_pri: if ((ucell)ARG(1) < 4) pri ^= 4 - ARG(1); STEP(2);
l_align_alt: if ((ucell)ARG(1) < 4) alt ^= 4 - ARG(1); STEP(2);
l_lctrl:
  switch (ARG(1)) {
  case 0: pri = m.image->program->cod; break;
  case 1: pri = m.image->program->dat; break;
  case 2: pri = m.hea; break;
  case 3: pri = (cell)STP; break;
  case 4: pri = stk; break;
  case 5: pri = frm; break;
  case 6: pri = CODE_ADDR(cip + 2); break;
  default: break;
  }
  STEP(2);
l_sctrl:
  switch (ARG(1)) {
  case 2: m.hea = pri; break;
  case 4: stk = pri; break;
  case 5: frm = pri; break;
  case 6: GO_CODE(pri);
  default: break;
  }
  STEP(2);
l_move_pri: pri = alt; STEP(1);
l_move_alt: alt = pri; STEP(1);
l_xchg: { cell t = pri; pri = alt; alt = t; STEP(1); }
l_push_pri: PUSH(pri); STEP(1);
l_push_alt: PUSH(alt); STEP(1);
l_push_r: for (cell k = ARG(1); k > 0; --k) PUSH(pri); STEP(2);
l_push_c: PUSH(ARG(1)); STEP(2);
l_push: PUSH(RD(ARG(1))); STEP(2);
l_push_s: { cell a = frm + ARG(1); NEED(a); PUSH(RD(a)); STEP(2); }
l_pop_pri: POP(pri); STEP(1);
l_pop_alt: POP(alt); STEP(1);
l_stack:
  alt = stk;
  stk = (cell)((ucell)stk + (ucell)ARG(1));
  MARGIN();
  if (stk > (cell)STP)
    ABORT(AMX_ERR_STACKLOW);
  STEP(2);
l_heap:
  alt = m.hea;
  m.hea = (cell)((ucell)m.hea + (ucell)ARG(1));
  MARGIN();
  if (m.hea < m.hlw)
    ABORT(AMX_ERR_HEAPLOW);
  STEP(2);
l_proc: PUSH(frm); frm = stk; MARGIN(); STEP(1);
l_ret: {
  cell a;
  POP(frm);
  POP(a);
  GO_CODE(a);
}
l_retn: {
  cell a, n;
  POP(frm);
  POP(a);
  NEED(stk);
  n = RD(stk);
  stk = (cell)((ucell)stk + (ucell)n + 4);
  GO_CODE(a);
}
l_call: PUSH(cip->arg); STOP_IF_ASKED(); cip = cip[1].to; NEXT();
l_call_pri: PUSH(CODE_ADDR(cip + 1)); GO_CODE(pri);
JUMPS(l_jump, JUMP_ARG(1);)
JUMPS(l_jrel, JUMP_ARG(1);)
JUMPS(l_jzer, if (pri == 0) JUMP_ARG(1); STEP(2);)
JUMPS(l_jnz, if (pri != 0) JUMP_ARG(1); STEP(2);)
JUMPS(l_jeq, if (pri == alt) JUMP_ARG(1); STEP(2);)
JUMPS(l_jneq, if (pri != alt) JUMP_ARG(1); STEP(2);)
JUMPS(l_jless, if ((ucell)pri < (ucell)alt) JUMP_ARG(1); STEP(2);)
JUMPS(l_jleq, if ((ucell)pri <= (ucell)alt) JUMP_ARG(1); STEP(2);)
JUMPS(l_jgrtr, if ((ucell)pri > (ucell)alt) JUMP_ARG(1); STEP(2);)
JUMPS(l_jgeq, if ((ucell)pri >= (ucell)alt) JUMP_ARG(1); STEP(2);)
JUMPS(l_jsless, if (pri < alt) JUMP_ARG(1); STEP(2);)
JUMPS(l_jsleq, if (pri <= alt) JUMP_ARG(1); STEP(2);)
JUMPS(l_jsgrtr, if (pri > alt) JUMP_ARG(1); STEP(2);)
JUMPS(l_jsgeq, if (pri >= alt) JUMP_ARG(1); STEP(2);)
l_shl: pri = (cell)((ucell)pri << (alt & 31)); STEP(1);
l_shr: pri = (cell)((ucell)pri >> (alt & 31)); STEP(1);
l_sshr: pri >>= (alt & 31); STEP(1);
l_shl_c_pri: pri = (cell)((ucell)pri << (ARG(1) & 31)); STEP(2);
l_shl_c_alt: alt = (cell)((ucell)alt << (ARG(1) & 31)); STEP(2);
l_shr_c_pri: pri = (cell)((ucell)pri >> (ARG(1) & 31)); STEP(2);
l_shr_c_alt: alt = (cell)((ucell)alt >> (ARG(1) & 31)); STEP(2);
l_smul: pri = (cell)((ucell)pri * (ucell)alt); STEP(1);
#define FLOORED_DIV(dividend, divisor)                                  \
  do {                                                                  \
    cell n_ = (dividend), d_ = (divisor), q_, r_;                       \
    if (d_ == 0)                                                        \
      ABORT(AMX_ERR_DIVIDE);                                            \
    if (d_ == -1) {                                                     \
      q_ = (cell)(0u - (ucell)n_);                                      \
      r_ = 0;                                                           \
    } else {                                                            \
      q_ = n_ / d_;                                                     \
      r_ = n_ % d_;                                                     \
      if (r_ != 0 && ((r_ < 0) != (d_ < 0))) {                          \
        q_--;                                                           \
        r_ += d_;                                                       \
      }                                                                 \
    }                                                                   \
    pri = q_;                                                           \
    alt = r_;                                                           \
  } while (0)
// SDIV as the reference machine executes it: the remainder is taken of the
// quotient, not of the dividend, before the flooring step. Compiled code
// never uses SDIV (the operators use SDIV.alt); #emit code sees this.
l_sdiv: {
  cell n = pri, d = alt, q, r;
  if (d == 0)
    ABORT(AMX_ERR_DIVIDE);
  if (d == -1) {
    q = (cell)(0u - (ucell)n);
    r = 0;
  } else {
    q = n / d;
    r = q % d;
    if (r != 0 && ((r < 0) != (d < 0))) {
      q--;
      r += d;
    }
  }
  pri = q;
  alt = r;
  STEP(1);
}
l_sdiv_alt: FLOORED_DIV(alt, pri); STEP(1);
l_umul: pri = (cell)((ucell)pri * (ucell)alt); STEP(1);
l_udiv: {
  ucell n = (ucell)pri, d = (ucell)alt;
  if (d == 0) ABORT(AMX_ERR_DIVIDE);
  pri = (cell)(n / d); alt = (cell)(n % d); STEP(1);
}
l_udiv_alt: {
  ucell n = (ucell)alt, d = (ucell)pri;
  if (d == 0) ABORT(AMX_ERR_DIVIDE);
  pri = (cell)(n / d); alt = (cell)(n % d); STEP(1);
}
l_add: pri = (cell)((ucell)pri + (ucell)alt); STEP(1);
l_sub: pri = (cell)((ucell)pri - (ucell)alt); STEP(1);
l_sub_alt: pri = (cell)((ucell)alt - (ucell)pri); STEP(1);
l_and: pri &= alt; STEP(1);
l_or: pri |= alt; STEP(1);
l_xor: pri ^= alt; STEP(1);
l_not: pri = !pri; STEP(1);
l_neg: pri = (cell)(0u - (ucell)pri); STEP(1);
l_invert: pri = ~pri; STEP(1);
l_add_c: pri = (cell)((ucell)pri + (ucell)ARG(1)); STEP(2);
l_smul_c: pri = (cell)((ucell)pri * (ucell)ARG(1)); STEP(2);
l_zero_pri: pri = 0; STEP(1);
l_zero_alt: alt = 0; STEP(1);
l_zero: WR(ARG(1), 0); STEP(2);
l_zero_s: { cell a = frm + ARG(1); NEED(a); WR(a, 0); STEP(2); }
l_sign_pri: if ((pri & 0xFF) >= 0x80) pri |= (cell)0xFFFFFF00; STEP(1);
l_sign_alt: if ((alt & 0xFF) >= 0x80) alt |= (cell)0xFFFFFF00; STEP(1);
l_eq: pri = pri == alt; STEP(1);
l_neq: pri = pri != alt; STEP(1);
l_less: pri = (ucell)pri < (ucell)alt; STEP(1);
l_leq: pri = (ucell)pri <= (ucell)alt; STEP(1);
l_grtr: pri = (ucell)pri > (ucell)alt; STEP(1);
l_geq: pri = (ucell)pri >= (ucell)alt; STEP(1);
l_sless: pri = pri < alt; STEP(1);
l_sleq: pri = pri <= alt; STEP(1);
l_sgrtr: pri = pri > alt; STEP(1);
l_sgeq: pri = pri >= alt; STEP(1);
l_eq_c_pri: pri = pri == ARG(1); STEP(2);
l_eq_c_alt: pri = alt == ARG(1); STEP(2);
l_inc_pri: pri = (cell)((ucell)pri + 1); STEP(1);
l_inc_alt: alt = (cell)((ucell)alt + 1); STEP(1);
l_inc: WR(ARG(1), (cell)((ucell)RD(ARG(1)) + 1)); STEP(2);
l_inc_s: { cell a = frm + ARG(1); NEED(a); WR(a, (cell)((ucell)RD(a) + 1)); STEP(2); }
l_inc_i: NEED(pri); WR(pri, (cell)((ucell)RD(pri) + 1)); STEP(1);
l_dec_pri: pri = (cell)((ucell)pri - 1); STEP(1);
l_dec_alt: alt = (cell)((ucell)alt - 1); STEP(1);
l_dec: WR(ARG(1), (cell)((ucell)RD(ARG(1)) - 1)); STEP(2);
l_dec_s: { cell a = frm + ARG(1); NEED(a); WR(a, (cell)((ucell)RD(a) - 1)); STEP(2); }
l_dec_i: NEED(pri); WR(pri, (cell)((ucell)RD(pri) - 1)); STEP(1);
l_movs: {
  cell n = ARG(1);
  if (n < 0) ABORT(AMX_ERR_MEMACCESS);
  NEED_CHECKED(pri);
  NEED_CHECKED(alt);
  NEED_END((cell)((ucell)pri + (ucell)n));
  NEED_END((cell)((ucell)alt + (ucell)n));
  cip += 2;
  SAVE_REGS();
  MoveBlock(m, n);
  LOAD_REGS();
  NEXT();
}
l_cmps: {
  cell n = ARG(1);
  if (n < 0) ABORT(AMX_ERR_MEMACCESS);
  NEED_CHECKED(pri);
  NEED_CHECKED(alt);
  NEED_END((cell)((ucell)pri + (ucell)n));
  NEED_END((cell)((ucell)alt + (ucell)n));
  cip += 2;
  SAVE_REGS();
  CompareBlocks(m, n);
  LOAD_REGS();
  NEXT();
}
l_fill: {
  cell n = ARG(1);
  if (n < 0) ABORT(AMX_ERR_MEMACCESS);
  NEED_CHECKED(alt);
  NEED_END((cell)((ucell)alt + (ucell)n));
  // alt + n lies inside the data: one pointer walks the block.
  for (unsigned char *p = ADDR(alt), *end = p + (n & ~3); p != end; p += 4)
    amx_WriteCell(p, pri);
  STEP(2);
}
l_halt:
  if (m.retval != nullptr)
    *m.retval = pri;
  m.amx->frm = frm;
  m.amx->pri = pri;
  m.amx->alt = alt;
  m.amx->cip = CODE_ADDR(cip + 2);
  if (ARG(1) == AMX_ERR_SLEEP) {
    cip += 2;
    goto l_suspend;
  }
  m.amx->stk = m.resetStk;
  m.amx->hea = m.resetHea;
  return ARG(1);
l_bounds:
  if ((ucell)pri > (ucell)ARG(1)) {
    m.amx->cip = CODE_ADDR(cip);
    ABORT(AMX_ERR_BOUNDS);
  }
  STEP(2);
l_sysreq_pri:
  m.nativeIndex = pri;
  m.nativeCount = -1;
  cip += 1;
  goto l_native;
l_sysreq_c:
  m.nativeIndex = ARG(1);
  m.nativeCount = -1;
  cip += 2;
  goto l_native;
l_sysreq_n:
  m.nativeIndex = ARG(1);
  m.nativeCount = ARG(2);
  PUSH(m.nativeCount);
  cip += 3;
  goto l_native;
l_symbol: STEP(cip->arg);
l_jump_pri: GO_CODE(pri);
JUMPS(l_switch, {
  const AmxSlot *t = m.code + ARG(1);
  const cell count = t[1].arg;
  cell dest = t[2].arg;
  for (cell k = 0; k < count; ++k) {
    if (t[3 + 2 * k].arg == pri) {
      dest = t[4 + 2 * k].arg;
      break;
    }
  }
  JUMP_TO(dest);
})
l_swap_pri: { NEED(stk); cell t = RD(stk); WR(stk, pri); pri = t; STEP(1); }
l_swap_alt: { NEED(stk); cell t = RD(stk); WR(stk, alt); alt = t; STEP(1); }
l_push_adr: PUSH(frm + ARG(1)); STEP(2);
l_nop: STEP(cip->arg);
// The debug hook sees the registers and the code address after the BREAK;
// then the run goes on at `then` (NEXT(), or the next handler's label).
#define BREAK_THEN(then)                \
  do {                                  \
    if (m.amx->debug != nullptr) {      \
      AMX *amx = m.amx;                 \
      amx->frm = frm;                   \
      amx->stk = stk;                   \
      amx->hea = m.hea;                 \
      amx->cip = cip->arg;              \
      cip += 1;                         \
      int r = amx->debug(amx);          \
      if (r == AMX_ERR_SLEEP)           \
        goto l_suspend;                 \
      if (r != AMX_ERR_NONE)            \
        ABORT(r);                       \
    } else {                            \
      cip += 1;                         \
    }                                   \
    then;                               \
  } while (0)
l_break: BREAK_THEN(NEXT());
#define VOPAWN_BREAK_HANDLER(handler, label) \
  l_break_then_##handler: BREAK_THEN(goto label);
  VOPAWN_BREAK_FOLLOWERS(VOPAWN_BREAK_HANDLER)
#undef VOPAWN_BREAK_HANDLER
#define PUSHN_C(n)                   \
  for (int k = 1; k <= (n); ++k)     \
    PUSH(ARG(k));                    \
  STEP((n) + 1);
#define PUSHN(n)                     \
  for (int k = 1; k <= (n); ++k)     \
    PUSH(RD(ARG(k)));                \
  STEP((n) + 1);
#define PUSHN_S(n)                   \
  for (int k = 1; k <= (n); ++k) {   \
    cell a = frm + ARG(k);           \
    NEED(a);                         \
    PUSH(RD(a));                     \
  }                                  \
  STEP((n) + 1);
#define PUSHN_ADR(n)                 \
  for (int k = 1; k <= (n); ++k)     \
    PUSH(frm + ARG(k));              \
  STEP((n) + 1);
l_push2_c: PUSHN_C(2)
l_push2: PUSHN(2)
l_push2_s: PUSHN_S(2)
l_push2_adr: PUSHN_ADR(2)
l_push3_c: PUSHN_C(3)
l_push3: PUSHN(3)
l_push3_s: PUSHN_S(3)
l_push3_adr: PUSHN_ADR(3)
l_push4_c: PUSHN_C(4)
l_push4: PUSHN(4)
l_push4_s: PUSHN_S(4)
l_push4_adr: PUSHN_ADR(4)
l_push5_c: PUSHN_C(5)
l_push5: PUSHN(5)
l_push5_s: PUSHN_S(5)
l_push5_adr: PUSHN_ADR(5)
l_load_both: pri = RD(ARG(1)); alt = RD(ARG(2)); STEP(3);
l_load_s_both: {
  cell a = frm + ARG(1), b = frm + ARG(2);
  NEED(a);
  NEED(b);
  pri = RD(a);
  alt = RD(b);
  STEP(3);
}
l_const: WR(ARG(1), ARG(2)); STEP(3);
l_const_s: { cell a = frm + ARG(1); NEED(a); WR(a, ARG(2)); STEP(3); }

// Instruction pairs; operand k of the second instruction is cip[len1 + k].
#define BOUNDS_AT(k)                          \
  do {                                        \
    if ((ucell)pri > (ucell)cip[k].arg) {     \
      m.amx->cip = CODE_ADDR(cip + (k) - 1);  \
      ABORT(AMX_ERR_BOUNDS);                  \
    }                                         \
  } while (0)
// PRI (or ALT) from the frame cell at operand k; PRI from the array cell
// ALT[PRI].
#define LOAD_FRAME(dst, k)           \
  do {                               \
    cell a_ = frm + cip[k].arg;      \
    NEED(a_);                        \
    dst = RD(a_);                    \
  } while (0)
#define LOAD_INDEXED()                                       \
  do {                                                       \
    cell a_ = (cell)((ucell)alt + ((ucell)pri << 2));        \
    NEED_CHECKED(a_);                                        \
    pri = RD(a_);                                            \
  } while (0)
// IDXADDR then LOAD.I: PRI holds the address when the load is refused.
#define LOAD_ADDRESSED()                                \
  do {                                                  \
    pri = (cell)((ucell)alt + ((ucell)pri << 2));       \
    NEED_CHECKED(pri);                                  \
    pri = RD(pri);                                      \
  } while (0)
l_pushpri_loadspri: PUSH(pri); LOAD_FRAME(pri, 2); STEP(3);
l_loadspri_addc: LOAD_FRAME(pri, 1); pri = (cell)((ucell)pri + (ucell)cip[3].arg); STEP(4);
l_constalt_loadspri: alt = ARG(1); LOAD_FRAME(pri, 3); STEP(4);
l_popalt_idxaddr: POP(alt); pri = (cell)((ucell)alt + ((ucell)pri << 2)); STEP(2);
l_constpri_pushpri: pri = ARG(1); PUSH(pri); STEP(3);
l_loadspri_lidx: LOAD_FRAME(pri, 1); LOAD_INDEXED(); STEP(3);
l_idxaddr_loadi: LOAD_ADDRESSED(); STEP(2);
l_loadspri_bounds: LOAD_FRAME(pri, 1); BOUNDS_AT(3); STEP(4);
l_bounds_lidx: BOUNDS_AT(1); LOAD_INDEXED(); STEP(3);
l_bounds_popalt: BOUNDS_AT(1); POP(alt); STEP(3);
l_loadspri_constalt: LOAD_FRAME(pri, 1); alt = cip[3].arg; STEP(4);
l_pushpri_constpri: PUSH(pri); pri = cip[2].arg; STEP(3);
l_popalt_add: POP(alt); pri = (cell)((ucell)pri + (ucell)alt); STEP(2);
l_shlcpri_popalt: pri = (cell)((ucell)pri << (ARG(1) & 31)); POP(alt); STEP(3);
l_add_loadi:
  pri = (cell)((ucell)pri + (ucell)alt);
  NEED_CHECKED(pri);
  pri = RD(pri);
  STEP(2);
l_popalt_xchg: POP(alt); std::swap(pri, alt); STEP(2);
l_bounds_shlcpri: BOUNDS_AT(1); pri = (cell)((ucell)pri << (cip[3].arg & 31)); STEP(4);
l_constalt_add: alt = ARG(1); pri = (cell)((ucell)pri + (ucell)alt); STEP(3);
l_incs_loadspri: {
  cell a = frm + ARG(1);
  NEED(a);
  WR(a, (cell)((ucell)RD(a) + 1));
  LOAD_FRAME(pri, 3);
  STEP(4);
}
l_constalt_subalt: alt = ARG(1); pri = (cell)((ucell)alt - (ucell)pri); STEP(3);
l_loadi_popalt: NEED_CHECKED(pri); pri = RD(pri); POP(alt); STEP(2);
// POP.alt, then a conditional jump (target in slot 2).
#define POPALT_JUMP_IF(cond) \
  POP(alt);                  \
  if (cond)                  \
    JUMP_ARG(2);             \
  STEP(3);
// The six tests of PRI with ALT that have joined forms: `name`jeq ...
// `name`jsgeq, each run by JUMP_IF(test).
#define COMPARE_JUMPS(name, JUMP_IF)                                         \
  JUMPS(name##jeq, JUMP_IF(pri == alt)) JUMPS(name##jneq, JUMP_IF(pri != alt)) \
  JUMPS(name##jsless, JUMP_IF(pri < alt)) JUMPS(name##jsleq, JUMP_IF(pri <= alt)) \
  JUMPS(name##jsgrtr, JUMP_IF(pri > alt)) JUMPS(name##jsgeq, JUMP_IF(pri >= alt))
COMPARE_JUMPS(l_popalt_, POPALT_JUMP_IF)
// const.alt C, load.s.pri X (slot 3), then the element or its address.
l_elem_lidx: alt = ARG(1); LOAD_FRAME(pri, 3); LOAD_INDEXED(); STEP(5);
l_elem_idxaddr: alt = ARG(1); LOAD_FRAME(pri, 3); pri = (cell)((ucell)alt + ((ucell)pri << 2)); STEP(5);
l_elem_bounds_lidx: alt = ARG(1); LOAD_FRAME(pri, 3); BOUNDS_AT(5); LOAD_INDEXED(); STEP(7);
l_elem_bounds_idxaddr:
  alt = ARG(1);
  LOAD_FRAME(pri, 3);
  BOUNDS_AT(5);
  pri = (cell)((ucell)alt + ((ucell)pri << 2));
  STEP(7);
// const.pri C, push.pri, load.s.pri X (slot 4): the start of an address
// computed from a base kept on the stack.
#define PUSH_BASE_LOAD_FRAME() \
  pri = ARG(1);                \
  PUSH(pri);                   \
  LOAD_FRAME(pri, 4)
// ... add.c K (slot 6), [bounds B (slot 8),] pop.alt, idxaddr.
l_next_addr:
  PUSH_BASE_LOAD_FRAME();
  pri = (cell)((ucell)pri + (ucell)cip[6].arg);
  POP(alt);
  pri = (cell)((ucell)alt + ((ucell)pri << 2));
  STEP(9);
l_next_load:
  PUSH_BASE_LOAD_FRAME();
  pri = (cell)((ucell)pri + (ucell)cip[6].arg);
  POP(alt);
  LOAD_ADDRESSED();
  STEP(10);
l_next_bounds_addr:
  PUSH_BASE_LOAD_FRAME();
  pri = (cell)((ucell)pri + (ucell)cip[6].arg);
  BOUNDS_AT(8);
  POP(alt);
  pri = (cell)((ucell)alt + ((ucell)pri << 2));
  STEP(11);
l_next_bounds_load:
  PUSH_BASE_LOAD_FRAME();
  pri = (cell)((ucell)pri + (ucell)cip[6].arg);
  BOUNDS_AT(8);
  POP(alt);
  LOAD_ADDRESSED();
  STEP(12);
// ... bounds B (slot 6), shl.c.pri S (slot 8), pop.alt, add.
#define SHIFT_ADDR(b, s)                                  \
  BOUNDS_AT(b);                                           \
  pri = (cell)((ucell)pri << (cip[s].arg & 31));          \
  POP(alt);                                               \
  pri = (cell)((ucell)pri + (ucell)alt)
l_shift_addr: PUSH_BASE_LOAD_FRAME(); SHIFT_ADDR(6, 8); STEP(11);
l_shift_load:
  PUSH_BASE_LOAD_FRAME();
  SHIFT_ADDR(6, 8);
  NEED_CHECKED(pri);
  pri = RD(pri);
  STEP(12);
// ... const.alt K (slot 6), add, then bounds (slot 9), shl.c.pri (slot 11).
l_shift_next_addr:
  PUSH_BASE_LOAD_FRAME();
  alt = cip[6].arg;
  pri = (cell)((ucell)pri + (ucell)alt);
  SHIFT_ADDR(9, 11);
  STEP(14);
l_shift_next_load:
  PUSH_BASE_LOAD_FRAME();
  alt = cip[6].arg;
  pri = (cell)((ucell)pri + (ucell)alt);
  SHIFT_ADDR(9, 11);
  NEED_CHECKED(pri);
  pri = RD(pri);
  STEP(15);
// pop.alt, xchg, a signed test, jzer (target in slot 4).
#define POPALT_XCHG_TEST_JZER(test) \
  POP(alt);                         \
  std::swap(pri, alt);              \
  pri = (test);                     \
  if (pri == 0)                     \
    JUMP_ARG(4);                    \
  STEP(5);
JUMPS(l_popalt_xchg_sless_jzer, POPALT_XCHG_TEST_JZER(pri < alt))
JUMPS(l_popalt_xchg_sgrtr_jzer, POPALT_XCHG_TEST_JZER(pri > alt))
// push.pri before a run that starts by loading PRI.
l_push_next_load: PUSH(pri); cip += 1; goto l_next_load;
l_push_next_bounds_load: PUSH(pri); cip += 1; goto l_next_bounds_load;
l_push_shift_next_load: PUSH(pri); cip += 1; goto l_shift_next_load;
// Stores through the address in ALT.
#define STORE_AT_ALT()       \
  do {                       \
    NEED_CHECKED(alt);       \
    WR(alt, pri);            \
  } while (0)
l_movealt_loadspri_stori: alt = pri; LOAD_FRAME(pri, 2); STORE_AT_ALT(); STEP(4);
l_pushpri_loadspri_popalt_stori:
  PUSH(pri);
  LOAD_FRAME(pri, 2);
  POP(alt);
  STORE_AT_ALT();
  STEP(5);
l_popalt_stori: POP(alt); STORE_AT_ALT(); STEP(2);
JUMPS(l_stack_jump,
  alt = stk;
  stk = (cell)((ucell)stk + (ucell)ARG(1));
  MARGIN();
  if (stk > (cell)STP)
    ABORT(AMX_ERR_STACKLOW);
  JUMP_ARG(3);)
l_constpri_storspri: {
  pri = ARG(1);
  cell a = frm + cip[3].arg;
  NEED(a);
  WR(a, pri);
  STEP(4);
}
// sdiv.alt, then the remainder moved to PRI (PRI and ALT both hold it).
#define REMAINDER_TO_PRI() \
  FLOORED_DIV(alt, pri);   \
  pri = alt
l_sdivalt_movepri: REMAINDER_TO_PRI(); STEP(2);
// ... with the divisor a constant (slot 2 or 3) and the dividend in PRI, a
// global or a frame cell.
l_mod_c: alt = pri; pri = cip[2].arg; REMAINDER_TO_PRI(); STEP(5);
l_loadalt_mod_c: pri = ARG(1); alt = RD(cip[3].arg); REMAINDER_TO_PRI(); STEP(6);
l_loadsalt_mod_c: pri = ARG(1); LOAD_FRAME(alt, 3); REMAINDER_TO_PRI(); STEP(6);
l_addc_mod_c:
  pri = (cell)((ucell)pri + (ucell)ARG(1));
  alt = pri;
  pri = cip[4].arg;
  REMAINDER_TO_PRI();
  STEP(7);
l_push_mod_c: PUSH(pri); pri = ARG(2); POP(alt); REMAINDER_TO_PRI(); STEP(6);
l_popalt_idxaddr_loadi: POP(alt); LOAD_ADDRESSED(); STEP(3);
// push.pri, load.s.pri (slot 2), pop.alt: ALT holds the old PRI and the
// pushed cell stays written below the stack.
#define PUSH_LOADS_POP() \
  PUSH(pri);             \
  LOAD_FRAME(pri, 2);    \
  POP(alt)
l_pushpri_loadspri_popalt_add: PUSH_LOADS_POP(); pri = (cell)((ucell)pri + (ucell)alt); STEP(5);
// ... xchg, a signed test, jzer (target in slot 7).
#define PUSH_LOADS_TEST_JZER(test) \
  PUSH_LOADS_POP();                \
  std::swap(pri, alt);             \
  pri = (test);                    \
  if (pri == 0)                    \
    JUMP_ARG(7);                   \
  STEP(8);
JUMPS(l_pushpri_loadspri_popalt_xchg_sless_jzer, PUSH_LOADS_TEST_JZER(pri < alt))
JUMPS(l_pushpri_loadspri_popalt_xchg_sgrtr_jzer, PUSH_LOADS_TEST_JZER(pri > alt))
// push.pri, const.pri (slot 2), pop.alt: ALT takes PRI, PRI the constant.
#define PUSH_CONST_POP() \
  PUSH(pri);             \
  pri = ARG(2);          \
  POP(alt)
l_pushpri_constpri_popalt: PUSH_CONST_POP(); STEP(4);
l_pushpri_constpri_popalt_subalt: PUSH_CONST_POP(); pri = (cell)((ucell)alt - (ucell)pri); STEP(5);
#define PUSH_CONST_TEST_JZER(test) \
  PUSH_CONST_POP();                \
  std::swap(pri, alt);             \
  pri = (test);                    \
  if (pri == 0)                    \
    JUMP_ARG(7);                   \
  STEP(8);
JUMPS(l_pushpri_constpri_popalt_xchg_sless_jzer, PUSH_CONST_TEST_JZER(pri < alt))
JUMPS(l_pushpri_constpri_popalt_xchg_sgrtr_jzer, PUSH_CONST_TEST_JZER(pri > alt))
// An element of a row: the row's offset cell added to its address, then
// the element added (operands popped from the stack).
l_shl_row_load:
  pri = (cell)((ucell)pri << (ARG(1) & 31));
  POP(alt);
  pri = (cell)((ucell)pri + (ucell)alt);
  NEED_CHECKED(pri);
  pri = RD(pri);
  POP(alt);
  pri = (cell)((ucell)pri + (ucell)alt);
  STEP(7);
// global * constant + frame cell, stored to a global.
l_scale_add_store: {
  pri = (cell)((ucell)RD(ARG(1)) * (ucell)cip[3].arg);
  cell a = frm + cip[5].arg;
  NEED(a);
  alt = RD(a);
  pri = (cell)((ucell)pri + (ucell)alt);
  WR(cip[8].arg, pri);
  STEP(9);
}
l_zeropri_retn: pri = 0; cip += 1; goto l_retn;
l_loadspri_retn: LOAD_FRAME(pri, 1); cip += 2; goto l_retn;
l_lrefspri_retn: {
  cell a = frm + ARG(1); NEED(a); a = RD(a); NEED(a); pri = RD(a); cip += 2; goto l_retn;
}
l_addc_retn: pri = (cell)((ucell)pri + (ucell)ARG(1)); cip += 2; goto l_retn;
l_popalt_add_retn: POP(alt); pri = (cell)((ucell)pri + (ucell)alt); cip += 2; goto l_retn;
l_pushpri_loadsboth: PUSH(pri); cip += 1; goto l_load_s_both;
l_pushpri_loadspri_loadsalt: PUSH(pri); LOAD_FRAME(pri, 2); LOAD_FRAME(alt, 4); STEP(5);
l_loadsalt_smul: LOAD_FRAME(alt, 1); pri = (cell)((ucell)pri * (ucell)alt); STEP(3);
l_popalt_add_storspri: POP(alt); pri = (cell)((ucell)pri + (ucell)alt); cip += 2; goto l_stor_s_pri;
l_popalt_add_srefspri: POP(alt); pri = (cell)((ucell)pri + (ucell)alt); cip += 2; goto l_sref_s_pri;
JUMPS(l_loadspri_movealt_zeropri_jsless,
      LOAD_FRAME(pri, 1); cip += 2; GO_ON(l_movealt_zeropri_jsless);)
l_pushs_pushs: { cell a = frm + ARG(1); NEED(a); PUSH(RD(a)); cip += 2; goto l_push_s; }
l_pushc_pushc: PUSH(ARG(1)); cip += 2; goto l_push_c;
JUMPS(l_storspri_jump, { cell a = frm + ARG(1); NEED(a); WR(a, pri); JUMP_ARG(3); })
l_loadspri_loadsalt: LOAD_FRAME(pri, 1); LOAD_FRAME(alt, 3); STEP(4);
JUMPS(l_movealt_zeropri_jsless,
  alt = pri;
  pri = 0;
  if (pri < alt)
    JUMP_ARG(3);
  STEP(4);)
l_loadpri_constalt_smul:
  pri = RD(ARG(1));
  alt = cip[3].arg;
  pri = (cell)((ucell)pri * (ucell)alt);
  STEP(5);
l_popalt_add_storpri: POP(alt); pri = (cell)((ucell)pri + (ucell)alt); WR(cip[3].arg, pri); STEP(4);
// The address of a row of a two-dimensional array: the row's offset cell
// added to its own address.
l_row_addr:
  POP(alt);
  pri = (cell)((ucell)alt + ((ucell)pri << 2));
  alt = pri;
  NEED_CHECKED(pri);
  pri = RD(pri);
  pri = (cell)((ucell)pri + (ucell)alt);
  STEP(5);
// load.s.pri, const.alt (slot 3), a jump (target in slot 5).
#define LOADSPRI_CONSTALT_JUMP_IF(cond) \
  LOAD_FRAME(pri, 1);                   \
  alt = cip[3].arg;                     \
  if (cond)                             \
    JUMP_ARG(5);                        \
  STEP(6);
COMPARE_JUMPS(l_loadspri_constalt_, LOADSPRI_CONSTALT_JUMP_IF)
// load.s.both, a jump (target in slot 4).
#define LOADSBOTH_JUMP_IF(cond)              \
  {                                          \
    cell a = frm + ARG(1), b = frm + ARG(2); \
    NEED(a);                                 \
    NEED(b);                                 \
    pri = RD(a);                             \
    alt = RD(b);                             \
    if (cond)                                \
      JUMP_ARG(4);                           \
    STEP(5);                                 \
  }
JUMPS(l_loadsboth_jsless, LOADSBOTH_JUMP_IF(pri < alt))
JUMPS(l_loadsboth_jsgeq, LOADSBOTH_JUMP_IF(pri >= alt))
JUMPS(l_incs_loadsboth_jsless, {
  cell a = frm + ARG(1); NEED(a); WR(a, (cell)((ucell)RD(a) + 1)); cip += 2; GO_ON(l_loadsboth_jsless);
})
JUMPS(l_incs_loadsboth_jsgeq, {
  cell a = frm + ARG(1); NEED(a); WR(a, (cell)((ucell)RD(a) + 1)); cip += 2; GO_ON(l_loadsboth_jsgeq);
})
// push.c, then the call (slot 2); push.pri before them.
l_pushc_call: PUSH(ARG(1)); cip += 2; goto l_call;
l_pushc_call_proc: PUSH(ARG(1)); cip += 2; goto l_call_proc;
l_pushpri_pushc_call: PUSH(pri); cip += 1; goto l_pushc_call;
l_pushpri_pushc_call_proc: PUSH(pri); cip += 1; goto l_pushc_call_proc;
// A call, and the PROC its target starts with.
l_call_proc:
  PUSH(cip->arg);
  STOP_IF_ASKED();
  cip = cip[1].to;
  PUSH(frm);
  frm = stk;
  MARGIN();
  STEP(1);
l_loadspri_incs: {
  LOAD_FRAME(pri, 1);
  cell a = frm + cip[3].arg;
  NEED(a);
  WR(a, (cell)((ucell)RD(a) + 1));
  STEP(4);
}

l_native: {
  // cip is past the SYSREQ.
  SAVE_REGS();
  int e = CallNative(m);
  LOAD_REGS();
  if (e == AMX_ERR_NONE) {
    // A native may have run scripts that the flag stopped: this run ends
    // as well.
    STOP_IF_ASKED();
    NEXT();
  }
  if (e == AMX_ERR_SLEEP)
    goto l_suspend;
  ABORT(e);
}

// A transfer to a computed address while the flag is raised: the run stops
// unless it goes to a HALT (see GO_CODE), out of the common path.
l_stop_unless_done:
  if (cip->op != labels[OP_HALT])
    ABORT(AMX_ERR_STOP);
  NEXT();

l_suspend: {
  AMX *amx = m.amx;
  m.image->suspended = true;
  m.image->sleep = {pri, alt, frm, stk, m.hea, CODE_ADDR(cip), m.resetStk, m.resetHea};
  amx->pri = pri;
  amx->alt = alt;
  amx->frm = frm;
  amx->stk = stk;
  amx->hea = m.hea;
  amx->cip = CODE_ADDR(cip);
  amx->reset_stk = m.resetStk;
  amx->reset_hea = m.resetHea;
  return AMX_ERR_SLEEP;
}

l_abort:
  m.amx->pri = pri;
  m.amx->alt = alt;
  m.amx->frm = frm;
  m.amx->stk = m.resetStk;
  m.amx->hea = m.resetHea;
  return err;
}

} // namespace
