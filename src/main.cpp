// Program start-up, the configuration defaults and the host hooks.
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "common.h"
#include "misc.h"
#include "r3000a_new.h"
#include "sdl/minimal.h"
#include "sio.h"

ConfigRecord Config;
char gamepath[256] = "./";
s32 corvane_emulating = 0;
char __sysmsg[1024];
char* packfile;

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

bool SysHasExtension(const char* name, const char* ext) {
  size_t n = strlen(name), e = strlen(ext);
  return n >= e && strcasecmp(name + n - e, ext) == 0;
}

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
        len = 0;
      }
      if (len > 0 && chdir(dir) != 0) {
        // A failed change leaves the process where it started.
      }
    }
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) && strlen(cwd) < sizeof(gamepath)) {
    strcpy(gamepath, cwd);
  } else {
    strcpy(gamepath, "./");
  }
}

void SysSetDefaults() {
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

void SysPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(__sysmsg, sizeof(__sysmsg), fmt, ap);
  va_end(ap);
  if (Config.PsxOut) printf("%s", __sysmsg);
  // The message is drawn as literal text, never used as a format.
  gp2x_printf(nullptr, 0, 100, "%s", __sysmsg);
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
  gp2x_video_flip();
  if (SelectGame()) {
    corvane_emulating = 1;
    psxCpu->Execute();
    corvane_emulating = 0;
  }
  gp2x_deinit();
  return 0;
}
