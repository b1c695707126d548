// The recompiler's run-time core on the MIPS32 host: the code buffer, the
// block page table and its slots, the translation loop, the block-exit
// dispatcher and the core table psxRec.
#include <sys/cachectl.h>
#include <sys/mman.h>

#include <cstring>

#include "counters_new.h"
#include "generator/mips/gen_alu.h"
#include "gte.h"
#include "hle.h"
#include "hw.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "recompiler3/mips/externs.h"
#include "recompiler3/mips/recompiler.h"

// The translation cursor and state, used throughout this file.
using rec::branch;
using rec::end_block;
using rec::oldpc;
using rec::pc;

psxRegisterFile recRegs;
psxRegisterFile* psxRegs = nullptr;
u32* psxRecLUT = nullptr;

alignas(4096) u8 recMemBase[kRecBufferSize];
alignas(64) static u32 recLUT[0x10000];
alignas(64) static u32 recRAM[kPsxRamSize / 4];
alignas(64) static u32 recROM[kPsxRomSize / 4];

// Fixed code outside the region blocks are translated into: the entry stub
// in the buffer's first 64 bytes (blocks start above them), the dispatch
// stub and the BIOS-run return stub in its last 128 bytes (blocks never
// reach them).
static u32* const recEntryStub = (u32*)recMemBase;
static u32* const recDispatch = (u32*)(recMemBase + kRecBufferSize - 128);
static u32* const recReturnStub = (u32*)(recMemBase + kRecBufferSize - 64);

u32 recDispatchStub() { return (u32)(uintptr_t)recDispatch; }
// The bounded run (the BIOS boot, or a caller's run to an address): where it
// stops, the cycle count it began at and its budget of cycles.
static bool recRunHasStop = false;
static u32 recRunStop = 0;
static u32 recRunStart = 0;
static u32 recRunBudget = 0;
// A look-up of this address takes the slow way, which ends the bounded run:
// its stop address, or the pc at which its budget was found spent (1, which
// no block starts at, outside a bounded run).
static u32 recRunTrigger = 1;

static u32 hostAddr(const void* p) { return (u32)(uintptr_t)p; }

u32* recSlot(u32 a) {
  u32 base = psxRecLUT ? psxRecLUT[a >> 16] : 0;
  if (!base) return nullptr;
  return (u32*)(uintptr_t)(base + (a & 0xFFFC));
}

void clear_insn_cache(void* start, void* end, int) {
  cacheflush(start, (int)((u8*)end - (u8*)start), ICACHE);
}

void rec_flush_cache() { clear_insn_cache(recMemBase, recMemBase + kRecBufferSize, 0); }

static void clearSlots() {
  memset(recRAM, 0, sizeof(recRAM));
  memset(recROM, 0, sizeof(recROM));
}

static void rewindBuffer() {
  clearSlots();
  psxMemCodeDiscarded();
  recMem = (u32*)recMemBase;
  regReset();
  branch = end_block = 0;
}

// The entry: saves what the o32 caller expects kept (below them the
// argument area the callees of translated code may use), loads fp and
// jumps to the block in a0. The return stub undoes it and returns to the
// entry's caller.
static void writeStubs() {
  static const u32 kSaved[] = {MIPSREG_S0, MIPSREG_S1, MIPSREG_S2, MIPSREG_S3, MIPSREG_S4,
                               MIPSREG_S5, MIPSREG_S6, MIPSREG_S7, MIPSREG_S8, MIPSREG_RA};
  u32* saved = recMem;
  recMem = recEntryStub;
  arm_gen_ADDI(MIPSREG_SP, MIPSREG_SP, (u32)-kRecFrameBytes);
  for (u32 i = 0; i < 10; i++) arm_gen_SW(kSaved[i], MIPSREG_SP, kRecFrameArgBytes + 4 * i);
  arm_gen_LUI(MIPSREG_S8, hostAddr(psxRegs) >> 16);
  arm_gen_emit(mipsR(MIPSREG_A0, 0, 0, 0, MIPS_FN_JR));
  arm_gen_ORI(MIPSREG_S8, MIPSREG_S8, hostAddr(psxRegs) & 0xFFFF);
  clear_insn_cache(recEntryStub, recMem, 0);

  recMem = recReturnStub;
  for (u32 i = 0; i < 10; i++) arm_gen_MEM(MIPS_OP_LW, kSaved[i], MIPSREG_SP, kRecFrameArgBytes + 4 * i);
  arm_gen_emit(mipsR(MIPSREG_RA, 0, 0, 0, MIPS_FN_JR));
  arm_gen_ADDI(MIPSREG_SP, MIPSREG_SP, kRecFrameBytes);
  clear_insn_cache(recReturnStub, recMem, 0);

  recMem = recDispatch;
  arm_gen_emit(mipsR(MIPSREG_V0, 0, 0, 0, MIPS_FN_JR));
  arm_gen_NOP();
  clear_insn_cache(recDispatch, recMem, 0);
  recMem = saved;
}

static void enterBlock(u32 block) {
  ((void (*)(u32))(uintptr_t)hostAddr(recEntryStub))(block);
}

// Every routine emitted code reaches with jal must lie in the buffer's 256 MB
// region.
static bool callTargetsReachable() {
  const u32 targets[] = {
      mipsFuncAddr(psxBranchTest_rec), mipsFuncAddr(psxException), mipsFuncAddr(recInterpretBranch),
      mipsFuncAddr(recIdleExit),
      mipsFuncAddr(psxMemRead8),  mipsFuncAddr(psxMemReadS8),  mipsFuncAddr(psxMemRead16),
      mipsFuncAddr(psxMemReadS16), mipsFuncAddr(psxMemRead32), mipsFuncAddr(psxMemWrite8),
      mipsFuncAddr(psxMemWrite16), mipsFuncAddr(psxMemWrite32), mipsFuncAddr(psxHwRead32),
      mipsFuncAddr(psxHwWrite32), mipsFuncAddr(psxLWL),
      mipsFuncAddr(psxLWR), mipsFuncAddr(psxSWL), mipsFuncAddr(psxSWR), mipsFuncAddr(psxDIV),
      mipsFuncAddr(psxDIVU), mipsFuncAddr(gteMFC2), mipsFuncAddr(gteMTC2), mipsFuncAddr(gteLWC2),
      mipsFuncAddr(gteSWC2), mipsFuncAddr(gteRTPS), mipsFuncAddr(gteRTPT), mipsFuncAddr(gteNCCT),
      mipsFuncAddr(gteMVMVA), mipsFuncAddr(gteGPL),
  };
  u32 region = hostAddr(recMemBase) & 0xF0000000;
  for (u32 t : targets)
    if ((t & 0xF0000000) != region || ((hostAddr(recMemBase + kRecBufferSize - 1)) & 0xF0000000) != region)
      return false;
  for (u32 n = 0; n < 6; n++)
    if (psxHLEt[n] && (mipsFuncAddr(psxHLEt[n]) & 0xF0000000) != region) return false;
  return true;
}

static int recInit() {
  psxRegs = &recRegs;
  static int usable = -1;
  if (usable < 0) {
    usable = 1;
    if (!callTargetsReachable()) {
      CORVANE_LOG("recompiler: program code lies outside the code buffer's 256 MB region\n");
      usable = 0;
    } else if (mprotect(recMemBase, kRecBufferSize, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
      CORVANE_LOG("recompiler: the code buffer cannot be made executable\n");
      usable = 0;
    }
    if (!usable) CORVANE_LOG("recompiler unusable: the interpreter runs in its place\n");
  }
  if (!usable) {
    psxCpu = &psxInt;
    return psxInt.Init();
  }
  recDirectRam = (uintptr_t)psxM == kPsxRamBase;
  loadedpermregs = 0;
  psxRecLUT = recLUT;
  rewindBuffer();
  writeStubs();
  for (u32 p = 0; p < 0x80; p++) {
    u32 slots = hostAddr(recRAM) + (p & 0x1F) * 0x10000;
    recLUT[p] = recLUT[0x8000 + p] = recLUT[0xA000 + p] = slots;
  }
  for (u32 p = 0; p < 8; p++) recLUT[0xBFC0 + p] = hostAddr(recROM) + p * 0x10000;
  return 0;
}

static void recReset() { rewindBuffer(); }

// The first 64-byte boundary strictly above p.
static u32* nextBlockStart(u32* p) { return (u32*)(((uintptr_t)p + 64) & ~(uintptr_t)63); }

u32 recRecompile() {
  // No block's code runs again after the call that translates (its exit
  // returns through the dispatch stub), so the whole buffer may go.
  if ((u8*)recMem - recMemBase >= (ptrdiff_t)kRecResetThreshold) rewindBuffer();
  regReset();
  recMem = recMemStart = nextBlockStart(recMem);

  u32 start = psxRegs->pc;
  *recSlot(start) = hostAddr(recMemStart);
  pc = oldpc = start;
  if (!loadedpermregs) {
    arm_gen_LUI(MIPSREG_S8, hostAddr(psxRegs) >> 16);
    arm_gen_ORI(MIPSREG_S8, MIPSREG_S8, hostAddr(psxRegs) & 0xFFFF);
    loadedpermregs = 1;
  }
  for (u32& c : psxRegs->iRegs) c = kNoConst;

  static regCacheState saved;
  u32 count = 0;
  while (!end_block) {
    const u8* page = psxMemRLUT[pc >> 16];
    bool stop = count >= kRecMaxBlockInstructions || !page || page == (const u8*)psxNULLread ||
                (u8*)recMem + kRecMaxInstructionBytes > (u8*)recDispatch;
    if (stop && count != 0) {
      regClearJump();
      iJumpNormal(pc);
      end_block = 1;
      break;
    }
    u32* at = recMem;
    u32 atPc = pc;
    saved = regcache;
    u32 word = recFetch(pc);
    psxRegs->code = word;
    pc += 4;
    recBSC[word >> 26]();
    if (regAllocFailed) {
      // Drop this instruction's code; the block ends before it.
      regcache = saved;
      regAllocFailed = 0;
      recMem = at;
      pc = atPc;
      end_block = 0;
      regClearJump();
      iJumpNormal(pc);
      end_block = 1;
      break;
    }
    regReleaseAfterInstruction();
    branch = 0;
    count++;
  }
  end_block = 0;
  recMemStart[-1] = hostAddr(recMem);
  clear_insn_cache(recMemStart, recMem, 0);
  return hostAddr(recMemStart);
}

// Lets the time up to now pass in the machine and schedules the next
// update; a bounded run's budget end is due as well.
static void timeUpdate() {
  update_hw(psxRegs->cycle - psxTimeCharged);
  // What guest callbacks of the update added to `cycle` was not the
  // recompiler's time.
  psxTimeCharged = psxRegs->cycle;
  psxTimeSchedule();
  if (isInBios == 2 && psxRegs->cycle - recRunStart > recRunBudget) recRunTrigger = psxRegs->pc;
}

static inline bool timeIsDue() { return (s32)(psxRegs->cycle - psxTimeDue) >= 0; }

// The block at psxRegs->pc, the slow way: the bounded run's end, code in a
// page without slots (the scratchpad, the ROM's other views, unmapped pages),
// which runs in the interpreter one block at a time until pc is back in
// translatable memory, and translation.
__attribute__((noinline)) static u32 lookupBlockSlow() {
  for (;;) {
    if (isInBios == 2) {
      // The bounded run ends at a block start at its address, or, when the
      // budget is spent (a BIOS that never reaches its hand-over point), at
      // the next block exit.
      if ((recRunHasStop && psxRegs->pc == recRunStop) || psxRegs->cycle - recRunStart > recRunBudget) {
        isInBios = 0;
        return hostAddr(recReturnStub);
      }
    }
    u32* slot = recSlot(psxRegs->pc);
    if (slot) {
      u32 block = *slot ? *slot : recRecompile();
      return block;
    }
    psxInt.ExecuteBlock();
    if (timeIsDue()) timeUpdate();
  }
}

// Every block exit comes here: two loads when the block is translated.
static inline u32 lookupBlock() {
  u32 a = psxRegs->pc;
  u32 base = psxRecLUT[a >> 16];
  if (base && a != recRunTrigger) {
    u32 block = *(u32*)(uintptr_t)(base + (a & 0xFFFC));
    if (block) return block;
  }
  return lookupBlockSlow();
}

__attribute__((noinline)) static u32 timeUpdateThenLookup() {
  timeUpdate();
  return lookupBlock();
}

// One step of the interpreter runs the branch (with its delay slot when
// taken); a delay slot that is left over starts the next block. The
// interpreter charges its own instructions to the time update.
u32 recInterpretBranch(u32 cycles) {
  u32 before = psxRegs->cycle;
  intExecuteFor(1);
  psxTimeCharged += psxRegs->cycle - before;
  if (isInBios == 2 && psxRegs->cycle - recRunStart > recRunBudget) recRunTrigger = psxRegs->pc;
  return psxBranchTest_rec(cycles, psxRegs->pc);
}

u32 psxBranchTest_rec(u32 cycles, u32 pc) {
  psxRegs->cycle += cycles;
  // The HLE trap handlers end here on either core; the interpreter charges
  // its own time and runs no blocks.
  if (psxCpu != &psxRec) return 0;
  psxRegs->pc = pc;
  // The common exit reaches the look-up without a frame: the time update,
  // when something is due, is a call of its own.
  if (timeIsDue()) return timeUpdateThenLookup();
  return lookupBlock();
}

// `cycle` where the last run of translated code stopped.
static u32 recStoppedAt = 0;

// A run of translated code begins: time goes by deadline. Time that a run
// before it left uncharged is charged now, unless something else has moved
// `cycle` since (another core, a reset, a state restored).
static void startTime() {
  if (psxRegs->cycle != recStoppedAt) psxTimeCharged = psxRegs->cycle;
  psxTimeByDeadline = true;
  psxTimeSchedule();
}

// ---- Idle loops -------------------------------------------------------------------

// Loop starts found reading something other than quiet memory; a start that
// shares an entry with one is tested again, which costs one more pass.
static u32 recRefused[256];

bool recIdleRefused(u32 start) { return recRefused[(start >> 2) & 255] == start; }

// Memory whose value only a scheduled event (or guest code) changes: RAM,
// the scratchpad, I_STAT, I_MASK and the GPU status.
static bool quietAddress(u32 a) {
  u32 p = a & 0x1FFFFFFF;
  return p < 0x00800000 || p - 0x1F800000 < 0x400 || p == 0x1F801070 || p == 0x1F801074 || p == 0x1F801814;
}

// The loads of the idle loop at start, at the addresses they read (its
// registers are in the register file at the exit), read quiet memory.
static bool idleLoadsQuiet(u32 start) {
  for (u32 a = start, slot = 0, n = 0; slot < 2; a += 4) {
    if (++n > 64) return false;  // not the loop that was translated
    u32 w = recFetch(a);
    u32 op = insOp(w);
    if (op >= 0x20 && op <= 0x25 && !quietAddress(psxRegs->GPR.r[insRs(w)] + insImmS(w))) return false;
    if (slot || recIsBranchWord(w)) slot++;
  }
  return true;
}

u32 recIdleExit(u32 cycles, u32 pc) {
  psxRegs->cycle += cycles;
  if (psxCpu == &psxRec) {
    if (!idleLoadsQuiet(pc)) {
      recRefused[(pc >> 2) & 255] = pc;
      if (u32* slot = recSlot(pc)) *slot = 0;
    } else if (!timeIsDue()) {
      // Every pass until the next event reads the same: time goes to it.
      psxRegs->cycle = psxTimeDue;
    }
  }
  return psxBranchTest_rec(0, pc);
}

static void recExecute() {
  loadedpermregs = 0;
  startTime();
  enterBlock(lookupBlock());
  recStoppedAt = psxRegs->cycle;
  psxTimeByDeadline = false;
}

int recExecuteUntil(bool hasStop, u32 stopPc, u32 cycles) {
  isInBios = 2;
  recRunHasStop = hasStop;
  recRunStop = stopPc;
  recRunStart = psxRegs->cycle;
  recRunBudget = cycles;
  recRunTrigger = hasStop ? stopPc : 1;
  loadedpermregs = 0;
  // Exits jump to translated blocks without the look-up that ends the run
  // at its stop: a block there is discarded, and none is translated there
  // during the run.
  if (hasStop && recSlot(stopPc)) *recSlot(stopPc) = 0;
  psxTimeHasEnd = true;
  psxTimeEnd = recRunStart + recRunBudget + 1;
  startTime();
  u32 block = lookupBlockSlow();
  if (block != hostAddr(recReturnStub)) enterBlock(block);
  isInBios = 0;
  recRunTrigger = 1;
  recStoppedAt = psxRegs->cycle;
  psxTimeByDeadline = false;
  psxTimeHasEnd = false;
  return hasStop && psxRegs->pc == stopPc ? 0 : -1;
}

static void recExecuteBlock() { recExecuteUntil(true, 0x80030000, psxBiosBootBudget); }

static void recClear(u32 addr, u32 size) {
  // Guest DMA registers give the size: no more than every RAM slot.
  if (size > kPsxRamSize / 4) size = kPsxRamSize / 4;
  for (u32 i = 0; i < size; i++) {
    u32* slot = recSlot(addr + 4 * i);
    if (slot) *slot = 0;
  }
  if (addr == 0x8003D000) {
    *recSlot(0x80004D88) = 0;
    *recSlot(0x80004D8C) = 0;
  }
}

static void recShutdown() {}

psxCpuTable psxRec = {recInit, recReset, recExecute, recExecuteBlock, recClear, recShutdown};
