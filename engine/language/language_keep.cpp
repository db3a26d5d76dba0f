/*
 * Turns a table of kept texts into rows, answers whether a text is kept in a language, and hashes
 * a text layout together with its table. Parsing goes line by line, each good row being appended
 * to one heap array that language_keep_has later scans in order. It is all or nothing: a bad row
 * or a lack of memory frees what was read and leaves a sentence for the caller. Loading by kind
 * and the digest take their text from the same lookup, so a change to a table changes its digest
 * too.
 */
#include "engine/language/language_keep.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "engine/language/language.h"
#include "engine/language/language_config.h"
#include "game/sha1.h"

namespace {

// One bit for each language code below the count; the shift holds only while that count is below
// 32.
constexpr uint32_t every_language = (1u << kestrin_language_count) - 1;
constexpr size_t code_max = 7;
constexpr uint32_t layout_revision = 3;

// The value is passed even to a sentence without %u, where snprintf ignores it.
void say(char *message, size_t size, const char *sentence, uint32_t line = 0) {
  if (message != nullptr && size != 0) std::snprintf(message, size, sentence, line);
}

// "all", or codes separated by commas: a comma may end the field after a code, never begin it or follow another.
bool parse_languages(std::string_view field, uint32_t *mask) {
  if (field == "all") {
    *mask = every_language;
    return true;
  }
  uint32_t languages = 0;
  while (!field.empty()) {
    const size_t comma = field.find(',');
    const std::string_view item = field.substr(0, comma);
    uint32_t language = 0;
    // An empty item means a leading or doubled comma: with codes a and b, "a,,b" fails at its
    // second item. After "a," nothing is left, so the loop ends and the field passes.
    if (item.empty() || item.size() > code_max || language_code_parse(item, &language) != 0) return false;
    languages |= 1u << language;
    if (comma == std::string_view::npos) break;
    field.remove_prefix(comma + 1);
  }
  *mask = languages;
  return languages != 0;
}

bool parse_row(std::string_view line, kestrin_language_keep_row *row) {
  std::string_view rest = line, texts, languages, why;
  if (!language_next_field(&rest, &texts) || !language_next_field(&rest, &languages)) return false;
  language_next_field(&rest, &why);  // a further tab and text after it are not read
  if (texts.empty() || languages.empty() || why.empty()) return false;
  return language_text_ranges(texts, row->first, row->last, &row->range_count) == 0 &&
         parse_languages(languages, &row->languages);
}

// Appends a row, doubling the rows' room; false without memory.
bool add_row(kestrin_language_keep *keep, uint32_t *capacity, const kestrin_language_keep_row &row) {
  // The capacity lives in parse_lines, as the table itself keeps only its count. It goes 8, 16, 32
  // and so on.
  if (keep->count == *capacity) {
    const uint32_t grown_capacity = *capacity == 0 ? 8 : *capacity * 2;
    void *grown = std::realloc(keep->rows, sizeof(kestrin_language_keep_row) * grown_capacity);
    // keep->rows still holds the old block here, so language_keep_free can release it.
    if (grown == nullptr) return false;
    keep->rows = static_cast<kestrin_language_keep_row *>(grown);
    *capacity = grown_capacity;
  }
  keep->rows[keep->count++] = row;
  return true;
}

// Every row into the table; false with the sentence said.
bool parse_lines(kestrin_language_keep *keep, std::string_view text, char *message, size_t size) {
  language_line_reader reader{text};
  uint32_t capacity = 0;
  std::string_view line;
  while (reader.next(&line)) {
    if (language_line_is_comment(line)) continue;
    kestrin_language_keep_row row{};
    if (!parse_row(line, &row)) {
      say(message, size, "the compact text's kept texts: row %u is not one", reader.number);
      return false;
    }
    if (!add_row(keep, &capacity, row)) {
      say(message, size, "out of memory");
      return false;
    }
  }
  return true;
}

}  // namespace

kestrin_language_keep *language_keep_parse(const char *text, char *message, size_t size) {
  // Zeroed memory gives a count of 0 and null rows, which the first realloc and an early free both
  // accept.
  auto *keep = static_cast<kestrin_language_keep *>(std::calloc(1, sizeof(kestrin_language_keep)));
  if (keep == nullptr) {
    say(message, size, "out of memory");
    return nullptr;
  }
  if (!parse_lines(keep, text != nullptr ? std::string_view(text) : std::string_view(), message, size)) {
    language_keep_free(keep);
    return nullptr;
  }
  return keep;
}

const char *language_keep_table(uint32_t kind) {
  static const char *const tables[] = {kestrin_vwf_keep_ages, kestrin_vwf_keep_seasons, kestrin_vwf_keep_moonrise,
                                       kestrin_vwf_keep_temple, kestrin_vwf_keep_kinomi};
  // Kinds count from 1, so kind 1 reads index 0; kinds 0 and 6 fall outside and get the empty
  // text.
  return kind >= 1 && kind <= std::size(tables) ? tables[kind - 1] : "";
}

kestrin_language_keep *language_keep_load(uint32_t kind, char *message, size_t size) {
  return language_keep_parse(language_keep_table(kind), message, size);
}

int language_keep_has(const kestrin_language_keep *keep, uint32_t language, uint32_t identifier) {
  // Languages are bits of a 32-bit mask, and a shift by 32 or more is undefined.
  if (keep == nullptr || language >= 32) return 0;
  for (uint32_t r = 0; r < keep->count; ++r) {
    const kestrin_language_keep_row &row = keep->rows[r];
    if ((row.languages >> language & 1) == 0) continue;
    for (uint32_t i = 0; i < row.range_count && i < language_text_ranges_max; ++i)
      if (row.first[i] <= identifier && identifier <= row.last[i]) return 1;
  }
  return 0;
}

void language_keep_free(kestrin_language_keep *keep) {
  if (keep == nullptr) return;
  std::free(keep->rows);
  std::free(keep);
}

void kestrin_language_layout_digest(const kestrin_text_layout *layout, uint32_t kind, char *out) {
  char head[96];
  char suffix[48] = "";
  if (layout != nullptr) {
    const bool other_lines = layout->lines != 0 && layout->lines != 2;
    if (other_lines)
      std::snprintf(suffix, sizeof suffix, "%s lines %u", layout->classic != 0 ? " fixed" : "", layout->lines);
    else if (layout->classic != 0)
      std::snprintf(suffix, sizeof suffix, " fixed");
  }
  // The longest possible head is 49 characters, so nothing is cut and head_length can serve as the
  // byte count.
  const int head_length = std::snprintf(head, sizeof head, "layout %u width %u%s\n", layout_revision,
                                        layout != nullptr ? layout->pixels : 0u, suffix);
  const char *table = language_keep_table(kind);
  const size_t table_length = std::strlen(table);
  auto *bytes = static_cast<char *>(std::malloc(static_cast<size_t>(head_length) + table_length));
  if (bytes == nullptr) {
    std::memset(out, '0', 40);
    out[40] = '\0';
    return;
  }
  // Neither terminator is copied, so the hash covers the characters alone.
  std::memcpy(bytes, head, static_cast<size_t>(head_length));
  std::memcpy(bytes + head_length, table, table_length);
  kestrin_sha1_hex(bytes, static_cast<size_t>(head_length) + table_length, out);
  std::free(bytes);
}
