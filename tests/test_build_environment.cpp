// Checks that a build produces what the emulator relies on: 32-bit MIPS32
// release 1 code on the target, program code below the emulated RAM at
// 0x10000000 (no PIE), a working SDL 1.2 and zlib, and a test harness that
// runs headless with working death tests (under qemu too).
#include <SDL.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int code_address_probe() { return 1; }

#if defined(__mips__)
TEST(BuildEnvironment, TargetIsMips32Release1With32BitPointers) {
#if !defined(__MIPSEL__) || __mips != 32 || !defined(__mips_isa_rev) || __mips_isa_rev != 1
  FAIL() << "not compiled for little-endian MIPS32 release 1";
#endif
  EXPECT_EQ(sizeof(void*), 4u);
  EXPECT_EQ(sizeof(long), 4u);
}
#endif

// Translated code reaches the program's functions with absolute jumps within
// one 256 MB region, below the emulated RAM mapped at 0x10000000.
TEST(BuildEnvironment, ProgramCodeLiesBelowEmulatedRam) {
  const uintptr_t fn = reinterpret_cast<uintptr_t>(&code_address_probe);
  EXPECT_LT(fn, uintptr_t{0x10000000}) << std::hex << fn;
  EXPECT_EQ(code_address_probe(), 1);
}

TEST(BuildEnvironment, SdlOpensTheScreenWithTheDummyDriver) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  ASSERT_NE(driver, nullptr);
  EXPECT_STREQ(driver, "dummy");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Surface* screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
  ASSERT_NE(screen, nullptr) << SDL_GetError();
  EXPECT_EQ(screen->w, 320);
  EXPECT_EQ(screen->h, 240);
  EXPECT_EQ(screen->format->BitsPerPixel, 16);
  SDL_Quit();
}

TEST(BuildEnvironment, ZlibRoundTripsInMemory) {
  std::vector<Bytef> data(4096);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<Bytef>((i * 7) ^ (i >> 3));
  uLongf packed_size = compressBound(data.size());
  std::vector<Bytef> packed(packed_size);
  ASSERT_EQ(compress(packed.data(), &packed_size, data.data(), data.size()), Z_OK);
  std::vector<Bytef> unpacked(data.size());
  uLongf unpacked_size = unpacked.size();
  ASSERT_EQ(uncompress(unpacked.data(), &unpacked_size, packed.data(), packed_size), Z_OK);
  EXPECT_EQ(unpacked_size, data.size());
  EXPECT_EQ(unpacked, data);
}

// Save states are gzip files beside the program; the test's working
// directory is its own scratch directory.
TEST(BuildEnvironment, GzipFileRoundTripsInTheWorkingDirectory) {
  const char text[] = "PSX STATE test payload";
  gzFile out = gzopen("roundtrip.gz", "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(gzwrite(out, text, sizeof text), static_cast<int>(sizeof text));
  ASSERT_EQ(gzclose(out), Z_OK);
  gzFile in = gzopen("roundtrip.gz", "rb");
  ASSERT_NE(in, nullptr);
  char back[sizeof text + 8] = {};
  EXPECT_EQ(gzread(in, back, sizeof back), static_cast<int>(sizeof text));
  EXPECT_STREQ(back, text);
  gzclose(in);
}

// Every test case starts in an empty working directory of its own, also when
// the program runs all its tests at once (tests/support/test_support.cpp):
// each of these two leaves a file behind that the other must not meet.
void startsEmptyAndLeavesAFile() {
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()));
  std::FILE* f = std::fopen("card1.mcr", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}
TEST(BuildEnvironment, EachTestStartsInAnEmptyDirectory) { startsEmptyAndLeavesAFile(); }
TEST(BuildEnvironment, EachTestStartsInAnEmptyDirectoryAgain) { startsEmptyAndLeavesAFile(); }

TEST(BuildEnvironmentDeathTest, ExitCodesAndAbortsAreObserved) {
  EXPECT_EXIT(std::exit(3), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(std::exit(255), ::testing::ExitedWithCode(255), "");
  EXPECT_DEATH(std::abort(), "");
}

}  // namespace
