// The emulated address space: RAM, parallel-port page, scratchpad and I/O page,
// BIOS ROM, the page tables and the memory accessors.
#pragma once

#include "common.h"

extern s8* psxM;        // 2 MB RAM, mapped at host 0x10000000
extern s8* psxP;        // parallel-port page (0x1F000000)
extern s8* psxH;        // scratchpad and I/O-register image (0x1F800000)
extern s8* psxR;        // 512 KB BIOS ROM (0xBFC00000)
extern s8* psxNULLread; // the zero page behind every unmapped page
extern u8** psxMemRLUT; // read table: host address of each 64 KB page
extern u8** psxMemWLUT; // write table: null where a page takes no writes

constexpr u32 kPsxRamSize = 0x200000;
constexpr u32 kPsxRomSize = 0x80000;
constexpr u32 kPsxPageSize = 0x10000;

int psxMemInit();
void psxMemReset();
void psxMemShutdown();

u8 psxMemRead8(u32 mem);
s8 psxMemReadS8(u32 mem);
u16 psxMemRead16(u32 mem);
s16 psxMemReadS16(u32 mem);
u32 psxMemRead32(u32 mem);
void psxMemWrite8(u32 mem, u32 value);
void psxMemWrite16(u32 mem, u32 value);
void psxMemWrite32(u32 mem, u32 value);
void psxMemWrite32_error(u32 mem, u32 value);

// The recompiler's block look-up (one slot array per RAM or ROM page).
extern u32* psxRecLUT;
