// The disc image reader: one data track read from a raw image of 2352-byte
// sectors, a ".z"/".znx" image of separately compressed sectors with its
// "%s.table" index, or a CSO image of raw-deflate blocks.
//
// Every length and offset taken from an image or its index is checked
// against the scratch buffers and the file before use: a sector that cannot
// be read in full reads as zero bytes and is reported as a failure, and it is
// not kept as the sector held.
#include "cdr/oldversion/cdriso.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "host.h"
#include "misc.h"

namespace {

constexpr u32 kNoSector = 0x7FFFFFFF;
// Scratch room for one compressed sector or block: more than any compressor
// produces for 2352 bytes, so a longer entry is damage.
constexpr u32 kCompressedMax = 2608;
constexpr u32 kZEntrySize[4] = {0, 6, 0, 10};
// The sectors a disc time can address (minutes 0 to 255).
constexpr u64 kMaxDiscSectors = 256ull * 4500;
constexpr u32 kCsoHeaderSize = 24;
constexpr u32 kCsoPlainBlock = 0x80000000u;
constexpr u32 kCsoMaxAlign = 31;


}  // namespace

// The CSO header as stored, then the block index (entries + 1).
struct cso_header {
  u8 magic[4];
  u32 unused;
  u32 total_bytes;
  u32 total_bytes_high;
  u32 block_size;
  u8 ver;
  u8 align;
  u8 reserved[2];
};
static_assert(sizeof(cso_header) == kCsoHeaderSize, "CSO header");

struct cso_struct {
  cso_header header;
  u32 fpos_in;
  u32 fpos_out;
  s32 block_in_buff;
  s32 pad;
  u32 blocks;  // total_bytes / 2352
  u32* index;  // blocks + 1 entries
};

char* IsoFile;
static int cdHandle = -1;
static u64 cdImageBytes = 0;  // the size of the open image file
static u8* cdbuffer;
static u8* cdlastbuffer;
static u32 cdlastsector = kNoSector;
static s32 fmode;
static u8* Ztable;
static u64 ZtableSize;
static s32 iscso;
static cso_struct* cso;
static u8 cdScratch[kCompressedMax];

// Reads up to len bytes at off; returns the count read (short at the end of
// the file), or 0 on an error.
static u32 cdReadAtMost(u64 off, u8* buf, u32 len) {
  u32 done = 0;
  while (done < len) {
    ssize_t n = pread(cdHandle, buf + done, len - done, (off_t)(off + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (u32)n;
  }
  return done;
}

static bool cdReadAt(u64 off, u8* buf, u32 len) { return cdReadAtMost(off, buf, len) == len; }

static bool cdNameEnds(const char* name, const char* ext) { return SysHasExtension(name, ext); }

s32 UpdateZmode() {
  if (!IsoFile) return 0;
  if (cdNameEnds(IsoFile, ".z")) return 1;
  if (cdNameEnds(IsoFile, ".znx")) return 3;
  return 0;
}

s32 CDR_init() { return 0; }
s32 CDR_shutdown() { return 0; }

static void cdReleaseImage() {
  if (cdHandle >= 0) close(cdHandle);
  cdHandle = -1;
  free(Ztable);
  Ztable = nullptr;
  ZtableSize = 0;
  if (cso) {
    free(cso->index);
    free(cso);
    cso = nullptr;
  }
  iscso = 0;
  fmode = 0;
}

static void cdReportOpenFailure(const char* name) {
  SysPrintf("Error loading %s\n", name);
  hostServices.delay(1000);
}

// Opens name for reading; regular files only (a pipe or device would block
// the emulation on every sector).
static int cdOpenFile(const char* name, u64* size) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *size = (u64)st.st_size;
  return fd;
}

static s32 cdLoadIndexTable() {
  // An index needs at most one entry per sector the image can hold (each
  // compressed sector takes at least a byte) and per sector a disc time can
  // name; a larger one is refused before anything is allocated.
  struct stat image;
  u64 sectors = stat(IsoFile, &image) == 0 && image.st_size > 0 ? (u64)image.st_size : 0;
  if (sectors > kMaxDiscSectors) sectors = kMaxDiscSectors;
  const u64 maxTable = sectors * kZEntrySize[fmode];
  char table[512];
  if (!SysFormatPath(table, sizeof(table), (fmode == 2) ? "%s.index" : "%s.table", IsoFile)) {
    CORVANE_LOG("index file name too long for %s\n", IsoFile);
    cdReportOpenFailure(IsoFile);
    return -1;
  }
  u64 size = 0;
  int fd = cdOpenFile(table, &size);
  if (fd < 0) {
    cdReportOpenFailure(table);
    return -1;
  }
  if (size > maxTable) {
    close(fd);
    CORVANE_LOG("index file %s of %llu bytes is larger than its image can need (%llu)\n", table,
                (unsigned long long)size, (unsigned long long)maxTable);
    cdReportOpenFailure(table);
    return -1;
  }
  Ztable = size > 0 ? (u8*)malloc((size_t)size) : nullptr;
  if (!Ztable) {
    close(fd);
    SysPrintf("Error loading %s", table);
    hostServices.delay(3000);
    SysPrintf("Couldn't allocate %ld bytes", (long)size);
    hostServices.delay(3000);
    return -1;
  }
  u64 done = 0;
  while (done < size) {
    ssize_t n = read(fd, Ztable + done, (size_t)(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (u64)n;
  }
  close(fd);
  if (done != size) {
    CORVANE_LOG("short read of index file %s\n", table);
    cdReportOpenFailure(table);
    return -1;
  }
  ZtableSize = size;
  return 0;
}

static s32 cdOpenCso(u64 fileSize) {
  iscso = 1;
  if (cdHandle < 0) return -1;
  cso = (cso_struct*)calloc(1, sizeof(cso_struct));
  if (!cso) return -1;
  u8 raw[kCsoHeaderSize];
  if (!cdReadAt(0, raw, kCsoHeaderSize)) return -1;
  cso_header& h = cso->header;
  memcpy(h.magic, raw, 4);
  h.unused = le32(raw + 4);
  h.total_bytes = le32(raw + 8);
  h.total_bytes_high = le32(raw + 12);
  h.block_size = le32(raw + 16);
  h.ver = raw[20];
  h.align = raw[21];
  memcpy(h.reserved, raw + 22, 2);
  if (memcmp(h.magic, "CISO", 4) != 0) {
    CORVANE_LOG("cso: bad header\n");
    return -1;
  }
  if (h.block_size != kCdrSectorSize) {
    CORVANE_LOG("cso: block size (%u) != %d\n", h.block_size, (int)kCdrSectorSize);
    return -1;
  }
  if (h.align > kCsoMaxAlign) {
    CORVANE_LOG("cso: alignment (%u) too large\n", (unsigned)h.align);
    return -1;
  }
  u32 blocks = h.total_bytes / kCdrSectorSize;
  u64 indexBytes = 4 * ((u64)blocks + 1);
  // The index must lie in the file before anything is allocated for it.
  if (kCsoHeaderSize + indexBytes > fileSize) {
    CORVANE_LOG("cso: premature EOF\n");
    return -1;
  }
  cso->index = (u32*)malloc((size_t)indexBytes);
  if (!cso->index) return -1;
  CORVANE_LOG("allocated %i bytes for CSO struct\n", (int)(sizeof(cso_struct) + indexBytes));
  if (!cdReadAt(kCsoHeaderSize, (u8*)cso->index, (u32)indexBytes)) {
    CORVANE_LOG("cso: premature EOF\n");
    return -1;
  }
  for (u32 i = 0; i <= blocks; i++) cso->index[i] = le32((const u8*)&cso->index[i]);
  cso->blocks = blocks;
  cso->fpos_in = (u32)(kCsoHeaderSize + indexBytes);
  cso->fpos_out = 0;
  cso->block_in_buff = -1;
  return 0;
}

s32 CDR_open() {
  if (!cdbuffer) cdbuffer = (u8*)malloc(kCdrSectorSize);
  if (!cdbuffer) return -1;
  cdlastbuffer = cdbuffer;
  cdlastsector = kNoSector;
  if (cdHandle >= 0) return 0;

  IsoFile = packfile;
  if (!IsoFile) {
    cdReportOpenFailure("(no disc image chosen)");
    return -1;
  }
  fmode = UpdateZmode();
  if (fmode != 0 && cdLoadIndexTable() != 0) {
    cdReleaseImage();
    return -1;
  }

  u64 fileSize = 0;
  cdHandle = cdOpenFile(IsoFile, &fileSize);
  cdImageBytes = cdHandle >= 0 ? fileSize : 0;
  if (cdNameEnds(IsoFile, ".cbn") || cdNameEnds(IsoFile, ".cso")) {
    if (cdOpenCso(fileSize) != 0) {
      cdReleaseImage();
      cdReportOpenFailure(IsoFile);
      return -1;
    }
    return 0;
  }
  if (cdHandle >= 0) return 0;
  cdReleaseImage();
  cdReportOpenFailure(IsoFile);
  return -1;
}

namespace {

// Everything the reader keeps of its open image.
struct CdrImage {
  char* isoFile;
  int handle;
  u64 imageBytes;
  u8* buffer;
  u8* lastBuffer;
  u32 lastSector;
  s32 mode;
  u8* table;
  u64 tableSize;
  s32 isCso;
  cso_struct* cso;
};

CdrImage cdAside;

void cdSwap(CdrImage& k) {
  std::swap(k.isoFile, IsoFile);
  std::swap(k.handle, cdHandle);
  std::swap(k.imageBytes, cdImageBytes);
  std::swap(k.buffer, cdbuffer);
  std::swap(k.lastBuffer, cdlastbuffer);
  std::swap(k.lastSector, cdlastsector);
  std::swap(k.mode, fmode);
  std::swap(k.table, Ztable);
  std::swap(k.tableSize, ZtableSize);
  std::swap(k.isCso, iscso);
  std::swap(k.cso, cso);
}

}  // namespace

void CDR_setAside() {
  cdAside = CdrImage{nullptr, -1, 0, nullptr, nullptr, kNoSector, 0, nullptr, 0, 0, nullptr};
  cdSwap(cdAside);
}

void CDR_takeBack() {
  cdReleaseImage();
  free(cdbuffer);
  cdSwap(cdAside);
}

s32 CDR_close() {
  if (cdHandle < 0) return 0;
  cdReleaseImage();
  free(cdbuffer);
  cdbuffer = nullptr;
  cdlastbuffer = nullptr;
  cdlastsector = kNoSector;
  return 0;
}

static bool cdReadRawSector(u32 sector) {
  return cdReadAt((u64)sector * kCdrSectorSize, cdbuffer, kCdrSectorSize);
}

static bool cdReadZSector(u32 sector) {
  u64 entry = (u64)sector * kZEntrySize[fmode];
  if (entry + kZEntrySize[fmode] > ZtableSize) {
    CORVANE_LOG("sector %u lies beyond the image's index\n", sector);
    return false;
  }
  u32 off = le32(Ztable + entry);
  u32 len = le16(Ztable + entry + 4);
  if (len == 0 || len > kCompressedMax) {
    CORVANE_LOG("sector %u: compressed length %u out of range\n", sector, len);
    return false;
  }
  if (!cdReadAt(off, cdScratch, len)) {
    CORVANE_LOG("sector %u: compressed data at %u lies beyond the image\n", sector, off);
    return false;
  }
  uLongf outLen = kCdrSectorSize;
  int r = uncompress(cdbuffer, &outLen, cdScratch, len);
  if (r == Z_OK && outLen != kCdrSectorSize) r = Z_DATA_ERROR;
  if (r != Z_OK) {
    CORVANE_LOG("uncompress error %d in sector %u\n", r, sector);
    return false;
  }
  return true;
}

static bool cdReadCsoBlock(u32 sector) {
  if (sector >= cso->blocks) return false;
  u32 align = cso->header.align;
  u32 e = cso->index[sector];
  u64 off = (u64)(e & ~kCsoPlainBlock) << align;
  if (e & kCsoPlainBlock) return cdReadAt(off, cdbuffer, kCdrSectorSize);

  // A block ends where the next begins; with alignment that includes up to
  // 2^align - 1 bytes of padding, which the inflater stops short of.
  u64 next = (u64)(cso->index[sector + 1] & ~kCsoPlainBlock) << align;
  u64 slack = ((u64)1 << align) - 1;
  if (next <= off || next - off > kCompressedMax + slack) {
    CORVANE_LOG("error %d while uncompressing sector %lu\n\n", Z_DATA_ERROR, (unsigned long)sector);
    return false;
  }
  u32 want = (u32)((next - off < kCompressedMax) ? next - off : kCompressedMax);
  u32 got = cdReadAtMost(off, cdScratch, want);
  if (got == 0) {
    CORVANE_LOG("error %d while uncompressing sector %lu\n\n", Z_DATA_ERROR, (unsigned long)sector);
    return false;
  }
  z_stream z;
  memset(&z, 0, sizeof(z));
  int err = inflateInit2(&z, -15);
  if (err == Z_OK) {
    z.next_in = cdScratch;
    z.avail_in = got;
    z.next_out = cdbuffer;
    z.avail_out = kCdrSectorSize;
    int r = inflate(&z, Z_FINISH);
    bool full = (z.total_out == kCdrSectorSize);
    int end = inflateEnd(&z);
    if (r != Z_STREAM_END)
      err = (r == Z_OK || r == Z_BUF_ERROR) ? Z_DATA_ERROR : r;
    else if (!full)
      err = Z_DATA_ERROR;
    else
      err = end;
  }
  if (err != Z_OK) {
    CORVANE_LOG("error %d while uncompressing sector %lu\n\n", err, (unsigned long)sector);
    return false;
  }
  return true;
}

s32 CDR_readTrack(u8* time) {
  u32 sector = ((u32)time[0] * 60 + time[1]) * 75 + time[2] - 150;
  if (!cdbuffer) return -1;
  if (sector == cdlastsector) {
    cdlastbuffer = cdbuffer;
    return 0;
  }
  cdlastbuffer = cdbuffer;
  bool ok = false;
  if (cdHandle < 0) {
    ok = false;
  } else if (fmode == 1 || fmode == 3) {
    ok = cdReadZSector(sector);
  } else if (fmode == 2) {
    SysPrintf("BZ FORMAT IS NOT SUPPORTED.");
  } else if (iscso) {
    ok = cdReadCsoBlock(sector);
  } else {
    ok = cdReadRawSector(sector);
  }
  if (ok) {
    cdlastsector = sector;
    return 0;
  }
  // A sector that could not be read reads as zero bytes and is tried again
  // when next asked for.
  memset(cdbuffer, 0, kCdrSectorSize);
  cdlastsector = kNoSector;
  return -1;
}

u32 CDR_sectorCount() {
  if (cdHandle < 0) return 0;
  u64 n;
  if (iscso && cso)
    n = cso->blocks;
  else if (fmode != 0)
    n = ZtableSize / kZEntrySize[fmode];
  else
    n = (cdImageBytes + kCdrSectorSize - 1) / kCdrSectorSize;
  return n > kMaxDiscSectors ? (u32)kMaxDiscSectors : (u32)n;
}

u8* CDR_getBuffer() { return cdlastbuffer ? cdlastbuffer + kCdrSectorDataOffset : nullptr; }

s32 CDR_getTN(u8* buffer) {
  buffer[0] = 1;
  buffer[1] = 1;
  return 0;
}

s32 CDR_getTD(u8, u8* buffer) {
  buffer[0] = 0;
  buffer[1] = 2;
  buffer[2] = 0;
  return 0;
}

s32 CDR_getStatus(CdrStat* cdrstat) {
  cdrstat->Status = 0;
  return 0;
}

s32 CDR_play(u8*) { return 0; }
s32 CDR_stop() { return 0; }
u8* CDR_getBufferSub() { return nullptr; }

s32 CDR_test() {
  if (!IsoFile || IsoFile[0] == '\0') return 0;
  u64 size;
  int fd = cdOpenFile(IsoFile, &size);
  if (fd < 0) return -1;
  close(fd);
  return 0;
}
