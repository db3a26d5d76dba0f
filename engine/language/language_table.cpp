/*
 * Turns the text of an exceptions table into an array of records and answers lookups on it.
 * Loading picks one of two compiled texts and hands it to the parser, which takes the ROM digest
 * from the first line that is not a comment and expands each later row into one record per text
 * item. A record is added only after comparison with those already held, so a lookup can stop at
 * its first match. One bad row fails the whole parse: the sentence goes to the caller's buffer and
 * the partly filled table is freed. The field readers work on views into the text, without copying
 * it.
 */
#include "engine/language/language_table.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/language/language.h"
#include "engine/language/language_config.h"
#include "engine/language/language_rules.h"

namespace {

// Must not be zero: add_row grows by doubling, and twice zero would leave no room for the row it
// then stores.
constexpr uint32_t first_capacity = 32;
constexpr size_t rom_line_length = 44;   // "rom", a tab and 40 hexadecimal digits
constexpr size_t eu_source_length = 10;  // "eu:TX_" and four hexadecimal digits
constexpr size_t key_max = sizeof(kestrin_language_table_row::key) - 1;

// The sentence is itself the format string, so it may hold one %u for the line and no other
// conversion. Sentences without it ignore the extra argument.
void say(char *message, size_t size, const char *sentence, uint32_t line = 0) {
  if (message != nullptr && size != 0) std::snprintf(message, size, sentence, line);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character is_hex accepted. Setting bit 0x20 folds upper case to lower, so 'B' becomes
// 'b' and gives 1 + 10 = 11.
uint32_t hex_value(char c) {
  if (c <= '9') return static_cast<uint32_t>(c - '0');
  return static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The source field of a row into the record's kind, European identifier, rule or key.
bool parse_source(std::string_view source, kestrin_language_table_row *row) {
  if (source == "english") {
    row->kind = kestrin_language_row_english;
    return true;
  }
  if (starts_with(source, "eu:TX_")) {
    row->kind = kestrin_language_row_eu;
    // The length is tested first, so the digits are exactly the four characters after the six of
    // the prefix.
    return source.size() == eu_source_length && language_hex4(source.substr(6), &row->european);
  }
  if (starts_with(source, "rule:")) {
    row->kind = kestrin_language_row_rule;
    const std::string_view name = source.substr(5);
    return language_rule_parse(name.data(), name.size(), &row->rule) == 0;
  }
  if (starts_with(source, "own:")) {
    row->kind = kestrin_language_row_own;
    const std::string_view key = source.substr(4);
    // At most 31 characters, which leaves the last byte of the 32 for the terminator.
    if (key.empty() || key.size() > key_max) return false;
    std::memcpy(row->key, key.data(), key.size());
    row->key[key.size()] = '\0';
    return true;
  }
  return false;
}

// Both ends are inclusive: 0100-0110 and 0110-0120 overlap in 0110, but only count as overlapping
// when the rows also share a language bit.
bool overlaps(const kestrin_language_table_row &a, const kestrin_language_table_row &b) {
  return (a.languages & b.languages) != 0 && a.first <= b.last && b.first <= a.last;
}

int add_row(kestrin_language_table *table, const kestrin_language_table_row &row) {
  if (table->count == table->capacity) {
    const uint32_t capacity = table->capacity * 2;
    void *grown = std::realloc(table->rows, sizeof(kestrin_language_table_row) * capacity);
    // On failure realloc leaves the old block alone and the table still points at it, so
    // language_table_free can release it.
    if (grown == nullptr) return -1;
    table->rows = static_cast<kestrin_language_table_row *>(grown);
    table->capacity = capacity;
  }
  table->rows[table->count++] = row;
  return 0;
}

// Four hexadecimal digits at `at`, followed by the field's end or one of `ends`.
bool identifier_at(std::string_view field, size_t at, std::string_view ends, uint32_t *value) {
  // The length test comes before substr, so a field that ends early is refused rather than read
  // short.
  if (at + 4 > field.size() || !language_hex4(field.substr(at, 4), value)) return false;
  return at + 4 == field.size() || ends.find(field[at + 4]) != std::string_view::npos;
}

// The texts field of a row, item by item, each checked against every record before it and added. 0, or -1
// with the sentence said.
int parse_texts(kestrin_language_table *table, std::string_view texts, kestrin_language_table_row row, uint32_t line,
                char *message, size_t size) {
  bool any = false;
  size_t at = 0;
  // Traced on "0100 0200-0203": the first item gives 0100 to 0100 and leaves `at` on the space;
  // the second reads 0200, finds the dash, reads 0203 and ends at 14, the field's length. `row` is
  // a private copy whose kind, languages and source stay the same while first and last change with
  // each item.
  while (at < texts.size()) {
    if (texts[at] == ' ') {
      ++at;
      continue;
    }
    if (!identifier_at(texts, at, " -", &row.first)) {
      say(message, size, "the table's row %u names a text that is not one", line);
      return -1;
    }
    at += 4;
    row.last = row.first;
    if (at < texts.size() && texts[at] == '-') {
      if (!identifier_at(texts, at + 1, " ", &row.last) || row.last < row.first) {
        say(message, size, "the table's row %u has a range that is not one", line);
        return -1;
      }
      // The dash and its four digits.
      at += 5;
    }
    // Items of this same row are already in the table by now, so a text repeated within one row is
    // refused as well.
    for (uint32_t i = 0; i < table->count; ++i) {
      if (overlaps(table->rows[i], row)) {
        say(message, size, "the table's row %u names a text and a language a row before it names", line);
        return -1;
      }
    }
    if (add_row(table, row) != 0) {
      say(message, size, "out of memory");
      return -1;
    }
    any = true;
  }
  // Reached with an empty field or one of spaces only.
  if (!any) {
    say(message, size, "the table's row %u names no text", line);
    return -1;
  }
  return 0;
}

// One row after the "rom" line. 0, or -1 with the sentence said.
int parse_row(kestrin_language_table *table, std::string_view line, uint32_t number, char *message, size_t size) {
  std::string_view rest = line, texts, languages, source, why;
  kestrin_language_table_row row{};
  // Each of the three calls must find a tab, so a row with fewer than three tabs fails here. The
  // fourth field may end the line, which is why its result is not looked at below.
  const bool fields = language_next_field(&rest, &texts) && language_next_field(&rest, &languages) &&
                      language_next_field(&rest, &source);
  language_next_field(&rest, &why);  // anything after a fourth tab is not read
  // The fourth field is not stored, but a row that leaves it empty is refused.
  if (!fields || why.empty() || language_european_languages(languages, &row.languages) != 0 ||
      !parse_source(source, &row)) {
    say(message, size, "the table's row %u is not one", number);
    return -1;
  }
  return parse_texts(table, texts, row, number, message, size);
}

kestrin_language_table *new_table() {
  // Zeroed memory gives a count of 0, and the rows beyond the count are never read, so they can
  // stay uninitialised.
  auto *table = static_cast<kestrin_language_table *>(std::calloc(1, sizeof(kestrin_language_table)));
  if (table == nullptr) return nullptr;
  table->rows =
      static_cast<kestrin_language_table_row *>(std::malloc(sizeof(kestrin_language_table_row) * first_capacity));
  if (table->rows == nullptr) {
    std::free(table);
    return nullptr;
  }
  table->capacity = first_capacity;
  return table;
}

}  // namespace

bool language_line_reader::next(std::string_view *line) {
  // `at` may stand one past the end after a last line without a line feed. A text that ends in a
  // line feed yields no extra empty line: "a\n" gives "a" and then false.
  if (at >= text.size()) return false;
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  *line = text.substr(at, end - at);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  at = end + 1;
  ++number;
  return true;
}

bool language_line_is_comment(std::string_view line) { return line.empty() || line.front() == '#'; }

// The last field of a line comes back with false, so a caller must read `field` even then; `rest`
// is left empty.
bool language_next_field(std::string_view *rest, std::string_view *field) {
  const size_t tab = rest->find('\t');
  if (tab == std::string_view::npos) {
    *field = *rest;
    *rest = {};
    return false;
  }
  *field = rest->substr(0, tab);
  rest->remove_prefix(tab + 1);
  return true;
}

bool language_hex4(std::string_view text, uint32_t *value) {
  if (text.size() != 4) return false;
  uint32_t v = 0;
  for (const char c : text) {
    if (!is_hex(c)) return false;
    // Each digit shifts the earlier ones up by four bits: "01a0" gives 0x1A0, or 416. `value` is
    // written only when all four digits are good.
    v = v << 4 | hex_value(c);
  }
  *value = v;
  return true;
}

int language_european_languages(std::string_view field, uint32_t *mask) {
  if (field == "all") {
    *mask = kestrin_language_european_mask;
    return 0;
  }
  uint32_t languages = 0;
  // The test follows the split, so an empty field, a doubled comma and a trailing comma each
  // produce an empty item and are refused. A repeated code only sets its bit again.
  for (;;) {
    const size_t comma = field.find(',');
    const std::string_view item = field.substr(0, comma);
    uint32_t language = 0;
    if (item.empty() || item.size() > 7 || language_code_parse(item, &language) != 0 || language == 0) return -1;
    languages |= 1u << language;
    if (comma == std::string_view::npos) break;
    field.remove_prefix(comma + 1);
  }
  *mask = languages;
  return 0;
}

// Ranges are kept in the order written and are not compared with one another. The count is written
// only on success, while the arrays may already hold entries when -1 is returned.
int language_text_ranges(std::string_view field, uint32_t first[language_text_ranges_max],
                         uint32_t last[language_text_ranges_max], uint32_t *count) {
  constexpr size_t field_max = 255;
  if (field.size() > field_max) return -1;
  uint32_t n = 0;
  size_t at = 0;
  while (at < field.size()) {
    if (field[at] == ' ') {
      ++at;
      continue;
    }
    uint32_t a = 0, b = 0;
    // The limit is tested before anything is stored, so a seventeenth entry fails instead of
    // writing past the arrays.
    if (n == language_text_ranges_max || !identifier_at(field, at, " -", &a)) return -1;
    at += 4;
    b = a;
    if (at < field.size() && field[at] == '-') {
      if (!identifier_at(field, at + 1, " ", &b) || b < a) return -1;
      at += 5;
    }
    first[n] = a;
    last[n] = b;
    ++n;
  }
  if (n == 0) return -1;
  *count = n;
  return 0;
}

#if KESTRIN_TEST_SEAMS
namespace {
char seam_table_rom[41] = "";
}  // namespace

void kestrin_language_seam_table_rom(const char *digest) {
  std::snprintf(seam_table_rom, sizeof seam_table_rom, "%s", digest ? digest : "");
}
#endif

kestrin_language_table *language_table_load(uint32_t game, char *message, size_t size) {
  if (game != 1 && game != 2) {
    say(message, size, "no table of exceptions for this game");
    return nullptr;
  }
  kestrin_language_table *table =
      language_table_parse(game == 1 ? kestrin_language_exceptions_ages : kestrin_language_exceptions_seasons, message,
                           size);
#if KESTRIN_TEST_SEAMS
  // Both arrays are 41 bytes, so the terminator is copied along with the digest.
  if (table && seam_table_rom[0]) std::memcpy(table->rom, seam_table_rom, sizeof table->rom);
#endif
  return table;
}

namespace {

// Reads every line into the table; 0, or -1 with the sentence said.
int parse_lines(kestrin_language_table *table, std::string_view text, char *message, size_t size) {
  // The loop has two states: until a digest is pinned, a line that is no comment must be the "rom"
  // line; afterwards every such line is parsed as a row. A second "rom" line would therefore be
  // read as a row and refused for its missing fields.
  language_line_reader reader{text};
  bool pinned = false;
  std::string_view line;
  while (reader.next(&line)) {
    if (language_line_is_comment(line)) continue;
    if (pinned) {
      if (parse_row(table, line, reader.number, message, size) != 0) return -1;
      continue;
    }
    if (line.size() != rom_line_length || !starts_with(line, "rom\t")) {
      say(message, size, "the table's first row does not pin its European ROM");
      return -1;
    }
    std::memcpy(table->rom, line.data() + 4, rom_line_length - 4);
    table->rom[rom_line_length - 4] = '\0';
    pinned = true;
  }
  if (!pinned) {
    say(message, size, "the table does not pin its European ROM");
    return -1;
  }
  return 0;
}

}  // namespace

kestrin_language_table *language_table_parse(const char *text, char *message, size_t size) {
  kestrin_language_table *table = new_table();
  if (table == nullptr) {
    say(message, size, "out of memory");
    return nullptr;
  }
  // A null text is read as an empty one and fails with the sentence about the missing pin.
  if (parse_lines(table, text != nullptr ? std::string_view(text) : std::string_view(), message, size) != 0) {
    language_table_free(table);
    return nullptr;
  }
  return table;
}

const char *language_table_rom(const kestrin_language_table *table) { return table->rom; }

int language_table_find(const kestrin_language_table *table, uint32_t language, uint32_t identifier,
                        kestrin_language_table_row *row) {
  // Shifting a 32-bit value by 32 or more is undefined, so such a language is answered as not
  // found.
  if (language >= 32) return 0;
  // `row` is left untouched when nothing matches.
  for (uint32_t i = 0; i < table->count; ++i) {
    const kestrin_language_table_row &r = table->rows[i];
    if ((r.languages >> language & 1) != 0 && r.first <= identifier && identifier <= r.last) {
      *row = r;
      return 1;
    }
  }
  return 0;
}

void language_table_tally(const kestrin_language_table *table, uint32_t counts[8]) {
  for (int k = 0; k < 8; ++k) counts[k] = 0;
  for (uint32_t i = 0; i < table->count; ++i) {
    const kestrin_language_table_row &r = table->rows[i];
    const uint32_t languages = static_cast<uint32_t>(std::popcount(r.languages & kestrin_language_european_mask));
    // A row for two languages over 0100-0103 adds 2 * 4 = 8. The bound on the kind keeps the index
    // inside the eight counts.
    if (r.kind < 8) counts[r.kind] += languages * (r.last - r.first + 1);
  }
}

void language_table_free(kestrin_language_table *table) {
  if (table == nullptr) return;
  // The rows go first, because their pointer is stored in the table.
  std::free(table->rows);
  std::free(table);
}
