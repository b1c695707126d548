// Disc boot loading and save states.
#pragma once

#include <cstddef>

#include "common.h"

struct EXE_HEADER {
  u8 id[8];
  u32 text;
  u32 data;
  u32 pc0;
  u32 gp0;
  u32 t_addr;
  u32 t_size;
  u32 d_addr;
  u32 d_size;
  u32 b_addr;
  u32 b_size;
  u32 s_addr;
  u32 s_size;
  u32 SavedSP;
  u32 SavedFP;
  u32 SavedGP;
  u32 SavedRA;
  u32 SavedS0;
};
static_assert(sizeof(EXE_HEADER) == 76, "PS-X EXE header");

// The path of the disc image to boot (set by the menu before the components start).
extern char* packfile;

// The disc time (plain minute, second, frame) of the little-endian sector
// number at b.
void mmssdd(const u8* b, u8* p);
// Finds filename (parts separated by '\\') below the directory of dirSize
// bytes at sector dirExtent; 0 with time at the file's first sector, or -1.
s32 GetCdromFile(u32 dirExtent, u32 dirSize, u8* time, const char* filename);

// Chooses PAL or NTSC timing from the disc's boot program name; 0, or -1
// when a sector cannot be read.
s32 CheckCdrom();
// With the HLE BIOS: loads the disc's boot program and points the processor
// at it; 0, or -1 ("LOAD FAILED").
s32 LoadCdrom();
// Loads the program "cdrom:\\PATH" for the HLE BIOS; 0, or -1.
s32 LoadCdromFile(char* filename, EXE_HEADER* head);
// A PS-X EXE on the host file system (nothing calls these).
int PSXGetFileType(FILE* f);
s32 Load(char* ExePath);

// The PS-X EXE loader every program source uses (the disc, a host file, an
// image in host memory). A PS-X EXE is a header sector of kExeHeaderSector
// bytes beginning with EXE_HEADER (fields little-endian), then the body of
// t_size bytes, which loads at t_addr.
constexpr u32 kExeHeaderSector = 2048;
// The stack of a program whose header names none (s_addr 0).
constexpr u32 kExeDefaultStack = 0x801FFF00;
// True when the size bytes at image begin with the "PS-X EXE" identification.
bool ExeHasId(const void* image, size_t size);
// The header at the start of a header sector (at least sizeof(EXE_HEADER) bytes).
void ExeParseHeader(const u8* sector, EXE_HEADER* head);
// Supplies the body: copies its size bytes to dst; false when they cannot be
// read. room (at least size) is the RAM from dst to its end: a source read in
// whole sectors may copy its last sector whole as far as that.
typedef bool (*ExeBodyReader)(void* ctx, u8* dst, u32 size, u32 room);
// Loads the program of head: the body goes to t_addr, which with its t_size
// bytes must lie in guest RAM in one piece (any mirror); what was translated
// there is discarded; with setRegisters pc, gp and sp are set from the header
// (sp kExeDefaultStack when s_addr is 0). Returns 0, or -1 with the reason in
// *error (when error is given) and no register set: a body that does not fit
// or cannot be read (then RAM may hold part of it).
s32 LoadExe(const EXE_HEADER& head, ExeBodyReader read, void* ctx, bool setRegisters,
            const char** error = nullptr);
// Loads the PS-X EXE image of size bytes in host memory and sets the
// registers. -1 (reason in *error) also for an image without the
// identification or shorter than its header sector or its body.
s32 LoadExeImage(const void* image, size_t size, const char** error = nullptr);

// Whether the disc image at path can boot: 0 when it opens and the program
// it boots is there with every sector of its body, else -1. The image the
// machine has open, and the machine, stay as they are.
s32 CheckDisc(const char* path);

// Save states: 0, or -1. A failed or cut-off save leaves no file under the
// state's name; a damaged or truncated state is refused before it reaches
// the machine. CheckState makes every check of LoadState and changes nothing.
s32 SaveState(char* file);
s32 LoadState(char* file);
s32 CheckState(char* file);

// The menu, file requester and boot sequence; nonzero when a game was booted.
s32 SelectGame();
// The front end's message service: the text on the screen (and on standard
// output with Config.PsxOut).
void SysShowMessage(const char* text);
// The front end's status line: the text at the top of the screen.
void SysShowStatus(const char* text);

// The state to restore after a boot (set by the menu).
extern char svsfilename[260];
extern s32 LoadCdBios;
// Frame skip: skipValue (0 to 8) indexes both tables; skipCount and skipRate
// are set from them whenever it changes.
extern s32 skipValue;
extern const s32 skipCountTable[9];
extern const s32 skipRateTable[9];
// The menu's "Clock" row (only shown).
extern int psp_cpu_clock;

// One entry of the file requester's listing: type 0 for a directory. It
// lists at most 1,024 entries, the first in its order, and says so on the
// screen when the folder offers more.
struct dir_item {
  char* name;
  s32 type;
};
// Lets the user pick a file below dir (null: where the last call ended, the
// program directory at first); ext limits the listing to names ending so.
// Returns a heap path the caller owns, or null.
char* FileReq(char* dir, const char* ext);
// Orders by name (strcmp); with sepdir every directory comes first.
void sort_dir(dir_item* list, int num_items, int sepdir);
// The requester's order: directories first, then by name (strcmp).
bool dirItemBefore(const dir_item& a, const dir_item& b);
// Whether the requester offers the entry name, a directory when isDir (ext
// as for FileReq): directories (not hidden ones, but "..") and files of the
// offered image extensions; with ext, only files ending so.
bool FileReqListed(const char* name, const char* ext, bool isDir);
