// The settings loader over hostile text: load over the defaults, store, load the stored text over fresh
// defaults and store again. The two stored texts must be equal: what the program writes, it reads back whole.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "session/settings.h"

namespace {

struct settings_free {
  void operator()(kestrin_settings *s) const { std::free(s); }
};

std::string load_and_store(const char *text, size_t length) {
  std::unique_ptr<kestrin_settings, settings_free> s(
      static_cast<kestrin_settings *>(std::calloc(1, sizeof(kestrin_settings))));
  kestrin_settings_defaults(s.get());
  kestrin_settings_load_text(s.get(), text, length);
  std::string out(kestrin_settings_text(s.get(), nullptr, 0), '\0');
  kestrin_settings_text(s.get(), out.data(), out.size() + 1);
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
