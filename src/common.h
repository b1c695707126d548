// Shared types, the configuration record and the host hooks every layer uses.
#pragma once

#include <cstdint>
#include <cstdio>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

// Guest memory and registers are kept in host byte order (memcpy of whole
// words): the host must be little-endian, as the guest is.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "corvane runs on little-endian hosts only");

// Little-endian fields of guest memory and of files, read and written byte by
// byte so that alignment and host byte order never matter.
inline u16 le16(const u8* p) { return (u16)(p[0] | (p[1] << 8)); }
inline u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }
inline void le16w(u8* p, u16 v) {
  p[0] = (u8)v;
  p[1] = (u8)(v >> 8);
}
inline void le32w(u8* p, u32 v) {
  p[0] = (u8)v;
  p[1] = (u8)(v >> 8);
  p[2] = (u8)(v >> 16);
  p[3] = (u8)(v >> 24);
}

// The one configuration record; main clears it whole and then sets the defaults.
struct ConfigRecord {
  char Mcd1[256];
  char Mcd2[256];
  char Bios[256];
  char BiosDir[256];
  s32 Xa;
  s32 Sio;
  s32 Mdec;
  s32 PsxAuto;
  s32 PsxType;
  s32 QKeys;
  s32 Cdda;
  s32 Cpu;
  s32 PsxOut;
  s32 SpuIrq;
  s32 RCntFix;
  s32 VSyncWA;
  s32 HLE;
};
static_assert(sizeof(ConfigRecord) == 1076, "ConfigRecord layout");

extern ConfigRecord Config;
extern char gamepath[256];
extern s32 corvane_emulating;
extern char __sysmsg[1024];

// Sets the defaults of a freshly started program (clears Config whole first).
void SysSetDefaults();
// Changes into the directory of the program file named by argv0 and records
// the current directory in gamepath ("./" when it cannot be read).
void SysChangeWorkingDirectory(const char* argv0);
// Formats into dst of size n; returns false (and leaves dst empty) when the
// result would not fit. Paths are refused rather than silently cut.
bool SysFormatPath(char* dst, size_t n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// True when name ends in ext, compared without regard to case.
bool SysHasExtension(const char* name, const char* ext);

void SysPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void SysMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int SysInit();
void SysReset();
void SysClose();
void SysRunGui();

// The program's start-up and run (main forwards to it).
int corvane_main(int argc, char** argv);

// The debug log "debug.txt" (opened by gp2x_init, closed by gp2x_deinit).
extern FILE* fdbg;
void SysLogLine(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
#define CORVANE_LOG(...) SysLogLine(__FILE__, __LINE__, __VA_ARGS__)
