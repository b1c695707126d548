// Counts the MIPS instructions a program executed under qemu user mode, from
// qemu's own log of `-d nochain,exec,in_asm` read on standard input: in_asm
// lists each translated block's instructions once ("IN: symbol" and one
// "0x...:" line per instruction), exec logs each execution of a block
// ("Trace N: host [cs_base/pc/flags/cflags] symbol"), and nochain makes every
// execution pass through the logging loop. The count is exact for blocks run
// to their end (a fault or system call inside a block counts it whole).
//
//   qemu-mipsel -d nochain,exec,in_asm -D /dev/stderr PROG 2>&1 >/dev/null | qemu-icount [--functions N]
//
// Prints the total; with --functions, also the N functions that executed the
// most instructions (by the symbol qemu names for each block).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct Block {
  unsigned count;
  unsigned function;  // index into the function names
};

}  // namespace

int main(int argc, char** argv) {
  long topFunctions = 0;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--functions") && i + 1 < argc) {
      topFunctions = strtol(argv[++i], nullptr, 10);
    } else {
      fprintf(stderr, "usage: qemu-icount [--functions N] < qemu-log\n");
      return 2;
    }
  }

  std::unordered_map<unsigned long, Block> blocks;
  std::unordered_map<std::string, unsigned> functionIndex;
  std::vector<std::string> functionNames;
  std::vector<unsigned long long> functionCounts;
  auto functionOf = [&](const std::string& name) {
    auto it = functionIndex.find(name);
    if (it != functionIndex.end()) return it->second;
    const unsigned idx = (unsigned)functionNames.size();
    functionIndex.emplace(name, idx);
    functionNames.push_back(name);
    functionCounts.push_back(0);
    return idx;
  };

  unsigned long long total = 0, unknown = 0;
  bool inBlock = false;
  unsigned long blockPc = 0;
  Block current{0, 0};
  std::string name;

  char* line = nullptr;
  size_t cap = 0;
  ssize_t len;
  while ((len = getline(&line, &cap, stdin)) >= 0) {
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
    if (!strncmp(line, "IN:", 3)) {
      const char* p = line + 3;
      while (*p == ' ') ++p;
      name = *p ? p : "?";
      inBlock = true;
      current = {0, 0};
      blockPc = 0;
      continue;
    }
    if (inBlock) {
      if (line[0] == '0' && line[1] == 'x' && strchr(line, ':')) {
        if (current.count == 0) blockPc = strtoul(line + 2, nullptr, 16);
        current.count++;
        continue;
      }
      // A block ends at the first line that is no instruction.
      inBlock = false;
      if (current.count) {
        current.function = functionOf(name);
        blocks[blockPc] = current;  // a later translation of a pc replaces the earlier
      }
    }
    if (!strncmp(line, "Trace ", 6)) {
      const char* b = strchr(line, '[');
      if (!b) continue;
      const char* slash = strchr(b, '/');
      if (!slash) continue;
      const unsigned long pc = strtoul(slash + 1, nullptr, 16);
      auto it = blocks.find(pc);
      if (it == blocks.end()) {
        unknown++;
        continue;
      }
      total += it->second.count;
      functionCounts[it->second.function] += it->second.count;
    }
  }
  free(line);

  printf("%llu\n", total);
  if (unknown) fprintf(stderr, "qemu-icount: %llu executions of blocks never listed\n", unknown);
  if (topFunctions > 0) {
    std::vector<std::pair<unsigned long long, unsigned>> order;
    for (unsigned i = 0; i < functionCounts.size(); ++i) order.emplace_back(functionCounts[i], i);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (long i = 0; i < topFunctions && i < (long)order.size(); ++i)
      printf("%14llu  %s\n", order[i].first, functionNames[order[i].second].c_str());
  }
  return 0;
}
