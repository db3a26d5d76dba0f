/*
 * Turns the corrections table into one game's rows and replaces their phrases in encoded texts.
 * Loading checks each line up to the first malformed one, keeps the rows of the wanted game in
 * table order and sets up a counter for each. Correcting then runs the rows naming a text and
 * language over the caller's buffer, each on what the one before left, and counts the texts
 * changed in the set. A set must therefore be loaded before use, is changed by correcting, and is
 * freed once at the end.
 */
#include "engine/language/language_corrections.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/language/language.h"
#include "engine/language/language_config.h"
#include "engine/language/language_own.h"

namespace {

// The sentence is used as a format with the line always passed; one without %u simply ignores it.
void say(char *message, size_t size, const char *sentence, uint32_t line = 0) {
  if (message != nullptr && size != 0) std::snprintf(message, size, sentence, line);
}

bool is_command(uint8_t byte) { return byte >= 0x02 && byte <= 0x0F; }
bool is_letter(uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte >= 0x80; }

// A command on the last byte has no parameter and counts as one byte, so stepping never passes the
// end. In 0x0C 0x41 the 0x41 is a parameter, not the letter A.
size_t element_size(const uint8_t *bytes, size_t length, size_t at) {
  return is_command(bytes[at]) && at + 1 < length ? 2 : 1;
}

// The start of the last element of a phrase.
size_t last_element(const uint8_t *bytes, size_t length) {
  size_t last = 0;
  for (size_t at = 0; at < length; at += element_size(bytes, length, at)) last = at;
  return last;
}

// The element at `at` is one byte and a letter.
bool one_byte_letter(const uint8_t *bytes, size_t length, size_t at) {
  return element_size(bytes, length, at) == 1 && is_letter(bytes[at]);
}

// An encoded phrase of one byte or more into a row's field (at most 127 bytes and the 0x00).
bool encode_phrase(std::string_view text, uint8_t *field, uint64_t *length) {
  size_t encoded = 0;
  // The encoded size includes the closing 0x00, so less than 2 means an empty phrase. An empty
  // phrase to look for would match everywhere without using up any text.
  if (language_text_encode(text.data(), text.size(), field, language_correction_phrase_max, &encoded) != 0 ||
      encoded < 2)
    return false;
  *length = encoded - 1;
  return true;
}

// One row of the table; false when it is not one. *game is 1 or 2 by its first field.
bool parse_row(std::string_view line, kestrin_language_correction_row *row, uint32_t *game) {
  std::string_view rest = line, fields[5];
  for (int i = 0; i < 4; ++i) {
    if (!language_next_field(&rest, &fields[i])) return false;
  }
  language_next_field(&rest, &fields[4]);  // the sixth field, the why, may be missing
  // An empty replacement is refused too, so a row can change a phrase but not delete it.
  for (const std::string_view &field : fields) {
    if (field.empty()) return false;
  }
  if (fields[0] == "ages") {
    *game = 1;
  } else if (fields[0] == "seasons") {
    *game = 2;
  } else {
    return false;
  }
  return language_text_ranges(fields[1], row->first, row->last, &row->range_count) == 0 &&
         language_european_languages(fields[2], &row->languages) == 0 &&
         encode_phrase(fields[3], row->from, &row->from_length) && encode_phrase(fields[4], row->to, &row->to_length);
}

bool names(const kestrin_language_correction_row &row, uint32_t language, uint32_t identifier) {
  // The bound comes first because shifting a 32-bit value by 32 or more is undefined.
  if (language >= 32 || (row.languages >> language & 1) == 0) return false;
  for (uint32_t i = 0; i < row.range_count; ++i) {
    if (row.first[i] <= identifier && identifier <= row.last[i]) return true;
  }
  return false;
}

// A match of the row's phrase at `at`, an element that is not a command, `before` the start of the element
// before it (or none).
bool matches(const kestrin_language_correction_row &row, const uint8_t *text, size_t length, size_t at,
             const size_t *before) {
  const size_t n = row.from_length;
  // The caller keeps at below length, so the subtraction cannot wrap.
  if (n > length - at || std::memcmp(text + at, row.from, n) != 0) return false;
  // Looking at the whole element before, not the byte before, lets a word match right after a
  // command whose parameter has a letter's value.
  if (is_letter(row.from[0]) && before != nullptr && one_byte_letter(text, length, *before)) return false;
  const bool ends_with_letter = one_byte_letter(row.from, n, last_element(row.from, n));
  return !ends_with_letter || at + n == length || !is_letter(text[at + n]);
}

// Replaces every match of one row in the text; the number replaced, or -1 past the capacity.
int apply_row(const kestrin_language_correction_row &row, uint8_t *text, size_t *length, size_t capacity) {
  int replaced = 0;
  size_t at = 0, before = 0;
  bool has_before = false;
  while (at < *length) {
    const size_t size = element_size(text, *length, at);
    if (size == 2 || !matches(row, text, *length, at, has_before ? &before : nullptr)) {
      before = at;
      has_before = true;
      at += size;
      continue;
    }
    const size_t from = row.from_length, to = row.to_length;
    // Written as subtractions so that no sum can overflow. With capacity 10, length 9, from 3 and
    // to 5, 6 bytes remain and 4 are free, so the result is -1.
    if (*length - from > capacity || capacity - (*length - from) < to) return -1;
    // The tail moves first, or a longer replacement would overwrite it. Bytes from *length on,
    // such as a closing 0x00, are not moved along.
    std::memmove(text + at + to, text + at + from, *length - at - from);
    std::memcpy(text + at, row.to, to);
    *length = *length - from + to;
    // The scan goes on behind the replacement, so a correction containing its own phrase cannot
    // repeat forever, yet the next match is still checked against the replacement's last letter.
    before = at + last_element(row.to, to);
    has_before = true;
    at += to;
    ++replaced;
  }
  return replaced;
}

// Appends a kept row, growing the rows by doubling; -1 when memory is short.
int add_row(kestrin_language_correction_set *set, const kestrin_language_correction_row &row) {
  const uint32_t n = set->row_count;
  // No capacity is stored: the rows are full exactly when their count is 0 or a power of two,
  // giving room for 1, 2, 4, 8 and so on. When growing fails, the old rows stay in the set for its
  // owner to free.
  if (n == 0 || std::has_single_bit(n)) {
    void *grown = std::realloc(set->rows, sizeof(kestrin_language_correction_row) * (n == 0 ? 1 : 2 * n));
    if (grown == nullptr) return -1;
    set->rows = static_cast<kestrin_language_correction_row *>(grown);
  }
  set->rows[set->row_count++] = row;
  return 0;
}

}  // namespace

kestrin_language_correction_set *language_corrections_parse(const char *table, uint32_t game, char *message,
                                                            size_t size) {
  auto *set = static_cast<kestrin_language_correction_set *>(std::calloc(1, sizeof(kestrin_language_correction_set)));
  if (set == nullptr) {
    say(message, size, "out of memory");
    return nullptr;
  }
  language_line_reader reader{table != nullptr ? std::string_view(table) : std::string_view()};
  std::string_view line;
  bool short_of_memory = false;
  while (!short_of_memory && reader.next(&line)) {
    if (language_line_is_comment(line)) continue;
    kestrin_language_correction_row row{};
    uint32_t row_game = 0;
    // Checked before the game is compared, so a bad row of the other game fails the load as well.
    if (!parse_row(line, &row, &row_game)) {
      say(message, size, "the corrections' row %u is not one", reader.number);
      language_corrections_free(set);
      return nullptr;
    }
    short_of_memory = row_game == game && add_row(set, row) != 0;
  }
  // One counter more than rows, because a request for zero bytes may return null, which would pass
  // for a lack of memory when no row was kept.
  set->applied = static_cast<uint32_t *>(std::calloc(set->row_count + 1, sizeof(uint32_t)));
  if (short_of_memory || set->applied == nullptr) {
    say(message, size, "out of memory");
    language_corrections_free(set);
    return nullptr;
  }
  return set;
}

kestrin_language_correction_set *language_corrections_load(uint32_t game, char *message, size_t size) {
  return language_corrections_parse(kestrin_language_corrections, game, message, size);
}

int language_correct(kestrin_language_correction_set *corrections, uint32_t language, uint32_t identifier,
                     uint8_t *text, size_t *length, size_t capacity) {
  int changed = 0;
  for (uint32_t r = 0; r < corrections->row_count; ++r) {
    const kestrin_language_correction_row &row = corrections->rows[r];
    if (!names(row, language, identifier)) continue;
    const int replaced = apply_row(row, text, length, capacity);
    // Rows applied before this one keep their counts even though the text is given up.
    if (replaced < 0) return -1;
    if (replaced > 0) {
      // Counts the text once, however many matches the row replaced in it.
      ++corrections->applied[r];
      changed = 1;
    }
  }
  return changed;
}

void language_corrections_refuse(kestrin_language_correction_set *corrections) { ++corrections->refused; }

uint32_t language_corrections_count(const kestrin_language_correction_set *corrections) {
  return corrections->row_count;
}

uint32_t language_corrections_named(const kestrin_language_correction_set *corrections, uint32_t row) {
  if (row >= corrections->row_count) return 0;
  const kestrin_language_correction_row &r = corrections->rows[row];
  // Both ends belong to a range: 2f10-2f12 gives 3 texts, and for one language the row names 3
  // pairs.
  uint32_t texts = 0;
  for (uint32_t i = 0; i < r.range_count; ++i) texts += r.last[i] - r.first[i] + 1;
  return texts * static_cast<uint32_t>(std::popcount(r.languages));
}

uint32_t language_corrections_applied(const kestrin_language_correction_set *corrections, uint32_t row) {
  return row < corrections->row_count ? corrections->applied[row] : 0;
}

uint32_t language_corrections_refused(const kestrin_language_correction_set *corrections) {
  return corrections->refused;
}

void language_corrections_free(kestrin_language_correction_set *corrections) {
  if (corrections == nullptr) return;
  std::free(corrections->rows);
  std::free(corrections->applied);
  std::free(corrections);
}
