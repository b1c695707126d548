// The host disassembler: one MIPS32 word as assembler text.
#include "recompiler3/mips/mips_disasm.h"

#include <cstdio>

// Turns one MIPS32 word into text in a caller's buffer by table look-up. The primary opcode picks
// an operand layout from the first table, and disasm_mips_instruction prints the mnemonic and
// operands in that layout. SPECIAL words go through a second pair of tables indexed by the
// function field, REGIMM words take their mnemonic from the rt field, and jump and branch targets
// are shown as a label when findLabel knows the address. The tables are constant and nothing is
// kept between calls, but the type and name tables must stay aligned index by index.
#define U MIPS_OPCODE_UNKNOWN
// clang-format off
const u8 mips_opcode_types[72] = {
  MIPS_OPCODE_SPECIAL, MIPS_OPCODE_REGIMM, MIPS_OPCODE_BRANCH, MIPS_OPCODE_BRANCH,
  MIPS_OPCODE_BRANCHC2, MIPS_OPCODE_BRANCHC2, MIPS_OPCODE_BRANCHC, MIPS_OPCODE_BRANCHC,
  MIPS_OPCODE_ALU_IMMS, MIPS_OPCODE_ALU_IMMS, MIPS_OPCODE_ALU_IMMS, MIPS_OPCODE_ALU_IMMS,
  MIPS_OPCODE_ALU_IMMU, MIPS_OPCODE_ALU_IMMU, MIPS_OPCODE_ALU_IMMU, MIPS_OPCODE_ALU2_IMMU,
  U, U, U, U, U, U, U, U,
  U, U, U, U, MIPS_OPCODE_SPECIAL2, U, U, MIPS_OPCODE_SPECIAL3,
  MIPS_OPCODE_MEM, MIPS_OPCODE_MEM, MIPS_OPCODE_MEM, MIPS_OPCODE_MEM,
  MIPS_OPCODE_MEM, MIPS_OPCODE_MEM, MIPS_OPCODE_MEM, U,
  MIPS_OPCODE_MEM, MIPS_OPCODE_MEM, MIPS_OPCODE_MEM, MIPS_OPCODE_MEM,
  U, U, MIPS_OPCODE_MEM, U,
  U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
  U, U, U, U, U, U, U, U,
};
#undef U

// Has 48 entries although an opcode can reach 63: the opcodes from 48 up are typed unknown and
// never index it. Giving one of them a type that prints a name needs a longer table.
const char* const mips_opcode_names[48] = {
  "spec", "regim", "j", "jal", "beq", "bne", "blez", "bgtz",
  "addi", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui",
  "???", "???", "???", "???", "???", "???", "???", "???",
  "llo?", "lhi?", "trap", "???", "spc2", "???", "???", "spc3",
  "lb", "lh", "lwl", "lw", "lbu", "lhu", "lwr", "???",
  "sb", "sh", "swl", "sw", "???", "???", "swr", "???",
};

// Also stops at 48, below the 6-bit range of the function field, so the reader checks the index
// first.
const char* const mips_function_special_names[48] = {
  "sll", "???", "srl", "sra", "sllv", "???", "srlv", "srav",
  "jr", "jalr", "movz", "movn", "syscall", "break", "???", "???",
  "mfhi", "mthi", "mflo", "mtlo", "???", "???", "???", "???",
  "mult", "multu", "div", "divu", "madd", "maddu", "???", "???",
  "add", "addu", "sub", "subu", "and", "or", "xor", "nor",
  "???", "???", "slt", "sltu", "???", "???", "???", "???",
};

#define A MIPS_SPECIAL_FUNCTION_ALU
#define M MIPS_SPECIAL_FUNCTION_MUL_DIV
#define S MIPS_SPECIAL_FUNCTION_SHIFT
#define V MIPS_SPECIAL_FUNCTION_VSHIFT
#define H MIPS_SPECIAL_FUNCTION_HI_LO
#define T MIPS_SPECIAL_FUNCTION_MTHI_LO
// U now stands for the unknown function class; the #undef after the opcode table is what allows
// the reuse.
#define U MIPS_SPECIAL_FUNCTION_UNKNOWN
const u8 mips_function_special_types[64] = {
  S, U, S, S, V, U, V, V,
  MIPS_SPECIAL_FUNCTION_JR, MIPS_SPECIAL_FUNCTION_JALR, A, A,
  MIPS_SPECIAL_FUNCTION_SYSCALL, MIPS_SPECIAL_FUNCTION_BREAK, U, U,
  H, T, H, T, U, U, U, U,
  M, M, M, M, M, M, U, U,
  A, A, A, A, A, A, A, A,
  U, U, A, A, U, U, U, U,
  U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
};
#undef A
#undef M
#undef S
#undef V
#undef H
#undef T
#undef U

// Indexed by the rt field, which in these words selects the operation instead of naming a
// register.
const char* const mips_function_regimm_names[32] = {
  "bltz", "bgez", "bltzl", "bgezl", "???", "???", "???", "???",
  "???", "???", "???", "???", "???", "???", "???", "???",
  "bltzal", "bgezal", "bltzall", "bgezall", "???", "???", "???", "???",
  "???", "???", "???", "???", "???", "???", "???", "???",
};

const char* const mips_reg_names[32] = {
  "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
  "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra",
};
// clang-format on

static const char* findLabel(u32 target, const disasm_label* labels, u32 n) {
  // A null table skips the loop, so callers may pass no labels whatever the count. With duplicate
  // addresses the first entry wins.
  for (u32 i = 0; labels && i < n; i++)
    if (labels[i].address == target) return labels[i].name;
  return nullptr;
}

void disasm_mips_instruction(u32 opcode, char* buffer, u32 size, u32 pc, const disasm_label* labels,
                             u32 num_labels) {
  // snprintf cuts long text to size and still terminates it, so a short buffer loses only the
  // tail.
  if (!buffer || size == 0) return;
  u32 op = opcode >> 26, rs = (opcode >> 21) & 31, rt = (opcode >> 16) & 31, rd = (opcode >> 11) & 31;
  u32 sa = (opcode >> 6) & 31, funct = opcode & 63, imm = opcode & 0xFFFF;
  s32 simm = (s16)imm;
  const char* const* R = mips_reg_names;
  // The all-zero word is really sll zero, zero, 0, and would print so without this test.
  if (opcode == 0) {
    snprintf(buffer, size, "nop");
    return;
  }
  u32 type = mips_opcode_types[op];
  // Jumps keep the top four bits of the delay slot's address: 0x08004000 at 0x80010000 gives
  // 0x80010000. Branches count words from the delay slot, with unsigned wrap for negative offsets:
  // 0xFFFF at 0x1000 gives 0x1004 - 4 = 0x1000. Other types compute a target too but do not print
  // it.
  u32 target = type == MIPS_OPCODE_BRANCH ? ((pc + 4) & 0xF0000000) | ((opcode & 0x03FFFFFF) << 2)
                                          : pc + 4 + 4 * (u32)simm;
  const char* label = findLabel(target, labels, num_labels);
  char where[16];
  snprintf(where, sizeof where, "%08x", target);
  const char* dest = label ? label : where;
  switch (type) {
    case MIPS_OPCODE_ALU_IMMS:
      // Adding to register zero just loads a constant: 0x2402FFFF prints as "li v0, -1".
      if (op == 9 && rs == 0) snprintf(buffer, size, "li %s, %d", R[rt], simm);
      else snprintf(buffer, size, "%s %s, %s, %d", mips_opcode_names[op], R[rt], R[rs], simm);
      return;
    case MIPS_OPCODE_ALU_IMMU:
      snprintf(buffer, size, "%s %s, %s, 0x%x", mips_opcode_names[op], R[rt], R[rs], imm);
      return;
    case MIPS_OPCODE_ALU2_IMMU:
      snprintf(buffer, size, "%s %s, 0x%x", mips_opcode_names[op], R[rt], imm);
      return;
    case MIPS_OPCODE_MEM:
      // The sign is printed apart from the magnitude: 0x8FBFFFFC becomes "lw ra, [sp - 4]".
      if (simm >= 0) snprintf(buffer, size, "%s %s, [%s + %d]", mips_opcode_names[op], R[rt], R[rs], simm);
      else snprintf(buffer, size, "%s %s, [%s - %d]", mips_opcode_names[op], R[rt], R[rs], -simm);
      return;
    case MIPS_OPCODE_BRANCH:
      snprintf(buffer, size, "%s %s", mips_opcode_names[op], dest);
      return;
    case MIPS_OPCODE_BRANCHC:
      snprintf(buffer, size, "%s %s, %s", mips_opcode_names[op], R[rs], dest);
      return;
    case MIPS_OPCODE_BRANCHC2:
      snprintf(buffer, size, "%s %s, %s, %s", mips_opcode_names[op], R[rs], R[rt], dest);
      return;
    case MIPS_OPCODE_REGIMM:
      snprintf(buffer, size, "%s %s, %s", mips_function_regimm_names[rt], R[rs], dest);
      return;
    case MIPS_OPCODE_SPECIAL:
      // Leaves only this switch; the function field is decoded below.
      break;
    default:
      snprintf(buffer, size, "unknown");
      return;
  }
  const char* fn = funct < 48 ? mips_function_special_names[funct] : "???";
  switch (mips_function_special_types[funct]) {
    case MIPS_SPECIAL_FUNCTION_ALU:
      snprintf(buffer, size, "%s %s, %s, %s", fn, R[rd], R[rs], R[rt]);
      break;
    case MIPS_SPECIAL_FUNCTION_VSHIFT:
      // The shifted value is in rt and the amount in rs, the reverse of the ALU operand order.
      snprintf(buffer, size, "%s %s, %s, %s", fn, R[rd], R[rt], R[rs]);
      break;
    case MIPS_SPECIAL_FUNCTION_MUL_DIV:
      snprintf(buffer, size, "%s %s, %s", fn, R[rs], R[rt]);
      break;
    case MIPS_SPECIAL_FUNCTION_JALR:
      // The link register is shown only when it is not ra, the usual one.
      if (rd != 31) snprintf(buffer, size, "%s %s, %s", fn, R[rd], R[rs]);
      else snprintf(buffer, size, "%s %s", fn, R[rs]);
      break;
    case MIPS_SPECIAL_FUNCTION_JR:
      snprintf(buffer, size, "%s %s", fn, R[rs]);
      break;
    case MIPS_SPECIAL_FUNCTION_HI_LO:
      snprintf(buffer, size, "%s %s", fn, R[rd]);
      break;
    case MIPS_SPECIAL_FUNCTION_MTHI_LO:
      // Moves to HI or LO read their source from rs, while the moves from them write rd.
      snprintf(buffer, size, "%s %s", fn, R[rs]);
      break;
    case MIPS_SPECIAL_FUNCTION_SHIFT:
      snprintf(buffer, size, "%s %s, %s, %u", fn, R[rd], R[rt], sa);
      break;
    case MIPS_SPECIAL_FUNCTION_SYSCALL:
      snprintf(buffer, size, "syscall");
      break;
    case MIPS_SPECIAL_FUNCTION_BREAK:
      snprintf(buffer, size, "break");
      break;
    default:
      snprintf(buffer, size, "unknown");
      break;
  }
}
