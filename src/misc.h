// Disc boot loading and save states.
#pragma once

#include "common.h"

struct EXE_HEADER {
  u8 id[8];
  u32 text;
  u32 data;
  u32 pc0;
  u32 gp0;
  u32 t_addr;
  u32 t_size;
  u32 d_addr;
  u32 d_size;
  u32 b_addr;
  u32 b_size;
  u32 s_addr;
  u32 s_size;
  u32 SavedSP;
  u32 SavedFP;
  u32 SavedGP;
  u32 SavedRA;
  u32 SavedS0;
};
static_assert(sizeof(EXE_HEADER) == 76, "PS-X EXE header");

// The path of the disc image to boot (set by the menu before the components start).
extern char* packfile;

s32 CheckCdrom();
s32 LoadCdrom();
s32 LoadCdromFile(char* filename, EXE_HEADER* head);
s32 SaveState(char* file);
s32 LoadState(char* file);
s32 CheckState(char* file);

// The menu, file requester and boot sequence; nonzero when a game was booted.
s32 SelectGame();
