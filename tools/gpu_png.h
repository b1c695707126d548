// PNG pictures of the GPU's video memory and of the handheld's screen, so a
// person can look at what a test or a guest program drew.
#pragma once

#include "common.h"

// Video memory, 1024 x 512, each 15-bit pixel widened to 8 bits a channel.
// Returns 0, or -1 when the file cannot be written.
int gpuWriteVramPng(const char* path);
// A 320 x 240 RGB565 screen (rows 320 pixels apart). Returns 0 or -1.
int gpuWriteScreenPng(const char* path, const u16* screen);
