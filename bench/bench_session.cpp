// bench_session: frames per second of a whole windowless session against a bare libmgba frame loop, both on
// the busy fixture ROM (padded to 1 MiB), both from nothing to the last frame:
//   bare      a libmgba core made, booted and run for the frames, no audio read
//   session   kestrin_session_run with --rom (a file) --core mgba --no-window --frames N: the ROM read and
//             identified, the core made, the battery save looked for, the host loop on the windowless backend
//             without pacing, audio, profile or guest, the save stored every 300 frames, the report
// and, in a build with the test seams, two sessions of the enrolled fixture (the synthetic game with the aids,
// enrolled as the released Ages) for 10000 frames:
//   guest     the guest attached for a hook that never fires (the rupees cheat), no mods
//   mods      eight idle mods: their calls armed, the file routine watched, their frames, key hold and overlay
// with the mods' ratio to the guest's and their allocations per frame once running (operator new on the main
// thread, and frames whose heap in use changed: the Lua states allocate through their own allocator, which
// only the heap shows), from frame 1000 on.
// Cases run interleaved; one line per case: median fps, spread ((max - min) / median) and the median's ratio
// to bare. The session's report goes to /dev/null while it runs.
//
// Options: --frames N (default 20000, the bare and session cases), --repeats N (default 5), --case NAME (only
// that case). For repeatable counts on a noisy machine, run one case under callgrind with collection limited to
// the run:
//   valgrind --tool=callgrind --toggle-collect='*bench_timed_run*' bench_session --case session --repeats 1
#include "bare_mgba.h"
#include "bench_kit.h"
#include "game/rom.h"
#include "session/session.h"
#include "session/settings.h"
#include "support/allocation_count.h"
#include "support/core_fixtures.h"
#include "support/heap_in_use.h"
#include "support/synthetic_profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

// One windowless session of the file's ROM to its frame limit, its report into /dev/null; `set` adds options.
double session_case(const Files &files, int frames, const std::function<void(kestrin_session_options &)> &set = {}) {
  kestrin_session_options options;
  kestrin_session_defaults(&options);
  options.rom = files.rom.c_str();
  options.core = 2;
  options.no_window = 1;
  options.frames = static_cast<uint32_t>(frames);
  if (set) set(options);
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

#if KESTRIN_TEST_SEAMS
constexpr int enrolled_frames = 10000;
constexpr uint32_t allocations_from = 1000;  // the frames before are the start's and the first conversations'
constexpr uint32_t idle_mods = 8;

// The enrolled fixture: the synthetic game with the aids (the calls the mods arm) and its save routine named as
// the game's file routine, enrolled as the released Ages; its eight idle mods, each with a game NPC of its own.
struct Enrolled {
  kestrin::test::SyntheticGame game;
  Files files;
  std::vector<std::string> mods;
};

bool make_enrolled(Enrolled &e) {
  using namespace kestrin::test;
  synthetic_add_aids(e.game);
  TestRom rom;
  if (!e.game.place(rom) || !synthetic_place_aid_tables(rom) || !rom.finish()) return false;
  e.game.tables.file_routine = e.game.guest_address(synthetic_routine_name(Routine::save));
  e.game.tables.active_file = kestrin_guest_address(0xFFB8, 0);
  if (e.game.enroll(rom.image) != 0 || !write_rom(rom.image, e.files)) return false;
  e.files.save = e.files.folder + "/busy.mods.sav";
  for (uint32_t i = 0; i < idle_mods; ++i) {
    const std::string folder = e.files.folder + "/mods/idle" + std::to_string(i);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/main.lua") << "mod.npc('n', { existing = { ages = '3/" << std::hex << 0x10 + i
                                        << "' } }, function(talk) talk:say('hello') end)\n";
    e.mods.push_back(folder);
  }
  return true;
}

// What the mods' session allocates once running, seen at each frame's begin: counted from one begin to the next,
// so that the end of the run is left out.
struct Allocations {
  uint64_t news = 0;          // operator new on the main thread
  uint32_t heap_changes = 0;  // frames whose heap in use differs from the frame before
  uint32_t frames = 0;
  size_t last_heap = 0;
  static void at(void *user, kestrin_session *, uint32_t frame) {
    auto *a = static_cast<Allocations *>(user);
    if (frame < allocations_from) return;
    const size_t heap = kestrin::test::heap_in_use();
    if (frame > allocations_from) {
      a->frames++;
      if (heap != a->last_heap) a->heap_changes++;
      a->news = kestrin::test::allocations_counted.load();
    }
    a->last_heap = heap;
    kestrin::test::allocations_watched = true;
  }
};

double guest_case(const Enrolled &e) {
  return session_case(e.files, enrolled_frames, [](kestrin_session_options &o) { o.cheats = 4; });
}

double mods_case(const Enrolled &e, Allocations *watch) {
  if (watch) {
    *watch = Allocations{};
    kestrin::test::allocations_counted = 0;
    kestrin_session_seam_frame(Allocations::at, watch);
  }
  const double fps = session_case(e.files, enrolled_frames, [&e](kestrin_session_options &o) {
    for (size_t i = 0; i < e.mods.size(); ++i) o.mods[i] = e.mods[i].c_str();
    o.mod_count = static_cast<uint32_t>(e.mods.size());
  });
  kestrin::test::allocations_watched = false;
  kestrin_session_seam_frame(nullptr, nullptr);
  return fps;
}

void remove_enrolled(const Enrolled &e) {
  std::error_code ignored;
  std::filesystem::remove_all(e.files.folder, ignored);
}
#endif

void print_case(const char *name, const std::vector<double> &fps, double base, int frames, int repeats) {
  if (fps.empty()) return;
  const double m = bench_median(fps);
  const auto [low, high] = std::minmax_element(fps.begin(), fps.end());
  std::printf("bench_session: %-8s %9.0f fps  spread %5.1f%%", name, m, 100.0 * (*high - *low) / m);
  if (base > 0) std::printf("  ratio %.3f", m / base);
  std::printf("  (%d x %d frames)\n", repeats, frames);
}

}  // namespace

int main(int argc, char **argv) {
  BenchOptions options{20000, 5, {}};
  const std::vector<std::string> names = {"bare", "session", "guest", "mods"};
  if (!bench_parse(argc, argv, options) ||
      (!options.only.empty() && std::find(names.begin(), names.end(), options.only) == names.end())) {
    std::fprintf(stderr, "usage: bench_session [--frames N] [--repeats N] [--case bare|session|guest|mods]\n");
    return 2;
  }
  const auto wanted = [&options](const char *name) { return options.only.empty() || options.only == name; };
  // The busy ROM is 32 KiB; the header road takes images of 1 MiB and more, so both cases run it padded.
  std::vector<uint8_t> rom = kestrin::test::busy_rom();
  rom.resize(size_t{1} << 20);
  kestrin_image_finish(rom.data(), rom.size());
  Files files;
  if (rom.empty() || !write_rom(rom, files)) {
    std::fprintf(stderr, "bench_session: the fixture ROM could not be written\n");
    return 1;
  }
  std::vector<double> bare, session, guest, mods;
  for (int repeat = 0; repeat < options.repeats; ++repeat) {
    if (wanted("bare")) bare.push_back(bare_case(rom, options.frames));
    if (wanted("session")) session.push_back(session_case(files, options.frames));
  }
  remove_files(files);
  const double bare_median = bare.empty() ? 0 : bench_median(bare);
  print_case("bare", bare, bare_median, options.frames, options.repeats);
  print_case("session", session, bare_median, options.frames, options.repeats);
  if (!wanted("guest") && !wanted("mods")) return 0;
#if KESTRIN_TEST_SEAMS
  Enrolled enrolled;
  if (!make_enrolled(enrolled)) {
    std::fprintf(stderr, "bench_session: the enrolled fixture could not be made\n");
    return 1;
  }
  Allocations watch;
  for (int repeat = 0; repeat < options.repeats; ++repeat) {
    if (wanted("guest")) guest.push_back(guest_case(enrolled));
    if (wanted("mods")) mods.push_back(mods_case(enrolled, repeat == 0 ? &watch : nullptr));
  }
  remove_enrolled(enrolled);
  const double guest_median = guest.empty() ? 0 : bench_median(guest);
  print_case("guest", guest, 0, enrolled_frames, options.repeats);
  print_case("mods", mods, guest_median, enrolled_frames, options.repeats);
  if (!mods.empty() && watch.frames > 0) {
    std::printf(
        "bench_session: mods     %.3f allocations per frame, heap in use changed on %u of %u frames (from "
        "frame %u)\n",
        static_cast<double>(watch.news) / watch.frames, watch.heap_changes, watch.frames, allocations_from);
  }
#else
  std::fprintf(stderr, "bench_session: the guest and mods cases need a build with the test seams\n");
#endif
  return 0;
}
