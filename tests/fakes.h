// Every function a test stands in for, one row each:
//
//   CORVANE_FAKE(function, linker name);
//
// declares fake_<function>, the stand-in, with the function's own type, and
// real_<function>, the product's definition. A test executable linked with
// corvane_fakes(TARGET function...) (cmake/CorvaneFakes.cmake, which reads
// the linker names from the rows below, the one place they are written) has
// every call from the core to a named function reach the test's definition
// of fake_<function> instead; the product keeps its own definitions.
//
// corvane_fakes also ties each named row to its function when the test
// links: it refers to real_<function> (CORVANE_FAKE_LINKED), which binds to
// the product's definition only if the row's linker name is that function's
// (a link error otherwise), and a named fake the test does not define is a
// link error as well. A changed signature cannot silently detach a fake: the
// fake takes its type from the function.
#pragma once

#include <sys/time.h>

#include <cstdio>
#include <unistd.h>

#include "bios.h"
#include "cdr/oldversion/cdriso.h"
#include "cdrom.h"
#include "common.h"
#include "components.h"
#include "counters_new.h"
#include "dma.h"
#include "gpuAPI/gpuAPI.h"
#include "gte.h"
#include "hw.h"
#include "mdec.h"
#include "mem.h"
#include "misc.h"
#include "pad.h"
#include "r3000a_new.h"
#include "sdl/minimal.h"
#include "sio.h"
#include "spu.h"
#if defined(__mips__)
#include <sys/cachectl.h>
#endif

// (Attributes of the real declaration, such as format or nonnull, are no part
// of the type taken.)
#define CORVANE_FAKE(function, symbol)                       \
  decltype(function) fake_##function asm("__wrap_" #symbol); \
  decltype(function) real_##function asm("__real_" #symbol)
#define CORVANE_FAKE_LINKED(function) \
  [[gnu::used]] static decltype(function)* const corvane_linked_##function = real_##function

// ---- Platform layer: clock, keys, screen -----------------------------------------
CORVANE_FAKE(gp2x_timer_delay, _Z16gp2x_timer_delayj);
CORVANE_FAKE(gp2x_timer_raw, _Z14gp2x_timer_rawv);
CORVANE_FAKE(gp2x_joystick_read, _Z18gp2x_joystick_readv);
CORVANE_FAKE(gp2x_video_flip, _Z15gp2x_video_flipv);
CORVANE_FAKE(gp2x_video_RGB_clearscreen16, _Z28gp2x_video_RGB_clearscreen16v);
CORVANE_FAKE(gp2x_printf, _Z11gp2x_printfP9gp2x_fontiiPKcz);
CORVANE_FAKE(gp2x_change_res, _Z15gp2x_change_resii);
CORVANE_FAKE(gp2x_deinit, _Z11gp2x_deinitv);
CORVANE_FAKE(SysPrintf, _Z9SysPrintfPKcz);
CORVANE_FAKE(SysMessage, _Z10SysMessagePKcz);

// ---- Front end: menu, boot, save states, start-up ------------------------------------
CORVANE_FAKE(SelectGame, _Z10SelectGamev);
CORVANE_FAKE(CheckCdrom, _Z10CheckCdromv);
CORVANE_FAKE(LoadCdrom, _Z9LoadCdromv);
CORVANE_FAKE(LoadState, _Z9LoadStatePc);
CORVANE_FAKE(SaveState, _Z9SaveStatePc);
CORVANE_FAKE(InitComponents, _Z14InitComponentsv);
CORVANE_FAKE(CloseComponents, _Z15CloseComponentsv);
CORVANE_FAKE(GPU_SelectPluggin, _Z17GPU_SelectPlugginj);

// ---- Machine core: processor, memory, time, BIOS -------------------------------------
CORVANE_FAKE(psxInit, _Z7psxInitv);
CORVANE_FAKE(psxReset, _Z8psxResetv);
CORVANE_FAKE(psxShutdown, _Z11psxShutdownv);
CORVANE_FAKE(psxException, _Z12psxExceptionjj);
CORVANE_FAKE(psxMemRead32, _Z12psxMemRead32j);
CORVANE_FAKE(psxMemBlock, _Z11psxMemBlockjmjbPj);
CORVANE_FAKE(update_hw, _Z9update_hwj);
CORVANE_FAKE(psxBranchTest_rec, _Z17psxBranchTest_recjj);
CORVANE_FAKE(recIdleExit, _Z11recIdleExitjj);
CORVANE_FAKE(psxRcntInit, _Z11psxRcntInitv);
CORVANE_FAKE(psxRcntFreeze, _Z13psxRcntFreezeP8gzFile_si);
CORVANE_FAKE(psxHwFreeze, _Z11psxHwFreezeP8gzFile_si);
CORVANE_FAKE(psxBiosException, _Z16psxBiosExceptionv);

// ---- DMA ---------------------------------------------------------------------------
CORVANE_FAKE(psxDma0, _Z7psxDma0jjj);
CORVANE_FAKE(psxDma1, _Z7psxDma1jjj);
CORVANE_FAKE(psxDma2, _Z7psxDma2jjj);
CORVANE_FAKE(psxDma3, _Z7psxDma3jjj);
CORVANE_FAKE(psxDma4, _Z7psxDma4jjj);
CORVANE_FAKE(psxDma6, _Z7psxDma6jjj);
CORVANE_FAKE(gpuDMAInterrupt, _Z15gpuDMAInterruptv);

// ---- Pads and memory cards -----------------------------------------------------------
CORVANE_FAKE(PAD1_init, _Z9PAD1_initi);
CORVANE_FAKE(PAD2_init, _Z9PAD2_initi);
CORVANE_FAKE(PAD1_open, _Z9PAD1_openv);
CORVANE_FAKE(PAD2_open, _Z9PAD2_openv);
CORVANE_FAKE(PAD1_close, _Z10PAD1_closev);
CORVANE_FAKE(PAD2_close, _Z10PAD2_closev);
CORVANE_FAKE(PAD1_shutdown, _Z13PAD1_shutdownv);
CORVANE_FAKE(PAD2_shutdown, _Z13PAD2_shutdownv);
CORVANE_FAKE(PAD1_startPoll, _Z14PAD1_startPolli);
CORVANE_FAKE(PAD2_startPoll, _Z14PAD2_startPolli);
CORVANE_FAKE(PAD1_poll, _Z9PAD1_pollh);
CORVANE_FAKE(PAD2_poll, _Z9PAD2_pollh);
CORVANE_FAKE(UpdateKelKeys, _Z13UpdateKelKeysv);
CORVANE_FAKE(sioRead8, _Z8sioRead8v);
CORVANE_FAKE(sioWrite8, _Z9sioWrite8h);
CORVANE_FAKE(sioWriteCtrl16, _Z14sioWriteCtrl16t);
CORVANE_FAKE(sioInterrupt, _Z12sioInterruptv);
CORVANE_FAKE(sioFreeze, _Z9sioFreezeP8gzFile_si);
CORVANE_FAKE(SaveMcd, _Z7SaveMcdPcS_ji);
CORVANE_FAKE(LoadMcds, _Z8LoadMcdsPcS_);

// ---- CD-ROM controller and disc image ------------------------------------------------
CORVANE_FAKE(cdrRead0, _Z8cdrRead0v);
CORVANE_FAKE(cdrRead1, _Z8cdrRead1v);
CORVANE_FAKE(cdrRead2, _Z8cdrRead2v);
CORVANE_FAKE(cdrRead3, _Z8cdrRead3v);
CORVANE_FAKE(cdrWrite0, _Z9cdrWrite0h);
CORVANE_FAKE(cdrWrite1, _Z9cdrWrite1h);
CORVANE_FAKE(cdrWrite2, _Z9cdrWrite2h);
CORVANE_FAKE(cdrWrite3, _Z9cdrWrite3h);
CORVANE_FAKE(cdrReset, _Z8cdrResetv);
CORVANE_FAKE(cdrInterrupt, _Z12cdrInterruptv);
CORVANE_FAKE(cdrReadInterrupt, _Z16cdrReadInterruptv);
CORVANE_FAKE(cdrFreeze, _Z9cdrFreezeP8gzFile_si);
CORVANE_FAKE(CDR_init, _Z8CDR_initv);
CORVANE_FAKE(CDR_shutdown, _Z12CDR_shutdownv);
CORVANE_FAKE(CDR_open, _Z8CDR_openv);
CORVANE_FAKE(CDR_close, _Z9CDR_closev);
CORVANE_FAKE(CDR_readTrack, _Z13CDR_readTrackPh);
CORVANE_FAKE(CDR_getTN, _Z9CDR_getTNPh);
CORVANE_FAKE(CDR_getTD, _Z9CDR_getTDhPh);
CORVANE_FAKE(CDR_getStatus, _Z13CDR_getStatusP7CdrStat);

// ---- Motion decoder ------------------------------------------------------------------
CORVANE_FAKE(mdecRead0, _Z9mdecRead0v);
CORVANE_FAKE(mdecRead1, _Z9mdecRead1v);
CORVANE_FAKE(mdecWrite0, _Z10mdecWrite0j);
CORVANE_FAKE(mdecWrite1, _Z10mdecWrite1j);
CORVANE_FAKE(mdecInit, _Z8mdecInitv);
CORVANE_FAKE(mdec1DMAInterrupt, _Z17mdec1DMAInterruptv);
CORVANE_FAKE(mdecFreeze, _Z10mdecFreezeP8gzFile_si);

// ---- Sound ---------------------------------------------------------------------------
CORVANE_FAKE(SPU_init, _Z8SPU_initv);
CORVANE_FAKE(SPU_shutdown, _Z12SPU_shutdownv);
CORVANE_FAKE(SPU_open, _Z8SPU_openv);
CORVANE_FAKE(SPU_close, _Z9SPU_closev);
CORVANE_FAKE(SPU_readRegister, _Z16SPU_readRegisterj);
CORVANE_FAKE(SPU_writeRegister, _Z17SPU_writeRegisterjt);
CORVANE_FAKE(SPU_writeDMAMem, _Z15SPU_writeDMAMemPti);
CORVANE_FAKE(SPU_readDMAMem, _Z14SPU_readDMAMemPti);
CORVANE_FAKE(SPU_async, _Z9SPU_asyncj);
CORVANE_FAKE(SPU_freeze, _Z10SPU_freezejP11SPUFreeze_t);

// ---- GTE: the coprocessor's moves and commands -----------------------------------------
CORVANE_FAKE(gteMFC2, _Z7gteMFC2j);
CORVANE_FAKE(gteCFC2, _Z7gteCFC2j);
CORVANE_FAKE(gteMTC2, _Z7gteMTC2j);
CORVANE_FAKE(gteCTC2, _Z7gteCTC2j);
CORVANE_FAKE(gteLWC2, _Z7gteLWC2jj);
CORVANE_FAKE(gteSWC2, _Z7gteSWC2jj);
CORVANE_FAKE(gteRTPS, _Z7gteRTPSv);
CORVANE_FAKE(gteNCLIP, _Z8gteNCLIPv);
CORVANE_FAKE(gteDPCS, _Z7gteDPCSv);
CORVANE_FAKE(gteINTPL, _Z8gteINTPLv);
CORVANE_FAKE(gteNCDS, _Z7gteNCDSv);
CORVANE_FAKE(gteCDP, _Z6gteCDPv);
CORVANE_FAKE(gteNCDT, _Z7gteNCDTv);
CORVANE_FAKE(gteNCCS, _Z7gteNCCSv);
CORVANE_FAKE(gteCC, _Z5gteCCv);
CORVANE_FAKE(gteNCS, _Z6gteNCSv);
CORVANE_FAKE(gteNCT, _Z6gteNCTv);
CORVANE_FAKE(gteDCPL, _Z7gteDCPLv);
CORVANE_FAKE(gteDPCT, _Z7gteDPCTv);
CORVANE_FAKE(gteAVSZ3, _Z8gteAVSZ3v);
CORVANE_FAKE(gteAVSZ4, _Z8gteAVSZ4v);
CORVANE_FAKE(gteRTPT, _Z7gteRTPTv);
CORVANE_FAKE(gteNCCT, _Z7gteNCCTv);
CORVANE_FAKE(gteOP, _Z5gteOPj);
CORVANE_FAKE(gteMVMVA, _Z8gteMVMVAj);
CORVANE_FAKE(gteSQR, _Z6gteSQRj);
CORVANE_FAKE(gteGPF, _Z6gteGPFj);
CORVANE_FAKE(gteGPL, _Z6gteGPLj);

// ---- The C library --------------------------------------------------------------------
CORVANE_FAKE(gettimeofday, gettimeofday);
// Large-file builds open through fopen64 under the name fopen.
CORVANE_FAKE(fopen, fopen);
CORVANE_FAKE(fopen64, fopen64);
CORVANE_FAKE(fsync, fsync);
CORVANE_FAKE(rename, rename);
#if defined(__mips__)
CORVANE_FAKE(cacheflush, cacheflush);
#endif
