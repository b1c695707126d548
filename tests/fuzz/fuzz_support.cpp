#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cdr/oldversion/cdriso.h"
#include "components.h"
#include "fakes.h"
#include "host.h"
#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"
#include "sdl/minimal.h"
#include "spu.h"

namespace {

void configure() {
  SysSetDefaults();
  Config.HLE = 1;  // no BIOS image: nothing runs before what the input drives
  Config.Cpu = 1;  // the interpreter
}

[[noreturn]] void finding(const char* what, size_t at) {
  fprintf(stderr, "fuzz: %s changed at byte %zu\n", what, at);
  abort();
}

// Runs over some 70 KB after every input: kept out of the fuzzer's coverage
// and comparison tracing, which made it a fifth of a run's time.
__attribute__((no_sanitize("coverage"))) void checkZero(const char* what, const void* p, size_t n) {
  const u8* b = (const u8*)p;
  for (size_t i = 0; i < n; i++)
    if (b[i]) finding(what, i);
}

std::string g_disc;
char g_workDir[32];

// Removes the process's own directory and the scratch files in it.
void removeWorkDir() {
  if (chdir("..") != 0) return;
  if (DIR* d = opendir(g_workDir)) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string f = std::string(g_workDir) + "/" + e->d_name;
      unlink(f.c_str());
    }
    closedir(d);
  }
  rmdir(g_workDir);
}

// Every process works in a directory of its own below the run directory:
// the workers of a forked run would otherwise write and read the same
// scratch files at once. A process that ends on a finding leaves its files.
void enterWorkDir() {
  snprintf(g_workDir, sizeof(g_workDir), "proc-%d", (int)getpid());
  if (mkdir(g_workDir, 0755) != 0 || chdir(g_workDir) != 0) abort();
  atexit(removeWorkDir);
}

// Guest work on the GPU has no bound of its own: a guest can send the same
// RAM again and again, every packet a full-screen fill, or ask the BIOS for
// an image of 2^31 words, as it could keep a console's GPU busy. Each input
// may hand the GPU this many words, by any path, and walk this many lists;
// the rest is dropped, so that a timeout means a hang.
constexpr u32 kGpuWordsPerInput = 1u << 14;
constexpr u32 kGpuListsPerInput = 4;
u32 g_gpuWords, g_gpuLists;
void (*realWriteData)(u32);
void (*realWriteDataMem)(u32*, s32);
void (*realReadDataMem)(u32*, s32);
void (*realDmaChain)(u32*, u32);

s32 gpuTake(s32 n) {
  if (n <= 0) return n;
  u32 take = (u32)n < g_gpuWords ? (u32)n : g_gpuWords;
  g_gpuWords -= take;
  return (s32)take;
}
void budgetWriteData(u32 w) {
  if (gpuTake(1) == 1) realWriteData(w);
}
void budgetWriteDataMem(u32* p, s32 n) { realWriteDataMem(p, gpuTake(n)); }
void budgetReadDataMem(u32* p, s32 n) { realReadDataMem(p, gpuTake(n)); }
void budgetDmaChain(u32* ram, u32 start) {
  if (g_gpuLists == 0) return;
  g_gpuLists--;
  realDmaChain(ram, start);
}

void bindGpuBudget() {
  realWriteData = GPU_writeData;
  realWriteDataMem = GPU_writeDataMem;
  realReadDataMem = GPU_readDataMem;
  realDmaChain = GPU_dmaChain;
  GPU_writeData = budgetWriteData;
  GPU_writeDataMem = budgetWriteDataMem;
  GPU_readDataMem = budgetReadDataMem;
  GPU_dmaChain = budgetDmaChain;
}

}  // namespace

// Start-up messages wait seconds for the user to read them: not here.
[[maybe_unused]] static const bool noWaits = (hostServices.delay = [](u32) {}, true);

bool fuzzMachineOnce() {
  static int started = -1;
  if (started >= 0) return started == 1;
  started = 0;
  enterWorkDir();
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  configure();
  gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
  if (psxInit() != 0) return false;
  if (!GPU_SelectPluggin(0)) return false;
  bindGpuBudget();
  GPU_init();
  SPU_init();
  started = 1;
  return true;
}

void fuzzMachineReset() {
  configure();
  psxCpu = &psxInt;
  psxReset();
  // The machine reset leaves the GPU alone, and its own reset keeps a packet
  // under way: without these an input went on with the previous one's half
  // packet and video memory, and its cost could not be reproduced alone.
  GPU_writeStatus(0x00000000);
  GPU_writeStatus(0x01000000);  // the command buffer and any transfer
  memset(GPU_FrameBuffer, 0, kVramPixels * sizeof(u16));
  g_gpuWords = kGpuWordsPerInput;
  g_gpuLists = kGpuListsPerInput;
}

std::string fuzzWriteFile(const char* name, const std::vector<u8>& data) {
  FILE* f = fopen(name, "wb");
  if (!f) abort();
  if (!data.empty() && fwrite(data.data(), 1, data.size(), f) != data.size()) abort();
  if (fclose(f) != 0) abort();
  return name;
}

void fuzzCheckGuards() {
  // RAM is an mmap of whole host pages, which AddressSanitizer does not
  // watch: the guard tail and the rest of its last page must stay zero.
  long page = sysconf(_SC_PAGESIZE);
  size_t mapped = ((kPsxRamSize + kPsxGuardTail + page - 1) / page) * page;
  checkZero("RAM guard", psxM + kPsxRamSize, mapped - kPsxRamSize);
  checkZero("ROM guard", psxR + kPsxRomSize, kPsxGuardTail);
  checkZero("I/O page guard", psxH + kPsxPageSize, kPsxGuardTail);
  checkZero("parallel-port guard", psxP + kPsxPageSize, kPsxGuardTail);
  checkZero("zero page", psxNULLread, kPsxPageSize + kPsxGuardTail);
  checkZero("video memory guard", GPU_FrameBuffer + kVramPixels, kVramGuardPixels * sizeof(u16));
}

std::vector<u8> fuzzRawImage(const std::vector<u8>& data, u32 lead, u32 from) {
  const u32 payload = from == kRawFromSubheader ? kCdrSectorSize - from : 2048;
  u32 sectors = lead + (u32)((data.size() + payload - 1) / payload);
  std::vector<u8> raw((size_t)sectors * kCdrSectorSize, 0);
  for (u32 s = 0; s < sectors; s++) {
    u8* sec = &raw[(size_t)s * kCdrSectorSize];
    memset(sec + 1, 0xFF, 10);  // sync
    u32 t = s + 150;
    auto bcd = [](u32 v) { return (u8)((v / 10) << 4 | (v % 10)); };
    sec[12] = bcd(t / 4500);
    sec[13] = bcd(t / 75 % 60);
    sec[14] = bcd(t % 75);
    sec[15] = 2;  // mode 2
    if (s < lead) continue;
    size_t off = (size_t)(s - lead) * payload;
    size_t n = data.size() - off < payload ? data.size() - off : payload;
    memcpy(sec + from, data.data() + off, n);
  }
  return raw;
}

bool fuzzInsertDisc(const std::string& path) {
  fuzzEjectDisc();
  g_disc = path;
  packfile = &g_disc[0];
  return CDR_init() == 0 && CDR_open() == 0;
}

void fuzzEjectDisc() {
  CDR_close();
  CDR_shutdown();
  packfile = nullptr;
}
