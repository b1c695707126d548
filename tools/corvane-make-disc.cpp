// corvane-make-disc: builds a disc image from host files.
//
//   corvane-make-disc [--volume NAME] OUT [--boot] DISCPATH=HOSTFILE...
//
// OUT ending ".z" or ".znx" also writes OUT.table; ".cso" or ".cbn" gives a
// CSO image; anything else a raw image of 2352-byte sectors. DISCPATH is the
// name on the disc with its version, parts separated by '\', for example
// "SYSTEM.CNF;1" or "GAME\MAIN.EXE;1". --boot before a file makes it the boot
// program: the disc gets a SYSTEM.CNF naming it (unless one is given).
// --volume sets the volume name (default CORVANE).
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "discimage.h"

static bool endsWith(const std::string& s, const char* ext) {
  size_t e = strlen(ext);
  return s.size() >= e && strcasecmp(s.c_str() + s.size() - e, ext) == 0;
}

static int usage(const char* prog) {
  fprintf(stderr, "usage: %s [--volume NAME] OUT [--boot] DISCPATH=HOSTFILE...\n", prog);
  return 2;
}

int main(int argc, char** argv) {
  const char* prog = argv[0];
  std::string volume = "CORVANE";
  int i = 1;
  if (i + 1 < argc && !strcmp(argv[i], "--volume")) {
    volume = argv[i + 1];
    i += 2;
  }
  if (i >= argc) return usage(prog);
  std::string out = argv[i++];

  std::vector<DiscFile> files;
  std::string bootPath;
  bool haveCnf = false;
  bool nextIsBoot = false;
  for (; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--boot") {
      if (!bootPath.empty() || nextIsBoot) {
        fprintf(stderr, "%s: only one file can be the boot program\n", prog);
        return 2;
      }
      nextIsBoot = true;
      continue;
    }
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      fprintf(stderr, "%s: expected DISCPATH=HOSTFILE, got %s\n", prog, argv[i]);
      return 2;
    }
    DiscFile f;
    f.path = arg.substr(0, eq);
    if (!discReadFile(arg.substr(eq + 1), &f.data)) {
      fprintf(stderr, "%s: cannot read %s\n", prog, arg.c_str() + eq + 1);
      return 1;
    }
    if (strcasecmp(f.path.c_str(), "SYSTEM.CNF;1") == 0) haveCnf = true;
    if (nextIsBoot) {
      if (f.path.find(';') == std::string::npos) f.path += ";1";
      bootPath = f.path;
      nextIsBoot = false;
    }
    files.push_back(f);
  }
  if (files.empty() || nextIsBoot) return usage(prog);
  if (!bootPath.empty() && !haveCnf) files.push_back({"SYSTEM.CNF;1", discSystemCnf(bootPath)});

  std::vector<u8> raw = discBuildIso(files, volume);
  bool ok;
  if (endsWith(out, ".z") || endsWith(out, ".znx")) {
    std::vector<u8> table;
    std::vector<u8> z = discMakeZ(raw, endsWith(out, ".znx"), &table);
    ok = discWriteFile(out, z) && discWriteFile(out + ".table", table);
  } else if (endsWith(out, ".cso") || endsWith(out, ".cbn")) {
    ok = discWriteFile(out, discMakeCso(raw));
  } else {
    ok = discWriteFile(out, raw);
  }
  if (!ok) {
    fprintf(stderr, "%s: cannot write %s\n", prog, out.c_str());
    return 1;
  }
  return 0;
}
