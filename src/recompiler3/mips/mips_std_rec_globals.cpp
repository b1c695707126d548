// The translation state and the tables that route a guest instruction word
// to its translator.
#include <cstring>

#include "mem.h"
#include "recompiler3/mips/externs.h"

// Holds the state of the translation in progress and picks the translator for a guest word. The
// word sits in psxRegs->code and its top six bits index recBSC; an entry there either does the
// translation itself or indexes a second table by another field of the same word. COP2 can go one
// level deeper, through recBASIC into recCP2BSC. Slots without a translator hold recNULL, so a
// call through a table needs no null test.
u32* recMem = nullptr;
u32* recMemStart = nullptr;
namespace rec {
// Already points past the instruction being translated: SetBranch adds 4 before it calls the
// table. A branch therefore finds the address of its delay slot here, and its own address is pc -
// 4.
u32 pc = 0;
// Base of the cycle count: recCycles takes pc - oldpc as the bytes translated so far.
u32 oldpc = 0;
// Is 1 while SetBranch translates a delay slot.
u32 branch = 0;
u32 end_block = 0;
}  // namespace rec
u32 isInBios = 0;
u32 loadedpermregs = 0;
u32 recDirectRam = 1;

u32 recFetch(u32 a) {
  const u8* page = psxMemRLUT ? psxMemRLUT[a >> 16] : nullptr;
  if (!page) return 0;
  // Code translated from RAM is discarded by the memory routines' stores:
  // translated stores into its page go to them from now on.
  psxMemCodePage(a);
  u32 word;
  memcpy(&word, page + (a & 0xFFFC), sizeof(word));
  return word;
}

// Emits nothing, so an undefined instruction is skipped and translation goes on.
void recNULL() {}

#define X(name) void name();
#define CORVANE_REC_TRANSLATORS                                                                    \
  X(recSPECIAL) X(recREGIMM) X(recJ) X(recJAL) X(recBEQ) X(recBNE) X(recBLEZ) X(recBGTZ)          \
  X(recADDI) X(recADDIU) X(recSLTI) X(recSLTIU) X(recANDI) X(recORI) X(recXORI) X(recLUI)         \
  X(recCOP0) X(recCOP2) X(recLB) X(recLH) X(recLWL) X(recLW) X(recLBU) X(recLHU) X(recLWR)        \
  X(recSB) X(recSH) X(recSWL) X(recSW) X(recSWR) X(recLWC2) X(recSWC2) X(recHLE)                  \
  X(recSLL) X(recSRL) X(recSRA) X(recSLLV) X(recSRLV) X(recSRAV) X(recJR) X(recJALR)              \
  X(recSYSCALL) X(recBREAK) X(recMFHI) X(recMTHI) X(recMFLO) X(recMTLO) X(recMULT) X(recMULTU)    \
  X(recDIV) X(recDIVU) X(recADD) X(recADDU) X(recSUB) X(recSUBU) X(recAND) X(recOR) X(recXOR)     \
  X(recNOR) X(recSLT) X(recSLTU) X(recBLTZ) X(recBGEZ) X(recBLTZAL) X(recBGEZAL) X(recMFC0)       \
  X(recCFC0) X(recMTC0) X(recCTC0) X(recRFE) X(recBASIC) X(recRTPS) X(recNCLIP) X(recOP)          \
  X(recDPCS) X(recINTPL) X(recMVMVA) X(recNCDS) X(recCDP) X(recNCDT) X(recNCCS) X(recCC)          \
  X(recNCS) X(recNCT) X(recSQR) X(recDCPL) X(recDPCT) X(recAVSZ3) X(recAVSZ4) X(recRTPT)          \
  X(recGPF) X(recGPL) X(recNCCT) X(recMFC2) X(recCFC2) X(recMTC2) X(recCTC2)
CORVANE_REC_TRANSLATORS
#undef X

#define N recNULL
// clang-format off
recTranslator const recBSC[64] = {
  recSPECIAL, recREGIMM, recJ,    recJAL,   recBEQ,  recBNE, recBLEZ, recBGTZ,
  recADDI,    recADDIU,  recSLTI, recSLTIU, recANDI, recORI, recXORI, recLUI,
  recCOP0,    N,         recCOP2, N,        N,       N,      N,       N,
  N,          N,         N,       N,        N,       N,      N,       N,
  recLB,      recLH,     recLWL,  recLW,    recLBU,  recLHU, recLWR,  N,
  recSB,      recSH,     recSWL,  recSW,    N,       N,      recSWR,  N,
  N,          N,         recLWC2, N,        N,       N,      N,       N,
  N,          N,         recSWC2, recHLE,   N,       N,      N,       N,
};

recTranslator const recSPC[64] = {
  recSLL,  N,        recSRL, recSRA,  recSLLV,    N,        recSRLV, recSRAV,
  recJR,   recJALR,  N,      N,       recSYSCALL, recBREAK, N,       N,
  recMFHI, recMTHI,  recMFLO, recMTLO, N,         N,        N,       N,
  recMULT, recMULTU, recDIV, recDIVU, N,          N,        N,       N,
  recADD,  recADDU,  recSUB, recSUBU, recAND,     recOR,    recXOR,  recNOR,
  N,       N,        recSLT, recSLTU, N,          N,        N,       N,
  N,       N,        N,      N,       N,          N,        N,       N,
  N,       N,        N,      N,       N,          N,        N,       N,
};

// Indexed by rt. recIsBranchWord tests for the same four values, so a branch added here has to be
// added there too.
recTranslator const recREG[32] = {
  recBLTZ,   recBGEZ,   N, N, N, N, N, N, N, N, N, N, N, N, N, N,
  recBLTZAL, recBGEZAL, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
};

recTranslator const recCP0[32] = {
  recMFC0, N, recCFC0, N, recMTC0, N, recCTC0, N, N, N, N, N, N, N, N, N,
  recRFE,  N, N,       N, N,       N, N,       N, N, N, N, N, N, N, N, N,
};

recTranslator const recCP2[64] = {
  recBASIC, recRTPS, N,       N,       N,        N,      recNCLIP, N,
  N,        N,       N,       N,       recOP,    N,      N,        N,
  recDPCS,  recINTPL, recMVMVA, recNCDS, recCDP, N,      recNCDT,  N,
  N,        N,       N,       recNCCS, recCC,    N,      recNCS,   N,
  recNCT,   N,       N,       N,       N,        N,      N,        N,
  recSQR,   recDCPL, recDPCT, N,       N,        recAVSZ3, recAVSZ4, N,
  recRTPT,  N,       N,       N,       N,        N,      N,        N,
  N,        N,       N,       N,       N,        recGPF, recGPL,   recNCCT,
};

// Reached when the function field is 0; rs then picks the move.
recTranslator const recCP2BSC[32] = {
  recMFC2, N, recCFC2, N, recMTC2, N, recCTC2, N, N, N, N, N, N, N, N, N,
  N,       N, N,       N, N,       N, N,       N, N, N, N, N, N, N, N, N,
};
// clang-format on
#undef N

void recSPECIAL() { recSPC[psxRegs->code & 0x3F](); }
void recREGIMM() { recREG[recRt()](); }
