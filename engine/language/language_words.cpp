#include "engine/language/language_words.h"

#include <cstdlib>
#include <cstring>

#include "engine/language/language_wrap.h"

namespace {

constexpr uint32_t hyphenated_first = 64;
constexpr uint32_t whole_first = 1024;
constexpr uint8_t hyphen = '-';
constexpr uint8_t line_break = 0x01;

bool is_command(uint8_t byte) { return byte >= 0x02 && byte <= 0x0F; }

uint8_t lower_ascii(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte | 0x20) : byte; }

uint32_t fnv1a32(const uint8_t *bytes, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// An entry (zero-terminated) equal to the word of exactly length bytes; a word holding a zero byte is never one.
bool same_word(const uint8_t *entry, const uint8_t *word, size_t length) {
  return std::memchr(entry, 0, length) == nullptr && entry[length] == 0 && std::memcmp(entry, word, length) == 0;
}

// The slot holding the word (already lowered) or the empty slot where it belongs. The table is never full.
uint32_t whole_slot(const language_words &words, const uint8_t *word, size_t length) {
  const uint32_t mask = words.whole_capacity - 1;
  uint32_t slot = fnv1a32(word, length) & mask;
  while (words.whole[slot][0] != 0 && !same_word(words.whole[slot], word, length)) slot = (slot + 1) & mask;
  return slot;
}

// Makes the table capacity slots and places every word again; false (the table as it was) without memory.
bool grow_whole(language_words *words, uint32_t capacity) {
  auto *slots = static_cast<uint8_t(*)[language_word_size]>(std::calloc(capacity, language_word_size));
  if (slots == nullptr) return false;
  language_words grown = *words;
  grown.whole = slots;
  grown.whole_capacity = capacity;
  for (uint32_t i = 0; i < words->whole_capacity; ++i) {
    const uint8_t *word = words->whole[i];
    if (word[0] == 0) continue;
    std::memcpy(slots[whole_slot(grown, word, std::strlen(reinterpret_cast<const char *>(word)))], word,
                language_word_size);
  }
  std::free(words->whole);
  *words = grown;
  return true;
}

bool hyphenated_present(const language_words &words, const uint8_t *word, size_t length) {
  for (uint32_t i = 0; i < words.hyphenated_count; ++i)
    if (same_word(words.hyphenated[i], word, length)) return true;
  return false;
}

// Appends a hyphenated word of 1 to 23 bytes once; false when memory is short.
bool add_hyphenated(language_words *words, const uint8_t *word, size_t length) {
  if (hyphenated_present(*words, word, length)) return true;
  if (words->hyphenated_count == words->hyphenated_capacity) {
    const uint32_t capacity = words->hyphenated_capacity == 0 ? hyphenated_first : words->hyphenated_capacity * 2;
    void *grown = std::realloc(words->hyphenated, static_cast<size_t>(capacity) * language_word_size);
    if (grown == nullptr) return false;
    words->hyphenated = static_cast<uint8_t(*)[language_word_size]>(grown);
    words->hyphenated_capacity = capacity;
  }
  uint8_t *entry = words->hyphenated[words->hyphenated_count++];
  std::memset(entry, 0, language_word_size);
  std::memcpy(entry, word, length);
  return true;
}

// The first pass: maximal runs of letters as words written whole, but for the halves of a word broken by a
// hyphen at a line's end. Commands are stepped over with their parameter, so a parameter byte is never a letter,
// a hyphen or a line break.
void learn_whole(kestrin_language_wrap *wrap, const uint8_t *text, size_t length) {
  bool after_broken_hyphen = false;  // the last two elements were a hyphen character and a line break
  bool last_hyphen = false;          // the last element was a hyphen character
  size_t i = 0;
  while (i < length) {
    const uint8_t byte = text[i];
    if (is_command(byte)) {
      i += 2;
      after_broken_hyphen = last_hyphen = false;
      continue;
    }
    if (!language_is_letter(byte)) {
      after_broken_hyphen = last_hyphen && byte == line_break;
      last_hyphen = byte == hyphen;
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < length && language_is_letter(text[i])) ++i;
    const bool broken_after = i + 1 < length && text[i] == hyphen && text[i + 1] == line_break;
    if (!broken_after && !after_broken_hyphen) language_wrap_write_whole(wrap, text + start, i - start);
    after_broken_hyphen = last_hyphen = false;
  }
}

// The second pass: runs of letters and hyphens starting at a letter that hold a hyphen followed by a letter. When
// memory runs out the rest of the text is not learned.
void learn_hyphenated(language_words *words, const uint8_t *text, size_t length) {
  size_t i = 0;
  while (i < length) {
    const uint8_t byte = text[i];
    if (is_command(byte)) {
      i += 2;
      continue;
    }
    if (!language_is_letter(byte)) {
      ++i;
      continue;
    }
    const size_t start = i;
    bool inner_hyphen = false;
    while (i < length && (language_is_letter(text[i]) || text[i] == hyphen)) {
      if (text[i] == hyphen && i + 1 < length && language_is_letter(text[i + 1])) inner_hyphen = true;
      ++i;
    }
    if (inner_hyphen && i - start <= language_word_max && !add_hyphenated(words, text + start, i - start)) return;
  }
}

}  // namespace

bool language_is_letter(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= 0x80 && byte <= 0x91) ||
         (byte >= 0xA0 && byte <= 0xB0) || (byte >= 0xC0 && byte <= 0xC8) || (byte >= 0xD0 && byte <= 0xD8);
}

bool language_is_lower(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') || byte == 0x91 || (byte >= 0xA0 && byte <= 0xB0) ||
         (byte >= 0xD0 && byte <= 0xD8);
}

void language_words_free(language_words *words) {
  std::free(words->hyphenated);
  std::free(words->whole);
  *words = language_words{};
}

void language_wrap_learn(kestrin_language_wrap *wrap, const uint8_t *text, size_t length) {
  if (wrap == nullptr || text == nullptr) return;
  if (wrap->compound == 0) learn_whole(wrap, text, length);
  learn_hyphenated(&wrap->words, text, length);
}

int language_wrap_learned(const kestrin_language_wrap *wrap, const uint8_t *word, size_t length) {
  if (length == 0 || length > language_word_max) return 0;
  return hyphenated_present(wrap->words, word, length) ? 1 : 0;
}

int language_wrap_learned_tail(const kestrin_language_wrap *wrap, const uint8_t *tail, size_t length) {
  if (length == 0 || length > language_word_max) return 0;
  const language_words &words = wrap->words;
  for (uint32_t i = 0; i < words.hyphenated_count; ++i) {
    const uint8_t *entry = words.hyphenated[i];
    const char *last = std::strrchr(reinterpret_cast<const char *>(entry), hyphen);
    if (last != nullptr && same_word(reinterpret_cast<const uint8_t *>(last) + 1, tail, length)) return 1;
  }
  return 0;
}

int language_wrap_written_whole(const kestrin_language_wrap *wrap, const uint8_t *first, size_t first_length,
                                const uint8_t *second, size_t second_length) {
  const size_t length = first_length + second_length;
  if (wrap->words.whole_count == 0 || length == 0 || length > language_word_max) return 0;
  uint8_t word[language_word_size];
  for (size_t i = 0; i < first_length; ++i) word[i] = lower_ascii(first[i]);
  for (size_t i = 0; i < second_length; ++i) word[first_length + i] = lower_ascii(second[i]);
  return wrap->words.whole[whole_slot(wrap->words, word, length)][0] != 0 ? 1 : 0;
}

void language_wrap_write_whole(kestrin_language_wrap *wrap, const uint8_t *word, size_t length) {
  if (length == 0 || length > language_word_max) return;
  uint8_t lowered[language_word_size] = {};
  for (size_t i = 0; i < length; ++i) {
    lowered[i] = lower_ascii(word[i]);
    if (lowered[i] == 0) return;  // a zero byte would cut the stored word short
  }
  language_words *words = &wrap->words;
  if (words->whole_capacity < 2 * words->whole_count + 2 &&
      !grow_whole(words, words->whole_capacity == 0 ? whole_first : words->whole_capacity * 2))
    return;
  uint8_t *slot = words->whole[whole_slot(*words, lowered, length)];
  if (slot[0] != 0) return;
  std::memcpy(slot, lowered, language_word_size);
  ++words->whole_count;
}
