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

// The second, self-contained implementation (nothing in the system calls it):
// one command word on the GTE registers, and its perspective-divisor limiter.
void gteDoCOP2(u32 code);
u32 Lm_E(u32 n_z);

// A trace switch kept for debugging builds; nothing reads it.
extern bool g_GTE_TRACE;
