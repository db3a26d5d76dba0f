// The words a language writes, learned from its own texts before any of them is laid out again: the words it
// writes with a hyphen inside a line (compounds that keep their hyphen wherever they fall) and the words it
// writes whole. The line breaker asks them whether a hyphen at a line's end belongs to the word.
//
// Words are bytes of a decoded text: letters are ASCII A to Z and a to z and the font's codes 0x80 to 0x91,
// 0xA0 to 0xB0, 0xC0 to 0xC8 and 0xD0 to 0xD8. A word is 1 to 23 bytes. Learning never fails: a word that does
// not fit or finds no memory is not learned. Nothing here keeps a pointer to a text it is given.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_language_wrap;

constexpr size_t language_word_max = 23;
constexpr size_t language_word_size = 24;  // a word and its terminating zero byte

// The learned words, held by the wrap. Hyphenated words as written (case kept), in learning order, room for 64 at
// the first and doubled when full. Words written whole with ASCII capitals lowered, in an open-addressed table of
// a power-of-two number of slots (1024 at the first word) found by FNV-1a 32 of the word, probing onward.
struct language_words {
  uint32_t hyphenated_count;
  uint32_t hyphenated_capacity;
  uint8_t (*hyphenated)[language_word_size];
  uint32_t whole_count;
  uint32_t whole_capacity;
  uint8_t (*whole)[language_word_size];  // an empty slot's first byte is 0
};

// Frees both collections and empties the record.
void language_words_free(language_words *words);

// 1 for a letter of the hyphen rules; 1 for a lower-case one (a to z, 0x91, 0xA0 to 0xB0, 0xD0 to 0xD8).
bool language_is_letter(uint8_t byte);
bool language_is_lower(uint8_t byte);

// Learns the words of one decoded text. Without the wrap's compound rule, every maximal run of letters is
// recorded as written whole, except the two halves of a word broken by a hyphen at a line's end. For every
// language, each run of letters and hyphens that holds a hyphen followed by a letter and is at most 23 bytes is
// added to the hyphenated words once.
void language_wrap_learn(kestrin_language_wrap *wrap, const uint8_t *text, size_t length);

// 1 when the word, exactly and with its length, is a learned hyphenated word; 0 when absent or over 23 bytes.
int language_wrap_learned(const kestrin_language_wrap *wrap, const uint8_t *word, size_t length);

// 1 when some learned hyphenated word, after its last hyphen, is exactly the tail; 0 for an empty tail, a tail
// over 23 bytes or none.
int language_wrap_learned_tail(const kestrin_language_wrap *wrap, const uint8_t *tail, size_t length);

// 1 when first and second joined (ASCII capitals lowered) are a word written whole; 0 when the set is empty, the
// joined length is 0 or over 23, or the word is absent. Either part may be empty.
int language_wrap_written_whole(const kestrin_language_wrap *wrap, const uint8_t *first, size_t first_length,
                                const uint8_t *second, size_t second_length);

// Records a word of 1 to 23 bytes as written whole; other lengths, words already present and a table that
// cannot grow change nothing.
void language_wrap_write_whole(kestrin_language_wrap *wrap, const uint8_t *word, size_t length);
