// Host MIPS32 instruction encoding for the recompiler: register numbers of
// the o32 ABI and the three instruction formats. Everything emitted is
// MIPS32 release 1 (MIPS I forms only).
#pragma once

#include "common.h"

enum : u32 {
  MIPSREG_ZERO = 0,
  MIPSREG_V0 = 2,
  MIPSREG_A0 = 4,
  MIPSREG_A1 = 5,
  MIPSREG_T0 = 8,
  MIPSREG_T1 = 9,
  MIPSREG_S0 = 16,
  MIPSREG_S1 = 17,
  MIPSREG_S2 = 18,
  MIPSREG_S3 = 19,
  MIPSREG_S4 = 20,
  MIPSREG_S5 = 21,
  MIPSREG_S6 = 22,
  MIPSREG_S7 = 23,
  MIPSREG_SP = 29,
  MIPSREG_S8 = 30,  // fp: the register-file base while translated code runs
  MIPSREG_RA = 31,
};

constexpr u32 mipsR(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
  return ((rs & 31) << 21) | ((rt & 31) << 16) | ((rd & 31) << 11) | ((sa & 31) << 6) | (funct & 63);
}
constexpr u32 mipsI(u32 op, u32 rs, u32 rt, u32 imm) {
  return (op << 26) | ((rs & 31) << 21) | ((rt & 31) << 16) | (imm & 0xFFFF);
}
// The upper half of address a for a lui whose pair takes the lower half as
// a signed 16-bit offset (a load, a store, an addiu).
constexpr u32 mipsHi(u32 a) { return (a + 0x8000) >> 16; }
// An absolute jump (j, jal) to a host address in the same 256 MB region.
constexpr u32 mipsJ(u32 op, u32 target) { return (op << 26) | ((target & 0x0FFFFFFF) >> 2); }

// Primary opcodes and SPECIAL functions of the emitted instructions.
enum : u32 {
  MIPS_OP_REGIMM = 0x01, MIPS_OP_J = 0x02, MIPS_OP_JAL = 0x03, MIPS_OP_BEQ = 0x04,
  MIPS_OP_BNE = 0x05, MIPS_OP_BLEZ = 0x06, MIPS_OP_BGTZ = 0x07, MIPS_OP_ADDIU = 0x09,
  MIPS_OP_SLTI = 0x0A, MIPS_OP_SLTIU = 0x0B, MIPS_OP_ANDI = 0x0C, MIPS_OP_ORI = 0x0D,
  MIPS_OP_XORI = 0x0E, MIPS_OP_LUI = 0x0F, MIPS_OP_LB = 0x20, MIPS_OP_LH = 0x21,
  MIPS_OP_LWL = 0x22, MIPS_OP_LW = 0x23, MIPS_OP_LBU = 0x24, MIPS_OP_LHU = 0x25,
  MIPS_OP_LWR = 0x26, MIPS_OP_SB = 0x28, MIPS_OP_SH = 0x29, MIPS_OP_SWL = 0x2A,
  MIPS_OP_SW = 0x2B, MIPS_OP_SWR = 0x2E,
};
// The rt field of the REGIMM branches.
enum : u32 { MIPS_RT_BLTZ = 0x00, MIPS_RT_BGEZ = 0x01 };
enum : u32 {
  MIPS_FN_SLL = 0x00, MIPS_FN_SRL = 0x02, MIPS_FN_SRA = 0x03, MIPS_FN_SLLV = 0x04,
  MIPS_FN_SRLV = 0x06, MIPS_FN_SRAV = 0x07, MIPS_FN_JR = 0x08, MIPS_FN_JALR = 0x09,
  MIPS_FN_MFHI = 0x10, MIPS_FN_MFLO = 0x12, MIPS_FN_MULT = 0x18, MIPS_FN_MULTU = 0x19,
  MIPS_FN_ADDU = 0x21, MIPS_FN_SUBU = 0x23, MIPS_FN_AND = 0x24, MIPS_FN_OR = 0x25,
  MIPS_FN_XOR = 0x26, MIPS_FN_NOR = 0x27, MIPS_FN_SLT = 0x2A, MIPS_FN_SLTU = 0x2B,
};

// The host address of a program routine as the 32-bit value emitted code
// uses (only meaningful on the 32-bit target).
template <typename F>
inline u32 mipsFuncAddr(F* f) {
  return (u32)(uintptr_t)f;
}
