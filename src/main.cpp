// Program start-up, the configuration defaults and the host hooks; the menu
// tree with the boot sequence, and the file requester.

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common.h"
#include "components.h"
#include "counters_new.h"
#include "gpuAPI/gpuAPI.h"
#include "misc.h"
#include "r3000a_new.h"
#include "sdl/minimal.h"
#include "sio.h"
#include "spu.h"

ConfigRecord Config;
char gamepath[256] = "./";
s32 corvane_emulating = 0;
char* packfile;

// The result must fit with its terminator: with n = 256, 255 characters pass and 256 are refused.
// On refusal dst is an empty string, so n must be at least 1.
bool SysFormatPath(char* dst, size_t n, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int len = vsnprintf(dst, n, fmt, ap);
  va_end(ap);
  if (len < 0 || (size_t)len >= n) {
    // A cut path would silently name another file: refuse it instead.
    dst[0] = '\0';
    return false;
  }
  return true;
}

// Compares the tail of the name without regard to case, so "GAME.ISO" matches ".iso". A name that
// consists of the extension alone also matches; FileReqListed adds its own length tests for that
// reason.
bool SysHasExtension(const char* name, const char* ext) {
  size_t n = strlen(name), e = strlen(ext);
  return n >= e && strcasecmp(name + n - e, ext) == 0;
}

// For "/opt/emu/corvane" the part before the last slash, "/opt/emu", becomes the working
// directory. A name without a slash changes nothing. This has to run before SysSetDefaults, which
// copies gamepath into the configuration.
void SysChangeWorkingDirectory(const char* argv0) {
  if (argv0) {
    const char* slash = strrchr(argv0, '/');
    if (slash) {
      size_t len = (size_t)(slash - argv0);
      char dir[PATH_MAX];
      if (len == 0) {
        strcpy(dir, "/");  // the program lies in the root directory
        len = 1;
      } else if (len < sizeof(dir)) {
        memcpy(dir, argv0, len);
        dir[len] = '\0';
      } else {
        // Zero marks a directory too long for the buffer and makes the chdir below be skipped.
        len = 0;
      }
      if (len > 0 && chdir(dir) != 0) {
        // A failed change leaves the process where it started.
      }
    }
  }
  char cwd[PATH_MAX];
  // The strict comparison leaves room for the terminator: at most 255 characters go into the 256
  // bytes of gamepath. Otherwise the relative "./" stands in, which still names the working
  // directory.
  if (getcwd(cwd, sizeof(cwd)) && strlen(cwd) < sizeof(gamepath)) {
    strcpy(gamepath, cwd);
  } else {
    strcpy(gamepath, "./");
  }
}

void SysSetDefaults() {
  // Fields not set below start as zero, Config.HLE among them, until the file menu changes it.
  memset(&Config, 0, sizeof(Config));
  Config.PsxAuto = 1;
  Config.Cdda = 1;
  Config.SpuIrq = 1;
  SysFormatPath(Config.BiosDir, sizeof(Config.BiosDir), "%s", gamepath);
  SysFormatPath(Config.Bios, sizeof(Config.Bios), "%s", "/scph1001.bin");
  if (!SysFormatPath(Config.Mcd1, sizeof(Config.Mcd1), "%s/mcd001.mcr", gamepath))
    CORVANE_LOG("memory-card path too long for directory %s\n", gamepath);
  if (!SysFormatPath(Config.Mcd2, sizeof(Config.Mcd2), "%s/mcd002.mcr", gamepath))
    CORVANE_LOG("memory-card path too long for directory %s\n", gamepath);
}

void SysShowMessage(const char* text) {
  if (Config.PsxOut) printf("%s", text);
  // The message is drawn as literal text, never used as a format.
  gp2x_printf(nullptr, 0, 100, "%s", text);
  gp2x_video_flip();
}

void SysShowStatus(const char* text) {
  gp2x_printf(nullptr, 0, 8, "%s", text);
  gp2x_video_flip();
}

void SysMessage(const char*, ...) {}

int SysInit() {
  psxInit();
  LoadMcds(Config.Mcd1, Config.Mcd2);
  return 0;
}

void SysReset() { psxReset(); }

void SysClose() { psxShutdown(); }

void SysRunGui() {}

int corvane_main(int, char** argv) {
  SysChangeWorkingDirectory(argv ? argv[0] : nullptr);
  SysSetDefaults();
  gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
  // Memory cards and save states are made in the program folder.
  if (access(gamepath, W_OK) != 0)
    CORVANE_LOG("the program folder %s cannot be written (%s): no memory card or save state can be made\n",
                gamepath, strerror(errno));
  gp2x_video_flip();
  if (SelectGame()) {
    corvane_emulating = 1;
    psxCpu->Execute();
    corvane_emulating = 0;
  }
  gp2x_deinit();
  return 0;
}

// ---------------------------------------------------------------------------
// Screen frames of the menus: drawn whole into the back buffer, then shown.

namespace {

constexpr u32 kHeldKeys = 0x0800FC55;  // direction and action keys lengthen a frame
constexpr u32 kMenuFrameMs = 100;
constexpr u32 kFileReqFrameMs = 75;
constexpr u32 kHeldExtraMs = 50;
constexpr int kTextX = 80;
constexpr int kRowY = 50;
// Row r is drawn at y = 50 + 10 * r, so the last graphics row, 16, lies at 210.
constexpr int kRowStep = 10;

// The pitch is the length of a row in bytes, padding included, so no pixel size enters here.
size_t screenBytes() { return (size_t)gp2x_sdlwrapper_screen->pitch * gp2x_sdlwrapper_screen->h; }

// Needed at the start of each frame, since present() leaves the surface pointing at the front
// buffer and later drawing would land in the picture being shown.
void drawToBack() { gp2x_sdlwrapper_screen->pixels = backscreen; }

void present() {
  memcpy(frontscreen, backscreen, screenBytes());
  gp2x_sdlwrapper_screen->pixels = frontscreen;
  gp2x_video_flip();
}

// Keys are read as held, not as newly pressed, so this wait sets the repeat rate: a menu frame
// lasts 100 ms, or 150 ms while one of the listed keys is down.
void frameWait(u32 ms, u32 keys) {
  gp2x_timer_delay(ms);
  if (keys & kHeldKeys) gp2x_timer_delay(kHeldExtraMs);
}

void drawHeader() {
  gp2x_printf(nullptr, 0, 10, "corvane 1.0 - PlayStation emulator");
  gp2x_printf(nullptr, 0, 20, "for the Dingoo A320 handheld");
  gp2x_printf(nullptr, 0, 30, "written by the corvane developers");
  gp2x_printf(nullptr, 0, 40, " corvane------------ release 1");
}

}  // namespace

// ---------------------------------------------------------------------------
// File requester

namespace {

constexpr int kMaxDirItems = 1024;
constexpr int kVisibleRows = 12;
constexpr size_t kShownNameBytes = 30;  // 29 characters and the terminator

dir_item filereq_dir_items[kMaxDirItems];
// The entries the folder offers, listed or not: more than kMaxDirItems
// means only the first of them by name are in the list.
s32 filereq_offered = 0;
// Sized for the longest gamepath: 255 characters, the added slash and the terminator make 257.
char filereq_fullgamepath[257];

// The image extensions offered (besides ".z", which is shorter).
constexpr const char* kImageExtensions[] = {".iso", ".bin", ".img", ".znx", ".cbn", ".pbp", ".cue", ".mdf"};

// The zero count is also a signal: FileReq reads the directory again whenever the table is empty.
void freeDirItems(s32* num_items) {
  for (int i = 0; i < *num_items; i++) {
    free(filereq_dir_items[i].name);
    filereq_dir_items[i].name = nullptr;
  }
  *num_items = 0;
}

// Returns a static buffer that must not be freed, which is why FileReq stores it with the owned
// flag false.
char* programDirectory() {
  if (!SysFormatPath(filereq_fullgamepath, sizeof(filereq_fullgamepath), "%s/", gamepath))
    strcpy(filereq_fullgamepath, "./");
  return filereq_fullgamepath;
}

// Reads what cwd offers into the table, the first kMaxDirItems of it in
// the requester's order (kept as a heap whose top is the last of them while
// the folder is read); -1 when it cannot be opened.
int readDirectory(const char* cwd, const char* ext, s32* num_items) {
  DIR* d = opendir(cwd);
  if (!d) return -1;
  filereq_offered = 0;
  while (struct dirent* e = readdir(d)) {
    char path[PATH_MAX];
    struct stat st;
    // An entry that cannot be described cannot be opened either.
    if (!SysFormatPath(path, sizeof(path), "%s/%s", cwd, e->d_name) || stat(path, &st) != 0) continue;
    dir_item item = {e->d_name, S_ISDIR(st.st_mode) ? 0 : 1};
    if (!FileReqListed(item.name, ext, item.type == 0)) continue;
    filereq_offered++;
    dir_item* heap = filereq_dir_items;
    if (*num_items == kMaxDirItems) {
      if (!dirItemBefore(item, heap[0])) continue;
      std::pop_heap(heap, heap + kMaxDirItems, dirItemBefore);
      free(heap[kMaxDirItems - 1].name);
      (*num_items)--;
    }
    item.name = strdup(item.name);
    if (!item.name) break;
    heap[*num_items] = item;
    (*num_items)++;
    std::push_heap(heap, heap + *num_items, dirItemBefore);
  }
  closedir(d);
  sort_dir(filereq_dir_items, *num_items, 1);
  return 0;
}

// The directory a chosen directory path leads to: the parent of cwd for
// "..", else the path itself.
char* enterDirectory(const char* cwd, const char* path) {
  // Returns a new heap string, or null when memory runs out. From "/roms/psx", choosing ".." gives
  // "/roms"; from "/roms" it gives "/", and from a bare "games" it gives ".". The slash in the
  // comparison keeps a name that merely ends in two dots from being taken for the parent.
  size_t n = strlen(path);
  if (n >= 3 && strcmp(path + n - 3, "/..") == 0) {
    std::string dir(cwd);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    size_t slash = dir.rfind('/');
    std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
    // Cutting the last part of "./.." would lead back down to ".", so another "/.." is appended:
    // "." becomes "./.." and then "./../..".
    if (last == "." || last == "..") {
      dir += "/..";  // a relative directory: its parent has no shorter name
    } else if (slash == std::string::npos) {
      dir = ".";
    } else if (slash == 0) {
      dir = "/";  // the root's parent is the root
    } else {
      dir.resize(slash);
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    }
    return strdup(dir.c_str());
  }
  // Drops one slash of a leading pair, so "//roms" is entered as "/roms".
  return strdup(path[0] == '/' && path[1] == '/' ? path + 1 : path);
}

}  // namespace

bool FileReqListed(const char* name, const char* ext, bool isDir) {
  if (isDir) return !ext && (strcmp(name, "..") == 0 || name[0] != '.');
  size_t len = strlen(name);
  // A name that is only an extension is no game.
  auto offers = [name, len](const char* e) { return len > strlen(e) && SysHasExtension(name, e); };
  if (ext) return offers(ext);
  if (offers(".z")) return true;
  for (const char* e : kImageExtensions)
    if (offers(e)) return true;
  return false;
}

bool dirItemBefore(const dir_item& a, const dir_item& b) {
  if ((a.type == 0) != (b.type == 0)) return a.type == 0;
  return strcmp(a.name, b.name) < 0;
}

void sort_dir(dir_item* list, int num_items, int sepdir) {
  if (sepdir) {
    std::sort(list, list + num_items, dirItemBefore);
  } else {
    std::stable_sort(list, list + num_items,
                     [](const dir_item& a, const dir_item& b) { return strcmp(a.name, b.name) < 0; });
  }
}

char* FileReq(char* dir, const char* ext) {
  static char* cwd = nullptr;
  static bool cwdOwned = false;  // cwd is a heap string (else the program directory buffer)
  static s32 num_items = 0;
  static s32 cursor_pos = 0;
  static s32 first_visible = 0;

  auto setCwd = [](char* next, bool owned) {
    if (cwdOwned) free(cwd);
    cwd = next;
    cwdOwned = owned;
  };
  if (dir) {
    char* copy = strdup(dir);
    if (!copy) return nullptr;
    setCwd(copy, true);
  } else if (!cwd) {
    setCwd(programDirectory(), false);
  }

  for (;;) {
    drawToBack();
    u32 keys = gp2x_joystick_read();
    gp2x_video_RGB_clearscreen16();
    drawHeader();
    gp2x_printf(nullptr, 0, 40, "CHOOSE A GAME OR PRESS L TO EXIT");

    if (keys & GP2X_L) {
      freeDirItems(&num_items);
      gp2x_timer_delay(100);
      return nullptr;
    }
    if (num_items == 0) {
      if (readDirectory(cwd, ext, &num_items) != 0) {
        gp2x_printf(nullptr, 0, 20, "error opening directory");
        // Browsing starts again from the program directory, which can be read.
        setCwd(programDirectory(), false);
        return nullptr;
      }
      cursor_pos = 0;
      first_visible = 0;
    }
    gp2x_printf(nullptr, 80, 90, "%s", cwd);
    if (filereq_offered > num_items)
      gp2x_printf(nullptr, 0, 70, "ONLY THE FIRST %d OF %d ARE LISTED", (int)num_items, (int)filereq_offered);

    if (keys & GP2X_DOWN) {
      if (cursor_pos < num_items - 1) {
        cursor_pos++;
        if (cursor_pos - first_visible >= kVisibleRows) first_visible++;
      }
    } else if (keys & GP2X_UP) {
      if (cursor_pos > 0) {
        cursor_pos--;
        if (cursor_pos < first_visible) first_visible--;
      }
    } else if (keys & GP2X_LEFT) {
      cursor_pos = std::max(0, cursor_pos - 10);
      if (cursor_pos < first_visible) first_visible = cursor_pos;
    } else if (keys & GP2X_RIGHT) {
      if (cursor_pos < num_items - 11)
        cursor_pos += 10;
      else
        cursor_pos = std::max(0, num_items - 1);
      if (cursor_pos - first_visible >= kVisibleRows) first_visible = cursor_pos - (kVisibleRows - 1);
    } else if ((keys & GP2X_B) && num_items > 0) {
      char path[PATH_MAX];
      // One '/' between the directory and the name, also after "/" or "dir/".
      size_t cwdLen = strlen(cwd);
      const char* sep = cwdLen && cwd[cwdLen - 1] == '/' ? "" : "/";
      bool fits = SysFormatPath(path, sizeof(path), "%s%s%s", cwd, sep, filereq_dir_items[cursor_pos].name);
      bool isDir = filereq_dir_items[cursor_pos].type == 0;
      freeDirItems(&num_items);
      if (fits && isDir) {
        char* next = enterDirectory(cwd, path);
        if (next) setCwd(next, true);
      } else if (fits) {
        drawToBack();
        gp2x_video_RGB_clearscreen16();
        gp2x_printf(nullptr, 10, 120, "ARE YOU SURE YOU WANT TO SELECT...");
        gp2x_printf(nullptr, 10, 130, "%s", path);
        gp2x_printf(nullptr, 10, 140, "PRESS START FOR YES OR SELECT FOR NO");
        present();
        for (;;) {
          u32 answer = gp2x_joystick_read();
          if (answer & GP2X_SELECT) return nullptr;
          if (answer & GP2X_START) return strdup(path);
          gp2x_timer_delay(100);
        }
      }
      // A path that does not fit is not chosen; the listing is read again.
    }

    for (int row = 0; row < kVisibleRows && first_visible + row < num_items; row++) {
      const dir_item& item = filereq_dir_items[first_visible + row];
      int y = 100 + 10 * row;
      if (first_visible + row == cursor_pos) gp2x_printf(nullptr, 80, y, "------>");
      if (item.type == 0) gp2x_printf(nullptr, 80, y, "DIR ");
      char tmp_string[32];
      snprintf(tmp_string, kShownNameBytes, "%s", item.name);
      gp2x_printf(nullptr, 140, y, "%s", tmp_string);
    }
    present();
    frameWait(kFileReqFrameMs, keys);
  }
}

// ---------------------------------------------------------------------------
// Menu tree and boot sequence

char svsfilename[260];
s32 LoadCdBios;
s32 skipValue = 0;
// Both tables are indexed by skipValue, 0 to 8, and read as a pair: entry 3 gives 2/3 and entry 5
// gives 7/8 in the Frame Skip row.
const s32 skipCountTable[9] = {0, 1, 3, 2, 4, 7, 10, 15, 17};
const s32 skipRateTable[9] = {1, 2, 5, 3, 5, 8, 11, 16, 18};
int psp_cpu_clock = 336;

namespace {

enum MenuPage { kTopPage = 0, kGraphicsPage = 1, kSoundPage = 2, kFilePage = 3 };
constexpr int kClockSteps[] = {180, 200, 300, 336, 380, 390, 400, 410, 420, 430};
constexpr int kClockStepCount = sizeof(kClockSteps) / sizeof(kClockSteps[0]);
constexpr u32 kFailMessageMs = 2000;

const char* onOff(bool b) { return b ? "ON" : "OFF"; }

// The value must be 0 to 8, as it indexes both tables unchecked; the menu tests the ends before
// calling.
void setSkip(s32 value) {
  skipValue = value;
  skipCount = skipCountTable[value];
  skipRate = skipRateTable[value];
}

// Steps through the list as a ring. Going down adds count - 1 instead of subtracting 1, so the
// index never turns negative: from 180, (0 + 9) % 10 selects 430. A speed not in the list returns
// to 336.
int nextClock(int mhz, bool up) {
  for (int i = 0; i < kClockStepCount; i++)
    if (kClockSteps[i] == mhz)
      return kClockSteps[(i + (up ? 1 : kClockStepCount - 1)) % kClockStepCount];
  return 336;
}

// Shows msg over the loading screen for two seconds.
void failWith(const char* msg) {
  drawToBack();
  gp2x_printf(nullptr, 120, 120, "%s", msg);
  present();
  gp2x_timer_delay(kFailMessageMs);
  gp2x_video_RGB_clearscreen16();
}

// The first free "%s-%04d.svs" after the running image; false when the name
// does not fit.
bool stateFileName(char* filename, size_t n) {
  for (int i = 1; i > 0; i++) {
    // For "/g/a.iso" this tries "/g/a.iso-0001.svs", then 0002 and so on. bootSequence finds the
    // image again by cutting at the last hyphen, so the two must agree on this form.
    if (!SysFormatPath(filename, n, "%s-%04d.svs", packfile, i)) return false;
    struct stat st;
    if (lstat(filename, &st) != 0) return true;  // a dangling link counts as taken
  }
  return false;
}

void saveGameState() {
  char filename[260];
  char buffer[360];
  // False also when no image is loaded. In that case filename is never filled, and the test of
  // named below keeps SaveState from using it.
  bool named = packfile && stateFileName(filename, sizeof(filename));
  drawToBack();
  gp2x_printf(nullptr, 80, 130, "Saving...");
  present();
  GPU_freeze(true, nullptr);
  bool saved = named && SaveState(filename) == 0;
  snprintf(buffer, sizeof(buffer), "%s", saved ? "Saved!" : "Error Saving!");
  drawToBack();
  gp2x_printf(nullptr, 80, 140, "%s", buffer);
  present();
  gp2x_timer_delay(1000);
}

// kBootRefused: the choice cannot boot, and nothing was stopped or changed;
// kBootFailed: the boot failed part of the way, and no machine is left.
enum BootResult { kBooted, kBootRefused, kBootFailed };

// The machine of a boot that failed part of the way: shut down, so that the
// next boot starts from nothing.
BootResult dropHalfBootedMachine(const char* msg = "LOAD FAILED") {
  psxShutdown();
  CloseComponents();
  failWith(msg);
  return kBootFailed;
}

// The disc image a state belongs to: its path up to the last hyphen of its
// file name.
void cutToImage(char* statePath) {
  char* base = strrchr(statePath, '/');
  char* hyphen = strrchr(base ? base : statePath, '-');
  if (hyphen) *hyphen = '\0';
}

// Whether path (a disc image, or a state with the image it belongs to) can
// boot. Checked before anything is stopped, so that a choice that cannot
// boot never costs the running game.
bool bootCanStart(const char* path, bool state) {
  if (!state) return CheckDisc(path) == 0;
  if (strlen(path) >= sizeof(svsfilename)) return false;
  char image[sizeof(svsfilename)];
  strcpy(image, path);
  cutToImage(image);
  return CheckState(const_cast<char*>(path)) == 0 && CheckDisc(image) == 0;
}

// Boots path; hle (0 or 1) is the BIOS choice of a disc, -1 for a state.
BootResult bootSequence(char* path, s32 hle) {
  CORVANE_LOG("loaded %s\n", path);
  bool state = SysHasExtension(path, ".svs");
  if (!bootCanStart(path, state)) {
    free(path);
    drawToBack();
    gp2x_video_RGB_clearscreen16();
    failWith(state ? "LOAD SAVE FAILED" : "LOAD FAILED");
    return kBootRefused;
  }
  char* previous = packfile;
  packfile = path;
  drawToBack();
  gp2x_video_RGB_clearscreen16();
  gp2x_joystick_read();
  LoadCdBios = 0;
  if (state) {
    strcpy(svsfilename, path);
    cutToImage(packfile);
    gp2x_printf(nullptr, 120, 100, "LOADING SAVE STATE");
  } else {
    gp2x_printf(nullptr, 120, 100, "LOADING BIOS");
  }
  present();

  if (corvane_emulating) {
    psxShutdown();
    CloseComponents();
    corvane_emulating = 0;
  }
  // No disc is open any more: the path of the last one can go.
  if (previous && previous != path) free(previous);
  if (hle >= 0) Config.HLE = hle;
  if (psxInit() == -1) return dropHalfBootedMachine();
  LoadMcds(Config.Mcd1, Config.Mcd2);
  if (InitComponents() == -1) return dropHalfBootedMachine();
  psxReset();
  CheckCdrom();
  if (Config.HLE) {
    LoadCdBios = 0;
    if (LoadCdrom() == -1) return dropHalfBootedMachine();
  } else {
    drawToBack();
    gp2x_printf(nullptr, 120, 120, "LOADED!");
    present();
    gp2x_timer_delay(100);
  }
  if (state && LoadState(svsfilename) == -1) return dropHalfBootedMachine("LOAD SAVE FAILED");
  return kBooted;
}

// The menu's page and row, and what the keys of this frame asked of it.
struct MenuState {
  int page;
  int pos;
  // The BIOS choice of the disc to boot. The running game keeps its own
  // until another boots.
  s32 bootHle;
  char* chosen;  // a file to boot
  bool leave;    // back to the caller: QUIT or RESUME
};

// One row of a page: its text (the label, then the value when it has one)
// and what the keys held do while the cursor is on it.
struct MenuRow {
  const char* label;
  void (*value)(char* out, size_t n);
  void (*act)(u32 keys, MenuState& m);
};

struct MenuPageRows {
  const MenuRow* rows;
  int count;
};

constexpr u32 kAnyKey = GP2X_B | GP2X_LEFT | GP2X_RIGHT;

template <bool& V>
void showOnOff(char* out, size_t n) {
  snprintf(out, n, "%s", onOff(V));
}
template <bool& V, u32 Keys>
void flip(u32 keys, MenuState&) {
  if (keys & Keys) V = !V;
}
// A switch shown as ON or OFF, flipped by any of Keys.
template <bool& V, u32 Keys = GP2X_B>
constexpr MenuRow toggle(const char* label) {
  return {label, showOnOff<V>, flip<V, Keys>};
}
template <s32& V>
void showNumber(char* out, size_t n) {
  snprintf(out, n, "%d", V);
}

template <int Page>
void openPage(u32 keys, MenuState& m) {
  if (keys & GP2X_B) {
    m.page = Page;
    m.pos = 0;
  }
}

// Asks the file requester for a disc image to boot with the BIOS choice hle.
template <s32 Hle>
void chooseDisc(u32 keys, MenuState& m) {
  if (!(keys & GP2X_B)) return;
  m.bootHle = Hle;
  if (!corvane_emulating) Config.HLE = Hle;
  gp2x_timer_delay(500);
  m.chosen = FileReq(nullptr, nullptr);
}

constexpr MenuRow kTopRows[] = {
    {"GRAPHICS OPTIONS", nullptr, openPage<kGraphicsPage>},
    {"SOUND OPTIONS", nullptr, openPage<kSoundPage>},
    {"FILE OPTIONS", nullptr, openPage<kFilePage>},
    {"", [](char* out, size_t n) { snprintf(out, n, "%s", corvane_emulating ? "RESUME EMULATION" : "QUIT"); },
     [](u32 keys, MenuState& m) { m.leave = keys & GP2X_B; }},
};

constexpr MenuRow kGraphicsRows[] = {
    toggle<displayFrameInfo, kAnyKey>("Show FPS                 "),
    toggle<displayGpuStats, kAnyKey>("Show GPU Stats           "),
    toggle<displayVideoMemory>("Display Video Memory     "),
    toggle<activeNullGPU>("Set NULL GPU             "),
    {"Interlace Count          ", showNumber<linesInterlace_user>,
     [](u32 keys, MenuState&) {
       if (keys & GP2X_RIGHT) linesInterlace_user = (linesInterlace_user + 1) & 7;
     }},
    toggle<enableFrameLimit>("Frame Limit              "),
    {"Frame Skip               ", [](char* out, size_t n) { snprintf(out, n, "%d/%d", skipCount, skipRate); },
     [](u32 keys, MenuState&) {
       if ((keys & GP2X_LEFT) && skipValue > 0) setSkip(skipValue - 1);
       if ((keys & GP2X_RIGHT) && skipValue < 8) setSkip(skipValue + 1);
     }},
    toggle<enableAbbeyHack>("Abe's Oddysee Fix        "),
    {"Cycle Multiplier         ", showNumber<PsxCycleMult>,
     [](u32 keys, MenuState&) {
       if ((keys & GP2X_LEFT) && PsxCycleMult >= 2) PsxCycleMult--;
       if ((keys & GP2X_RIGHT) && PsxCycleMult < 18) PsxCycleMult++;
     }},
    toggle<hardframeskip_line>("Frameskip: Line          "),
    toggle<hardframeskip_poly>("Frameskip: Poly          "),
    toggle<hardframeskip_sprite>("Frameskip: Sprite        "),
    toggle<hardframeskip_image>("Frameskip: Image         "),
    toggle<hardframeskip_blit>("Frameskip: Blit          "),
    {"Wall Clock Timing        ", [](char* out, size_t n) { snprintf(out, n, "%s", onOff(use_wall_clock_time)); },
     [](u32 keys, MenuState&) {
       if (keys & GP2X_B) use_wall_clock_time ^= 1;
     }},
    {"Clock                    ", showNumber<psp_cpu_clock>,
     [](u32 keys, MenuState&) {
       if (keys & GP2X_RIGHT)
         psp_cpu_clock = nextClock(psp_cpu_clock, true);
       else if (keys & GP2X_LEFT)
         psp_cpu_clock = nextClock(psp_cpu_clock, false);
     }},
    {"<-Back", nullptr, openPage<kTopPage>},
};

constexpr MenuRow kSoundRows[] = {
    {"SOUND IS ", [](char* out, size_t n) { snprintf(out, n, "%s", iSoundMuted == 0 ? "ON" : "OFF"); },
     [](u32 keys, MenuState&) {
       if (keys & kAnyKey) iSoundMuted = iSoundMuted == 0 ? 1 : 0;
     }},
    {"BACK", nullptr, openPage<kTopPage>},
};

constexpr MenuRow kFileRows[] = {
    {"SAVE GAME STATE", nullptr,
     [](u32 keys, MenuState&) {
       if ((keys & GP2X_B) && corvane_emulating == 1) saveGameState();
     }},
    {"LOAD GAME STATE", nullptr,
     [](u32 keys, MenuState& m) {
       if (!(keys & GP2X_B)) return;
       m.bootHle = -1;
       gp2x_timer_delay(500);
       m.chosen = FileReq(nullptr, ".svs");
     }},
    {"LOAD A GAME", nullptr, chooseDisc<0>},
    {"LOAD A GAME WITHOUT BIOS", nullptr, chooseDisc<1>},
    {"BACK", nullptr, openPage<kTopPage>},
};

// By MenuPage.
constexpr MenuPageRows kPages[] = {
    {kTopRows, sizeof(kTopRows) / sizeof(kTopRows[0])},
    {kGraphicsRows, sizeof(kGraphicsRows) / sizeof(kGraphicsRows[0])},
    {kSoundRows, sizeof(kSoundRows) / sizeof(kSoundRows[0])},
    {kFileRows, sizeof(kFileRows) / sizeof(kFileRows[0])},
};

// Hands the screen back to the game (or to main) as the menu leaves it.
void leaveMenu() {
  gp2x_video_RGB_clearscreen16();
  memcpy(frontscreen, backscreen, screenBytes());
  gp2x_sdlwrapper_screen->pixels = frontscreen;
}

}  // namespace

s32 SelectGame() {
  // A choice that cannot boot is refused before anything stops: the menu
  // goes on, and from the running game RESUME returns to it as it was. A boot
  // that fails later, with the game already shut down, leaves the start-up
  // menu; called from the running game it cannot hand control back, so its
  // QUIT ends the program.
  const bool calledInGame = corvane_emulating != 0;
  MenuState m = {kTopPage, 0, -1, nullptr, false};
  gp2x_video_RGB_clearscreen16();
  gp2x_video_flip();

  for (;;) {
    m.chosen = nullptr;
    m.leave = false;
    drawToBack();
    gp2x_video_RGB_clearscreen16();
    drawHeader();
    u32 keys = gp2x_joystick_read();
    const MenuPageRows& page = kPages[m.page];
    gp2x_printf(nullptr, 10, kRowY + kRowStep * m.pos, "----> ");
    if ((keys & GP2X_UP) && m.pos > 0) m.pos--;
    if ((keys & GP2X_DOWN) && m.pos < page.count - 1) m.pos++;
    for (int r = 0; r < page.count; r++) {
      char value[32] = "";
      if (page.rows[r].value) page.rows[r].value(value, sizeof(value));
      // The text is drawn as it is, never used as a format.
      gp2x_printf(nullptr, kTextX, kRowY + kRowStep * r, "%s%s", page.rows[r].label, value);
    }
    page.rows[m.pos].act(keys, m);

    if (m.leave) {
      if (calledInGame && !corvane_emulating) {
        gp2x_deinit();
        exit(0);
      }
      leaveMenu();
      return 0;
    }

    if (keys & GP2X_L) {
      if (m.page != kTopPage) {
        m.page = kTopPage;
        m.pos = 0;
      } else if (corvane_emulating) {
        leaveMenu();
        return 0;
      }
    }

    if (m.chosen) {
      BootResult r = bootSequence(m.chosen, m.bootHle);
      if (r == kBooted) return 1;
      if (r == kBootFailed) {  // the start-up menu, with no game running
        m.page = kTopPage;
        m.pos = 0;
      }
      continue;
    }

    present();
    frameWait(kMenuFrameMs, keys);
  }
}
