/*
 * Stands between the interpreter and the functions it calls, appending a record of each call to
 * one global probe. Exceptions and 32-bit reads are then forwarded to the real functions, while
 * the hardware update and the GTE entry points are replaced, so their only effects come from the
 * probe's hooks. Records pile up until probeClear, which has to run before the stretch a test
 * wants to examine.
 */
#include "interp_probe.h"

#include "counters_new.h"
#include "fake_link.h"
#include "gte.h"
#include "mem.h"
#include "r3000a_new.h"

InterpProbe probe;

// Also sets both hooks back to null, so a test installs its hooks after clearing.
void probeClear() { probe = InterpProbe(); }

// The linker's --wrap renames references by symbol; the fakes carry the
// mangled names of the functions they stand in front of (fake_link.h).
u32 realPsxException(u32 code, u32 bd) asm("__real__Z12psxExceptionjj");
u32 realPsxMemRead32(u32 mem) asm("__real__Z12psxMemRead32j");

void probeUpdateHw(u32 cycles) CORVANE_FAKE_OF(_Z9update_hwj);
CORVANE_FAKE_CHECK(probeUpdateHw, update_hw, _Z9update_hwj);
void probeUpdateHw(u32 cycles) {
  probe.updateHw.push_back(cycles);
  // Read before the hook runs, since a hook may execute guest code and move the cycle count.
  probe.updateHwCycle.push_back(psxRegs->cycle);
  if (probe.onUpdateHw) probe.onUpdateHw(cycles);
}

u32 probePsxException(u32 code, u32 bd) CORVANE_FAKE_OF(_Z12psxExceptionjj);
CORVANE_FAKE_CHECK(probePsxException, psxException, _Z12psxExceptionjj);
u32 probePsxException(u32 code, u32 bd) {
  // pc and Status are copied first because entering the exception changes them.
  probe.exceptions.push_back({code, bd, psxRegs->pc, psxRegs->CP0.n.Status});
  return realPsxException(code, bd);
}

u32 probePsxMemRead32(u32 mem) CORVANE_FAKE_OF(_Z12psxMemRead32j);
CORVANE_FAKE_CHECK(probePsxMemRead32, psxMemRead32, _Z12psxMemRead32j);
u32 probePsxMemRead32(u32 mem) {
  probe.memRead32.push_back(mem);
  return realPsxMemRead32(mem);
}

// The hook receives a reference into the vector. A hook that triggers another GTE call can make
// the vector grow and invalidate that reference.
#define PROBE_GTE(mangled, name, params, record)            \
  void probe_##name params CORVANE_FAKE_OF(mangled);        \
  CORVANE_FAKE_CHECK(probe_##name, name, mangled);          \
  void probe_##name params {                                 \
    probe.gte.push_back(record);                             \
    if (probe.onGte) probe.onGte(probe.gte.back());          \
  }
#define PROBE_GTE_CODE(mangled, name) PROBE_GTE(mangled, name, (u32 code), (ProbeGteCall{#name, code, 0}))
#define PROBE_GTE_CODE_PC(mangled, name) \
  PROBE_GTE(mangled, name, (u32 code, u32 pc), (ProbeGteCall{#name, code, pc}))
// The argument-less commands get no instruction word, so it is taken from the register file at the
// moment of the call.
#define PROBE_GTE_CMD(mangled, name) PROBE_GTE(mangled, name, (), (ProbeGteCall{#name, psxRegs->code, 0}))

PROBE_GTE_CODE(_Z7gteMFC2j, gteMFC2)
PROBE_GTE_CODE(_Z7gteCFC2j, gteCFC2)
PROBE_GTE_CODE(_Z7gteMTC2j, gteMTC2)
PROBE_GTE_CODE(_Z7gteCTC2j, gteCTC2)
PROBE_GTE_CODE_PC(_Z7gteLWC2jj, gteLWC2)
PROBE_GTE_CODE_PC(_Z7gteSWC2jj, gteSWC2)
PROBE_GTE_CMD(_Z7gteRTPSv, gteRTPS)
PROBE_GTE_CMD(_Z8gteNCLIPv, gteNCLIP)
PROBE_GTE_CMD(_Z7gteDPCSv, gteDPCS)
PROBE_GTE_CMD(_Z8gteINTPLv, gteINTPL)
PROBE_GTE_CMD(_Z7gteNCDSv, gteNCDS)
PROBE_GTE_CMD(_Z6gteCDPv, gteCDP)
PROBE_GTE_CMD(_Z7gteNCDTv, gteNCDT)
PROBE_GTE_CMD(_Z7gteNCCSv, gteNCCS)
PROBE_GTE_CMD(_Z5gteCCv, gteCC)
PROBE_GTE_CMD(_Z6gteNCSv, gteNCS)
PROBE_GTE_CMD(_Z6gteNCTv, gteNCT)
PROBE_GTE_CMD(_Z7gteDCPLv, gteDCPL)
PROBE_GTE_CMD(_Z7gteDPCTv, gteDPCT)
PROBE_GTE_CMD(_Z8gteAVSZ3v, gteAVSZ3)
PROBE_GTE_CMD(_Z8gteAVSZ4v, gteAVSZ4)
PROBE_GTE_CMD(_Z7gteRTPTv, gteRTPT)
PROBE_GTE_CMD(_Z7gteNCCTv, gteNCCT)
PROBE_GTE_CODE(_Z5gteOPj, gteOP)
PROBE_GTE_CODE(_Z8gteMVMVAj, gteMVMVA)
PROBE_GTE_CODE(_Z6gteSQRj, gteSQR)
PROBE_GTE_CODE(_Z6gteGPFj, gteGPF)
PROBE_GTE_CODE(_Z6gteGPLj, gteGPL)
