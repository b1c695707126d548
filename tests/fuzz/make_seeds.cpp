// Writes the seed corpus of every fuzz target: OUT/<target>/<seed>, made
// with our own tools (the disc-image maker, SaveState on a running machine,
// hand-written GPU packets and device sequences).
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cdr/oldversion/cdriso.h"
#include "discimage.h"
#include "fuzz_io_ops.h"
#include "fuzz_state_layout.h"
#include "fuzz_support.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"

namespace {

std::string g_out;

void seed(const char* target, const char* name, const std::vector<u8>& data) {
  std::string dir = g_out + "/" + target;
  mkdir(dir.c_str(), 0755);
  if (!discWriteFile(dir + "/" + name, data)) {
    fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
    exit(1);
  }
}

void put16(std::vector<u8>& v, u32 x) {
  v.push_back((u8)x);
  v.push_back((u8)(x >> 8));
}

// A small program: a counting loop (addiu v0, v0, 1; j self; nop).
std::vector<u8> program() {
  std::vector<u8> body;
  for (u32 w : {0x24420001u, 0x08004000u, 0x00000000u}) fuzzIoPut32(body, w);
  body.resize(4096, 0);
  return body;
}

std::vector<u8> exe() { return discMakeExe(0x80010000, 0x8001F000, 0x80010000, 0x801FFF00, program()); }

std::vector<u8> iso() {
  return discBuildIso({{"SYSTEM.CNF;1", discSystemCnf("GAME\\MAIN.EXE;1")}, {"GAME\\MAIN.EXE;1", exe()}});
}

void discSeeds() {
  std::vector<u8> raw = iso();
  std::vector<u8> s = {0, 0};
  s.insert(s.end(), raw.begin(), raw.end());
  seed("fuzz_disc_reader", "raw", s);
  for (int znx = 0; znx < 2; znx++) {
    std::vector<u8> table;
    std::vector<u8> z = discMakeZ(raw, znx, &table);
    std::vector<u8> t = {(u8)(1 + znx)};
    put16(t, (u32)table.size());
    t.insert(t.end(), table.begin(), table.end());
    t.push_back(0);
    t.insert(t.end(), z.begin(), z.end());
    seed("fuzz_disc_reader", znx ? "znx" : "z", t);
  }
  std::vector<u8> cso = discMakeCso(raw, 0);
  std::vector<u8> c = {3, 0};
  c.insert(c.end(), cso.begin(), cso.end());
  seed("fuzz_disc_reader", "cso", c);

  // The boot walk: a name, then the data of sectors 16 on.
  DiscLayout layout;
  raw = discBuildIso({{"SYSTEM.CNF;1", discSystemCnf("GAME\\MAIN.EXE;1")}, {"GAME\\MAIN.EXE;1", exe()}},
                     "CORVANE", &layout);
  const char name[] = "GAME\\MAIN.EXE;1";
  std::vector<u8> b = {(u8)strlen(name)};
  b.insert(b.end(), name, name + strlen(name));
  for (u32 lba = 16; lba < layout.totalSectors; lba++) {
    const u8* d = discSectorData(raw, lba);
    b.insert(b.end(), d, d + kDiscDataSector);
  }
  seed("fuzz_boot", "cnf", b);

  seed("fuzz_exe", "program", exe());
  seed("fuzz_exe", "long-size", discMakeExe(0x80010000, 0, 0x801FF000, 0, program(), 0x100000));
}

std::vector<u8> gunzip(const std::string& path) {
  std::vector<u8> out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return out;
  u8 buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof(buf))) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return out;
}

void stateSeeds() {
  fuzzMachineReset();
  std::vector<u8> body = program();
  memcpy(psxM + 0x10000, body.data(), body.size());
  psxRegs->pc = 0x80010000;
  intExecuteFor(1000);
  char path[] = "seed.svs";
  remove(path);  // SaveState never replaces a file
  if (SaveState(path) != 0) {
    fprintf(stderr, "cannot save a state\n");
    exit(1);
  }
  std::vector<u8> file;
  discReadFile(path, &file);
  std::vector<u8> gz = {1};
  gz.insert(gz.end(), file.begin(), file.end());
  seed("fuzz_save_state", "gzip", gz);

  std::vector<u8> full = gunzip(path);
  if (full.size() < kFullAfterSpuRam) {
    fprintf(stderr, "state of %zu bytes is shorter than expected\n", full.size());
    exit(1);
  }
  std::vector<u8> c = {0};
  auto take = [&](u32 at, u32 n) { c.insert(c.end(), full.begin() + at, full.begin() + at + n); };
  take(0, kStateHeader);
  take(kFullIoPage, kCompactScratch);
  take(kFullIoPage + kCompactIoAt, kCompactIo);
  take(kFullRegs, kStateRegs);
  take(kFullGpu, kStateGpuHead);
  take(kFullSpu, kCompactSpuHead);
  c.insert(c.end(), full.begin() + kFullAfterSpuRam, full.end());
  seed("fuzz_save_state", "compact", c);
}

// GPU operations (fuzz_gpu.cpp): 0 a packet, 3 a status word, 4 a block by
// DMA, 5 a read-back, 6 a linked list, 7 a vertical blank.
void packet(std::vector<u8>& v, std::initializer_list<u32> words) {
  v.push_back(0);
  v.push_back((u8)(words.size() - 1));
  for (u32 w : words) fuzzIoPut32(v, w);
}

void gpuSeeds() {
  std::vector<u8> v;
  auto status = [&](u32 w) {
    v.push_back(3);
    fuzzIoPut32(v, w);
  };
  status(0x03000000);  // display on
  status(0x08000001);  // 320 wide
  packet(v, {0xE1000600, 0xE3000000, 0xE4077E7F, 0xE5000000});  // draw mode, area, offset
  packet(v, {0x02202020, 0x00000000, 0x00F00140});              // fill
  packet(v, {0x20FF0000, 0x00100010, 0x00100080, 0x00800010});  // flat triangle
  packet(v, {0x30FF0000, 0x00200020, 0x0000FF00, 0x00200090, 0x000000FF, 0x00900020});  // Gouraud
  packet(v, {0x2C808080, 0x00300030, 0x7FC00000, 0x003000B0, 0x00000010, 0x00B00030, 0x00101000,
             0x00B000B0, 0x00001010});                           // textured quad
  packet(v, {0x40FFFFFF, 0x00050005, 0x00E000E0});              // line
  packet(v, {0x64808080, 0x00400040, 0x7FC00000, 0x00200020});  // sprite
  packet(v, {0xA0000000, 0x00000200, 0x00020002, 0x11112222, 0x33334444});  // image load
  packet(v, {0xC0000000, 0x00000200, 0x00020002});              // image store
  v.insert(v.end(), {5, 0, 0, 0, 0, 2, 0});                     // read it back
  // A two-packet list at 0x1000: a triangle, then the end.
  v.push_back(6);
  fuzzIoPut32(v, 0x1000 / 4);
  v.push_back(6);
  for (u32 w : {0x04001010u, 0x20FF00FFu, 0x00000000u, 0x00000040u, 0x00400000u, 0x00FFFFFFu})
    fuzzIoPut32(v, w);
  fuzzIoPut32(v, 0x1000);
  v.push_back(7);
  seed("fuzz_gpu", "scene", v);
}

void ioSeeds() {
  // The drive: status, a seek to 00:02:16 and two data sectors read, each
  // answered and acknowledged, the second fetched by DMA 3.
  std::vector<u8> v;
  // The disc: 16 lead sectors and two of data (sectors 16 and 17), each
  // from its subheader on.
  auto disc = [&](u8 submode, u8 coding, u32 count) {
    constexpr u32 kSector = kCdrSectorSize - kRawFromSubheader;
    put16(v, kSector * count);
    for (u32 s = 0; s < count; s++) {
      for (int copy = 0; copy < 2; copy++) v.insert(v.end(), {1, 1, submode, coding});
      for (u32 i = 8; i < kSector; i++) v.push_back((u8)(i * 7 + s));
    }
  };
  disc(0x08, 0, 2);  // data, form 1
  auto cdCommand = [&](u8 cmd, std::initializer_list<u8> params) {
    fuzzIoWrite8(v, 0x1F801800, 0);
    for (u8 p : params) fuzzIoWrite8(v, 0x1F801802, p);
    fuzzIoWrite8(v, 0x1F801801, cmd);
    fuzzIoTime(v, 0xFFFF);
    fuzzIoWrite8(v, 0x1F801800, 1);
    fuzzIoRead(v, 0x1F801803, 0);
    fuzzIoWrite8(v, 0x1F801803, 0x07);  // acknowledge
    fuzzIoWrite8(v, 0x1F801800, 0);
    fuzzIoRead(v, 0x1F801801, 0);
  };
  fuzzIoWrite32(v, 0x1F801074, 0xFFFF);
  cdCommand(0x01, {});
  cdCommand(0x0E, {0x80});
  cdCommand(0x02, {0x00, 0x02, 0x16});
  cdCommand(0x06, {});
  for (int i = 0; i < 8; i++) fuzzIoTime(v, 0xFFFF);
  fuzzIoWrite8(v, 0x1F801803, 0x80);  // want data
  fuzzIoDma(v, 3, 0x00020000, 0x00010200, 0x11000000);
  cdCommand(0x09, {});
  seed("fuzz_io", "cdrom", v);

  // XA audio: four real-time form 2 audio sectors of file 1, channel 1 (4-bit
  // stereo), demute, the filter set to them, ADPCM on, and ReadS.
  v.clear();
  disc(0x64, 0x01, 4);
  fuzzIoWrite32(v, 0x1F801074, 0xFFFF);
  cdCommand(0x01, {});
  cdCommand(0x0C, {});  // demute
  cdCommand(0x0D, {0x01, 0x01});
  cdCommand(0x0E, {0xC8});
  cdCommand(0x02, {0x00, 0x02, 0x16});
  cdCommand(0x1B, {});
  for (int i = 0; i < 16; i++) fuzzIoTime(v, 0xFFFF);
  cdCommand(0x09, {});
  seed("fuzz_io", "xa", v);

  // The MDEC: reset, a quantisation table and a decode command by DMA 0/1.
  v.assign({0, 0});
  fuzzIoWrite32(v, 0x1F801824, 0x80000000);
  fuzzIoWrite32(v, 0x1F801824, 0x60000000);
  fuzzIoWrite32(v, 0x1F801820, 0x40000001);
  fuzzIoDma(v, 0, 0x00030000, 0x00100020, 0x01000201);
  fuzzIoWrite32(v, 0x1F801820, 0x30000040);
  fuzzIoDma(v, 0, 0x00031000, 0x00100020, 0x01000201);
  fuzzIoDma(v, 1, 0x00040000, 0x00100020, 0x01000200);
  for (int i = 0; i < 4; i++) fuzzIoTime(v, 0xFFFF);
  seed("fuzz_io", "mdec", v);

  // The serial port: a pad poll of port 1 and a card read of frame 0.
  v.assign({0, 0});
  fuzzIoWrite32(v, 0x1F801074, 0xFFFF);
  auto exchange = [&](u8 b) {
    fuzzIoWrite8(v, 0x1F801040, b);
    fuzzIoTime(v, 2000);
    fuzzIoRead(v, 0x1F801040, 0);
    fuzzIoRead(v, 0x1F801044, 1);
  };
  v.insert(v.end(), {kIoWrite16, fuzzIoPort(0x1F80104A), 0x03, 0x10});
  for (u8 b : {0x01, 0x42, 0x00, 0x00, 0x00}) exchange(b);
  v.insert(v.end(), {kIoWrite16, fuzzIoPort(0x1F80104A), 0x40, 0x00});  // reset
  v.insert(v.end(), {kIoWrite16, fuzzIoPort(0x1F80104A), 0x03, 0x10});
  for (u8 b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x00}) exchange(b);
  for (int i = 0; i < 132; i++) exchange(0);
  seed("fuzz_io", "sio", v);

  // Timers and DMA 6 and 2 with their interrupts.
  v.assign({0, 0});
  fuzzIoWrite32(v, 0x1F8010F4, 0x00FF0000);
  fuzzIoWrite32(v, 0x1F801104, 0x0058);
  fuzzIoWrite32(v, 0x1F801108, 0x0100);
  fuzzIoDma(v, 6, 0x00010100, 0x40, 0x11000002);
  fuzzIoDma(v, 2, 0x000100FC, 0, 0x01000401);
  fuzzIoTime(v, 0x4000);
  seed("fuzz_io", "dma-timers", v);
}

// Card files of each layout with a formatted-looking first frame, and an
// exchange that reads frame 0 and writes frame 1.
void cardSeeds() {
  for (u8 layout = 0; layout < 4; layout++) {
    std::vector<u8> v = {layout};
    std::vector<u8> head(layout == 1 ? 64 + 128 : layout == 2 ? 3904 + 128 : 128, 0);
    head[head.size() - 128] = 'M';
    head[head.size() - 127] = 'C';
    put16(v, (u32)head.size());
    v.insert(v.end(), head.begin(), head.end());
    v.push_back(2);  // read
    v.push_back(0);
    v.push_back(0);
    for (int i = 0; i < 132; i++) v.push_back(0);
    v.push_back(6);  // write
    v.push_back(0);
    v.push_back(1);
    for (int i = 0; i < 128; i++) v.push_back((u8)i);
    u8 x = 0 ^ 1;
    for (int i = 0; i < 128; i++) x ^= (u8)i;
    v.push_back(x);
    v.insert(v.end(), {0, 0, 0});
    char name[16];
    snprintf(name, sizeof(name), "layout-%u", layout);
    seed("fuzz_memcard", name, v);
  }
}

// HLE BIOS calls (fuzz_hle.cpp): 0 a call (vector, number, four
// arguments: kind, 16-bit offset and, for raw values, a word), 2 RAM bytes,
// 3 a SYSCALL, 4 an interrupt, 5 time.
struct HleSeq {
  std::vector<u8> v;
  void ram(u32 at, const std::string& text) {
    v.push_back(2);
    fuzzIoPut32(v, at);
    v.push_back((u8)(text.size() + 1));
    v.insert(v.end(), text.begin(), text.end());
    v.push_back(0);
  }
  // Arguments: RAM words (kind 0, offset in words) or raw values (kind 9).
  void call(u8 vector, u8 number, std::initializer_list<std::pair<u8, u32>> args) {
    v.insert(v.end(), {0, vector, number});
    size_t n = 0;
    for (auto [kind, value] : args) {
      v.push_back(kind);
      put16(v, kind == 0 ? value / 4 : 0);
      if (kind == 9) fuzzIoPut32(v, value);
      n++;
    }
    for (; n < 4; n++) v.insert(v.end(), {6, 0, 0});
  }
};

void hleSeeds() {
  HleSeq a;  // the C library and the heap
  a.ram(0x1000, "hello, corvane");
  a.call(0, 0x1B, {{0, 0x1000}});                              // strlen
  a.call(0, 0x2A, {{0, 0x2000}, {0, 0x1000}, {9, 15}});         // memcpy
  a.call(0, 0x39, {{0, 0x100000}, {9, 0x10000}});               // InitHeap
  a.call(0, 0x33, {{9, 64}});                                   // malloc
  a.call(0, 0x37, {{9, 4}, {9, 16}});                           // calloc
  seed("fuzz_hle", "libc", a.v);

  HleSeq e;  // events and the vertical blank
  e.call(1, 0x08, {{9, 0xF2000003}, {9, 2}, {9, 0x2000}, {9, 0}});  // OpenEvent
  e.call(1, 0x0C, {{9, 0xF1000000}});                                  // EnableEvent
  e.v.insert(e.v.end(), {4, 0xFF, 0x00, 0x01, 0x00});                  // vertical blank
  e.call(1, 0x0B, {{9, 0xF1000000}});                                  // TestEvent
  e.v.insert(e.v.end(), {3, 1, 3, 2});                                 // Enter/ExitCriticalSection
  seed("fuzz_hle", "events", e.v);

  HleSeq c;  // a card file
  c.ram(0x3000, "bu00:CORVANE");
  c.ram(0x4000, "data of a save");
  c.call(1, 0x32, {{0, 0x3000}, {9, 0x00010200}});  // open, create one block
  c.call(1, 0x35, {{9, 0}, {0, 0x4000}, {9, 128}});   // write
  c.call(1, 0x36, {{9, 0}});                          // close
  c.call(1, 0x42, {{0, 0x3000}, {0, 0x5000}});        // firstfile
  seed("fuzz_hle", "card", c.v);

  HleSeq l;  // loading a program from the disc
  l.ram(0x6000, "cdrom:\\PROG.EXE;1");
  l.call(0, 0x42, {{0, 0x6000}, {0, 0x7000}});  // Load
  l.call(0, 0x51, {{0, 0x6000}, {9, 0}, {9, 0}});  // LoadExec
  seed("fuzz_hle", "load", l.v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  g_out = argv[1];
  mkdir(g_out.c_str(), 0755);
  if (!fuzzMachineOnce()) {
    fprintf(stderr, "the machine does not start\n");
    return 1;
  }
  discSeeds();
  stateSeeds();
  gpuSeeds();
  ioSeeds();
  cardSeeds();
  hleSeeds();
  return 0;
}
