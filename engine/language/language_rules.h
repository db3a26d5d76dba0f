// Rules that adapt a European text to the US game code, the check of an adapted text, and the fit of the
// classic text box.
//
// Texts are decoded game texts: 0x00 ends a text, 0x01 breaks a line, 0x02 to 0x0F are commands with one
// parameter byte, 0x10 to 0xFF characters. The European texts given to a rule may or may not end with their
// 0x00; the adapted text is built without it and gets its own. Everything is pure: it reads the texts it is
// given and writes only into the output it is given.
#pragma once

#include <cstddef>
#include <cstdint>

// Rules by number: 0 "lead", 1 "end-at-pos", 2 "us-call", 3 "shop-price", 4 "join-next", 5 "number-as-more",
// 6 "option-numbers", 7 "unshown-number", 8 "symbols".
constexpr uint32_t language_rule_count = 9;

// The rule's name; "?" above 8.
const char *language_rule_name(uint32_t rule);

// 0 with the rule's number when the name (exactly `length` characters) is one of the nine; -1 otherwise.
int language_rule_parse(const char *name, size_t length, uint32_t *out);

// Adapts the European text `eu` to the US text `us` by the rule, for language 0 to 5; `next` is the European
// text of the next identifier, or null when there is none. 0 with the adapted text and a 0x00 in the output and
// their length (the 0x00 counted) in *out_length; -1 for a rule above 8, a text the rule does not apply to, or
// an output too small (*out_length is then 0).
int language_rule_apply(uint32_t rule, uint32_t language, const uint8_t *us, size_t us_length, const uint8_t *eu,
                        size_t eu_length, const uint8_t *next, size_t next_length, uint8_t *output, size_t capacity,
                        size_t *out_length);

// 1 when the adapted text is acceptable for the US text under the rule: the same listed commands (colours,
// names, box ends and box placements past the first byte not listed; the rule's own exceptions), no more box
// placements past the first byte, and the classic fit. 0 otherwise.
int language_rule_check(uint32_t rule, const uint8_t *us, size_t us_length, const uint8_t *adapted,
                        size_t adapted_length);

// 1 when the text fits the classic box: no line longer than 16 characters, and its last element before its
// final 0x00 is not a line break. 0 otherwise.
int language_text_fits(const uint8_t *text, size_t length);
