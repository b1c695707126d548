// The HLE BIOS's services called as the trap words call them: the guest's
// registers set, the vector's trap handler run, then the registers, guest
// memory, card images and device calls checked. Hostile calls aim at the
// ends of the areas, the zero page and unmapped pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bios.h"
#include "host.h"
#include "counters_new.h"
#include "fakes.h"
#include "gpuAPI/gpuAPI.h"
#include "guest_asm.h"
#include "hle.h"
#include "hw.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "misc.h"
#include "pad.h"
#include "r3000a_new.h"
#include "run_guest.h"
#include "sio.h"

namespace {

// The pads: each port answers a poll with its byte script (then 0xFF).
std::vector<u8> pad1Script, pad2Script;
// Read positions in the two scripts. padPolls counts the polls begun on port 1 only.
size_t pad1Pos, pad2Pos;
u32 padPolls;

// One request to write part of a card image to its file: adr is the byte offset in the image, size
// the length in bytes.
struct SaveCall {
  std::string path;
  u32 adr;
  s32 size;
};
std::vector<SaveCall> saves;
int selectGames, loadCdroms;
// 0 makes the fake disc boot succeed; another value is handed back as the failure.
s32 loadCdromResult;

std::vector<u32> gpuData, gpuStatus, gpuDma;
void recordData(u32 w) { gpuData.push_back(w); }
void recordStatus(u32 w) { gpuStatus.push_back(w); }
// n counts words. Each is read as little-endian, so the record matches what the guest stored on
// any host.
void recordDma(u32* p, s32 n) {
  for (s32 i = 0; i < n; i++) gpuDma.push_back(le32((const u8*)(p + i)));
}

std::vector<std::pair<u32, u32>> clears;
void recordClear(u32 addr, u32 size) { clears.push_back({addr, size}); }

}  // namespace

u8 fake_PAD1_startPoll(s32) {
  pad1Pos = 0;
  padPolls++;
  return 0xFF;
}
u8 fake_PAD1_poll(u8) { return pad1Pos < pad1Script.size() ? pad1Script[pad1Pos++] : 0xFF; }
u8 fake_PAD2_startPoll(s32) {
  pad2Pos = 0;
  return 0xFF;
}
u8 fake_PAD2_poll(u8) { return pad2Pos < pad2Script.size() ? pad2Script[pad2Pos++] : 0xFF; }
void fake_SaveMcd(char* mcd, char*, u32 adr, s32 size) { saves.push_back({mcd, adr, size}); }
s32 fake_SelectGame() {
  selectGames++;
  return 0;
}
s32 fake_LoadCdrom() {
  loadCdroms++;
  if (loadCdromResult == 0) psxRegs->pc = 0x80010000;
  return loadCdromResult;
}

namespace {

using namespace gasm;

constexpr u32 kRa = 0x80020000;  // where every call returns
constexpr u32 kBuf = 0x80030000;
// First address past the 2 MB of RAM, so kRamEnd - n leaves exactly n bytes before the edge.
constexpr u32 kRamEnd = 0x80200000;
constexpr u32 kUnmapped = 0x60000000;

// The values serve three purposes: the index into psxHLEt, the number in the vector's trap word,
// and the vector's address, 0x90 + 0x10 * v, which gives 0xA0 for 1.
enum Vector { A0 = 1, B0 = 2, C0 = 3 };

// Starts the machine afresh for each test and swaps the GPU's output functions for recorders. What
// it changes in global state outlives the test object, so TearDown puts back the GPU pointers, the
// console hooks, the callback budget and the processor table.
class Bios : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(guestMachineStart(), 0);
    pad1Script.clear();
    pad2Script.clear();
    padPolls = 0;
    saves.clear();
    selectGames = loadCdroms = 0;
    loadCdromResult = 0;
    gpuData.clear();
    gpuStatus.clear();
    gpuDma.clear();
    clears.clear();
    // The pointers differ in type and are kept as void*; TearDown casts each back to its own
    // signature, so the order of the three slots has to match there.
    savedGpu_[0] = (void*)GPU_writeData;
    savedGpu_[1] = (void*)GPU_writeStatus;
    savedGpu_[2] = (void*)GPU_writeDataMem;
    GPU_writeData = recordData;
    GPU_writeStatus = recordStatus;
    GPU_writeDataMem = recordDma;
    // A zeroed card has no directory frame in use, so the first file created on it lands in frame
    // 1.
    memset(Mcd1Data, 0, sizeof(Mcd1Data));
    memset(Mcd2Data, 0, sizeof(Mcd2Data));
    strcpy(Config.Mcd1, "card1.mcd");
    strcpy(Config.Mcd2, "card2.mcd");
    // Much lower than the 4000000 that TearDown sets, so a callback that runs away ends quickly.
    hleCallbackBudget = 100000;
  }
  void TearDown() override {
    GPU_writeData = (void (*)(u32))savedGpu_[0];
    GPU_writeStatus = (void (*)(u32))savedGpu_[1];
    GPU_writeDataMem = (void (*)(u32*, s32))savedGpu_[2];
    hleConsoleText = nullptr;
    hleConsolePrintf = nullptr;
    hleConsoleInput = nullptr;
    hleCallbackBudget = 4000000;
    psxCpu = &psxInt;
  }

  static psxGPRRegs& g() { return psxRegs->GPR; }
  // One BIOS call through its vector's trap handler.
  static u32 call(Vector v, u32 n, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0) {
    // Loads the call number and four arguments, then enters the handler directly. v0 is not
    // cleared first, so for a call that leaves v0 alone the result is the old value. Further
    // arguments come from the guest stack at sp + 16, which the test fills itself. Since a0-a3, t1
    // and ra are overwritten, values for those cannot be set up before the call.
    g().n.t1 = n;
    g().n.a0 = a0;
    g().n.a1 = a1;
    g().n.a2 = a2;
    g().n.a3 = a3;
    g().n.ra = kRa;
    psxRegs->pc = 0x80000000u + 0x10 * v + 0x94;  // past the vector's trap word
    psxHLEt[v](0);
    return g().n.v0;
  }
  // ASSERT in a helper leaves only the helper: the test is marked failed but goes on with its next
  // line.
  static void put(u32 addr, const void* data, size_t n) { ASSERT_EQ(guestWrite(addr, data, n), 0); }
  // The terminating zero is stored too, hence the + 1.
  static void putString(u32 addr, const char* s) { put(addr, s, strlen(s) + 1); }
  // An address that is no memory, or a string without an end, gives a marker text, so a comparison
  // fails readably instead of reading through null.
  static std::string str(u32 addr) {
    u32 len = 0;
    const char* s = psxMemString(addr, 0x10000, &len);
    return s ? std::string(s, len) : "<none>";
  }
  static u32 word(u32 addr) {
    u32 v = 0;
    EXPECT_TRUE(psxMemLoad32(addr, &v));
    return v;
  }
  static void setWord(u32 addr, u32 v) { ASSERT_TRUE(psxMemStore32(addr, v)); }
  // Takes an offset, not an address: kBuf is offset 0x30000 here.
  static u8* ram(u32 off) { return (u8*)psxM + off; }
  // The event table lies in the ROM image. ev is the row for the event class and number, index the
  // column for the spec.
  static u8* event(u32 ev, u32 index) { return (u8*)psxR + hleEventOffset(ev, index); }
  // Guest code at addr (a callback) assembled from words.
  static void code(u32 addr, std::initializer_list<u32> words) {
    std::vector<u32> w(words);
    put(addr, w.data(), w.size() * 4);
  }

  void* savedGpu_[3];
};

// ---- Start-up and dispatch ---------------------------------------------------------

TEST_F(Bios, StartUpPresetsTheKernelWordsAndTrapWords) {
  // The low bits of a 0xEC word are the trap number: 0xA0, 0xB0 and 0xC0 hold traps 1 to 3, the
  // start of ROM holds trap 4 and 0x8000 holds trap 5.
  struct Preset {
    u32 off, value;
  };
  const Preset presets[] = {{0x0000, 0xEC000000}, {0x00A0, 0xEC000001}, {0x00B0, 0xEC000002}, {0x00C0, 0xEC000003},
                        {0x0150, 0x160},      {0x0154, 0x320},      {0x0160, 0x248},      {0x068C, 0xC80},
                        {0x07A0, 0xEC000000}, {0x0874, 0x43D0},     {0x0884, 0xEC000000}, {0x0894, 0xEC000000},
                        {0x0898, 0xEC000000}, {0x4C54, 0xEC000000}, {0x4C58, 0xEC000000}, {0x8000, 0xEC000005}};
  for (const Preset& p : presets) EXPECT_EQ(le32(ram(p.off)), p.value) << std::hex << p.off;
  EXPECT_EQ(memcmp(ram(0x248), "bu\0", 3), 0);
  EXPECT_EQ(le32((const u8*)psxR), 0xEC000004u);
  EXPECT_EQ(Thread[0].status, 2);
  // Handlers exist for numbers 0 to 5 and for no others.
  for (u32 n = 0; n < 256; n++) EXPECT_EQ(psxHLEt[n] != nullptr, n < 6) << n;
  // With all 256 entries filled in each table, any byte in t1 finds a function to call.
  for (u32 n = 0; n < 256; n++) {
    EXPECT_NE(biosA0[n], nullptr);
    EXPECT_NE(biosB0[n], nullptr);
    EXPECT_NE(biosC0[n], nullptr);
  }
}

TEST_F(Bios, WithoutHleOnlyThePrintEntriesExistAndOtherCallsAreLogged) {
  Config.HLE = 0;
  psxBiosInit();
  for (u32 n = 0; n < 256; n++) {
    EXPECT_EQ(biosA0[n] != nullptr, n == 0x3E || n == 0x3F) << n;
    EXPECT_EQ(biosB0[n] != nullptr, n == 0x3D || n == 0x3F) << n;
    EXPECT_EQ(biosC0[n], nullptr) << n;
  }
  FILE* saved = fdbg;
  fdbg = tmpfile();
  ASSERT_NE(fdbg, nullptr);
  call(A0, 0x10);
  EXPECT_EQ(psxRegs->pc, kRa);
  call(B0, 0x7);
  call(C0, 0x1A);
  rewind(fdbg);
  char text[256] = {};
  EXPECT_GT(fread(text, 1, sizeof(text) - 1, fdbg), 0u);
  fclose(fdbg);
  fdbg = saved;
  // Each through the one log path, which names the BIOS's own source file.
  int line[3] = {};
  char which[3][3] = {};
  unsigned n[3] = {};
  EXPECT_EQ(sscanf(text,
                   "src/bios.cpp, line %d: * %2s 0x%x unimplemented*\n\n"
                   "src/bios.cpp, line %d: * %2s 0x%x unimplemented*\n\n"
                   "src/bios.cpp, line %d: * %2s 0x%x unimplemented*\n\n",
                   &line[0], which[0], &n[0], &line[1], which[1], &n[1], &line[2], which[2], &n[2]),
            9)
      << text;
  EXPECT_STREQ(which[0], "A0");
  EXPECT_STREQ(which[1], "B0");
  EXPECT_STREQ(which[2], "C0");
  EXPECT_EQ(n[0], 0x10u);
  EXPECT_EQ(n[1], 0x7u);
  EXPECT_EQ(n[2], 0x1Au);
  EXPECT_TRUE(line[0] > 0 && line[0] == line[1] && line[1] == line[2]) << text;
  EXPECT_EQ(text[strlen(text) - 2], '\n') << "an empty line after each";
  Config.HLE = 1;
}

TEST_F(Bios, OnlyTheLowByteOfT1SelectsTheCall) {
  putString(kBuf + 0x100, "source");
  // 0x12A & 0xFF is 0x2A. Seven bytes cover the six letters and the terminator, which lets str
  // find the end of the copy.
  EXPECT_EQ(call(A0, 0x12A, kBuf, kBuf + 0x100, 7), kBuf) << "memcpy";
  EXPECT_EQ(str(kBuf), "source");
  EXPECT_EQ(psxRegs->pc, kRa);
}

TEST_F(Bios, GuestJumpsReachTheTrapWords) {
  // Trap 0 at RAM 0 returns at once, through every mirror.
  for (u32 addr : {0x00000000u, 0x80000000u, 0xA0000000u}) {
    psxRegs->pc = addr;
    g().n.ra = kRa;
    intExecuteFor(1);
    EXPECT_EQ(psxRegs->pc, kRa) << std::hex << addr;
  }
  // The reset vector boots the disc again.
  psxRegs->pc = 0xBFC00000;
  intExecuteFor(1);
  EXPECT_EQ(loadCdroms, 1);
  EXPECT_EQ(psxRegs->pc, 0x80010000u);
  EXPECT_EQ(selectGames, 0);
  // A disc that cannot boot brings up the menu instead of running zeroed ROM.
  loadCdromResult = -1;
  psxRegs->pc = 0xBFC00000;
  intExecuteFor(1);
  EXPECT_EQ(selectGames, 1);
  EXPECT_EQ(psxRegs->pc, 0xBFC00000u);
  // A host without the front end puts its own menu in the host services.
  static int ownMenus;
  ownMenus = 0;
  s32 (*const frontEnd)() = hostServices.menu;
  hostServices.menu = []() -> s32 { return ++ownMenus, 0; };
  intExecuteFor(1);
  hostServices.menu = frontEnd;
  EXPECT_EQ(ownMenus, 1);
  EXPECT_EQ(selectGames, 1);
}

TEST_F(Bios, TheKernelTablesReportTheirAddresses) {
  // These two calls hand out the addresses of the C0 and B0 tables, which games use to patch
  // kernel entries.
  EXPECT_EQ(call(B0, 0x56), 0x674u);
  EXPECT_EQ(call(B0, 0x57), 0x874u);
}

// Each global gets a value that cannot be its initial one, so a field that psxBiosInit forgot
// would show up here.
TEST_F(Bios, StartUpClearsWhatThePreviousGameLeft) {
  jmp_int = kBuf;
  pad_buf = pad_buf1 = pad_buf2 = kBuf;
  pad_buf1len = 5;
  heap_addr = kBuf;
  CurThread = 3;
  FDesc[2].mcfile = 4;
  FDesc[2].size = 0x2000;
  regs[5] = 9;
  psxBiosInit();
  EXPECT_EQ(jmp_int, 0u);
  // The OR is 0 only when the three buffer addresses are.
  EXPECT_EQ(pad_buf | pad_buf1 | pad_buf2, 0u);
  EXPECT_EQ(pad_buf1len, 0);
  EXPECT_EQ(heap_addr, 0u);
  EXPECT_EQ(CurThread, 0);
  EXPECT_EQ(FDesc[2].mcfile, 0u);
  EXPECT_EQ(regs[5], 0u);
  EXPECT_EQ(call(A0, 0x33, 16), 0u) << "no malloc before InitHeap";
}

// ---- Events, threads and callbacks --------------------------------------------------

TEST_F(Bios, EventNumbersAndSpecIndexes) {
  // A handle is the column in bits 8 and up and the row in the low byte. Class 0xF2 with number 3
  // is row 2 * 32 + 3 = 0x43; spec 2 has bit 1 set and so takes column 1, giving 0x143. A
  // single-bit spec maps to its bit number, up to 0x8000 in column 15, while 0x301 and 0x302 have
  // columns 16 and 17 and the unknown 0x10000 falls back to 0.
  struct Case {
    u32 desc, spec, handle;
  };
  const Case cases[] = {{0xF2000003, 2, 0x143},   {0xFF000001, 1, 0xA1},   {0xF0000011, 4, 0x211},
                        {0xF4000001, 0x301, 0x1081}, {0xF4000001, 0x302, 0x1181}, {0xF0000000, 0, 0},
                        {0xF0000000, 0x10000, 0},  {0xF0000000, 0x8000, 0xF00}};
  for (const Case& c : cases) {
    EXPECT_EQ(call(B0, 0x08, c.desc, c.spec, 0x2000, 0x1234), c.handle) << std::hex << c.desc << " " << c.spec;
    u8* e = event(c.handle & 0xFF, c.handle >> 8);
    EXPECT_EQ(le32(e + kEvStatus), kEvWaiting);
    EXPECT_EQ(le32(e + kEvMode), 0x2000u);
    EXPECT_EQ(le32(e + kEvHandler), 0x1234u);
  }
  // A row is 32 entries of 16 bytes, 512 in total, and column 1 starts 16 bytes in.
  EXPECT_EQ(event(67, 1), (u8*)psxR + 0x1000 + 67 * 512 + 16);
}

// Follows one entry through its life: opening makes it waiting, enabling active, delivery
// delivered, and a successful test active again. The handle stands for row 65, column 1, which the
// event() lookups read directly.
TEST_F(Bios, DeliveryTestAndUndeliveryFollowTheStatus) {
  u32 h = call(B0, 0x08, 0xF2000001, 2, 0x2000, 0);
  call(B0, 0x07, 0xF2000001, 2);
  EXPECT_EQ(le32(event(65, 1) + kEvStatus), kEvWaiting) << "an entry not enabled takes no delivery";
  EXPECT_EQ(call(B0, 0x0C, h), 1u);
  call(B0, 0x07, 0xF2000001, 2);
  EXPECT_EQ(le32(event(65, 1) + kEvStatus), kEvDelivered);
  // Testing consumes the delivery, so the same question asked again answers 0.
  EXPECT_EQ(call(B0, 0x0B, h), 1u);
  EXPECT_EQ(call(B0, 0x0B, h), 0u);
  call(B0, 0x07, 0xF2000001, 2);
  call(B0, 0x20, 0xF2000001, 2);
  // Undelivery takes back the mark but leaves the entry enabled.
  EXPECT_EQ(le32(event(65, 1) + kEvStatus), kEvActive) << "undelivered";
  EXPECT_EQ(call(B0, 0x0D, h), 1u);
  EXPECT_EQ(le32(event(65, 1) + kEvStatus), kEvWaiting);
  EXPECT_EQ(call(B0, 0x0A, h), 1u) << "WaitEvent does not wait";
  // The entry was waiting before the call, so WaitEvent also makes it active.
  EXPECT_EQ(le32(event(65, 1) + kEvStatus), kEvActive);
  EXPECT_EQ(call(B0, 0x09, h), 1u);
  EXPECT_EQ(le32(event(65, 1) + kEvStatus), kEvFree);
  // Handles beyond the event area stay inside the ROM image, below the freeze block.
  EXPECT_EQ(call(B0, 0x0B, 0xFFFF), 0u);
  call(B0, 0x08, 0xFE00001F, 0x8000, 0x2000, 0);
}

// Covers nesting: the delivery call runs guest code, which itself enters the BIOS, and the outer
// call must still return to its caller with ra intact.
TEST_F(Bios, AHandlerEventRunsItsCallbackAndKeepsRa) {
  // The handler: t0 = 0x77, then a BIOS call of its own (strlen), then return.
  putString(kBuf, "four");
  // ra is parked in s1 because jalr overwrites it. lui alone forms kBuf, as its low half is 0, and
  // the addiu in the delay slot selects call 0x1B just before vector 0xA0 is entered.
  code(0x80040000, {addiu(t0, zero, 0x77), move(s1, ra), lui(a0, 0x8003), addiu(t2, zero, 0xA0), jalr(ra, t2),
                    addiu(t1, zero, 0x1B), move(ra, s1), jr(ra), nop()});
  // Mode 0x1000 asks for the handler to be called; the tests use 0x2000 for entries that are
  // merely marked.
  u32 h = call(B0, 0x08, 0xF2000001, 2, 0x1000, 0x80040000);
  call(B0, 0x0C, h);
  // Cleared so that 0x77 can only have come from the handler.
  g().n.t0 = 0;
  call(B0, 0x07, 0xF2000001, 2);
  EXPECT_EQ(g().n.t0, 0x77u);
  EXPECT_EQ(g().n.v0, 4u) << "a BIOS call inside the callback is served";
  EXPECT_EQ(g().n.ra, kRa);
  EXPECT_EQ(psxRegs->pc, kRa);
  // Running the handler takes the place of marking, so nothing is left for a later test to
  // consume.
  EXPECT_EQ(le32(event(65, 1) + kEvStatus), kEvActive);
}

// The budget is what ends this callback. pc finishes on the callback return address, just as after
// a proper return, and the depth goes back to 0; a depth left over would make later calls believe
// they are nested.
TEST_F(Bios, ACallbackThatNeverReturnsIsAbandoned) {
  code(0x80040000, {b(-1), nop()});
  hleCallbackBudget = 5000;
  softCall(0x80040000);
  EXPECT_EQ(psxRegs->pc, kHleCallbackReturn);
  EXPECT_EQ(hleCallbackDepth, 0);
  // Calling the return address itself ends at once, without running guest code.
  softCall(kHleCallbackReturn);
  EXPECT_EQ(psxRegs->pc, kHleCallbackReturn);
  softCall(0);
  EXPECT_EQ(psxRegs->pc, kHleCallbackReturn) << "address 0 is never run";
}

TEST_F(Bios, ThreadsOpenSwitchAndClose) {
  // The arguments are entry address, stack and gp. Slot 0 belongs to the running main thread, so
  // the first new thread is number 1.
  EXPECT_EQ(call(B0, 0x0E, 0x80050000, 0x801F0000, 0x1234), 1u);
  EXPECT_EQ(call(B0, 0x0E, 0x80060000, 0x801E0000, 0), 2u);
  EXPECT_EQ(call(B0, 0x10, 0), 0u) << "the running thread";
  g().n.s3 = 0x33;
  // After the switch, v0 is read from thread 1's own registers, which start at 0.
  EXPECT_EQ(call(B0, 0x10, 1), 0u) << "the new thread's own v0";
  EXPECT_EQ(psxRegs->pc, 0x80050000u);
  EXPECT_EQ(g().n.sp, 0x801F0000u);
  EXPECT_EQ(g().n.gp, 0x1234u);
  EXPECT_EQ(CurThread, 1);
  EXPECT_EQ(Thread[0].status, 1);
  // The old thread will resume at the return address of its ChangeTh call, not at the call itself.
  EXPECT_EQ(Thread[0].func, kRa);
  EXPECT_EQ(Thread[0].reg[2], 1u) << "the saved v0";
  // Register 19 is s3, set just before the switch.
  EXPECT_EQ(Thread[0].reg[19], 0x33u);
  EXPECT_EQ(call(B0, 0x10, 0), 1u) << "thread 0 resumes with v0 = 1";
  EXPECT_EQ(psxRegs->pc, kRa);
  EXPECT_EQ(g().n.s3, 0x33u);
  EXPECT_EQ(call(B0, 0x0F, 0xFF000001), 1u) << "only the low byte counts";
  // The slot was freed by the line before, so closing it again fails.
  EXPECT_EQ(call(B0, 0x0F, 1), 0u);
  // Numbers outside the table fail; a full table has no number to give.
  for (u32 n : {8u, 0xFFu}) {
    // 8 is the first number past the table.
    EXPECT_EQ(call(B0, 0x0F, n), 0u);
    EXPECT_EQ(call(B0, 0x10, n), 0u);
  }
  // Thread 0 runs and thread 2 is still open, which leaves six of the eight slots, so seven
  // attempts are certain to fill the table.
  for (u32 i = 0; i < 7; i++) call(B0, 0x0E, 0x80050000, 0, 0);
  EXPECT_EQ(call(B0, 0x0E, 0x80050000, 0, 0), 0xFFFFFFFFu);
}

// ---- C library ------------------------------------------------------------------------

TEST_F(Bios, StringRoutines) {
  putString(0x80010000, "abc");
  EXPECT_EQ(call(A0, 0x1E, 0x80010000, 'c'), 0x80010002u);
  // Both addresses reach the same byte, but a guest that works through the uncached segment must
  // get a pointer in that segment back.
  EXPECT_EQ(call(A0, 0x1E, 0xA0010000, 'c'), 0xA0010002u) << "the segment of the argument";
  EXPECT_EQ(call(A0, 0x1E, 0x80010000, 'z'), 0u);
  putString(kBuf, "hello world");
  putString(kBuf + 0x40, "lo");
  struct Case {
    u32 n, a0, a1, a2, v0;
  };
  // In "hello world" the letter o sits at 4 and 7 and the last l at 9. With the set "lo", strpbrk
  // stops at the first l, offset 2, strcspn counts the two letters before it, strspn counts 0
  // because h is not in the set, and strstr finds "lo" at 3. abs of 0x80000000 has no positive
  // counterpart and comes back unchanged.
  const Case cases[] = {
      {0x1B, kBuf, 0, 0, 11},                   // strlen
      {0x1C, kBuf, 'o', 0, kBuf + 4},           // index
      {0x1D, kBuf, 'o', 0, kBuf + 7},           // rindex
      {0x1F, kBuf, 'l', 0, kBuf + 9},           // strrchr
      {0x20, kBuf, kBuf + 0x40, 0, kBuf + 2},   // strpbrk
      {0x21, kBuf, kBuf + 0x40, 0, 0},          // strspn
      {0x22, kBuf, kBuf + 0x40, 0, 2},          // strcspn
      {0x24, kBuf, kBuf + 0x40, 0, kBuf + 3},   // strstr
      {0x25, 'a', 0, 0, 'A'},                   // toupper
      {0x25, 0x161, 0, 0, 0x161},               // outside 0-255: unchanged
      {0x26, 'Q', 0, 0, 'q'},                   // tolower
      {0x26, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF},
      {0x0E, 0xFFFFFFFB, 0, 0, 5},              // abs
      {0x0E, 0x80000000, 0, 0, 0x80000000},
      {0x0F, 7, 0, 0, 7},                       // labs
  };
  for (const Case& c : cases)
    EXPECT_EQ(call(A0, c.n, c.a0, c.a1, c.a2), c.v0) << std::hex << c.n << " " << c.a0;
  putString(kBuf + 0x80, " 77x");
  // Leading space is skipped and reading stops at the x.
  EXPECT_EQ(call(A0, 0x10, kBuf + 0x80), 77u);
  EXPECT_EQ(call(A0, 0x11, kBuf + 0x80), 77u);
  putString(kBuf + 0x90, "hello");
  // The strings agree up to the end of "hello", so the longer one is the greater.
  EXPECT_GT((s32)call(A0, 0x17, kBuf, kBuf + 0x90), 0) << "strcmp: only the sign";
  EXPECT_EQ(call(A0, 0x18, kBuf, kBuf + 0x90, 5), 0u) << "strncmp";
  // Six characters reach the point where one string has its terminator and the other a space.
  EXPECT_LT((s32)call(A0, 0x18, kBuf + 0x90, kBuf, 6), 0);
}

TEST_F(Bios, CopiesAndFills) {
  putString(kBuf, "start");
  // The source is the tail "art" of the destination itself. Its length has to be taken before
  // copying, because the first byte written replaces the terminator both strings share.
  EXPECT_EQ(call(A0, 0x15, kBuf, kBuf + 2), kBuf) << "strcat of an overlapping source";
  EXPECT_EQ(str(kBuf), "startart");
  EXPECT_EQ(call(A0, 0x16, kBuf, kBuf + 0x100, 0), kBuf);  // strncat of nothing
  putString(kBuf + 0x100, "xyz");
  EXPECT_EQ(call(A0, 0x16, kBuf, kBuf + 0x100, 2), kBuf);
  EXPECT_EQ(str(kBuf), "startartxy");
  EXPECT_EQ(call(A0, 0x19, kBuf + 0x200, kBuf), kBuf + 0x200);
  EXPECT_EQ(str(kBuf + 0x200), "startartxy");
  // The marker bytes show where writing stopped: six are replaced and the seventh is still 0xEE.
  memset(ram(0x30300), 0xEE, 8);
  EXPECT_EQ(call(A0, 0x1A, kBuf + 0x300, kBuf + 0x100, 6), kBuf + 0x300);
  EXPECT_EQ(memcmp(ram(0x30300), "xyz\0\0\0\xEE", 7), 0) << "strncpy pads with zeros";
  // Only the low byte 0xA5 of the fill value is used.
  EXPECT_EQ(call(A0, 0x2B, kBuf + 0x400, 0x1A5, 4), kBuf + 0x400);
  EXPECT_EQ(word(kBuf + 0x400), 0xA5A5A5A5u);
  // A marker for the calls that return nothing; it must survive both bzero and bcopy.
  g().n.v0 = 0x99;
  call(A0, 0x28, kBuf + 0x400, 2);
  // The two bytes at the lower addresses are the low half of a little-endian word.
  EXPECT_EQ(word(kBuf + 0x400), 0xA5A50000u) << "bzero";
  EXPECT_EQ(g().n.v0, 0x99u) << "bzero leaves v0";
  putString(kBuf + 0x500, "012345");
  // The regions overlap by two bytes. A plain forward byte copy would repeat the first two and
  // give "010101".
  call(A0, 0x27, kBuf + 0x500, kBuf + 0x502, 4);
  EXPECT_EQ(str(kBuf + 0x500), "010123") << "bcopy: source first, overlap handled";
  EXPECT_EQ(g().n.v0, 0x99u);
  // This call takes its destination first. Moving "010" up by one gives "001023".
  EXPECT_EQ(call(A0, 0x2C, kBuf + 0x501, kBuf + 0x500, 3), kBuf + 0x501);
  EXPECT_EQ(str(kBuf + 0x500), "001023");
  EXPECT_EQ(call(A0, 0x2D, kBuf + 0x500, kBuf + 0x500, 6), 0u);
  EXPECT_NE(call(A0, 0x29, kBuf + 0x500, kBuf + 0x200, 3), 0u) << "bcmp";
  // The search stops at the first 2, which is at offset 4 of "001023".
  EXPECT_EQ(call(A0, 0x2E, kBuf + 0x500, '2', 6), kBuf + 0x504);
  EXPECT_EQ(call(A0, 0x2E, kBuf + 0x500, '9', 6), 0u);
}

TEST_F(Bios, StrtokGoesOnWithAZeroPointer) {
  putString(kBuf, ",,a,bb,,c");
  putString(kBuf + 0x40, ",");
  // Leading commas are skipped, so the first token is the a at offset 2. The comma after each
  // token is replaced by a zero, and the scan goes on from there: bb at 4, then c at 8 past two
  // commas.
  EXPECT_EQ(call(A0, 0x23, kBuf, kBuf + 0x40), kBuf + 2);
  EXPECT_EQ(call(A0, 0x23, 0, kBuf + 0x40), kBuf + 4);
  EXPECT_EQ(str(kBuf + 4), "bb");
  EXPECT_EQ(call(A0, 0x23, 0, kBuf + 0x40), kBuf + 8);
  EXPECT_EQ(call(A0, 0x23, 0, kBuf + 0x40), 0u);
  // Once used up, the string stays used up.
  EXPECT_EQ(call(A0, 0x23, 0, kBuf + 0x40), 0u);
}

TEST_F(Bios, SetjmpAndLongjmp) {
  // Registers 16 to 23 are s0 to s7, each given a value that names it, so s7 must come back as
  // 0x1017.
  for (u32 r = 16; r < 24; r++) g().r[r] = 0x1000 + r;
  g().n.sp = 0x801FF000;
  g().n.s8 = 0x801FF100;
  g().n.gp = 0x8001F000;
  EXPECT_EQ(call(A0, 0x13, kBuf + 1), 0u) << "an unaligned buffer";
  // The buffer is twelve words: ra first, then sp, s8, s0 to s7, and gp at byte 44.
  EXPECT_EQ(word(kBuf + 1), kRa);
  EXPECT_EQ(word(kBuf + 1 + 44), 0x8001F000u);
  // Wiped so that the values checked below can only come from the buffer.
  for (u32 r = 16; r < 24; r++) g().r[r] = 0;
  g().n.sp = 0;
  // The C standard's longjmp would turn 0 into 1; this one passes it through.
  EXPECT_EQ(call(A0, 0x14, kBuf + 1, 0), 0u) << "longjmp's 0 comes back as 0";
  EXPECT_EQ(psxRegs->pc, kRa);
  EXPECT_EQ(g().n.sp, 0x801FF000u);
  EXPECT_EQ(g().n.s7, 0x1017u);
}

// The range excludes 0 as well as anything above 15 bits.
TEST_F(Bios, RandStaysInRange) {
  call(A0, 0x30, 1234);
  for (int i = 0; i < 1000; i++) {
    u32 r = call(A0, 0x2F);
    ASSERT_GE(r, 1u);
    ASSERT_LE(r, 32767u);
  }
}

// Each block has a 16-byte header with an in-use word, a size and a link. The addresses below
// depend on each other, so inserting an allocation moves the later ones.
TEST_F(Bios, HeapBlocksComeFromTheTail) {
  call(A0, 0x39, 0x80100000, 0x200000);
  // 0x100000 bytes remain above the start, and the size is held 4 below that.
  EXPECT_EQ(le32(ram(0x100004)), 0xFFFFCu) << "cut to the end of RAM";
  call(A0, 0x39, 0x80100000, 0xFFFFFFF0);
  EXPECT_EQ(le32(ram(0x100004)), 0xFFFFCu) << "a size that wraps in 32 bits is cut as well";
  call(A0, 0x39, 0x80100000, 0x1000);
  EXPECT_EQ(le32(ram(0x100004)), 0x1000u);
  EXPECT_EQ(call(A0, 0x33, 0x100), 0x80100010u);
  // The new tail header follows the block: 0x100000 + 0x10 + 0x100. Its size drops by the 0x100
  // requested, without counting the header.
  EXPECT_EQ(le32(ram(0x100110 + 4)), 0xF00u);
  EXPECT_EQ(le32(ram(0x100000)), 1u);
  EXPECT_EQ(call(A0, 0x33, 0x100), 0x80100120u);
  EXPECT_EQ(call(A0, 0x33, 0), 0x80100230u);
  // The two empty requests use the headers at 0x100220 and 0x100230, leaving the tail at 0x100240.
  // That is why calloc answers 0x80100250 further down, where the marker bytes were put.
  EXPECT_EQ(call(A0, 0x33, 0), 0x80100240u) << "malloc(0) moves the tail by a header";
  EXPECT_EQ(call(A0, 0x33, 0x100000), 0u) << "more than the tail holds";
  // calloc zeroes; realloc copies the old block.
  memset(ram(0x100250), 0xEE, 8);
  EXPECT_EQ(call(A0, 0x37, 2, 4), 0x80100250u);
  EXPECT_EQ(le32(ram(0x100250)) | le32(ram(0x100254)), 0u);
  // The product is 0x100010000, which needs 33 bits.
  EXPECT_EQ(call(A0, 0x37, 0x10000, 0x10001), 0u) << "a product past 32 bits";
  memcpy(ram(0x100010), "heap", 5);
  u32 moved = call(A0, 0x38, 0x80100010, 0x20);
  EXPECT_NE(moved, 0u);
  // The text in the new block shows that the old contents were carried over.
  EXPECT_EQ(str(moved), "heap");
}

// The headers live in guest RAM, where a game can overwrite them, so each link is damaged by hand
// and malloc has to give up instead of following it.
TEST_F(Bios, HeapWalksStopAtBadLinks) {
  call(A0, 0x39, 0x80100000, 0x1000);
  le32w(ram(0x100000), 1);  // the only header in use, no next one
  EXPECT_EQ(call(A0, 0x33, 16), 0u);
  le32w(ram(0x100008), 0x9F000000);  // a link outside RAM
  EXPECT_EQ(call(A0, 0x33, 16), 0u);
  // Without a limit on the walk this ring would hang the emulator.
  le32w(ram(0x100008), 0x80100000);  // a link to itself
  EXPECT_EQ(call(A0, 0x33, 16), 0u);
  // Eight bytes are left there and a header takes 16.
  call(A0, 0x39, 0x801FFFF8, 0x100);
  EXPECT_EQ(heap_addr, 0u) << "no header fits at the end of RAM";
  call(A0, 0x39, 0x1F800000, 0x100);
  EXPECT_EQ(heap_addr, 0u) << "the heap lies in RAM";
  call(A0, 0x39, 0x801FFF00, 0x100);
  // The header and the block fill 0x10 + 0xF0 bytes, which puts the next header exactly at the end
  // of RAM.
  EXPECT_EQ(call(A0, 0x33, 0xF0), 0u) << "the next header would leave RAM";
}

// Bad arguments must make a call fail as a whole. Writing the part that fits would already be
// wrong, so the test ends by checking that the string at kBuf, the first RAM word and the zero
// page are unchanged.
TEST_F(Bios, HostilePointersAndLengthsTouchNothing) {
  // An unterminated string at the end of RAM, and one at the end of the scratchpad.
  memset(ram(kPsxRamSize - 8), 'x', 8);
  // With the last bytes of the area not zero, a string starting there has no end before the area's
  // edge.
  memset(psxH + kPsxPageSize - 8, 'y', 8);
  memset(psxR + kPsxRomSize - 8, 'z', 8);
  const u32 badStrings[] = {kRamEnd - 8, 0x1F810000 - 8, kUnmapped, 0xBFC80000 - 8};
  for (u32 s : badStrings) {
    SCOPED_TRACE(s);
    g().n.v0 = 0x55;
    EXPECT_EQ(call(A0, 0x1B, s), 0u);
    EXPECT_EQ(call(A0, 0x19, kBuf, s), 0u);
    EXPECT_EQ(call(A0, 0x15, kBuf, s), 0u);
    EXPECT_EQ(call(A0, 0x1E, s, 'q'), 0u);
    EXPECT_EQ(call(A0, 0x23, s, s), 0u);
    EXPECT_EQ(call(A0, 0x10, s), 0u);
    EXPECT_EQ(call(A0, 0x17, s, kBuf), 0u);
  }
  putString(kBuf, "abc");
  // Destinations in the zero page, unmapped pages or past an area's end.
  for (u32 d : {kUnmapped, kRamEnd - 2, 0xBFC00000u + kPsxRomSize - 2, 0x1F810000u - 2}) {
    SCOPED_TRACE(d);
    // For three of the four destinations two bytes would fit. The string needs four with its
    // terminator, so nothing may be stored.
    EXPECT_EQ(call(A0, 0x19, d, kBuf), 0u);
    EXPECT_EQ(call(A0, 0x2A, d, kBuf, 4), 0u);
    EXPECT_EQ(call(A0, 0x2B, d, 0, 4), 0u);
    EXPECT_EQ(call(A0, 0x1A, d, kBuf, 4), 0u);
    // These calls return nothing to check; what matters is that they leave memory alone.
    call(A0, 0x28, d, 4);
    call(A0, 0x27, kBuf, d, 4);
    call(A0, 0x13, d);
  }
  // Huge lengths.
  for (u32 n : {0x200001u, 0xFFFFFFFFu, 0x80000000u}) {
    // The smallest of these lengths is one byte more than the whole RAM.
    EXPECT_EQ(call(A0, 0x2A, kBuf, kBuf + 0x100, n), 0u);
    EXPECT_EQ(call(A0, 0x2B, kBuf, 0, n), 0u);
    EXPECT_EQ(call(A0, 0x2E, kBuf, 'q', n), 0u);
    EXPECT_EQ(call(A0, 0x2D, kBuf, kBuf, n), 0u);
    EXPECT_EQ(call(A0, 0x1A, kBuf, kBuf + 0x100, n), 0u);
    call(A0, 0x27, kBuf, kBuf + 0x100, n);
    call(A0, 0x28, kBuf, n);
  }
  EXPECT_EQ(str(kBuf), "abc") << "nothing was written";
  EXPECT_EQ(le32(ram(0)), 0xEC000000u);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(((const u8*)psxNULLread)[i], 0) << "the zero page stays zero";
  // longjmp from a buffer that is no memory keeps the registers.
  g().n.sp = 0x801FF000;
  // Restoring from unreadable words would leave the guest with a ruined stack pointer.
  call(A0, 0x14, kUnmapped, 3);
  EXPECT_EQ(g().n.sp, 0x801FF000u);
}

// ---- Card file devices --------------------------------------------------------------

class BiosCard : public Bios {
 protected:
  // The name is put 0x800 bytes above kBuf, out of the way of the data the tests keep at kBuf
  // itself.
  u32 open(const char* name, u32 mode) {
    putString(kBuf + 0x800, name);
    return call(A0, 0x00, kBuf + 0x800, mode);
  }
  // Directory frames are 128 bytes; frame 0 is the card's header, so files start at frame 1.
  static const u8* frame(int card, u32 i) { return (const u8*)(card ? Mcd2Data : Mcd1Data) + 128 * i; }
  // Writes just the state byte and the name. The default 0x51 marks a file in use and 0xA1 a
  // deleted one. No checksum is set, so a test of checksums needs a call that writes the frame.
  static void makeFile(u32 i, const char* name, u8 state = 0x51) {
    u8* f = (u8*)Mcd1Data + 128 * i;
    f[0] = state;
    strcpy((char*)f + 10, name);
  }
};

// In the mode word, 0x200 asks for creation and the upper half is the number of 8 KB blocks, so
// 0x00010200 creates a file of 0x2000 bytes. The frame is given old contents first to show which
// bytes survive. Descriptors follow the port: 2 for the first card and 3 for the second.
TEST_F(BiosCard, OpenCreatesADirectoryFrame) {
  u8* f = (u8*)Mcd1Data + 128;
  f[1] = 0x11;
  f[127] = 0x99;
  EXPECT_EQ(open("bu00:FILE2", 0x00010000), 0xFFFFFFFFu) << "a missing file without creation";
  EXPECT_TRUE(saves.empty());
  EXPECT_EQ(open("bu00:FILE1", 0x00010200), 2u);
  EXPECT_EQ(f[0], 0x51);
  EXPECT_EQ(f[1], 0x11) << "bytes 1-3 kept";
  EXPECT_EQ(le32(f + 4), 0x2000u);
  EXPECT_EQ(memcmp(f + 8, "BIFILE1\0", 8), 0);
  u8 x = 0;
  // Byte 127 is the XOR of the 127 before it, so the old 0x99 must have been replaced.
  for (int i = 0; i < 127; i++) x ^= f[i];
  EXPECT_EQ(f[127], x);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].path, "card1.mcd");
  // Only the changed frame goes to the file: frame 1 at 128, 128 bytes long.
  EXPECT_EQ(saves[0].adr, 128u);
  EXPECT_EQ(saves[0].size, 128);
  EXPECT_EQ(open("bu00:FILE1", 0), 2u) << "found again";
  EXPECT_EQ(FDesc[2].mcfile, 1u);
  EXPECT_EQ(open("bu10:OTHER", 0x200), 3u);
  // Without a block count in the mode the state byte is 0x50, not 0x51.
  EXPECT_EQ(frame(1, 1)[0], 0x50);
  EXPECT_EQ(saves.back().path, "card2.mcd");
  EXPECT_EQ(open("cd00:FILE1", 0x200), 0xFFFFFFFFu);
  EXPECT_EQ(call(A0, 0x04, 2), 2u) << "close answers the descriptor";
}

// The file uses directory frame 1, so its data starts at 8192 in the image. Two writes of 16 bytes
// with different fill values show whether the position moves on.
TEST_F(BiosCard, WritesAndReadsMoveTheFilePosition) {
  ASSERT_EQ(open("bu00:DATA", 0x10200), 2u);
  saves.clear();
  memset(ram(0x30000), 0xAB, 16);
  EXPECT_EQ(call(A0, 0x03, 2, kBuf, 16), 16u);
  memset(ram(0x30000), 0xCD, 16);
  EXPECT_EQ(call(A0, 0x03, 2, kBuf, 16), 16u);
  EXPECT_EQ((u8)Mcd1Data[8192], 0xAB);
  EXPECT_EQ((u8)Mcd1Data[8192 + 16], 0xCD) << "the second write follows the first";
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[1].adr, 8192u + 16);
  // The two writes left the position at 32, and 48 more makes 80.
  EXPECT_EQ(call(A0, 0x01, 2, 48, 1), 80u) << "lseek from the current position";
  EXPECT_EQ(call(A0, 0x01, 2, 16, 0), 16u);
  // A marker, since this call is expected not to answer.
  g().n.v0 = 0x77;
  call(A0, 0x01, 2, 5, 2);
  EXPECT_EQ(g().n.v0, 0x77u) << "other whence values leave v0";
  EXPECT_EQ(call(A0, 0x02, 2, kBuf + 0x100, 16), 16u);
  // Position 16 is where the second write went; reading 16 bytes from there ends at 32.
  EXPECT_EQ(ram(0x30100)[0], 0xCD);
  EXPECT_EQ(FDesc[2].offset, 32u);
  // Beyond the image, and asynchronous descriptors.
  call(A0, 0x01, 2, 8192 * 15, 0);
  // Fifteen blocks past the file's start is 8192 * 16, the very end of the 128 KB image.
  EXPECT_EQ(call(A0, 0x03, 2, kBuf, 16), 0xFFFFFFFFu);
  EXPECT_EQ(call(A0, 0x02, 2, kBuf, 16), 0xFFFFFFFFu);
  EXPECT_EQ(saves.size(), 2u) << "SaveMcd is never asked for a range outside the image";
  ASSERT_EQ(open("bu00:DATA", 0x8000), 2u);
  EXPECT_EQ(call(A0, 0x02, 2, kBuf, 16), 0u);
  EXPECT_EQ(call(A0, 0x01, 40, 0, 0), 0xFFFFFFFFu) << "a descriptor outside the table";
  g().n.v0 = 0x66;
  // Descriptor 1 is the console, which counts the length in a2 down to 0 as it writes.
  call(A0, 0x03, 1, kBuf, 3);
  EXPECT_EQ(g().n.v0, 0x66u) << "the console keeps v0";
  EXPECT_EQ(g().n.a2, 0u);
}

// An unopened descriptor has file number 0, whose data offset would be 0, the directory itself. A
// write accepted there would destroy the card's file list, so the whole first block is checked to
// be zero.
TEST_F(BiosCard, AFailedOpenLeavesNothingToReadOrWrite) {
  EXPECT_EQ(call(A0, 0x03, 2, kBuf, 16), 0xFFFFFFFFu) << "never opened";
  EXPECT_EQ(open("bu00:NONE", 0), 0xFFFFFFFFu);
  EXPECT_EQ(call(A0, 0x03, 2, kBuf, 16), 0xFFFFFFFFu);
  EXPECT_EQ(call(A0, 0x02, 2, kBuf, 16), 0xFFFFFFFFu);
  EXPECT_TRUE(saves.empty()) << "the directory block is not written";
  for (u32 i = 0; i < 8192; i++) ASSERT_EQ(Mcd1Data[i], 0) << i;
  // Names that do not fit, and names that are no strings.
  EXPECT_EQ(open("bu00:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 0x200), 0xFFFFFFFFu);
  EXPECT_EQ(call(A0, 0x00, kUnmapped, 0x200), 0xFFFFFFFFu);
  // Four letters up to the end of RAM: a name with no terminator.
  memset(ram(kPsxRamSize - 4), 'b', 4);
  EXPECT_EQ(call(A0, 0x00, kRamEnd - 4, 0x200), 0xFFFFFFFFu);
  EXPECT_EQ(open("bu00", 0x200), 2u) << "a bare device name opens the empty name";
  // Of the attempts above, the last is the one that created a file.
  EXPECT_TRUE(saves.size() == 1u);
}

// A ? also matches the end of a name, as FILE1? against FILE1 shows, and * matches the rest.
// Comparison stops after 20 characters, which is why the 20-letter pattern accepts a longer name.
TEST_F(BiosCard, TheDirectorySearchMatchesWildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
    const char* entry;
  };
  const Case cases[] = {
      {"bu00:FILE12", "FILE12", true, "FILE12"},  {"bu00:F?LE*", "FILE12", true, "FILE12"},
      {"bu00:*", "ANY", true, "ANY"},             {"bu00:FI", "FILE12", false, ""},
      {"bu00:FILE1?", "FILE1", true, "FILE1"},    {"bu00:", "", true, ""},
      {"bu00:ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRSTUV", true, "ABCDEFGHIJKLMNOPQRST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Clears the directory block so that files from earlier rows cannot match.
    memset(Mcd1Data, 0, 8192);
    makeFile(3, c.name);
    memset(ram(0x30100), 0, 40);
    putString(kBuf + 0x800, c.pattern);
    u32 v = call(B0, 0x42, kBuf + 0x800, kBuf + 0x100);
    EXPECT_EQ(v, kBuf + 0x100) << "a card pattern answers the entry";
    // The result is the entry's address either way, so the size field at byte 24 is what tells a
    // match from none.
    EXPECT_EQ(le32(ram(0x30100 + 24)), c.match ? 8192u : 0u);
    if (c.match) {
      // A 20-letter name fills its field without a terminator, so the length has to be bounded.
      EXPECT_EQ(std::string((const char*)ram(0x30100), strnlen((const char*)ram(0x30100), 20)), c.entry);
    }
    EXPECT_EQ(call(B0, 0x43, kBuf + 0x100), 0u) << "nothing more";
  }
  putString(kBuf + 0x800, "cdrom:*");
  EXPECT_EQ(call(B0, 0x42, kBuf + 0x800, kBuf + 0x100), 0u);
  // Two files, listed in frame order; the entry must be writable memory.
  memset(Mcd1Data, 0, 8192);
  // Frame 6 carries the deleted state, so it must be passed over although its name matches.
  makeFile(2, "ONE");
  makeFile(5, "TWO");
  makeFile(6, "GONE", 0xA1);
  putString(kBuf + 0x800, "bu00:*");
  EXPECT_EQ(call(B0, 0x42, kBuf + 0x800, kBuf + 0x100), kBuf + 0x100);
  EXPECT_EQ(str(kBuf + 0x100), "ONE");
  EXPECT_EQ(call(B0, 0x43, kBuf + 0x100), kBuf + 0x100);
  EXPECT_EQ(str(kBuf + 0x100), "TWO");
  EXPECT_EQ(call(B0, 0x43, kBuf + 0x100), 0u);
  EXPECT_EQ(call(B0, 0x42, kBuf + 0x800, kUnmapped), 0u);
  // The entry's size field at byte 24 would already lie outside RAM.
  EXPECT_EQ(call(B0, 0x42, kBuf + 0x800, kRamEnd - 20), 0u);
}

// Deletion changes the state byte and keeps the rest of the frame, so the checksum must be
// computed again and the frame saved. The file's name stays readable, and later searches have to
// go by the state.
TEST_F(BiosCard, DeleteFreesTheFrameAndWritesItBack) {
  makeFile(1, "FILE1");
  putString(kBuf + 0x800, "bu00:FILE1");
  EXPECT_EQ(call(B0, 0x45, kBuf + 0x800), 1u);
  EXPECT_EQ(frame(0, 1)[0], 0xA1);
  u8 x = 0;
  for (int i = 0; i < 127; i++) x ^= frame(0, 1)[i];
  EXPECT_EQ(frame(0, 1)[127], x);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].adr, 128u);
  EXPECT_EQ(call(B0, 0x45, kBuf + 0x800), 0u) << "already gone";
  putString(kBuf + 0x800, "bu00:*");
  EXPECT_EQ(call(B0, 0x42, kBuf + 0x800, kBuf + 0x100), kBuf + 0x100);
  EXPECT_EQ(le32(ram(0x30100 + 24)), 0u) << "no longer listed";
}

// Sector calls address the card in units of 128 bytes, without a file. Port 0x10 means the second
// card, while 0x00 and 0x01 both mean the first.
TEST_F(BiosCard, SectorCallsChooseTheCardByPortAndDeliverTheCardEvent) {
  for (u32 i = 0; i < 128; i++) Mcd2Data[5 * 128 + i] = (char)i;
  Mcd1Data[5 * 128] = 0x42;
  EXPECT_EQ(call(B0, 0x4F, 0x10, 5, kBuf), 1u);
  EXPECT_EQ(ram(0x30000)[127], 127);
  EXPECT_EQ(call(B0, 0x4F, 0x01, 5, kBuf), 1u);
  EXPECT_EQ(ram(0x30000)[0], 0x42);
  memset(ram(0x30000), 0x3C, 128);
  // The last of the card's 1024 sectors must still be accepted.
  EXPECT_EQ(call(B0, 0x4E, 0x00, 1023, kBuf), 1u);
  EXPECT_EQ((u8)Mcd1Data[1023 * 128], 0x3C);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].adr, 1023u * 128);
  // 0x02000000 * 128 is 2^32, which wraps to offset 0, so the sector number has to be checked
  // before it is multiplied.
  for (u32 sector : {1024u, 0xFFFFFFFFu, 0x02000000u}) {
    EXPECT_EQ(call(B0, 0x4E, 0, sector, kBuf), 0u);
    EXPECT_EQ(call(B0, 0x4F, 0, sector, kBuf), 0u);
  }
  // 64 bytes are left in RAM and a sector needs 128.
  EXPECT_EQ(call(B0, 0x4F, 0, 1, kRamEnd - 64), 0u);
  EXPECT_EQ(saves.size(), 1u);

  // The card event in mode 0x2000 is marked delivered; in mode 0x1000 its
  // handler runs before the call returns.
  u32 h = call(B0, 0x08, 0xF0000011, 4, 0x2000, 0);
  call(B0, 0x0C, h);
  call(B0, 0x4F, 0, 1, kBuf);
  EXPECT_EQ(le32(event(0x11, 2) + kEvStatus), kEvDelivered);
  code(0x80040000, {addiu(t3, zero, 0x5A), jr(ra), nop()});
  // File transfers raise the event of class 0xF4, whereas the sector calls above raised
  // 0xF0000011.
  h = call(B0, 0x08, 0xF4000001, 4, 0x1000, 0x80040000);
  call(B0, 0x0C, h);
  ASSERT_EQ(open("bu00:F", 0x200), 2u);
  g().n.t3 = 0;
  EXPECT_EQ(call(A0, 0x02, 2, kBuf, 4), 4u);
  EXPECT_EQ(g().n.t3, 0x5Au);
  // The handler ran inside the read call, and the guest still returns to the caller of the read.
  EXPECT_EQ(psxRegs->pc, kRa);
  // The state calls.
  call(B0, 0x4A);
  // The three calls initialise, start and stop the card driver; only starting sets the state to 1.
  EXPECT_EQ(CardState, 0);
  call(B0, 0x4B);
  EXPECT_EQ(CardState, 1);
  call(B0, 0x4C);
  EXPECT_EQ(CardState, 0);
  EXPECT_EQ(call(A0, 0xAB, 0), 1u);
  EXPECT_EQ(call(A0, 0xAC, 0), 1u);
}

// ---- Exceptions, interrupts and pads ------------------------------------------------

class BiosInterrupt : public Bios {
 protected:
  // An interrupt as the core raises it at pc, with I_STAT bits requested.
  void interrupt(u32 pc, u32 istat) {
    // The registers are written straight into the I/O page. The mask enables the seven lowest
    // sources, and 0x400 is the Cause value of a hardware interrupt: exception code 0 with bit 10
    // pending.
    psxHu32w(kHwIStat, istat);
    psxHu32w(kHwIMask, 0x7F);
    psxRegs->pc = pc;
    psxException(0x400, 0);
  }
};

// Covers two ways to receive pads: one word for both ports, and a buffer for each. Both are filled
// during the vertical blank interrupt, I_STAT bit 0, from the script's id, its 0x5A byte and the
// data after them.
TEST_F(BiosInterrupt, PadInitFillsTheWordAndInitPadTheBuffers) {
  pad1Script = {0x41, 0x5A, 0xFF, 0xFF};
  call(B0, 0x15, 0, kBuf);
  // Button bits are 0 when pressed, so all ones means nothing is held.
  EXPECT_EQ(word(kBuf), 0xFFFFFFFFu);
  EXPECT_EQ(psxHu16(kHwIMask) & 1, 1);
  // Bit 0 enables interrupts and bit 10 lets the hardware line through; without both, no pad would
  // be read.
  EXPECT_EQ(psxRegs->CP0.n.Status & 0x401, 0x401u);
  pad1Script = {0x41, 0x5A, 0xEF, 0x7F};
  interrupt(0x80050000, 1);
  EXPECT_EQ(word(kBuf), 0xFFFFEF7Fu) << "port 1's bytes in bits 8-15 and 0-7";
  pad1Script = {0x23, 0x5A, 0xFF, 0xFF, 0x00, 0x30, 0x10};
  pad2Script = {0x23, 0x5A, 0xFF, 0xFF, 0x00, 0x10, 0x30};
  interrupt(0x80050000, 1);
  // The low half is port 1 and lacks bit 6; the high half is port 2 and lacks bit 7. The scripts
  // differ only in the order of their last two bytes, which decides the bit.
  EXPECT_EQ(word(kBuf), 0xFF7FFFBFu) << "the analog pads clear the bits of their far sticks";

  call(B0, 0x14);
  // Ends the one-word mode, so that only the two buffers are written from here on.
  pad_buf = 0;
  pad1Script = {0x41, 0x5A, 0x12, 0x34};
  pad2Script = {};
  memset(ram(0x30100), 0xEE, 0x80);
  EXPECT_EQ(call(B0, 0x12, kBuf + 0x100, 34, kBuf + 0x140, 34), 1u);
  call(B0, 0x13);
  interrupt(0x80050000, 1);
  // The layout is a status of 0, the id, then the data; the 0x5A is not stored. The low digit of
  // id 0x41 counts pairs of bytes, so two follow and the next byte keeps its marker.
  EXPECT_EQ(memcmp(ram(0x30100), "\x00\x41\x12\x34\xEE", 5), 0);
  const u8* b2 = ram(0x30140);
  EXPECT_EQ(b2[0], 0);
  for (u32 i = 1; i < 32; i++) EXPECT_EQ(b2[i], 0xFF) << i;
  EXPECT_EQ(b2[32], 0xEE) << "id 0xFF: 30 data bytes";
  // Buffers at the end of RAM or in no memory are not written.
  call(B0, 0x12, kRamEnd - 4, 34, kUnmapped, 34);
  interrupt(0x80050000, 1);
  EXPECT_EQ(psxRegs->pc, 0x80050000u);
  EXPECT_EQ(call(B0, 0x16), 0xFFFFFFFFu) << "PAD_dr";
}

// Handlers of mode 0x1000 run inside the interrupt and change registers freely. The interrupted
// program must notice nothing, so t0, v0 and ra are set before each round and compared after it.
TEST_F(BiosInterrupt, VerticalBlankAndCounterEventsRunWithTheInterruptedRegistersKept) {
  code(0x80040000, {addiu(t0, t0, 1), addiu(v0, zero, 0x66), jr(ra), nop()});
  code(0x80040100, {addiu(t1, t1, 1), jr(ra), nop()});
  u32 vb = call(B0, 0x08, 0xF2000003, 2, 0x1000, 0x80040000);
  u32 rc = call(B0, 0x08, 0xF2000001, 2, 0x1000, 0x80040100);
  call(B0, 0x0C, vb);
  call(B0, 0x0C, rc);
  // Repeating shows that the entries stay active and fire again, and that the register save area
  // can be reused.
  for (int i = 0; i < 3; i++) {
    g().n.t0 = 10;
    g().n.v0 = 0x1234;
    g().n.ra = 0x80077777;
    // The exception shifts the low six bits from 1 to 4, and the return shifts them back to 1.
    psxRegs->CP0.n.Status = 0x401;
    // 0x21 requests the vertical blank, bit 0, and counter 1, bit 5, together.
    interrupt(0x80050000, 0x21);
    EXPECT_EQ(psxRegs->pc, 0x80050000u) << "back to EPC";
    EXPECT_EQ(g().n.t0, 10u) << "the interrupted registers come back";
    EXPECT_EQ(g().n.v0, 0x1234u);
    EXPECT_EQ(g().n.ra, 0x80077777u);
    EXPECT_EQ(psxRegs->CP0.n.Status & 0x3F, 1u) << "the Status stack popped";
    EXPECT_EQ(le32(event(67, 1) + kEvStatus), kEvActive);
  }
  EXPECT_EQ(psxHu32(kHwIStat), 0u) << "the plain return clears every request";
  // The handlers ran: their counts sit in the saved registers' copies.
  EXPECT_EQ(regs[8], 10u);

  // An entry of another mode is marked delivered; address 0 is never called.
  u32 other = call(B0, 0x08, 0xF2000002, 2, 0x2000, 0);
  call(B0, 0x0C, other);
  // Bit 6 is counter 2's request.
  interrupt(0x80050000, 0x40);
  EXPECT_EQ(le32(event(66, 1) + kEvStatus), kEvDelivered);
  EXPECT_EQ(psxRegs->pc, 0x80050000u);
}

TEST_F(BiosInterrupt, CounterRequestsAreAcknowledgedOneByOne) {
  // Counter 1 pending but masked off: its acknowledgement by NOT m keeps only
  // requests the mask enables.
  psxHu32w(kHwIMask, 0x30);
  // Bits 0, 4 and 5 are requested while the mask enables bits 4 and 5.
  psxHu32w(kHwIStat, 0x31);
  psxRegs->pc = 0x80050000;
  u32 rc0 = call(B0, 0x08, 0xF2000000, 2, 0x2000, 0);
  call(B0, 0x0C, rc0);
  psxRegs->pc = 0x80050000;
  // Raised directly, because the interrupt() helper would replace the mask with 0x7F.
  psxException(0x400, 0);
  EXPECT_EQ(le32(event(64, 1) + kEvStatus), kEvDelivered);
  EXPECT_EQ(psxHu32(kHwIStat), 0u);
}

// With a hook set, the exception does not go back to the program: it loads registers from the
// hook's buffer, as longjmp does, and the hook ends the interrupt with its own call. The
// interrupted registers have to stay saved in between.
TEST_F(BiosInterrupt, HookedInterruptsResumeAtTheHookAndReturnFromException) {
  // The buffer has the setjmp layout, and each word holds 0x100 plus its index, so a register's
  // value tells which word it came from: sp word 1, s0 word 3, gp word 11.
  for (u32 i = 0; i < 12; i++) setWord(kBuf + 4 * i, 0x100 + i);
  setWord(kBuf, 0x80060000);
  call(B0, 0x19, kBuf);
  EXPECT_EQ(jmp_int, kBuf);
  psxRegs->CP0.n.Status = 0x401;
  g().n.v0 = 0xAA;
  g().n.s0 = 0x5000;
  g().n.t5 = 0x77;
  interrupt(0x80050004, 1);
  EXPECT_EQ(psxRegs->pc, 0x80060000u);
  // The hook sees the return value 1, as if its setjmp call had come back a second time.
  EXPECT_EQ(g().n.v0, 1u);
  EXPECT_EQ(g().n.sp, 0x101u);
  EXPECT_EQ(g().n.s0, 0x103u);
  EXPECT_EQ(g().n.gp, 0x10Bu);
  EXPECT_EQ(psxRegs->CP0.n.Status & 0x3F, 0x4u) << "the Status stack is not popped";
  EXPECT_EQ(psxHu32(kHwIStat), 1u) << "the write of all ones keeps the enabled requests";
  // Changed to show that the return restores it from the saved set.
  g().n.t5 = 0;
  // The call helper has overwritten the arguments, ra and pc by now; the return replaces the
  // registers and continues at the saved address.
  call(B0, 0x17);
  EXPECT_EQ(psxRegs->pc, 0x80050004u);
  EXPECT_EQ(g().n.v0, 0xAAu);
  EXPECT_EQ(g().n.s0, 0x5000u);
  EXPECT_EQ(g().n.t5, 0x77u);
  EXPECT_EQ(psxRegs->CP0.n.Status & 0x3F, 0x1u);
  call(B0, 0x18);
  EXPECT_EQ(jmp_int, 0u);
}

// An instruction in a delay slot cannot be resumed alone, because its branch would be lost. EPC
// therefore points one word back, from 0x80050008 to 0x80050004. I_STAT is 0, so no event handling
// interferes.
TEST_F(BiosInterrupt, ABranchInterruptedInItsDelaySlotRunsAgain) {
  psxRegs->CP0.n.Status = 0x401;
  psxHu32w(kHwIStat, 0);
  psxRegs->pc = 0x80050008;
  psxException(0x400, 1);
  EXPECT_EQ(psxRegs->pc, 0x80050004u) << "EPC names the branch";
  // ReturnFromException after such an interrupt goes back to the branch too.
  call(B0, 0x19, kBuf);
  // The hook stores just the buffer's address, so the resume word can be filled in afterwards.
  setWord(kBuf, 0x80060000);
  psxRegs->pc = 0x80050008;
  psxException(0x400, 1);
  call(B0, 0x17);
  EXPECT_EQ(psxRegs->pc, 0x80050004u);
}

// 0x20 is exception code 8, a syscall, with the function number in a0. Entering the exception
// pushes the enable bit one level up; the handler changes the pushed copy, and the pop brings it
// into force.
TEST_F(BiosInterrupt, SyscallsEnterAndLeaveCriticalSections) {
  psxRegs->CP0.n.Status = 0x405;
  g().n.a0 = 1;
  psxRegs->pc = 0x80050000;
  psxException(0x20, 0);
  // The return goes past the syscall word; returning to it would repeat the call for ever.
  EXPECT_EQ(psxRegs->pc, 0x80050004u);
  EXPECT_EQ(psxRegs->CP0.n.Status & 0x401, 0u) << "IEc follows the cleared IEp";
  g().n.a0 = 2;
  psxException(0x20, 0);
  EXPECT_EQ(psxRegs->CP0.n.Status & 0x401, 0x401u);
  g().n.a0 = 3;
  psxException(0x20, 0);
  // An unknown function number leaves the interrupt state as it was.
  EXPECT_EQ(psxRegs->CP0.n.Status & 0x401, 0x401u);
}

// EnterCriticalSection returns 1 only when the caller had both the enable bit
// and the hardware interrupt mask bit set; leaving the section leaves v0 alone.
TEST_F(BiosInterrupt, EnterCriticalSectionReturnsWhetherInterruptsWereOn) {
  struct Case {
    u32 status, v0;
  } cases[] = {{0x405, 1}, {0x401, 1}, {0x404, 0}, {0x400, 0}, {0x001, 0}, {0xFF05, 1}};
  for (const Case& c : cases) {
    psxRegs->CP0.n.Status = c.status;
    g().n.a0 = 1;
    g().n.v0 = 0x5A5A5A5A;
    psxException(0x20, 0);
    EXPECT_EQ(g().n.v0, c.v0) << std::hex << c.status;
    EXPECT_EQ(psxRegs->CP0.n.Status & 0x401, 0u) << std::hex << c.status;
  }
  g().n.a0 = 2;
  g().n.v0 = 0x5A5A5A5A;
  psxException(0x20, 0);
  EXPECT_EQ(g().n.v0, 0x5A5A5A5Au);
}

TEST_F(BiosInterrupt, QueuedHandlersRunInPriorityOrder) {
  // Each handler appends its s0 to a list at kBuf + 0x200.
  code(0x80040000, {lui(t0, 0x8003), lw(t1, 0x1FC, t0), addu(t2, t0, t1), sw(s0, 0x200, t2), addiu(t1, t1, 4),
                    sw(t1, 0x1FC, t0), jr(ra), nop()});
  // The word at kBuf + 0x1FC is the length of the list in bytes, so each handler knows where to
  // append.
  setWord(kBuf + 0x1FC, 0);
  // Queued in the order 5, 0, 7, so that the expected 0, 5, 7 cannot come from insertion order. A
  // record holds the handler at byte 4 and, at byte 8, the value the handler receives in s0.
  for (u32 p : {5u, 0u, 7u}) {
    u32 rec = kBuf + 0x100 + 16 * p;
    setWord(rec + 4, 0x80040000);
    setWord(rec + 8, 0x500 + p);
    EXPECT_EQ(call(C0, 0x02, p, rec), 0u);
  }
  // 8 and -1 lie outside the priorities and must not be stored beyond the table.
  call(C0, 0x02, 8, kBuf);
  call(C0, 0x02, 0xFFFFFFFF, kBuf);
  g().n.s0 = 0x9999;
  interrupt(0x80050000, 0);
  // Three handlers at 4 bytes each.
  EXPECT_EQ(word(kBuf + 0x1FC), 12u);
  EXPECT_EQ(word(kBuf + 0x200), 0x500u);
  EXPECT_EQ(word(kBuf + 0x204), 0x505u);
  EXPECT_EQ(word(kBuf + 0x208), 0x507u);
  // The handlers' s0 must not leak into the interrupted program.
  EXPECT_EQ(g().n.s0, 0x9999u);
  call(C0, 0x03, 5);
  EXPECT_EQ(SysIntRP[5], 0u);
}

// ---- Root counters and GPU ------------------------------------------------------------

TEST_F(Bios, CounterCallsProgramTheCounters) {
  struct Case {
    u32 n, target, spec, mode, limit;
  };
  // The mode is put together from spec: 0x1000 adds 0x50 and 0x100 adds 0x08, while the low 0x11
  // adds 1 plus 0x100 on counter 1 or 0x200 on counter 2. The row without 0x08 keeps the full
  // range 0xFFFF as its limit; the others stop at the target. Number 5 is masked to counter 1.
  const Case cases[] = {{2, 0x100, 0x1111, 0x259, 0x100},
                        {1, 0x100, 0x1111, 0x159, 0x100},
                        {0, 0x10040, 0x1000, 0x50, 0xFFFF},
                        {5, 0x20, 0x100, 0x08, 0x20}};
  for (const Case& c : cases) {
    call(B0, 0x02, c.n, c.target, c.spec);
    u32 n = c.n & 3;
    EXPECT_EQ(g().n.a0, n) << "the guest sees the masked counter";
    EXPECT_EQ(psxHu32(kHwRcntTarget(n)), c.target);
    EXPECT_EQ(psxHu32(kHwRcntMode(n)), c.mode);
    u32 limit = n == 0 ? psxCounters.t0_limit : n == 1 ? psxCounters.t1_limit : psxCounters.t2_limit;
    EXPECT_EQ(limit, c.limit);
  }
  psxHu32w(kHwRcntCount(1), 0x4321);
  EXPECT_EQ(call(B0, 0x03, 1), 0x4321u);
  // There is no counter 3, so reading it gives 0.
  EXPECT_EQ(call(B0, 0x03, 3), 0u);
  psxHu32w(kHwIMask, 0);
  EXPECT_EQ(call(B0, 0x04, 3), 1u);
  EXPECT_EQ(call(B0, 0x04, 2), 1u);
  // Number 3 enables the vertical blank, bit 0, and counter 2 enables bit 6.
  EXPECT_EQ(psxHu32(kHwIMask), 0x41u);
  call(B0, 0x05, 6);
  EXPECT_EQ(psxHu32(kHwIMask), 0x01u) << "6 is counter 2";
  call(B0, 0x06, 1);
  EXPECT_EQ(psxHu32(kHwRcntCount(1)) | psxHu32(kHwRcntMode(1)) | psxHu32(kHwRcntTarget(1)), 0u);
  EXPECT_EQ(psxCounters.t1_limit, 0xFFFFu);
  // The table at 0x8600 has one word per counter. The call exchanges the word and answers the old
  // one.
  setWord(0x8600 + 8, 0x11);
  EXPECT_EQ(call(C0, 0x0A, 2, 0x22), 0x11u);
  EXPECT_EQ(word(0x8600 + 8), 0x22u);
  EXPECT_EQ(call(C0, 0x0A, 0x3FFFE180, 1), 0u) << "a counter number that reaches no memory";
}

// The recorders receive every word sent to the data port, the status port or by DMA. An image
// transfer starts with three header words: the command, y and x, then height and width.
TEST_F(Bios, GpuServicesSendWhatTheyWereTold) {
  for (u32 i = 0; i < 32; i++) setWord(kBuf + 4 * i, 0x1000 + i);
  g().n.sp = 0x801FF000;
  setWord(0x801FF010, kBuf + 2);  // the fifth argument; its low bits are cleared
  call(A0, 0x46, 1, 2, 3, 3);
  // 3 x 3 pixels are nine halfwords, rounded up to five words, after the three of the header.
  ASSERT_EQ(gpuData.size(), 8u);
  EXPECT_EQ(gpuData[0], 0xA0000000u);
  EXPECT_EQ(gpuData[1], 0x00020001u);
  EXPECT_EQ(gpuData[2], 0x00030003u);
  EXPECT_EQ(gpuData[3], 0x1000u);
  EXPECT_EQ(gpuData[7], 0x1004u);
  gpuData.clear();
  call(A0, 0x46, 0, 0, 0, 5);
  EXPECT_EQ(gpuData.size(), 3u) << "a count of 0 sends no data";
  gpuData.clear();
  setWord(0x801FF010, kRamEnd - 8);
  call(A0, 0x46, 0, 0, 64, 64);
  // 64 x 64 pixels would need 2048 words, but only two are left before the end of RAM.
  EXPECT_EQ(gpuData.size(), 3u + 2) << "bounded by the source area";

  // mem2vram: whole blocks by DMA, the remainder through the data port.
  gpuData.clear();
  setWord(0x801FF010, kBuf);
  call(A0, 0x47, 0, 0, 20, 2);
  EXPECT_EQ(gpuStatus, std::vector<u32>{0x04000002u});
  // 20 x 2 pixels are 20 words: one block of 16 goes by DMA and four are left for the data port,
  // beginning with word 0x1010.
  EXPECT_EQ(gpuDma.size(), 16u);
  EXPECT_EQ(psxHu32(kHwDmaBcr(2)), 0x10010u);
  ASSERT_EQ(gpuData.size(), 3u + 4);
  EXPECT_EQ(gpuData[3], 0x1010u);
  EXPECT_EQ(gpuData[6], 0x1013u);
  // Bit 11 enables DMA channel 2, the GPU's.
  EXPECT_EQ(psxHu32(kHwDpcr) & 0x800, 0x800u);

  gpuData.clear();
  call(A0, 0x4A, kBuf, 0);
  EXPECT_TRUE(gpuData.empty());
  call(A0, 0x4A, kBuf, 2);
  EXPECT_EQ(gpuData, (std::vector<u32>{0x1000, 0x1001}));
  gpuData.clear();
  call(A0, 0x49, 0xE1000000);
  call(A0, 0x4C);
  // The abort call adds three words of its own after the one sent before it.
  EXPECT_EQ(gpuData, (std::vector<u32>{0xE1000000, 0x00400000, 0x00200000, 0x00100000}));
  gpuStatus.clear();
  call(A0, 0x48, 0x03000000);
  EXPECT_EQ(gpuStatus, std::vector<u32>{0x03000000u});
  GPU_GP1 = 0x14802000;
  EXPECT_EQ(call(A0, 0x4D), 0x14802000u);
}

TEST_F(Bios, SendPacketsHandsTheListToTheGpuByDma) {
  // Static, because a lambda that becomes a plain function pointer cannot capture locals.
  static u32 chainStart;
  static int chains;
  chains = 0;
  void (*saved)(u32*, u32) = GPU_dmaChain;
  GPU_dmaChain = [](u32*, u32 start) {
    chainStart = start;
    chains++;
  };
  // Nonzero starting values show the difference between the registers: DICR must be cleared, while
  // DPCR keeps its bit and gains 0x800.
  psxHu32w(kHwDicr, 0x00FF0000);
  psxHu32w(kHwDpcr, 0x1);
  gpuStatus.clear();
  call(A0, 0x4B, kBuf + 0x40);
  GPU_dmaChain = saved;
  EXPECT_EQ(gpuStatus, std::vector<u32>{0x04000002u});
  EXPECT_EQ(psxHu32(kHwDicr) & 0x00FF0000, 0u) << "DICR cleared";
  EXPECT_EQ(psxHu32(kHwDpcr), 0x801u);
  EXPECT_EQ(psxHu32(kHwDmaMadr(2)), kBuf + 0x40);
  // A linked list carries its lengths in its own headers, so no block count is set.
  EXPECT_EQ(psxHu32(kHwDmaBcr(2)), 0u);
  EXPECT_EQ(chains, 1);
  // The register keeps the guest's address, but the chain starts from the offset in RAM.
  EXPECT_EQ(chainStart, 0x30040u);
  call(A0, 0x4C);
  // Linked-list mode from memory, with the start bit 24 no longer set.
  EXPECT_EQ(psxHu32(kHwDmaChcr(2)), 0x401u);
}

// ---- Program loading and console I/O --------------------------------------------------

TEST_F(Bios, ExecStartsAProgramAndTheReturnTrapComesBack) {
  // The header block gives the entry address at 0, gp at 4, and the stack's address and size at
  // 0x20 and 0x24. The caller's registers are saved further on in the same block.
  const u32 block = kBuf + 0x100;
  setWord(block + 0x00, 0x80070000);
  setWord(block + 0x04, 0x8007F000);
  setWord(block + 0x20, 0);
  g().n.sp = 0x801FF000;
  g().n.s8 = 0x801FF100;
  g().n.gp = 0x8001F000;
  g().n.s0 = 0x5150;
  call(A0, 0x43, block, 0x11, 0x22);
  EXPECT_EQ(psxRegs->pc, 0x80070000u);
  EXPECT_EQ(g().n.sp, 0x801FF000u) << "S_addr 0 keeps the stack";
  EXPECT_EQ(g().n.gp, 0x8007F000u);
  EXPECT_EQ(g().n.a0, 0x11u);
  EXPECT_EQ(g().n.a1, 0x22u);
  // This is the address of trap 5, so a plain return from the program enters the BIOS again.
  EXPECT_EQ(g().n.ra, 0x8000u);
  // The return trap finds the saved registers through s0, so a program has to preserve s0 as the
  // calling convention demands.
  EXPECT_EQ(g().n.s0, block);
  EXPECT_EQ(word(block + 0x34), kRa);
  // The program returns through ra: trap 5.
  g().n.sp = g().n.s8 = g().n.gp = 0;
  psxRegs->pc = 0x8000;
  intExecuteFor(1);
  EXPECT_EQ(psxRegs->pc, kRa);
  // The caller of Exec sees 1 once the program has finished.
  EXPECT_EQ(g().n.v0, 1u);
  EXPECT_EQ(g().n.sp, 0x801FF000u);
  EXPECT_EQ(g().n.s8, 0x801FF100u);
  EXPECT_EQ(g().n.gp, 0x8001F000u);
  EXPECT_EQ(g().n.s0, 0x5150u);

  setWord(block + 0x20, 0x801FFF00);
  setWord(block + 0x24, 0x100);
  call(A0, 0x43, block, 0, 0);
  // The stack starts at the top of its area: 0x801FFF00 + 0x100.
  EXPECT_EQ(g().n.sp, 0x80200000u);
  EXPECT_EQ(g().n.s8, 0x80200000u);
  // A block that is no memory starts nothing; a return trap with a bad s0 neither.
  call(A0, 0x43, kUnmapped, 0, 0);
  EXPECT_EQ(psxRegs->pc, kRa);
  // A block here would run past the end of RAM, so nothing is restored and the trap simply returns
  // through ra.
  g().n.s0 = kRamEnd - 8;
  g().n.ra = kRa;
  psxRegs->pc = 0x8000;
  intExecuteFor(1);
  EXPECT_EQ(psxRegs->pc, kRa);
}

TEST_F(Bios, AFailedLoadRunsNothing) {
  putString(kBuf, "cdrom:\\NONE.EXE;1");
  // A leftover entry address from an earlier load. If LoadExec went on after a failed load, pc
  // would end up at 0x80070000.
  setWord(0xF000, 0x80070000);
  EXPECT_EQ(call(A0, 0x42, kBuf, kBuf + 0x100), 0u);
  EXPECT_EQ(call(A0, 0x51, kBuf, 0x801FFF00, 0x100), 0u);
  EXPECT_EQ(psxRegs->pc, kRa) << "LoadExec does not start the stale block";
  memset(ram(kPsxRamSize - 4), 'c', 4);
  EXPECT_EQ(call(A0, 0x42, kRamEnd - 4, kBuf + 0x100), 0u);
}

TEST_F(Bios, FlushCacheDiscardsTranslatedRam) {
  // A copy of the interpreter's table with one entry replaced. It is local to the test, so
  // TearDown has to point psxCpu back at the real table.
  psxCpuTable recording = psxInt;
  recording.Clear = recordClear;
  psxCpu = &recording;
  call(A0, 0x44);
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].first & 0x1FFFFF, 0u);
  // The size is passed in words, a quarter of the RAM's bytes.
  EXPECT_EQ(clears[0].second, kPsxRamSize / 4);
}

TEST_F(Bios, ConsoleCalls) {
  std::string out;
  // Static for the same reason as any state used by a lambda without captures: the hook is a plain
  // function pointer.
  static std::string* sink;
  sink = &out;
  putString(kBuf, "line");
  call(A0, 0x3E, kBuf);  // without a sink the text goes nowhere
  hleConsoleText = [](const char* t, u32 n) { sink->append(t, n); };
  call(A0, 0x3C, 'x');
  call(B0, 0x3D, 'y');
  call(A0, 0x3E, kBuf);
  call(B0, 0x3F, kUnmapped);
  // The two characters come first; the string call adds a newline, and the unmapped string adds
  // nothing.
  EXPECT_EQ(out, "xyline\n");
  // printf changes nothing but pc.
  psxRegisterFile before = *psxRegs;
  std::vector<u8> ramBefore((u8*)psxM, (u8*)psxM + kPsxRamSize);
  // The registers are set by hand and copied afterwards, so the copy includes them. The handler is
  // then entered directly, and pc is put back before the comparison because it alone may differ.
  g().n.t1 = 0x3F;
  g().n.a0 = kBuf;
  before = *psxRegs;
  psxRegs->pc = 0xA4;
  psxHLEt[1](0);
  EXPECT_EQ(psxRegs->pc, before.GPR.n.ra);
  psxRegs->pc = before.pc;
  EXPECT_EQ(memcmp(&before, psxRegs, sizeof(before)), 0);
  EXPECT_EQ(memcmp(ramBefore.data(), psxM, kPsxRamSize), 0);

  FILE* in = tmpfile();
  ASSERT_NE(in, nullptr);
  fputs("Q", in);
  rewind(in);
  // One character and then the end of the stream, which reads as -1.
  hleConsoleInput = in;
  EXPECT_EQ(call(A0, 0x3B), (u32)'Q');
  EXPECT_EQ(call(B0, 0x3C), 0xFFFFFFFFu) << "end of input";
  fclose(in);
}

// ---- Kernel-state freeze ---------------------------------------------------------------

TEST_F(Bios, TheFreezeBlockCarriesTheKernelState) {
  // Sets the kernel state partly through calls and partly by hand, freezes it, wipes it and
  // restores it. psxBiosFreeze(1) writes the block into the ROM image and psxBiosFreeze(0) reads
  // it back.
  call(B0, 0x19, kBuf);
  call(B0, 0x12, kBuf + 0x100, 34, kBuf + 0x140, 34);
  call(B0, 0x15, 0, kBuf + 0x180);
  call(A0, 0x39, 0x80100000, 0x1000);
  call(B0, 0x0E, 0x80050000, 0, 0);
  SysIntRP[3] = kBuf + 0x200;
  regs[7] = 0x77;
  CurThread = 1;
  FDesc[2].mcfile = 3;
  strcpy(FDesc[2].name, "SAVED");
  psxBiosFreeze(1);
  // Pointers are stored as offsets into RAM, so 0x80030000 becomes 0x30000.
  EXPECT_EQ(le32((const u8*)psxR + 0x40000), 0x30000u);
  EXPECT_EQ(le32((const u8*)psxR + 0x40010), 0x100000u);
  psxBiosInit();
  // These two are wiped by hand, so the restored values cannot be leftovers.
  SysIntRP[3] = 0;
  memset(Thread, 0, sizeof(Thread));
  psxBiosFreeze(0);
  EXPECT_EQ(jmp_int, kBuf);
  EXPECT_EQ(pad_buf1, kBuf + 0x100);
  EXPECT_EQ(pad_buf2, kBuf + 0x140);
  EXPECT_EQ(pad_buf, kBuf + 0x180);
  EXPECT_EQ(pad_buf1len, 34);
  EXPECT_EQ(heap_addr, 0x80100000u);
  EXPECT_EQ(SysIntRP[3], kBuf + 0x200);
  EXPECT_EQ(regs[7], 0x77u);
  EXPECT_EQ(Thread[1].status, 1);
  EXPECT_EQ(CurThread, 1);
  EXPECT_STREQ(FDesc[2].name, "SAVED");
  // The restored heap address is usable: the first block follows its header.
  EXPECT_EQ(call(A0, 0x33, 16), 0x80100010u);

  // Offsets outside RAM, a thread number outside the table and an
  // unterminated name from a damaged file are not taken.
  u8* b = (u8*)psxR + 0x40000;
  // This offset is inside RAM, but a hook buffer of 48 bytes would not fit in the 16 left there.
  le32w(b + 0x00, 0x1FFFF0);
  le32w(b + 0x08, 0xFFFFFFFF);
  le32w(b + 0x52C, 99);
  memset(b + 0x530 + 2 * 48, 'n', 32);
  psxBiosFreeze(0);
  EXPECT_EQ(jmp_int, 0u);
  EXPECT_EQ(pad_buf1, 0u);
  EXPECT_EQ(CurThread, 0);
  // The name field is 32 bytes, so the last one is given up for the terminator.
  EXPECT_EQ(strlen(FDesc[2].name), 31u);
}

// The first ROM word identifies the BIOS a state was made with. Trap word 4 there means the HLE
// one, so loading such a state switches HLE on and refills the call tables, whatever the setting
// was.
TEST_F(Bios, AStateWithTheTrapWordsRunsUnderTheHleBios) {
  Config.HLE = 0;
  psxBiosInit();
  le32w((u8*)psxR, 0xEC000004);
  psxBiosStateLoaded();
  EXPECT_EQ(Config.HLE, 1);
  EXPECT_EQ(biosA0[0x2A] != biosA0[0x00], true);
  putString(kBuf + 0x100, "x");
  EXPECT_EQ(call(A0, 0x1B, kBuf + 0x100), 1u) << "the tables are filled";
  // A state of a real BIOS is left alone.
  Config.HLE = 0;
  // Any other first word means the ROM holds real code, and the setting is left alone.
  le32w((u8*)psxR, 0x3C080013);
  psxBiosStateLoaded();
  EXPECT_EQ(Config.HLE, 0);
  Config.HLE = 1;
}

}  // namespace

namespace {

// Every call of the three tables with hostile arguments: pointers at the ends
// of the areas, in the zero page and in unmapped pages, huge lengths and
// numbers. Nothing may crash or reach host memory outside the areas (the
// sanitizers watch), and no call may leave the callback machinery engaged.
TEST_F(Bios, EveryCallSurvivesHostileArguments) {
  FILE* in = tmpfile();
  ASSERT_NE(in, nullptr);
  // An empty stream makes the input calls meet the end at once instead of waiting on the terminal.
  hleConsoleInput = in;
  // Random arguments may start callbacks at odd addresses; a small budget keeps thousands of calls
  // quick.
  hleCallbackBudget = 2000;
  // Nonzero bytes up to the edge of each area mean that strings starting there have no end.
  memset(ram(kPsxRamSize - 64), 'r', 64);
  memset(psxH + kPsxPageSize - 64, 'h', 64);
  memset(psxR + kPsxRomSize - 64, 'o', 64);
  const u32 values[] = {0,          kRamEnd - 1,  kRamEnd - 4,  0x801FFFFC, 0x1F810000 - 3, 0xBFC80000 - 2,
                        kUnmapped,  0xFFFFFFFF,   0x80000000,   0x7FFFFFFF, 0x1F800000,     0x00000200,
                        0x0000FFFF, 0xFFFF0000};
  const u32 n = sizeof(values) / sizeof(values[0]);
  u32 seed = 1;
  auto pick = [&]() {
    // The seed is fixed, so a failure repeats exactly. The upper bits are used because the low
    // bits of such a generator repeat after a few steps.
    seed = seed * 1103515245 + 12345;
    return values[(seed >> 16) % n];
  };
  for (Vector v : {A0, B0, C0}) {
    for (u32 call = 0; call < 256; call++) {
      // Six rounds for 256 numbers in three tables make 4608 calls.
      for (u32 round = 0; round < 6; round++) {
        // Keep the machine's own state sane between calls.
        psxRegs->CP0.n.Status = 0;
        psxRegs->CP0.n.Cause = 0;
        // Odd rounds also take a hostile stack pointer, because some calls read further arguments
        // from the stack.
        g().n.sp = round & 1 ? pick() : 0x801FF000;
        ::Bios::call(v, call, pick(), pick(), pick(), pick());
        // Checked after each call so that the message names the table and number that left a
        // callback open.
        ASSERT_EQ(hleCallbackDepth, 0) << v << " " << call;
      }
    }
  }
  fclose(in);
  for (u32 i = 0; i < 64; i++) ASSERT_EQ(((const u8*)psxNULLread)[i], 0) << "the zero page stays zero";
}

}  // namespace
