// The disc image reader over raw, ".z", ".znx" and CSO images made here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "cdr/oldversion/cdriso.h"
#include "common.h"
#include "discimage.h"
#include "fakes.h"
#include "host.h"
#include "misc.h"
#include "sdl/minimal.h"
#include "test_support.h"

// The waits after a message cost nothing here; the total is kept.
static u32 waited;
[[maybe_unused]] static const bool waitsHooked = (hostServices.delay = [](u32 ms) { waited += ms; }, true);
// A sector that does not inflate must not shut the platform layer down.
static int deinits;
void fake_gp2x_deinit() { deinits++; }

namespace {

// Stores x little-endian over bytes already there; v is not grown, so at + 4 must not exceed its
// size. 0x11223344 becomes 44 33 22 11.
void put32(std::vector<u8>& v, size_t at, u32 x) {
  for (int i = 0; i < 4; i++) v[at + i] = (u8)(x >> (8 * i));
}
void put16(std::vector<u8>& v, size_t at, u32 x) {
  v[at] = (u8)x;
  v[at + 1] = (u8)(x >> 8);
}
// The inverse of put32. The top byte is cast to u32 before the shift because as a promoted int a
// value of 0x80 or more would run into the sign bit.
u32 get32(const std::vector<u8>& v, size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | ((u32)v[at + 3] << 24);
}

// Turns a sector number into minute, second and frame in plain binary, not BCD, with 75 frames to
// a second. Sector 0 lies 150 frames in, so it gives 0, 2, 0; sector 4350 gives 4500 frames, or 1,
// 0, 0.
void timeOf(u32 sector, u8* t) {
  u32 v = sector + 150;
  t[0] = (u8)(v / 4500);
  t[1] = (u8)((v / 75) % 60);
  t[2] = (u8)(v % 75);
}

s32 readSector(u32 sector) {
  u8 t[3];
  timeOf(sector, t);
  return CDR_readTrack(t);
}

// CDR_getBuffer points 12 bytes into the sector, so stepping back 12 covers the whole of it,
// including the bytes a caller normally never sees.
bool bufferIsZero() {
  const u8* b = CDR_getBuffer() - 12;
  for (u32 i = 0; i < kCdrSectorSize; i++)
    if (b[i]) return false;
  return true;
}

// The small disc every case starts from: a SYSTEM.CNF, a program and some
// sectors of varied data, so that each sector differs from its neighbours.
std::vector<u8> sampleDisc() {
  std::vector<u8> body(5000);
  for (size_t i = 0; i < body.size(); i++) body[i] = (u8)(i * 7 + (i >> 8));
  std::string cnf = "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\n";
  std::vector<DiscFile> files = {
      {"SYSTEM.CNF;1", std::vector<u8>(cnf.begin(), cnf.end())},
      {"SLUS_000.01;1", discMakeExe(0x80010000, 0x80020000, 0x80010000, 0, body)},
  };
  std::vector<u8> noise(6 * kDiscDataSector);
  Rng rng(12345);
  for (u8& b : noise) b = (u8)rng.next();
  files.push_back({"NOISE.DAT;1", noise});
  return discBuildIso(files);
}

class CdrIso : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.dir().empty());
    raw_ = sampleDisc();
    sectors_ = (u32)(raw_.size() / kCdrSectorSize);
  }
  void TearDown() override {
    CDR_close();
    CDR_shutdown();
    packfile = nullptr;
  }
  std::string path(const std::string& name) { return tmp_.path(name); }
  s32 open(const std::string& p) {
    path_ = p;
    packfile = &path_[0];
    CDR_init();
    return CDR_open();
  }
  std::string writeRaw(const std::string& name, const std::vector<u8>& raw) {
    EXPECT_TRUE(discWriteFile(path(name), raw));
    return path(name);
  }
  std::string writeZ(const std::string& name, bool znx, std::vector<u8>* table = nullptr) {
    std::vector<u8> t;
    std::vector<u8> z = discMakeZ(raw_, znx, &t);
    EXPECT_TRUE(discWriteFile(path(name), z));
    EXPECT_TRUE(discWriteFile(path(name) + ".table", t));
    if (table) *table = t;
    return path(name);
  }
  void expectSectorsMatch() {
    for (u32 s = 0; s < sectors_; s++) {
      SCOPED_TRACE(s);
      ASSERT_EQ(readSector(s), 0);
      ASSERT_EQ(memcmp(CDR_getBuffer(), &raw_[(size_t)s * kCdrSectorSize + 12], kCdrSectorSize - 12), 0);
    }
  }
  TempDir tmp_;
  std::string path_;
  std::vector<u8> raw_;
  u32 sectors_ = 0;
};

TEST_F(CdrIso, EveryFormGivesTheSameSectors) {
  struct Form {
    const char* name;
    std::string file;
  };
  std::vector<Form> forms = {
      {"raw", writeRaw("disc.bin", raw_)},
      {".z", writeZ("disc.z", false)},
      {".znx", writeZ("disc.ZNX", true)},
  };
  ASSERT_TRUE(discWriteFile(path("disc.cso"), discMakeCso(raw_, 0)));
  forms.push_back({"CSO", path("disc.cso")});
  // The 3 is a shift: block offsets are kept in units of 1 << 3 = 8 bytes, so the reader has to
  // scale them back up.
  ASSERT_TRUE(discWriteFile(path("disc.CBN"), discMakeCso(raw_, 3)));
  forms.push_back({"CSO aligned to 8 bytes", path("disc.CBN")});
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(open(f.file), 0);
    expectSectorsMatch();
    // The sector before the disc (a time before 00:02:00) is no sector at all.
    u8 before[3] = {0, 1, 74};
    // 0, 1, 74 is frame 149, one short of the 150 that sector 0 starts at; an unsigned subtraction
    // without a check would wrap to a huge sector number.
    EXPECT_EQ(CDR_readTrack(before), -1);
    // Past the end the sector reads as zeros, reported as a failure.
    ASSERT_EQ(readSector(sectors_ - 1), 0);
    EXPECT_EQ(readSector(sectors_), -1);
    EXPECT_TRUE(bufferIsZero());
    CDR_close();
  }
}

TEST_F(CdrIso, CsoPlainBlocksAreReadAsTheyAre) {
  // The list names the sectors stored uncompressed: the first, one in the middle and the last, so
  // both ends of the index are covered.
  std::vector<u8> cso = discMakeCso(raw_, 2, {0, 16, sectors_ - 1});
  u32 plain = 0;
  // Index entries are 4 bytes each from offset 24, and the top bit marks a plain block. Counting
  // them proves the image really holds the three before the reads are trusted to exercise that
  // path.
  for (u32 s = 0; s < sectors_; s++) plain += (get32(cso, 24 + 4 * s) >> 31);
  ASSERT_EQ(plain, 3u);
  ASSERT_TRUE(discWriteFile(path("plain.cso"), cso));
  ASSERT_EQ(open(path("plain.cso")), 0);
  expectSectorsMatch();
}

TEST_F(CdrIso, ASectorHeldIsNotReadAgainButAFailedOneIs) {
  std::string p = writeRaw("disc.iso", raw_);
  ASSERT_EQ(open(p), 0);
  ASSERT_EQ(readSector(3), 0);
  u8 first = CDR_getBuffer()[100];
  // Change sectors 3 and 4 on the disk behind the reader's back.
  std::vector<u8> changed = raw_;
  // Inverts every byte of sectors 3 and 4, so a stale byte can never equal a fresh one.
  for (size_t i = 3 * kCdrSectorSize; i < 5 * kCdrSectorSize; i++) changed[i] ^= 0xFF;
  ASSERT_TRUE(discWriteFile(p, changed));
  ASSERT_EQ(readSector(3), 0);
  EXPECT_EQ(CDR_getBuffer()[100], first) << "the sector held is served again";
  ASSERT_EQ(readSector(4), 0);
  // Buffer byte 100 is byte 112 of the sector, since the buffer starts 12 bytes in.
  EXPECT_EQ(CDR_getBuffer()[100], changed[4 * kCdrSectorSize + 112]);
  // Reading sector 4 displaced sector 3, so this request goes to the file and sees the inverted
  // bytes: only one sector is held.
  ASSERT_EQ(readSector(3), 0);
  EXPECT_EQ(CDR_getBuffer()[100], (u8)(first ^ 0xFF));

  // A sector past the end fails; once the image grows, asking again reads it.
  EXPECT_EQ(readSector(sectors_), -1);
  // The appended copy of sector 5 becomes sector number sectors_, the one that just failed. If the
  // failure had been remembered as a held sector, the next read would return zeros.
  changed.insert(changed.end(), raw_.begin() + 5 * kCdrSectorSize, raw_.begin() + 6 * kCdrSectorSize);
  ASSERT_TRUE(discWriteFile(p, changed));
  ASSERT_EQ(readSector(sectors_), 0);
  EXPECT_EQ(memcmp(CDR_getBuffer(), &raw_[5 * kCdrSectorSize + 12], kCdrSectorSize - 12), 0);
}

TEST_F(CdrIso, ARawImageEndingInAPartialSectorFailsThatSector) {
  // With 2352-byte sectors, 1352 bytes of the last one remain. They must not be handed out as a
  // short sector.
  std::vector<u8> cut(raw_.begin(), raw_.end() - 1000);
  ASSERT_EQ(open(writeRaw("cut.img", cut)), 0);
  ASSERT_EQ(readSector(sectors_ - 2), 0);
  EXPECT_EQ(readSector(sectors_ - 1), -1);
  EXPECT_TRUE(bufferIsZero());
}

TEST_F(CdrIso, HostileZIndexEntriesAreReadFailures) {
  struct Case {
    const char* name;
    bool znx;
    u32 sector;  // the entry damaged
    int what;    // 0 length 0xFFFF, 1 offset past the file, 2 length 0, 3 data damaged, 4 short stream
  };
  const Case cases[] = {
      {"huge length", false, 5, 0},        {"huge length (znx)", true, 5, 0},
      {"offset past the file", false, 7, 1}, {"zero length", true, 2, 2},
      {"damaged data", false, 9, 3},      {"stream shorter than a sector", true, 9, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> table;
    std::string p = writeZ(std::string("h.") + (c.znx ? "znx" : "z"), c.znx, &table);
    std::vector<u8> z;
    ASSERT_TRUE(discReadFile(p, &z));
    // An entry takes 6 bytes in a ".z" index and 10 in a ".znx" one, offset first and length at
    // byte 4. Sector 5 is therefore at byte 30 or byte 50.
    size_t e = c.sector * (c.znx ? 10 : 6);
    u32 off = get32(table, e);
    if (c.what == 0) put16(table, e + 4, 0xFFFF);
    // The offset is still inside the file, but only 3 bytes remain after it, so the block runs off
    // the end.
    if (c.what == 1) put32(table, e, (u32)z.size() - 3);
    if (c.what == 2) put16(table, e + 4, 0);
    if (c.what == 3) z[off + 6] ^= 0x55;
    if (c.what == 4) {
      // A stream of a 100-byte block put in place of the sector's.
      uLongf len = 64;
      u8 buf[64];
      u8 hundred[100] = {};
      compress2(buf, &len, hundred, sizeof(hundred), 9);
      // The offset is the image's size before the insert below, which is where the new stream
      // lands; after the insert it would point past it. The stream inflates without error but
      // gives 100 bytes, so only a check of the output length catches it.
      put32(table, e, (u32)z.size());
      put16(table, e + 4, (u32)len);
      z.insert(z.end(), buf, buf + len);
    }
    ASSERT_TRUE(discWriteFile(p, z));
    ASSERT_TRUE(discWriteFile(p + ".table", table));
    ASSERT_EQ(open(p), 0);
    // A good read first, which shows that the damage is confined to one entry and that the image
    // opened properly.
    ASSERT_EQ(readSector(c.sector - 1), 0);
    deinits = 0;
    EXPECT_EQ(readSector(c.sector), -1);
    EXPECT_TRUE(bufferIsZero());
    EXPECT_EQ(deinits, 0);
    // The reader goes on: the next sector is good.
    ASSERT_EQ(readSector(c.sector + 1), 0);
    EXPECT_EQ(memcmp(CDR_getBuffer(), &raw_[(c.sector + 1) * kCdrSectorSize + 12], 100), 0);
    CDR_close();
  }
}

TEST_F(CdrIso, AZIndexShorterThanTheDiscEndsTheDisc) {
  std::vector<u8> table;
  std::string p = writeZ("short.znx", true, &table);
  // Cut the last entry in half: its sector has no entry.
  table.resize(table.size() - 5);
  ASSERT_TRUE(discWriteFile(p + ".table", table));
  ASSERT_EQ(open(p), 0);
  EXPECT_EQ(readSector(sectors_ - 2), 0);
  EXPECT_EQ(readSector(sectors_ - 1), -1);
  // As a time this is 233, 3, 1, so the minute still fits its byte and the request reaches the
  // reader as a sector far past the index.
  EXPECT_EQ(readSector(0x100000), -1);
}

// The index is read whole at open: one larger than its image could ever
// need (an entry per byte of the image) is refused before it is allocated.
TEST_F(CdrIso, AnIndexLargerThanItsImageCanNeedIsRefusedAtOpen) {
  for (bool znx : {false, true}) {
    SCOPED_TRACE(znx);
    std::vector<u8> table;
    std::string p = writeZ(znx ? "big.znx" : "big.z", znx, &table);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    const size_t entry = znx ? 10 : 6;
    // One byte over the bound. For a 1000-byte ".z" image the limit is 1000 * 6 = 6000 bytes, so
    // 6001 is refused. The added zeros follow the real entries, which stay intact.
    table.resize((size_t)st.st_size * entry + 1, 0);
    ASSERT_TRUE(discWriteFile(p + ".table", table));
    // Cleared so that a message left by an earlier open cannot satisfy the check.
    __sysmsg[0] = '\0';
    EXPECT_EQ(open(p), -1);
    EXPECT_EQ(std::string(__sysmsg), "Error loading " + p + ".table\n");
    CDR_close();
    // At the bound it still opens, and the disc reads as before.
    table.resize((size_t)st.st_size * entry);
    ASSERT_TRUE(discWriteFile(p + ".table", table));
    ASSERT_EQ(open(p), 0);
    expectSectorsMatch();
    CDR_close();
  }
}

TEST_F(CdrIso, HostileCsoImagesAreRefusedAtOpen) {
  struct Case {
    const char* name;
    void (*damage)(std::vector<u8>&);
  };
  const Case cases[] = {
      {"magic in lower case", [](std::vector<u8>& c) { memcpy(c.data(), "ciso", 4); }},
      {"block size 2048", [](std::vector<u8>& c) { put32(c, 16, 2048); }},
      {"header cut short", [](std::vector<u8>& c) { c.resize(20); }},
      {"index cut short", [](std::vector<u8>& c) { c.resize(24 + 4 * 10); }},
      {"disc size far beyond the file", [](std::vector<u8>& c) { put32(c, 8, 0xFFFFFFFF); }},
      {"alignment beyond any offset", [](std::vector<u8>& c) { c[21] = 40; }},
  };
  // Each case damages a newly built image, so the refusal comes from that one change alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> cso = discMakeCso(raw_, 0);
    c.damage(cso);
    ASSERT_TRUE(discWriteFile(path("bad.cso"), cso));
    __sysmsg[0] = '\0';
    EXPECT_EQ(open(path("bad.cso")), -1);
    EXPECT_EQ(std::string(__sysmsg), "Error loading " + path("bad.cso") + "\n");
    // Nothing stays open: a sector read fails and closing does nothing.
    EXPECT_EQ(readSector(0), -1);
    EXPECT_EQ(CDR_close(), 0);
  }
}

TEST_F(CdrIso, HostileCsoBlocksAreReadFailures) {
  struct Case {
    const char* name;
    u32 sector;
    void (*damage)(std::vector<u8>&, u32);
  };
  const Case cases[] = {
      {"index going backwards", 6,
       [](std::vector<u8>& c, u32 s) { put32(c, 24 + 4 * (s + 1), get32(c, 24 + 4 * s) - 1); }},
      {"block longer than any sector",
       6, [](std::vector<u8>& c, u32 s) { put32(c, 24 + 4 * (s + 1), get32(c, 24 + 4 * s) + 40000); }},
      {"plain block past the end of the file", 6,
       [](std::vector<u8>& c, u32 s) { put32(c, 24 + 4 * s, (u32)(c.size() - 100) | 0x80000000u); }},
      {"damaged deflate data", 6, [](std::vector<u8>& c, u32 s) { c[get32(c, 24 + 4 * s)] ^= 0xC3; }},
      {"compressed block past the end of the file", 6,
       [](std::vector<u8>& c, u32 s) {
         put32(c, 24 + 4 * s, (u32)c.size() + 10);
         put32(c, 24 + 4 * (s + 1), (u32)c.size() + 500);
       }},
  };
  // A block's length is the distance to the next entry, so most cases bend entry s + 1 to spoil
  // block s. The open still succeeds, because this damage only shows when the block is read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> cso = discMakeCso(raw_, 0);
    c.damage(cso, c.sector);
    ASSERT_TRUE(discWriteFile(path("blocks.cso"), cso));
    ASSERT_EQ(open(path("blocks.cso")), 0);
    ASSERT_EQ(readSector(0), 0);
    EXPECT_EQ(readSector(c.sector), -1);
    EXPECT_TRUE(bufferIsZero());
    CDR_close();
  }
}

// The debug log of the reader's CSO and ".z" diagnostics.
class CdrIsoLog : public CdrIso {
 protected:
  // The base part runs first because path() needs dir_. TearDown goes the other way round and
  // closes the log before the directory is deleted.
  void SetUp() override {
    CdrIso::SetUp();
    fdbg = fopen(path("debug.txt").c_str(), "w");
    ASSERT_NE(fdbg, nullptr);
  }
  void TearDown() override {
    if (fdbg) fclose(fdbg);
    fdbg = nullptr;
    CdrIso::TearDown();
  }
  // The messages logged since the last call, each without its "file, line NNNN: " head.
  std::vector<std::string> logged() {
    std::vector<u8> text;
    EXPECT_TRUE(discReadFile(path("debug.txt"), &text));
    // Starts at the end of what the previous call read, so each message is returned once.
    std::string all(text.begin() + seen_, text.end());
    seen_ = text.size();
    std::vector<std::string> lines;
    const std::string head = ", line ";
    size_t at = 0;
    while ((at = all.find(head, at)) != std::string::npos) {
      size_t start = at + head.size() + 4 + 2;  // NNNN ": "
      // A message ends with the newline before the next line's source path.
      size_t next = all.find(head, start);
      // The next line's source path sits between the newline and its ", line ", so the message is
      // cut after the last newline before that head. An empty line within a message is kept this
      // way.
      size_t end = next == std::string::npos ? all.size() : all.rfind('\n', next) + 1;
      lines.push_back(all.substr(start, end - start));
      at = end;
    }
    return lines;
  }
  size_t seen_ = 0;
};

TEST_F(CdrIsoLog, CsoOpeningIsLoggedInTheReadersWords) {
  struct Case {
    const char* name;
    void (*damage)(std::vector<u8>&);
    const char* line;
  };
  const Case cases[] = {
      {"magic in lower case", [](std::vector<u8>& c) { memcpy(c.data(), "ciso", 4); }, "cso: bad header\n"},
      {"block size 2048", [](std::vector<u8>& c) { put32(c, 16, 2048); }, "cso: block size (2048) != 2352\n"},
      {"index cut short", [](std::vector<u8>& c) { c.resize(24 + 4 * 10); }, "cso: premature EOF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> cso = discMakeCso(raw_, 0);
    c.damage(cso);
    ASSERT_TRUE(discWriteFile(path("bad.cso"), cso));
    EXPECT_EQ(open(path("bad.cso")), -1);
    EXPECT_EQ(logged(), std::vector<std::string>{c.line});
  }
  ASSERT_TRUE(discWriteFile(path("good.cso"), discMakeCso(raw_, 0)));
  ASSERT_EQ(open(path("good.cso")), 0);
  std::vector<std::string> lines = logged();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 tests for a prefix. The byte count between the two phrases is left
  // unchecked.
  EXPECT_EQ(lines[0].rfind("allocated ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" bytes for CSO struct\n"), std::string::npos) << lines[0];
}

TEST_F(CdrIsoLog, ABlockThatDoesNotInflateIsLoggedWithItsSectorAndAnEmptyLine) {
  std::vector<u8> cso = discMakeCso(raw_, 0);
  put32(cso, 24 + 4 * 7, get32(cso, 24 + 4 * 6) - 1);  // block 6 ends before it begins
  ASSERT_TRUE(discWriteFile(path("blocks.cso"), cso));
  ASSERT_EQ(open(path("blocks.cso")), 0);
  // Discards the "allocated" message from opening, leaving only what the read logs.
  logged();
  EXPECT_EQ(readSector(6), -1);
  std::vector<std::string> lines = logged();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "error -3 while uncompressing sector 6\n\n");
}

TEST_F(CdrIsoLog, AZSectorThatDoesNotInflateIsLoggedAndNothingIsPrinted) {
  std::vector<u8> table;
  std::string p = writeZ("bad.z", false, &table);
  std::vector<u8> z;
  ASSERT_TRUE(discReadFile(p, &z));
  z[get32(table, 6 * 4) + 6] ^= 0x55;
  ASSERT_TRUE(discWriteFile(p, z));
  ASSERT_EQ(open(p), 0);
  logged();
  testing::internal::CaptureStdout();
  EXPECT_EQ(readSector(4), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::vector<std::string> lines = logged();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("uncompress error -", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" in sector 4\n"), std::string::npos) << lines[0];
}

TEST_F(CdrIso, ImagesThatCannotBeOpenedSaySo) {
  __sysmsg[0] = '\0';
  waited = 0;
  EXPECT_EQ(open(path("missing.bin")), -1);
  EXPECT_EQ(std::string(__sysmsg), "Error loading " + path("missing.bin") + "\n");
  EXPECT_EQ(waited, 1000u) << "the message stays up for a second";

  // A ".z" image without its index names the index.
  std::vector<u8> t;
  ASSERT_TRUE(discWriteFile(path("noindex.z"), discMakeZ(raw_, false, &t)));
  EXPECT_EQ(open(path("noindex.z")), -1);
  EXPECT_EQ(std::string(__sysmsg), "Error loading " + path("noindex.z") + ".table\n");
  EXPECT_EQ(CDR_close(), 0);

  // A pipe is not a disc image: refused at once rather than waited on.
  ASSERT_EQ(mkfifo(path("pipe.bin").c_str(), 0600), 0);
  EXPECT_EQ(open(path("pipe.bin")), -1);

  // The reader is still usable afterwards.
  ASSERT_EQ(open(writeRaw("good.bin", raw_)), 0);
  expectSectorsMatch();
}

TEST_F(CdrIso, ExtensionsChooseTheFormWithoutRegardToCase) {
  struct Case {
    const char* name;
    s32 mode;
  };
  const Case cases[] = {
      {"game.z", 1}, {"GAME.Z", 1}, {"game.znx", 3}, {"GAME.ZNX", 3}, {"x", 0},
      {"game.bin", 0}, {"game.z.bin", 0}, {"z", 0}, {".z", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    // IsoFile points into a string that lives for one pass of the loop, hence the reset to null at
    // the end. The names "x" and "z" are shorter than any extension, so the check must not look
    // before their start.
    IsoFile = &name[0];
    EXPECT_EQ(UpdateZmode(), c.mode);
  }
  IsoFile = nullptr;
}

TEST_F(CdrIso, OneDataTrackWithTheLidShut) {
  // The outputs here and below start with other values, so the expected ones must have been
  // written by the call. No image is opened: these answers do not depend on a disc.
  u8 tn[2] = {9, 9};
  EXPECT_EQ(CDR_getTN(tn), 0);
  EXPECT_EQ(tn[0], 1);
  EXPECT_EQ(tn[1], 1);
  for (u8 track : {0, 1, 7}) {
    u8 td[3] = {9, 9, 9};
    EXPECT_EQ(CDR_getTD(track, td), 0);
    EXPECT_EQ(td[0], 0);
    EXPECT_EQ(td[1], 2);
    EXPECT_EQ(td[2], 0);
  }
  CdrStat st = {0xFF, 0x10, {1, 2, 3}};
  EXPECT_EQ(CDR_getStatus(&st), 0);
  EXPECT_EQ(st.Status, 0u);
  EXPECT_EQ(st.Type, 0xFFu);
  EXPECT_EQ(CDR_getBufferSub(), nullptr);
}

}  // namespace
