// The null sound processor: registers, transfer address and data port, DMA,
// the freeze record, and the way from the I/O page and DMA channel 4 to it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "hw.h"
#include "mem.h"
#include "r3000a_new.h"
#include "spu.h"

namespace {

// Holds the transfer address in units of eight bytes, so 0xFFFF selects byte 0x7FFF8, the last
// eight bytes of the 512 KB sound RAM.
constexpr u32 kAddr = 0x1F801DA6;
// Each access moves one halfword at the current transfer address and then steps that address by
// two bytes.
constexpr u32 kData = 0x1F801DA8;

class Spu : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no test runs on a
  // processor that failed to start.
  void SetUp() override { ASSERT_EQ(SPU_init(), 0); }
  void TearDown() override { EXPECT_EQ(SPU_shutdown(), 0); }
};

TEST_F(Spu, TheTransferAddressWrapsAtTheEndOfSoundRam) {
  SPU_writeRegister(kAddr, 0xFFFF);
  EXPECT_EQ(SPU_readRegister(kAddr), 0xFFFFu);
  // The four halfwords fill 0x7FFF8 to 0x7FFFE. The last step would reach 0x80000, which wraps to
  // 0, so the next store lands at the start of sound RAM.
  for (u16 v : {0x1111, 0x2222, 0x3333, 0x4444}) SPU_writeRegister(kData, v);
  EXPECT_EQ(SPU_getOne(0x7FFF8), 0x1111u);
  EXPECT_EQ(SPU_getOne(0x7FFFE), 0x4444u);
  EXPECT_EQ(SPU_readRegister(kAddr), 0u);
  SPU_writeRegister(kData, 0x5555);
  EXPECT_EQ(SPU_getOne(0), 0x5555u);
}

TEST_F(Spu, TheAddressReadsBackInUnitsOfEight) {
  SPU_writeRegister(kAddr, 0x200);
  // Three stores move the address from 0x1000 to 0x1006, and the division drops the remainder.
  // Only the fourth, reaching 0x1008, changes the value read back.
  for (int i = 0; i < 3; i++) SPU_writeRegister(kData, (u16)i);
  EXPECT_EQ(SPU_readRegister(kAddr), 0x200u);  // 0x1006 / 8
  SPU_writeRegister(kData, 3);
  EXPECT_EQ(SPU_readRegister(kAddr), 0x201u);
  // The data port reads and advances too.
  SPU_writeRegister(kAddr, 0x200);
  EXPECT_EQ(SPU_readRegister(kData), 0u);
  EXPECT_EQ(SPU_readRegister(kData), 1u);
  EXPECT_EQ(SPU_readRegister(kData), 2u);
  EXPECT_EQ(SPU_getOne(0x1006), 3u);
}

TEST_F(Spu, OtherRegistersReadBackWhatWasWritten) {
  EXPECT_EQ(SPU_readRegister(0x1F801D90), 0u);  // written by no other test
  SPU_writeRegister(0x1F801D90, 0xBEEF);
  EXPECT_EQ(SPU_readRegister(0x1F801D90), 0xBEEFu);
  SPU_writeRegister(0x1F801C00, 0x3FFF);
  EXPECT_EQ(SPU_readRegister(0x1F801C00), 0x3FFFu);
  SPU_writeRegister(0x1F801DFE, 0x1234);
  EXPECT_EQ(SPU_readRegister(0x1F801DFE), 0x1234u);
}

// The status register follows the control register's low six bits, with the
// busy and request bits clear; what is written to it is kept but not shown.
TEST_F(Spu, TheStatusShowsTheControlModeAndNoTransferUnderWay) {
  constexpr u32 kControl = 0x1F801DAA, kStatus = 0x1F801DAE;
  const u16 controls[] = {0x0000, 0xC000, 0xC010, 0xC020, 0xC030, 0x803F, 0xFFFF, 0x0040};
  SPU_writeRegister(kStatus, 0x07FF);
  for (u16 c : controls) {
    SPU_writeRegister(kControl, c);
    EXPECT_EQ(SPU_readRegister(kStatus), (u16)(c & 0x3F)) << std::hex << c;
    EXPECT_EQ(SPU_readRegister(kControl), c);
  }
  // A transfer leaves nothing busy behind.
  SPU_writeRegister(kControl, 0xC010);
  SPU_writeRegister(0x1F801DA6, 0x10);
  SPU_writeRegister(0x1F801DA8, 0x1234);
  EXPECT_EQ(SPU_readRegister(kStatus) & 0x7C0, 0u);
}

// The size counts halfwords, not bytes or words. Six from 0x7FFF8 put four before the end and two
// at 0 and 2, leaving the address at 4.
TEST_F(Spu, DmaRunsFromTheTransferAddressAndWraps) {
  u16 in[6] = {1, 2, 3, 4, 5, 6};
  SPU_writeRegister(kAddr, 0xFFFF);  // 0x7FFF8
  SPU_writeDMAMem(in, 6);
  EXPECT_EQ(SPU_getOne(0x7FFF8), 1u);
  EXPECT_EQ(SPU_getOne(0x7FFFE), 4u);
  EXPECT_EQ(SPU_getOne(0), 5u);
  EXPECT_EQ(SPU_getOne(2), 6u);
  EXPECT_EQ(SPU_readRegister(kAddr), 0u);  // 4 / 8
  u16 out[6] = {};
  // The write left the address at 4, so it must be set again before the same halfwords can be read
  // back.
  SPU_writeRegister(kAddr, 0xFFFF);
  SPU_readDMAMem(out, 6);
  EXPECT_EQ(memcmp(in, out, sizeof(in)), 0);
  // A size of 0 or below moves nothing.
  SPU_writeRegister(kAddr, 0x10);
  SPU_writeDMAMem(in, 0);
  SPU_writeDMAMem(in, -5);
  SPU_readDMAMem(out, -1);
  EXPECT_EQ(SPU_readRegister(kAddr), 0x10u);
}

TEST_F(Spu, SingleHalfwordsStayInsideSoundRam) {
  SPU_putOne(0x1235, 0xABCD);  // bit 0 ignored
  EXPECT_EQ(SPU_getOne(0x1234), 0xABCDu);
  EXPECT_EQ(SPU_getOne(0x1235), 0xABCDu);
  // Direct access does not wrap as the transfer address does. With wrapping, 0x80000 would store
  // to and read from address 0 and give 1 instead of 0.
  SPU_putOne(0x80000, 1);
  SPU_putOne(0xFFFFFFFF, 1);
  EXPECT_EQ(SPU_getOne(0x80000), 0u);
  EXPECT_EQ(SPU_getOne(0xFFFFFFFE), 0u);
}

TEST_F(Spu, InitGivesZeroedSoundRam) {
  SPU_putOne(0x100, 7);
  EXPECT_EQ(SPU_shutdown(), 0);
  EXPECT_EQ(SPU_shutdown(), 0);  // twice is harmless
  ASSERT_EQ(SPU_init(), 0);
  EXPECT_EQ(SPU_getOne(0x100), 0u);
  SPU_putOne(0x100, 7);
  ASSERT_EQ(SPU_init(), 0);  // init again without a shut-down
  EXPECT_EQ(SPU_getOne(0x100), 0u);
  EXPECT_EQ(SPU_open(), 0);
  EXPECT_EQ(SPU_close(), 0);
}

// Mode 2 fills in only the record size, mode 1 saves and mode 0 loads. The 0xAB fill shows which
// bytes a call left alone.
TEST_F(Spu, FreezeRecordCarriesAddressRegistersAndRam) {
  auto rec = std::make_unique<SPUFreeze_t>();
  memset(rec.get(), 0xAB, sizeof(SPUFreeze_t));
  EXPECT_EQ(SPU_freeze(2, rec.get()), 1);
  EXPECT_EQ(rec->ulFreezeSize, 557616u);
  const u8* b = (const u8*)rec.get();
  // Bytes 12 to 15 hold ulFreezeSize, the one field a size query may change.
  for (size_t i = 0; i < sizeof(SPUFreeze_t); i++) {
    if (i < 12 || i >= 16) {
      ASSERT_EQ(b[i], 0xAB) << i;
    }
  }

  memset(rec.get(), 0xAB, sizeof(SPUFreeze_t));
  SPU_writeRegister(0x1F801C02, 0x4321);
  SPU_writeRegister(kAddr, 0x100);
  SPU_writeRegister(kData, 0x9999);  // at 0x800, address now 0x802
  EXPECT_EQ(SPU_freeze(1, rec.get()), 1);
  EXPECT_EQ(rec->Addr, 0x802u);
  EXPECT_EQ(rec->Size, 0xABABABABu);
  EXPECT_EQ(rec->ulFreezeVersion, 0xABABABABu);
  EXPECT_EQ(rec->ulFreezeSize, 0xABABABABu);
  // The port bytes are indexed from 0x1F801C00, low byte first, so 0x4321 written at offset 2 is
  // saved as 0x21, then 0x43.
  EXPECT_EQ(rec->cSPUPort[2], 0x21);
  EXPECT_EQ(rec->cSPUPort[3], 0x43);
  EXPECT_EQ(rec->cSPURam[0x800], 0x99);
  EXPECT_EQ(rec->cSPURam[0x802], 0x00);
  EXPECT_EQ(rec->xaS[0], 0xAB);

  // Loading brings the three back.
  SPU_writeRegister(0x1F801C02, 0);
  // Register, address and RAM are all overwritten first, so the checks below pass only if the load
  // restores them.
  SPU_writeRegister(kAddr, 0);
  SPU_putOne(0x800, 0);
  EXPECT_EQ(SPU_freeze(0, rec.get()), 1);
  EXPECT_EQ(SPU_readRegister(0x1F801C02), 0x4321u);
  EXPECT_EQ(SPU_getOne(0x800), 0x9999u);
  // Reading the address register would give 0x100 for both 0x800 and 0x802. Storing through the
  // data port shows that the low bits were restored too.
  SPU_writeRegister(kData, 0x7777);
  EXPECT_EQ(SPU_getOne(0x802), 0x7777u);
}

TEST_F(Spu, ALoadedAddressStaysEvenAndInsideSoundRam) {
  auto rec = std::make_unique<SPUFreeze_t>();
  memset(rec.get(), 0, sizeof(SPUFreeze_t));
  for (u32 addr : {0xFFFFFFFFu, 0x80000u, 0x12345679u}) {
    SCOPED_TRACE(addr);
    rec->Addr = addr;
    SPU_freeze(0, rec.get());
    // The mask clears bit 0 and keeps the address below 0x80000: 0xFFFFFFFF becomes 0x7FFFE,
    // 0x80000 becomes 0 and 0x12345679 becomes 0x45678.
    u32 want = addr & 0x7FFFE;
    EXPECT_EQ(SPU_readRegister(kAddr), want / 8);
    SPU_writeRegister(kData, 0x4242);
    EXPECT_EQ(SPU_getOne(want), 0x4242u);
  }
}

TEST(SpuIrq, RaisesTheSoundRequest) {
  psxRegs = &recRegs;
  memset(psxRegs, 0, sizeof(*psxRegs));
  ASSERT_EQ(psxMemInit(), 0);
  memset(psxH, 0, kPsxPageSize);
  // The call must set bit 9 of the interrupt status in the I/O page and also bit 31 of the
  // processor's pending flags.
  SPUirq();
  EXPECT_EQ(psxHu32(kHwIStat), 0x200u);
  EXPECT_EQ(psxRegs->interrupt, 1u << 31);
  psxMemShutdown();
}

// The sound registers and channel 4 reached from the guest's side.
class SpuMachine : public Spu {
 protected:
  void SetUp() override {
    Spu::SetUp();
    psxRegs = &recRegs;
    memset(psxRegs, 0, sizeof(*psxRegs));
    ASSERT_EQ(psxMemInit(), 0);
    memset(psxH, 0, kPsxPageSize);
    // The processor table pointer is global, so the old value is kept and put back in TearDown for
    // later tests.
    savedCpu_ = psxCpu;
    psxCpu = &psxRec;
  }
  void TearDown() override {
    psxCpu = savedCpu_;
    psxMemShutdown();
    Spu::TearDown();
  }
  psxCpuTable* savedCpu_;
};

TEST_F(SpuMachine, GuestStoresReachTheRegisters) {
  psxMemWrite16(kAddr, 0x0040);
  psxMemWrite16(kData, 0xCAFE);
  EXPECT_EQ(psxMemRead16(kAddr), 0x0040u);  // 0x202 / 8
  EXPECT_EQ(SPU_getOne(0x200), 0xCAFEu);
  EXPECT_EQ(psxHu16(kAddr & 0xFFFF), 0u);  // not stored in the page
}

TEST_F(SpuMachine, Channel4CopiesRamToSoundRamAndBack) {
  // Both halves of every word differ from word to word, which exposes swapped or misplaced
  // halfwords. Word 15 is 0x0F020F01, so its upper half, 0x0F02, ends up at 0x83E.
  for (u32 i = 0; i < 16; i++) psxMemWrite32(0x80060000 + 4 * i, 0x01000100u * i + 0x00020001);
  // Bit 19 enables channel 4 in the DMA control register.
  psxMemWrite32(0x1F8010F0, 0x00080000);
  psxMemWrite16(kAddr, 0x0100);
  psxMemWrite32(0x1F8010C0, 0x80060000);
  // One block of 0x10 words is 64 bytes, or 32 halfwords of sound RAM.
  psxMemWrite32(0x1F8010C4, 0x00010010);
  // This store starts the transfer, so the enable bit, both addresses and the block size must be
  // set before it. The copy is complete when the store returns, and the start bit, 0x01000000,
  // then reads back clear.
  psxMemWrite32(0x1F8010C8, 0x01000201);
  EXPECT_EQ(SPU_getOne(0x800), 0x0001u);
  EXPECT_EQ(SPU_getOne(0x802), 0x0002u);
  EXPECT_EQ(SPU_getOne(0x83E), 0x0F02u);
  EXPECT_EQ(psxMemRead32(0x1F8010C8), 0x00000201u);

  psxMemWrite16(kAddr, 0x0100);
  psxMemWrite32(0x1F8010C0, 0x80070000);
  // With bit 0 clear, data flows from sound RAM to main memory. The block register is not written
  // again, so the earlier count of 16 words still applies.
  psxMemWrite32(0x1F8010C8, 0x01000200);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(psxMemRead32(0x80070000 + 4 * i), 0x01000100u * i + 0x00020001) << i;
  EXPECT_EQ(psxMemRead32(0x80070040), 0u);
}

}  // namespace
