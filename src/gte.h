// The geometry transformation engine (coprocessor 2).
#pragma once

#include "common.h"

void gteMFC2(u32 code);
void gteCFC2(u32 code);
void gteMTC2(u32 code);
void gteCTC2(u32 code);
void gteLWC2(u32 code, u32 pc);
void gteSWC2(u32 code, u32 pc);

void gteRTPS();
void gteNCLIP();
void gteDPCS();
void gteINTPL();
void gteNCDS();
void gteCDP();
void gteNCDT();
void gteNCCS();
void gteCC();
void gteNCS();
void gteNCT();
void gteDCPL();
void gteDPCT();
void gteAVSZ3();
void gteAVSZ4();
void gteRTPT();
void gteNCCT();

void gteOP(u32 code);
void gteMVMVA(u32 code);
void gteSQR(u32 code);
void gteGPF(u32 code);
void gteGPL(u32 code);

// The calculation command of a command word, chosen by its function field,
// whatever the other bits hold; a function that names none does nothing.
// (Inline: the interpreter decodes through it on every command.)
[[gnu::always_inline]] inline void gteCommand(u32 code) {
  switch (code & 0x3F) {
    case 0x01: gteRTPS(); break;
    case 0x06: gteNCLIP(); break;
    case 0x0C: gteOP(code); break;
    case 0x10: gteDPCS(); break;
    case 0x11: gteINTPL(); break;
    case 0x12: gteMVMVA(code); break;
    case 0x13: gteNCDS(); break;
    case 0x14: gteCDP(); break;
    case 0x16: gteNCDT(); break;
    case 0x1B: gteNCCS(); break;
    case 0x1C: gteCC(); break;
    case 0x1E: gteNCS(); break;
    case 0x20: gteNCT(); break;
    case 0x28: gteSQR(code); break;
    case 0x29: gteDCPL(); break;
    case 0x2A: gteDPCT(); break;
    case 0x2D: gteAVSZ3(); break;
    case 0x2E: gteAVSZ4(); break;
    case 0x30: gteRTPT(); break;
    case 0x3D: gteGPF(code); break;
    case 0x3E: gteGPL(code); break;
    case 0x3F: gteNCCT(); break;
    default: break;
  }
}

// The second, self-contained implementation (nothing in the system calls it):
// one command word on the GTE registers, and its perspective-divisor limiter.
void gteDoCOP2(u32 code);
u32 Lm_E(u32 n_z);

// A trace switch kept for debugging builds; nothing reads it.
extern bool g_GTE_TRACE;
