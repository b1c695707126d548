// The HLE BIOS: the call tables behind the A0, B0 and C0 vectors, the kernel's
// events, threads and guest callbacks, its C library and heap, the card file
// devices, the exception and interrupt path with pad polling, the counter and
// GPU services, program loading and console I/O.
//
// Guest pointers, lengths, handles and indices are outside input: every
// access goes through the bounded memory layer, and a call whose pointer or
// length fails the check does nothing to memory, returns its routine's
// failure value and is logged.
#include "bios.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "counters_new.h"
#include "dma.h"
#include "gpuAPI/gpuAPI.h"
#include "hle.h"
#include "hw.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "misc.h"
#include "pad.h"
#include "r3000a_new.h"
#include "sio.h"

psxBiosRoutine biosA0[256];
psxBiosRoutine biosB0[256];
psxBiosRoutine biosC0[256];

// Instruction limit for one softCall run, passed to intExecuteHLE each time. A nested callback
// gets the full amount again rather than what its caller has left.
u32 hleCallbackBudget = 4000000;
int hleCallbackDepth = 0;

// Status 0 marks a free record, 1 a thread that is open but not running, and 2 the running one.
// psxBiosInit gives record 0 status 2, so the code that is already running has a record for
// ChangeTh to save into.
hleThread Thread[kThreadCount];
s32 CurThread = 0;
// The interrupted code's registers: 34 words copied from GPR.r, then pc at index 34.
// psxBiosException fills it on an interrupt; either that function or ReturnFromException copies
// the 34 words back, and both take the resume address from EPC rather than from index 34.
u32 regs[35];
// Guest address of the jump buffer that takes over at the end of an interrupt, or 0 when no hook
// is set.
u32 jmp_int = 0;
// Guest addresses that biosInterrupt fills with pad data. Zero switches that buffer off, which is
// how StopPAD ends the polling of the last two.
u32 pad_buf = 0, pad_buf1 = 0, pad_buf2 = 0;
s32 pad_buf1len = 0, pad_buf2len = 0;
// One guest record address per priority, run from 0 up to 7 on an interrupt. A slot holds a single
// record, so enqueuing at a priority replaces what was there.
u32 SysIntRP[8];
u32 heap_addr = 0;
hleFileDesc FDesc[kFileDescCount];
s32 CardState = -1;

void (*hleConsoleText)(const char* text, u32 len) = nullptr;
void (*hleConsolePrintf)() = nullptr;
FILE* hleConsoleInput = nullptr;

namespace {

// ---- Common helpers ---------------------------------------------------------------

psxGPRRegs& gpr() { return psxRegs->GPR; }
void returnToCaller() { psxRegs->pc = psxRegs->GPR.n.ra; }

// Refused calls are logged, up to a limit, so a guest that repeats one cannot
// fill the log.
u32 refusals = 0;
constexpr u32 kMaxRefusalsLogged = 256;
void refuse(const char* call, u32 addr) {
  if (refusals++ < kMaxRefusalsLogged) CORVANE_LOG("HLE %s: guest address %08x refused\n", call, addr);
}

// Host bytes of guest [addr, addr + len) within one mapped area.
u8* span(const char* call, u32 addr, u32 len, bool write) {
  // The refusal is logged here, so callers only need to test for null. The range must be checked
  // with its full length before the first byte is touched, because nothing later bounds the
  // access.
  u8* p = psxMemUnmapped(addr) ? nullptr : psxMemSpan(addr, len, write);
  if (!p) refuse(call, addr);
  return p;
}

// A terminated guest string within its area.
const char* string(const char* call, u32 addr, u32* len) {
  const char* s = psxMemString(addr, 0xFFFFFFFFu, len);
  if (!s) refuse(call, addr);
  return s;
}

// The first n bytes of a guest string: *len is its length, or n when no zero
// comes first. Null when the area ends before either.
const char* stringN(const char* call, u32 addr, u32 n, u32* len) {
  u32 avail = 0;
  const u8* p = psxMemBlock(addr, n, 1, false, &avail);
  const void* z = p ? memchr(p, 0, avail) : nullptr;
  // avail may come back smaller than n when the area ends early. With n = 10 and 6 bytes left,
  // "abc" and its zero are accepted with length 3, while six non-zero bytes are refused because
  // the string would run on past the area.
  if (p && (z || avail == n)) {
    *len = z ? (u32)((const u8*)z - p) : n;
    return (const char*)p;
  }
  refuse(call, addr);
  return nullptr;
}

// The RAM offset of a guest address that lies in RAM with `len` bytes after it.
bool ramOffset(u32 addr, u32 len, u32* off) {
  u8* p = psxMemRamSpan(addr, len);
  if (!p) return false;
  *off = (u32)(p - (u8*)psxM);
  return true;
}

u32 load32(u32 addr) {
  // Preset so that the result is defined as 0 even if the load stores nothing.
  u32 v = 0;
  psxMemLoad32(addr, &v);
  return v;
}

void popStatus() { psxRegs->CP0.n.Status = psxStatusAfterRfe(psxRegs->CP0.n.Status); }

// ---- Events ----------------------------------------------------------------------

// Entries stay below the freeze block whatever the handle says.
u8* eventEntry(u32 ev, u32 index) {
  u32 off = hleEventOffset(ev, index);
  // An entry is four words, hence the 16. The limit is the offset where psxBiosFreeze puts its
  // block (kFreezeBase), so the two values must change together.
  if (!psxR || off + 16 > 0x40000) return nullptr;
  return (u8*)psxR + off;
}
u32 evGet(const u8* e, u32 field) { return le32(e + field); }
void evSet(u8* e, u32 field, u32 v) { le32w(e + field, v); }

// Takes apart the handle that OpenEvent returned: event number in the low byte, spec index in the
// next. Handle 0x143 is event 67, index 1.
u8* handleEntry(u32 handle) { return eventEntry(handle & 0xFF, (handle >> 8) & 0xFF); }

// The interrupt path's delivery: as DeliverEvent, but the handler runs with
// ra set to the callback return (the interrupted registers come back later).
void interruptEvent(u32 ev, u32 index) {
  u8* e = eventEntry(ev, index);
  if (!e || evGet(e, kEvStatus) != kEvActive) return;
  if (evGet(e, kEvMode) == kEvModeCall)
    softCall(evGet(e, kEvHandler));
  else
    evSet(e, kEvStatus, kEvDelivered);
}

// ---- Card devices ------------------------------------------------------------------

constexpr u32 kFrameSize = 128;
constexpr u32 kBlockSize = 8192;
constexpr u32 kFrameName = 10;
constexpr u32 kFrameNameBytes = 117;
// The first byte of a directory frame: its state in the upper four bits.
constexpr u8 kFrameStateMask = 0xF0;
constexpr u8 kFrameInUse = 0x50;  // the first frame of a file
constexpr u8 kFrameFreed = 0xA0;  // the frame of a deleted file
constexpr u32 kDirFrames = 15;    // directory frames 1 to 15 after the header frame
// open's mode bit that creates the file when the card has none of the name.
constexpr u32 kOpenCreate = 0x200;

// The search pattern and, in nfile, the next directory frame to look at. They outlive the call
// because nextfile receives no pattern and continues where firstfile stopped.
char ffile[64];
u32 pfile = 5;  // index of the pattern proper in ffile
s32 nfile = 1;

// Card 0 ("bu00") or 1 ("bu10") named by the start of s, or -1.
int cardOf(const char* s) {
  if (!strncmp(s, "bu00", 4)) return 0;
  if (!strncmp(s, "bu10", 4)) return 1;
  return -1;
}
u8* cardImage(int card) { return (u8*)(card ? Mcd2Data : Mcd1Data); }
char* cardPath(int card) { return card ? Config.Mcd2 : Config.Mcd1; }
void saveCard(int card, u32 pos, u32 len) { SaveMcd(cardPath(card), (char*)cardImage(card), pos, (s32)len); }

bool frameInUse(const u8* f) { return (f[0] & kFrameStateMask) == kFrameInUse; }
bool frameNameIs(const u8* f, const char* name) {
  return strncmp((const char*)f + kFrameName, name, kFrameNameBytes) == 0;
}
void frameChecksum(u8* f) {
  u8 x = 0;
  for (u32 i = 0; i < kFrameSize - 1; i++) x ^= f[i];
  f[kFrameSize - 1] = x;
}

// The numbers are what hleEventNumber yields: 0xF0000011 gives 0 * 32 + 17 = 0x11, and 0xF4000001
// gives 4 * 32 + 1 = 0x81. Index 2 is spec 4, whose lowest set bit is bit 2.
void deliverCardEvents(bool e1, bool e2) {
  if (e1) DeliverEvent(0x11, 2);
  if (e2) DeliverEvent(0x81, 2);
}

// A device name ("bu00:NAME") copied out of guest memory; the name proper
// must fit a descriptor. Null when it does not.
const char* copyDeviceName(const char* call, u32 addr, char (&buf)[5 + 32]) {
  // The buffer holds the five characters of "bu00:" plus 32 bytes, so a name has at most 31
  // characters and its zero. The strcpy in open relies on that limit.
  if (!psxMemCopyString(addr, buf, sizeof(buf))) {
    refuse(call, addr);
    return nullptr;
  }
  size_t len = strlen(buf);
  // A string shorter than the prefix gives a pointer to its terminator, which reads as an empty
  // name and stays inside the buffer.
  return len >= 5 ? buf + 5 : buf + len;
}

// The image range of a descriptor's next len bytes, or false.
bool fileRange(u32 fd, u32 len, int* card, u32* pos) {
  if (fd != 2 && fd != 3) return false;
  const hleFileDesc& d = FDesc[fd];
  if (!d.size || d.mcfile < 1 || d.mcfile > kDirFrames) return false;
  u64 p = (u64)kBlockSize * d.mcfile + d.offset;
  if (p + len > kMcdSize) return false;
  *card = (int)fd - 2;
  *pos = (u32)p;
  return true;
}

// One step of the directory scan over card `card`, filling the DIRENTRY at dir.
bool scanCard(int card, u32 dir) {
  u8* entry = span("firstfile", dir, 40, true);
  if (!entry) return false;
  const char* p = ffile + pfile;
  while (nfile <= (s32)kDirFrames) {
    const u8* f = cardImage(card) + kFrameSize * (u32)nfile++;
    if (!frameInUse(f)) continue;
    const u8* n = f + kFrameName;
    bool match = true;
    for (u32 j = 0; j < 20; j++) {
      if ((u8)p[j] == n[j]) {
        entry[j] = n[j];
        if (!n[j]) break;
      } else if (p[j] == '?') {
        entry[j] = n[j];
      } else if (p[j] == '*') {
        for (u32 k = j; k < 20; k++) {
          entry[k] = n[k];
          if (!n[k]) break;
        }
        break;
      } else {
        match = false;
        break;
      }
    }
    if (match) {
      le32w(entry + 24, 8192);
      return true;
    }
  }
  return false;
}

// strtok's position, a guest address (0: nothing left).
u32 strtokNext = 0;

}  // namespace

// ---- Guest callbacks -----------------------------------------------------------------

void softCall(u32 address) {
  // Runs guest code from inside a host routine: ra is set to the return trap address and the
  // interpreter runs until pc arrives there. The registers come back as the callback left them, so
  // a caller that needs the old values must save them.
  psxRegisterFile* r = psxRegs;
  r->GPR.n.ra = kHleCallbackReturn;
  r->pc = address;
  if (address == kHleCallbackReturn) return;
  // Address 0 means that no handler was given. Setting pc to the trap address leaves the same
  // state as a callback that returned normally.
  if (address == 0) {
    refuse("callback", address);
    r->pc = kHleCallbackReturn;
    return;
  }
  hleCallbackDepth++;
  int done = intExecuteHLE(kHleCallbackReturn, hleCallbackBudget);
  hleCallbackDepth--;
  if (done != 0) {
    CORVANE_LOG("HLE callback at %08x did not return within %u instructions; abandoned at %08x\n", address,
                hleCallbackBudget, r->pc);
    // The callback used up its budget. Its pc is discarded so that the routine that made the call
    // can finish as if the callback had returned.
    r->pc = kHleCallbackReturn;
  }
}

void softCall2(u32 address) {
  // softCall overwrites ra, and the BIOS routine that delivers the event still needs it for
  // returnToCaller. Without the restore the guest would return to the callback trap instead of to
  // its own code.
  u32 ra = psxRegs->GPR.n.ra;
  softCall(address);
  psxRegs->GPR.n.ra = ra;
}

// ---- Events and threads ----------------------------------------------------------------

u32 hleEventNumber(u32 desc) {
  // Packs the class and the low five bits of the descriptor into a table number: 0xF2000003 gives
  // 2 * 32 + 3 = 67, the event that biosInterrupt raises on the vertical blank. Class 0xF is
  // folded to 5 to keep the table small.
  u32 cls = (desc >> 24) & 0xF;
  if (cls == 0xF) cls = 5;
  return cls * 32 + (desc & 0x1F);
}

u32 hleSpecIndex(u32 spec) {
  // These two must come before the bit scan, which would take the lowest set bit and turn 0x301
  // into 0 and 0x302 into 1, the slots of other specs.
  if (spec == 0x301) return 16;
  if (spec == 0x302) return 17;
  for (u32 i = 0; i < 16; i++)
    if (spec & (1u << i)) return i;
  return 0;
}

void DeliverEvent(u32 ev, u32 index) {
  u8* e = eventEntry(ev, index);
  if (!e || evGet(e, kEvStatus) != kEvActive) return;
  if (evGet(e, kEvMode) == kEvModeCall)
    softCall2(evGet(e, kEvHandler));
  else
    evSet(e, kEvStatus, kEvDelivered);
}

static void psxBios_OpenEvent() {
  auto& g = gpr().n;
  u32 ev = hleEventNumber(g.a0), index = hleSpecIndex(g.a1);
  // The entry follows from class and spec, not from a search for a free one, so opening the same
  // pair again overwrites it. A new event starts as waiting and takes no deliveries until
  // EnableEvent makes it active.
  if (u8* e = eventEntry(ev, index)) {
    evSet(e, kEvStatus, kEvWaiting);
    evSet(e, kEvMode, g.a2);
    evSet(e, kEvHandler, g.a3);
  }
  g.v0 = ev + (index << 8);
  returnToCaller();
}

// The handle calls that set a status and answer 1.
template <u32 status>
static void psxBios_SetEventStatus() {
  if (u8* e = handleEntry(gpr().n.a0)) evSet(e, kEvStatus, status);
  gpr().n.v0 = 1;
  returnToCaller();
}

static void psxBios_TestEvent() {
  u8* e = handleEntry(gpr().n.a0);
  u32 was = e ? evGet(e, kEvStatus) : 0;
  // Testing consumes the delivery: the event goes back to active, so the guest sees 1 once and
  // then 0 until the next delivery.
  if (was == kEvDelivered) evSet(e, kEvStatus, kEvActive);
  gpr().n.v0 = was == kEvDelivered ? 1 : 0;
  returnToCaller();
}

static void psxBios_DeliverEvent() {
  DeliverEvent(hleEventNumber(gpr().n.a0), hleSpecIndex(gpr().n.a1));
  returnToCaller();
}

static void psxBios_UnDeliverEvent() {
  u8* e = eventEntry(hleEventNumber(gpr().n.a0), hleSpecIndex(gpr().n.a1));
  if (e && evGet(e, kEvStatus) == kEvDelivered && evGet(e, kEvMode) == kEvModeMark) evSet(e, kEvStatus, kEvActive);
  returnToCaller();
}

static void psxBios_OpenTh() {
  auto& g = gpr().n;
  // The search starts at 1 because record 0 belongs to the thread that runs from start-up. Opening
  // only fills the record (entry point, stack in register 29, gp in register 28); the thread first
  // runs when ChangeTh selects it.
  u32 i = 1;
  while (i < kThreadCount && Thread[i].status != 0) i++;
  if (i == kThreadCount) {
    g.v0 = 0xFFFFFFFFu;  // every record is taken
  } else {
    Thread[i].status = 1;
    Thread[i].func = g.a0;
    Thread[i].reg[29] = g.a1;
    Thread[i].reg[28] = g.a2;
    g.v0 = i;
  }
  returnToCaller();
}

static void psxBios_CloseTh() {
  u32 i = gpr().n.a0 & 0xFF;
  u32 was = 0;
  if (i < kThreadCount && Thread[i].status != 0) {
    Thread[i].status = 0;
    was = 1;
  }
  gpr().n.v0 = was;
  returnToCaller();
}

static void psxBios_ChangeTh() {
  psxRegisterFile* r = psxRegs;
  u32 i = r->GPR.n.a0 & 0xFF;
  if (i >= kThreadCount || Thread[i].status == 0 || (s32)i == CurThread) {
    r->GPR.n.v0 = 0;
    returnToCaller();
    return;
  }
  // Set before the registers are saved, so that the thread being left finds 1 in v0 when something
  // switches back to it.
  r->GPR.n.v0 = 1;
  hleThread& cur = Thread[CurThread];
  // A thread that closed itself has status 0 here. Its registers are then not saved, and the
  // record stays free for OpenTh.
  if (cur.status == 2) {
    cur.status = 1;
    // The thread resumes behind its ChangeTh call, so its entry point becomes the return address.
    cur.func = r->GPR.n.ra;
    memcpy(cur.reg, r->GPR.r, sizeof(cur.reg));
  }
  memcpy(r->GPR.r, Thread[i].reg, sizeof(Thread[i].reg));
  CurThread = (s32)i;
  r->pc = Thread[i].func;
  Thread[i].status = 2;
}

// ---- C library ---------------------------------------------------------------------

// A pointer result in the segment of the guest's own pointer.
static u32 guestPointer(u32 base, const char* host, const char* r) { return r ? base + (u32)(r - host) : 0; }

static void psxBios_atoi() {
  u32 len;
  const char* s = string("atoi", gpr().n.a0, &len);
  gpr().n.v0 = s ? (u32)(s32)strtol(s, nullptr, 10) : 0;
  returnToCaller();
}

static void psxBios_strcat() {
  auto& g = gpr().n;
  u32 dl, sl;
  const char* d = string("strcat", g.a0, &dl);
  const char* s = string("strcat", g.a1, &sl);
  // Both strings are measured and the full result, dl + sl + 1 bytes, is checked before anything
  // is written, so a refused call changes nothing. "ab" plus "cde" needs 6 bytes. memmove is used
  // because the guest may pass overlapping strings.
  u8* dst = (d && s) ? span("strcat", g.a0, dl + sl + 1, true) : nullptr;
  if (dst) memmove(dst + dl, s, sl + 1);
  g.v0 = dst ? g.a0 : 0;
  returnToCaller();
}

static void psxBios_strncat() {
  auto& g = gpr().n;
  u32 dl, sl;
  const char* d = string("strncat", g.a0, &dl);
  const char* s = stringN("strncat", g.a1, g.a2, &sl);
  u8* dst = (d && s) ? span("strncat", g.a0, dl + sl + 1, true) : nullptr;
  if (dst) {
    memmove(dst + dl, s, sl);
    // The source may have been cut at n bytes without a zero of its own, so the terminator is
    // written separately.
    dst[dl + sl] = 0;
  }
  g.v0 = dst ? g.a0 : 0;
  returnToCaller();
}

static void psxBios_strcmp() {
  auto& g = gpr().n;
  u32 l1, l2;
  const char* a = string("strcmp", g.a0, &l1);
  const char* b = string("strcmp", g.a1, &l2);
  g.v0 = (a && b) ? (u32)strcmp(a, b) : 0;
  returnToCaller();
}

static void psxBios_strncmp() {
  auto& g = gpr().n;
  u32 l1, l2;
  const char* a = stringN("strncmp", g.a0, g.a2, &l1);
  const char* b = stringN("strncmp", g.a1, g.a2, &l2);
  g.v0 = (a && b) ? (u32)strncmp(a, b, g.a2) : 0;
  returnToCaller();
}

static void psxBios_strcpy() {
  auto& g = gpr().n;
  u32 sl;
  const char* s = string("strcpy", g.a1, &sl);
  u8* dst = s ? span("strcpy", g.a0, sl + 1, true) : nullptr;
  if (dst) memmove(dst, s, sl + 1);
  g.v0 = dst ? g.a0 : 0;
  returnToCaller();
}

static void psxBios_strncpy() {
  auto& g = gpr().n;
  u32 sl;
  const char* s = stringN("strncpy", g.a1, g.a2, &sl);
  // The destination is checked for all n bytes, not just the string, because the rest is padded
  // with zeros. With n = 8 and "abc", 3 bytes are copied and 5 cleared; a source of n or more
  // characters leaves no terminator.
  u8* dst = s ? span("strncpy", g.a0, g.a2, true) : nullptr;
  if (dst) {
    memmove(dst, s, sl);
    memset(dst + sl, 0, g.a2 - sl);
  }
  g.v0 = dst ? g.a0 : 0;
  returnToCaller();
}

static void psxBios_strlen() {
  u32 len = 0;
  string("strlen", gpr().n.a0, &len);
  gpr().n.v0 = len;
  returnToCaller();
}

// strchr, strrchr and their index/rindex twins.
template <bool last>
static void psxBios_strchr() {
  auto& g = gpr().n;
  u32 len;
  const char* s = string("strchr", g.a0, &len);
  // Searching for character 0 finds the terminator, so the result is then a0 plus the length.
  const char* r = s ? (last ? strrchr(s, (int)g.a1) : strchr(s, (int)g.a1)) : nullptr;
  g.v0 = guestPointer(g.a0, s, r);
  returnToCaller();
}

// The calls on two strings: strpbrk, strspn, strcspn, strstr.
enum TwoStrings { kPbrk, kSpn, kCspn, kStr };
template <TwoStrings op>
static void psxBios_twoStrings() {
  auto& g = gpr().n;
  u32 l1, l2;
  const char* a = string("string call", g.a0, &l1);
  const char* b = string("string call", g.a1, &l2);
  u32 v = 0;
  if (a && b) {
    switch (op) {
      case kPbrk: v = guestPointer(g.a0, a, strpbrk(a, b)); break;
      case kSpn: v = (u32)strspn(a, b); break;
      case kCspn: v = (u32)strcspn(a, b); break;
      case kStr: v = guestPointer(g.a0, a, strstr(a, b)); break;
    }
  }
  g.v0 = v;
  returnToCaller();
}

// strtok: a0 = 0 goes on after the previous token.
static void psxBios_strtok() {
  auto& g = gpr().n;
  // With "a,b" at S and delimiter ",", the first call writes a zero at S + 1, returns S and
  // remembers S + 2. The second finds no further delimiter, returns S + 2 and remembers 0. The
  // third starts from 0 and returns 0.
  u32 start = g.a0 ? g.a0 : strtokNext;
  u32 len, dl;
  g.v0 = 0;
  const char* delim = string("strtok", g.a1, &dl);
  const char* s = (start && delim) ? string("strtok", start, &len) : nullptr;
  u8* w = s ? span("strtok", start, len + 1, true) : nullptr;
  if (!w) {
    strtokNext = 0;
    returnToCaller();
    return;
  }
  u32 b = (u32)strspn(s, delim);
  // Only delimiters are left, so there is no token: v0 stays 0 and the sequence ends.
  if (b == len) {
    strtokNext = 0;
  } else {
    u32 e = b + (u32)strcspn(s + b, delim);
    if (e < len) {
      w[e] = 0;
      strtokNext = start + e + 1;
    } else {
      strtokNext = 0;
    }
    g.v0 = start + b;
  }
  returnToCaller();
}

template <bool upper>
static void psxBios_toupper() {
  u32 c = gpr().n.a0;
  // The whole register is compared, so values outside the ASCII letters, including those above
  // 255, pass through unchanged.
  if (upper && c >= 'a' && c <= 'z') c -= 32;
  if (!upper && c >= 'A' && c <= 'Z') c += 32;
  gpr().n.v0 = c;
  returnToCaller();
}

// Copies n bytes from guest src to guest dst (overlap allowed); false when
// either range fails the check.
static bool copyGuest(const char* call, u32 dst, u32 src, u32 n) {
  // A zero length succeeds before the pointers are looked at, so memcpy with n = 0 returns its
  // destination even when that address is not mapped.
  if (n == 0) return true;
  const u8* s = span(call, src, n, false);
  u8* d = s ? span(call, dst, n, true) : nullptr;
  if (d) memmove(d, s, n);
  return d != nullptr;
}

static void psxBios_bcopy() {
  // The arguments are swapped: bcopy takes the source in a0 and the destination in a1.
  copyGuest("bcopy", gpr().n.a1, gpr().n.a0, gpr().n.a2);
  returnToCaller();
}

static bool fillGuest(const char* call, u32 dst, u8 value, u32 n) {
  if (n == 0) return true;
  u8* d = span(call, dst, n, true);
  if (d) memset(d, value, n);
  return d != nullptr;
}

static void psxBios_bzero() {
  fillGuest("bzero", gpr().n.a0, 0, gpr().n.a1);
  returnToCaller();
}

static void psxBios_memcmp() {
  auto& g = gpr().n;
  // For length 0 neither range is checked and the result is 0, meaning equal.
  const u8* a = g.a2 ? span("memcmp", g.a0, g.a2, false) : nullptr;
  const u8* b = a ? span("memcmp", g.a1, g.a2, false) : nullptr;
  g.v0 = b ? (u32)memcmp(a, b, g.a2) : 0;
  returnToCaller();
}

static void psxBios_memcpy() {
  auto& g = gpr().n;
  g.v0 = copyGuest("memcpy", g.a0, g.a1, g.a2) ? g.a0 : 0;
  returnToCaller();
}

static void psxBios_memset() {
  auto& g = gpr().n;
  g.v0 = fillGuest("memset", g.a0, (u8)g.a1, g.a2) ? g.a0 : 0;
  returnToCaller();
}

static void psxBios_memchr() {
  auto& g = gpr().n;
  const u8* p = g.a2 ? span("memchr", g.a0, g.a2, false) : nullptr;
  const void* r = p ? memchr(p, (int)(u8)g.a1, g.a2) : nullptr;
  g.v0 = r ? g.a0 + (u32)((const u8*)r - p) : 0;
  returnToCaller();
}

static void psxBios_abs() {
  s32 v = (s32)gpr().n.a0;
  // The negation is done unsigned, so 0x80000000, which has no positive counterpart, returns
  // itself without signed overflow.
  gpr().n.v0 = v < 0 ? 0u - (u32)v : (u32)v;
  returnToCaller();
}

constexpr u32 kJmpWords = 12;
// The jump-buffer layout of setjmp and the interrupt hook: ra, sp, fp, s0-s7, gp.
static u32& jmpReg(u32 i) {
  psxGPRRegs& g = gpr();
  if (i == 0) return g.n.ra;
  if (i == 1) return g.n.sp;
  if (i == 2) return g.n.s8;
  if (i == 11) return g.n.gp;
  // Words 3 to 10 are s0 to s7, registers 16 to 23. setjmp, longjmp and the interrupt hook all go
  // through this mapping, so a change to the order affects all three alike.
  return g.r[16 + i - 3];
}

// Loads the registers of the jump buffer at addr; false when it is not memory.
static bool loadJmpBuffer(const char* call, u32 addr) {
  const u8* p = span(call, addr, kJmpWords * 4, false);
  if (!p) return false;
  for (u32 i = 0; i < kJmpWords; i++) jmpReg(i) = le32(p + 4 * i);
  return true;
}

static void psxBios_setjmp() {
  if (u8* p = span("setjmp", gpr().n.a0, kJmpWords * 4, true))
    for (u32 i = 0; i < kJmpWords; i++) le32w(p + 4 * i, jmpReg(i));
  gpr().n.v0 = 0;
  returnToCaller();
}

static void psxBios_longjmp() {
  u32 value = gpr().n.a1;
  // The buffer replaces ra and sp, so returnToCaller below goes back to where setjmp was called,
  // this time with the given value in v0. If the buffer is refused, ra is unchanged and the call
  // returns normally.
  loadJmpBuffer("longjmp", gpr().n.a0);
  gpr().n.v0 = value;
  returnToCaller();
}

static void psxBios_rand() {
  u32 r = (u32)rand();
  // Scales a 31-bit host value to 1 to 32767. 0 gives 1, 0x40000000 gives 16384 and 0x7FFFFFFF
  // gives 32767. The product needs 64 bits.
  gpr().n.v0 = 1 + (u32)(((u64)r * 32767) >> 31);
  returnToCaller();
}

static void psxBios_srand() {
  srand(gpr().n.a0);
  returnToCaller();
}

// ---- Heap ---------------------------------------------------------------------------

// Headers lie in RAM: stat, size, fd, bk; the links are guest addresses.
constexpr u32 kHeader = 16;

static void psxBios_InitHeap() {
  auto& g = gpr().n;
  u32 off;
  if (!ramOffset(g.a0, kHeader, &off)) {
    refuse("InitHeap", g.a0);
    heap_addr = 0;
    returnToCaller();
    return;
  }
  // A heap that would reach past the end of RAM is cut to end at 0x1FFFFC. With offset 0x100000
  // and a requested 0x200000, the size becomes 0xFFFFC.
  u32 size = (u64)off + g.a1 < kPsxRamSize ? g.a1 : 0x1FFFFC - off;
  u8* h = (u8*)psxM + off;
  le32w(h, 0);
  le32w(h + 4, size);
  le32w(h + 8, 0);
  le32w(h + 12, 0);
  // Kept as an address in the 0x80000000 segment whatever segment the guest used, the same form as
  // the links in the headers.
  heap_addr = 0x80000000u | off;
  returnToCaller();
}

// The allocator: every block is cut from the tail; the walk ends at the last
// header and fails (0) where a link leaves RAM or the tail cannot serve n.
static u32 heapAlloc(u32 n) {
  if (!heap_addr) return 0;
  u32 off;
  if (!ramOffset(heap_addr, kHeader, &off)) return 0;
  for (u32 steps = 0;; steps++) {
    const u8* h = (u8*)psxM + off;
    u32 stat = le32(h), size = le32(h + 4), fd = le32(h + 8);
    if (n <= size && stat != 1 && fd == 0) break;
    // The links lie in guest memory and may form a loop. RAM cannot hold more headers than this
    // step limit, so a longer walk cannot be a real list.
    if (fd == 0 || steps > kPsxRamSize / kHeader || !ramOffset(fd, kHeader, &off)) return 0;
  }
  // The new tail header goes right behind the block. For a tail at 0x10000 and n = 0x100, the data
  // starts at 0x10010, the new header lies at 0x10110 and the result is 0x80010010. The sum is 64
  // bits wide so that a huge n cannot wrap past the check.
  u64 next = (u64)off + kHeader + n;
  if (next + kHeader > kPsxRamSize) return 0;
  u8* tail = (u8*)psxM + off;
  u8* nh = (u8*)psxM + next;
  // What remains is taken from the old tail's size, so this must be read before that size is
  // overwritten with n below. It is then capped by the RAM left behind the new header.
  u32 rest = le32(tail + 4) - n;
  u32 room = kPsxRamSize - (u32)next - kHeader;
  // The new tail inherits the old one's stat, so this copy has to come before the old header is
  // marked 1. In the other order the tail would count as taken and later allocations would fail.
  le32w(nh, le32(tail));
  le32w(nh + 4, rest < room ? rest : room);
  le32w(nh + 8, 0);
  le32w(nh + 12, 0x80000000u | off);
  le32w(tail, 1);
  le32w(tail + 4, n);
  le32w(tail + 8, 0x80000000u | (u32)next);
  return 0x80000000u | (off + kHeader);
}

static void psxBios_malloc() {
  gpr().n.v0 = heapAlloc(gpr().n.a0);
  returnToCaller();
}

static void psxBios_calloc() {
  auto& g = gpr().n;
  // Multiplied in 64 bits: a product that does not fit in 32 fails instead of allocating a small
  // wrapped size.
  u64 bytes = (u64)g.a0 * g.a1;
  u32 p = bytes <= 0xFFFFFFFFu ? heapAlloc((u32)bytes) : 0;
  if (p) memset((u8*)psxM + (p & 0x1FFFFF), 0, (size_t)bytes);
  g.v0 = p;
  returnToCaller();
}

static void psxBios_realloc() {
  auto& g = gpr().n;
  u32 old = g.a0, n = g.a1;
  u32 p = heapAlloc(n);
  u32 hoff;
  // The old block's size is read from the header 16 bytes before its data, and the smaller of the
  // two sizes is copied. With a null old pointer this is a plain allocation.
  if (p && old && ramOffset(old - kHeader, kHeader, &hoff)) {
    u32 oldSize = le32((u8*)psxM + hoff + 4);
    u32 count = oldSize < n ? oldSize : n;
    copyGuest("realloc", p, old, count);
  }
  g.v0 = p;
  returnToCaller();
}

// ---- Card file devices -------------------------------------------------------------------

static void psxBios_open() {
  auto& g = gpr().n;
  g.v0 = 0xFFFFFFFFu;
  char buf[5 + 32];
  const char* name = copyDeviceName("open", g.a0, buf);
  int card = name ? cardOf(buf) : -1;
  if (card >= 0) {
    u32 fd = 2 + (u32)card;
    hleFileDesc& d = FDesc[fd];
    strcpy(d.name, name);
    d.offset = 0;
    d.mode = g.a1;
    d.size = 0;
    u8* img = cardImage(card);
    for (u32 i = 1; i <= kDirFrames && g.v0 != fd; i++) {
      if (frameInUse(img + kFrameSize * i) && frameNameIs(img + kFrameSize * i, d.name)) {
        d.mcfile = i;
        g.v0 = fd;
      }
    }
    for (u32 i = 1; i <= kDirFrames && g.v0 != fd && (g.a1 & kOpenCreate); i++) {
      u8* f = img + kFrameSize * i;
      if (frameInUse(f)) continue;
      f[0] = (u8)(kFrameInUse | (u8)(g.a1 >> 16));
      le32w(f + 4, kBlockSize);
      f[8] = 'B';
      f[9] = 'I';
      memcpy(f + kFrameName, d.name, strlen(d.name) + 1);
      frameChecksum(f);
      d.mcfile = i;
      g.v0 = fd;
      saveCard(card, kFrameSize * i, kFrameSize);
    }
    if (g.v0 == fd) d.size = kBlockSize;
  }
  returnToCaller();
}

static void psxBios_lseek() {
  auto& g = gpr().n;
  if (g.a0 >= kFileDescCount) {
    g.v0 = 0xFFFFFFFFu;
  } else if (g.a2 == 0) {
    FDesc[g.a0].offset = g.a1;
    g.v0 = g.a1;
  } else if (g.a2 == 1) {
    // The addition is unsigned, so a negative distance moves back by wrapping. Positions are not
    // checked here; fileRange tests them when data is moved.
    FDesc[g.a0].offset += g.a1;
    g.v0 = FDesc[g.a0].offset;
  }
  returnToCaller();
}

// read and write on a card file: the position moves by what was moved.
template <bool write>
static void psxBios_readWrite() {
  auto& g = gpr().n;
  if (write && g.a0 == 1) {
    if (g.a2) g.a2 = 0;  // the console: the text is dropped
    returnToCaller();
    return;
  }
  g.v0 = 0xFFFFFFFFu;
  int card;
  u32 pos;
  u8* buf = nullptr;
  // A transfer of 0 bytes does not look at the guest's pointer; psxM merely serves as a non-null
  // value that passes the test below. The last argument is reversed because reading from the card
  // writes to guest memory.
  if (fileRange(g.a0, g.a2, &card, &pos)) buf = g.a2 ? span(write ? "write" : "read", g.a1, g.a2, !write) : (u8*)psxM;
  if (!buf) {
    returnToCaller();
    return;
  }
  u8* img = cardImage(card) + pos;
  if (write) {
    memcpy(img, buf, g.a2);
    saveCard(card, pos, g.a2);
  } else {
    memcpy(buf, img, g.a2);
  }
  hleFileDesc& d = FDesc[g.a0];
  d.offset += g.a2;
  // Mode bit 0x8000 makes the call answer 0 instead of the byte count. The data has already been
  // moved by then, and the card events that signal completion follow at once.
  g.v0 = (d.mode & 0x8000) ? 0 : g.a2;
  deliverCardEvents(true, true);
  returnToCaller();
}

static void psxBios_close() {
  gpr().n.v0 = gpr().n.a0;
  returnToCaller();
}

static void psxBios_firstfile() {
  auto& g = gpr().n;
  g.v0 = 0;
  if (!psxMemCopyString(g.a0, ffile, sizeof(ffile))) {
    refuse("firstfile", g.a0);
    ffile[0] = 0;
    returnToCaller();
    return;
  }
  size_t len = strlen(ffile);
  // A name without the full prefix puts the pattern on its terminator, which gives an empty
  // pattern.
  pfile = len >= 5 ? 5 : (u32)len;
  nfile = 1;
  int card = cardOf(ffile);
  if (card >= 0 && psxMemSpan(g.a1, 40, true)) {
    scanCard(card, g.a1);
    g.v0 = g.a1;
  }
  returnToCaller();
}

static void psxBios_nextfile() {
  auto& g = gpr().n;
  int card = cardOf(ffile);
  g.v0 = (card >= 0 && scanCard(card, g.a0)) ? g.a0 : 0;
  returnToCaller();
}

// Deleting marks the frame free and writes it back to the card file.
static void psxBios_delete() {
  auto& g = gpr().n;
  g.v0 = 0;
  char buf[5 + 32];
  const char* name = copyDeviceName("delete", g.a0, buf);
  int card = name ? cardOf(buf) : -1;
  for (u32 i = 1; card >= 0 && i <= kDirFrames; i++) {
    u8* f = cardImage(card) + kFrameSize * i;
    if (!frameInUse(f) || !frameNameIs(f, name)) continue;
    f[0] = (u8)(kFrameFreed | (f[0] & ~kFrameStateMask));
    frameChecksum(f);
    saveCard(card, kFrameSize * i, kFrameSize);
    g.v0 = 1;
    break;
  }
  returnToCaller();
}

static void psxBios_InitCARD() {
  CardState = 0;
  returnToCaller();
}
static void psxBios_StartCARD() {
  // Starting has an effect only after InitCARD: the state is -1 before that and does not change
  // here.
  if (CardState == 0) CardState = 1;
  returnToCaller();
}
static void psxBios_StopCARD() {
  if (CardState == 1) CardState = 0;
  returnToCaller();
}

// _card_write and _card_read: one 128-byte sector; port 0x10 and up is card 2.
template <bool write>
static void psxBios__card_rw() {
  auto& g = gpr().n;
  int card = (g.a0 >> 4) ? 1 : 0;
  u32 sector = g.a1;
  // 1024 sectors of 128 bytes are the 131072 bytes of a card. The sector is checked first because
  // it becomes an offset into the host image.
  u8* buf = sector < 1024 ? span(write ? "_card_write" : "_card_read", g.a2, kFrameSize, !write) : nullptr;
  if (!buf) {
    g.v0 = 0;
    returnToCaller();
    return;
  }
  u8* img = cardImage(card) + kFrameSize * sector;
  if (write) {
    memcpy(img, buf, kFrameSize);
    saveCard(card, kFrameSize * sector, kFrameSize);
  } else {
    memcpy(buf, img, kFrameSize);
  }
  g.v0 = 1;
  deliverCardEvents(true, false);
  returnToCaller();
}

static void psxBios__bu_init() {
  deliverCardEvents(true, true);
  returnToCaller();
}

static void psxBios__card_info() {
  deliverCardEvents(false, true);
  gpr().n.v0 = 1;
  returnToCaller();
}

// ---- Exceptions, interrupts and pads ---------------------------------------------------------

// Reads port 1 or 2 into the pad word's halves.
static void pollPadWord(bool second, u32* word) {
  u8 (*poll)(u8) = second ? PAD2_poll : PAD1_poll;
  if (second)
    PAD2_startPoll(2);
  else
    PAD1_startPoll(1);
  u8 id = poll(0x42);
  poll(0);
  u32 b1 = poll(0), b2 = poll(0);
  // Port 1 fills the low half and replaces the whole word, while port 2 keeps the low half and
  // adds the high one. biosInterrupt therefore has to poll port 1 first. Bytes 0xFF and 0xFE from
  // port 1 give 0xFFFE.
  u32 v = second ? (*word & 0xFFFF) | (b1 << 24) | (b2 << 16) : (b1 << 8) | b2;
  // This id reports analogue values after the buttons. The first is skipped, and each of the next
  // two clears a button bit when it exceeds 0x20; a clear bit means pressed.
  if (id == 0x23) {
    poll(0);
    if (poll(0) > 0x20) v &= second ? ~0x400000u : ~0x40u;
    if (poll(0) > 0x20) v &= second ? ~0x800000u : ~0x80u;
  }
  *word = v;
}

// Fills one of InitPAD's byte buffers: 0, the id, then its data bytes.
static void pollPadBuffer(bool second, u32 addr) {
  u8 (*poll)(u8) = second ? PAD2_poll : PAD1_poll;
  u8 bytes[34] = {};
  if (second)
    PAD2_startPoll(2);
  else
    PAD1_startPoll(1);
  bytes[1] = poll(0x42);
  // The id's low nibble counts data halfwords. Id 0x41 gives count 1, so 2 bytes are read and 4
  // stored; 0x73 gives 6 and 8. A nibble of 0 stands for 16 halfwords, 32 bytes, which fills the
  // 34-byte array exactly.
  u32 n = bytes[1] & 0xF;
  u32 count = n ? 2 * n - 1 : 31;
  poll(0);
  for (u32 i = 0; i < count + 1; i++) bytes[2 + i] = poll(0);
  u32 len = count + 3;
  u8* dst = span("pad buffer", addr, len, true);
  if (dst) memcpy(dst, bytes, len);
}

static void biosInterrupt() {
  if (pad_buf) {
    u32 word = 0;
    pollPadWord(false, &word);
    pollPadWord(true, &word);
    if (!psxMemStore32(pad_buf, word)) refuse("pad word", pad_buf);
  }
  if (pad_buf1) pollPadBuffer(false, pad_buf1);
  if (pad_buf2) pollPadBuffer(true, pad_buf2);

  if (psxHu32(kHwIStat) & PSXIRQ_VBLANK) interruptEvent(67, 1);
  if (psxHu32(kHwIStat) & 0x70) {
    for (u32 i = 0; i < 3; i++) {
      u32 m = 1u << (i + 4);
      if (!(psxHu32(kHwIStat) & m)) continue;
      interruptEvent(64 + i, 1);
      psxHwWrite32(kHwAddr(kHwIStat), ~m);
    }
  }
}

void psxBiosException() {
  psxRegisterFile* r = psxRegs;
  switch (r->CP0.n.Cause & 0x3C) {
    case 0x00: {
      memcpy(regs, r->GPR.r, 34 * 4);
      regs[34] = r->pc;
      biosInterrupt();
      for (u32 i = 0; i < 8; i++) {
        if (!SysIntRP[i]) continue;
        u32 rec = SysIntRP[i] & ~3u;
        r->GPR.n.s0 = load32(rec + 8);
        softCall(load32(rec + 4));
      }
      if (jmp_int) {
        psxHwWrite32(kHwAddr(kHwIStat), 0xFFFFFFFFu);
        loadJmpBuffer("hook", jmp_int);
        r->GPR.n.v0 = 1;
        r->pc = r->GPR.n.ra;
        return;
      }
      psxHwWrite16(kHwAddr(kHwIStat), 0);
      // The handlers ran on the interrupted code's registers: give them back.
      memcpy(r->GPR.r, regs, 34 * 4);
      break;
    }
    case 0x20:
      // EnterCriticalSection tells whether interrupts were on (the caller's
      // enable bit, pushed to bit 2 by the exception, and the hardware mask
      // bit): callers leave the section again only when it says they were.
      if (r->GPR.n.a0 == 1) {
        r->GPR.n.v0 = (r->CP0.n.Status & 0x404u) == 0x404u ? 1 : 0;
        r->CP0.n.Status &= ~0x404u;
      }
      if (r->GPR.n.a0 == 2) r->CP0.n.Status |= 0x404u;
      popStatus();
      r->pc = r->CP0.n.EPC + 4;
      return;
    default:
      break;
  }
  // EPC names the branch when the exception came in its delay slot: the
  // branch runs again rather than being skipped.
  r->pc = r->CP0.n.EPC;
  popStatus();
}

static void psxBios_ReturnFromException() {
  psxRegisterFile* r = psxRegs;
  memcpy(r->GPR.r, regs, 34 * 4);
  // As in psxBiosException, a system call resumes behind its instruction, while an interrupt
  // resumes at the instruction it held up.
  r->pc = r->CP0.n.EPC + ((r->CP0.n.Cause & 0x3C) == 0x20 ? 4 : 0);
  popStatus();
}

static void psxBios_HookEntryInt() {
  jmp_int = gpr().n.a0;
  returnToCaller();
}

static void psxBios_ResetEntryInt() {
  jmp_int = 0;
  returnToCaller();
}

template <bool enqueue>
static void psxBios_SysIntRP() {
  auto& g = gpr().n;
  if (g.a0 < 8)
    SysIntRP[g.a0] = enqueue ? g.a1 : 0;
  else
    refuse("SysEnqIntRP priority", g.a0);
  g.v0 = 0;
  returnToCaller();
}

static void enablePadInterrupt() {
  psxHwWrite16(kHwAddr(kHwIMask), (u16)(psxHwRead16(kHwAddr(kHwIMask)) | 1));
  psxRegs->CP0.n.Status |= 0x401;
}

static void psxBios_InitPAD() {
  auto& g = gpr().n;
  pad_buf1 = g.a0;
  pad_buf1len = (s32)g.a1;
  pad_buf2 = g.a2;
  pad_buf2len = (s32)g.a3;
  g.v0 = 1;
  returnToCaller();
}

static void psxBios_StartPAD() {
  enablePadInterrupt();
  returnToCaller();
}

static void psxBios_StopPAD() {
  pad_buf1 = pad_buf2 = 0;
  returnToCaller();
}

static void psxBios_PAD_init() {
  enablePadInterrupt();
  pad_buf = gpr().n.a1;
  // Pad bits are 0 when pressed, so all ones reads as no button down until the first poll.
  if (pad_buf && !psxMemStore32(pad_buf, 0xFFFFFFFFu)) refuse("PAD_init", pad_buf);
  returnToCaller();
}

static void psxBios_PAD_dr() {
  gpr().n.v0 = 0xFFFFFFFFu;
  returnToCaller();
}

// ---- Root counters and GPU -------------------------------------------------------------

static u32* counterLimit(u32 n) {
  return n == 0 ? &psxCounters.t0_limit : n == 1 ? &psxCounters.t1_limit : &psxCounters.t2_limit;
}

// Bits of SetRCnt's spec word; the others are ignored.
constexpr u32 kRcntSpecIrq = 0x1000;
constexpr u32 kRcntSpecToTarget = 0x100;
constexpr u32 kRcntSpecStop = 0x10;
constexpr u32 kRcntSpecOtherClock = 0x1;

// Every counter call masks a0 to 0-3 in the guest's register; 3 is the vertical blank.
static u32 counterArg() { return gpr().n.a0 &= 3; }

static void psxBios_SetRCnt() {
  auto& g = gpr().n;
  u32 n = counterArg();
  if (n != 3) {
    psxHu32w(kHwRcntTarget(n), g.a1);
    u32 s = g.a2, mode = 0;
    if (s & kRcntSpecIrq) mode |= kRcntModeIrq;
    if (s & kRcntSpecToTarget) mode |= kRcntModeToTarget;
    if (s & kRcntSpecStop) mode |= kRcntModeStopped;
    if (s & kRcntSpecOtherClock) mode |= n == 2 ? kRcntModeEighth : kRcntModeOtherClock;
    psxHu32w(kHwRcntMode(n), mode);
    *counterLimit(n) = (s & kRcntSpecToTarget) ? (g.a1 & 0xFFFF) : 0xFFFF;
  }
  returnToCaller();
}

static void psxBios_GetRCnt() {
  u32 n = counterArg();
  psxRcntSync();
  gpr().n.v0 = n == 3 ? 0 : psxHu32(kHwRcntCount(n));
  returnToCaller();
}

// Counters 0 to 2 own interrupt bits 4 to 6, and number 3, the vertical blank, owns bit 0.
static u32 counterIrq(u32 n) { return n == 3 ? 1u : 1u << (n + 4); }

static void psxBios_StartRCnt() {
  u32 n = counterArg();
  psxHu32w(kHwIMask, psxHu32(kHwIMask) | counterIrq(n));
  gpr().n.v0 = 1;
  returnToCaller();
}

static void psxBios_StopRCnt() {
  u32 n = counterArg();
  psxHu32w(kHwIMask, psxHu32(kHwIMask) & ~counterIrq(n));
  returnToCaller();
}

static void psxBios_ResetRCnt() {
  u32 n = counterArg();
  if (n != 3) {
    psxHu32w(kHwRcntTarget(n), 0);
    psxHu32w(kHwRcntCount(n), 0);
    psxHu32w(kHwRcntMode(n), 0);
    *counterLimit(n) = 0xFFFF;
  }
  returnToCaller();
}

static void psxBios_ChangeClearRCnt() {
  auto& g = gpr().n;
  // Counter 3 uses the word at 0x860C. The previous value is returned so that the guest can put it
  // back later.
  u32 addr = (0x8600 + 4 * g.a0) & ~3u;
  u8* p = span("ChangeClearRCnt", addr, 4, true);
  g.v0 = p ? le32(p) : 0;
  if (p) le32w(p, g.a1);
  returnToCaller();
}

static void gpuData(u32 w) {
  GPU_writeData(w);
}

// Sends up to count words from guest src through the data port; the count
// is bounded by the area the source lies in.
static void gpuSendWords(u32 src, u32 count) {
  u32 avail = 0;
  const u8* p = count ? psxMemBlock(src, count, 4, false, &avail) : nullptr;
  // A source that runs out of its area is logged, but the words in front of the end are still
  // sent.
  if (avail < count) refuse("GPU upload", src);
  for (u32 i = 0; i < avail; i++) gpuData(le32(p + 4 * i));
}

// The image header of GPU_dw and mem2vram; returns the image's word count.
static u32 gpuImageHeader() {
  auto& g = gpr().n;
  gpuData(0xA0000000u);
  gpuData((g.a0 & 0xFFFF) | (g.a1 << 16));
  gpuData((g.a2 & 0xFFFF) | (g.a3 << 16));
  // Pixels are 16 bits wide, two to a word, and an odd total is rounded up: 3 x 3 pixels take 5
  // words.
  return (g.a2 * g.a3 + 1) >> 1;
}

// The calling convention reserves four stack words for a0 to a3, so the fifth argument lies 16
// bytes above sp.
static u32 fifthArgument() { return load32(gpr().n.sp + 16); }

static void psxBios_GPU_dw() {
  u32 count = gpuImageHeader();
  gpuSendWords(fifthArgument() & ~3u, count);
  returnToCaller();
}

static void gpuDmaStart(u32 madr, u32 bcr, u32 chcr) {
  GPU_writeStatus(0x04000002);
  psxHwWrite32(kHwAddr(kHwDicr), 0);
  psxHwWrite32(kHwAddr(kHwDpcr), psxHwRead32(kHwAddr(kHwDpcr)) | 0x800);  // channel 2 enabled
  psxHwWrite32(kHwAddr(kHwDmaMadr(PSXDMA_GPU)), madr);
  psxHwWrite32(kHwAddr(kHwDmaBcr(PSXDMA_GPU)), bcr);
  psxHwWrite32(kHwAddr(kHwDmaChcr(PSXDMA_GPU)), chcr);
}

// Whole blocks of 16 words by DMA, the rest through the data port, so the
// GPU receives the size it was told.
static void psxBios_mem2vram() {
  u32 count = gpuImageHeader();
  u32 src = fifthArgument();
  gpuDmaStart(src, ((count >> 4) << 16) | 0x10, kChcrToDevice);
  gpuSendWords((src & ~3u) + (count & ~15u) * 4, count & 15);
  returnToCaller();
}

static void psxBios_SendGPU() {
  GPU_writeStatus(gpr().n.a0);
  returnToCaller();
}

static void psxBios_GPU_cw() {
  gpuData(gpr().n.a0);
  returnToCaller();
}

static void psxBios_GPU_cwb() {
  gpuSendWords(gpr().n.a0, gpr().n.a1);
  returnToCaller();
}

static void psxBios_GPU_SendPackets() {
  gpuDmaStart(gpr().n.a0, 0, kChcrGpuList);
  returnToCaller();
}

static void psxBios_sys_a0_4c() {
  psxHwWrite32(kHwAddr(kHwDmaChcr(PSXDMA_GPU)), kChcrGpuList & ~kDmaBusy);
  gpuData(0x00400000);
  gpuData(0x00200000);
  gpuData(0x00100000);
  returnToCaller();
}

static void psxBios_GPU_GetGPUStatus() {
  gpr().n.v0 = GPU_GP1;
  returnToCaller();
}

// ---- Program loading and console I/O --------------------------------------------------------

constexpr u32 kLoadExecBlock = 0xF000;

// Loads "cdrom:\NAME" and copies its header's 60 bytes from pc0 to block.
static u32 loadProgramTo(u32 nameAddr, u32 block) {
  char name[263];
  if (!psxMemCopyString(nameAddr, name, sizeof(name))) {
    refuse("Load", nameAddr);
    return 0;
  }
  u8* dst = span("Load", block, kExecBlockSize, true);
  EXE_HEADER h;
  // The destination is checked before the load, so a bad block address leaves memory without a
  // half-started program.
  if (!dst || LoadCdromFile(name, &h) != 0) return 0;
  memcpy(dst, (const u8*)&h + offsetof(EXE_HEADER, pc0), kExecBlockSize);
  return 1;
}

static void psxBios_Load() {
  gpr().n.v0 = loadProgramTo(gpr().n.a0, gpr().n.a1);
  returnToCaller();
}

static void exec(u32 block, u32 arg0, u32 arg1) {
  psxGPRRegs& g = gpr();
  u8* p = span("Exec", block, kExecBlockSize, true);
  if (!p) {
    returnToCaller();
    return;
  }
  le32w(p + kExecSavedSp, g.n.sp);
  le32w(p + kExecSavedS8, g.n.s8);
  le32w(p + kExecSavedGp, g.n.gp);
  le32w(p + kExecSavedRa, g.n.ra);
  le32w(p + kExecSavedS0, g.n.s0);
  u32 sAddr = le32(p + kExecStackAddr);
  if (sAddr) g.n.sp = g.n.s8 = sAddr + le32(p + kExecStackSize);
  g.n.gp = le32(p + kExecGp);
  g.n.s0 = block;
  g.n.a0 = arg0;
  g.n.a1 = arg1;
  g.n.ra = 0x8000;
  psxRegs->pc = le32(p + kExecPc);
}

static void psxBios_Exec() { exec(gpr().n.a0, gpr().n.a1, gpr().n.a2); }

// A failed load runs nothing: the caller gets 0.
static void psxBios_LoadExec() {
  auto& g = gpr().n;
  u32 stackBase = g.a1, stackSize = g.a2;
  g.v0 = loadProgramTo(g.a0, kLoadExecBlock);
  if (!g.v0) {
    returnToCaller();
    return;
  }
  u8* p = (u8*)psxM + kLoadExecBlock;
  le32w(p + kExecStackAddr, stackBase);
  le32w(p + kExecStackSize, stackSize);
  exec(kLoadExecBlock, 0, 0);
}

// Code the guest copied itself must not run from stale translations.
static void psxBios_FlushCache() {
  if (psxCpu) psxCpu->Clear(0x80000000u, kPsxRamSize / 4);
  returnToCaller();
}

static void consoleText(const char* text, u32 len) {
  if (hleConsoleText) hleConsoleText(text, len);
}

static void psxBios_putchar() {
  char c = (char)gpr().n.a0;
  consoleText(&c, 1);
  returnToCaller();
}

static void psxBios_puts() {
  u32 len;
  // Without a text sink the string is not read at all, so a bad pointer is not logged in that
  // case.
  const char* s = hleConsoleText ? string("puts", gpr().n.a0, &len) : nullptr;
  if (s) {
    consoleText(s, len);
    consoleText("\n", 1);
  }
  returnToCaller();
}

static void psxBios_printf() {
  if (hleConsolePrintf) hleConsolePrintf();
  returnToCaller();
}

static void psxBios_getchar() {
  // fgetc waits for input, which holds up emulation until a byte or the end of the stream arrives.
  int c = fgetc(hleConsoleInput ? hleConsoleInput : stdin);
  gpr().n.v0 = c == EOF ? 0xFFFFFFFFu : (u32)c;
  returnToCaller();
}

// ---- Tables, dispatch and start-up -----------------------------------------------------------

static void psxBios_dummy() { returnToCaller(); }

static void psxBios_GetC0Table() {
  gpr().n.v0 = 0x674;
  returnToCaller();
}

static void psxBios_GetB0Table() {
  gpr().n.v0 = 0x874;
  returnToCaller();
}

namespace {

struct TableEntry {
  u8 n;
  psxBiosRoutine routine;
};

// Guest call numbers from t1 and the routines that answer them. Several numbers may share a
// routine, and the file calls appear again in the B0 table under 0x32 to 0x36.
const TableEntry kA0Table[] = {
    {0x00, psxBios_open},
    {0x01, psxBios_lseek},
    {0x02, psxBios_readWrite<false>},
    {0x03, psxBios_readWrite<true>},
    {0x04, psxBios_close},
    {0x0E, psxBios_abs},
    {0x0F, psxBios_abs},
    {0x10, psxBios_atoi},
    {0x11, psxBios_atoi},
    {0x13, psxBios_setjmp},
    {0x14, psxBios_longjmp},
    {0x15, psxBios_strcat},
    {0x16, psxBios_strncat},
    {0x17, psxBios_strcmp},
    {0x18, psxBios_strncmp},
    {0x19, psxBios_strcpy},
    {0x1A, psxBios_strncpy},
    {0x1B, psxBios_strlen},
    {0x1C, psxBios_strchr<false>},
    {0x1D, psxBios_strchr<true>},
    {0x1E, psxBios_strchr<false>},
    {0x1F, psxBios_strchr<true>},
    {0x20, psxBios_twoStrings<kPbrk>},
    {0x21, psxBios_twoStrings<kSpn>},
    {0x22, psxBios_twoStrings<kCspn>},
    {0x23, psxBios_strtok},
    {0x24, psxBios_twoStrings<kStr>},
    {0x25, psxBios_toupper<true>},
    {0x26, psxBios_toupper<false>},
    {0x27, psxBios_bcopy},
    {0x28, psxBios_bzero},
    {0x29, psxBios_memcmp},
    {0x2A, psxBios_memcpy},
    {0x2B, psxBios_memset},
    {0x2C, psxBios_memcpy},
    {0x2D, psxBios_memcmp},
    {0x2E, psxBios_memchr},
    {0x2F, psxBios_rand},
    {0x30, psxBios_srand},
    {0x33, psxBios_malloc},
    {0x37, psxBios_calloc},
    {0x38, psxBios_realloc},
    {0x39, psxBios_InitHeap},
    {0x3B, psxBios_getchar},
    {0x3C, psxBios_putchar},
    {0x42, psxBios_Load},
    {0x43, psxBios_Exec},
    {0x44, psxBios_FlushCache},
    {0x46, psxBios_GPU_dw},
    {0x47, psxBios_mem2vram},
    {0x48, psxBios_SendGPU},
    {0x49, psxBios_GPU_cw},
    {0x4A, psxBios_GPU_cwb},
    {0x4B, psxBios_GPU_SendPackets},
    {0x4C, psxBios_sys_a0_4c},
    {0x4D, psxBios_GPU_GetGPUStatus},
    {0x51, psxBios_LoadExec},
    {0x70, psxBios__bu_init},
    {0x71, psxBios_dummy},  // _96_init
    {0x72, psxBios_dummy},  // _96_remove
    {0xAB, psxBios__card_info},
    {0xAC, psxBios__card_info},  // _card_load
};

const TableEntry kB0Table[] = {
    {0x02, psxBios_SetRCnt},
    {0x03, psxBios_GetRCnt},
    {0x04, psxBios_StartRCnt},
    {0x05, psxBios_StopRCnt},
    {0x06, psxBios_ResetRCnt},
    {0x07, psxBios_DeliverEvent},
    {0x08, psxBios_OpenEvent},
    {0x09, psxBios_SetEventStatus<kEvFree>},     // CloseEvent
    {0x0A, psxBios_SetEventStatus<kEvActive>},   // WaitEvent (does not wait)
    {0x0B, psxBios_TestEvent},
    {0x0C, psxBios_SetEventStatus<kEvActive>},   // EnableEvent
    {0x0D, psxBios_SetEventStatus<kEvWaiting>},  // DisableEvent
    {0x0E, psxBios_OpenTh},
    {0x0F, psxBios_CloseTh},
    {0x10, psxBios_ChangeTh},
    {0x12, psxBios_InitPAD},
    {0x13, psxBios_StartPAD},
    {0x14, psxBios_StopPAD},
    {0x15, psxBios_PAD_init},
    {0x16, psxBios_PAD_dr},
    {0x17, psxBios_ReturnFromException},
    {0x18, psxBios_ResetEntryInt},
    {0x19, psxBios_HookEntryInt},
    {0x20, psxBios_UnDeliverEvent},
    {0x32, psxBios_open},
    {0x33, psxBios_lseek},
    {0x34, psxBios_readWrite<false>},
    {0x35, psxBios_readWrite<true>},
    {0x36, psxBios_close},
    {0x3C, psxBios_getchar},
    {0x42, psxBios_firstfile},
    {0x43, psxBios_nextfile},
    {0x45, psxBios_delete},
    {0x4A, psxBios_InitCARD},
    {0x4B, psxBios_StartCARD},
    {0x4C, psxBios_StopCARD},
    {0x4E, psxBios__card_rw<true>},
    {0x4F, psxBios__card_rw<false>},
    {0x50, psxBios_dummy},  // _new_card
    {0x56, psxBios_GetC0Table},
    {0x57, psxBios_GetB0Table},
    {0x5B, psxBios_dummy},  // ChangeClearPad
};

const TableEntry kC0Table[] = {
    {0x02, psxBios_SysIntRP<true>},
    {0x03, psxBios_SysIntRP<false>},
    {0x0A, psxBios_ChangeClearRCnt},
};

template <size_t N>
void install(psxBiosRoutine* table, const TableEntry (&entries)[N]) {
  for (const TableEntry& e : entries) table[e.n] = e.routine;
}

void ramWord(u32 off, u32 v) { le32w((u8*)psxM + off, v); }

void dispatch(psxBiosRoutine* table, const char* which) {
  u32 n = psxRegs->GPR.n.t1 & 0xFF;
  if (table[n]) {
    table[n]();
    return;
  }
  CORVANE_LOG("* %s 0x%x unimplemented*\n\n", which, n);
  returnToCaller();
}

// The kernel state a console starts without.
void resetKernelState() {
  jmp_int = 0;
  pad_buf = pad_buf1 = pad_buf2 = 0;
  pad_buf1len = pad_buf2len = 0;
  heap_addr = 0;
  CurThread = 0;
  memset(FDesc, 0, sizeof(FDesc));
  memset(regs, 0, sizeof(regs));
  strtokNext = 0;
  memset(ffile, 0, sizeof(ffile));
  pfile = 5;
  nfile = 1;
}

void fillTables() {
  for (u32 i = 0; i < 256; i++) {
    // Only empty entries get the dummy, so the console routines that printEntries stored stay in
    // place. printEntries must therefore run first, as it clears all three tables.
    if (!biosA0[i]) biosA0[i] = psxBios_dummy;
    if (!biosB0[i]) biosB0[i] = psxBios_dummy;
    if (!biosC0[i]) biosC0[i] = psxBios_dummy;
  }
  install(biosA0, kA0Table);
  install(biosB0, kB0Table);
  install(biosC0, kC0Table);
}

void printEntries() {
  memset(biosA0, 0, sizeof(biosA0));
  memset(biosB0, 0, sizeof(biosB0));
  memset(biosC0, 0, sizeof(biosC0));
  biosA0[0x3E] = biosB0[0x3F] = psxBios_puts;
  biosA0[0x3F] = psxBios_printf;
  biosB0[0x3D] = psxBios_putchar;
}

}  // namespace

void hleDispatchA0() { dispatch(biosA0, "A0"); }
void hleDispatchB0() { dispatch(biosB0, "B0"); }
void hleDispatchC0() { dispatch(biosC0, "C0"); }

void psxBiosInit() {
  resetKernelState();
  printEntries();
  // Without the HLE BIOS only the console text entries remain, and neither RAM nor ROM is touched.
  if (!Config.HLE) return;
  fillTables();
  memset(psxR + kEventAreaOffset, 0, kEventAreaSize);
  // 0x68C is entry 6 of the C0 table at 0x674, and 0x874 is entry 0 of the B0 table, so a guest
  // that reads the tables through GetC0Table or GetB0Table finds these words.
  ramWord(0x68C, 0xC80);
  ramWord(0x874, 0x43D0);
  memset(SysIntRP, 0, sizeof(SysIntRP));
  memset(Thread, 0, sizeof(Thread));
  Thread[0].status = 2;
  // Builds a small chain for guests that walk the device list: the word at 0x150 leads to 0x160,
  // whose first word leads to the name "bu" at 0x248.
  ramWord(0x150, 0x160);
  ramWord(0x154, 0x320);
  ramWord(0x160, 0x248);
  memcpy(psxM + 0x248, "bu", 3);
  // Besides being a trap, this first ROM word is the mark by which psxBiosStateLoaded recognises a
  // state saved under the HLE BIOS.
  le32w((u8*)psxR, hleTrapWord(4));
  ramWord(0x0000, hleTrapWord(0));
  ramWord(0x00A0, hleTrapWord(1));
  ramWord(0x00B0, hleTrapWord(2));
  ramWord(0x00C0, hleTrapWord(3));
  ramWord(0x4C54, hleTrapWord(0));
  ramWord(0x8000, hleTrapWord(5));
  for (u32 off : {0x07A0u, 0x0884u, 0x0894u, 0x0898u, 0x4C58u}) ramWord(off, hleTrapWord(0));
}

void psxBiosShutdown() {}

// ---- Kernel-state freeze --------------------------------------------------------------------------

namespace {

constexpr u32 kFreezeBase = 0x40000;

// A guest pointer as its RAM offset (0 for none, or for memory outside RAM,
// which the block cannot hold), and back, checked against RAM with `len`
// bytes after it.
u32 pointerOut(u32 addr, u32 len) {
  u32 off = 0;
  if (addr && !ramOffset(addr, len, &off)) CORVANE_LOG("HLE freeze: %08x lies outside RAM and is dropped\n", addr);
  return off;
}
u32 pointerIn(u32 off, u32 len) {
  if (off == 0) return 0;
  if ((u64)off + len > kPsxRamSize) {
    CORVANE_LOG("HLE freeze: offset %08x outside RAM ignored\n", off);
    return 0;
  }
  // The original segment is not kept: 0xA0010000 is stored as 0x10000 and comes back as
  // 0x80010000, the same RAM byte.
  return 0x80000000u | off;
}

}  // namespace

void psxBiosFreeze(int mode) {
  if (!psxR || !psxM) return;
  u8* b = (u8*)psxR + kFreezeBase;
  // The block has fixed offsets. The thread table starts at 0xCC and 1120 is 0x460, so it ends at
  // 0x52C, where CurThread follows. A different size would make the two overlap or shift the
  // fields behind it.
  static_assert(sizeof(Thread) == 1120, "thread table");
  if (mode == 1) {
    // Each length is what the routines later use at that address: 48 bytes for the 12 jump-buffer
    // words, 34 for the largest pad report and 16 for a heap header.
    le32w(b + 0x00, pointerOut(jmp_int, 48));
    le32w(b + 0x04, pointerOut(pad_buf, 4));
    le32w(b + 0x08, pointerOut(pad_buf1, 34));
    le32w(b + 0x0C, pointerOut(pad_buf2, 34));
    le32w(b + 0x10, pointerOut(heap_addr, 16));
    le32w(b + 0x14, (u32)pad_buf1len);
    le32w(b + 0x18, (u32)pad_buf2len);
    memcpy(b + 0x1C, regs, sizeof(regs));
    memcpy(b + 0xA8, SysIntRP, sizeof(SysIntRP));
    le32w(b + 0xC8, (u32)CardState);
    memcpy(b + 0xCC, Thread, sizeof(Thread));
    le32w(b + 0x52C, (u32)CurThread);
    memcpy(b + 0x530, FDesc, sizeof(FDesc));
    return;
  }
  jmp_int = pointerIn(le32(b + 0x00), 48);
  pad_buf = pointerIn(le32(b + 0x04), 4);
  pad_buf1 = pointerIn(le32(b + 0x08), 34);
  pad_buf2 = pointerIn(le32(b + 0x0C), 34);
  heap_addr = pointerIn(le32(b + 0x10), 16);
  pad_buf1len = (s32)le32(b + 0x14);
  pad_buf2len = (s32)le32(b + 0x18);
  memcpy(regs, b + 0x1C, sizeof(regs));
  memcpy(SysIntRP, b + 0xA8, sizeof(SysIntRP));
  CardState = (s32)le32(b + 0xC8);
  memcpy(Thread, b + 0xCC, sizeof(Thread));
  CurThread = (s32)le32(b + 0x52C);
  // ChangeTh indexes Thread with this value unchecked, so a number from a state has to be brought
  // into range here. The block and offset in FDesc need no such step because fileRange tests them
  // on use.
  if (CurThread < 0 || CurThread >= (s32)kThreadCount) CurThread = 0;
  memcpy(FDesc, b + 0x530, sizeof(FDesc));
  // Names from a state may lack a terminator, and frameNameIs compares them as C strings.
  for (hleFileDesc& d : FDesc) d.name[sizeof(d.name) - 1] = 0;
}

void psxBiosStateLoaded() {
  if (!psxR || le32((const u8*)psxR) != hleTrapWord(4)) return;
  if (!Config.HLE) {
    CORVANE_LOG("state: saved under the HLE BIOS; it runs under the HLE BIOS\n");
    Config.HLE = 1;
  }
  // The routine tables are host pointers and no part of the state, so they are rebuilt in the same
  // order as at start-up. psxBiosInit is not called because it would overwrite the loaded events
  // and kernel words.
  printEntries();
  fillTables();
  psxBiosFreeze(0);
}
