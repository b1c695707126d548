// The GPU data port and DMA channel 2: words written and read one at a time,
// DMA blocks in both directions and linked lists of command packets. Pixels
// of an open image transfer stream through the transfer window; every other
// word goes to the packet assembler.
#include "gpuAPI/newGPU/newGPU.h"

// A list walk ends at this link.
constexpr u32 kChainEnd = 0xFFFFFF;
// RAM holds at most 2^19 distinct headers, so a list that is not a cycle has
// at most that many, and at most that many words besides. A list beyond these
// bounds has looped back on itself; the walk stops there.
constexpr u32 kChainMaxHeaders = 1u << 19;
constexpr u32 kChainMaxWords = 1u << 20;
constexpr u32 kRamWordMask = (0x200000 >> 2) - 1;

// Steps the window by one pixel; returns false once the window is done.
static inline bool gpuStepWindow(s32& frameCount) {
  if (++px < x_end) return true;
  px = x_start;
  py++;
  pvram = &GPU_FrameBuffer[gpuVramIndex(0, py)];
  if (py < y_end) return true;
  GPU_GP1 &= ~kGP1TransferOpen;
  frameCount = 0;
  return false;
}

// One word of an open load: two pixels, low half first. A pixel outside
// video memory is dropped; a window that ends on the low half drops the high.
static inline void gpuLoadWord(u32 data) {
  if (u32(px) < kVramWidth && u32(py) < kVramHeight) GPU_FrameBuffer[(u32(py) << 10) | u32(px)] = u16(data);
  if (!gpuStepWindow(FrameToWrite)) return;
  if (u32(px) < kVramWidth && u32(py) < kVramHeight) GPU_FrameBuffer[(u32(py) << 10) | u32(px)] = u16(data >> 16);
  gpuStepWindow(FrameToWrite);
}

// One word of an open store. The high half is read also when the low half
// ended the window; a position past the edges wraps within video memory.
static inline u32 gpuStoreWord() {
  u32 word = GPU_FrameBuffer[gpuVramIndex(px, py)];
  gpuStepWindow(FrameToRead);
  word |= u32(GPU_FrameBuffer[gpuVramIndex(px, py)]) << 16;
  gpuStepWindow(FrameToRead);
  return word;
}

void NEWGPU_writeData(u32 data) {
  // Nothing a word leads to reads the ready bits, so they are set first and
  // a packet's last word ends in a jump to its handler.
  GPU_GP1 |= kGP1Ready;
  if (FrameToWrite > 0)
    gpuLoadWord(data);
  else
    gpuCheckPacket(data);
}

void NEWGPU_writeDataMem(u32* dmaAddress, s32 dmaCount) {
  GPU_GP1 &= ~kGP1Ready;
  for (s32 i = 0; i < dmaCount; i++) {
    const u32 data = dmaAddress[i];
    if (FrameToWrite > 0)
      gpuLoadWord(data);
    else
      gpuCheckPacket(data);
  }
  GPU_GP1 = (GPU_GP1 & ~(kGP1Ready | kGP1DmaDirection)) | kGP1Ready;
}

u32 NEWGPU_readData() {
  GPU_GP1 &= ~kGP1Ready;
  if (FrameToRead != 0) GP0 = gpuStoreWord();
  GPU_GP1 |= kGP1Ready;
  return GP0;
}

void NEWGPU_readDataMem(u32* dmaAddress, s32 dmaCount) {
  if (FrameToRead == 0) return;
  GPU_GP1 &= ~kGP1Ready;
  for (s32 i = 0; i < dmaCount && FrameToRead != 0; i++) {
    GP0 = gpuStoreWord();
    dmaAddress[i] = GP0;
  }
  GPU_GP1 = (GPU_GP1 & ~(kGP1Ready | kGP1DmaDirection)) | kGP1Ready;
}

// The headers one walk has visited, a bit per RAM word. A list that comes
// back to a header it has walked (a loop, or a run into zeroed RAM, whose
// zero headers link to address 0) ends there: a console's GPU would draw it
// until the game gave up, which here would hold the program for minutes.
static u32 s_chainSeen[(kRamWordMask + 1) / 32];

static bool chainSeen(u32 at) { return (s_chainSeen[at >> 5] >> (at & 31)) & 1; }
static void chainMark(u32 at) { s_chainSeen[at >> 5] |= 1u << (at & 31); }

// Clears the marks of one walk by following it again: as cheap as the walk's
// headers, where clearing the whole 64 KB would cost every list start.
static void chainUnmark(const u32* baseAddr, u32 address) {
  while (address != kChainEnd) {
    u32 at = (address & 0x1FFFFC) >> 2;
    if (!chainSeen(at)) break;
    s_chainSeen[at >> 5] &= ~(1u << (at & 31));
    address = baseAddr[at] & 0xFFFFFF;
  }
}

// Walks one list in RAM (baseAddr, 2 MB). Its words go where port words go:
// the pixels of a load the list itself opens are stored, not decoded.
static void gpuWalkChain(const u32* baseAddr, u32 dmaVAddr) {
  u32 address = dmaVAddr & 0xFFFFFF;
  u32 headers = 0, words = 0;
  while (address != kChainEnd && headers < kChainMaxHeaders && words < kChainMaxWords) {
    u32 at = (address & 0x1FFFFC) >> 2;
    if (chainSeen(at)) break;
    chainMark(at);
    const u32 header = baseAddr[at];
    u32 count = header >> 24;
    u32 next = header & 0xFFFFFF;
    if (next == address) next = kChainEnd;
    headers++;
    words += count;
    while (count--) {
      at = (at + 1) & kRamWordMask;
      const u32 data = baseAddr[at];
      if (FrameToWrite > 0)
        gpuLoadWord(data);
      else
        gpuCheckPacket(data);
    }
    address = next;
  }
  chainUnmark(baseAddr, dmaVAddr & 0xFFFFFF);
}

void NEWGPU_dmaChain(u32* baseAddr, u32 dmaVAddr) {
  GPU_GP1 &= ~kGP1Ready;
  gpuWalkChain(baseAddr, dmaVAddr);
  GPU_GP1 = (GPU_GP1 & ~(kGP1Ready | kGP1DmaDirection)) | kGP1Ready;
}

// A recorder of list transfers, kept for debugging; nothing calls it.
constexpr u32 kRecordSize = 32;
static u32* s_recordBase[kRecordSize];
static u32 s_recordDma[kRecordSize];
static u32 s_recordCount = 0;

void gpuRecordDmaChain(u32* baseAddr, u32 dmaVAddr) {
  if (s_recordCount >= kRecordSize) return;
  s_recordBase[s_recordCount] = baseAddr;
  s_recordDma[s_recordCount] = dmaVAddr;
  s_recordCount++;
}

void gpuRecordReset() { s_recordCount = 0; }

void gpuRecordReplay() {
  for (u32 i = 0; i < s_recordCount; i++) NEWGPU_dmaChain(s_recordBase[i], s_recordDma[i]);
}
