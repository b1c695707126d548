// Disc image maker: ISO 9660 in raw mode 2 form 1 sectors and its compressed forms.
#include "discimage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <zlib.h>

namespace {

// Sectors 0 to 15 are written blank, and the fixed part of the layout is counted from this value.
constexpr u32 kSystemArea = 16;  // sectors before the volume descriptors
constexpr u8 kSubmodeData = 0x08;
constexpr u8 kSubmodeEnd = 0x89;  // end of record, data, end of file

void put16le(u8* p, u32 v) {
  p[0] = (u8)v;
  p[1] = (u8)(v >> 8);
}
void put32le(u8* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}
void put16be(u8* p, u32 v) {
  p[0] = (u8)(v >> 8);
  p[1] = (u8)v;
}
void put32be(u8* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (24 - 8 * i));
}
// ISO 9660 stores such numbers twice, little-endian and then big-endian, so 1 becomes the four
// bytes 01 00 00 01.
void putBoth16(u8* p, u32 v) {
  put16le(p, v);
  put16be(p + 2, v);
}
void putBoth32(u8* p, u32 v) {
  put32le(p, v);
  put32be(p + 4, v);
}
// Shorter text is padded with spaces, longer text is cut at n, and no terminator is written.
void putText(u8* p, size_t n, const std::string& s) {
  memset(p, ' ', n);
  memcpy(p, s.data(), std::min(n, s.size()));
}
// Packs two decimal digits into a byte, 59 giving 0x59, so v must stay below 100.
u8 bcd(u32 v) { return (u8)(((v / 10) << 4) | (v % 10)); }

// Rounds up but never to zero, so an empty file still owns a sector: 0 and 2048 bytes give 1, 2049
// give 2.
u32 sectorsFor(size_t bytes) { return (u32)std::max<size_t>(1, (bytes + kDiscDataSector - 1) / kDiscDataSector); }

struct Dir {
  std::string path;  // "" for the root
  std::string name;  // last part
  int parent = 0;    // index into the directory list (the root is its own parent)
  std::vector<int> subdirs;
  std::vector<int> files;
  std::vector<u8> records;  // the directory's data, whole sectors
  u32 lba = 0;
};

struct Entry {
  std::string name;
  bool dir;
  u32 lba;
  u32 size;
};

// A pad byte follows an even-length name to keep the total even: a 1-byte name gives 34, an 8-byte
// name 42.
size_t recordLength(size_t nameLen) { return 33 + nameLen + ((nameLen & 1) ? 0 : 1); }

// The caller provides recordLength(name.size()) bytes at p. The length is stored in one byte, so
// it must not exceed 255.
void putRecord(u8* p, const std::string& name, u32 lba, u32 size, bool dir) {
  size_t len = recordLength(name.size());
  memset(p, 0, len);
  p[0] = (u8)len;
  putBoth32(p + 2, lba);
  putBoth32(p + 10, size);
  p[18] = 100;  // 2000-01-01, in years since 1900
  p[19] = 1;
  p[20] = 1;
  p[25] = dir ? 2 : 0;
  putBoth16(p + 28, 1);
  p[32] = (u8)name.size();
  memcpy(p + 33, name.data(), name.size());
}

// Lays records out whole sectors at a time; returns the directory's data.
std::vector<u8> layRecords(const std::vector<Entry>& entries) {
  std::vector<u8> out(kDiscDataSector, 0);
  size_t pos = 0;
  for (const Entry& e : entries) {
    size_t len = recordLength(e.name.size());
    // A record that would cross a sector end starts the next sector instead: at pos 2030, a
    // 42-byte record moves to 2048.
    if (pos % kDiscDataSector + len > kDiscDataSector) {
      pos = (pos / kDiscDataSector + 1) * kDiscDataSector;
    }
    // One more sector is enough, because pos is never past the end of out and a record is shorter
    // than a sector.
    if (pos + len > out.size()) out.resize(out.size() + kDiscDataSector, 0);
    putRecord(&out[pos], e.name, e.lba, e.size, e.dir);
    pos += len;
  }
  return out;
}

// Overwrites the whole raw sector, so data shorter than 2048 bytes is followed by zeros. raw must
// already be large enough to hold sector lba.
void writeSector(std::vector<u8>& raw, u32 lba, const u8* data, size_t n, u8 submode) {
  u8* s = &raw[(size_t)lba * kDiscRawSector];
  memset(s, 0, kDiscRawSector);
  s[0] = 0;
  memset(s + 1, 0xFF, 10);
  s[11] = 0;
  // Disc addresses run 150 sectors (two seconds at 75 a second) ahead of lba, so lba 16 becomes
  // 166 and is stored as 00 02 16.
  u32 t = lba + 150;
  s[12] = bcd(t / 4500);
  s[13] = bcd((t / 75) % 60);
  s[14] = bcd(t % 75);
  s[15] = 2;
  // Subheader twice: file, channel, submode, coding. EDC and ECC stay zero:
  // the reader checks neither.
  s[18] = s[22] = submode;
  if (data && n) memcpy(s + kDiscDataOffset, data, std::min<size_t>(n, kDiscDataSector));
}

// Only the last sector carries the end flags. Empty data still writes one blank sector, the same
// one that sectorsFor reserves for it.
void writeRun(std::vector<u8>& raw, u32 lba, const std::vector<u8>& data) {
  u32 n = sectorsFor(data.size());
  for (u32 i = 0; i < n; i++) {
    size_t off = (size_t)i * kDiscDataSector;
    size_t len = off < data.size() ? std::min<size_t>(kDiscDataSector, data.size() - off) : 0;
    writeSector(raw, lba + i, len ? &data[off] : nullptr, len, i + 1 == n ? kSubmodeEnd : kSubmodeData);
  }
}

// The result has at least one part, and the last is the entry's own name: "GAME\MAIN.EXE;1" gives
// "GAME" and "MAIN.EXE;1".
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bs = path.find('\\', start);
    parts.push_back(path.substr(start, bs == std::string::npos ? std::string::npos : bs - start));
    if (bs == std::string::npos) break;
    start = bs + 1;
  }
  return parts;
}

}  // namespace

// lba must lie inside the image, and the pointer lasts only until raw is resized.
u8* discSectorData(std::vector<u8>& raw, u32 lba) { return &raw[(size_t)lba * kDiscRawSector + kDiscDataOffset]; }

// Directory records hold positions, and positions depend on directory sizes, so sizes are settled
// first, then positions, and only then is anything written. On the disc come the system area, two
// descriptors, both path tables, the directories, and the files in the order given.
std::vector<u8> discBuildIso(const std::vector<DiscFile>& files, const std::string& volume, DiscLayout* layout) {
  // The directory tree, in the breadth-first order the path tables need.
  std::vector<Dir> dirs(1);
  // Returns an index rather than a reference, since push_back may move every Dir.
  auto findOrAddDir = [&](int parent, const std::string& name) {
    for (int d : dirs[parent].subdirs)
      if (dirs[d].name == name) return d;
    Dir nd;
    nd.name = name;
    nd.parent = parent;
    nd.path = dirs[parent].path.empty() ? name : dirs[parent].path + "\\" + name;
    dirs.push_back(nd);
    int idx = (int)dirs.size() - 1;
    dirs[parent].subdirs.push_back(idx);
    return idx;
  };
  for (size_t f = 0; f < files.size(); f++) {
    std::vector<std::string> parts = splitPath(files[f].path);
    int d = 0;
    // All parts but the last name directories, so a file without a backslash goes straight into
    // the root.
    for (size_t i = 0; i + 1 < parts.size(); i++) d = findOrAddDir(d, parts[i]);
    dirs[d].files.push_back((int)f);
  }
  std::vector<int> order{0};
  // order grows while it is walked, so it is indexed rather than iterated. Sorting each
  // directory's children before appending them keeps siblings in name order.
  for (size_t i = 0; i < order.size(); i++) {
    std::vector<int> subs = dirs[order[i]].subdirs;
    std::sort(subs.begin(), subs.end(), [&](int a, int b) { return dirs[a].name < dirs[b].name; });
    order.insert(order.end(), subs.begin(), subs.end());
  }
  // The root gets 1 and is its own parent, so its path-table entry names 1 as the parent.
  std::vector<int> number(dirs.size());  // path-table numbers, from 1
  for (size_t i = 0; i < order.size(); i++) number[order[i]] = (int)i + 1;

  // Path tables.
  std::vector<u8> ptl, ptm;
  for (int d : order) {
    std::string name = d == 0 ? std::string(1, '\0') : dirs[d].name;
    // Names are padded to an even length: the root takes 8 + 1 + 1 = 10 bytes, "GAME" 12. The
    // position at offset 2 stays zero until the directories are placed.
    size_t len = 8 + name.size() + (name.size() & 1);
    size_t at = ptl.size();
    ptl.resize(at + len, 0);
    ptm.resize(at + len, 0);
    ptl[at] = ptm[at] = (u8)name.size();
    put16le(&ptl[at + 6], number[dirs[d].parent]);
    put16be(&ptm[at + 6], number[dirs[d].parent]);
    memcpy(&ptl[at + 8], name.data(), name.size());
    memcpy(&ptm[at + 8], name.data(), name.size());
  }
  // The two volume descriptors take sectors 16 and 17. With one-sector tables, these land at 18
  // and 19 and the root directory at 20.
  const u32 ptlLba = kSystemArea + 2;
  const u32 ptmLba = ptlLba + sectorsFor(ptl.size());
  u32 next = ptmLba + sectorsFor(ptm.size());

  // Directory sizes depend only on the names, so lay them out once with
  // placeholder positions to learn each one's size.
  auto entriesOf = [&](int d) {
    std::vector<Entry> es;
    // The directory itself and its parent, named by the bytes 0 and 1, must come first, so they
    // are added outside the sort. In the root both describe the root.
    es.push_back({std::string(1, '\0'), true, dirs[d].lba, (u32)dirs[d].records.size()});
    const Dir& p = dirs[dirs[d].parent];
    es.push_back({std::string(1, '\1'), true, p.lba, (u32)p.records.size()});
    std::vector<Entry> named;
    for (int s : dirs[d].subdirs) named.push_back({dirs[s].name, true, dirs[s].lba, (u32)dirs[s].records.size()});
    for (int f : dirs[d].files) {
      std::string name = splitPath(files[f].path).back();
      named.push_back({name, false, 0, (u32)files[f].data.size()});
    }
    std::sort(named.begin(), named.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    es.insert(es.end(), named.begin(), named.end());
    return es;
  };
  for (int d : order) dirs[d].records = layRecords(entriesOf(d));
  for (int d : order) {
    dirs[d].lba = next;
    next += (u32)(dirs[d].records.size() / kDiscDataSector);
  }
  std::vector<u32> fileLba(files.size());
  for (size_t f = 0; f < files.size(); f++) {
    fileLba[f] = next;
    next += sectorsFor(files[f].data.size());
  }
  const u32 total = next;

  // Now that every position is known, lay the directories out for real.
  for (int d : order) {
    std::vector<Entry> es = entriesOf(d);
    // entriesOf leaves file positions at 0; they are filled in here by matching the last path part
    // within this directory.
    for (Entry& e : es) {
      if (e.dir) continue;
      for (int f : dirs[d].files)
        if (splitPath(files[f].path).back() == e.name) e.lba = fileLba[f];
    }
    // The names are unchanged, so the size is too, and the positions already handed out stay
    // valid.
    dirs[d].records = layRecords(es);
  }
  for (size_t i = 0; i < order.size(); i++) {
    int d = order[i];
    size_t at = 0;
    // Finds the entry's offset by adding up the lengths of those before it. This formula must
    // match the one that built the tables.
    for (size_t j = 0; j < i; j++) {
      std::string name = order[j] == 0 ? std::string(1, '\0') : dirs[order[j]].name;
      at += 8 + name.size() + (name.size() & 1);
    }
    put32le(&ptl[at + 2], dirs[d].lba);
    put32be(&ptm[at + 2], dirs[d].lba);
  }

  std::vector<u8> raw((size_t)total * kDiscRawSector, 0);
  // Even blank sectors need their sync pattern, address and subheader.
  for (u32 lba = 0; lba < kSystemArea; lba++) writeSector(raw, lba, nullptr, 0, kSubmodeData);

  u8 pvd[kDiscDataSector] = {};
  pvd[0] = 1;
  memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  putText(pvd + 8, 32, "PLAYSTATION");
  putText(pvd + 40, 32, volume);
  putBoth32(pvd + 80, total);
  putBoth16(pvd + 120, 1);
  putBoth16(pvd + 124, 1);
  // The block size is that of the data, not of the raw sector, so sizes in the volume count 2048
  // bytes a sector.
  putBoth16(pvd + 128, kDiscDataSector);
  putBoth32(pvd + 132, (u32)ptl.size());
  put32le(pvd + 140, ptlLba);
  put32be(pvd + 148, ptmLba);
  // Lets a reader reach the root without the path tables. The 34-byte record exactly fills bytes
  // 156 to 189.
  putRecord(pvd + 156, std::string(1, '\0'), dirs[0].lba, (u32)dirs[0].records.size(), true);
  putText(pvd + 190, 128, "");
  putText(pvd + 318, 128, "");
  putText(pvd + 446, 128, "");
  putText(pvd + 574, 128, "");
  putText(pvd + 702, 37 * 3, "");
  // Sixteen '0' digits and a zero byte mark a date as not given; the four 17-byte fields end right
  // before byte 881.
  for (int i = 0; i < 4; i++) memset(pvd + 813 + 17 * i, '0', 16);
  pvd[881] = 1;
  writeSector(raw, kSystemArea, pvd, sizeof(pvd), kSubmodeData);

  u8 term[kDiscDataSector] = {};
  term[0] = 255;
  memcpy(term + 1, "CD001", 5);
  term[6] = 1;
  writeSector(raw, kSystemArea + 1, term, sizeof(term), kSubmodeEnd);

  writeRun(raw, ptlLba, ptl);
  writeRun(raw, ptmLba, ptm);
  for (int d : order) writeRun(raw, dirs[d].lba, dirs[d].records);
  for (size_t f = 0; f < files.size(); f++) writeRun(raw, fileLba[f], files[f].data);

  if (layout) {
    layout->lba.clear();
    layout->sectors.clear();
    for (int d : order) {
      layout->lba[dirs[d].path] = dirs[d].lba;
      layout->sectors[dirs[d].path] = (u32)(dirs[d].records.size() / kDiscDataSector);
    }
    for (size_t f = 0; f < files.size(); f++) {
      layout->lba[files[f].path] = fileLba[f];
      layout->sectors[files[f].path] = sectorsFor(files[f].data.size());
    }
    layout->totalSectors = total;
  }
  return raw;
}

std::vector<u8> discMakeExe(u32 pc0, u32 gp0, u32 t_addr, u32 s_addr, const std::vector<u8>& body, s64 t_size) {
  std::vector<u8> exe(kDiscDataSector + (size_t)sectorsFor(body.size()) * kDiscDataSector, 0);
  // sectorsFor counts one sector even for an empty body, so the file is cut back to the header
  // alone.
  if (body.empty()) exe.resize(kDiscDataSector);
  memcpy(exe.data(), "PS-X EXE", 8);
  put32le(&exe[16], pc0);
  put32le(&exe[20], gp0);
  put32le(&exe[24], t_addr);
  // The size stored is the unpadded one: a 3000-byte body makes a 6144-byte file whose header says
  // 3000.
  put32le(&exe[28], t_size < 0 ? (u32)body.size() : (u32)t_size);
  put32le(&exe[48], s_addr);
  if (!body.empty()) memcpy(&exe[kDiscDataSector], body.data(), body.size());
  return exe;
}

// Each sector becomes its own zlib stream, so any one can be unpacked alone. An index entry is a
// 4-byte offset and a 2-byte length; the last four bytes of a 10-byte entry stay zero.
std::vector<u8> discMakeZ(const std::vector<u8>& raw, bool znx, std::vector<u8>* table) {
  const size_t entry = znx ? 10 : 6;
  size_t n = raw.size() / kDiscRawSector;
  std::vector<u8> out;
  table->assign(n * entry, 0);
  for (size_t i = 0; i < n; i++) {
    uLongf len = compressBound(kDiscRawSector);
    std::vector<u8> buf(len);
    compress2(buf.data(), &len, &raw[i * kDiscRawSector], kDiscRawSector, 9);
    put32le(&(*table)[i * entry], (u32)out.size());
    put16le(&(*table)[i * entry + 4], (u32)len);
    out.insert(out.end(), buf.begin(), buf.begin() + len);
  }
  return out;
}

std::vector<u8> discMakeCso(const std::vector<u8>& raw, u8 align, const std::vector<u32>& plain) {
  u32 n = (u32)(raw.size() / kDiscRawSector);
  // The index has one entry more than there are blocks; the last marks the end of the data.
  std::vector<u8> out(24 + 4 * ((size_t)n + 1), 0);
  memcpy(out.data(), "CISO", 4);
  put32le(&out[4], 24);
  put32le(&out[8], (u32)raw.size());
  put32le(&out[16], kDiscRawSector);
  out[20] = 1;
  out[21] = align;
  const size_t unit = (size_t)1 << align;
  // With align 2, a size of 33 grows to 36, which the index stores as 9.
  auto alignOut = [&]() { out.resize((out.size() + unit - 1) / unit * unit, 0); };
  for (u32 i = 0; i <= n; i++) {
    alignOut();
    u32 pos = (u32)(out.size() >> align);
    if (i == n) {
      put32le(&out[24 + 4 * i], pos);
      break;
    }
    const u8* src = &raw[(size_t)i * kDiscRawSector];
    std::vector<u8> buf(compressBound(kDiscRawSector));
    z_stream z;
    memset(&z, 0, sizeof(z));
    // Negative window bits select raw deflate, without the zlib header and checksum that compress2
    // writes in discMakeZ.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<u8*>(src);
    z.avail_in = kDiscRawSector;
    z.next_out = buf.data();
    z.avail_out = (uInt)buf.size();
    deflate(&z, Z_FINISH);
    size_t len = z.total_out;
    deflateEnd(&z);
    if (len >= kDiscRawSector || std::find(plain.begin(), plain.end(), i) != plain.end()) {
      // The top bit marks a block stored as it is, leaving 31 bits for the position.
      put32le(&out[24 + 4 * i], pos | 0x80000000u);
      out.insert(out.end(), src, src + kDiscRawSector);
    } else {
      put32le(&out[24 + 4 * i], pos);
      out.insert(out.end(), buf.begin(), buf.begin() + len);
    }
  }
  return out;
}

std::vector<u8> discSystemCnf(const std::string& bootPath) {
  std::string text = "BOOT = cdrom:\\" + bootPath + "\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
  return std::vector<u8>(text.begin(), text.end());
}

bool discWriteFile(const std::string& path, const std::vector<u8>& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector may have a null data pointer, so fwrite is skipped and an empty file results.
  bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose comes first so that the file is closed even after a failed write; it also reports
  // errors from flushing buffered bytes.
  return fclose(f) == 0 && ok;
}

bool discReadFile(const std::string& path, std::vector<u8>* data) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  data->clear();
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) data->insert(data->end(), buf, buf + n);
  // fread returns 0 both at the end and on an error, so ferror tells them apart, and must do so
  // before fclose.
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}
