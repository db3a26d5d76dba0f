// Fuzz target: the readers of the language tables' text. The input is parsed as a table of exceptions, as a
// corrections table for each game, and encoded as the text syntax into an output of exactly the input's
// encoded room; what a parser answers must hold together.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/language/language_corrections.h"
#include "engine/language/language_own.h"
#include "engine/language/language_table.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "language tables: %s\n", what);
  std::abort();
}

void exceptions(const std::string &text) {
  char message[128] = "";
  kestrin_language_table *table = language_table_parse(text.c_str(), message, sizeof message);
  if (table == nullptr) {
    if (message[0] == '\0') fail("a refused table says nothing");
    return;
  }
  for (uint32_t i = 0; i < table->count; ++i) {
    const kestrin_language_table_row &row = table->rows[i];
    if (row.first > row.last || row.last > 0xFFFF || (row.languages & ~0x3Eu) != 0) fail("a row out of range");
    // No two rows share a text and a language: the row's own first text in its first language finds it.
    kestrin_language_table_row found{};
    const auto language = static_cast<uint32_t>(std::countr_zero(row.languages));
    if (language_table_find(table, language, row.first, &found) != 1 || found.first != row.first ||
        found.last != row.last)
      fail("a row is not found");
  }
  uint32_t counts[8];
  language_table_tally(table, counts);
  language_table_free(table);
}

void corrections(const std::string &text) {
  for (uint32_t game = 1; game <= 2; ++game) {
    char message[128] = "";
    kestrin_language_correction_set *set = language_corrections_parse(text.c_str(), game, message, sizeof message);
    if (set == nullptr) {
      if (message[0] == '\0') fail("refused corrections say nothing");
      continue;
    }
    for (uint32_t r = 0; r < language_corrections_count(set); ++r) {
      const kestrin_language_correction_row &row = set->rows[r];
      if (row.from_length == 0 || row.from_length > 127 || row.to_length > 127) fail("a phrase out of range");
      language_corrections_named(set, r);
    }
    language_corrections_free(set);
  }
}

void encode(const std::string &text) {
  std::vector<uint8_t> out(text.size() * 2 + 1);
  size_t length = 0;
  if (language_text_encode(text.data(), text.size(), out.data(), out.size(), &length) != 0) return;
  if (length == 0 || out[length - 1] != 0) fail("an encoded text does not end with its 0x00");
  // The same text in exactly its room encodes, and one byte less does not.
  std::vector<uint8_t> tight(length);
  size_t again = 0;
  if (language_text_encode(text.data(), text.size(), tight.data(), tight.size(), &again) != 0 || again != length)
    fail("an encoded text does not fit its own length");
  std::vector<uint8_t> short_of_one(length - 1);
  if (language_text_encode(text.data(), text.size(), short_of_one.data(), short_of_one.size(), &again) == 0)
    fail("an encoded text fits one byte less");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  exceptions(text);
  corrections(text);
  encode(text);
  return 0;
}
