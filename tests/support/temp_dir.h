// A fresh folder under the system's temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrin::test {

struct temp_dir {
  std::filesystem::path path;

  explicit temp_dir(const std::string &prefix) : temp_dir(prefix, std::filesystem::temp_directory_path()) {}
  // Under the given folder (in_memory(): where syncing to the disk costs nothing, for tests that sync often).
  temp_dir(const std::string &prefix, const std::filesystem::path &base) {
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + "-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name();
    for (char &c : name) {
      if (c == '/') c = '_';  // parameterised tests' names
    }
    path = base / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;

  // The system's shared-memory folder when there is one, else the temporary folder.
  static std::filesystem::path in_memory() {
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored) ? std::filesystem::path("/dev/shm")
                                                              : std::filesystem::temp_directory_path();
  }

  std::string file(const std::string &name) const { return (path / name).string(); }

  std::string write(const std::string &name, const std::vector<uint8_t> &data) const {
    const std::string p = file(name);
    FILE *f = std::fopen(p.c_str(), "wb");
    if (f != nullptr) {
      if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
    return p;
  }
  // A file of the given size without writing its bytes (sparse).
  std::string sized(const std::string &name, const std::vector<uint8_t> &head, size_t size) const {
    const std::string p = write(name, head);
    std::filesystem::resize_file(p, size);
    return p;
  }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto &entry : std::filesystem::directory_iterator(path)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// How many temporaries of the whole-file writer for the target and suffix are in its folder: its file name, the
// suffix, then "-" and the write's own part, or the bare suffix's name.
inline int temporaries_of(const std::string &target, const std::string &suffix) {
  const std::filesystem::path whole(target);
  const std::string name = whole.filename().string() + suffix;
  std::error_code error;
  int found = 0;
  for (const auto &entry : std::filesystem::directory_iterator(whole.parent_path(), error)) {
    const std::string file = entry.path().filename().string();
    found += file == name || file.starts_with(name + "-") ? 1 : 0;
  }
  return found;
}

// A whole file's bytes; empty when it cannot be read. Read straight into the vector in steps of the file's
// length (pictures of several megabytes are read in one call, not a byte or a small chunk at a time).
inline std::vector<uint8_t> read_bytes(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  struct stat info {};
  const size_t step =
      ::fstat(::fileno(f), &info) == 0 && info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 65536;
  size_t used = 0;
  for (;;) {
    out.resize(used + step);
    const size_t n = std::fread(out.data() + used, 1, step, f);
    used += n;
    if (n < step) break;
  }
  std::fclose(f);
  out.resize(used);
  return out;
}

}  // namespace kestrin::test
