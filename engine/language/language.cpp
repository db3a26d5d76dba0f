/*
 * Turns language and source numbers into names by array position, and codes into numbers by linear
 * search.
 */
#include "engine/language/language.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<const char *, kestrin_language_count> codes = {"en", "en-eu", "fr", "de", "it", "es"};
constexpr std::array<const char *, 8> source_names = {"same", "moved",   "adapted", "own",
                                                      "kept", "refused", "missing", "fan"};

}  // namespace

const char *kestrin_language_code(uint32_t language) { return language < codes.size() ? codes[language] : "?"; }

int language_code_parse(std::string_view text, uint32_t *out) {
  for (uint32_t n = 0; n < codes.size(); ++n) {
    if (text == codes[n]) {
      *out = n;
      return 0;
    }
  }
  // Without a match, *out keeps the value the caller had there.
  return -1;
}

int kestrin_language_parse(const char *text, uint32_t *out) {
  // Tested first, since strlen of a null pointer is undefined.
  if (text == nullptr) return -1;
  return language_code_parse(std::string_view(text, std::strlen(text)), out);
}

// Unsigned 0 - 1 would wrap to 4294967295, so 0 shares index 0 with language 1.
uint32_t language_european_index(uint32_t language) { return language == 0 ? 0 : language - 1; }

const char *kestrin_language_source_name(uint32_t source) {
  return source < source_names.size() ? source_names[source] : "?";
}
