// mkdisc: builds a disc image from host files.
//   mkdisc OUT DISCPATH=HOSTFILE...
// OUT ending ".z" or ".znx" also writes OUT.table; ".cso" or ".cbn" gives a
// CSO image; anything else a raw image of 2352-byte sectors. DISCPATH is the
// name on the disc with its version, parts separated by '\', for example
// "SYSTEM.CNF;1" or "GAME\MAIN.EXE;1".
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "discimage.h"

static bool endsWith(const std::string& s, const char* ext) {
  size_t e = strlen(ext);
  return s.size() >= e && strcasecmp(s.c_str() + s.size() - e, ext) == 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s OUT DISCPATH=HOSTFILE...\n", argv[0]);
    return 2;
  }
  std::vector<DiscFile> files;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      fprintf(stderr, "%s: expected DISCPATH=HOSTFILE, got %s\n", argv[0], argv[i]);
      return 2;
    }
    DiscFile f;
    f.path = arg.substr(0, eq);
    if (!discReadFile(arg.substr(eq + 1), &f.data)) {
      fprintf(stderr, "%s: cannot read %s\n", argv[0], arg.c_str() + eq + 1);
      return 1;
    }
    files.push_back(f);
  }
  std::string out = argv[1];
  std::vector<u8> raw = discBuildIso(files);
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
    fprintf(stderr, "%s: cannot write %s\n", argv[0], out.c_str());
    return 1;
  }
  return 0;
}
