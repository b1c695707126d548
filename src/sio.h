// The serial port with the pads and memory cards, and the card images with
// their files.
#pragma once

#include <zlib.h>

#include "common.h"

constexpr u32 kMcdSize = 128 * 1024;  // one card image: 1024 frames of 128 bytes
constexpr u32 kMcdFrameSize = 128;
constexpr u32 kMcdFrames = kMcdSize / kMcdFrameSize;
constexpr u32 kSioFreezeSize = 4396;  // the serial port's save-state section

// Bits of StatReg.
constexpr u16 kSioStatTxReady = 0x0001;
constexpr u16 kSioStatRxReady = 0x0002;  // a reply byte can be read
constexpr u16 kSioStatTxEmpty = 0x0004;
constexpr u16 kSioStatIrq = 0x0200;
// Bits of CtrlReg.
constexpr u16 kSioCtrlSelect = 0x0002;
constexpr u16 kSioCtrlAck = 0x0010;
constexpr u16 kSioCtrlReset = 0x0040;
constexpr u16 kSioCtrlPort2 = 0x2000;

extern u16 StatReg;
extern u16 ModeReg;
extern u16 CtrlReg;
extern u16 BaudReg;
// Card transfer state: 0 idle, 1 header, 2-3 frame number, 4-5 data. While
// it is not 0 the time update runs the port's interrupt at every step.
extern u32 mcdst;
extern char Mcd1Data[kMcdSize];
extern char Mcd2Data[kMcdSize];

u8 sioRead8();
void sioWrite8(u8 value);
void sioWriteCtrl16(u16 value);
void sioInterrupt();
// Mode 1 saves the section, 0 loads it (refusing values out of range), any
// other does nothing. 0, or -1 when the stream failed or the section was bad.
s32 sioFreeze(gzFile f, s32 Mode);
// Loads both card images from their files; an empty path becomes the default
// one, written into the caller's 256-byte buffer.
void LoadMcds(char* mcd1, char* mcd2);
// Writes size bytes of image data from image offset adr to the card file mcd
// at the matching position (past the file's header, if it has one). A range
// outside the image is refused; a failure is logged and shown.
void SaveMcd(char* mcd, char* data, u32 adr, s32 size);
