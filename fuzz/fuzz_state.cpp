// Savestates, in two modes chosen by the input's first bytes.
//
// The container: the savestate container's reader on the tests' fake core: the identity checks, the field
// walk, the finders and the text readers. The fake core stands in for the emulator so that what is fuzzed is
// the container.
//
// "MGBA" then patches: real states of running fixture games on mGBA, patched and loaded into a live mGBA core,
// which then runs frames. The core is made without audio, so its ring must keep the pattern written into it at
// creation: mGBA renders straight into `pixels`, and a write past the picture lands in the ring (inside the
// core's one allocation, where the address sanitizer cannot see it). The pattern, the ring's indices and the
// pixels' alpha are checked after each frame.
//   after "MGBA": base state (byte, taken modulo the bases), frames to run (byte: 1 + b % 4), then patches of
//   four bytes each: a 24-bit little-endian offset (modulo the state's size) and the byte written there.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "game/state.h"
#include "session/session_state.h"
#include "support/core_fixtures.h"
#include "support/fake_core.h"
#include "support/test_rom.h"

namespace {

kestrin_core *shared_core() {
  static kestrin_core *core = [] {
    const std::vector<uint8_t> rom = kestrin_fake_core_rom();
    return kestrin_fake_core_create(rom.data(), rom.size(), nullptr, 256);  // the seeds carry 256 bytes of cart RAM
  }();
  return core;
}

// The session's identity-text readers over the saved identity, as a load runs them before the core is touched.
void fuzz_identity(const uint8_t *data, size_t size) {
  char saved[1101];
  if (kestrin_state_mods(data, size, saved, sizeof saved) != 0) return;
  int compact = 0, wide = 0;
  const int has_word = kestrin_state_text_taken(saved, &compact, &wide);
  if ((compact | wide) != 0 && !has_word) std::abort();
  (void)kestrin_state_transitions_taken(saved);
  (void)kestrin_state_display_only(saved, "continuous-transitions,text-compact@00", "text-compact@00");
  char player[256], log[320];
  for (int enhanced = 0; enhanced < 2; ++enhanced) {
    if (kestrin_state_text_refusal(saved, "text-compact-192x2@00", enhanced, compact, wide, player, sizeof player, log,
                                   sizeof log) &&
        (player[0] == '\0' || log[0] == '\0'))
      std::abort();
  }
  (void)kestrin_state_core_refusal(saved, "mgba-c3c8e5e8", player, sizeof player, log, sizeof log);
}

void fuzz_container(const uint8_t *data, size_t size) {
  kestrin_state_parts parts{};
  parts.game = "ages";
  parts.rom = "0123abcd";
  parts.mods = "mods:none";
  uint8_t *host = nullptr;
  size_t host_size = 0;
  char msg[256];
  if (kestrin_state_deserialize(shared_core(), &parts, data, size, &host, &host_size, msg, sizeof msg) == 0 &&
      host != nullptr && host[host_size] != 0)
    std::abort();
  std::free(host);

  using finder = int (*)(const uint8_t *, size_t, const uint8_t **, size_t *);
  const finder finders[] = {kestrin_state_host_state, kestrin_state_mods_storage, kestrin_state_transition_state,
                            kestrin_state_compact_text_state, kestrin_state_text_box_state};
  for (finder find : finders) {
    const uint8_t *field = nullptr;
    size_t length = 0;
    if (find(data, size, &field, &length) == 0 && field != nullptr && (field < data || field + length > data + size))
      std::abort();
  }
  char a[64], b[64];
  (void)kestrin_state_core_version(data, size, a, sizeof a);
  (void)kestrin_state_game(data, size, a, sizeof a, b, sizeof b);
  (void)kestrin_state_mods(data, size, a, sizeof a);
  fuzz_identity(data, size);
}

constexpr uint8_t mgba_mode[] = {'M', 'G', 'B', 'A'};
constexpr int16_t ring_canary = 0x5A3C;

// A game that keeps the colour-VRAM DMA, the timer interrupt and the LCD switching busy: each round it copies
// 128 bytes from C000 to VRAM in the horizontal blanks, then switches the LCD off and on again.
std::vector<uint8_t> dma_rom() {
  using namespace kestrin::test;
  Asm main(rom_main);
  main.ld(R16::SP, 0xDFF0);
  main.ld(R8::A, 0x05).ldh_a8_a(0x07).ld(R8::A, 0x04).ldh_a8_a(0xFF).ei();  // timer at 262144 Hz, its interrupt
  main.label("loop");
  main.ld(R8::A, 0xC0).ldh_a8_a(0x51).xor_(R8::A).ldh_a8_a(0x52);
  main.ld(R8::A, 0x80).ldh_a8_a(0x53).xor_(R8::A).ldh_a8_a(0x54);
  main.ld(R8::A, 0x87).ldh_a8_a(0x55);  // eight blocks of 16 bytes, one each horizontal blank
  main.label("dma").ldh_a_a8(0x55).cp(0xFF).jr(Cond::NZ, "dma");
  main.lcd_off().lcd_on(0x91);
  main.jr("loop");
  Asm timer(vector_timer);
  timer.reti();
  TestRom rom(Game::ages, rom_size_small);
  rom.main(main).interrupt(timer);
  if (!rom.finish()) {
    return {};
  }
  return rom.image;
}

kestrin_core *make_mgba(const std::vector<uint8_t> &rom) {
  const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
  kestrin_core *core = rom.empty() ? nullptr : kestrin_core_create(rom.data(), rom.size(), &options);
  if (!core) std::abort();
  return core;
}

struct Base {
  kestrin_core *core;
  std::vector<uint8_t> state;
};

Base save(kestrin_core *core) {
  Base base{core, std::vector<uint8_t>(kestrin_core_state_size(core))};
  if (kestrin_core_save_state(core, base.state.data(), base.state.size()) != 0) std::abort();
  return base;
}

// The bases: the busy game during the boot and after it, the DMA game at three moments; each is loaded into
// the core of its own game. The cores live as long as the process.
struct Bases {
  kestrin_core *busy = make_mgba(kestrin::test::busy_rom());
  kestrin_core *dma = make_mgba(dma_rom());
  std::vector<Base> list;

  Bases() {
    for (int frame = 1; frame <= 60; ++frame) {
      kestrin_core_run_frame(busy);
      kestrin_core_run_frame(dma);
      if (frame == 2 || frame == 40) list.push_back(save(busy));
      if (frame == 20 || frame == 41 || frame == 60) list.push_back(save(dma));
    }
    for (kestrin_core *core : {busy, dma}) {
      std::fill(std::begin(core->ring), std::end(core->ring), ring_canary);
    }
  }
  ~Bases() {
    kestrin_core_destroy(busy);
    kestrin_core_destroy(dma);
  }
  Bases(const Bases &) = delete;
  Bases &operator=(const Bases &) = delete;
};

void check_boundary(const kestrin_core *core) {
  if (core->ring_read != 0 || core->ring_count != 0) std::abort();
  if (std::any_of(std::begin(core->ring), std::end(core->ring), [](int16_t s) { return s != ring_canary; }))
    std::abort();
  if (std::any_of(std::begin(core->pixels), std::end(core->pixels), [](uint32_t p) { return p >> 24 != 0xFF; }))
    std::abort();
}

void fuzz_live_core(const uint8_t *data, size_t size) {
  static const Bases bases;
  if (size < 2) return;
  const Base &base = bases.list[data[0] % bases.list.size()];
  std::vector<uint8_t> state = base.state;
  const int frames = 1 + data[1] % 4;
  for (size_t at = 2; at + 4 <= size; at += 4) {
    const size_t offset = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % state.size();
    state[offset] = data[at + 3];
  }
  if (kestrin_core_load_state(base.core, state.data(), state.size()) != 0) return;
  check_boundary(base.core);
  for (int frame = 0; frame < frames; ++frame) {
    kestrin_core_run_frame(base.core);
    check_boundary(base.core);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size >= sizeof mgba_mode && std::memcmp(data, mgba_mode, sizeof mgba_mode) == 0) {
    fuzz_live_core(data + sizeof mgba_mode, size - sizeof mgba_mode);
  } else {
    fuzz_container(data, size);
  }
  return 0;
}
