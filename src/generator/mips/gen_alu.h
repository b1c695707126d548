// The arm_gen_ prefix is only the emitters' name, the one every translator calls them by: each encodes MIPS32.
// Host instruction emitters: each appends one MIPS32 word (or the word of the
// emitter it stands for) at the recompiler's emit pointer.
#pragma once

#include "recompiler3/mips/mips_codegen.h"

// Code is produced by calling these one after another: each call stores at recMem and moves it on,
// so the order of calls is the order of the host instructions. Nearly all go through arm_gen_emit
// with a word encoded by mipsR, mipsI or mipsJ. The _RS0 and _RT0 forms serve operands known to be
// zero: they keep the argument list of the general form but ignore that register, and emit a move,
// a clear or the operation on host register 0.
extern u32* recMem;

inline void arm_gen_emit(u32 word) { *recMem++ = word; }

// ADDU with register 0 as second operand copies all 32 bits and cannot trap.
inline void arm_gen_MOV(u32 rd, u32 rs) { arm_gen_emit(mipsR(rs, 0, rd, 0, MIPS_FN_ADDU)); }
inline void arm_gen_CLR(u32 rd) { arm_gen_emit(mipsI(MIPS_OP_ORI, 0, rd, 0)); }
// ADDIU sign-extends its immediate: 0xFFFF loads 0xFFFFFFFF. MOVU16 uses ORI, which zero-extends,
// and loads 0x0000FFFF.
inline void arm_gen_MOVI16(u32 rt, u32 imm) { arm_gen_emit(mipsI(MIPS_OP_ADDIU, 0, rt, imm)); }
inline void arm_gen_MOVU16(u32 rt, u32 imm) { arm_gen_emit(mipsI(MIPS_OP_ORI, 0, rt, imm)); }
inline void arm_gen_LUI(u32 rt, u32 imm) { arm_gen_emit(mipsI(MIPS_OP_LUI, 0, rt, imm)); }

// Arguments follow assembly order, destination first, while mipsR takes rs, rt, rd.
#define CORVANE_GEN_R3(NAME, FN)                                                                   \
  inline void arm_gen_##NAME(u32 rd, u32 rs, u32 rt) { arm_gen_emit(mipsR(rs, rt, rd, 0, FN)); }

// The unsigned forms wrap on overflow, where ADD and SUB would raise a host exception.
CORVANE_GEN_R3(ADD, MIPS_FN_ADDU)
CORVANE_GEN_R3(SUB, MIPS_FN_SUBU)
CORVANE_GEN_R3(AND, MIPS_FN_AND)
CORVANE_GEN_R3(OR, MIPS_FN_OR)
CORVANE_GEN_R3(XOR, MIPS_FN_XOR)
CORVANE_GEN_R3(NOR, MIPS_FN_NOR)
CORVANE_GEN_R3(SLT, MIPS_FN_SLT)
CORVANE_GEN_R3(SLTU, MIPS_FN_SLTU)
#undef CORVANE_GEN_R3

inline void arm_gen_ADD_RS0(u32 rd, u32, u32 rt) { arm_gen_MOV(rd, rt); }
inline void arm_gen_ADD_RT0(u32 rd, u32 rs, u32) { arm_gen_MOV(rd, rs); }
inline void arm_gen_ADD_RS0_RT0(u32 rd, u32, u32) { arm_gen_CLR(rd); }
// 0 - rt is a negation, so this cannot become a move as in ADD_RS0.
inline void arm_gen_SUB_RS0(u32 rd, u32, u32 rt) { arm_gen_SUB(rd, 0, rt); }
inline void arm_gen_SUB_RT0(u32 rd, u32 rs, u32) { arm_gen_SUB(rd, rs, 0); }
inline void arm_gen_SUB_RS0_RT0(u32 rd, u32, u32) { arm_gen_SUB(rd, 0, 0); }
// One zero operand already decides an AND, so the other register is never read.
inline void arm_gen_AND_RS0(u32 rd, u32, u32) { arm_gen_CLR(rd); }
inline void arm_gen_AND_RT0(u32 rd, u32, u32) { arm_gen_CLR(rd); }
inline void arm_gen_AND_RS0_RT0(u32 rd, u32, u32) { arm_gen_CLR(rd); }
inline void arm_gen_OR_RS0(u32 rd, u32, u32 rt) { arm_gen_MOV(rd, rt); }
inline void arm_gen_OR_RT0(u32 rd, u32 rs, u32) { arm_gen_MOV(rd, rs); }
inline void arm_gen_OR_RS0_RT0(u32 rd, u32, u32) { arm_gen_CLR(rd); }
inline void arm_gen_XOR_RS0(u32 rd, u32, u32 rt) { arm_gen_MOV(rd, rt); }
inline void arm_gen_XOR_RT0(u32 rd, u32 rs, u32) { arm_gen_MOV(rd, rs); }
inline void arm_gen_XOR_RS0_RT0(u32 rd, u32, u32) { arm_gen_CLR(rd); }
// NOR with zero inverts the other operand.
inline void arm_gen_NOR_RS0(u32 rd, u32, u32 rt) { arm_gen_NOR(rd, 0, rt); }
inline void arm_gen_NOR_RT0(u32 rd, u32 rs, u32) { arm_gen_NOR(rd, rs, 0); }
// Gives 0xFFFFFFFF, not 0, so a clear would be wrong here.
inline void arm_gen_NOR_RS0_RT0(u32 rd, u32, u32) { arm_gen_NOR(rd, 0, 0); }

inline void arm_gen_ADDI(u32 rt, u32 rs, u32 imm) { arm_gen_emit(mipsI(MIPS_OP_ADDIU, rs, rt, imm)); }
inline void arm_gen_ADDI_RS0(u32 rt, u32, u32 imm) { arm_gen_MOVI16(rt, imm); }
inline void arm_gen_SLTI(u32 rt, u32 rs, u32 imm) { arm_gen_emit(mipsI(MIPS_OP_SLTI, rs, rt, imm)); }
// The immediate is sign-extended first and then compared unsigned: 0xFFFF stands for 0xFFFFFFFF.
inline void arm_gen_SLTIU(u32 rt, u32 rs, u32 imm) { arm_gen_emit(mipsI(MIPS_OP_SLTIU, rs, rt, imm)); }
inline void arm_gen_ANDI(u32 rt, u32 rs, u32 imm) { arm_gen_emit(mipsI(MIPS_OP_ANDI, rs, rt, imm)); }
inline void arm_gen_ANDI_RS0(u32 rt, u32, u32) { arm_gen_CLR(rt); }
inline void arm_gen_ORI(u32 rt, u32 rs, u32 imm) { arm_gen_emit(mipsI(MIPS_OP_ORI, rs, rt, imm)); }
inline void arm_gen_ORI_RS0(u32 rt, u32, u32 imm) { arm_gen_MOVU16(rt, imm); }
inline void arm_gen_XORI(u32 rt, u32 rs, u32 imm) { arm_gen_emit(mipsI(MIPS_OP_XORI, rs, rt, imm)); }
inline void arm_gen_XORI_RS0(u32 rt, u32, u32 imm) { arm_gen_MOVU16(rt, imm); }

// Shifts: rt is the value, sa or rs the amount.
#define CORVANE_GEN_SHIFT(NAME, FN)                                                                \
  inline void arm_gen_##NAME(u32 rd, u32 rt, u32 sa) { arm_gen_emit(mipsR(0, rt, rd, sa, FN)); }    \
  inline void arm_gen_##NAME##_RT0(u32 rd, u32, u32) { arm_gen_CLR(rd); }
// The _RT0 form ignores the amount, since zero shifted by any count stays zero.
CORVANE_GEN_SHIFT(SLL, MIPS_FN_SLL)
CORVANE_GEN_SHIFT(SRL, MIPS_FN_SRL)
CORVANE_GEN_SHIFT(SRA, MIPS_FN_SRA)
#undef CORVANE_GEN_SHIFT

#define CORVANE_GEN_VSHIFT(NAME, FN)                                                               \
  inline void arm_gen_##NAME(u32 rd, u32 rt, u32 rs) { arm_gen_emit(mipsR(rs, rt, rd, 0, FN)); }    \
  inline void arm_gen_##NAME##_RT0(u32 rd, u32, u32 rs) { arm_gen_emit(mipsR(rs, 0, rd, 0, FN)); }  \
  inline void arm_gen_##NAME##_RS0(u32 rd, u32 rt, u32) { arm_gen_emit(mipsR(0, rt, rd, 0, FN)); }  \
  inline void arm_gen_##NAME##_RT0_RS0(u32 rd, u32, u32) { arm_gen_emit(mipsR(0, 0, rd, 0, FN)); }
CORVANE_GEN_VSHIFT(SLLV, MIPS_FN_SLLV)
CORVANE_GEN_VSHIFT(SRLV, MIPS_FN_SRLV)
CORVANE_GEN_VSHIFT(SRAV, MIPS_FN_SRAV)
#undef CORVANE_GEN_VSHIFT

// Loads and stores relative to a base register, and a 32-bit constant.
inline void arm_gen_MEM(u32 op, u32 rt, u32 base, u32 off) { arm_gen_emit(mipsI(op, base, rt, off)); }
// The CPU sign-extends the 16-bit offset: 0xFFFC reaches the word 4 bytes below base.
inline void arm_gen_LW(u32 rt, u32 base, u32 off) { arm_gen_MEM(MIPS_OP_LW, rt, base, off); }
inline void arm_gen_SW(u32 rt, u32 base, u32 off) { arm_gen_MEM(MIPS_OP_SW, rt, base, off); }
// lui r, hi; ori r, r, lo: both halves always, so sequences have one length.
inline void arm_gen_LI32(u32 r, u32 value) {
  arm_gen_LUI(r, value >> 16);
  // ORI zero-extends, so the upper half needs no correction: 0x12348765 is 0x1234 then 0x8765.
  // ADDIU would subtract from the upper half whenever bit 15 is set.
  arm_gen_ORI(r, r, value & 0xFFFF);
}
// The all-zero word is sll 0, 0, 0, which changes nothing.
inline void arm_gen_NOP() { arm_gen_emit(0); }
// Takes two words and overwrites the host's return address register. The jump keeps the top four
// address bits of its delay slot, so the target must lie in the same 256 MB region.
inline void arm_gen_JAL(u32 target) {
  arm_gen_emit(mipsJ(MIPS_OP_JAL, target));
  // Fills the delay slot, which runs before the target does; without it the next emitted
  // instruction would execute there.
  arm_gen_NOP();
}
