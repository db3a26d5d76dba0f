// The savestate container's reader on the tests' fake core: the identity checks, the field walk, the finders
// and the text readers. The fake core stands in for the emulator so that what is fuzzed is the container.
#include <cstdlib>
#include <vector>

#include "game/state.h"
#include "support/fake_core.h"

namespace {

kestrin_core *shared_core() {
  static kestrin_core *core = [] {
    const std::vector<uint8_t> rom = kestrin_fake_core_rom();
    return kestrin_fake_core_create(rom.data(), rom.size(), nullptr, 256);  // the seeds carry 256 bytes of cart RAM
  }();
  return core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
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
  return 0;
}
