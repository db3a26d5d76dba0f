// The battery store as the host loop makes it (kestrin_session_store_save, on the loop's thread: the whole-file
// write through a temporary, its sync, the rename and the folder's sync) into a save folder on the disk the build
// lives on, beside 0, 20000 and 100000 other files (a ROM folder: saves sit beside the ROMs). Each store writes
// changed bytes of the 8 KiB battery RAM, as a game's store every 300 frames does. One line per folder: the
// store's median, spread (10th to 90th percentile) and 99th percentile in milliseconds, and the same without the
// two syncs (what the disk costs is left out, the rest is the writer's own work).
//
//   bench_battery_store [--frames N (files beside the save; default: 0, 20000 and 100000)] [--repeats N (stores,
//   200)] [--case NAME (unused)]
#include "bench_kit.h"

#include "game/whole_file.h"
#include "session/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace {

constexpr size_t battery_size = 8192;  // the games' battery save

// The system's file operations without the file's and the folder's sync.
int no_sync(FILE *) { return 0; }
int no_folder_sync(const char *) { return 0; }

void report(const char *name, size_t files, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  std::printf("%-22s beside %6zu files: median %7.3f ms   spread %7.3f to %7.3f ms   p99 %7.3f ms, %zu stores\n", name,
              files, bench_median(values), values[n / 10], values[n * 9 / 10], values[std::min(n - 1, n * 99 / 100)],
              n);
}

// A folder holding `files` empty files of a ROM folder's names.
std::filesystem::path filled_folder(size_t files) {
  const std::filesystem::path folder = std::filesystem::absolute("bench-battery-" + std::to_string(files));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (size_t i = 0; i < files; ++i) {
    const std::string name = (folder / ("game " + std::to_string(i) + ".gbc")).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  return folder;
}

// Times `repeats` stores of changed bytes through the session's store and through the writer without its syncs.
bool measure(size_t files, int repeats) {
  const std::filesystem::path folder = filled_folder(files);
  auto session = std::make_unique<kestrin_session>();
  std::snprintf(session->save_path, sizeof session->save_path, "%s/game.sav", folder.c_str());
  kestrin_file_ops unsynced = kestrin_file_ops_system;
  unsynced.sync = no_sync;
  unsynced.sync_folder = no_folder_sync;
  std::vector<uint8_t> battery(battery_size);
  std::vector<double> stores, unsynced_stores;
  bool ok = true;
  for (int i = 0; i < repeats && ok; ++i) {
    battery[static_cast<size_t>(i) % battery_size] ^= 0x5A;
    auto start = std::chrono::steady_clock::now();
    ok = kestrin_session_store_save(session.get(), battery.data(), battery.size()) == 1;
    stores.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    start = std::chrono::steady_clock::now();
    ok = ok && kestrin_file_write_whole(&unsynced, session->save_path, ".tmp", battery.data(), battery.size()) == 1;
    unsynced_stores.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::filesystem::remove_all(folder);
  if (!ok) return false;
  report("the battery store", files, stores);
  report("without its syncs", files, unsynced_stores);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  BenchOptions options{1, 200, ""};
  bool files_given = false;
  for (int i = 1; i < argc; i += 2) files_given = files_given || std::string_view(argv[i]) == "--frames";
  if (!bench_parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_battery_store [--frames FILES] [--repeats N]\n");
    return 2;
  }
  std::printf("bench_battery_store: %zu-byte battery RAM, %d stores a folder\n", battery_size, options.repeats);
  const std::vector<size_t> counts =
      files_given ? std::vector<size_t>{static_cast<size_t>(options.frames)} : std::vector<size_t>{0, 20000, 100000};
  for (const size_t files : counts) {
    if (!measure(files, options.repeats)) {
      std::fprintf(stderr, "bench_battery_store: a store failed beside %zu files\n", files);
      return 1;
    }
  }
  return 0;
}
