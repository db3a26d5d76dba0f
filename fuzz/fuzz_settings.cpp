// The settings loader over hostile text: load over the defaults, store, load the stored text over fresh
// defaults and store again. The two stored texts must be equal: what the program writes, it reads back whole.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session/settings.h"

namespace {

// One record for every load, zeroed and given the defaults afresh: a new record of 55 KiB for each load cost
// most of an input's time under the sanitizers.
std::string load_and_store(const char *text, size_t length) {
  static auto *s = static_cast<kestrin_settings *>(std::malloc(sizeof(kestrin_settings)));
  if (s == nullptr) std::abort();
  std::memset(s, 0, sizeof *s);
  kestrin_settings_defaults(s);
  kestrin_settings_load_text(s, text, length);
  std::string out(kestrin_settings_text(s, nullptr, 0), '\0');
  kestrin_settings_text(s, out.data(), out.size() + 1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string first = load_and_store(reinterpret_cast<const char *>(data), size);
  const std::string second = load_and_store(first.data(), first.size());
  if (first != second) {
    std::fprintf(stderr, "settings: the stored text reads back differently\n");
    std::abort();
  }
  return 0;
}
