// Disc boot loading (the disc's ISO 9660 file system, SYSTEM.CNF and the
// PS-X EXE boot program) and save states.
//
// Disc images and state files are outside input: directory records are
// checked within their sector, the boot line is scanned as a terminated
// string, programs are copied only within RAM, and a state file is checked
// whole before any of it reaches the machine.
#include "misc.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "bios.h"
#include "cdr/oldversion/cdriso.h"
#include "components.h"
#include "freeze.h"
#include "gpuAPI/gpuAPI.h"
#include "mem.h"
#include "r3000a_new.h"
#include "spu.h"

namespace {

constexpr u32 kIsoSector = 2048;
constexpr u32 kPvdSector = 16;
constexpr u32 kPvdRootRecord = 156;
constexpr u32 kMaxMinute = 255;  // a disc time keeps the minute in one byte

// Fields of a directory record.
constexpr u32 kRecExtent = 2;
constexpr u32 kRecSize = 10;
constexpr u32 kRecFlags = 25;
constexpr u32 kRecNameLen = 32;
constexpr u32 kRecName = 33;
constexpr u8 kRecFlagDirectory = 2;

constexpr char kBootFormatRoot[] = "BOOT = cdrom:\\%255s";
constexpr char kBootFormatBare[] = "BOOT = cdrom:%255s";


// A directory on the disc: its first sector and its size in bytes.
struct IsoDir {
  u32 extent;
  u32 size;
};

// What a directory search found.
enum IsoLookup { kIsoFound = 0, kIsoMissing = -1, kIsoReadError = -2 };

}  // namespace

void mmssdd(const u8* b, u8* p) {
  u32 v = le32(b) + 150;
  p[0] = (u8)(v / 4500);
  p[1] = (u8)((v % 4500) / 75);
  p[2] = (u8)(v % 75);
}

static bool sectorTime(u32 sector, u8* time) {
  u8 b[4] = {(u8)sector, (u8)(sector >> 8), (u8)(sector >> 16), (u8)(sector >> 24)};
  if (sector > kMaxMinute * 4500 + 4499 - 150) return false;
  mmssdd(b, time);
  return true;
}

static void incTime(u8* time) {
  if (++time[2] == 75) {
    time[2] = 0;
    if (++time[1] == 60) {
      time[1] = 0;
      ++time[0];
    }
  }
}

// The 2048 data bytes of the sector at time, or null when it cannot be read.
static const u8* readSectorData(u8* time) {
  if (CDR_readTrack(time) != 0) return nullptr;
  const u8* buf = CDR_getBuffer();
  return buf ? buf + kCdrUserDataOffset : nullptr;
}

static bool readRoot(IsoDir* root) {
  u8 time[4];
  sectorTime(kPvdSector, time);
  const u8* pvd = readSectorData(time);
  if (!pvd) return false;
  root->extent = le32(pvd + kPvdRootRecord + kRecExtent);
  root->size = le32(pvd + kPvdRootRecord + kRecSize);
  return true;
}

// Whether the name of a record (len bytes) equals the first len characters of s.
static bool nameIsPrefixOf(const char* name, u32 len, const char* s, size_t slen) {
  return slen >= len && strncasecmp(name, s, len) == 0;
}

// Walks filename (parts separated by '\\') from dir. Zero padding ends a
// sector, not the directory: every sector of the directory's recorded size is
// searched. A file matches when its name begins with the rest of the path, so
// "SLUS_123.45" finds "SLUS_123.45;1".
//
// The disc is outside input: a directory the walk has already entered is not
// entered again, and one lookup reads at most as many sectors as the image
// holds, so a disc of looping or oversized directories fails the lookup
// instead of reading the image over and over.
static IsoLookup isoFind(IsoDir dir, u8* time, const char* filename) {
  constexpr u32 kMaxDepth = 128;  // a 255-character path has at most 128 parts
  u32 visited[kMaxDepth];
  u32 depth = 0;
  u32 budget = CDR_sectorCount();
  const char* path = filename;
  for (;;) {
    for (u32 i = 0; i < depth; i++)
      if (visited[i] == dir.extent) return kIsoMissing;
    if (depth == kMaxDepth) return kIsoMissing;
    visited[depth++] = dir.extent;
    size_t rest = strlen(path);
    bool descended = false;
    u32 sectors = dir.size ? (u32)(((u64)dir.size + kIsoSector - 1) / kIsoSector) : 1;
    for (u32 s = 0; s < sectors && !descended; s++) {
      if (budget == 0) {
        CORVANE_LOG("the disc's directories hold more sectors than its image: lookup of %s abandoned\n",
                    filename);
        return kIsoReadError;
      }
      budget--;
      u8 t[4];
      if (!sectorTime(dir.extent + s, t)) return kIsoReadError;
      const u8* data = readSectorData(t);
      if (!data) return kIsoReadError;
      u8 sec[kIsoSector];
      memcpy(sec, data, kIsoSector);  // the reader's buffer changes with the next read
      for (u32 i = 0; i + kRecName <= kIsoSector;) {
        const u8* rec = sec + i;
        u32 len = rec[0];
        u32 nameLen = rec[kRecNameLen];
        if (len == 0) break;
        if (len < kRecName + nameLen || i + len > kIsoSector) break;  // damaged: the sector ends here
        const char* name = (const char*)rec + kRecName;
        if (rec[kRecFlags] & kRecFlagDirectory) {
          if (nameLen > 0 && nameIsPrefixOf(name, nameLen, path, rest) && path[nameLen] == '\\') {
            dir.extent = le32(rec + kRecExtent);
            dir.size = le32(rec + kRecSize);
            path += nameLen + 1;
            descended = true;
            break;
          }
        } else if (rest > 0 && rest <= nameLen && strncasecmp(name, path, rest) == 0) {
          if (!sectorTime(le32(rec + kRecExtent), time)) return kIsoReadError;
          return kIsoFound;
        }
        i += len;
      }
    }
    if (!descended) return kIsoMissing;
  }
}

s32 GetCdromFile(u32 dirExtent, u32 dirSize, u8* time, const char* filename) {
  return isoFind(IsoDir{dirExtent, dirSize}, time, filename) == kIsoFound ? 0 : -1;
}

// Scans the boot name out of the first sector of SYSTEM.CNF with fmt.
static bool scanBootName(const u8* cnf, const char* fmt, char* name) {
  char text[kIsoSector + 1];
  memcpy(text, cnf, kIsoSector);
  text[kIsoSector] = '\0';
  return sscanf(text, fmt, name) == 1;
}

// Finds the program that the disc's SYSTEM.CNF;1 names. With no SYSTEM.CNF
// *hasCnf is false and name is empty.
static IsoLookup findBootProgram(const IsoDir& root, u8* time, char* name, bool* hasCnf) {
  name[0] = '\0';
  IsoLookup r = isoFind(root, time, "SYSTEM.CNF;1");
  *hasCnf = (r == kIsoFound);
  if (r != kIsoFound) return r;
  const u8* data = readSectorData(time);
  if (!data) return kIsoReadError;
  u8 cnf[kIsoSector];
  memcpy(cnf, data, kIsoSector);
  for (const char* fmt : {kBootFormatRoot, kBootFormatBare}) {
    if (!scanBootName(cnf, fmt, name)) continue;
    r = isoFind(root, time, name);
    if (r != kIsoMissing) return r;
  }
  return kIsoMissing;
}

// The lookup of the program a disc boots, as its SYSTEM.CNF;1 names it: the
// root directory, the name found there (empty without SYSTEM.CNF), the
// program's time when found, and where the lookup ended (a read error when
// even the root cannot be read).
struct BootLookup {
  IsoDir root;
  u8 time[4];
  char name[256];
  bool hasCnf;
  IsoLookup result;
};

static void lookupBoot(BootLookup* b) {
  b->name[0] = '\0';
  b->hasCnf = false;
  b->result = readRoot(&b->root) ? findBootProgram(b->root, b->time, b->name, &b->hasCnf) : kIsoReadError;
}

s32 CheckCdrom() {
  BootLookup b;
  lookupBoot(&b);
  if (b.result == kIsoReadError) return -1;
  if (b.result == kIsoMissing && b.hasCnf) return 0;  // the named program is not there: timing unchanged
  if (Config.PsxAuto) Config.PsxType = strstr(b.name, "ES") ? 1 : 0;
  return 0;
}

bool ExeHasId(const void* image, size_t size) {
  return image && size >= 8 && memcmp(image, "PS-X EXE", 8) == 0;
}

void ExeParseHeader(const u8* sector, EXE_HEADER* head) {
  memcpy(head->id, sector, sizeof(head->id));
  u32* fields[] = {&head->text,    &head->data,    &head->pc0,     &head->gp0,     &head->t_addr,
                   &head->t_size,  &head->d_addr,  &head->d_size,  &head->b_addr,  &head->b_size,
                   &head->s_addr,  &head->s_size,  &head->SavedSP, &head->SavedFP, &head->SavedGP,
                   &head->SavedRA, &head->SavedS0};
  static_assert(sizeof(fields) / sizeof(fields[0]) * 4 + 8 == sizeof(EXE_HEADER), "every field");
  for (u32 i = 0; i < sizeof(fields) / sizeof(fields[0]); i++) *fields[i] = le32(sector + 8 + 4 * i);
}

s32 LoadExe(const EXE_HEADER& head, ExeBodyReader read, void* ctx, bool setRegisters, const char** error) {
  const char* unused;
  const char** why = error ? error : &unused;
  u8* dst = nullptr;
  if (head.t_size > 0) {
    dst = psxMemRamSpan(head.t_addr, head.t_size);  // programs go into RAM only
    if (!dst) {
      CORVANE_LOG("program body at %08x of %u bytes does not fit in RAM\n", head.t_addr, head.t_size);
      *why = "body does not fit in guest RAM at its load address";
      return -1;
    }
    u32 room = (u32)((u8*)psxM + kPsxRamSize - dst);
    if (!read(ctx, dst, head.t_size, room)) {
      *why = "body cannot be read";
      return -1;
    }
    // Translated code of what was there before must not run again.
    if (psxCpu) psxCpu->Clear(head.t_addr, (head.t_size + 3) / 4);
  }
  if (setRegisters) {
    psxRegs->pc = head.pc0;
    psxRegs->GPR.n.gp = head.gp0;
    psxRegs->GPR.n.sp = head.s_addr ? head.s_addr : kExeDefaultStack;
  }
  return 0;
}

namespace {

// The body from the disc: the sectors after the header sector at time,
// each copied whole (the last one cut at the end of RAM).
bool readDiscBody(void* ctx, u8* dst, u32 size, u32 room) {
  u8* time = (u8*)ctx;
  for (u32 done = 0; done < size; done += kIsoSector) {
    incTime(time);
    const u8* sec = readSectorData(time);
    if (!sec) return false;
    memcpy(dst + done, sec, std::min(room - done, kIsoSector));
  }
  return true;
}

// The body from a host file, which stands at its header sector.
bool readFileBody(void* ctx, u8* dst, u32 size, u32) {
  FILE* f = (FILE*)ctx;
  return fseek(f, kExeHeaderSector, SEEK_SET) == 0 && fread(dst, 1, size, f) == size;
}

// The body from an image in host memory, checked whole beforehand.
bool readImageBody(void* ctx, u8* dst, u32 size, u32) {
  memcpy(dst, (const u8*)ctx + kExeHeaderSector, size);
  return true;
}

}  // namespace

s32 LoadExeImage(const void* image, size_t size, const char** error) {
  const char* unused;
  const char** why = error ? error : &unused;
  if (!ExeHasId(image, size)) {
    *why = "not a PS-X EXE (no \"PS-X EXE\" identification)";
    return -1;
  }
  if (size < kExeHeaderSector) {
    *why = "shorter than its 2048-byte header sector";
    return -1;
  }
  EXE_HEADER h;
  ExeParseHeader((const u8*)image, &h);
  if (h.t_size > size - kExeHeaderSector) {
    *why = "body shorter than the size its header gives";
    return -1;
  }
  return LoadExe(h, readImageBody, const_cast<void*>(image), true, error);
}

// Loads the program whose header sector is at time: the header into *head
// (left as it is when head is null or the load fails), the body to t_addr.
static s32 loadProgram(u8* time, EXE_HEADER* head, bool setRegisters) {
  const u8* data = readSectorData(time);
  if (!data) return -1;
  EXE_HEADER h;
  ExeParseHeader(data, &h);
  if (LoadExe(h, readDiscBody, time, setRegisters) != 0) return -1;
  if (head) *head = h;
  return 0;
}

// Finds the program the disc boots: the one its SYSTEM.CNF;1 names, or
// PSX.EXE;1 on a disc without SYSTEM.CNF.
static bool findDiscProgram(u8* time) {
  BootLookup b;
  lookupBoot(&b);
  if (b.result == kIsoMissing && !b.hasCnf) b.result = isoFind(b.root, b.time, "PSX.EXE;1");
  memcpy(time, b.time, sizeof(b.time));
  return b.result == kIsoFound;
}

s32 LoadCdrom() {
  if (!Config.HLE) {
    psxRegs->pc = psxRegs->GPR.n.ra;
    return 0;
  }
  u8 time[4];
  if (!findDiscProgram(time)) return -1;
  return loadProgram(time, nullptr, true);
}

s32 CheckDisc(const char* path) {
  if (!path) return -1;
  CDR_setAside();
  char* running = packfile;
  packfile = const_cast<char*>(path);
  u8 time[4];
  bool ok = CDR_open() == 0 && findDiscProgram(time);
  if (ok) {
    // The header and every sector of the body must be there, and the body
    // no larger than RAM (the loader refuses more).
    const u8* data = readSectorData(time);
    EXE_HEADER h;
    if (data) ExeParseHeader(data, &h);
    ok = data != nullptr && h.t_size <= kPsxRamSize;
    for (u32 done = 0; ok && done < h.t_size; done += kIsoSector) {
      incTime(time);
      ok = readSectorData(time) != nullptr;
    }
  }
  if (!ok) CORVANE_LOG("%s: no disc image with a boot program that can be read\n", path);
  packfile = running;
  CDR_takeBack();
  return ok ? 0 : -1;
}

s32 LoadCdromFile(char* filename, EXE_HEADER* head) {
  char exename[256];
  if (!filename || sscanf(filename, "cdrom:\\%255s", exename) != 1) return -1;
  IsoDir root;
  if (!readRoot(&root)) return -1;
  u8 time[4];
  if (isoFind(root, time, exename) != kIsoFound) return -1;
  return loadProgram(time, head, false);
}

int PSXGetFileType(FILE* f) {
  long pos = ftell(f);
  u8 buf[kIsoSector] = {};
  size_t n = fread(buf, 1, sizeof(buf), f);
  fseek(f, pos, SEEK_SET);
  if (n >= 8 && memcmp(buf, "PS-X EXE", 8) == 0) return 1;
  if (n >= 3 && buf[0] == 'C' && buf[1] == 'P' && buf[2] == 'E') return 2;
  return 4;
}

s32 Load(char* ExePath) {
  FILE* f = fopen(ExePath, "rb");
  if (!f) {
    SysMessage("Error opening file: %s", ExePath);
    return -1;
  }
  s32 ret = -1;
  switch (PSXGetFileType(f)) {
    case 1: {
      u8 h[sizeof(EXE_HEADER)];
      if (fread(h, 1, sizeof(h), f) != sizeof(h)) break;
      EXE_HEADER head;
      ExeParseHeader(h, &head);
      ret = LoadExe(head, readFileBody, f, true);
      break;
    }
    case 2:
      SysMessage("CPE files not supported");
      break;
    default:
      SysMessage("This file is not a psx file");
      break;
  }
  fclose(f);
  return ret;
}

// ---------------------------------------------------------------------------
// Save states

namespace {

constexpr char PsxHeader[32] = "PSX STATE";
constexpr u32 kStateHeaderCompared = 9;
constexpr u32 kStateReserved = 0x9000;
constexpr u32 kStateGpuOffset = 2724808;
constexpr u32 kStateSpuLengthOffset = 3774416;
constexpr u32 kStateSectionsOffset = kStateSpuLengthOffset + 4 + sizeof(SPUFreeze_t);
constexpr u32 kStatePathMax = 255;

static_assert(32 + kStateReserved + kPsxRamSize + kPsxRomSize + kPsxPageSize == 2723872, "layout");
static_assert(2723872 + sizeof(psxRegisterFile) == kStateGpuOffset, "layout");
static_assert(kStateGpuOffset + sizeof(GPUFreeze) == kStateSpuLengthOffset, "layout");

// The whole file: the fixed part, then every device's section.
u32 stateSize() {
  u32 size = kStateSectionsOffset;
  for (const psxDevice& d : psxDevices) size += d.stateSize;
  return size;
}

u8 stateScratch[65536];

bool gzPut(gzFile f, const void* p, u32 len) {
  const u8* b = (const u8*)p;
  while (len > 0) {
    u32 n = len < 0x40000000 ? len : 0x40000000;
    if (gzwrite(f, b, n) != (int)n) return false;
    b += n;
    len -= n;
  }
  return true;
}

bool gzPutZeros(gzFile f, u32 len) {
  memset(stateScratch, 0, sizeof(stateScratch));
  while (len > 0) {
    u32 n = len < sizeof(stateScratch) ? len : (u32)sizeof(stateScratch);
    if (!gzPut(f, stateScratch, n)) return false;
    len -= n;
  }
  return true;
}

bool gzGet(gzFile f, void* p, u32 len) { return gzread(f, p, len) == (int)len; }

bool gzSkip(gzFile f, u32 len) {
  while (len > 0) {
    u32 n = len < sizeof(stateScratch) ? len : (u32)sizeof(stateScratch);
    if (!gzGet(f, stateScratch, n)) return false;
    len -= n;
  }
  return true;
}

bool machineReady() { return psxM && psxR && psxH && psxRegs; }

// Runs one device's freeze function and checks that it wrote or read its
// whole section. A device not yet in the program moves nothing; its section
// is then written as zero bytes and skipped on loading, so the file keeps
// its layout.
bool deviceSection(gzFile f, const psxDevice& d, s32 mode) {
  if (!d.freeze) return true;
  z_off_t before = gztell(f);
  if (d.freeze(f, mode) < 0) {
    CORVANE_LOG("state: the %s section failed\n", d.name);
    return false;
  }
  z_off_t moved = gztell(f) - before;
  if (moved == 0) return mode == kFreezeWrite ? gzPutZeros(f, d.stateSize) : gzSkip(f, d.stateSize);
  if (moved != (z_off_t)d.stateSize) {
    CORVANE_LOG("state: the %s section is %ld bytes, not %u\n", d.name, (long)moved, d.stateSize);
    return false;
  }
  return true;
}

bool writeState(gzFile f) {
  if (!gzPut(f, PsxHeader, sizeof(PsxHeader)) || !gzPutZeros(f, kStateReserved)) return false;
  // The HLE BIOS keeps its kernel state in the ROM image it stands in for.
  if (Config.HLE) psxBiosFreeze(1);
  if (!gzPut(f, psxM, kPsxRamSize) || !gzPut(f, psxR, kPsxRomSize) || !gzPut(f, psxH, kPsxPageSize)) return false;
  if (!gzPut(f, psxRegs, sizeof(psxRegisterFile))) return false;

  GPUFreeze* gpu = (GPUFreeze*)calloc(1, sizeof(GPUFreeze));
  if (!gpu) return false;
  gpu->Version = 1;
  GPU_freeze(true, gpu);
  bool ok = gzPut(f, gpu, sizeof(GPUFreeze));
  free(gpu);
  if (!ok) return false;

  SPUFreeze_t* spu = (SPUFreeze_t*)calloc(1, sizeof(SPUFreeze_t));
  if (!spu) return false;
  SPU_freeze(2, spu);
  u32 size = spu->ulFreezeSize;
  if (size != sizeof(SPUFreeze_t)) {
    CORVANE_LOG("state: the sound record is %u bytes, not %u\n", size, (u32)sizeof(SPUFreeze_t));
    free(spu);
    return false;
  }
  memset(spu, 0, sizeof(SPUFreeze_t));
  SPU_freeze(1, spu);
  u8 len[4] = {(u8)size, (u8)(size >> 8), (u8)(size >> 16), (u8)(size >> 24)};
  ok = gzPut(f, len, 4) && gzPut(f, spu, sizeof(SPUFreeze_t));
  free(spu);
  if (!ok) return false;

  for (const psxDevice& d : psxDevices)
    if (!deviceSection(f, d, kFreezeWrite)) return false;
  return true;
}

// Reads the whole file once without touching the machine: the header, the
// exact length, the GPU record's version, the sound record's length, every
// device section as its device reads it (into a record aside) and the gzip
// checksum must all be right.
bool checkStateFile(gzFile f) {
  auto damaged = [f] {
    int err;
    CORVANE_LOG("state: damaged file (%s)\n", gzerror(f, &err));
    return false;
  };
  u32 pos = 0;
  u8 gpuVersion[4] = {}, spuLength[4] = {};
  while (pos < kStateSectionsOffset) {
    u32 want = std::min((u32)sizeof(stateScratch), kStateSectionsOffset - pos);
    int n = gzread(f, stateScratch, want);
    if (n < 0) return damaged();
    if (pos == 0 && (n < (int)kStateHeaderCompared || memcmp(stateScratch, PsxHeader, kStateHeaderCompared) != 0)) {
      CORVANE_LOG("state: not a state file\n");
      return false;
    }
    if (n == 0) {
      CORVANE_LOG("state: file of %u bytes, not %u\n", pos, stateSize());
      return false;
    }
    for (u32 i = 0; i < 4; i++) {
      u64 g = (u64)kStateGpuOffset + i, s = (u64)kStateSpuLengthOffset + i;
      if (g >= pos && g < (u64)pos + n) gpuVersion[i] = stateScratch[g - pos];
      if (s >= pos && s < (u64)pos + n) spuLength[i] = stateScratch[s - pos];
    }
    pos += (u32)n;
  }
  if (le32(gpuVersion) != 1) {
    CORVANE_LOG("state: GPU record of version %u\n", le32(gpuVersion));
    return false;
  }
  if (le32(spuLength) != sizeof(SPUFreeze_t)) {
    CORVANE_LOG("state: sound record of %u bytes, not %u\n", le32(spuLength), (u32)sizeof(SPUFreeze_t));
    return false;
  }
  for (const psxDevice& d : psxDevices)
    if (!deviceSection(f, d, kFreezeCheck)) return false;
  // Nothing may follow the last section, and reading to the end checks the sum.
  int n = gzread(f, stateScratch, 1);
  if (n < 0) return damaged();
  if (n > 0) {
    CORVANE_LOG("state: file longer than a state\n");
    return false;
  }
  return true;
}

bool readState(gzFile f) {
  if (!gzSkip(f, sizeof(PsxHeader)) || !gzSkip(f, kStateReserved)) return false;
  if (!gzGet(f, psxM, kPsxRamSize) || !gzGet(f, psxR, kPsxRomSize) || !gzGet(f, psxH, kPsxPageSize)) return false;
  psxBiosStateLoaded();
  if (!gzGet(f, psxRegs, sizeof(psxRegisterFile))) return false;

  GPUFreeze* gpu = (GPUFreeze*)malloc(sizeof(GPUFreeze));
  if (!gpu) return false;
  bool ok = gzGet(f, gpu, sizeof(GPUFreeze)) && gpu->Version == 1;
  if (ok) GPU_freeze(false, gpu);
  free(gpu);
  if (!ok) return false;

  u8 len[4];
  if (!gzGet(f, len, 4) || le32(len) != sizeof(SPUFreeze_t)) return false;
  SPUFreeze_t* spu = (SPUFreeze_t*)malloc(sizeof(SPUFreeze_t));
  if (!spu) return false;
  ok = gzGet(f, spu, sizeof(SPUFreeze_t));
  if (ok) SPU_freeze(0, spu);
  free(spu);
  if (!ok) return false;

  for (const psxDevice& d : psxDevices)
    if (!deviceSection(f, d, kFreezeRead)) return false;
  return true;
}

gzFile openStateForReading(const char* file) {
  if (!file || strlen(file) > kStatePathMax) return nullptr;
  int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  gzFile f = gzdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}

}  // namespace

// The state is written under a temporary name beside its own and renamed
// only once it is complete and on the disk: a save that fails or is cut off
// (the battery, a kill) leaves no file under a state's name, and the states
// already there are never opened for writing.
s32 SaveState(char* file) {
  if (!file || strlen(file) > kStatePathMax || !machineReady()) return -1;
  struct stat st;
  if (lstat(file, &st) == 0) {  // never over an existing file or through a link
    CORVANE_LOG("state: %s is there already\n", file);
    return -1;
  }
  char temp[kStatePathMax + 8];
  if (!SysFormatPath(temp, sizeof(temp), "%s.XXXXXX", file)) return -1;
  int fd = mkstemp(temp);
  if (fd < 0) {
    CORVANE_LOG("state: cannot create a file beside %s (%s)\n", file, strerror(errno));
    return -1;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fchmod(fd, 0644);
  int syncFd = dup(fd);
  gzFile f = gzdopen(fd, "wb");
  if (!f) close(fd);
  bool ok = f && syncFd >= 0 && writeState(f);
  if (f && gzclose(f) != Z_OK) ok = false;
  const char* step = ok ? nullptr : "writing";
  if (ok && fsync(syncFd) != 0) step = "flushing to the disk";
  if (syncFd >= 0) close(syncFd);
  // A name taken while the state was written is not replaced.
  if (!step && lstat(file, &st) == 0) {
    errno = EEXIST;
    step = "naming";
  }
  if (!step && rename(temp, file) != 0) step = "naming";
  if (step) {
    CORVANE_LOG("state: %s %s failed (%s); nothing is left under its name\n", step, file, strerror(errno));
    unlink(temp);
    return -1;
  }
  return 0;
}

s32 LoadState(char* file) {
  gzFile f = openStateForReading(file);
  if (!f) return -1;
  if (psxCpu) psxCpu->Reset();
  bool ok = machineReady() && checkStateFile(f) && gzrewind(f) == 0 && readState(f);
  gzclose(f);
  return ok ? 0 : -1;
}

// The whole check of LoadState, and nothing of the machine changes: the
// running game goes on if the state turns out unusable.
s32 CheckState(char* file) {
  gzFile f = openStateForReading(file);
  if (!f) {
    CORVANE_LOG("state: cannot open %s (%s)\n", file ? file : "(none)", strerror(errno));
    return -1;
  }
  bool ok = checkStateFile(f);
  gzclose(f);
  return ok ? 0 : -1;
}
