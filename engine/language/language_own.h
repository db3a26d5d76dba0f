// The program's own texts, and the readable text syntax the own texts and the corrections are written in.
//
// The syntax, encoded into the game font's bytes: "\n" a line break (0x01), "\stop" the end of a box (0x0C 0x18),
// "\col(" two hexadecimal digits ")" a colour (0x09 and the byte), "\\" a backslash (0x5C), "\x" two hexadecimal
// digits any byte but 0, a character from U+0020 to U+007E its own byte, and the accented letters of the font
// (UTF-8 in the table) their codes 0x80 to 0xDF. Nothing else encodes.
//
// An own text is a row of the own-text table: a key, a language code and the text, separated by tabs.
#pragma once

#include <cstddef>
#include <cstdint>

// Encodes `length` bytes of the syntax; 0 with the bytes and a final 0x00 in the output and their number (the
// 0x00 counted) in *out_length; -1 when the text breaks the syntax or the output is too small.
int language_text_encode(const char *text, size_t length, uint8_t *output, size_t capacity, size_t *out_length);

// The n-th row of the own-text table (comment and empty lines not counted, from 0): its key, its language and
// its text in the syntax, pointing into the table. -1 past the last row, or for a row without two tabs or whose
// language field is empty, longer than 7 characters or not a code.
int language_own_nth(uint32_t n, const char **key, size_t *key_length, uint32_t *language, const char **text,
                     size_t *text_length);

// Encodes the text of the first row with that key (terminated) and language; -1 when there is none or it does
// not encode.
int language_own_text(const char *key, uint32_t language, uint8_t *output, size_t capacity, size_t *out_length);
