// A tiny R3000A assembler for guest test programs: one function per
// instruction form, each returning the instruction word, and a program
// builder that places words at guest addresses and patches forward branches.
#pragma once

#include <cstddef>
#include <vector>

#include "common.h"

namespace gasm {

// General register numbers by their conventional names.
enum Reg : u32 {
  // Enumerators count up from 0 in hardware order, eight to a row, so t0 is 8, s0 is 16, t8 is 24
  // and ra is 31. Inserting or reordering a name shifts the encoding of those after it.
  zero, at, v0, v1, a0, a1, a2, a3,
  t0, t1, t2, t3, t4, t5, t6, t7,
  s0, s1, s2, s3, s4, s5, s6, s7,
  t8, t9, k0, k1, gp, sp, fp, ra,
};

// The opcode field stays 0, which selects SPECIAL, and funct picks the operation. Registers are
// cut to five bits, so a bad number stays inside its own field. addu(v0, a0, a1) becomes rtype(4,
// 5, 2, 0, 0x21), which is 0x00851021.
constexpr u32 rtype(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
  return ((rs & 31) << 21) | ((rt & 31) << 16) | ((rd & 31) << 11) | ((sa & 31) << 6) | (funct & 63);
}
// The mask on imm keeps a negative value's sign bits out of the register fields: addiu(sp, sp, -8)
// gives 0x27BDFFF8. A value that needs more than 16 bits loses its upper part silently, and op is
// not masked.
constexpr u32 itype(u32 op, u32 rs, u32 rt, s32 imm) {
  return (op << 26) | ((rs & 31) << 21) | ((rt & 31) << 16) | ((u32)imm & 0xFFFF);
}
// Only address bits 2-27 fit, so j(0x80010000) encodes as 0x08004000. The processor takes the top
// four bits from the delay slot's address, so a jump cannot leave its 256 MB region.
constexpr u32 jtype(u32 op, u32 addr) { return (op << 26) | ((addr >> 2) & 0x03FFFFFF); }

// SPECIAL
constexpr u32 nop() { return 0; }
// Arguments follow assembly order, destination first, and are rearranged here into field order. A
// shift count of 32 wraps to 0 in the five-bit field.
constexpr u32 sll(u32 rd, u32 rt, u32 sa) { return rtype(0, rt, rd, sa, 0x00); }
constexpr u32 srl(u32 rd, u32 rt, u32 sa) { return rtype(0, rt, rd, sa, 0x02); }
constexpr u32 sra(u32 rd, u32 rt, u32 sa) { return rtype(0, rt, rd, sa, 0x03); }
// The variable shifts take their count from rs, passed last as in assembly source.
constexpr u32 sllv(u32 rd, u32 rt, u32 rs) { return rtype(rs, rt, rd, 0, 0x04); }
constexpr u32 srlv(u32 rd, u32 rt, u32 rs) { return rtype(rs, rt, rd, 0, 0x06); }
constexpr u32 srav(u32 rd, u32 rt, u32 rs) { return rtype(rs, rt, rd, 0, 0x07); }
// The word after this one is a delay slot and runs before the jump takes effect, so the caller has
// to supply it.
constexpr u32 jr(u32 rs) { return rtype(rs, 0, 0, 0, 0x08); }
constexpr u32 jalr(u32 rd, u32 rs) { return rtype(rs, 0, rd, 0, 0x09); }
constexpr u32 syscall() { return 0x0000000C; }
constexpr u32 brk() { return 0x0000000D; }
constexpr u32 mfhi(u32 rd) { return rtype(0, 0, rd, 0, 0x10); }
constexpr u32 mthi(u32 rs) { return rtype(rs, 0, 0, 0, 0x11); }
constexpr u32 mflo(u32 rd) { return rtype(0, 0, rd, 0, 0x12); }
constexpr u32 mtlo(u32 rs) { return rtype(rs, 0, 0, 0, 0x13); }
// Products land in HI and LO. The divisions put the quotient in LO and the remainder in HI.
constexpr u32 mult(u32 rs, u32 rt) { return rtype(rs, rt, 0, 0, 0x18); }
constexpr u32 multu(u32 rs, u32 rt) { return rtype(rs, rt, 0, 0, 0x19); }
constexpr u32 div(u32 rs, u32 rt) { return rtype(rs, rt, 0, 0, 0x1A); }
constexpr u32 divu(u32 rs, u32 rt) { return rtype(rs, rt, 0, 0, 0x1B); }
// add and sub raise an overflow exception on signed overflow; addu and subu wrap.
constexpr u32 add(u32 rd, u32 rs, u32 rt) { return rtype(rs, rt, rd, 0, 0x20); }
constexpr u32 addu(u32 rd, u32 rs, u32 rt) { return rtype(rs, rt, rd, 0, 0x21); }
constexpr u32 sub(u32 rd, u32 rs, u32 rt) { return rtype(rs, rt, rd, 0, 0x22); }
constexpr u32 subu(u32 rd, u32 rs, u32 rt) { return rtype(rs, rt, rd, 0, 0x23); }
// The trailing underscore is needed because and, or and xor are operator tokens in C++.
constexpr u32 and_(u32 rd, u32 rs, u32 rt) { return rtype(rs, rt, rd, 0, 0x24); }
constexpr u32 or_(u32 rd, u32 rs, u32 rt) { return rtype(rs, rt, rd, 0, 0x25); }
constexpr u32 xor_(u32 rd, u32 rs, u32 rt) { return rtype(rs, rt, rd, 0, 0x26); }
constexpr u32 nor(u32 rd, u32 rs, u32 rt) { return rtype(rs, rt, rd, 0, 0x27); }
constexpr u32 slt(u32 rd, u32 rs, u32 rt) { return rtype(rs, rt, rd, 0, 0x2A); }
constexpr u32 sltu(u32 rd, u32 rs, u32 rt) { return rtype(rs, rt, rd, 0, 0x2B); }
constexpr u32 move(u32 rd, u32 rs) { return addu(rd, rs, zero); }

// REGIMM and branches; `off` counts words from the delay slot.
constexpr u32 bltz(u32 rs, s32 off) { return itype(1, rs, 0, off); }
// Opcode 1 is shared by these four branches, and the rt field tells them apart: 0, 1, 16 and 17.
constexpr u32 bgez(u32 rs, s32 off) { return itype(1, rs, 1, off); }
// The linking forms write ra whether or not the branch is taken.
constexpr u32 bltzal(u32 rs, s32 off) { return itype(1, rs, 16, off); }
constexpr u32 bgezal(u32 rs, s32 off) { return itype(1, rs, 17, off); }
constexpr u32 j(u32 addr) { return jtype(2, addr); }
constexpr u32 jal(u32 addr) { return jtype(3, addr); }
constexpr u32 beq(u32 rs, u32 rt, s32 off) { return itype(4, rs, rt, off); }
constexpr u32 bne(u32 rs, u32 rt, s32 off) { return itype(5, rs, rt, off); }
constexpr u32 blez(u32 rs, s32 off) { return itype(6, rs, 0, off); }
constexpr u32 bgtz(u32 rs, s32 off) { return itype(7, rs, 0, off); }
// Compares zero with itself, so it is taken unconditionally. b(-1) targets its own address, a spin
// loop once its delay slot is filled.
constexpr u32 b(s32 off) { return beq(zero, zero, off); }

// Immediate ALU
constexpr u32 addi(u32 rt, u32 rs, s32 imm) { return itype(0x08, rs, rt, imm); }
constexpr u32 addiu(u32 rt, u32 rs, s32 imm) { return itype(0x09, rs, rt, imm); }
constexpr u32 slti(u32 rt, u32 rs, s32 imm) { return itype(0x0A, rs, rt, imm); }
// The immediate is sign-extended first and then compared unsigned, so -1 stands for 0xFFFFFFFF.
constexpr u32 sltiu(u32 rt, u32 rs, s32 imm) { return itype(0x0B, rs, rt, imm); }
// The processor zero-extends the immediate of the three logical forms, hence the unsigned
// parameter.
constexpr u32 andi(u32 rt, u32 rs, u32 imm) { return itype(0x0C, rs, rt, (s32)imm); }
constexpr u32 ori(u32 rt, u32 rs, u32 imm) { return itype(0x0D, rs, rt, (s32)imm); }
constexpr u32 xori(u32 rt, u32 rs, u32 imm) { return itype(0x0E, rs, rt, (s32)imm); }
constexpr u32 lui(u32 rt, u32 imm) { return itype(0x0F, 0, rt, (s32)imm); }

// Coprocessors
constexpr u32 mfc0(u32 rt, u32 rd) { return (0x10u << 26) | (0u << 21) | (rt << 16) | (rd << 11); }
// Bits 21-25 choose the move: 0 and 2 read a data or control register, 4 and 6 write one.
// Registers are not masked here, so a number above 31 would spill into the next field.
constexpr u32 cfc0(u32 rt, u32 rd) { return (0x10u << 26) | (2u << 21) | (rt << 16) | (rd << 11); }
constexpr u32 mtc0(u32 rt, u32 rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr u32 ctc0(u32 rt, u32 rd) { return (0x10u << 26) | (6u << 21) | (rt << 16) | (rd << 11); }
// Pops one level of the Status mode stack without jumping, which is why it normally sits in the
// delay slot of a jr.
constexpr u32 rfe() { return 0x42000010; }
constexpr u32 mfc2(u32 rt, u32 rd) { return (0x12u << 26) | (0u << 21) | (rt << 16) | (rd << 11); }
constexpr u32 cfc2(u32 rt, u32 rd) { return (0x12u << 26) | (2u << 21) | (rt << 16) | (rd << 11); }
constexpr u32 mtc2(u32 rt, u32 rd) { return (0x12u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr u32 ctc2(u32 rt, u32 rd) { return (0x12u << 26) | (6u << 21) | (rt << 16) | (rd << 11); }
// A GTE command: funct in bits 0-5, the other fields as given (bit 25 is the
// coprocessor-operation bit real code sets).
constexpr u32 cop2(u32 funct, u32 fields = 0x02000000) { return (0x12u << 26) | fields | (funct & 63); }

// Loads and stores: op rt, off(base)
constexpr u32 lb(u32 rt, s32 off, u32 base) { return itype(0x20, base, rt, off); }
constexpr u32 lh(u32 rt, s32 off, u32 base) { return itype(0x21, base, rt, off); }
// For an unaligned word at address x on this little-endian machine, lwr takes x and lwl takes x +
// 3.
constexpr u32 lwl(u32 rt, s32 off, u32 base) { return itype(0x22, base, rt, off); }
constexpr u32 lw(u32 rt, s32 off, u32 base) { return itype(0x23, base, rt, off); }
constexpr u32 lbu(u32 rt, s32 off, u32 base) { return itype(0x24, base, rt, off); }
constexpr u32 lhu(u32 rt, s32 off, u32 base) { return itype(0x25, base, rt, off); }
constexpr u32 lwr(u32 rt, s32 off, u32 base) { return itype(0x26, base, rt, off); }
constexpr u32 sb(u32 rt, s32 off, u32 base) { return itype(0x28, base, rt, off); }
constexpr u32 sh(u32 rt, s32 off, u32 base) { return itype(0x29, base, rt, off); }
constexpr u32 swl(u32 rt, s32 off, u32 base) { return itype(0x2A, base, rt, off); }
constexpr u32 sw(u32 rt, s32 off, u32 base) { return itype(0x2B, base, rt, off); }
constexpr u32 swr(u32 rt, s32 off, u32 base) { return itype(0x2E, base, rt, off); }
// rt names a coprocessor 2 data register here, not a general one.
constexpr u32 lwc2(u32 rt, s32 off, u32 base) { return itype(0x32, base, rt, off); }
constexpr u32 swc2(u32 rt, s32 off, u32 base) { return itype(0x3A, base, rt, off); }

// The HLE BIOS's trap word.
constexpr u32 hleTrap(u32 n) { return 0xEC000000u | (n & 0xFFFF); }

// Words at consecutive guest addresses from `base`.
class Program {
 public:
  explicit Program(u32 base) : base_(base) {}

  u32 base() const { return base_; }
  // Guest address of the next word.
  u32 here() const { return base_ + 4 * (u32)words_.size(); }
  const std::vector<u32>& words() const { return words_; }
  size_t bytes() const { return words_.size() * 4; }

  // Returning the program lets words be chained; each append moves here() on by 4.
  Program& operator<<(u32 word) {
    words_.push_back(word);
    return *this;
  }
  // Reserves a word to be patched once a forward target is known; returns its index.
  size_t reserve() {
    // The placeholder 0 encodes a nop, so a forgotten patch falls through instead of branching.
    words_.push_back(0);
    return words_.size() - 1;
  }
  u32 addressOf(size_t index) const { return base_ + 4 * (u32)index; }
  // at() throws for an index that was never emitted.
  void patch(size_t index, u32 word) { words_.at(index) = word; }

  // Branch offset for a branch at `index` (or at here()) to `target`.
  s32 offsetFrom(size_t index, u32 target) const {
    // The cast comes before the division so that backward offsets stay negative. With base
    // 0x80010000, a branch at index 2 has its delay slot at 0x8001000C, and target 0x80010018
    // gives 3.
    return (s32)(target - (addressOf(index) + 4)) / 4;
  }
  // Valid only while the branch is the next word to be emitted, because here() stands for the
  // branch's own address.
  s32 offsetTo(u32 target) const { return (s32)(target - (here() + 4)) / 4; }

 private:
  u32 base_;
  std::vector<u32> words_;
};

// Loads a 32-bit constant into rt (LUI then ORI).
inline void li(Program& p, u32 rt, u32 value) {
  // Emits two words even for small values, so code length does not depend on the constant. ori
  // does not sign-extend, so a low half such as 0x8320 needs no correction in the upper one.
  p << lui(rt, value >> 16) << ori(rt, rt, value & 0xFFFF);
}

}  // namespace gasm
