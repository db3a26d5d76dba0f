// bench_core: frames per second of each back end in the build (SameBoy, kind 0, when present; mGBA, kind 1) on
// the busy fixture ROM, against a bare frame loop of its library on the same ROM. Cases run interleaved, each
// repeat with a fresh core warmed up past the boot:
//   bare      the library's own frame loop: libmgba's, audio read at 48000 Hz from its buffers; or
//             libsameboy's GB_run_frame, model CGB E with the same boot program, samples at 48000 Hz
//             taken by its sample callback
//   no hook   kestrin_core_run_frame and kestrin_core_take_audio (48000 Hz)
//   write     the same with a write hook set
//   execute   the same with an execute hook set (the CPU stepped one instruction at a time)
//   guest     the same with a guest attached: its eleven built-in hooks set on routines the ROM never calls
//   aids      the guest with game-routine calls armed, the three cheats on and an inventory policy installed,
//             on the busy program with the synthetic game's routines placed around it (never run)
//   host      kestrin_host_run, unpaced, on the windowless backend, audio at 48000 Hz
// One line per case: its core, median fps, spread ((max - min) / median) and the median's ratio to its core's
// bare loop.
//
// Options: --frames N (timed frames per run, default 1200), --repeats N (default 7), --case NAME (only that
// case, with its own ratio left out), --core mgba|sameboy (only that core's cases). For repeatable counts on a
// noisy machine, run one case of one core under callgrind with collection limited to the timed frames:
//   valgrind --tool=callgrind --toggle-collect='*bench_timed_frames*' bench_core --core mgba --case host
//     --repeats 1
#include "core/core.h"
#include "core/host.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/guest_inventory.h"
#include "platform/null_backend.h"

#include "bare_mgba.h"
#include "bench_kit.h"

#if KESTRIN_HAVE_SAMEBOY
#include "core/sameboy_include.h"

#include "assets/boot_rom.h"
#endif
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

#if KESTRIN_HAVE_SAMEBOY
// libsameboy on its own, as a plain front end drives it: GB_run_frame, samples gathered by its callback.
class SameBoyBareRunner : public Runner {
 public:
  explicit SameBoyBareRunner(const std::vector<uint8_t> &rom) {
    GB_random_set_enabled(false);
    gb_ = GB_init(GB_alloc(), GB_MODEL_CGB_E);
    GB_set_user_data(gb_, this);
    GB_set_log_callback(gb_, [](GB_gameboy_t *, const char *, GB_log_attributes_t) {});
    GB_load_boot_rom_from_buffer(gb_, kestrin_cgb_boot_rom.data(), kestrin_cgb_boot_rom_size);
    GB_load_rom_from_buffer(gb_, rom.data(), rom.size());
    GB_set_rgb_encode_callback(gb_, [](GB_gameboy_t *, uint8_t r, uint8_t g, uint8_t b) {
      return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
    });
    GB_set_pixels_output(gb_, video_.data());
    GB_set_sample_rate(gb_, sample_rate);
    GB_set_highpass_filter_mode(gb_, GB_HIGHPASS_ACCURATE);
    GB_apu_set_sample_callback(gb_, [](GB_gameboy_t *gb, GB_sample_t *sample) {
      auto *self = static_cast<SameBoyBareRunner *>(GB_get_user_data(gb));
      if (self->samples_ + 2 <= self->audio_.size()) {
        self->audio_[self->samples_++] = sample->left;
        self->audio_[self->samples_++] = sample->right;
      }
    });
    frames(warm_up_frames);
  }
  ~SameBoyBareRunner() override {
    GB_free(gb_);
    GB_dealloc(gb_);
  }
  void frames(int count) override {
    for (int i = 0; i < count; ++i) {
      GB_run_frame(gb_);
      samples_ = 0;
    }
  }

 private:
  GB_gameboy_t *gb_ = nullptr;
  std::vector<uint32_t> video_ = std::vector<uint32_t>(160 * 144);
  std::vector<int16_t> audio_ = std::vector<int16_t>(8192);
  size_t samples_ = 0;
};
#endif

uint32_t hook_count;

class CoreRunner : public Runner {
 public:
  CoreRunner(const std::vector<uint8_t> &rom, int32_t kind, const kestrin_core_hooks &hooks) {
    const kestrin_core_options options{sample_rate, 0, kind, 0};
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
  HostRunner(const std::vector<uint8_t> &rom, int32_t kind) : core_(rom, kind, kestrin_core_hooks{}) {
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
  GuestRunner(const std::vector<uint8_t> &rom, int32_t kind) : core_(rom, kind, kestrin_core_hooks{}) {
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
  AidsRunner(AidsGame &aids, int32_t kind) : core_(aids.rom, kind, kestrin_core_hooks{}) {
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
  int32_t kind;
  const char *name;
  std::vector<double> fps;
};

std::unique_ptr<Runner> make_runner(int32_t kind, std::string_view name, const std::vector<uint8_t> &rom,
                                    AidsGame &aids) {
  kestrin_core_hooks hooks{};
  if (name == "bare") {
#if KESTRIN_HAVE_SAMEBOY
    if (kind == kestrin_core_kind_sameboy) {
      return std::make_unique<SameBoyBareRunner>(rom);
    }
#endif
    return std::make_unique<BareRunner>(rom);
  }
  if (name == "host") {
    return std::make_unique<HostRunner>(rom, kind);
  }
  if (name == "guest") {
    return std::make_unique<GuestRunner>(rom, kind);
  }
  if (name == "aids") {
    return std::make_unique<AidsRunner>(aids, kind);
  }
  if (name == "write") {
    hooks.write = [](void *user, uint16_t, uint8_t) { ++*static_cast<uint32_t *>(user); };
  } else if (name == "execute") {
    hooks.execute = [](void *user, uint16_t, uint8_t, uint16_t) { ++*static_cast<uint32_t *>(user); };
  }
  return std::make_unique<CoreRunner>(rom, kind, hooks);
}

}  // namespace

// Takes "--core NAME" out of the arguments: the core kind it names, -1 for every core; false for another name
// or a missing one.
bool take_core_option(int &argc, char **argv, int32_t &kind) {
  kind = -1;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--core") {
      argv[kept++] = argv[i];
      continue;
    }
    const std::string_view name = i + 1 < argc ? argv[++i] : "";
    if (name == "mgba") {
      kind = kestrin_core_kind_mgba;
    } else if (name == "sameboy") {
      kind = kestrin_core_kind_sameboy;
    } else {
      return false;
    }
  }
  argc = kept;
  return true;
}

int main(int argc, char **argv) {
  BenchOptions options{1200, 7, {}};
  int32_t only_kind = -1;
  if (!take_core_option(argc, argv, only_kind) || !bench_parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_core [--frames N] [--repeats N] [--core mgba|sameboy]\n"
                 "                  [--case bare|no hook|write|execute|guest|aids|host]\n");
    return 2;
  }
  const std::vector<uint8_t> rom = kestrin::test::busy_rom();
  AidsGame aids;
  if (rom.empty() || aids.rom.empty()) {
    std::fprintf(stderr, "bench_core: the fixture ROM could not be built\n");
    return 1;
  }
  std::vector<Case> cases;
  for (int32_t kind : {kestrin_core_kind_sameboy, kestrin_core_kind_mgba}) {
    if (!kestrin_core_kind_available(kind) || (only_kind >= 0 && kind != only_kind)) {
      continue;
    }
    for (const char *name : {"bare", "no hook", "write", "execute", "guest", "aids", "host"}) {
      if (options.only.empty() || options.only == name) {
        cases.push_back({kind, name, {}});
      }
    }
  }
  if (cases.empty()) {
    std::fprintf(stderr, "bench_core: no case \"%s\"\n", options.only.c_str());
    return 2;
  }
  for (int repeat = 0; repeat < options.repeats; ++repeat) {
    for (Case &c : cases) {
      const std::unique_ptr<Runner> runner = make_runner(c.kind, c.name, rom, aids);
      c.fps.push_back(bench_timed_frames(*runner, options.frames));
    }
  }
  for (const Case &c : cases) {
    const auto bare = std::find_if(cases.begin(), cases.end(), [&](const Case &b) {
      return b.kind == c.kind && b.name == std::string_view("bare");
    });
    const double m = bench_median(c.fps);
    const auto [low, high] = std::minmax_element(c.fps.begin(), c.fps.end());
    std::printf("bench_core: %-13s %-8s %9.0f fps  spread %5.1f%%", kestrin_core_kind_version(c.kind), c.name, m,
                100.0 * (*high - *low) / m);
    if (bare != cases.end()) {
      std::printf("  ratio %.3f", m / bench_median(bare->fps));
    }
    std::printf("  (%d x %d frames)\n", options.repeats, options.frames);
  }
  return 0;
}
