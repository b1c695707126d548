// Text of host MIPS32 instruction words, for looking at emitted code.
#pragma once

#include "common.h"

struct disasm_label {
  u32 address;  // host address the label names (32-bit on the target)
  const char* name;
};

enum {
  MIPS_OPCODE_ALU_IMMS = 0,
  MIPS_OPCODE_ALU_IMMU = 1,
  MIPS_OPCODE_ALU2_IMMU = 2,
  MIPS_OPCODE_REGIMM = 3,
  MIPS_OPCODE_BRANCH = 4,
  MIPS_OPCODE_BRANCHC = 5,
  MIPS_OPCODE_BRANCHC2 = 6,
  MIPS_OPCODE_SPECIAL = 7,
  MIPS_OPCODE_SPECIAL2 = 8,
  MIPS_OPCODE_SPECIAL3 = 9,
  MIPS_OPCODE_MEM = 10,
  MIPS_OPCODE_UNKNOWN = 11,
};

enum {
  MIPS_SPECIAL_FUNCTION_ALU = 0,
  MIPS_SPECIAL_FUNCTION_MUL_DIV = 1,
  MIPS_SPECIAL_FUNCTION_JALR = 2,
  MIPS_SPECIAL_FUNCTION_JR = 3,
  MIPS_SPECIAL_FUNCTION_HI_LO = 4,
  MIPS_SPECIAL_FUNCTION_SHIFT = 5,
  MIPS_SPECIAL_FUNCTION_SYSCALL = 6,
  MIPS_SPECIAL_FUNCTION_UNKNOWN = 7,
  MIPS_SPECIAL_FUNCTION_BREAK = 8,
  MIPS_SPECIAL_FUNCTION_MTHI_LO = 9,
  MIPS_SPECIAL_FUNCTION_VSHIFT = 10,
};

extern const u8 mips_opcode_types[72];
extern const char* const mips_opcode_names[48];
extern const char* const mips_function_special_names[48];
extern const u8 mips_function_special_types[64];
extern const char* const mips_function_regimm_names[32];
extern const char* const mips_reg_names[32];

// Writes the text of `opcode`, found at host address pc, into buffer (size
// bytes, always terminated, cut to fit); branch targets that a label names
// print as the label.
void disasm_mips_instruction(u32 opcode, char* buffer, u32 size, u32 pc, const disasm_label* labels,
                             u32 num_labels);
