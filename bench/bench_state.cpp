// F5 and F7 as the session makes them on mGBA: the savestate built from every part the session holds (the
// container with the core's state and its identities) on the frame thread and handed to the savestate writer's
// thread, which writes it durably beside the battery save (temporary, fsync, rename, folder sync) into a folder
// on this machine's disk; then loaded back with every check. 200 saves interleaved with frames of the busy
// fixture ROM; F5's cost on the frame thread, the time until its write is complete (from the F5), the container
// alone, the durable write alone, the same write without its two syncs (what the syncs cost; the session never
// writes so) and the load are each reported as median, spread (10th to 90th percentile) and 99th percentile in
// milliseconds.
//
//   bench_state [--frames N (frames between saves, 10)] [--repeats N (saves, 200)] [--case FOLDER (unused)]
#include "bench_kit.h"

#include "core/core.h"
#include "game/state.h"
#include "game/whole_file.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "support/core_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The system's file operations without the file's and the folder's sync.
int no_sync(FILE *) { return 0; }
int no_folder_sync(const char *) { return 0; }
kestrin_file_ops unsynced_ops() {
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.sync = no_sync;
  ops.sync_folder = no_folder_sync;
  return ops;
}

void report(const char *name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  std::printf("%-34s median %7.3f ms   spread %7.3f to %7.3f ms (10th to 90th percentile)   p99 %7.3f ms, %zu runs\n",
              name, bench_median(values), values[n / 10], values[n * 9 / 10], values[std::min(n - 1, n * 99 / 100)], n);
}

}  // namespace

int main(int argc, char **argv) {
  BenchOptions options{10, 200, ""};
  if (!bench_parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_state [--frames N] [--repeats N]\n");
    return 2;
  }
  // The folder lies beside the program, on the disk the build lives on (not a memory file system).
  const std::filesystem::path folder = std::filesystem::absolute("bench-state");
  std::filesystem::create_directories(folder);
  const std::vector<uint8_t> rom = kestrin::test::busy_rom();
  const kestrin_core_options core_options{0, 1, kestrin_core_kind_mgba, 0};
  kestrin_core *core = kestrin_core_create(rom.data(), rom.size(), &core_options);
  if (!core) return 1;

  kestrin_session_options session_options;
  kestrin_session_defaults(&session_options);
  auto settings = std::make_unique<kestrin_settings>();
  kestrin_settings_defaults(settings.get());
  auto session = std::make_unique<kestrin_session>();
  session->options = &session_options;
  session->settings = settings.get();
  session->core = core;
  session->game = "ages";
  std::snprintf(session->identity.sha1, sizeof session->identity.sha1, "%040d", 0);
  std::snprintf(session->state_path, sizeof session->state_path, "%s/game.state", folder.c_str());

  // The session's lines go nowhere while the figures are taken.
  const int saved_stderr = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  const kestrin_file_ops unsynced = unsynced_ops();
  std::vector<double> saves, completions, containers, writes, unsynced_writes, loads;
  char message[256];
  bool ok = true;
  for (int i = 0; i < options.repeats && ok; ++i) {
    for (int f = 0; f < options.frames; ++f) kestrin_core_run_frame(core);
    auto start = std::chrono::steady_clock::now();
    ok = kestrin_session_save_state(session.get(), message, sizeof message) == 1;
    saves.push_back(ms_since(start));
    kestrin_state_writer_settle(session->state_writer);
    completions.push_back(ms_since(start));

    kestrin_state_parts parts{};
    parts.game = session->game;
    parts.rom = session->identity.sha1;
    parts.mods = session->identity_text;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    start = std::chrono::steady_clock::now();
    ok = ok && kestrin_state_serialize(core, &parts, &bytes, &size, message, sizeof message) == 0;
    containers.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    ok = ok && kestrin_session_write_file(session->state_path, bytes, size) == 1;
    writes.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    ok = ok && kestrin_file_write_whole(&unsynced, session->state_path, ".tmp", bytes, size) == 1;
    unsynced_writes.push_back(ms_since(start));
    std::free(bytes);

    for (int f = 0; f < options.frames; ++f) kestrin_core_run_frame(core);
    start = std::chrono::steady_clock::now();
    ok = ok && kestrin_session_load_state(session.get(), message, sizeof message) == 1;
    loads.push_back(ms_since(start));
  }
  kestrin_state_writer_stop(session->state_writer, stderr);
  dup2(saved_stderr, 2);
  close(null);
  close(saved_stderr);
  kestrin_core_destroy(core);
  std::filesystem::remove_all(folder);
  if (!ok) {
    std::fprintf(stderr, "bench_state: %s\n", message);
    return 1;
  }
  std::printf("bench_state: mGBA, %d saves, %d frames between a save and a load, folder %s\n", options.repeats,
              options.frames, folder.c_str());
  report("F5 on the frame thread", saves);
  report("F5's write complete (from the F5)", completions);
  report("the container alone", containers);
  report("the durable write alone", writes);
  report("the write without its syncs", unsynced_writes);
  report("F7 (load as the session)", loads);
  return 0;
}
