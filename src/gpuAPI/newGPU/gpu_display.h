// Display output, frame skip and frame pacing of the software GPU.
#pragma once

#include "gpuAPI/newGPU/newGPU.h"

// Frames still to skip and to draw in the running skip cycle.
extern s32 skCount;
extern s32 skRate;
// Since the last measurement: vertical blanks handled, frames through the skip
// schedule, frames output.
extern s32 vsincRateCounter;
extern s32 frameRateCounter;
extern s32 frameRealCounter;
// The last measured rates in hundredths of a frame per second.
extern s32 vsincRate;
extern s32 frameRate;
extern s32 realRate;
// Millisecond clock at the last measurement.
extern u32 systime;
// Milliseconds slept after each output, and the last change made to it.
extern s32 curDelay;
extern s32 curDelay_inc;

// Output, frame-rate line, flip and the skip decision for the next frame.
void gpuSkipUpdate();
// Scales the display rectangle of video memory onto the 320 x 240 screen.
void gpuVideoOutput();
// A view of the whole video memory with the drawing and display rectangles
// outlined (a debugging aid).
void gpuDisplayVideoMem();
void gpuDebugRect(u16 colour, u32 x1, u32 y1, u32 x2, u32 y2);
void clutInit();

// Portrait output: the display turned 90 degrees clockwise into a 480 x 640
// RGB565 buffer. source is the first displayed pixel in GPU_FrameBuffer (rows
// 1024 pixels apart), rows the source rows to convert (at most 240 or 480, as
// the name says). The 240-line members double every source row.
void GPU_Blit_256_240_ROT90CW_2X(void* source, u16* destination, unsigned long rows);
void GPU_Blit_256_480_ROT90CW_2X(void* source, u16* destination, unsigned long rows);
void GPU_Blit_320_240_ROT90CW_2X(void* source, u16* destination, unsigned long rows);
void GPU_Blit_320_480_ROT90CW_2X(void* source, u16* destination, unsigned long rows);
void GPU_Blit_368_240_ROT90CW_2X(void* source, u16* destination, unsigned long rows);
void GPU_Blit_368_480_ROT90CW_2X(void* source, u16* destination, unsigned long rows);
void GPU_Blit_384_240_ROT90CW_2X(void* source, u16* destination, unsigned long rows);
void GPU_Blit_384_480_ROT90CW_2X(void* source, u16* destination, unsigned long rows);
void GPU_Blit_512_240_ROT90CW_2X(void* source, u16* destination, unsigned long rows);
void GPU_Blit_512_480_ROT90CW_2X(void* source, u16* destination, unsigned long rows);
void GPU_Blit_640_480_ROT90CW(void* source, u16* destination, unsigned long rows);

// RGB565 of a video-memory pixel (red bits 0-4, green 5-9, blue 10-14).
inline u16 gpuPixelToRGB565(u16 p) { return u16(((p & 0x1F) << 11) | ((p & 0x3E0) << 1) | ((p & 0x7C00) >> 10)); }
// RGB565 of a 24-bit display pixel given as its three bytes.
inline u16 gpuRGB24ToRGB565(u8 r, u8 g, u8 b) { return u16(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3)); }
