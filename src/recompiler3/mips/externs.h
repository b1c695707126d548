// State and entry points shared by the recompiler's translators, its register
// cache and its run-time core.
#pragma once

#include "common.h"
#include "events.h"
#include "r3000a_new.h"

// ---- Translation state ----------------------------------------------------------

// The interpreter has a `branch` of its own: the recompiler's translation
// state lives in a namespace of its own, which its users name (rec::pc) or
// declare name by name in their own file.
namespace rec {
extern u32 pc;            // translation cursor: the next guest word to fetch
extern u32 oldpc;         // guest address of the block's first instruction
extern u32 branch;        // 1 while a delay slot is being translated
extern u32 end_block;     // set by a translator that emitted the final exit
}  // namespace rec

extern u32* recMem;       // emit pointer: next free word of the code buffer
extern u32* recMemStart;  // first word of the block being translated
extern u32 isInBios;      // 0 normal, 1 a BIOS run requested, 2 in progress
extern u32 loadedpermregs;
// 0 when the emulated RAM is not at its fixed host address: every load and
// store then takes the call path.
extern u32 recDirectRam;

typedef void (*recTranslator)();
extern recTranslator const recBSC[64];
extern recTranslator const recSPC[64];
extern recTranslator const recREG[32];
extern recTranslator const recCP0[32];
extern recTranslator const recCP2[64];
extern recTranslator const recCP2BSC[32];

void recNULL();

// The guest word at a and the cycles charged by an exit emitted now.
u32 recFetch(u32 a);
u32 recCycles();

// Exit sequences and the delay slot.
void SetBranch();
void iJumpNormal(u32 target);
// Calls func (a dispatcher: it returns the next block's host address) with
// its return going to the dispatch stub, which jumps to that block: no code
// of the calling block runs after the call, so a buffer reset during it is
// safe.
void recCallThenDispatch(u32 func);
// Idle loops: a block from start to the branch at branchAt (and its delay
// slot) that branches back to start and only loads, computes and compares,
// the same in every pass. Its exit back to start goes to recIdleExit
// (iJumpIdle), which lets time jump to the next scheduled event while the
// loop's loads read only memory that nothing but an event changes; a loop
// that reads anything else is refused (recIdleRefused) and translated again.
bool recIsIdleLoop(u32 start, u32 branchAt);
void iJumpIdle(u32 target);
bool recIdleRefused(u32 start);
// True when the word is a jump, branch, SYSCALL or trap: such a word in a
// delay slot is not translated but run with its branch in the interpreter.
bool recIsBranchWord(u32 word);
// Ends the block at the branch at pc - 4: the pair runs in the interpreter.
void recInterpretBranchExit();
u32 recInterpretBranch(u32 cycles);

// ---- Register cache ------------------------------------------------------------

enum : u32 { REGACT_LOAD = 0, REGACT_MAP = 1, REGACT_TEMP = 2 };
enum : u32 { HOSTREG_FREE = 0, HOSTREG_MAPPED = 1, HOSTREG_RESERVED = 3, HOSTREG_TEMP = 4 };

struct regPsxEntry {
  u32 mappedto;
  bool ismapped;
  bool psx_ischanged;
};
struct regHostEntry {
  u32 mappedto;
  u32 host_age;
  u32 host_use;
  u32 host_type;
  bool ismapped;
  int host_islocked;
};
struct regCacheState {
  regPsxEntry psx[32];
  regHostEntry host[32];
  u32 reglist[32];
  u32 reglist_cnt;
};
extern regCacheState regcache;
// Set when a spill found every register locked; the block then ends.
extern u32 regAllocFailed;

u32 regMipsToArm(u32 regpsx, u32 action, u32 type);
u32 regMipsToArmHelper(u32 regpsx, u32 action, u32 type);
void regFreeRegs();
void regMipsChanged(u32 regpsx);
void regBranchUnlock(u32 reghost);
void regClearJump();
void regClearBranch();
// Guest register r in the register file for a callee that reads it: stored
// when changed; it stays cached.
void regWriteBackOne(u32 r);
// Guest register r left to a callee that writes it in the register file:
// its cached copy is dropped unstored, later reads load the callee's value.
void regDropOne(u32 r);
void regReset();
// The release after each translated instruction.
void regReleaseAfterInstruction();

// Short forms of the requests most translators make.
inline u32 regLoad(u32 r) { return regMipsToArm(r, REGACT_LOAD, HOSTREG_MAPPED); }
inline u32 regMap(u32 r) { return regMipsToArm(r, REGACT_MAP, HOSTREG_MAPPED); }

// Register-file displacements from fp (the layout is pinned in regfile.h).
static_assert(sizeof(psxRegisterFile) <= 0x8000, "every field within a load's displacement of fp");
constexpr u32 kRecOffGpr(u32 r) { return offsetof(psxRegisterFile, GPR.r) + 4 * r; }
constexpr u32 kRecOffLo = offsetof(psxRegisterFile, GPR.n.lo);
constexpr u32 kRecOffHi = offsetof(psxRegisterFile, GPR.n.hi);
constexpr u32 kRecOffCP0 = offsetof(psxRegisterFile, CP0);
constexpr u32 kRecOffStatus = offsetof(psxRegisterFile, CP0.n.Status);
constexpr u32 kRecOffCP2C = offsetof(psxRegisterFile, CP2C);
constexpr u32 kRecOffPc = offsetof(psxRegisterFile, pc);
constexpr u32 kRecOffCode = offsetof(psxRegisterFile, code);
constexpr u32 kRecOffCycle = offsetof(psxRegisterFile, cycle);
constexpr u32 kRecOffInterrupt = offsetof(psxRegisterFile, interrupt);

// Guest instruction fields of the word being translated (psxRegs->code).
inline u32 recRs() { return insRs(psxRegs->code); }
inline u32 recRt() { return insRt(psxRegs->code); }
inline u32 recRd() { return insRd(psxRegs->code); }
inline u32 recImmU() { return insImmU(psxRegs->code); }
inline u32 recImmS() { return insImmS(psxRegs->code); }
inline u32 recSa() { return insSa(psxRegs->code); }
constexpr u32 kNoConst = 0xFFFFFFFF;
