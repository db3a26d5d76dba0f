// bench_core: frames per second of the mGBA back end on the busy fixture ROM, against a bare libmgba frame
// loop on the same ROM. Cases run interleaved, each repeat with a fresh core warmed up past the boot:
//   bare      libmgba's own frame loop, audio read at 48000 Hz from its buffers
//   no hook   kestrin_core_run_frame and kestrin_core_take_audio (48000 Hz)
//   write     the same with a write hook set
//   execute   the same with an execute hook set (the CPU stepped one instruction at a time)
//   guest     the same with a guest attached: its eleven built-in hooks set on routines the ROM never calls
//   aids      the guest with game-routine calls armed, the three cheats on and an inventory policy installed,
//             on the busy program with the synthetic game's routines placed around it (never run)
//   host      kestrin_host_run, unpaced, on the windowless backend, audio at 48000 Hz
// One line per case: median fps, spread ((max - min) / median) and the median's ratio to bare.
//
// Options: --frames N (timed frames per run, default 1200), --repeats N (default 7), --case NAME (only that
// case, with its own ratio left out). For repeatable counts on a noisy machine, run one case under callgrind
// with collection limited to the timed frames:
//   valgrind --tool=callgrind --toggle-collect='*bench_timed_frames*' bench_core --case host --repeats 1
#include "core/core.h"
#include "core/host.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/guest_transaction.h"
#include "platform/null_backend.h"

#include "bare_mgba.h"
#include "bench_kit.h"
#include "support/core_fixtures.h"
#include "support/synthetic_profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t sample_rate = 48000;
constexpr int warm_up_frames = 60;

// A run of the timed frames of one case; the callgrind toggle names this function.
struct Runner {
  virtual ~Runner() = default;
  virtual void frames(int count) = 0;
};

[[gnu::noinline]] double bench_timed_frames(Runner &runner, int count) {
  const auto start = std::chrono::steady_clock::now();
  runner.frames(count);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  return count / seconds.count();
}

class BareRunner : public Runner {
 public:
  explicit BareRunner(const std::vector<uint8_t> &rom) : bare_(rom, sample_rate) { frames(warm_up_frames); }
  void frames(int count) override { bare_.frames(count); }

 private:
  BareMgba bare_;
};

uint32_t hook_count;

class CoreRunner : public Runner {
 public:
  CoreRunner(const std::vector<uint8_t> &rom, const kestrin_core_hooks &hooks) {
    const kestrin_core_options options{sample_rate, 0, kestrin_core_kind_mgba, 0};
    core_ = kestrin_core_create(rom.data(), rom.size(), &options);
    if (!core_) {
      std::fprintf(stderr, "bench_core: the core did not start\n");
      std::exit(1);
    }
    frames(warm_up_frames);
    kestrin_core_set_hooks(core_, &hooks, &hook_count);
  }
  ~CoreRunner() override { kestrin_core_destroy(core_); }
  void frames(int count) override {
    for (int i = 0; i < count; ++i) {
      kestrin_core_run_frame(core_);
      while (kestrin_core_take_audio(core_, audio_.data(), audio_.size()) > 0) {
      }
    }
  }
  kestrin_core *core() { return core_; }

 private:
  kestrin_core *core_ = nullptr;
  std::vector<int16_t> audio_ = std::vector<int16_t>(4096);
};

class HostRunner : public Runner {
 public:
  explicit HostRunner(const std::vector<uint8_t> &rom) : core_(rom, kestrin_core_hooks{}) {
    if (!kestrin_null_backend_init(&backend_)) {
      std::fprintf(stderr, "bench_core: the windowless backend did not start\n");
      std::exit(1);
    }
  }
  ~HostRunner() override { kestrin_null_backend_release(&backend_); }
  void frames(int count) override {
    kestrin_host_config config{};
    config.core = core_.core();
    config.sample_rate = sample_rate;
    config.frame_limit = static_cast<uint32_t>(count);
    char message[256];
    if (kestrin_host_run(&config, &backend_, nullptr, message, sizeof message) != kestrin_host_ended) {
      std::fprintf(stderr, "bench_core: the host loop failed: %s\n", message);
      std::exit(1);
    }
  }

 private:
  CoreRunner core_;
  kestrin_backend backend_{};
};

// A guest on the core: its execute, write and vblank hooks run for every instruction, write and frame.
class GuestRunner : public Runner {
 public:
  explicit GuestRunner(const std::vector<uint8_t> &rom) : core_(rom, kestrin_core_hooks{}) {
    uint32_t *points[] = {&tables_.transition_routine, &tables_.room_load_routine, &tables_.interaction_slot_routine,
                          &tables_.enemy_slot_routine, &tables_.part_slot_routine, &tables_.warp_routine,
                          &tables_.text_routine,       &tables_.treasure_routine,  &tables_.menu_routine,
                          &tables_.save_routine,       &tables_.joypad_routine};
    uint16_t address = 0x3F00;  // zero bytes at the end of bank 0 that the busy ROM never runs
    for (uint32_t *point : points) {
      *point = kestrin_guest_address(address, 0);
      address = static_cast<uint16_t>(address + 8);
    }
    profile_.guest_tables = &tables_;
    guest_ = kestrin_guest_attach(core_.core(), &profile_);
    if (!guest_) {
      std::fprintf(stderr, "bench_core: the guest did not attach\n");
      std::exit(1);
    }
  }
  ~GuestRunner() override { kestrin_guest_detach(guest_); }
  void frames(int count) override { core_.frames(count); }

 private:
  CoreRunner core_;
  kestrin_guest_table_set tables_;
  kestrin_compat profile_{};
  kestrin_guest *guest_ = nullptr;
};

// The busy program inside the synthetic game with the aids' routines and tables.
struct AidsGame {
  AidsGame() {
    kestrin::test::synthetic_add_aids(game);
    kestrin::test::TestRom image;
    const bool placed = game.place_routines(image) && kestrin::test::synthetic_place_aid_tables(image);
    image.main(kestrin::test::busy_main());
    if (placed && image.finish()) {
      rom = image.image;
    }
  }
  kestrin::test::SyntheticGame game;
  std::vector<uint8_t> rom;
};

class AidsRunner : public Runner {
 public:
  explicit AidsRunner(AidsGame &aids) : core_(aids.rom, kestrin_core_hooks{}) {
    guest_ = kestrin_guest_attach(core_.core(), &aids.game.compat);
    const auto decide = [](void *, const kestrin_inventory_state *, kestrin_inventory_operation *) {};
    if (!guest_ || kestrin_guest_arm_calls(guest_) != 0 || kestrin_guest_set_cheats(guest_, kestrin_cheats_all) != 0 ||
        kestrin_guest_set_inventory_policy(guest_, decide, nullptr, nullptr, nullptr) != 0) {
      std::fprintf(stderr, "bench_core: the aids could not be armed\n");
      std::exit(1);
    }
  }
  ~AidsRunner() override { kestrin_guest_detach(guest_); }
  void frames(int count) override { core_.frames(count); }

 private:
  CoreRunner core_;
  kestrin_guest *guest_ = nullptr;
};

struct Case {
  const char *name;
  std::vector<double> fps;
};

std::unique_ptr<Runner> make_runner(std::string_view name, const std::vector<uint8_t> &rom, AidsGame &aids) {
  kestrin_core_hooks hooks{};
  if (name == "bare") {
    return std::make_unique<BareRunner>(rom);
  }
  if (name == "host") {
    return std::make_unique<HostRunner>(rom);
  }
  if (name == "guest") {
    return std::make_unique<GuestRunner>(rom);
  }
  if (name == "aids") {
    return std::make_unique<AidsRunner>(aids);
  }
  if (name == "write") {
    hooks.write = [](void *user, uint16_t, uint8_t) { ++*static_cast<uint32_t *>(user); };
  } else if (name == "execute") {
    hooks.execute = [](void *user, uint16_t, uint8_t, uint16_t) { ++*static_cast<uint32_t *>(user); };
  }
  return std::make_unique<CoreRunner>(rom, hooks);
}

}  // namespace

int main(int argc, char **argv) {
  BenchOptions options{1200, 7, {}};
  if (!bench_parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_core [--frames N] [--repeats N] [--case bare|no hook|write|execute|guest|aids|host]\n");
    return 2;
  }
  const std::vector<uint8_t> rom = kestrin::test::busy_rom();
  AidsGame aids;
  if (rom.empty() || aids.rom.empty()) {
    std::fprintf(stderr, "bench_core: the fixture ROM could not be built\n");
    return 1;
  }
  std::vector<Case> cases = {{"bare", {}},  {"no hook", {}}, {"write", {}}, {"execute", {}},
                             {"guest", {}}, {"aids", {}},    {"host", {}}};
  if (!options.only.empty()) {
    std::erase_if(cases, [&](const Case &c) { return options.only != c.name; });
    if (cases.empty()) {
      std::fprintf(stderr, "bench_core: no case \"%s\"\n", options.only.c_str());
      return 2;
    }
  }
  for (int repeat = 0; repeat < options.repeats; ++repeat) {
    for (Case &c : cases) {
      const std::unique_ptr<Runner> runner = make_runner(c.name, rom, aids);
      c.fps.push_back(bench_timed_frames(*runner, options.frames));
    }
  }
  const double bare = cases.front().name == std::string_view("bare") ? bench_median(cases.front().fps) : 0;
  for (const Case &c : cases) {
    const double m = bench_median(c.fps);
    const auto [low, high] = std::minmax_element(c.fps.begin(), c.fps.end());
    std::printf("bench_core: %-8s %9.0f fps  spread %5.1f%%", c.name, m, 100.0 * (*high - *low) / m);
    if (bare > 0) {
      std::printf("  ratio %.3f", m / bare);
    }
    std::printf("  (%d x %d frames)\n", options.repeats, options.frames);
  }
  return 0;
}
