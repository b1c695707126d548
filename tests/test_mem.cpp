// The memory map, its accessors, the cache-isolation protocol, the bounded
// guest-memory layer, BIOS loading and the console reset around it.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fakes.h"
#include "host.h"
#include "mem.h"
#include "r3000a_new.h"
#include "test_support.h"

// The two-second pause after a missing BIOS is recorded, not waited for.
static std::vector<u32> g_delays;
[[maybe_unused]] static const bool g_delaysHooked = (hostServices.delay = [](u32 ms) { g_delays.push_back(ms); }, true);

namespace {

// Slot arrays laid out as the recompiler lays them out: one 32-bit slot per
// guest word of RAM and ROM, other pages without one. Only where host
// addresses fit the u32 entries (elsewhere no slot is ever cleared).
u32 g_ramSlots[kPsxRamSize / 4];
u32 g_romSlots[kPsxRomSize / 4];

#if CORVANE_HOST_ADDRESS_32
u32 g_lut[0x10000];

void buildRecLut() {
  memset(g_lut, 0, sizeof(g_lut));
  for (u32 page = 0; page < 0x80; page++) {
    u32 base = (u32)(uintptr_t)((u8*)g_ramSlots + ((page & 0x1F) << 16));
    g_lut[page] = g_lut[0x8000 + page] = g_lut[0xA000 + page] = base;
  }
  for (u32 page = 0; page < 8; page++) g_lut[0xBFC0 + page] = (u32)(uintptr_t)((u8*)g_romSlots + (page << 16));
  psxRecLUT = g_lut;
}
#else
void buildRecLut() {}
#endif

void fillSlots() {
  for (u32& s : g_ramSlots) s = 0xDEADBEEF;
  for (u32& s : g_romSlots) s = 0xDEADBEEF;
}

u32& ramSlot(u32 addr) { return g_ramSlots[(addr & 0x1FFFFF) >> 2]; }

class Mem : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Config.HLE = 1;
    psxMemReset();
    buildRecLut();
    fillSlots();
  }
  void TearDown() override {
    psxRecLUT = nullptr;
    MachineTest::TearDown();
  }
};

TEST_F(Mem, RamRepeatsOverEveryMirror) {
  psxMemWrite32(0x00001000, 0xCAFEF00D);
  const u32 mirrors[] = {0x00001000, 0x00201000, 0x00401000, 0x00601000, 0x80001000,
                         0x80201000, 0x80601000, 0xA0001000, 0xA0601000};
  for (u32 a : mirrors) EXPECT_EQ(psxMemRead32(a), 0xCAFEF00Du) << std::hex << a;
  // A store through a mirror lands in the same RAM.
  psxMemWrite16(0xA0601002, 0x1234);
  EXPECT_EQ(psxMemRead32(0x80001000), 0x1234F00Du);
}

TEST_F(Mem, UnmappedPagesReadZeroAndDropWrites) {
  // ROM answers only in one segment, the scratchpad not in the uncached one
  // and the I/O page not at the user-segment page that shares its mask; RAM
  // ends after 8 MB.
  const u32 unmapped[] = {0x00800000, 0x80800000, 0x1FC00000, 0x9FC00000, 0xBF800000,
                          0xBF800FFC, 0x3F801070, 0x3F800000, 0x1F010000, 0xFFFF0000};
  psxR[0] = 0x55;
  psxH[0] = 0x77;
  psxH[0xFFC] = 0x77;
  psxH[0x1070] = 0x66;
  for (u32 a : unmapped) {
    psxMemWrite8(a, 0xAA);
    psxMemWrite16(a, 0xAAAA);
    psxMemWrite32(a, 0xAAAAAAAA);
    EXPECT_EQ(psxMemRead32(a), 0u) << std::hex << a;
    EXPECT_EQ(psxMemRead8(a + 3), 0u) << std::hex << a;
  }
  for (u32 i = 0; i < kPsxPageSize + kPsxGuardTail; i++) ASSERT_EQ(psxNULLread[i], 0) << i;
}

// The scratchpad answers at 0x9F800000 as at 0x1F800000, the registers in
// all three segments, each reaching the same bytes.
TEST_F(Mem, TheIoPageAnswersInEverySegment) {
  psxMemWrite32(0x9F800010, 0x11223344);
  EXPECT_EQ(psxMemRead32(0x1F800010), 0x11223344u);
  psxMemWrite16(0x1F800FFE, 0xBEEF);
  EXPECT_EQ(psxMemRead16(0x9F800FFE), 0xBEEFu);
  EXPECT_EQ((u32)psxMemReadS8(0x9F800FFF), 0xFFFFFFBEu);
  EXPECT_EQ(psxMemRead32(0xBF800010), 0u) << "no scratchpad in the uncached segment";

  const u32 segments[] = {0x1F800000, 0x9F800000, 0xBF800000};
  for (u32 seg : segments) {
    SCOPED_TRACE(testing::Message() << std::hex << seg);
    memset(psxH + 0x1000, 0, 0x2000);
    psxMemWrite32(seg | 0x1074, 0x0000000D);  // the interrupt mask
    EXPECT_EQ(psxMemRead32(0x1F801074), 0x0Du);
    psxMemWrite16(seg | 0x1C00, 0x1234);        // a sound register
    psxMemWrite8(seg | 0x1050, 0x80);
    for (u32 other : segments) {
      EXPECT_EQ(psxMemRead32(other | 0x1074), 0x0Du);
      EXPECT_EQ(psxMemRead16(other | 0x1C00), 0x1234u);
      EXPECT_EQ((u32)psxMemReadS8(other | 0x1050), 0xFFFFFF80u);
    }
  }
  // The uncached page's scratchpad offsets and page 0x3F80 keep the zero page zero.
  for (u32 i = 0; i < kPsxPageSize + kPsxGuardTail; i++) ASSERT_EQ(psxNULLread[i], 0) << i;
  EXPECT_EQ(psxMemResolve(0x9F800100, true, nullptr, nullptr), (u8*)psxH + 0x100);
  EXPECT_EQ(psxMemResolve(0xBF800100, true, nullptr, nullptr), nullptr);
}

TEST_F(Mem, RomTakesNoStores) {
  memset(psxR, 0x5A, 16);
  psxMemWrite8(0xBFC00000, 0);
  psxMemWrite16(0xBFC00004, 0);
  psxMemWrite32(0xBFC00008, 0);
  for (int i = 0; i < 16; i++) EXPECT_EQ((u8)psxR[i], 0x5A) << i;
  EXPECT_EQ(psxMemRead32(0xBFC00008), 0x5A5A5A5Au);
  EXPECT_EQ(psxMemRead8(0xBFC7FFFF), 0u);
}

TEST_F(Mem, LoadsExtendByTheirSign) {
  psxMemWrite8(0x80000010, 0x80);
  psxMemWrite16(0x80000020, 0x8000);
  psxMemWrite16(0x1F800010, 0x8001);  // scratchpad
  EXPECT_EQ((u32)psxMemReadS8(0x80000010), 0xFFFFFF80u);
  EXPECT_EQ((u32)psxMemRead8(0x80000010), 0x80u);
  EXPECT_EQ((u32)psxMemReadS16(0x80000020), 0xFFFF8000u);
  EXPECT_EQ((u32)psxMemRead16(0x80000020), 0x8000u);
  EXPECT_EQ((u32)psxMemReadS16(0x1F800010), 0xFFFF8001u);
  EXPECT_EQ((u32)psxMemReadS8(0x1F800011), 0xFFFFFF80u);
}

TEST_F(Mem, StoresClearTheSlotOfTheWrittenWordOnly) {
  if (!kHostAddress32) GTEST_SKIP() << "no translated code where host addresses do not fit 32 bits";
  struct Case {
    u32 addr;
    int width;
  } cases[] = {
      {0x80000103, 8}, {0x00000102, 16}, {0xA0000100, 32}, {0x80601101, 8}, {0x801FFFFC, 32},
  };
  for (const Case& c : cases) {
    fillSlots();
    if (c.width == 8) psxMemWrite8(c.addr, 1);
    if (c.width == 16) psxMemWrite16(c.addr, 1);
    if (c.width == 32) psxMemWrite32(c.addr, 1);
    u32 word = c.addr & ~3u;
    EXPECT_EQ(ramSlot(word), 0u) << std::hex << c.addr;
    EXPECT_EQ(ramSlot(word + 4), 0xDEADBEEFu) << std::hex << c.addr;
    if (word & 0x1FFFFF) {
      EXPECT_EQ(ramSlot(word - 4), 0xDEADBEEFu) << std::hex << c.addr;
    }
  }
}

TEST_F(Mem, PagesWithoutSlotArraysStoreAndClearNothing) {
  // psxRecLUT holds 0 for the scratchpad and parallel-port pages: a store
  // there must not write through that zero entry.
  psxMemWrite32(0x1F800FF0, 0x11223344);
  psxMemWrite8(0x1F000000, 0x77);
  psxMemWrite32(0x1F00FFF0, 0x99AABBCC);
  EXPECT_EQ(psxMemRead32(0x1F800FF0), 0x11223344u);
  EXPECT_EQ(psxMemRead8(0x1F000000), 0x77u);
  EXPECT_EQ(psxMemRead32(0x1F00FFF0), 0x99AABBCCu);
  for (u32 s : g_ramSlots) ASSERT_EQ(s, 0xDEADBEEFu);
  // Without any recompiler table stores still work.
  psxRecLUT = nullptr;
  psxMemWrite32(0x80000000, 5);
  EXPECT_EQ(psxMemRead32(0x00000000), 5u);
}

TEST_F(Mem, CacheIsolationKeepsRamAndDiscardsCode) {
  psxMemWrite32(0x80000100, 0x12345678);
  fillSlots();
  const u32 keys[16] = {0x10000000, 0, 0, 0, 0, 0, 0, 0, 0x90000000, 0, 0xB0000000};
  EXPECT_TRUE(std::equal(keys, keys + 16, psxMemRamKey)) << "translated code's direct stores";
  psxMemWrite32(0xFFFE0130, 0x800);  // isolate
  EXPECT_EQ(std::count(psxMemRamKey, psxMemRamKey + 16, 0u), 16);
  psxMemWrite32(0x80000100, 0);
  EXPECT_EQ(psxMemRead32(0x80000100), 0x12345678u);
  if (kHostAddress32) {
    EXPECT_EQ(ramSlot(0x00000100), 0u);  // shared by 0x00000100 and 0xA0000100
    EXPECT_EQ(ramSlot(0x00000104), 0xDEADBEEFu);
  }
  psxMemWrite8(0x80000100, 0);
  psxMemWrite16(0x00000100, 0);
  EXPECT_EQ(psxMemRead32(0xA0000100), 0x12345678u);
  // Scratchpad and parallel port are unaffected.
  psxMemWrite32(0x1F800000, 7);
  EXPECT_EQ(psxMemRead32(0x1F800000), 7u);
  // A second isolate changes nothing; the restore gives stores back.
  psxMemWrite32(0xFFFE0130, 0x804);
  psxMemWrite32(0xFFFE0130, 0x1E988);
  EXPECT_TRUE(std::equal(keys, keys + 16, psxMemRamKey));
  psxMemWrite32(0x80000100, 0xAABBCCDD);
  EXPECT_EQ(psxMemRead32(0x00000100), 0xAABBCCDDu);
  psxMemWrite32(0xFFFE0130, 0x1E988);  // restoring twice changes nothing
  psxMemWrite8(0x80000100, 0x11);
  EXPECT_EQ(psxMemRead32(0x00000100), 0xAABBCC11u);
  // Other control values and other unmapped stores are dropped.
  psxMemWrite32(0xFFFE0130, 0x12345);
  psxMemWrite32(0x80000100, 1);
  EXPECT_EQ(psxMemRead32(0x00000100), 1u);
}

TEST_F(Mem, UnmappedStoresClearSlotsOnlyWhileIsolated) {
  if (!kHostAddress32) GTEST_SKIP() << "no translated code where host addresses do not fit 32 bits";
  psxMemWrite32(0xBFC00010, 0);  // ROM: no write entry
  EXPECT_EQ(g_romSlots[4], 0xDEADBEEFu);
  psxMemWrite32(0xFFFE0130, 0x800);
  psxMemWrite32(0xBFC00010, 0);
  EXPECT_EQ(g_romSlots[4], 0u);
  psxMemWrite32(0xFFFE0130, 0x1E988);
}

TEST_F(Mem, InitStartsWritableAfterAShutDownWhileIsolated) {
  psxMemWrite32(0xFFFE0130, 0x800);
  psxMemShutdown();
  ASSERT_EQ(psxMemInit(), 0);
  psxMemReset();
  psxMemWrite32(0x80000200, 0x5555);
  EXPECT_EQ(psxMemRead32(0x80000200), 0x5555u);
  // The first isolation request of the new boot is honoured.
  psxMemWrite32(0xFFFE0130, 0x800);
  psxMemWrite32(0x80000200, 0);
  EXPECT_EQ(psxMemRead32(0x80000200), 0x5555u);
  psxMemWrite32(0xFFFE0130, 0x1E988);
}

// Translated code's page tables: the host address of a guest address is its
// page's entry plus the address, where the memory routines would touch the
// same host byte in place; 0 where they do more than that.
u8* fastHost(const u32* table, u32 addr) {
  u32 e = table[addr >> kPsxFastPageShift];
  return e ? (u8*)(uintptr_t)(e + addr) : nullptr;
}
u8* routineHost(u32 addr) { return psxMemRLUT[psxMemPageOf(addr)] + psxMemOffsetOf(addr); }

TEST_F(Mem, PageTablesLeadWhereTheRoutinesStoreInPlace) {
  if (!kHostAddress32) GTEST_SKIP() << "the tables hold 32-bit host addresses";
  struct Row {
    u32 addr;
    bool read, write;
  };
  const Row rows[] = {
      {0x00000000, true, true},  {0x001FFFFC, true, true},  {0x00634567, true, true},
      {0x80012345, true, true},  {0x807FF000, true, true},  {0xA0100003, true, true},
      {0x1F800000, true, true},  {0x1F800FFF, true, true},  {0x1F000123, true, true},
      {0xBFC00000, true, false}, {0xBFC7FFFF, true, false}, {0x1F801000, false, false},
      {0x1F801070, false, false}, {0x1F80FFFF, false, false}, {0x00800000, false, false},
      {0x20000000, false, false}, {0x9FC00000, false, false}, {0xBFC80000, false, false},
      {0xFFFE0130, false, false}, {0x9F800010, true, true},  {0x9F800FFF, true, true},
      {0x9F801070, false, false}, {0xBF800010, false, false}, {0xBF801814, false, false},
      {0x3F800010, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.addr);
    EXPECT_EQ(fastHost(psxMemFastRead, r.addr), r.read ? routineHost(r.addr) : nullptr);
    EXPECT_EQ(fastHost(psxMemFastWrite, r.addr), r.write ? routineHost(r.addr) : nullptr);
  }
  // While the cache is isolated no RAM page takes stores in place.
  psxMemWrite32(0xFFFE0130, 0x804);
  for (u32 a : {0x00000000u, 0x80012345u, 0xA0100003u, 0x807FF000u}) EXPECT_EQ(fastHost(psxMemFastWrite, a), nullptr);
  EXPECT_EQ(fastHost(psxMemFastWrite, 0x1F800010), routineHost(0x1F800010));
  EXPECT_EQ(fastHost(psxMemFastRead, 0x80012345), routineHost(0x80012345));
  psxMemWrite32(0xFFFE0130, 0x1E988);
  EXPECT_EQ(fastHost(psxMemFastWrite, 0x80012345), routineHost(0x80012345));
}

TEST_F(Mem, RamPagesWithCodeTakeNoStoresInPlaceThroughAnyMirror) {
  if (!kHostAddress32) GTEST_SKIP() << "the tables hold 32-bit host addresses";
  psxMemCodePage(0xA0054321);
  for (u32 seg : {0x00000000u, 0x80000000u, 0xA0000000u})
    for (u32 m = 0; m < 4; m++) {
      u32 a = seg | m << 21 | 0x54000;
      EXPECT_EQ(fastHost(psxMemFastWrite, a), nullptr) << std::hex << a;
      EXPECT_EQ(fastHost(psxMemFastRead, a), routineHost(a)) << std::hex << a;
      EXPECT_EQ(fastHost(psxMemFastWrite, a + 0x1000), routineHost(a + 0x1000)) << "the next page";
    }
  // Giving stores back after an isolation keeps the page on the routines.
  psxMemWrite32(0xFFFE0130, 0x800);
  psxMemWrite32(0xFFFE0130, 0x1E988);
  EXPECT_EQ(fastHost(psxMemFastWrite, 0x80054000), nullptr);
  // Outside RAM nothing changes.
  psxMemCodePage(0xBFC00000);
  psxMemCodePage(0x1F800000);
  EXPECT_EQ(fastHost(psxMemFastWrite, 0x1F800000), routineHost(0x1F800000));
  // Once every translation is discarded the page takes stores in place
  // again, but not while the cache is isolated.
  psxMemWrite32(0xFFFE0130, 0x800);
  psxMemCodeDiscarded();
  EXPECT_EQ(fastHost(psxMemFastWrite, 0x00654000), nullptr);
  psxMemWrite32(0xFFFE0130, 0x1E988);
  EXPECT_EQ(fastHost(psxMemFastWrite, 0x00654000), routineHost(0x00654000));
  EXPECT_EQ(fastHost(psxMemFastWrite, 0xA0054000), routineHost(0xA0054000));
}

TEST_F(Mem, ShutDownEmptiesThePageTables) {
  if (!kHostAddress32) GTEST_SKIP() << "the tables hold 32-bit host addresses";
  ASSERT_NE(psxMemFastRead[0x80000], 0u);
  psxMemShutdown();
  for (u32 p = 0; p < kPsxFastPages; p++) {
    ASSERT_EQ(psxMemFastRead[p], 0u) << std::hex << p;
    ASSERT_EQ(psxMemFastWrite[p], 0u) << std::hex << p;
  }
  ASSERT_EQ(psxMemInit(), 0);
  EXPECT_EQ(fastHost(psxMemFastRead, 0x80000010), routineHost(0x80000010));
}

TEST_F(Mem, WordAccessesAtEveryAreaEndStayInTheirArea) {
  // The last bytes of RAM, scratchpad, parallel-port page, ROM and the zero
  // page: the spill of an unaligned access lands in the area's guard tail.
  const u32 ends[] = {0x801FFFFD, 0x801FFFFE, 0x801FFFFF, 0x001FFFFF, 0xA07FFFFF,
                      0x1F800FFD, 0x1F00FFFD, 0x1F00FFFF};
  for (u32 a : ends) {
    psxMemWrite32(a, 0x44332211);
    EXPECT_EQ(psxMemRead8(a), 0x11u) << std::hex << a;
    EXPECT_EQ(psxMemRead32(a), 0x44332211u) << std::hex << a;
    psxMemWrite16(a, 0xBBAA);
    EXPECT_EQ(psxMemRead16(a), 0xBBAAu) << std::hex << a;
  }
  // Reading past the ROM's end and an unmapped page's end.
  EXPECT_EQ(psxMemRead32(0xBFC7FFFD), 0u);
  EXPECT_EQ(psxMemRead32(0xBFC7FFFF), 0u);
  EXPECT_EQ(psxMemRead32(0x0080FFFF), 0u);
  EXPECT_EQ(psxMemRead16(0xFFFFFFFF), 0u);
  // RAM offset 0 is not where the spill went.
  EXPECT_EQ(psxMemRead32(0x80000000), 0u);
}

TEST_F(Mem, SpansStayInsideOneArea) {
  u32 before = 0, after = 0;
  EXPECT_EQ(psxMemResolve(0x80100000, true, &before, &after), (u8*)psxM + 0x100000);
  EXPECT_EQ(before, 0x100000u);
  EXPECT_EQ(after, 0x100000u);
  // A mirror resolves to the same host byte with the same bounds.
  EXPECT_EQ(psxMemResolve(0x00700000, false, &before, &after), (u8*)psxM + 0x100000);
  EXPECT_EQ(after, 0x100000u);

  struct Case {
    u32 addr, len;
    bool write;
    bool ok;
  } cases[] = {
      {0x80000000, kPsxRamSize, true, true},  {0x80000004, kPsxRamSize, true, false},
      {0x801FFFFC, 4, true, true},            {0x801FFFFD, 4, true, false},
      {0x1F800000, 0x1000, true, true},       {0x1F800FFF, 2, false, false},
      // The register image is not memory: no span reaches or starts in it.
      {0x1F800000, 0x1001, true, false},      {0x1F801070, 4, false, false},
      {0xBFC00000, kPsxRomSize, false, true}, {0xBFC7FFFE, 4, false, false},
      {0x1F000000, 0x10000, true, true},      {0x00800000, 4, false, true},
      {0x00800000, 4, true, false},           {0x0080FFFC, 8, false, false},
      {0x80000000, 0, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(psxMemSpan(c.addr, c.len, c.write) != nullptr, c.ok) << std::hex << c.addr << " " << c.len;

  EXPECT_TRUE(psxMemUnmapped(0x9FC00000));
  EXPECT_FALSE(psxMemUnmapped(0xBFC00000));
  EXPECT_FALSE(psxMemUnmapped(0x1F801000));
}

// Blocks are clamped to the area they start in: the count says what fits.
TEST_F(Mem, BlocksAreClampedToTheirArea) {
  struct Case {
    const char* name;
    u32 addr;
    u64 units;
    u32 unit;
    bool write;
    const s8* base;  // the area, null for a refused block
    u32 offset;
    u32 count;
  } cases[] = {
      {"RAM whole", 0x80000000, kPsxRamSize / 4, 4, true, psxM, 0, kPsxRamSize / 4},
      {"RAM past its end", 0x801FFFF0, 8, 4, true, psxM, 0x1FFFF0, 4},
      {"RAM mirror at its last word", 0x007FFFFC, 100, 4, false, psxM, 0x1FFFFC, 1},
      {"RAM last byte in word units", 0x801FFFFF, 1, 4, true, psxM, 0x1FFFFF, 0},
      {"huge count", 0xA0100000, ~0ull, 1, true, psxM, 0x100000, 0x100000},
      {"scratchpad", 0x1F800100, 0x40, 4, true, psxH, 0x100, 0x40},
      {"scratchpad up to the registers", 0x1F800F00, 0x100, 4, true, psxH, 0xF00, 0x40},
      {"the register image", 0x1F801070, 4, 4, true, nullptr, 0, 0},
      {"ROM end", 0xBFC7FFF8, 4, 4, false, psxR, 0x7FFF8, 2},
      {"parallel port", 0x1F00FFFE, 4, 2, true, psxP, 0xFFFE, 1},
      {"unmapped, read", 0x00800000, 4, 4, false, nullptr, 0, 0},
      {"unmapped, write", 0x1FC00000, 4, 4, true, nullptr, 0, 0},
      {"unmapped top page", 0xFFFFFFFC, 1, 4, false, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 count = 12345;
    u8* p = psxMemBlock(c.addr, c.units, c.unit, c.write, &count);
    EXPECT_EQ(p, c.base ? (u8*)c.base + c.offset : nullptr);
    EXPECT_EQ(count, c.count);
  }
  for (u32 i = 0; i < kPsxPageSize; i++) ASSERT_EQ(psxNULLread[i], 0);
}

TEST_F(Mem, StringsEndInsideTheirAreaAndCap) {
  auto put = [](u32 addr, const char* text) {
    for (u32 i = 0; text[i] || i == 0; i++) psxMemWrite8(addr + i, (u8)text[i]);
  };
  put(0x80001000, "cdrom:\\GAME.EXE");
  // The last RAM bytes hold "AB" and no terminator: the string runs into
  // the area's end, which the guard tail must not hide.
  psxMemWrite8(0x801FFFFE, 'A');
  psxMemWrite8(0x801FFFFF, 'B');
  psxMemWrite8(0x1F800FFE, 'Z');
  psxMemWrite8(0x1F800FFF, 0);
  struct Case {
    const char* name;
    u32 addr, cap;
    const char* want;  // null: refused
    bool copies;       // into a 16-byte buffer
  } cases[] = {
      {"in RAM", 0x80001000, 64, "cdrom:\\GAME.EXE", true},
      {"cap counts the zero", 0x80001000, 16, "cdrom:\\GAME.EXE", true},
      {"cut by the cap", 0x80001000, 15, nullptr, true},
      {"empty", 0x80002000, 1, "", true},
      {"zero cap", 0x80002000, 0, nullptr, true},
      {"unterminated at RAM's end", 0x801FFFFE, 64, nullptr, false},
      {"mirror", 0xA0001000, 64, "cdrom:\\GAME.EXE", true},
      {"scratchpad", 0x1F800FFE, 8, "Z", true},
      {"unmapped", 0x00800000, 64, nullptr, false},
      {"ROM of zeros", 0xBFC7FFFF, 8, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 len = 999;
    const char* s = psxMemString(c.addr, c.cap, &len);
    if (!c.want) {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(len, 0u);
    } else {
      ASSERT_NE(s, nullptr);
      EXPECT_STREQ(s, c.want);
      EXPECT_EQ(len, strlen(c.want));
    }
    char buf[16];
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(psxMemCopyString(c.addr, buf, sizeof(buf)), c.copies);
    if (c.copies) {
      u32 n = 0;
      EXPECT_STREQ(buf, psxMemString(c.addr, sizeof(buf), &n));
    } else {
      EXPECT_STREQ(buf, "");
    }
  }
  // The destination's size caps the copy: too small a buffer is refused, empty.
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_FALSE(psxMemCopyString(0x80001000, small, sizeof(small)));
  EXPECT_EQ(small[0], 0);
  EXPECT_FALSE(psxMemCopyString(0x80001000, small, 0));
}

TEST_F(Mem, WordHelpersRefuseWordsThatLeaveTheirArea) {
  struct Case {
    const char* name;
    u32 addr;
    bool loads, stores;
  } cases[] = {
      {"RAM start", 0x80000000, true, true},
      {"RAM last word", 0x801FFFFC, true, true},
      {"RAM unaligned, inside", 0x801FFFFB, true, true},
      {"RAM last three bytes", 0x801FFFFD, false, false},
      {"scratchpad's last word", 0x1F800FFC, true, true},
      {"scratchpad into the registers", 0x1F800FFE, false, false},
      {"I_MASK", 0x1F801074, false, false},
      {"ROM last word", 0xBFC7FFFC, true, true},
      {"ROM past its end", 0xBFC7FFFE, false, false},
      {"unmapped page", 0x1FC00000, true, false},
      {"unmapped top", 0xFFFFFFFC, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 v = 0xFEEDFACE;
    EXPECT_EQ(psxMemLoad32(c.addr, &v), c.loads);
    if (!c.loads) {
      EXPECT_EQ(v, 0xFEEDFACEu) << "nothing read";
    }
    EXPECT_EQ(psxMemStore32(c.addr, 0x44332211), c.stores);
    if (c.stores) {
      ASSERT_TRUE(psxMemLoad32(c.addr, &v));
      EXPECT_EQ(v, 0x44332211u);
      const u8* host = psxMemSpan(c.addr, 4, false);
      ASSERT_NE(host, nullptr);
      EXPECT_EQ(host[0], 0x11) << "little-endian";
      EXPECT_EQ(host[3], 0x44);
    } else if (c.loads) {
      EXPECT_EQ(v, 0u) << "an unmapped page reads zero";
    }
  }
  for (u32 i = 0; i < kPsxPageSize + kPsxGuardTail; i++) ASSERT_EQ(psxNULLread[i], 0) << i;
  // Nothing spilled into the guard tails of RAM and ROM.
  for (u32 i = 0; i < kPsxGuardTail; i++) {
    ASSERT_EQ(psxM[kPsxRamSize + i], 0) << i;
    ASSERT_EQ(psxR[kPsxRomSize + i], 0) << i;
  }
}

bool ramAddressFree() {
  void* want = (void*)(uintptr_t)kPsxRamBase;
  void* p = mmap(want, kPsxRamSize + kPsxGuardTail, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                 -1, 0);
  if (p != MAP_FAILED) munmap(p, kPsxRamSize + kPsxGuardTail);
  return p == want;
}

TEST(MemInit, RamIsMappedAtItsFixedAddress) {
  // A randomised host heap may occupy the address in this process, also by
  // growing onto it while the tables are allocated: RAM then lies elsewhere,
  // and only because something else holds the address.
  auto expectFixedUnlessTaken = [] {
    if ((uintptr_t)psxM == (uintptr_t)kPsxRamBase) return;
#if defined(__mips__)
    ADD_FAILURE() << "RAM is not at its fixed address";
#else
    EXPECT_FALSE(ramAddressFree()) << "RAM went elsewhere although its address is free";
#endif
  };
  ASSERT_EQ(psxMemInit(), 0);
  expectFixedUnlessTaken();
  EXPECT_EQ(psxMemRLUT[0x0000], (u8*)psxM);
  // Init again without a shut-down: the areas are released and made anew.
  ASSERT_EQ(psxMemInit(), 0);
  expectFixedUnlessTaken();
  EXPECT_EQ(psxMemRLUT[0x8000], (u8*)psxM);
  psxMemShutdown();
  EXPECT_EQ(psxM, nullptr);
  EXPECT_EQ(psxMemRLUT, nullptr);
  psxMemShutdown();  // a second shut-down does nothing
}

TEST(MemInit, NeverReplacesAMappingAtTheRamAddress) {
  if (!ramAddressFree()) GTEST_SKIP() << "the host heap lies at the RAM address in this process";
  void* want = (void*)(uintptr_t)kPsxRamBase;
  void* taken = mmap(want, 0x1000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(taken, want);
  *(volatile u8*)taken = 0x42;
  __sysmsg[0] = 0;
  int ret = psxMemInit();
#if defined(__mips__)
  // Translated code needs RAM at exactly that address: a clean failure.
  EXPECT_EQ(ret, -1);
  EXPECT_STREQ(__sysmsg, "Error allocating memory");
  EXPECT_EQ(psxM, nullptr);
#else
  // Without translated code RAM may lie elsewhere.
  EXPECT_EQ(ret, 0);
  EXPECT_NE(psxM, nullptr);
  EXPECT_NE((void*)psxM, want);
#endif
  EXPECT_EQ(*(volatile u8*)taken, 0x42);
  psxMemShutdown();
  EXPECT_EQ(psxMemRLUT, nullptr);
  EXPECT_EQ(psxH, nullptr);
  munmap(taken, 0x1000);
}

// BIOS images made by the tests in their scratch directory.
class Bios : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    memset(&Config, 0, sizeof(Config));
    strcpy(Config.BiosDir, ".");
    strcpy(Config.Bios, "/bios-test.bin");
    remove("bios-test.bin");
    g_delays.clear();
    __sysmsg[0] = 0;
  }
  void TearDown() override {
    remove("bios-test.bin");
    MachineTest::TearDown();
  }
  static void writeImage(size_t size, u8 fill, const std::vector<u32>& words = {}) {
    std::vector<u8> data(size, fill);
    for (size_t i = 0; i < words.size() && i * 4 + 4 <= size; i++) memcpy(&data[i * 4], &words[i], 4);
    FILE* f = fopen("bios-test.bin", "wb");
    ASSERT_NE(f, nullptr);
    if (size) {
      ASSERT_EQ(fwrite(data.data(), 1, size, f), size);
    }
    fclose(f);
  }
  // Cleared, apart from the bootstrap trap word the HLE BIOS plants at the
  // reset vector.
  static bool romIsZero() {
    u32 first;
    memcpy(&first, psxR, 4);
    if (first != 0 && first != 0xEC000004u) return false;
    for (u32 i = 4; i < kPsxRomSize; i++)
      if (psxR[i]) return false;
    return true;
  }
  void expectRefused() {
    EXPECT_EQ(Config.HLE, 1);
    EXPECT_TRUE(romIsZero());
    EXPECT_EQ(std::string(__sysmsg), "BIOS NOT FOUND: ./bios-test.bin");
    ASSERT_EQ(g_delays.size(), 1u);
    EXPECT_EQ(g_delays[0], 2000u);
  }
};

TEST_F(Bios, AnImageOfTheRomSizeIsLoaded) {
  writeImage(kPsxRomSize, 0xA5, {0x3C088003});
  psxMemReset();
  EXPECT_EQ(Config.HLE, 0);
  EXPECT_EQ(psxMemRead32(0xBFC00000), 0x3C088003u);
  EXPECT_EQ(psxMemRead8(0xBFC7FFFF), 0xA5u);
  EXPECT_TRUE(g_delays.empty());
  EXPECT_EQ(__sysmsg[0], 0);
}

TEST_F(Bios, MissingImageSwitchesToHle) {
  psxMemReset();
  expectRefused();
}

TEST_F(Bios, ImagesOfAnyOtherSizeAreRefused) {
  const size_t sizes[] = {0, 1000, kPsxRomSize - 1, kPsxRomSize + 1, 2 * kPsxRomSize};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    Config.HLE = 0;
    g_delays.clear();
    // A good image first, so a refused one must also clear what was loaded.
    writeImage(kPsxRomSize, 0x11);
    psxMemReset();
    ASSERT_EQ(Config.HLE, 0);
    writeImage(size, 0x22);
    psxMemReset();
    expectRefused();
  }
}

TEST_F(Bios, ADirectoryIsRefused) {
  ASSERT_EQ(mkdir("bios-test.bin", 0700), 0);
  psxMemReset();
  rmdir("bios-test.bin");
  expectRefused();
}

TEST_F(Bios, APathThatDoesNotFitIsTreatedAsMissing) {
  std::string dir(250, 'd');
  strcpy(Config.BiosDir, dir.c_str());
  psxMemReset();
  EXPECT_EQ(Config.HLE, 1);
  EXPECT_TRUE(romIsZero());
  EXPECT_EQ(std::string(__sysmsg).substr(0, 16), "BIOS NOT FOUND: ");
  EXPECT_EQ(g_delays.size(), 1u);
}

TEST_F(Bios, HleClearsTheRomAndOpensNoFile) {
  writeImage(kPsxRomSize, 0x33);
  psxR[100] = 1;
  Config.HLE = 1;
  psxMemReset();
  EXPECT_TRUE(romIsZero());
  EXPECT_TRUE(g_delays.empty());
  EXPECT_EQ(__sysmsg[0], 0);
}

TEST_F(Bios, ResetClearsRamAndTheParallelPort) {
  Config.HLE = 1;
  psxMemReset();
  psxMemWrite32(0x80001234, 1);
  psxMemWrite32(0x1F000010, 2);
  psxMemWrite32(0x801FFFFF, 0xFFFFFFFF);  // reaches the guard tail
  psxMemReset();
  EXPECT_EQ(psxMemRead32(0x80001234), 0u);
  EXPECT_EQ(psxMemRead32(0x1F000010), 0u);
  EXPECT_EQ(psxMemRead32(0x801FFFFD), 0u);
}

// psxReset drives the core table; a scripted core stands in for the BIOS run.
int g_blocks;
int g_blocksToHandOver;
u32 g_cyclesPerBlock;
int fakeInit() { return 0; }
void fakeNothing() {}
void fakeClear(u32, u32) {}
void fakeExecuteBlock() {
  g_blocks++;
  psxRegs->cycle += g_cyclesPerBlock;
  if (g_blocksToHandOver && g_blocks == g_blocksToHandOver) psxRegs->pc = 0x80030000;
}
psxCpuTable g_fakeCore = {fakeInit, fakeNothing, fakeNothing, fakeExecuteBlock, fakeClear, fakeNothing};

class Reset : public Bios {
 protected:
  void SetUp() override {
    Bios::SetUp();
    savedBudget_ = psxBiosBootBudget;
    psxCpu = &g_fakeCore;
    g_blocks = 0;
    g_blocksToHandOver = 0;
    g_cyclesPerBlock = 10;
  }
  void TearDown() override {
    psxBiosBootBudget = savedBudget_;
    Bios::TearDown();
  }
  static void expectHleRegisters() {
    EXPECT_EQ(psxRegs->pc, 0xBFC00000u);
    EXPECT_EQ(psxRegs->CP0.n.Status, 0x10900000u);
    EXPECT_EQ(psxRegs->CP0.n.PRid, 2u);
    EXPECT_EQ(psxRegs->interrupt, 0u);
    EXPECT_EQ(psxRegs->cycle, 0u);
    for (int i = 0; i < 34; i++) EXPECT_EQ(psxRegs->GPR.r[i], 0u) << i;
    for (int i = 0; i < 32; i++)
      if (i != 12 && i != 15) {
        EXPECT_EQ(psxRegs->CP0.r[i], 0u) << i;
      }
    for (int i = 0; i < 32; i++) EXPECT_EQ(psxRegs->intCycle[i], 0u) << i;
  }
  u32 savedBudget_;
};

TEST_F(Reset, HleResetLeavesTheRomEntry) {
  memset(psxRegs, 0xEE, sizeof(*psxRegs));
  Config.HLE = 1;
  psxReset();
  expectHleRegisters();
  EXPECT_EQ(g_blocks, 0);
}

TEST_F(Reset, RealBiosRunsUntilTheHandOverPoint) {
  writeImage(kPsxRomSize, 0, {0x3C088003, 0x01000008, 0});
  g_blocksToHandOver = 5;
  psxReset();
  EXPECT_EQ(g_blocks, 5);
  EXPECT_EQ(psxRegs->pc, 0x80030000u);
  EXPECT_EQ(Config.HLE, 0);
  EXPECT_EQ(psxMemRead32(0xBFC00000), 0x3C088003u);
}

TEST_F(Reset, ABiosThatNeverHandsOverFallsBackToHle) {
  // beq r0, r0, -1; nop: spins at the ROM entry for ever.
  writeImage(kPsxRomSize, 0, {0x1000FFFF, 0});
  psxBiosBootBudget = 1000;
  psxReset();
  EXPECT_EQ(g_blocks, 101);  // 10 cycles a block until the budget is spent
  EXPECT_EQ(Config.HLE, 1);
  EXPECT_EQ(std::string(__sysmsg), "BIOS NOT FOUND: ./bios-test.bin");
  EXPECT_TRUE(romIsZero());
  expectHleRegisters();
}

TEST_F(Reset, ACoreThatMakesNoProgressStillRunsOutOfBudget) {
  writeImage(kPsxRomSize, 0);
  psxBiosBootBudget = 50;
  g_cyclesPerBlock = 0;
  psxReset();
  EXPECT_EQ(g_blocks, 51);
  EXPECT_EQ(Config.HLE, 1);
  expectHleRegisters();
}

TEST_F(Reset, AWrongSizeImageBootsLikeAMissingOne) {
  writeImage(kPsxRomSize / 2, 0);
  psxReset();
  EXPECT_EQ(g_blocks, 0);
  expectRefused();
  expectHleRegisters();
}

// The same reset with the interpreter running the image itself.
class ResetWithInterpreter : public Bios {
 protected:
  void SetUp() override {
    Bios::SetUp();
    savedBudget_ = psxBiosBootBudget;
    Config.Cpu = 1;
    ASSERT_EQ(psxInit(), 0);
    ASSERT_EQ(psxCpu, &psxInt);
  }
  void TearDown() override {
    psxBiosBootBudget = savedBudget_;
    psxShutdown();
    Bios::TearDown();
  }
  u32 savedBudget_;
};

TEST_F(ResetWithInterpreter, AnImageThatJumpsToTheHandOverPointBoots) {
  // lui t0, 0x8003; jr t0; nop
  writeImage(kPsxRomSize, 0, {0x3C088003, 0x01000008, 0});
  psxReset();
  EXPECT_EQ(Config.HLE, 0);
  EXPECT_EQ(psxRegs->pc, 0x80030000u);
  EXPECT_EQ(psxRegs->GPR.n.t0, 0x80030000u);
}

TEST_F(ResetWithInterpreter, AnImageThatSpinsFallsBackToHle) {
  // beq r0, r0, -1; nop
  writeImage(kPsxRomSize, 0, {0x1000FFFF, 0});
  psxBiosBootBudget = 1000;
  psxReset();
  EXPECT_EQ(Config.HLE, 1);
  EXPECT_EQ(std::string(__sysmsg), "BIOS NOT FOUND: ./bios-test.bin");
  EXPECT_EQ(psxRegs->pc, 0xBFC00000u);
  EXPECT_EQ(psxRegs->CP0.n.Status, 0x10900000u);
}

TEST_F(ResetWithInterpreter, AnImageOfZeroWordsFallsBackToHle) {
  // No branch anywhere: the core must still hand back control to the budget.
  writeImage(kPsxRomSize, 0);
  psxBiosBootBudget = 100000;
  psxReset();
  EXPECT_EQ(Config.HLE, 1);
  EXPECT_EQ(psxRegs->pc, 0xBFC00000u);
}

// Without HLE an exception hides a GTE command at EPC from the BIOS handler.
class ExceptionGteWord : public Bios {
 protected:
  void SetUp() override {
    Bios::SetUp();
    Config.HLE = 1;
    psxMemReset();
    Config.HLE = 0;
    memset(psxRegs, 0, sizeof(*psxRegs));
  }
};

TEST_F(ExceptionGteWord, ClearsBit25OfACommandWordOnly) {
  struct Case {
    u32 word, want;
  } cases[] = {
      {0x4A180001, 0x48180001}, {0x4B000006, 0x49000006}, {0x48000000, 0x48000000},
      {0x49FFFFFF, 0x49FFFFFF}, {0x4C180001, 0x4C180001}, {0x12345678, 0x12345678},
      {0x00000000, 0x00000000},
  };
  for (const Case& c : cases) {
    psxMemWrite32(0x80010000, c.word);
    psxRegs->pc = 0x80010000;
    psxRegs->CP0.n.Status = 0;
    psxException(0x400, 0);
    EXPECT_EQ(psxMemRead32(0x80010000), c.want) << std::hex << c.word;
  }
  // In a delay slot EPC is the branch: that word is the one looked at.
  psxMemWrite32(0x80020000, 0x4A000012);
  psxMemWrite32(0x80020004, 0x4A000013);
  psxRegs->pc = 0x80020004;
  psxException(0x20, 1);
  EXPECT_EQ(psxMemRead32(0x80020000), 0x48000012u);
  EXPECT_EQ(psxMemRead32(0x80020004), 0x4A000013u);
}

TEST_F(ExceptionGteWord, LooksAtTheAlignedWordAndNeverAtTheZeroPage) {
  psxMemWrite32(0x80030000, 0x4B000001);
  psxRegs->pc = 0x80030002;
  psxException(0x400, 0);
  EXPECT_EQ(psxMemRead32(0x80030000), 0x49000001u);
  psxRegs->pc = 0x9FC00000;  // unmapped
  psxException(0x400, 0);
  for (u32 i = 0; i < kPsxPageSize; i++) ASSERT_EQ(psxNULLread[i], 0);
}

}  // namespace
