#include "engine/language/language_rules.h"

#include <array>
#include <cstring>
#include <string_view>

#include "game/text.h"

namespace {

constexpr std::array<std::string_view, language_rule_count> rule_names = {
    "lead",           "end-at-pos",     "us-call",        "shop-price", "join-next",
    "number-as-more", "option-numbers", "unshown-number", "symbols"};

enum : uint32_t {
  rule_lead,
  rule_end_at_pos,
  rule_us_call,
  rule_shop_price,
  rule_join_next,
  rule_number_as_more,
  rule_option_numbers,
  rule_unshown_number,
  rule_symbols,
};

constexpr uint8_t line_break = 0x01;
constexpr uint8_t symbol = 0x06;
constexpr uint8_t continues = 0x07;  // continues with another text of the group: ends the text's content
constexpr uint8_t stops = 0x08;      // also ends it
constexpr uint8_t colour = 0x09;
constexpr uint8_t name_command = 0x0A;  // with parameter 0 or 1: a name the game fills in
constexpr uint8_t special = 0x0C;
constexpr uint8_t sound = 0x0E;
constexpr uint8_t call = 0x0F;    // shows another text of the group inline
constexpr uint8_t number = 0x08;  // 0x0C 0x08: a number the game fills in (a shop's price)
constexpr uint8_t other_number = 0x30;
constexpr uint8_t choice = 0x10;                                  // 0x0C 0x10: a choice marker
constexpr uint8_t box_end = 0x18;                                 // 0x0C 0x18
constexpr uint8_t placement_first = 0x20, placement_last = 0x27;  // 0x0C 0x20 to 0x27: where the box stands
constexpr size_t line_cells = 16;
constexpr size_t calls_max = 64;
constexpr size_t choices_max = 16;
constexpr size_t commands_max = 256;
constexpr int wrap_passes = 64;

// The word for "more" by language, in the game font (0xAE is ù, 0xD2 á).
constexpr std::array<std::string_view, 6> more_words = {"more", "more", "plus", "mehr", "pi\xAE", "m\xD2s"};

bool is_command(uint8_t byte) { return byte >= 0x02 && byte <= 0x0F; }
bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool is_lower(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 0xA0 && byte <= 0xB0) || (byte >= 0xD0 && byte <= 0xD8);
}
bool is_letter(uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || is_lower(byte); }

// Bytes of the element at `at`: a command with its parameter is two, a command cut off by the end one.
size_t element_size(const uint8_t *bytes, size_t length, size_t at) {
  return is_command(bytes[at]) && at + 1 < length ? 2 : 1;
}

// A text as the rules read it: its bytes up to its 0x00 (a command's parameter of 0 does not end it).
struct Text {
  const uint8_t *bytes = nullptr;
  size_t length = 0;

  Text() = default;
  Text(const uint8_t *text, size_t size) : bytes(text) {
    if (text == nullptr) return;
    while (length < size && text[length] != 0) length += element_size(text, size, length);
  }
  bool empty() const { return length == 0; }
  uint8_t operator[](size_t at) const { return bytes[at]; }
  size_t element(size_t at) const { return element_size(bytes, length, at); }
  bool whole_command(size_t at) const { return element(at) == 2; }
  bool pair(size_t at, uint8_t command, uint8_t low, uint8_t high) const {
    return at + 1 < length && bytes[at] == command && bytes[at + 1] >= low && bytes[at + 1] <= high;
  }
  bool pair(size_t at, uint8_t command, uint8_t parameter) const { return pair(at, command, parameter, parameter); }
  bool placement(size_t at) const { return pair(at, special, placement_first, placement_last); }
  size_t count(uint8_t command, uint8_t parameter) const {
    size_t n = 0;
    for (size_t at = 0; at < length; at += element(at)) n += pair(at, command, parameter) ? 1 : 0;
    return n;
  }

  // The run of leading box placements and sounds, whole pairs only.
  size_t lead() const {
    size_t at = 0;
    while (at + 1 < length && (placement(at) || bytes[at] == sound)) at += 2;
    return at;
  }
};

// The output being written; any write past the capacity spoils it (one byte is kept for the final 0x00).
struct Output {
  uint8_t *bytes;
  size_t capacity;
  size_t length = 0;
  bool spoilt = false;

  void put(const uint8_t *from, size_t count) {
    if (spoilt || count > capacity || capacity - count < length + 1) {
      spoilt = true;
      return;
    }
    if (count != 0) std::memmove(bytes + length, from, count);
    length += count;
  }
  void put(const Text &text, size_t from, size_t to) { put(text.bytes + from, to - from); }
  void put(uint8_t byte) { put(&byte, 1); }
  void put(uint8_t first, uint8_t second) {
    const uint8_t pair[2] = {first, second};
    put(pair, 2);
  }
};

// The list of a text's commands the check compares, and its box placements counted apart.
struct CommandList {
  uint32_t total = 0;  // every listed command, also those past the kept 256
  std::array<uint16_t, commands_max> codes{};
  uint16_t last = 0;  // the last listed code
  uint32_t apart = 0;

  CommandList(const uint8_t *text, size_t length, uint32_t rule, bool us) {
    if (text == nullptr) return;
    size_t at = 0;
    while (at < length) {
      const uint8_t byte = text[at];
      if (byte == 0) break;
      if (byte < symbol || byte > call) {
        ++at;
        continue;
      }
      if (at + 1 >= length) break;
      const uint8_t parameter = text[at + 1];
      const bool first = at == 0;
      at += 2;
      if (byte == colour || (byte == name_command && parameter <= 1) || (byte == special && parameter == box_end))
        continue;
      if (byte == special && parameter >= placement_first && parameter <= placement_last && !first) {
        ++apart;
        continue;
      }
      if (rule == rule_unshown_number && us && byte == special && (parameter == number || parameter == other_number))
        continue;
      if (rule == rule_symbols && byte == symbol) continue;
      last = static_cast<uint16_t>(byte << 8 | parameter);
      if (total < commands_max) codes[total] = last;
      ++total;
      if (byte == continues || byte == stops) break;
    }
  }
  bool same(const CommandList &other) const {
    if (total != other.total) return false;
    for (uint32_t i = 0; i < total && i < commands_max; ++i) {
      if (codes[i] != other.codes[i]) return false;
    }
    return true;
  }
};

struct Texts {
  Text us, eu, next;
  bool has_next;
  uint32_t language;
};

bool lead(const Texts &t, Output &out) {
  out.put(t.us, 0, t.us.lead());
  out.put(t.eu, t.eu.lead(), t.eu.length);
  return !out.spoilt;
}

// Cut before the first box placement after the lead, and before a line break right in front of it.
bool end_at_pos(const Texts &t, Output &out) {
  const Text &eu = t.eu;
  bool after_break = false;
  for (size_t at = eu.lead(); at < eu.length; at += eu.element(at)) {
    if (is_command(eu[at]) && !eu.whole_command(at)) return false;
    if (eu.placement(at)) {
      out.put(eu, 0, after_break ? at - 1 : at);
      return !out.spoilt;
    }
    after_break = eu[at] == line_break;
  }
  return false;
}

bool us_call(const Texts &t, Output &out) {
  std::array<uint8_t, calls_max> targets{};
  size_t calls = 0;
  for (size_t at = 0; at < t.us.length; at += t.us.element(at)) {
    if (!t.us.pair(at, call, 0, 0xFF)) continue;
    if (calls == calls_max) return false;
    targets[calls++] = t.us[at + 1];
  }
  size_t given = 0;
  for (size_t at = 0; at < t.eu.length; at += t.eu.element(at)) {
    if (!t.eu.pair(at, call, 0, 0xFF)) {
      out.put(t.eu, at, at + t.eu.element(at));
      continue;
    }
    if (given == calls) return false;
    out.put(call, targets[given++]);
  }
  return given == calls && !out.spoilt;
}

// Where a shop text's parts lie in the European text.
struct ShopText {
  bool holds_continuation = false;
  bool has_choice = false;
  size_t choice_line = 0;   // the start of the line of the first choice marker, or the text's end
  size_t search_start = 0;  // after the last box end before that marker, or after the lead

  explicit ShopText(const Text &eu) {
    size_t line_start = 0;
    size_t after_box_end = eu.lead();
    choice_line = eu.length;
    for (size_t at = 0; at < eu.length; at += eu.element(at)) {
      if (eu.pair(at, continues, 0, 0xFF)) holds_continuation = true;
      if (has_choice) continue;
      if (eu[at] == line_break) line_start = at + 1;
      if (eu.pair(at, special, box_end)) after_box_end = at + 2;
      if (eu.pair(at, special, choice)) {
        has_choice = true;
        choice_line = line_start;
      }
    }
    search_start = after_box_end;
  }
};

// The first run of digits from the search start before the choice line that stands at the search start or
// right after a space, a line break or a command, and is not followed by a letter. Its start and end, or false.
bool printed_price(const Text &eu, const ShopText &shop, size_t *start, size_t *end) {
  bool after_separator = false;
  for (size_t at = 0; at < eu.length && at < shop.choice_line; at += eu.element(at)) {
    const bool candidate = at >= shop.search_start && is_digit(eu[at]) && (after_separator || at == shop.search_start);
    after_separator = eu.whole_command(at) || eu[at] == ' ' || eu[at] == line_break;
    if (!candidate) continue;
    size_t run_end = at;
    while (run_end < eu.length && is_digit(eu[run_end])) ++run_end;
    if (run_end < eu.length && is_letter(eu[run_end])) continue;
    *start = at;
    *end = run_end;
    return true;
  }
  return false;
}

bool shop_price(const Texts &t, Output &out) {
  const CommandList us_commands(t.us.bytes, t.us.length, rule_shop_price, true);
  const bool us_continues = us_commands.total != 0 && (us_commands.last >> 8) == continues;
  const ShopText shop(t.eu);
  const bool continuation = us_continues && !shop.holds_continuation;
  const size_t until = continuation ? shop.choice_line : t.eu.length;
  if (t.eu.count(special, number) < t.us.count(special, number)) {
    size_t start = 0, end = 0;
    if (!printed_price(t.eu, shop, &start, &end) || (continuation && !shop.has_choice)) return false;
    out.put(t.eu, 0, start);
    out.put(special, number);
    out.put(t.eu, end, until);
  } else {
    if (continuation && (!shop.has_choice || shop.choice_line == 0)) return false;
    out.put(t.eu, 0, until);
  }
  if (continuation) out.put(continues, static_cast<uint8_t>(us_commands.last));
  return !out.spoilt;
}

bool join_next(const Texts &t, Output &out) {
  if (!t.has_next) return false;
  out.put(t.eu, 0, t.eu.length);
  out.put(line_break);
  out.put(t.next, 0, t.next.length);
  return !out.spoilt;
}

// Cells of a command in a line, as the classic box counts them while a text is wrapped again.
size_t wrap_cells(uint8_t command, uint8_t parameter) {
  if (command == symbol) return 1;
  if (command == name_command && parameter <= 1) return 5;
  if (command == special && (parameter == number || parameter == other_number)) return 2;
  if (command == special && parameter == choice) return 1;
  return 0;
}

// The last space of the first line longer than 16 cells at which that line had 16 cells or fewer; 0 when no
// line is longer, -1 when the long line has no such space, else 1 with *space.
int long_line_space(const uint8_t *text, size_t length, size_t *space) {
  size_t cells = 0;
  bool found = false;
  for (size_t at = 0; at < length; at += element_size(text, length, at)) {
    const uint8_t byte = text[at];
    if (byte == 0) break;
    if (byte == line_break) {
      cells = 0;
      found = false;
      continue;
    }
    if (is_command(byte)) {
      if (at + 1 >= length || byte == continues || byte == stops) break;
      cells += wrap_cells(byte, text[at + 1]);
    } else {
      if (byte == ' ' && cells <= line_cells) {
        *space = at;
        found = true;
      }
      cells += 1;
    }
    if (cells > line_cells) return found ? 1 : -1;
  }
  return 0;
}

// When the line after the break at `start` ends with a hyphen, a line break and a lower-case letter, the hyphen
// and that break go, joining the word again. The new length.
size_t join_hyphen(uint8_t *text, size_t length, size_t start) {
  bool after_hyphen = false;
  for (size_t at = start; at < length; at += element_size(text, length, at)) {
    if (text[at] == 0) break;
    if (text[at] == line_break) {
      if (!after_hyphen || at + 1 >= length || !is_lower(text[at + 1])) break;
      std::memmove(text + at - 1, text + at + 1, length - at - 1);
      return length - 2;
    }
    after_hyphen = text[at] == '-';
  }
  return length;
}

bool number_as_more(const Texts &t, Output &out) {
  if (t.language >= more_words.size() || t.eu.empty()) return false;
  const std::string_view word = more_words[t.language];
  size_t replaced = 0;
  for (size_t at = 0; at < t.eu.length; at += t.eu.element(at)) {
    if (t.eu.pair(at, special, number)) {
      out.put(reinterpret_cast<const uint8_t *>(word.data()), word.size());
      ++replaced;
    } else {
      out.put(t.eu, at, at + t.eu.element(at));
    }
  }
  if (replaced == 0 || out.spoilt) return false;
  for (int pass = 0; pass < wrap_passes; ++pass) {
    size_t space = 0;
    const int found = long_line_space(out.bytes, out.length, &space);
    if (found == 0) return true;
    if (found < 0) return false;
    out.bytes[space] = line_break;
    out.length = join_hyphen(out.bytes, out.length, space + 1);
  }
  return false;
}

// A text's choices: each marker's run of digits right after it, as start and end.
struct Choices {
  size_t count = 0;
  std::array<size_t, choices_max> start{}, end{};

  // False when the text has more than 16 choices.
  bool read(const Text &text) {
    for (size_t at = 0; at < text.length; at += text.element(at)) {
      if (!text.pair(at, special, choice)) continue;
      if (count == choices_max) return false;
      size_t run = at + 2;
      start[count] = run;
      while (run < text.length && is_digit(text[run])) ++run;
      end[count++] = run;
    }
    return true;
  }
  size_t run_length(size_t n) const { return end[n] - start[n]; }
};

bool option_numbers(const Texts &t, Output &out) {
  Choices us, eu;
  if (!us.read(t.us) || !eu.read(t.eu) || us.count != eu.count) return false;
  size_t replaced = 0;
  size_t copied = 0;
  for (size_t n = 0; n < eu.count; ++n) {
    const size_t us_run = us.run_length(n), eu_run = eu.run_length(n);
    if (us_run == 0 || eu_run == 0) continue;
    if (us_run == eu_run && std::memcmp(t.us.bytes + us.start[n], t.eu.bytes + eu.start[n], us_run) == 0) continue;
    out.put(t.eu, copied, eu.start[n]);
    out.put(t.us, us.start[n], us.end[n]);
    copied = eu.end[n];
    ++replaced;
  }
  out.put(t.eu, copied, t.eu.length);
  return replaced != 0 && !out.spoilt;
}

bool as_it_is(const Texts &t, Output &out) {
  out.put(t.eu, 0, t.eu.length);
  return !out.spoilt;
}

using Rule = bool (*)(const Texts &, Output &);
constexpr std::array<Rule, language_rule_count> rules = {
    lead, end_at_pos, us_call, shop_price, join_next, number_as_more, option_numbers, as_it_is, as_it_is};

}  // namespace

const char *language_rule_name(uint32_t rule) { return rule < rule_names.size() ? rule_names[rule].data() : "?"; }

int language_rule_parse(const char *name, size_t length, uint32_t *out) {
  if (name == nullptr) return -1;
  const std::string_view wanted(name, length);
  for (uint32_t n = 0; n < rule_names.size(); ++n) {
    if (wanted == rule_names[n]) {
      *out = n;
      return 0;
    }
  }
  return -1;
}

int language_rule_apply(uint32_t rule, uint32_t language, const uint8_t *us, size_t us_length, const uint8_t *eu,
                        size_t eu_length, const uint8_t *next, size_t next_length, uint8_t *output, size_t capacity,
                        size_t *out_length) {
  *out_length = 0;
  if (rule >= rules.size() || output == nullptr || capacity == 0) return -1;
  const Texts texts{Text(us, us_length), Text(eu, eu_length), Text(next, next_length), next != nullptr, language};
  Output out{output, capacity};
  if (!rules[rule](texts, out)) return -1;
  output[out.length] = 0;
  *out_length = out.length + 1;
  return 0;
}

int language_rule_check(uint32_t rule, const uint8_t *us, size_t us_length, const uint8_t *adapted,
                        size_t adapted_length) {
  const CommandList us_commands(us, us_length, rule, true);
  const CommandList adapted_commands(adapted, adapted_length, rule, false);
  if (Text(us, us_length).empty()) return adapted_commands.total == 0 && language_text_fits(adapted, adapted_length);
  if (us_commands.total > commands_max || !us_commands.same(adapted_commands)) return 0;
  if (adapted_commands.apart > us_commands.apart) return 0;
  return language_text_fits(adapted, adapted_length);
}

int language_text_fits(const uint8_t *text, size_t length) {
  // The fit steps over commands 0x06 to 0x0F with their parameter, as the line measure does.
  if (text == nullptr) return 1;
  size_t end = 0;
  bool last_break = false;
  while (end < length && text[end] != 0) {
    const bool command = text[end] >= symbol && text[end] <= call && end + 1 < length;
    last_break = text[end] == line_break;
    end += command ? 2 : 1;
  }
  return !last_break && kestrin_text_longest_line(text, end) <= line_cells ? 1 : 0;
}
