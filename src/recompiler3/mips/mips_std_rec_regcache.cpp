// The register cache: which host register s0-s7 holds which guest register
// while a block is translated, and the loads and write-backs that keep the
// register file in step.
#include <cstdio>
#include <cstring>

#include "generator/mips/gen_alu.h"
#include "recompiler3/mips/externs.h"

// Keeps guest registers in host registers across instructions, so that loads and stores of the
// register file at s8 are emitted late or not at all. The psx and host tables point at each other,
// and both sides must change together. A request reuses a mapping or takes the next free host from
// reglist; a lock count protects it while the instruction is translated. Changed values reach
// memory on eviction or at a flush. regReset has to build the list before the first request.
regCacheState regcache;
u32 regAllocFailed = 0;

static void emitLoadGuest(u32 h, u32 r) {
  if (r == 0)
    arm_gen_CLR(h);
  else
    arm_gen_LW(h, MIPSREG_S8, kRecOffGpr(r));
}
static void emitWriteBack(u32 h, u32 r) { arm_gen_SW(h, MIPSREG_S8, kRecOffGpr(r)); }

static void clearPsx(u32 r) { regcache.psx[r] = regPsxEntry{}; }
static void clearHost(u32 h) { regcache.host[h] = regHostEntry{}; }

void regFreeRegs() {
  bool freed = false;
  for (u32 i = 0; regcache.reglist[i] != 0xFF; i++) {
    u32 h = regcache.reglist[i];
    regHostEntry& e = regcache.host[h];
    if (e.host_islocked != 0) continue;
    if (e.ismapped) {
      u32 r = e.mappedto;
      if (r != 0 && regcache.psx[r].psx_ischanged) emitWriteBack(h, r);
      clearPsx(r);
    }
    clearHost(h);
    if (!freed) {
      regcache.reglist_cnt = i;
      freed = true;
    }
  }
  if (!freed) {
    CORVANE_LOG("FATAL ERROR: unable to free register\n");
    regClearJump();
    // Nothing sane can be emitted for this instruction: the translation
    // loop drops the block's code from here and ends it with an exit.
    regAllocFailed = 1;
  }
}

// Expects regpsx to be unmapped. The search starts at the cursor, so entries freed behind it are
// found again after regFreeRegs has rewound it.
u32 regMipsToArmHelper(u32 regpsx, u32 action, u32 type) {
  u32 i = regcache.reglist_cnt;
  while (regcache.reglist[i] != 0xFF && regcache.host[regcache.reglist[i]].host_type != HOSTREG_FREE) i++;
  regcache.reglist_cnt = i;
  if (regcache.reglist[i] == 0xFF) {
    regFreeRegs();
    if (regAllocFailed) return MIPSREG_S0;
  }
  u32 h = regcache.reglist[regcache.reglist_cnt];
  regHostEntry& e = regcache.host[h];
  e.host_type = type;
  e.host_islocked++;
  regcache.psx[regpsx].psx_ischanged = false;
  // A temporary is a private copy: later writes to the guest register do not reach it.
  if (action == REGACT_TEMP) {
    e.host_use = 0xFF;
    e.mappedto = 0;
    e.host_age = 0;
    e.ismapped = false;
    emitLoadGuest(h, regpsx);
  } else {
    e.mappedto = regpsx;
    e.host_age = 0;
    e.host_use = 0;
    e.ismapped = true;
    regcache.psx[regpsx].mappedto = h;
    regcache.psx[regpsx].ismapped = true;
    // Without REGACT_LOAD the host register holds garbage until the caller overwrites it.
    if (action == REGACT_LOAD) emitLoadGuest(h, regpsx);
  }
  regcache.reglist_cnt++;
  return h;
}

u32 regMipsToArm(u32 regpsx, u32 action, u32 type) {
  regPsxEntry& p = regcache.psx[regpsx];
  if (p.ismapped) {
    u32 h = p.mappedto;
    regHostEntry& e = regcache.host[h];
    if (action != REGACT_TEMP) {
      e.host_islocked++;
      return h;
    }
    // Must come before clearPsx, which erases the changed flag.
    if (regpsx != 0 && p.psx_ischanged) emitWriteBack(h, regpsx);
    clearPsx(regpsx);
    e.host_islocked++;
    e.host_type = type;
    e.host_use = 0xFF;
    e.mappedto = 0;
    e.host_age = 0;
    e.ismapped = false;
    return h;
  }
  return regMipsToArmHelper(regpsx, action, type);
}

void regMipsChanged(u32 regpsx) { regcache.psx[regpsx].psx_ischanged = true; }

void regBranchUnlock(u32 reghost) {
  if (regcache.host[reghost].host_islocked > 0) regcache.host[reghost].host_islocked--;
}

// Writes back and forgets all mappings. Temporaries survive, which lets a branch operand outlast a
// flush in its delay slot.
void regClearJump() {
  for (u32 r = 0; r < 32; r++) {
    regPsxEntry& p = regcache.psx[r];
    if (!p.ismapped) continue;
    u32 h = p.mappedto;
    if (r != 0 && p.psx_ischanged) emitWriteBack(h, r);
    clearPsx(r);
    clearHost(h);
  }
}

// Writes back but keeps mappings and changed flags: these stores run on the taken path alone, and
// the fall-through path still owes them.
void regClearBranch() {
  for (u32 r = 1; r < 32; r++) {
    const regPsxEntry& p = regcache.psx[r];
    if (p.ismapped && p.psx_ischanged) emitWriteBack(p.mappedto, r);
  }
}

void regWriteBackOne(u32 r) {
  regPsxEntry& p = regcache.psx[r];
  if (r == 0 || !p.ismapped || !p.psx_ischanged) return;
  emitWriteBack(p.mappedto, r);
  p.psx_ischanged = false;
}

void regDropOne(u32 r) {
  regPsxEntry& p = regcache.psx[r];
  if (!p.ismapped) return;
  clearHost(p.mappedto);
  clearPsx(r);
}

void regReset() {
  for (u32 r = 0; r < 32; r++) clearPsx(r);
  for (u32 h = 0; h < 32; h++) {
    clearHost(h);
    if (h < MIPSREG_S0 || h > MIPSREG_S7) regcache.host[h].host_type = HOSTREG_RESERVED;
  }
  u32 n = 0;
  for (u32 h = 0; h < 32; h++)
    if (regcache.host[h].host_type == HOSTREG_FREE) regcache.reglist[n++] = h;
  regcache.reglist[n] = 0xFF;
  regAllocFailed = 0;
}

void regReleaseAfterInstruction() {
  for (u32 h = MIPSREG_S0; h <= MIPSREG_S7; h++) {
    regHostEntry& e = regcache.host[h];
    if (!e.ismapped) continue;
    e.host_islocked = 0;
    e.host_age++;
  }
}
