#include "interp_probe.h"

#include "counters_new.h"
#include "fakes.h"
#include "gte.h"
#include "mem.h"
#include "r3000a_new.h"

InterpProbe probe;

// Also sets both hooks back to null, so a test installs its hooks after clearing.
void probeClear() { probe = InterpProbe(); }

// The linker's --wrap sends the core's calls here (fakes.h).
void fake_update_hw(u32 cycles) {
  probe.updateHw.push_back(cycles);
  probe.updateHwCycle.push_back(psxRegs->cycle);
  if (probe.onUpdateHw) probe.onUpdateHw(cycles);
}

u32 fake_psxException(u32 code, u32 bd) {
  probe.exceptions.push_back({code, bd, psxRegs->pc, psxRegs->CP0.n.Status});
  return real_psxException(code, bd);
}

u32 fake_psxMemRead32(u32 mem) {
  probe.memRead32.push_back(mem);
  return real_psxMemRead32(mem);
}

#define PROBE_GTE(name, params, record)                      \
  void fake_##name params {                                  \
    probe.gte.push_back(record);                             \
    if (probe.onGte) probe.onGte(probe.gte.back());          \
  }
#define PROBE_GTE_CODE(name) PROBE_GTE(name, (u32 code), (ProbeGteCall{#name, code, 0}))
#define PROBE_GTE_CODE_PC(name) PROBE_GTE(name, (u32 code, u32 pc), (ProbeGteCall{#name, code, pc}))
#define PROBE_GTE_CMD(name) PROBE_GTE(name, (), (ProbeGteCall{#name, psxRegs->code, 0}))

PROBE_GTE_CODE(gteMFC2)
PROBE_GTE_CODE(gteCFC2)
PROBE_GTE_CODE(gteMTC2)
PROBE_GTE_CODE(gteCTC2)
PROBE_GTE_CODE_PC(gteLWC2)
PROBE_GTE_CODE_PC(gteSWC2)
PROBE_GTE_CMD(gteRTPS)
PROBE_GTE_CMD(gteNCLIP)
PROBE_GTE_CMD(gteDPCS)
PROBE_GTE_CMD(gteINTPL)
PROBE_GTE_CMD(gteNCDS)
PROBE_GTE_CMD(gteCDP)
PROBE_GTE_CMD(gteNCDT)
PROBE_GTE_CMD(gteNCCS)
PROBE_GTE_CMD(gteCC)
PROBE_GTE_CMD(gteNCS)
PROBE_GTE_CMD(gteNCT)
PROBE_GTE_CMD(gteDCPL)
PROBE_GTE_CMD(gteDPCT)
PROBE_GTE_CMD(gteAVSZ3)
PROBE_GTE_CMD(gteAVSZ4)
PROBE_GTE_CMD(gteRTPT)
PROBE_GTE_CMD(gteNCCT)
PROBE_GTE_CODE(gteOP)
PROBE_GTE_CODE(gteMVMVA)
PROBE_GTE_CODE(gteSQR)
PROBE_GTE_CODE(gteGPF)
PROBE_GTE_CODE(gteGPL)
