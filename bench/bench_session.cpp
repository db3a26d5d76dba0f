// bench_session: frames per second of a whole windowless session against a bare libmgba frame loop, both on
// the busy fixture ROM (padded to 1 MiB), both from nothing to the last frame:
//   bare      a libmgba core made, booted and run for the frames, no audio read
//   session   kestrin_session_run with --rom (a file) --core mgba --no-window --frames N: the ROM read and
//             identified, the core made, the battery save looked for, the host loop on the windowless backend
//             without pacing, audio, profile or guest, the save stored every 300 frames, the report
// Cases run interleaved; one line per case: median fps, spread ((max - min) / median) and the median's ratio
// to bare. The session's report goes to /dev/null while it runs.
//
// Options: --frames N (default 20000), --repeats N (default 5), --case NAME (only that case). For repeatable
// counts on a noisy machine, run one case under callgrind with collection limited to the run:
//   valgrind --tool=callgrind --toggle-collect='*bench_timed_run*' bench_session --case session --repeats 1
#include "bare_mgba.h"
#include "bench_kit.h"
#include "game/rom.h"
#include "session/session.h"
#include "session/settings.h"
#include "support/core_fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The session's files: the ROM written once, its battery save removed before each run.
struct Files {
  std::string folder;
  std::string rom;
  std::string save;
};

[[gnu::noinline]] double bench_timed_run(const std::function<void()> &run, int frames) {
  const auto start = std::chrono::steady_clock::now();
  run();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  return frames / seconds.count();
}

double bare_case(const std::vector<uint8_t> &rom, int frames) {
  return bench_timed_run(
      [&] {
        BareMgba bare(rom, 0);
        bare.frames(frames);
      },
      frames);
}

double session_case(const Files &files, int frames) {
  kestrin_session_options options;
  kestrin_session_defaults(&options);
  options.rom = files.rom.c_str();
  options.core = 2;
  options.no_window = 1;
  options.frames = static_cast<uint32_t>(frames);
  auto settings = std::make_unique<kestrin_settings>();
  kestrin_settings_defaults(settings.get());
  kestrin_session_result result;
  std::remove(files.save.c_str());
  std::fflush(stderr);
  const int kept = dup(2);
  const int quiet = open("/dev/null", O_WRONLY);
  dup2(quiet, 2);
  int status = 1;
  const double fps = bench_timed_run([&] { status = kestrin_session_run(&options, settings.get(), &result); }, frames);
  std::fflush(stderr);
  dup2(kept, 2);
  close(kept);
  close(quiet);
  if (status != 0 || result.frames != static_cast<uint32_t>(frames)) {
    std::fprintf(stderr, "bench_session: the session failed: %s\n", result.message);
    std::exit(1);
  }
  return fps;
}

bool write_rom(const std::vector<uint8_t> &rom, Files &files) {
  char folder[] = "/tmp/bench-session-XXXXXX";
  if (!mkdtemp(folder)) return false;
  files.folder = folder;
  files.rom = files.folder + "/busy.gbc";
  files.save = files.folder + "/busy.sav";
  std::FILE *file = std::fopen(files.rom.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(rom.data(), 1, rom.size(), file) == rom.size();
  return std::fclose(file) == 0 && written;
}

void remove_files(const Files &files) {
  std::remove(files.rom.c_str());
  std::remove(files.save.c_str());
  rmdir(files.folder.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  BenchOptions options{20000, 5, {}};
  if (!bench_parse(argc, argv, options) ||
      (!options.only.empty() && options.only != "bare" && options.only != "session")) {
    std::fprintf(stderr, "usage: bench_session [--frames N] [--repeats N] [--case bare|session]\n");
    return 2;
  }
  // The busy ROM is 32 KiB; the header road takes images of 1 MiB and more, so both cases run it padded.
  std::vector<uint8_t> rom = kestrin::test::busy_rom();
  rom.resize(size_t{1} << 20);
  kestrin_image_finish(rom.data(), rom.size());
  Files files;
  if (rom.empty() || !write_rom(rom, files)) {
    std::fprintf(stderr, "bench_session: the fixture ROM could not be written\n");
    return 1;
  }
  std::vector<double> bare, session;
  for (int repeat = 0; repeat < options.repeats; ++repeat) {
    if (options.only != "session") bare.push_back(bare_case(rom, options.frames));
    if (options.only != "bare") session.push_back(session_case(files, options.frames));
  }
  remove_files(files);
  const double bare_median = bare.empty() ? 0 : bench_median(bare);
  for (const auto &[name, fps] : {std::pair{"bare", &bare}, std::pair{"session", &session}}) {
    if (fps->empty()) continue;
    const double m = bench_median(*fps);
    const auto [low, high] = std::minmax_element(fps->begin(), fps->end());
    std::printf("bench_session: %-8s %9.0f fps  spread %5.1f%%", name, m, 100.0 * (*high - *low) / m);
    if (bare_median > 0) std::printf("  ratio %.3f", m / bare_median);
    std::printf("  (%d x %d frames)\n", options.repeats, options.frames);
  }
  return 0;
}
