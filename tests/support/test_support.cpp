#include "test_support.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <zlib.h>

#include <SDL.h>

std::vector<u8> readFile(const std::string& path) {
  std::vector<u8> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  u8 chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) out.insert(out.end(), chunk, chunk + n);
  fclose(f);
  return out;
}

std::string readText(const std::string& path) {
  std::vector<u8> bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

bool writeFile(const std::string& path, const std::vector<u8>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

std::vector<u8> pattern(size_t n, u32 seed) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; i++) v[i] = (u8)((i * 13 + seed) ^ (i >> 7));
  return v;
}

bool pushKey(u8 type, int sym) {
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = (SDLKey)sym;
  return SDL_PushEvent(&e) == 0;
}

TempDir::TempDir() {
  char tmpl[] = "tmp-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(tmpl, ec);
  dir_ = ec ? std::string() : p.string();
}

TempDir::~TempDir() {
  if (dir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

namespace {

// Runs every test case in a fresh directory of its own, named after it,
// inside the directory the program started in, and removes it once the test
// has passed (a failed one keeps its files to look at): also when the whole
// program runs at once, no test meets the files of another. Under ctest the
// program starts in the test's own scratch directory, of the same name
// (cmake/CorvaneTesting.cmake), emptied at every ctest start: the test works
// there and its files stay.
class ScratchDirectories : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& t) override {
    std::error_code ec;
    if (home_.empty()) home_ = std::filesystem::current_path(ec);
    std::string name = std::string(t.test_suite_name()) + "." + t.name();
    for (char& c : name)
      if (!isalnum((unsigned char)c) && c != '.' && c != '_' && c != '-') c = '_';
    dir_.clear();
    if (home_.filename() == name) return;
    dir_ = home_ / name;
    std::filesystem::remove_all(dir_, ec);
    std::filesystem::create_directory(dir_, ec);
    if (ec || chdir(dir_.c_str()) != 0) {
      fprintf(stderr, "cannot enter the test's directory %s\n", dir_.c_str());
      abort();
    }
  }
  void OnTestEnd(const ::testing::TestInfo& t) override {
    if (dir_.empty()) return;
    if (chdir(home_.c_str()) != 0) abort();
    std::error_code ec;
    if (!t.result()->Failed()) std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path home_, dir_;
};

[[maybe_unused]] const bool kScratchDirectories = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchDirectories);
  return true;
}();

}  // namespace

std::vector<u8> gunzipFile(const std::string& path) {
  std::vector<u8> out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return out;
  std::vector<u8> buf(1 << 16);
  int n;
  while ((n = gzread(f, buf.data(), (unsigned)buf.size())) > 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
  gzclose(f);
  return out;
}

bool gzipFile(const std::string& path, const std::vector<u8>& data) {
  gzFile f = gzopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = gzwrite(f, data.data(), (unsigned)data.size()) == (int)data.size();
  return gzclose(f) == Z_OK && ok;
}
