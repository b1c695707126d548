/*
 * Makes a uniquely named directory under the current one, keeps its absolute path and deletes the
 * tree on destruction if that path was obtained.
 */
#include "test_support.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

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
