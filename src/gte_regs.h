// Names of the GTE registers and FLAG bits, for the live GTE and its tests.
#pragma once

#include "common.h"

// Data registers (psxRegs->CP2D).
enum gteDataReg : u32 {
  GTE_VXY0 = 0,
  GTE_VZ0 = 1,
  GTE_VXY1 = 2,
  GTE_VZ1 = 3,
  GTE_VXY2 = 4,
  GTE_VZ2 = 5,
  GTE_RGBC = 6,
  GTE_OTZ = 7,
  GTE_IR0 = 8,
  GTE_IR1 = 9,
  GTE_IR2 = 10,
  GTE_IR3 = 11,
  GTE_SXY0 = 12,
  GTE_SXY1 = 13,
  GTE_SXY2 = 14,
  GTE_SXYP = 15,
  GTE_SZ0 = 16,
  GTE_SZ1 = 17,
  GTE_SZ2 = 18,
  GTE_SZ3 = 19,
  GTE_RGB0 = 20,
  GTE_RGB1 = 21,
  GTE_RGB2 = 22,
  GTE_RES1 = 23,
  GTE_MAC0 = 24,
  GTE_MAC1 = 25,
  GTE_MAC2 = 26,
  GTE_MAC3 = 27,
  GTE_IRGB = 28,
  GTE_ORGB = 29,
  GTE_LZCS = 30,
  GTE_LZCR = 31,
};

// Control registers (psxRegs->CP2C).
enum gteCtrlReg : u32 {
  GTE_R11R12 = 0,
  GTE_R13R21 = 1,
  GTE_R22R23 = 2,
  GTE_R31R32 = 3,
  GTE_R33 = 4,
  GTE_TRX = 5,
  GTE_TRY = 6,
  GTE_TRZ = 7,
  GTE_L11L12 = 8,
  GTE_L13L21 = 9,
  GTE_L22L23 = 10,
  GTE_L31L32 = 11,
  GTE_L33 = 12,
  GTE_RBK = 13,
  GTE_GBK = 14,
  GTE_BBK = 15,
  GTE_LR1LR2 = 16,
  GTE_LR3LG1 = 17,
  GTE_LG2LG3 = 18,
  GTE_LB1LB2 = 19,
  GTE_LB3 = 20,
  GTE_RFC = 21,
  GTE_GFC = 22,
  GTE_BFC = 23,
  GTE_OFX = 24,
  GTE_OFY = 25,
  GTE_H = 26,
  GTE_DQA = 27,
  GTE_DQB = 28,
  GTE_ZSF3 = 29,
  GTE_ZSF4 = 30,
  GTE_FLAG = 31,
};

// FLAG bits of the live GTE.
constexpr u32 kGteFlagError = 0x80000000;      // summary of kGteFlagSummaryMask
constexpr u32 kGteFlagMac1Pos = 0x40000000;    // MAC1's 44-bit sum above 2^43 - 1
constexpr u32 kGteFlagMac2Pos = 0x20000000;
constexpr u32 kGteFlagMac3Pos = 0x10000000;
constexpr u32 kGteFlagMac1Neg = 0x08000000;    // MAC1's 44-bit sum below -2^43
constexpr u32 kGteFlagMac2Neg = 0x04000000;
constexpr u32 kGteFlagMac3Neg = 0x02000000;
constexpr u32 kGteFlagIr1 = 0x01000000;        // IR1 or a first component saturated
constexpr u32 kGteFlagIr2 = 0x00800000;
constexpr u32 kGteFlagIr3 = 0x00400000;
constexpr u32 kGteFlagColR = 0x00200000;       // colour FIFO bytes saturated to 0..255
constexpr u32 kGteFlagColG = 0x00100000;
constexpr u32 kGteFlagColB = 0x00080000;
constexpr u32 kGteFlagSz3Otz = 0x00040000;     // SZ3 or OTZ saturated to 0..0xFFFF
constexpr u32 kGteFlagDivide = 0x00020000;     // perspective division overflow
constexpr u32 kGteFlagMac0Pos = 0x00010000;    // a MAC0 sum above 2^31 - 1
constexpr u32 kGteFlagMac0Neg = 0x00008000;    // a MAC0 sum below -2^31
constexpr u32 kGteFlagSx2 = 0x00004000;        // SX2 saturated to -0x400..0x3FF
constexpr u32 kGteFlagSy2 = 0x00002000;
constexpr u32 kGteFlagIr0 = 0x00001000;        // IR0 saturated to 0..0x1000
constexpr u32 kGteFlagSummaryMask = 0x7F87E000;

// Fields of a GTE command word.
inline u32 gteFunct(u32 code) { return code & 0x3F; }
inline u32 gteSf(u32 code) { return (code >> 19) & 1; }
inline u32 gteMx(u32 code) { return (code >> 17) & 3; }
inline u32 gteV(u32 code) { return (code >> 15) & 3; }
inline u32 gteCv(u32 code) { return (code >> 13) & 3; }
inline u32 gteLm(u32 code) { return (code >> 10) & 1; }
