// Builds disc images: an ISO 9660 file system in raw 2352-byte mode 2 form 1
// sectors, PS-X EXE programs, and the ".z"/".znx" and CSO compressed forms.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common.h"

constexpr u32 kDiscRawSector = 2352;
constexpr u32 kDiscDataSector = 2048;
constexpr u32 kDiscDataOffset = 24;  // sync, header and subheader before the data

struct DiscFile {
  std::string path;  // disc path, parts separated by '\\', e.g. "GAME\\MAIN.EXE;1"
  std::vector<u8> data;
};

// Where the builder put things: the first sector of each file and directory
// (keyed by disc path; the root directory is "").
struct DiscLayout {
  std::map<std::string, u32> lba;
  std::map<std::string, u32> sectors;
  u32 totalSectors = 0;
};

// The raw image of a disc holding files. Directory records never cross a
// sector, so a directory of many entries spans several sectors with zero
// padding at the end of each but the last.
std::vector<u8> discBuildIso(const std::vector<DiscFile>& files, const std::string& volume = "CORVANE",
                             DiscLayout* layout = nullptr);

// The 2048 data bytes of sector lba of a raw image.
u8* discSectorData(std::vector<u8>& raw, u32 lba);

// A PS-X EXE: the header in a 2048-byte sector, then the body padded to whole
// sectors. t_size is the body's size unless given.
std::vector<u8> discMakeExe(u32 pc0, u32 gp0, u32 t_addr, u32 s_addr, const std::vector<u8>& body,
                            s64 t_size = -1);

// The ".z" (6-byte index entries) or ".znx" (10-byte entries) form of a raw
// image; the index goes to *table.
std::vector<u8> discMakeZ(const std::vector<u8>& raw, bool znx, std::vector<u8>* table);

// The CSO form of a raw image, blocks placed at multiples of 2^align bytes.
// Blocks that do not compress, and those listed in plain, are stored as they are.
std::vector<u8> discMakeCso(const std::vector<u8>& raw, u8 align = 0, const std::vector<u32>& plain = {});

// The SYSTEM.CNF of a disc that boots the program at disc path bootPath
// (e.g. "DEMO.EXE;1"): its BOOT line and the usual TCB, EVENT and STACK lines.
std::vector<u8> discSystemCnf(const std::string& bootPath);

bool discWriteFile(const std::string& path, const std::vector<u8>& data);
bool discReadFile(const std::string& path, std::vector<u8>* data);
