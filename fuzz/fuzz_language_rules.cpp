// Fuzz target: the rules for translated texts, their check, the classic fit and the corrections, over hostile
// decoded texts. Every rule runs on the input's US, European and next texts into an output of the input's
// capacity, held in a buffer of exactly that size; an adapted text must end with its 0x00 inside the capacity.
// The European text is then corrected in place by both games' loaded corrections.
//
// Input: a 12-byte header, then the texts' bytes one after the other.
//   0  language (0 to 255: codes above 5 too)     1  capacity (bytes 1 and 2, little-endian, % 4100)
//   3  US text length (bytes 3, 4)    5  European text length (bytes 5, 6)
//   7  next text length (bytes 7, 8; 0xFFFF: none)   9  text identifier for the corrections (bytes 9, 10)
//   Text lengths are taken % 4097: a decoded text has at most 4096 bytes.
//   11 spare room the corrections get past the European text
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/language/language_corrections.h"
#include "engine/language/language_rules.h"
#include "input_reader.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "language rules: %s\n", what);
  std::abort();
}

// Exactly sized heap copies, so that the sanitizer sees any access outside them.
std::vector<uint8_t> exact(kestrin::fuzz::input_reader &in, size_t length) { return in.bytes(length); }

struct LoadedCorrections {
  kestrin_language_correction_set *games[2];
  LoadedCorrections() {
    for (uint32_t g = 0; g < 2; ++g) {
      games[g] = language_corrections_load(g + 1, nullptr, 0);
      if (games[g] == nullptr) fail("the compiled corrections do not load");
    }
  }
};

void adapt(uint32_t rule, uint32_t language, const std::vector<uint8_t> &us, const std::vector<uint8_t> &eu,
           const std::vector<uint8_t> *next, size_t capacity) {
  std::vector<uint8_t> out(capacity);
  size_t length = 0;
  const int result = language_rule_apply(rule, language, us.data(), us.size(), eu.data(), eu.size(),
                                         next != nullptr ? next->data() : nullptr, next != nullptr ? next->size() : 0,
                                         out.data(), out.size(), &length);
  if (result != 0) {
    if (length != 0) fail("a failed rule answered a length");
    return;
  }
  if (length == 0 || length > capacity || out[length - 1] != 0) fail("an adapted text is not whole");
  language_rule_check(rule, us.data(), us.size(), out.data(), length);
  language_text_fits(out.data(), length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static LoadedCorrections corrections;
  kestrin::fuzz::input_reader in{data, size};
  const uint32_t language = in.byte();
  const size_t capacity = in.word() % 4100;
  constexpr size_t text_max = 4096;
  const size_t us_length = in.word() % (text_max + 1), eu_length = in.word() % (text_max + 1);
  const size_t next_length = in.word();
  const uint32_t identifier = in.word();
  const size_t spare = in.byte();
  const std::vector<uint8_t> us = exact(in, us_length), eu = exact(in, eu_length);
  const std::vector<uint8_t> next = exact(in, next_length == 0xFFFF ? 0 : next_length % (text_max + 1));
  const std::vector<uint8_t> *next_text = next_length == 0xFFFF ? nullptr : &next;

  for (uint32_t rule = 0; rule <= language_rule_count; ++rule) {
    adapt(rule, language, us, eu, next_text, capacity);
    language_rule_check(rule, us.data(), us.size(), eu.data(), eu.size());
  }
  language_text_fits(eu.data(), eu.size());

  for (kestrin_language_correction_set *set : corrections.games) {
    std::vector<uint8_t> text(eu);
    text.resize(eu.size() + spare);
    size_t length = eu.size();
    const int result = language_correct(set, language, identifier, text.data(), &length, text.size());
    if (result < -1 || result > 1 || length > text.size()) fail("a correction left its text");
  }
  return 0;
}
