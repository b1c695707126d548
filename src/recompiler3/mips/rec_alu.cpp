// Translators of the integer ALU instructions and the shifts, with the
// per-block constant tracking in psxRegs->iRegs.
#include "generator/mips/gen_alu.h"
#include "recompiler3/mips/externs.h"

// Translates integer arithmetic, logic and shifts by passing host emitters to a few shared
// routines, one for each instruction shape. Each routine gives up at once when the destination is
// r0, then obtains host registers from the cache, emits one form chosen by which operands are r0
// or coincide, and marks the destination changed. Alongside the code, iRegs follows constants: LUI
// starts one, ADDI and ORI carry it on, and the other translators here reset their destination to
// kNoConst.
typedef void (*recEmit3)(u32, u32, u32);

namespace {

// The registers one instruction obtained, each unlocked once at its end.
struct Obtained {
  // Three slots are enough: no form obtains more than rd, rs and rt.
  u32 regs[3];
  u32 n = 0;
  u32 add(u32 h) {
    regs[n++] = h;
    return h;
  }
  // Runs on early returns too, where n may still be 0.
  ~Obtained() {
    for (u32 i = 0; i < n; i++) regBranchUnlock(regs[i]);
  }
};

// The suffix names the operands that are r0. The initialisers below rely on this order, and
// VShiftForms lists its forms in a different one.
struct R3Forms {
  recEmit3 op, rs0, rt0, rs0rt0;
};

void recR3(const R3Forms& f) {
  u32 rs = recRs(), rt = recRt(), rd = recRd();
  if (rd == 0) return;
  psxRegs->iRegs[rd] = kNoConst;
  Obtained o;
  // When rd is also a source it must be loaded, since its old value is read. SUB a0, a0, a1 loads
  // both and emits op(a0, a0, a1) on their host registers.
  if (rs == rd) {
    u32 hd = o.add(regLoad(rs));
    if (rt == rs) f.op(hd, hd, hd);
    else if (rt == 0) f.rt0(hd, hd, 0);
    else f.op(hd, hd, o.add(regLoad(rt)));
  } else if (rt == rd) {
    u32 hd = o.add(regLoad(rt));
    if (rs == 0) f.rs0(hd, 0, hd);
    else f.op(hd, o.add(regLoad(rs)), hd);
  } else {
    // Mapped without a load, which is right only because rd is neither source here. Its lock keeps
    // the loads below from evicting it.
    u32 hd = o.add(regMap(rd));
    if (rs == 0 && rt == 0) {
      f.rs0rt0(hd, 0, 0);
    } else if (rt == 0) {
      f.rt0(hd, o.add(regLoad(rs)), 0);
    } else if (rs == 0) {
      f.rs0(hd, 0, o.add(regLoad(rt)));
    } else {
      u32 hs = o.add(regLoad(rs));
      // One host register serves both operands and is locked and unlocked once.
      u32 ht = rt == rs ? hs : o.add(regLoad(rt));
      f.op(hd, hs, ht);
    }
  }
  regMipsChanged(rd);
}

// SLT and SLTU have no zero forms: host register 0 stands for r0.
void emitSLT(u32 d, u32 s, u32 t) { arm_gen_SLT(d, s, t); }
void emitSLTU(u32 d, u32 s, u32 t) { arm_gen_SLTU(d, s, t); }

constexpr R3Forms kAdd{arm_gen_ADD, arm_gen_ADD_RS0, arm_gen_ADD_RT0, arm_gen_ADD_RS0_RT0};
constexpr R3Forms kSub{arm_gen_SUB, arm_gen_SUB_RS0, arm_gen_SUB_RT0, arm_gen_SUB_RS0_RT0};
constexpr R3Forms kAnd{arm_gen_AND, arm_gen_AND_RS0, arm_gen_AND_RT0, arm_gen_AND_RS0_RT0};
constexpr R3Forms kOr{arm_gen_OR, arm_gen_OR_RS0, arm_gen_OR_RT0, arm_gen_OR_RS0_RT0};
constexpr R3Forms kXor{arm_gen_XOR, arm_gen_XOR_RS0, arm_gen_XOR_RT0, arm_gen_XOR_RS0_RT0};
constexpr R3Forms kNor{arm_gen_NOR, arm_gen_NOR_RS0, arm_gen_NOR_RT0, arm_gen_NOR_RS0_RT0};
constexpr R3Forms kSlt{emitSLT, emitSLT, emitSLT, emitSLT};
constexpr R3Forms kSltu{emitSLTU, emitSLTU, emitSLTU, emitSLTU};

// How a known constant in rs carries over to rt. None leaves rt unknown even where the result
// could be worked out.
enum class ConstRule { None, Add, Or };

void recImm(recEmit3 op, recEmit3 rs0, ConstRule rule) {
  u32 rs = recRs(), rt = recRt(), imm = recImmU();
  // Read before iRegs[rt] is reset, because rs and rt may be the same register.
  u32 c = psxRegs->iRegs[rs];
  if (rt == 0) return;
  psxRegs->iRegs[rt] = kNoConst;
  {
    Obtained o;
    if (rs == 0) {
      rs0(o.add(regMap(rt)), 0, imm);
    } else if (rs == rt) {
      u32 h = o.add(regLoad(rs));
      op(h, h, imm);
    } else {
      u32 ht = o.add(regMap(rt));
      op(ht, o.add(regLoad(rs)), imm);
    }
    regMipsChanged(rt);
  }
  if (c == kNoConst) return;
  // Sign-extended here but zero-extended for Or: from 0x80010000, ADDIU with 0xFFFC gives
  // 0x8000FFFC, while ORI with 0x1234 gives 0x80011234.
  if (rule == ConstRule::Add) psxRegs->iRegs[rt] = c + recImmS();
  if (rule == ConstRule::Or) psxRegs->iRegs[rt] = c | imm;
}

// Fits the recEmit3 signature; the unnamed source is replaced by host register 0.
void emitSLTIRs0(u32 t, u32, u32 imm) { arm_gen_SLTI(t, 0, imm); }
void emitSLTIURs0(u32 t, u32, u32 imm) { arm_gen_SLTIU(t, 0, imm); }

// Constant shifts: SLL, SRL, SRA.
void recShift(recEmit3 op, recEmit3 rt0) {
  u32 rt = recRt(), rd = recRd(), sa = recSa();
  if (rd == 0) return;
  psxRegs->iRegs[rd] = kNoConst;
  Obtained o;
  if (rd == rt) {
    // Shifting a register by 0 onto itself needs no code. The tracked constant has already been
    // dropped, which costs knowledge but not correctness.
    if (sa == 0) return;
    u32 h = o.add(regLoad(rt));
    op(h, h, sa);
  } else if (rt == 0) {
    rt0(o.add(regMap(rd)), 0, sa);
  } else {
    u32 hd = o.add(regMap(rd));
    op(hd, o.add(regLoad(rt)), sa);
  }
  regMipsChanged(rd);
}

struct VShiftForms {
  recEmit3 op, rt0, rs0, rt0rs0;
};

// Variable shifts: rt is the value, rs the amount.
void recVShift(const VShiftForms& f) {
  u32 rs = recRs(), rt = recRt(), rd = recRd();
  if (rd == 0) return;
  psxRegs->iRegs[rd] = kNoConst;
  Obtained o;
  if (rd == rt) {
    if (rs == 0) return;
    u32 h = o.add(regLoad(rt));
    if (rs == rt) f.op(h, h, h);
    else f.op(h, h, o.add(regLoad(rs)));
  } else if (rd == rs) {
    // The amount register is also the destination. The host shift reads both sources before it
    // writes, so one register can serve as both.
    u32 h = o.add(regLoad(rs));
    if (rt == 0) f.rt0(h, 0, h);
    else f.op(h, o.add(regLoad(rt)), h);
  } else {
    u32 hd = o.add(regMap(rd));
    if (rt == 0 && rs == 0) {
      f.rt0rs0(hd, 0, 0);
    } else if (rt == 0) {
      f.rt0(hd, 0, o.add(regLoad(rs)));
    } else if (rs == 0) {
      f.rs0(hd, o.add(regLoad(rt)), 0);
    } else {
      u32 ht = o.add(regLoad(rt));
      u32 hs = rs == rt ? ht : o.add(regLoad(rs));
      f.op(hd, ht, hs);
    }
  }
  regMipsChanged(rd);
}

constexpr VShiftForms kSllv{arm_gen_SLLV, arm_gen_SLLV_RT0, arm_gen_SLLV_RS0, arm_gen_SLLV_RT0_RS0};
constexpr VShiftForms kSrlv{arm_gen_SRLV, arm_gen_SRLV_RT0, arm_gen_SRLV_RS0, arm_gen_SRLV_RT0_RS0};
constexpr VShiftForms kSrav{arm_gen_SRAV, arm_gen_SRAV_RT0, arm_gen_SRAV_RS0, arm_gen_SRAV_RT0_RS0};

}  // namespace

void recADD() { recR3(kAdd); }
// ADD and ADDU share one translation, as do SUB with SUBU and ADDI with ADDIU.
void recADDU() { recADD(); }
void recSUB() { recR3(kSub); }
void recSUBU() { recSUB(); }
void recAND() { recR3(kAnd); }
void recOR() { recR3(kOr); }
void recXOR() { recR3(kXor); }
void recNOR() { recR3(kNor); }
void recSLT() { recR3(kSlt); }
void recSLTU() { recR3(kSltu); }

void recADDI() { recImm(arm_gen_ADDI, arm_gen_ADDI_RS0, ConstRule::Add); }
void recADDIU() { recADDI(); }
void recSLTI() { recImm(arm_gen_SLTI, emitSLTIRs0, ConstRule::None); }
void recSLTIU() { recImm(arm_gen_SLTIU, emitSLTIURs0, ConstRule::None); }
void recANDI() { recImm(arm_gen_ANDI, arm_gen_ANDI_RS0, ConstRule::None); }
void recORI() { recImm(arm_gen_ORI, arm_gen_ORI_RS0, ConstRule::Or); }
void recXORI() { recImm(arm_gen_XORI, arm_gen_XORI_RS0, ConstRule::None); }

void recLUI() {
  u32 rt = recRt();
  if (rt == 0) return;
  // Known at translation time: an immediate of 0x8001 records 0x80010000.
  psxRegs->iRegs[rt] = recImmU() << 16;
  u32 h = regMap(rt);
  arm_gen_LUI(h, recImmU());
  regMipsChanged(rt);
  regBranchUnlock(h);
}

void recSLL() { recShift(arm_gen_SLL, arm_gen_SLL_RT0); }
void recSRL() { recShift(arm_gen_SRL, arm_gen_SRL_RT0); }
void recSRA() { recShift(arm_gen_SRA, arm_gen_SRA_RT0); }
void recSLLV() { recVShift(kSllv); }
void recSRLV() { recVShift(kSrlv); }
void recSRAV() { recVShift(kSrav); }
