#include "test_support.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <zlib.h>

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
