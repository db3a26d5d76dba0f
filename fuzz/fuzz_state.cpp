// Savestates, in two modes chosen by the input's first bytes.
//
// The container: the savestate container's reader on the tests' fake core: the identity checks, the field
// walk, the finders and the text readers. The fake core stands in for the emulator so that what is fuzzed is
// the container.
//
// "MGBA" then patches: real states of running fixture games on mGBA, patched and loaded into a live mGBA core,
// which then runs frames (fuzz/live_state.h: raw bytes or the extreme values of the fields the adapter checks;
// fuzz_sameboy_state does the same on SameBoy).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/core_mgba.h"
#include "game/state.h"
#include "session/session_state.h"
#include "fuzz/live_state.h"
#include "support/fake_core.h"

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

void fuzz_live_core(const uint8_t *data, size_t size) {
  static const kestrin::fuzz::live_bases bases(kestrin_core_kind_mgba, kestrin_core_mgba_seam_state_fields);
  kestrin::fuzz::patch_and_run(bases, data, size);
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
