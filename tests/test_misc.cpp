// Disc boot loading over ISO 9660 images made here, and save states.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "cdr/oldversion/cdriso.h"
#include "cdrom.h"
#include "common.h"
#include "counters_new.h"
#include "discimage.h"
#include "fakes.h"
#include "freeze.h"
#include "gpuAPI/gpuAPI.h"
#include "host.h"
#include "hw.h"
#include "mdec.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"
#include "sdl/minimal.h"
#include "test_support.h"
#include "sio.h"
#include "spu.h"

// Every sector the boot walk reads passes here on its way to the reader.
u32 g_sectorReads = 0;
s32 fake_CDR_readTrack(u8* time) {
  g_sectorReads++;
  return real_CDR_readTrack(time);
}

// The waits after a message cost nothing here.
[[maybe_unused]] static const bool waitsHooked = (hostServices.delay = [](u32) {}, true);

// The last two steps of a save, each made to fail on demand.
bool failFsync = false;
bool failRename = false;
int fake_fsync(int fd) {
  if (!failFsync) return real_fsync(fd);
  errno = EIO;
  return -1;
}
int fake_rename(const char* from, const char* to) noexcept {
  if (!failRename) return real_rename(from, to);
  errno = EXDEV;
  return -1;
}

namespace {

constexpr u32 kGuard = 0x20000;  // bytes after RAM that no copy may touch
// RAM and its guard band start out full of this byte, so finding it again later shows that nothing
// was written there.
constexpr u8 kFill = 0xEE;

std::vector<u8> bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// Records the code ranges the loader discards.
struct ClearCall {
  u32 addr, words;
};
std::vector<ClearCall> clears;
int resets = 0;
int fakeInit() { return 0; }
void fakeNothing() {}
void fakeReset() { resets++; }
void fakeClear(u32 a, u32 n) { clears.push_back({a, n}); }
// The initialisers are positional, so their order has to follow the members of psxCpuTable. Resets
// and clears leave a trace that tests can read; the other entries do nothing.
psxCpuTable fakeCore = {fakeInit, fakeReset, fakeNothing, fakeNothing, fakeClear, fakeNothing};

// A machine of RAM, ROM, scratchpad and page tables laid out as the memory
// map does, with a guard band after RAM.
class Machine {
 public:
  // Builds the memory first and installs it in the emulator's globals afterwards. The vectors are
  // not resized later, because the page table and those globals hold raw pointers into them.
  Machine() {
    ram_.assign(kPsxRamSize + kGuard, kFill);
    rom_.assign(kPsxRomSize, 0);
    hw_.assign(kPsxPageSize, 0);
    zero_.assign(kPsxPageSize, 0);
    // One entry for each 64 KB page of the 32-bit address space. Each starts at the zero page, so
    // an address outside the map, such as 0x60000000, still has a readable page that is neither
    // RAM nor ROM.
    rlut_.assign(0x10000, zero_.data());
    // The 2 MB of RAM are 32 pages, repeated four times over 8 MB and visible from the three bases
    // 0x0000, 0x8000 and 0xA000. For address 0xA0100000 the page is 0xA010, p is 0x10, and the
    // entry points 0x100000 bytes into RAM.
    for (u32 p = 0; p < 0x80; p++) {
      u8* page = ram_.data() + ((p & 0x1F) << 16);
      rlut_[p] = rlut_[0x8000 + p] = rlut_[0xA000 + p] = page;
    }
    rlut_[0x1F80] = hw_.data();
    // The 512 KB ROM takes eight pages, seen at 0xBFC00000 and again at 0x9FC00000.
    for (u32 p = 0; p < 8; p++) rlut_[0xBFC0 + p] = rlut_[0x9FC0 + p] = rom_.data() + (p << 16);
    // The old pointers must be taken before the lines below replace them; the destructor puts them
    // back so that no global keeps pointing into freed vectors.
    saved_ = {psxM, psxR, psxH, psxNULLread, psxMemRLUT, psxRegs, psxCpu};
    psxM = (s8*)ram_.data();
    psxR = (s8*)rom_.data();
    psxH = (s8*)hw_.data();
    psxNULLread = (s8*)zero_.data();
    psxMemRLUT = rlut_.data();
    psxRegs = &recRegs;
    memset(psxRegs, 0, sizeof(*psxRegs));
    psxCpu = &fakeCore;
    // These records are shared by the whole program, so each machine starts them empty and a test
    // does not see the calls of the one before.
    clears.clear();
    resets = 0;
  }
  ~Machine() {
    psxM = saved_.m;
    psxR = saved_.r;
    psxH = saved_.h;
    psxNULLread = saved_.z;
    psxMemRLUT = saved_.lut;
    psxRegs = saved_.regs;
    psxCpu = saved_.cpu;
  }
  u8* ram() { return ram_.data(); }
  // True while each byte past the end of RAM still holds the fill value; a copy that overruns RAM
  // by even one differing byte turns it false.
  bool guardIntact() const {
    for (u32 i = kPsxRamSize; i < ram_.size(); i++)
      if (ram_[i] != kFill) return false;
    return true;
  }

 private:
  std::vector<u8> ram_, rom_, hw_, zero_;
  std::vector<u8*> rlut_;
  struct {
    s8 *m, *r, *h, *z;
    u8** lut;
    psxRegisterFile* regs;
    psxCpuTable* cpu;
  } saved_;
};

// Fixture that mounts disc images on a fresh machine. A test inserts an image, sets Config where
// the defaults do not suit it, and then calls the loader; insert may be called again for each case
// of a table.
class DiscBoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // PsxAuto lets CheckCdrom set the timing from the boot name, and HLE makes LoadCdrom load the
    // program itself instead of returning to the BIOS.
    Config.PsxAuto = 1;
    Config.PsxType = 0;
    Config.HLE = 1;
  }
  void TearDown() override {
    // Closing comes before the path is dropped, and both come before image_ is destroyed, since
    // packfile points into that string's buffer.
    CDR_close();
    packfile = nullptr;
    Config.HLE = 0;
  }
  // Writes files as a raw disc image and opens it.
  void insert(const std::vector<DiscFile>& files, DiscLayout* layout = nullptr) {
    insertRaw(discBuildIso(files, "CORVANE", layout));
  }
  // Mounts any bytes under a chosen file name. The old disc is closed before image_ changes,
  // because packfile points into image_ and the assignment may move its buffer. A failed ASSERT
  // here leaves this helper but not the test that called it.
  void insertRaw(const std::vector<u8>& raw, const std::string& name = "disc.bin") {
    CDR_close();
    image_ = tmp_.path(name);
    ASSERT_TRUE(discWriteFile(image_, raw));
    packfile = &image_[0];
    ASSERT_EQ(CDR_open(), 0);
  }
  static DiscFile cnf(const std::string& text) { return {"SYSTEM.CNF;1", bytes(text)}; }
  // The entry point 0x80010100 and gp 0x8001F000 are fixed whatever t_addr is, so tests can tell
  // them from the load address. A t_size of -1 takes the length of the body; other values let the
  // header claim a size that the body does not have.
  static DiscFile exe(const std::string& path, u32 t_addr, const std::vector<u8>& body, u32 s_addr = 0,
                      s64 t_size = -1) {
    return {path, discMakeExe(0x80010100, 0x8001F000, t_addr, s_addr, body, t_size)};
  }
  TempDir tmp_;
  Machine m_;
  std::string image_;
};

TEST(DiscTime, SectorNumbersBecomePlainDiscTimes) {
  struct Case {
    u32 sector;
    u8 m, s, f;
  };
  // Disc time starts two seconds, or 150 frames, before sector 0, at 75 frames a second. Sector
  // 4350 becomes 4350 + 150 = 4500 frames, exactly one minute. Frame 74 is expected as the plain
  // number 74, not as the BCD byte 0x74.
  const Case cases[] = {{0, 0, 2, 0}, {16, 0, 2, 16}, {4350, 1, 0, 0}, {74, 0, 2, 74}, {75, 0, 3, 0}};
  for (const Case& c : cases) {
    // The sector number goes in as four bytes, lowest first.
    u8 b[4] = {(u8)c.sector, (u8)(c.sector >> 8), (u8)(c.sector >> 16), (u8)(c.sector >> 24)};
    // The nines differ from each expected value, so a field left unwritten fails the comparison.
    u8 p[3] = {9, 9, 9};
    mmssdd(b, p);
    EXPECT_EQ(p[0], c.m) << c.sector;
    EXPECT_EQ(p[1], c.s) << c.sector;
    EXPECT_EQ(p[2], c.f) << c.sector;
  }
}

TEST_F(DiscBoot, TheBootLineChoosesTheProgramAndTheTiming) {
  // 3000 bytes need two sectors, so each case that loads also covers a last sector that is partly
  // used.
  const std::vector<u8> body = pattern(3000, 1);
  struct Case {
    const char* name;
    std::vector<DiscFile> files;
    s32 type;     // PsxType after CheckCdrom (7: left as it was)
    bool loads;   // LoadCdrom succeeds
  };
  // A name starting with SLES gives type 1. In lower case the file is still found but the timing
  // is 0, so the lookup ignores case while the region test does not. A boot line is accepted as
  // the first line of SYSTEM.CNF and not as the second. PSX.EXE is the fallback when SYSTEM.CNF is
  // absent, but not when the program it names is missing.
  const Case cases[] = {
      {"PAL name", {cnf("BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n"), exe("SLES_123.45;1", 0x80010000, body)}, 1, true},
      {"NTSC name", {cnf("BOOT = cdrom:\\SLUS_123.45;1\r\n"), exe("SLUS_123.45;1", 0x80010000, body)}, 0, true},
      {"no blanks", {cnf("BOOT=cdrom:\\SLUS_123.45;1\n"), exe("SLUS_123.45;1", 0x80010000, body)}, 0, true},
      {"no backslash", {cnf("BOOT = cdrom:SLUS_123.45;1\n"), exe("SLUS_123.45;1", 0x80010000, body)}, 0, true},
      {"without version", {cnf("BOOT = cdrom:\\SLES_123.45\n"), exe("SLES_123.45;1", 0x80010000, body)}, 1, true},
      {"in a directory", {cnf("BOOT = cdrom:\\GAME\\MAIN.EXE;1\n"), exe("GAME\\MAIN.EXE;1", 0x80010000, body)}, 0,
       true},
      {"case of the name ignored", {cnf("BOOT = cdrom:\\sles_123.45;1\n"), exe("SLES_123.45;1", 0x80010000, body)},
       0, true},
      {"named program missing", {cnf("BOOT = cdrom:\\SLES_999.99;1\n"), exe("PSX.EXE;1", 0x80010000, body)}, 7,
       false},
      {"no boot line", {cnf("TCB = 4\nBOOT = cdrom:\\SLES_123.45;1\n"), exe("SLES_123.45;1", 0x80010000, body)},
       7, false},
      {"no SYSTEM.CNF", {exe("PSX.EXE;1", 0x80010000, body)}, 0, true},
      {"nothing to boot", {{"README.TXT;1", bytes("hello")}}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    insert(c.files);
    // 7 is neither timing, so finding it afterwards shows that CheckCdrom made no choice.
    Config.PsxType = 7;
    EXPECT_EQ(CheckCdrom(), 0);
    EXPECT_EQ(Config.PsxType, c.type);
    // Clears the entry point that the case before left, which would otherwise satisfy the pc check
    // below.
    memset(psxRegs, 0, sizeof(*psxRegs));
    EXPECT_EQ(LoadCdrom(), c.loads ? 0 : -1);
    if (c.loads) {
      EXPECT_EQ(psxRegs->pc, 0x80010100u);
      EXPECT_EQ(memcmp(m_.ram() + 0x10000, body.data(), body.size()), 0);
    }
  }
}

TEST_F(DiscBoot, WithoutAutoTheTimingStays) {
  insert({cnf("BOOT = cdrom:\\SLES_123.45;1\n"), exe("SLES_123.45;1", 0x80010000, pattern(10, 0))});
  // With PsxAuto set, this SLES name would turn the type into 1, so a 0 afterwards shows that the
  // switch was obeyed.
  Config.PsxAuto = 0;
  Config.PsxType = 0;
  EXPECT_EQ(CheckCdrom(), 0);
  EXPECT_EQ(Config.PsxType, 0);
}

TEST_F(DiscBoot, TheHeaderSetsTheRegistersAndTheBodyGoesToItsAddress) {
  // Exactly three sectors of 2048 bytes, enough to fill the last sector even when t_size ends
  // inside it.
  std::vector<u8> body = pattern(6144, 3);
  struct Case {
    const char* name;
    u32 s_addr;
    s64 t_size;
    u32 sp;
    u32 copied;  // bytes of RAM written from t_addr
  };
  // The body is copied in whole sectors: 5000 bytes take three sectors and write 6144 bytes, 4096
  // take two, and 4097 already take a third. A stack address of 0 in the header selects
  // 0x801FFF00.
  const Case cases[] = {
      {"default stack", 0, 5000, 0x801FFF00, 6144},
      {"own stack", 0x801FF000, 5000, 0x801FF000, 6144},
      {"two sectors", 0, 4096, 0x801FFF00, 4096},
      {"three sectors, the last whole", 0, 4097, 0x801FFF00, 6144},
      {"no body", 0, 0, 0x801FFF00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    insert({exe("PSX.EXE;1", 0x80040000, body, c.s_addr, c.t_size)});
    // Covers the target with the fill byte again, since the case before wrote there and the byte
    // just after the copy is checked below.
    memset(m_.ram() + 0x40000, kFill, 0x4000);
    memset(psxRegs, 0, sizeof(*psxRegs));
    psxRegs->GPR.n.a0 = 0x1234;
    clears.clear();
    ASSERT_EQ(LoadCdrom(), 0);
    EXPECT_EQ(psxRegs->pc, 0x80010100u);
    EXPECT_EQ(psxRegs->GPR.n.gp, 0x8001F000u);
    EXPECT_EQ(psxRegs->GPR.n.sp, c.sp);
    EXPECT_EQ(psxRegs->GPR.n.a0, 0x1234u) << "no other register changes";
    EXPECT_EQ(memcmp(m_.ram() + 0x40000, body.data(), c.copied), 0);
    // The first byte after the last whole sector must be untouched, which catches a copy that
    // reads one sector too many.
    EXPECT_EQ(m_.ram()[0x40000 + c.copied], kFill);
    if (c.copied) {
      ASSERT_EQ(clears.size(), 1u);
      EXPECT_EQ(clears[0].addr, 0x80040000u);
      // The discarded code range follows t_size rounded up to words, not the sectors copied: 5000
      // bytes give 1250 words and 4097 give 1025.
      EXPECT_EQ(clears[0].words, (u32)((c.t_size + 3) / 4));
    }
  }
}

TEST_F(DiscBoot, WithTheRealBiosLoadCdromOnlyReturnsToIt) {
  insert({exe("PSX.EXE;1", 0x80010000, pattern(100, 0))});
  Config.HLE = 0;
  // The return address stands for the BIOS caller; LoadCdrom is expected to put it in pc and do
  // nothing else.
  psxRegs->GPR.n.ra = 0xBFC06000;
  psxRegs->pc = 0;
  EXPECT_EQ(LoadCdrom(), 0);
  EXPECT_EQ(psxRegs->pc, 0xBFC06000u);
  // The program's first byte is 0, so a copy would have replaced the fill byte here.
  EXPECT_EQ(m_.ram()[0x10000], kFill);
}

TEST_F(DiscBoot, AProgramThatDoesNotFitInRamFailsToLoad) {
  struct Case {
    const char* name;
    u32 t_addr;
    // Unsigned, so that 0xFFFFFFFF reaches exe as 4294967295 and is not taken for its -1 default.
    u32 t_size;
    bool loads;
  };
  // RAM ends at 0x80200000. From 0x801FF000, 0x1000 bytes end exactly there and load, while 0x2000
  // bytes would end at 0x80201000 and are refused. From 0x801FFC00 just 0x400 bytes are left, so
  // the 2048-byte sector has to be cut to half. With the huge size, a 32-bit sum of address and
  // size wraps round to 0x8000FFFF, below the start.
  const Case cases[] = {
      {"larger than RAM", 0x80010000, 0x300000, false},
      {"running past the end of RAM", 0x801FF000, 0x2000, false},
      {"in the scratchpad", 0x1F800000, 0x400, false},
      {"in the BIOS ROM", 0xBFC00000, 0x800, false},
      {"in an unmapped page", 0x60000000, 0x800, false},
      {"huge size", 0x80010000, 0xFFFFFFFF, false},
      {"ending at the end of RAM", 0x801FF000, 0x1000, true},
      {"last sector cut at the end of RAM", 0x801FFC00, 0x400, true},
      {"in a mirror", 0xA0100000, 0x800, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The image holds at most 0x3000 bytes of body while the header keeps the full claimed size,
    // so the refusal has to come from the header.
    std::vector<u8> body = pattern(std::min<u32>(c.t_size, 0x3000), 5);
    insert({exe("PSX.EXE;1", c.t_addr, body, 0, c.t_size)});
    memset(psxRegs, 0, sizeof(*psxRegs));
    EXPECT_EQ(LoadCdrom(), c.loads ? 0 : -1);
    // Checked for programs that load as well, because the cut last sector is the one that could
    // spill over.
    EXPECT_TRUE(m_.guardIntact());
    if (!c.loads) {
      EXPECT_EQ(psxRegs->pc, 0u) << "a refused program leaves the registers alone";
    }
  }
}

// The overlay path shares the file walk with booting but hands the header to the caller, who
// decides whether to start the program. Its 2500 bytes cover a second, partly used sector.
TEST_F(DiscBoot, LoadCdromFileLoadsANamedProgramWithoutTouchingRegisters) {
  std::vector<u8> body = pattern(2500, 9);
  insert({exe("PSX.EXE;1", 0x80010000, pattern(10, 0)), exe("GAME\\OVL.EXE;1", 0x80080000, body)});
  EXE_HEADER head;
  memset(&head, 0, sizeof(head));
  psxRegs->pc = 0x11;
  char name[] = "cdrom:\\GAME\\OVL.EXE;1";
  ASSERT_EQ(LoadCdromFile(name, &head), 0);
  EXPECT_EQ(memcmp(head.id, "PS-X EXE", 8), 0);
  EXPECT_EQ(head.t_addr, 0x80080000u);
  EXPECT_EQ(head.t_size, 2500u);
  EXPECT_EQ(head.pc0, 0x80010100u);
  EXPECT_EQ(memcmp(m_.ram() + 0x80000, body.data(), body.size()), 0);
  EXPECT_EQ(psxRegs->pc, 0x11u);

  char noPrefix[] = "GAME\\OVL.EXE;1";
  char missing[] = "cdrom:\\GAME\\NONE.EXE;1";
  // Here the backslash after the colon is required, although a boot line in SYSTEM.CNF works
  // without it.
  char bare[] = "cdrom:GAME\\OVL.EXE;1";
  EXPECT_EQ(LoadCdromFile(noPrefix, &head), -1);
  EXPECT_EQ(LoadCdromFile(missing, &head), -1);
  EXPECT_EQ(LoadCdromFile(bare, &head), -1);
}

// Many long names make a directory span several sectors, with zero padding
// at the end of each; what sorts last lands in the last sector.
std::vector<DiscFile> crowded(const std::string& dir, int n) {
  // Each name has 28 characters, so its record takes 33 + 28 + 1 = 62 bytes and at most 33 of them
  // fit in a sector. 120 entries therefore need at least four sectors and 80 need at least three.
  // A non-empty dir has to end with its backslash, since it is put straight before the name.
  std::vector<DiscFile> files;
  for (int i = 0; i < n; i++) {
    char name[64];
    snprintf(name, sizeof(name), "%sAAAA_FILLER_ENTRY_%04d.DAT;1", dir.c_str(), i);
    files.push_back({name, bytes("x")});
  }
  return files;
}

TEST_F(DiscBoot, DirectoriesSpanningSeveralSectorsAreSearchedWhole) {
  std::vector<u8> body = pattern(4000, 2);
  std::vector<DiscFile> files = crowded("", 120);
  std::vector<DiscFile> sub = crowded("GAME\\", 80);
  files.insert(files.end(), sub.begin(), sub.end());
  files.push_back(cnf("BOOT = cdrom:\\GAME\\SLES_001.02;1\n"));
  files.push_back(exe("GAME\\SLES_001.02;1", 0x80010000, body));
  DiscLayout layout;
  insert(files, &layout);
  // Checks the test's own premise: with directories of one sector the lookups below would prove
  // nothing about crossing sectors.
  ASSERT_GE(layout.sectors[""], 3u);
  ASSERT_GE(layout.sectors["GAME"], 2u);
  Config.PsxType = 0;
  EXPECT_EQ(CheckCdrom(), 0);
  EXPECT_EQ(Config.PsxType, 1);
  ASSERT_EQ(LoadCdrom(), 0);
  EXPECT_EQ(memcmp(m_.ram() + 0x10000, body.data(), body.size()), 0);
}

TEST_F(DiscBoot, ASystemCnfWithoutTerminatorIsScannedWithinItsSector) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The prefix has 14 characters, so the text is exactly 2048 bytes and the sector holds no line
  // end or zero to stop a scan. The second text does the same to the code that skips blanks.
  std::string longName = "BOOT = cdrom:\\" + std::string(2048 - 14, 'A');
  std::string blanks = "BOOT =" + std::string(2048 - 6, ' ');
  const Case cases[] = {{"a name filling the sector", longName}, {"blanks to the end", blanks}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.text.size(), 2048u);
    insert({cnf(c.text), exe("PSX.EXE;1", 0x80010000, pattern(10, 0))});
    Config.PsxType = 7;
    EXPECT_EQ(CheckCdrom(), 0);
    EXPECT_EQ(Config.PsxType, 7);
    // PSX.EXE is on the disc, so the failure also shows that an unusable boot line does not lead
    // to the fallback.
    EXPECT_EQ(LoadCdrom(), -1);
  }
}

// Puts a directory record at d + at: name, extent, size, flags; len 0 takes
// the record's own length. Returns the offset after it.
u32 putRecord(u8* d, u32 at, const std::string& name, u32 lba, u32 size, u8 flags, u32 len = 0) {
  // A record is 33 bytes of header plus the name, padded to an even length: PSX.EXE;1 has 9
  // characters and needs 42 bytes, a one-character name needs 34.
  u32 own = 33 + (u32)name.size() + ((name.size() & 1) ? 0 : 1);
  if (!len) len = own;
  // Clears the record's own bytes and stops at the sector's end. When len is larger, the bytes
  // between are left as they are, so callers zero the sector first.
  memset(d + at, 0, std::min<u32>(own, 2048 - at));
  d[at] = (u8)len;
  // Extent and size are stored lowest byte first, at offsets 2 and 10 of the record.
  for (int i = 0; i < 4; i++) {
    d[at + 2 + i] = (u8)(lba >> (8 * i));
    d[at + 10 + i] = (u8)(size >> (8 * i));
  }
  // Flag value 2 marks a directory, 0 a plain file.
  d[at + 25] = flags;
  d[at + 32] = (u8)name.size();
  memcpy(d + at + 33, name.data(), std::min<size_t>(name.size(), 2048 - at - 33));
  return at + len;
}

TEST_F(DiscBoot, DamagedDirectoryRecordsAreNotFollowedOutOfTheirSector) {
  DiscLayout layout;
  std::vector<u8> raw = discBuildIso({exe("PSX.EXE;1", 0x80010000, pattern(100, 4))}, "CORVANE", &layout);
  const u32 root = layout.lba[""], exeLba = layout.lba["PSX.EXE;1"];
  // Lays the root out as ".", "..", fillers up to offset at, then the program's record.
  auto rootWith = [&](u32 at, u32 nameLen, u32 len) {
    std::vector<u8> d = raw;
    u8* dir = discSectorData(d, root);
    memset(dir, 0, 2048);
    // The entries for the directory itself and its parent have the one-byte names 0 and 1;
    // together they take 68 bytes, so 68 is the first free offset.
    u32 pos = putRecord(dir, 0, std::string(1, '\0'), root, 2048, 2);
    pos = putRecord(dir, pos, std::string(1, '\1'), root, 2048, 2);
    while (pos + 254 <= at) pos = putRecord(dir, pos, "Q", exeLba, 1, 0, 254);
    // The gap left by the loop is shorter than 254 and so fits the one-byte length. For offset
    // 2006, seven fillers of 254 lead from 68 to 1846, and one of 160 closes the gap.
    if (pos < at) pos = putRecord(dir, pos, "Q", exeLba, 1, 0, at - pos);
    // The size 2148 is the 2048-byte program header plus 100 bytes of body.
    putRecord(dir, at, "PSX.EXE;1", exeLba, 2148, 0, len);
    // putRecord stores the true name length, so a false one is patched in afterwards.
    if (nameLen != 9) dir[at + 32] = (u8)nameLen;
    return d;
  };
  struct Case {
    const char* name;
    std::vector<u8> image;
    s32 loads, checks;
  };
  std::vector<u8> hugeRoot = raw;
  // Sector 16 is the primary volume descriptor, whose root directory record starts at byte 156;
  // its size field becomes 0xFFFFFFFF.
  for (int i = 0; i < 4; i++) discSectorData(hugeRoot, 16)[156 + 10 + i] = 0xFF;
  // A 42-byte record at 2048 - 42 ends exactly with the sector and must still be found, which
  // keeps the bounds check from being too strict. In the four cases after it the program counts as
  // missing, so CheckCdrom gives 0 as on a disc without SYSTEM.CNF.
  const Case cases[] = {
      {"well formed at the end of the sector", rootWith(2048 - 42, 9, 42), 0, 0},
      {"record running past the sector", rootWith(2048 - 30, 9, 42), -1, 0},
      {"header running past the sector", rootWith(2032, 9, 42), -1, 0},
      {"name longer than its record", rootWith(68, 200, 42), -1, 0},
      {"record shorter than its header", rootWith(68, 9, 10), -1, 0},
      // The search for SYSTEM.CNF runs to the end of the disc and fails there.
      {"root size far beyond the disc", hugeRoot, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    insertRaw(c.image);
    EXPECT_EQ(LoadCdrom(), c.loads);
    EXPECT_EQ(CheckCdrom(), c.checks);
    EXPECT_TRUE(m_.guardIntact());
  }
  // A file missing from a root of that size ends at the first sector past the disc.
  insertRaw(hugeRoot);
  char name[] = "cdrom:\\NONE.EXE;1";
  EXE_HEADER head;
  EXPECT_EQ(LoadCdromFile(name, &head), -1);
}

// A disc can make its directories loop, or chain directories that each span
// the rest of the image with the next one's record at its far end: a lookup
// enters no directory twice and reads at most the image's sectors, so such a
// disc fails to boot after a bounded number of reads instead of reading the
// image once per path level.
TEST_F(DiscBoot, LoopingOrOversizedDirectoriesEndTheWalkWithinTheImage) {
  struct Case {
    const char* name;
    bool loop;
  };
  for (const Case& c : {Case{"a directory whose record points back at itself", true},
                        Case{"a chain of directories spanning the image", false}}) {
    SCOPED_TRACE(c.name);
    // Both paths fit in the single sector of SYSTEM.CNF. The chain's 40 levels start at successive
    // sectors of PAD.DAT, which has 100.
    const u32 levels = c.loop ? 120 : 40;
    std::string boot = "BOOT = cdrom:";
    auto levelName = [&](u32 i) { return c.loop ? std::string("A") : "L" + std::to_string(100 + i); };
    for (u32 i = 0; i < levels; i++) boot += "\\" + levelName(i);
    boot += "\\X.EXE;1\n";
    DiscLayout layout;
    std::vector<u8> raw = discBuildIso({cnf(boot), {"PAD.DAT;1", pattern(100 * 2048, 3)}}, "CORVANE", &layout);
    const u32 sectors = layout.totalSectors, far = sectors - 1, first = layout.lba["PAD.DAT;1"];
    // The root's last record names the first level; the records of every
    // level lie in the image's last sector.
    u8* root = discSectorData(raw, layout.lba[""]);
    // Steps over the root's records by their length bytes until a zero length, which is where the
    // new record can go.
    u32 end = 0;
    while (root[end]) end += root[end];
    // The size that makes a directory starting at lba reach to the end of the image.
    auto spanFrom = [&](u32 lba) { return (sectors - lba) * 2048; };
    putRecord(root, end, levelName(0), first, spanFrom(first), 2);
    u8* last = discSectorData(raw, far);
    memset(last, 0, 2048);
    // The loop needs one record, A, leading back to the directory being searched. The chain needs
    // 39, L101 to L139, each 38 bytes long; their 1482 bytes fit in the one sector.
    u32 pos = 0;
    if (c.loop)
      putRecord(last, 0, "A", first, spanFrom(first), 2);
    else
      for (u32 i = 1; i < levels; i++) pos = putRecord(last, pos, levelName(i), first + i, spanFrom(first + i), 2);
    insertRaw(raw);
    g_sectorReads = 0;
    EXPECT_EQ(LoadCdrom(), -1);
    // Four reads per image sector leave room for the separate lookups of a boot. Searching each
    // chained directory in full would read at least 100 + 99 + ... + 61 = 3220 sectors.
    EXPECT_LE(g_sectorReads, 4 * sectors);
    g_sectorReads = 0;
    // The loop gives the result of a missing program, the chain the result of the oversized root
    // directory.
    EXPECT_EQ(CheckCdrom(), c.loop ? 0 : -1);
    EXPECT_LE(g_sectorReads, 4 * sectors);
    EXPECT_TRUE(m_.guardIntact());
  }
}

TEST_F(DiscBoot, EveryDiscFormBootsTheSameProgram) {
  std::vector<u8> body = pattern(9000, 7);
  std::vector<DiscFile> files = crowded("", 60);
  files.push_back(cnf("BOOT = cdrom:\\SLES_555.55;1\n"));
  files.push_back(exe("SLES_555.55;1", 0x80020000, body));
  std::vector<u8> raw = discBuildIso(files);
  std::vector<u8> table;
  std::vector<u8> z = discMakeZ(raw, false, &table);
  // The two compressed forms need their block table in a file beside the image, named after it
  // with .table added, so it is written before the image is opened.
  ASSERT_TRUE(discWriteFile(tmp_.path("d.z.table"), table));
  std::vector<u8> znx = discMakeZ(raw, true, &table);
  ASSERT_TRUE(discWriteFile(tmp_.path("d.znx.table"), table));
  struct Form {
    const char* name;
    std::vector<u8> data;
  };
  const Form forms[] = {{"d.bin", raw}, {"d.z", z}, {"d.znx", znx}, {"d.cso", discMakeCso(raw, 0)},
                        {"d.cbn", discMakeCso(raw, 4)}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    insertRaw(f.data, f.name);
    // Wipes more than the five sectors of the program, so the copy made by the form before cannot
    // pass for this one's.
    memset(m_.ram() + 0x20000, 0, 0x4000);
    Config.PsxType = 0;
    EXPECT_EQ(CheckCdrom(), 0);
    EXPECT_EQ(Config.PsxType, 1);
    ASSERT_EQ(LoadCdrom(), 0);
    EXPECT_EQ(memcmp(m_.ram() + 0x20000, body.data(), body.size()), 0);
  }
}

TEST_F(DiscBoot, AnUnreadableDiscFailsEveryLookup) {
  // No image has been inserted in this test, so all three calls meet a reader without a disc.
  CDR_close();
  EXPECT_EQ(CheckCdrom(), -1);
  EXPECT_EQ(LoadCdrom(), -1);
  char name[] = "cdrom:\\PSX.EXE;1";
  EXE_HEADER head;
  EXPECT_EQ(LoadCdromFile(name, &head), -1);
}

// ---------------------------------------------------------------------------
// Save states

constexpr u32 kStateSize = 4388592;
// Offsets into the uncompressed state. The GPU record has 4 bytes of version, 4 of status, 1024 of
// control words and 1 MB of video memory, 1049608 in all, and 2724808 + 1049608 = 3774416 is where
// the sound length stands. The device sections follow the sound record.
constexpr u32 kGpuAt = 2724808;
constexpr u32 kSpuLengthAt = 3774416;
constexpr u32 kSectionsAt = 3774420 + sizeof(SPUFreeze_t);

// The devices' own state: each fake writes its section whole from its bytes
// and reads it back into them; a size of 0 moves nothing, as a device not
// yet in the program does.
struct FakeDevice {
  const char* name;
  u32 size;
  std::vector<u8> state;
  u32 ioSize;  // bytes the fake moves (normally size)
  // Calls by direction: index 0 counts loads, index 1 saves.
  int calls[2];
};
// The sizes add up to 56556 bytes, which together with the offset of the first section gives the
// full state size. The position in this array is the digit recorded in freezeOrder.
FakeDevice devices[5] = {
    {"sio", 4396, {}, 4396, {}}, {"cdr", 39360, {}, 39360, {}}, {"hw", 4096, {}, 4096, {}},
    {"rcnt", 4080, {}, 4080, {}}, {"mdec", 4624, {}, 4624, {}},
};
std::vector<char> freezeOrder;

// The device whose saving kills the process (-1: none), as a power cut would.
int killWhileSaving = -1;

int deviceFreeze(int i, gzFile f, s32 mode) {
  FakeDevice& d = devices[i];
  if (mode == 1 && i == killWhileSaving) raise(SIGKILL);
  if (mode == kFreezeCheck) return 0;  // refuses nothing: the section is skipped
  d.calls[mode ? 1 : 0]++;
  freezeOrder.push_back((char)('0' + i));
  if (d.ioSize == 0) return 0;
  std::vector<u8> buf(d.ioSize);
  if (mode == 1) {
    for (u32 k = 0; k < d.ioSize; k++) buf[k] = d.state[k % d.state.size()];
    return gzwrite(f, buf.data(), d.ioSize) == (int)d.ioSize ? 0 : -1;
  }
  if (gzread(f, buf.data(), d.ioSize) != (int)d.ioSize) return -1;
  for (u32 k = 0; k < d.ioSize && k < d.state.size(); k++) d.state[k] = buf[k];
  return 0;
}

SPUFreeze_t spuState;
std::vector<int> spuModes;

GPUFreeze* gpuState;
// Saving fills in the status word and video memory but not the version or the control words, so
// what the file holds there comes from the saving code. Loading a record of another version
// changes nothing and still returns true.
bool fakeGpuFreeze(bool save, GPUFreeze* p) {
  if (!p) return false;
  if (save) {
    p->GP1 = gpuState->GP1;
    memcpy(p->FrameBuffer, gpuState->FrameBuffer, sizeof(p->FrameBuffer));
  } else if (p->Version == 1) {
    gpuState->GP1 = p->GP1;
    memcpy(gpuState->FrameBuffer, p->FrameBuffer, sizeof(p->FrameBuffer));
  }
  return true;
}

}  // namespace

// The sound processor's and the devices' freeze functions.
s32 fake_SPU_freeze(u32 mode, SPUFreeze_t* pF) {
  spuModes.push_back((int)mode);
  if (mode == 2) {
    pF->ulFreezeSize = sizeof(SPUFreeze_t);
  } else if (mode == 1) {
    pF->Addr = spuState.Addr;
    memcpy(pF->cSPUPort, spuState.cSPUPort, sizeof(pF->cSPUPort));
    memcpy(pF->cSPURam, spuState.cSPURam, sizeof(pF->cSPURam));
  } else {
    spuState.Addr = pF->Addr;
    memcpy(spuState.cSPUPort, pF->cSPUPort, sizeof(pF->cSPUPort));
    memcpy(spuState.cSPURam, pF->cSPURam, sizeof(pF->cSPURam));
  }
  return 1;
}
int fake_sioFreeze(gzFile f, s32 mode) { return deviceFreeze(0, f, mode); }
int fake_cdrFreeze(gzFile f, s32 mode) { return deviceFreeze(1, f, mode); }
int fake_psxHwFreeze(gzFile f, s32 mode) { return deviceFreeze(2, f, mode); }
int fake_psxRcntFreeze(gzFile f, s32 mode) { return deviceFreeze(3, f, mode); }
int fake_mdecFreeze(gzFile f, s32 mode) { return deviceFreeze(4, f, mode); }

namespace {

class SaveStates : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_.reset(new GPUFreeze());
    gpuState = gpu_.get();
    savedGpuFreeze_ = GPU_freeze;
    GPU_freeze = fakeGpuFreeze;
    for (FakeDevice& d : devices) {
      d.ioSize = d.size;
      d.calls[0] = d.calls[1] = 0;
    }
    freezeOrder.clear();
    spuModes.clear();
    failFsync = failRename = false;
    killWhileSaving = -1;
    fill(1);
  }
  void TearDown() override {
    GPU_freeze = savedGpuFreeze_;
    failFsync = failRename = false;
  }

  // Sets every part of the machine to a pattern of seed.
  void fill(u32 seed) {
    // The parts are cut from one buffer at different small offsets, so a section restored from the
    // wrong place does not match by chance.
    std::vector<u8> v = pattern(kPsxRamSize, seed);
    memcpy(psxM, v.data(), kPsxRamSize);
    memcpy(psxR, v.data() + 7, kPsxRomSize);
    memcpy(psxH, v.data() + 11, kPsxPageSize);
    memcpy(psxRegs, v.data() + 13, sizeof(psxRegisterFile));
    gpuState->GP1 = 0x14802000 + seed;
    memcpy(gpuState->FrameBuffer, v.data() + 17, sizeof(gpuState->FrameBuffer) / 2);
    memcpy((u8*)gpuState->FrameBuffer + sizeof(gpuState->FrameBuffer) / 2, v.data() + 19,
           sizeof(gpuState->FrameBuffer) / 2);
    spuState.Addr = 0x1230 + seed;
    memcpy(spuState.cSPUPort, v.data() + 23, sizeof(spuState.cSPUPort));
    memcpy(spuState.cSPURam, v.data() + 29, sizeof(spuState.cSPURam));
    // Multiplying the seed keeps the patterns of the five devices apart from each other and from
    // those of the next seed.
    for (u32 i = 0; i < 5; i++) devices[i].state = pattern(devices[i].size, seed * 31 + i);
  }
  // A copy of everything the state holds.
  std::vector<u8> snapshot() {
    // Collects field by field and leaves out the record's version and control words, which are not
    // machine state.
    std::vector<u8> s;
    auto add = [&](const void* p, size_t n) { s.insert(s.end(), (const u8*)p, (const u8*)p + n); };
    add(psxM, kPsxRamSize);
    add(psxR, kPsxRomSize);
    add(psxH, kPsxPageSize);
    add(psxRegs, sizeof(psxRegisterFile));
    add(&gpuState->GP1, 4);
    add(gpuState->FrameBuffer, sizeof(gpuState->FrameBuffer));
    add(&spuState.Addr, 4);
    add(spuState.cSPUPort, sizeof(spuState.cSPUPort));
    add(spuState.cSPURam, sizeof(spuState.cSPURam));
    for (FakeDevice& d : devices) add(d.state.data(), d.state.size());
    return s;
  }
  // SaveState takes a writable char pointer, hence the address of the first character.
  std::string save(const std::string& name) {
    std::string p = tmp_.path(name);
    EXPECT_EQ(SaveState(&p[0]), 0);
    return p;
  }
  s32 load(std::string p) { return LoadState(&p[0]); }

  TempDir tmp_;
  Machine m_;
  std::unique_ptr<GPUFreeze> gpu_;
  bool (*savedGpuFreeze_)(bool, GPUFreeze*) = nullptr;
};

TEST_F(SaveStates, TheFileHasTheLayoutOfAState) {
  std::string p = save("a.svs");
  std::vector<u8> c = gunzipFile(p);
  ASSERT_EQ(c.size(), kStateSize);
  EXPECT_EQ(memcmp(c.data(), "PSX STATE", 9), 0);
  for (u32 i = 9; i < 32 + 0x9000; i++) ASSERT_EQ(c[i], 0) << i;
  EXPECT_EQ(memcmp(&c[36896], psxM, kPsxRamSize), 0);
  EXPECT_EQ(memcmp(&c[2134048], psxR, kPsxRomSize), 0);
  EXPECT_EQ(memcmp(&c[2658336], psxH, kPsxPageSize), 0);
  EXPECT_EQ(memcmp(&c[2723872], psxRegs, sizeof(psxRegisterFile)), 0);
  // GPU record: version 1, status word, 1 KB of zero control words, video memory.
  EXPECT_EQ(c[kGpuAt], 1);
  EXPECT_EQ(memcmp(&c[kGpuAt + 4], &gpuState->GP1, 4), 0);
  for (u32 i = 0; i < 1024; i++) ASSERT_EQ(c[kGpuAt + 8 + i], 0);
  EXPECT_EQ(memcmp(&c[kGpuAt + 8 + 1024], gpuState->FrameBuffer, sizeof(gpuState->FrameBuffer)), 0);
  const u8 len[4] = {0x30, 0x82, 0x08, 0x00};  // 557,616
  EXPECT_EQ(memcmp(&c[kSpuLengthAt], len, 4), 0);
  EXPECT_EQ(memcmp(&c[kSpuLengthAt + 4 + 16 + 512], spuState.cSPURam, 100), 0);
  // The device sections follow in order: serial port, CD-ROM, hardware registers, counters, MDEC.
  EXPECT_EQ(std::string(freezeOrder.begin(), freezeOrder.end()), "01234");
  u32 at = kSectionsAt;
  for (FakeDevice& d : devices) {
    EXPECT_EQ(memcmp(&c[at], d.state.data(), d.size), 0) << d.name;
    at += d.size;
  }
  EXPECT_EQ(at, kStateSize);

  // The same machine saved again gives the same content.
  EXPECT_EQ(gunzipFile(save("b.svs")), c);
}

TEST_F(SaveStates, ARoundTripRestoresEverySectionByteForByte) {
  std::string p = save("round.svs");
  std::vector<u8> before = snapshot();
  fill(2);
  // Without a real change in between, the comparison after loading would prove nothing.
  ASSERT_NE(snapshot(), before);
  resets = 0;
  freezeOrder.clear();
  spuModes.clear();
  ASSERT_EQ(load(p), 0);
  EXPECT_EQ(resets, 1) << "translated code is discarded";
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of bytes.
  EXPECT_TRUE(snapshot() == before);
  EXPECT_EQ(std::string(freezeOrder.begin(), freezeOrder.end()), "01234");
  // A single restore call: loading takes the length from the file and does not ask the sound
  // processor for its size.
  EXPECT_EQ(spuModes, std::vector<int>{0});
  char cp[512];
  snprintf(cp, sizeof(cp), "%s", p.c_str());
  EXPECT_EQ(CheckState(cp), 0);
}

TEST_F(SaveStates, SectionsOfDevicesThatSaveNothingKeepTheirPlace) {
  devices[1].ioSize = 0;  // the CD-ROM controller moves nothing
  std::string p = save("partial.svs");
  std::vector<u8> c = gunzipFile(p);
  ASSERT_EQ(c.size(), kStateSize);
  u32 cdrAt = kSectionsAt + devices[0].size;
  for (u32 i = 0; i < devices[1].size; i++) ASSERT_EQ(c[cdrAt + i], 0);
  EXPECT_EQ(memcmp(&c[cdrAt + devices[1].size], devices[2].state.data(), devices[2].size), 0);
  std::vector<u8> ram((u8*)psxM, (u8*)psxM + kPsxRamSize);
  std::vector<std::vector<u8>> saved;
  for (FakeDevice& d : devices) saved.push_back(d.state);
  fill(3);
  std::vector<u8> cdrNow = devices[1].state;
  ASSERT_EQ(load(p), 0);
  // Everything but the missing device comes back; the sections after it too.
  EXPECT_EQ(memcmp(psxM, ram.data(), kPsxRamSize), 0);
  for (int i : {0, 2, 3, 4}) EXPECT_EQ(devices[i].state, saved[i]) << devices[i].name;
  EXPECT_EQ(devices[1].state, cdrNow);
}

TEST_F(SaveStates, DamagedStatesAreRefusedBeforeTheyReachTheMachine) {
  std::string good = save("good.svs");
  std::vector<u8> c = gunzipFile(good);
  std::vector<u8> gz;
  ASSERT_TRUE(discReadFile(good, &gz));
  struct Case {
    const char* name;
    std::vector<u8> content;  // written compressed unless raw is set
    bool raw;
  };
  auto with = [&](void (*f)(std::vector<u8>&)) {
    std::vector<u8> v = c;
    f(v);
    return v;
  };
  std::vector<u8> cutGz(gz.begin(), gz.begin() + gz.size() / 2);
  std::vector<u8> badCrc = gz;
  badCrc[badCrc.size() - 6] ^= 0x40;  // the stored checksum
  std::vector<u8> discImage = discBuildIso({{"PSX.EXE;1", pattern(100, 0)}});
  const Case cases[] = {
      {"wrong header", with([](std::vector<u8>& v) { v[8] = 'F'; }), false},
      {"truncated content", with([](std::vector<u8>& v) { v.resize(v.size() - 100); }), false},
      {"cut in the sections", with([](std::vector<u8>& v) { v.resize(kSectionsAt + 10); }), false},
      {"longer than a state", with([](std::vector<u8>& v) { v.resize(v.size() + 1, 0); }), false},
      {"oversized sound length", with([](std::vector<u8>& v) { v[kSpuLengthAt + 3] = 0x7F; }), false},
      {"undersized sound length", with([](std::vector<u8>& v) { v[kSpuLengthAt + 2] = 0; }), false},
      {"GPU record of another version", with([](std::vector<u8>& v) { v[kGpuAt] = 2; }), false},
      {"compressed file cut short", cutGz, true},
      {"checksum mismatch", badCrc, true},
      {"empty file", {}, true},
      {"a disc image named .svs", discImage, true},
  };
  std::vector<u8> before = snapshot();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string p = tmp_.path("bad.svs");
    unlink(p.c_str());
    ASSERT_TRUE(k.raw ? discWriteFile(p, k.content) : gzipFile(p, k.content));
    resets = 0;
    for (FakeDevice& d : devices) d.calls[0] = 0;
    spuModes.clear();
    EXPECT_EQ(CheckState(&p[0]), -1) << "the check refuses what loading refuses";
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(load(p), -1);
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(snapshot() == before) << "nothing was restored";
    EXPECT_TRUE(spuModes.empty());
    EXPECT_EQ(devices[0].calls[0], 0);
  }
  // The check on its own resets nothing.
  std::string p = tmp_.path("bad.svs");
  unlink(p.c_str());
  ASSERT_TRUE(gzipFile(p, with([](std::vector<u8>& v) { v[0] = 'Q'; })));
  resets = 0;
  EXPECT_EQ(CheckState(&p[0]), -1);
  EXPECT_EQ(resets, 0) << "checking leaves the running machine alone";
  EXPECT_EQ(load(tmp_.path("missing.svs")), -1);
  EXPECT_EQ(load(tmp_.path("")), -1) << "a directory";
  EXPECT_EQ(load(std::string(300, 'a')), -1) << "a path longer than 255 characters";
}

TEST_F(SaveStates, ADeviceSectionOfTheWrongSizeFailsTheLoad) {
  std::string p = save("sizes.svs");
  // The fake reads its 100 bytes and reports success, so LoadState has to notice by itself that
  // 3980 bytes of the section remain.
  devices[3].ioSize = 100;  // the counters read less than their section
  EXPECT_EQ(load(p), -1);
  devices[3].ioSize = devices[3].size;
  devices[2].ioSize = 5000;  // more than it
  EXPECT_EQ(load(p), -1);
  devices[2].ioSize = devices[2].size;
  // With the sizes put right the same file loads, so the failures came from the devices and not
  // from the state.
  EXPECT_EQ(load(p), 0);
}

TEST_F(SaveStates, SavingNeverGoesThroughAnExistingFileOrLink) {
  std::string target = tmp_.path("precious.txt");
  ASSERT_TRUE(discWriteFile(target, bytes("keep me")));
  std::string link = tmp_.path("link.svs");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(SaveState(&link[0]), -1);
  std::string dangling = tmp_.path("dangling.svs");
  std::string nowhere = tmp_.path("nowhere.txt");
  ASSERT_EQ(symlink(nowhere.c_str(), dangling.c_str()), 0);
  // The link's target does not exist, so a plain open for writing would create it.
  EXPECT_EQ(SaveState(&dangling[0]), -1);
  EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << "nothing created through a dangling link";
  EXPECT_EQ(SaveState(&target[0]), -1);
  std::vector<u8> kept;
  ASSERT_TRUE(discReadFile(target, &kept));
  EXPECT_EQ(kept, bytes("keep me"));
  struct stat st;
  // lstat looks at the link itself rather than at its target.
  EXPECT_EQ(lstat(link.c_str(), &st), 0) << "the link is left alone";
  std::string tooLong = tmp_.path(std::string(260, 'x'));
  EXPECT_EQ(SaveState(&tooLong[0]), -1);
}

// Saves under a file-size limit; exits 0 when the save failed and left no file.
void saveWithFileLimit(std::string p, rlim_t limit) {
  // The signal's default action would kill the process; ignored, it lets the write past the limit
  // return an error that SaveState can handle.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = limit;
  // Lowering the hard limit cannot be undone without privileges, so this function runs in the
  // child process of a death test.
  setrlimit(RLIMIT_FSIZE, &lim);
  s32 r = SaveState(&p[0]);
  exit(r == -1 && access(p.c_str(), F_OK) != 0 ? 0 : 1);
}

TEST_F(SaveStates, AFailedWriteLeavesNoFileBehind) {
  std::string p = tmp_.path("full.svs");
  // A file-size limit stands for a full disk: writes past it fail.
  EXPECT_EXIT(saveWithFileLimit(p, 200000), ::testing::ExitedWithCode(0), "");
  // A device whose section fails leaves no file either.
  devices[2].ioSize = 10;
  // The fake writes 10 bytes of a 4096-byte section and returns success, so the failure comes from
  // SaveState measuring what was written.
  EXPECT_EQ(SaveState(&p[0]), -1);
  EXPECT_NE(access(p.c_str(), F_OK), 0);
}

// The files of a directory with their bytes.
std::map<std::string, std::vector<u8>> folder(const std::string& dir) {
  std::map<std::string, std::vector<u8>> files;
  DIR* d = opendir(dir.c_str());
  if (!d) return files;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    discReadFile(dir + "/" + n, &files[n]);
  }
  closedir(d);
  return files;
}

TEST_F(SaveStates, ASaveThatFailsAtAnyStepLeavesOnlyTheEarlierStates) {
  save("g.bin-0001.svs");
  fill(2);
  save("g.bin-0002.svs");
  const auto earlier = folder(tmp_.dir());
  ASSERT_EQ(earlier.size(), 2u);
  struct Case {
    const char* step;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"a device section fails", [] { devices[2].ioSize = 10; }},
      {"flushing to the disk fails", [] { failFsync = true; }},
      {"the rename fails", [] { failRename = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    c.arrange();
    std::string p = tmp_.path("g.bin-0003.svs");
    EXPECT_EQ(SaveState(&p[0]), -1);
    EXPECT_TRUE(folder(tmp_.dir()) == earlier) << "no state, no temporary file";
    for (FakeDevice& d : devices) d.ioSize = d.size;
    failFsync = failRename = false;
  }
  // Writing fails (a file-size limit stands for a full card).
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = 300000;
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string p = tmp_.path("g.bin-0003.svs");
        exit(SaveState(&p[0]) == -1 && folder(tmp_.dir()) == earlier ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The folder is not there: nothing can be created.
  std::string nowhere = tmp_.path("gone/g.bin-0001.svs");
  EXPECT_EQ(SaveState(&nowhere[0]), -1);
  EXPECT_TRUE(folder(tmp_.dir()) == earlier);
}

TEST_F(SaveStates, AProcessKilledWhileSavingLeavesNoStateUnderTheName) {
  save("g.bin-0001.svs");
  const std::vector<u8> first = folder(tmp_.dir())["g.bin-0001.svs"];
  for (int device : {0, 4}) {  // early in the file and at its very end
    SCOPED_TRACE(devices[device].name);
    std::string p = tmp_.path("g.bin-0002.svs");
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      killWhileSaving = device;
      SaveState(&p[0]);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed mid-save";
    auto files = folder(tmp_.dir());
    EXPECT_EQ(files.count("g.bin-0002.svs"), 0u) << "no state under its name";
    EXPECT_EQ(files["g.bin-0001.svs"], first) << "the earlier state is untouched";
    for (const auto& f : files) EXPECT_FALSE(SysHasExtension(f.first.c_str(), ".svs") && f.first != "g.bin-0001.svs")
        << f.first;
    // The name is free for the next save, which succeeds.
    EXPECT_EQ(SaveState(&p[0]), 0);
    EXPECT_EQ(load(p), 0);
    unlink(p.c_str());
  }
}

}  // namespace
