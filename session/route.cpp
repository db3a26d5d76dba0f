/*
 * Turns a recorded play between its text form, a kestrin_route in memory and a partial file that
 * becomes the route when it closes. Reading splits the text into lines, sends them to the header
 * rules until "inputs" and to the frame rules afterwards, and frees what was read at the first bad
 * line. The lists stay sorted by frame, which the questions about a frame rely on for their binary
 * searches. Writing goes the other way: opening picks the format and writes the header, each
 * recorded event adds a line the reader would accept, and closing repeats a held key before the
 * file takes its place.
 */
#include "session/route.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/whole_file.h"

namespace {

using std::string_view;

// clang-format off
constexpr std::array<const char *, 4> setting_names = {"swim-hold", "item-hotkeys", "window", "text-speed"};
constexpr std::array<const char *, 2> on_off = {"off", "on"};
constexpr std::array<const char *, 3> hotkey_modes = {"off", "use", "equip"};
// The position is the value of the setting, so "full" is 0 and "2" is 2. Value 1 has no word:
// index_of skips the null entry, so "1" is refused when read, and kestrin_route_setting_value
// gives null for it, so it is not written either.
constexpr std::array<const char *, 5> windows = {"full", nullptr, "2", "3", "4"};
constexpr std::array<const char *, 2> text_speeds = {"classic", "instant"};
// The empty first entry keeps 0 free for "no variant"; index_of never returns it, so a variant
// that was found is 1 to 3.
constexpr std::array<const char *, 4> variant_names = {"", "satchel", "shooter", "harp"};

// Options that need a format, in the order the reader tests them.
struct versioned_option { const char *word; bool prefix; uint32_t format; const char *sentence; };
// Tested against the format known when the options line is read. That is 0 before the
// "kestrin-route" line, so a listed option placed ahead of that line is refused.
constexpr std::array<versioned_option, 9> versioned_options = {{
    {"language-", true, 4, "a language option needs format 4"},
    {"swim-hold", false, 5, "the swim-hold option needs format 5"},
    {"continuous-diagonal", false, 6, "the continuous-diagonal option needs format 6"},
    {"cheat-", true, 7, "a cheat option needs format 7"},
    {"text-compact", false, 9, "the text-compact option needs format 9"},
    {"text-box-wide", false, 11, "the text-box-wide option needs format 11"},
    {"text-instant", false, 12, "the text-instant option needs format 12"},
    {"continuous-steps", false, 13, "the continuous-steps option needs format 13"},
    {"continuous-line", false, 15, "the continuous-line option needs format 15"},
}};

// The writer's format: the first option that matches decides.
struct format_rule { const char *word; bool prefix; uint32_t format; };
// Kept from the highest format down to the lowest, because the search stops at the first match:
// "swim-hold,text-compact" must give 9, not 5. A new option goes both here, in its place by
// format, and in the reader's table.
constexpr std::array<format_rule, 9> format_rules = {{
    {"continuous-line", false, 15}, {"continuous-steps", false, 13}, {"text-instant", false, 12},
    {"text-box-wide", false, 11},   {"text-compact", false, 9},      {"cheat-", true, 7},
    {"continuous-diagonal", false, 6}, {"swim-hold", false, 5},     {"language-", true, 4},
}};
// clang-format on

constexpr size_t line_max = 1099;   // characters of one line
constexpr size_t name_max = 31;     // characters of a header name
constexpr size_t value_max = 1023;  // characters of a header value kept

// The values index the verbs table and the reader's last-frame arrays, so a new verb goes in the
// same place in both lists, before verb_count.
enum verb : uint32_t { v_keys, v_equip, v_use, v_cheat, v_set, v_sound, v_throw, verb_count };
// A verb of the text and the lowest route format that knows it; in an older route the word counts
// as unknown.
struct verb_row {
  const char *word;
  uint32_t format;
};
constexpr std::array<verb_row, verb_count> verbs = {
    {{"keys", 1}, {"equip", 2}, {"use", 2}, {"cheat", 8}, {"set", 10}, {"sound", 14}, {"throw", 14}}};

// The six characters isspace accepts in the C locale, without its undefined result for negative
// char values.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Runs of blanks count as one separator, and blank text gives no words. The words are views into
// the text, which must outlive them; input_line also uses their address to find where the verb
// ends.
std::vector<string_view> words_of(string_view text) {
  std::vector<string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    // Blanks at the end of the text leave an empty word here, which is dropped.
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Split at single spaces: two spaces in a row, or a space at either end, give an empty word.
std::vector<string_view> split_at(string_view text, char separator) {
  std::vector<string_view> out;
  size_t start = 0;
  // A text without the separator gives one piece, and an empty text gives one empty piece, so a
  // loop over an absent options line runs once with "".
  for (;;) {
    const size_t at = text.find(separator, start);
    out.push_back(text.substr(start, at == string_view::npos ? string_view::npos : at - start));
    if (at == string_view::npos) return out;
    start = at + 1;
  }
}

// A prefix needs at least one character after it: "cheat-x" matches "cheat-", while "cheat-" alone
// does not.
bool is_item(string_view word, const versioned_option &o) {
  return o.prefix ? word.size() > std::strlen(o.word) && word.starts_with(o.word) : word == o.word;
}

// Compares whole items between commas, so an option whose name merely begins with the word is not
// taken for it.
bool listed(string_view list, string_view word) {
  for (string_view item : split_at(list, ','))
    if (item == word) return true;
  return false;
}

bool listed_like(string_view list, const char *word, bool prefix) {
  // A throwaway row: is_item reads just the word and the prefix flag, so the format and sentence
  // stay empty.
  const versioned_option o{word, prefix, 0, nullptr};
  for (string_view item : split_at(list, ','))
    if (is_item(item, o)) return true;
  return false;
}

// A whole decimal number within 32 bits.
bool read_decimal(string_view word, uint32_t *out) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum, so the range test can
  // wait until the end. Eleven characters are refused even when the extra ones are leading zeros.
  if (word.empty() || word.size() > 10) return false;
  uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole hexadecimal word of at most ff.
bool read_byte(string_view word, uint8_t *out) {
  if (word.empty()) return false;
  uint32_t value = 0;
  for (char c : word) {
    const int d = hex_digit(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
    // Tested after each digit, so a long word cannot overflow the sum: "1ff" goes 1, 31, 511 and
    // stops there. Leading zeros change nothing, so "00a" is 10.
    if (value > 0xff) return false;
  }
  *out = static_cast<uint8_t>(value);
  return true;
}

// Null and empty entries mark values without a word and match nothing, not even an empty word. The
// answer is -1 when the word is not in the table.
template <size_t n>
int index_of(const std::array<const char *, n> &table, string_view word) {
  for (size_t i = 0; i < n; ++i)
    if (table[i] && *table[i] && word == table[i]) return static_cast<int>(i);
  return -1;
}

// Cuts a value that does not fit and always ends it with a NUL; the size must be at least 1.
void keep(char *field, size_t size, string_view value) {
  const size_t n = std::min(value.size(), size - 1);
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

// Appends to a list the route owns. False means the list limit was reached or memory ran out, and
// input_line reports both as too many events. Entries are moved by realloc, so their type must be
// plain data.
template <typename T>
bool push(T *&list, size_t &count, size_t &capacity, size_t first, const T &entry) {
  if (count >= kestrin_route_list_max) return false;
  if (count == capacity) {
    // The first growth takes the caller's starting size and later ones double it: keys go 256,
    // 512, 1024.
    const size_t grown = capacity ? capacity * 2 : first;
    void *p = std::realloc(list, grown * sizeof(T));
    // The old block is still the route's after a failed realloc, so kestrin_route_free releases
    // it.
    if (!p) return false;
    list = static_cast<T *>(p);
    capacity = grown;
  }
  list[count++] = entry;
  return true;
}

// One read in progress. A non-null sentence ends it.
struct reader {
  explicit reader(kestrin_route *r) : route(r) {}
  kestrin_route *route;
  // in_inputs is set by the "inputs" line and never cleared, so header lines cannot follow it.
  bool has_format = false, in_inputs = false, any_input = false;
  uint32_t last_input = 0;
  // The last frame of each verb. Settings and cheats have their own records below because their
  // frames must increase for each setting or cheat name, not for the verb as a whole.
  std::array<bool, verb_count> has_last{};
  std::array<uint32_t, verb_count> last{};
  std::array<bool, 4> has_setting{};
  std::array<uint32_t, 4> last_setting{};
  std::unordered_map<std::string, uint32_t> last_cheat;
};

// The sentence follows the order of the table, not of the options line, when several options need
// a newer format.
const char *check_options(const kestrin_route *route) {
  for (const versioned_option &o : versioned_options) {
    if (route->format >= o.format) continue;
    for (string_view item : split_at(route->options, ','))
      if (is_item(item, o)) return o.sentence;
  }
  return nullptr;
}

const char *check_core(string_view core) {
  for (string_view item : split_at(core, ','))
    if (item != "mgba" && item != "joypad-bouncing-off") return "unknown core setting";
  // The requirement goes one way: joypad-bouncing-off may stand without mgba.
  if (listed(core, "mgba") && !listed(core, "joypad-bouncing-off")) return "a core of mgba needs joypad-bouncing-off";
  return nullptr;
}

constexpr std::array<const char *, 3> view_distances = {"near", "medium", "far"};
constexpr std::array<const char *, 2> view_cameras = {"pixel", "smooth"};

// The index of the view list's word among the words, -1 when it holds none of them.
template <size_t N>
int listed_index(string_view list, const std::array<const char *, N> &words) {
  // The order of the words decides, not that of the list. check_view lets at most one word of each
  // kind through, so a route that was read has a single answer.
  for (size_t i = 0; i < N; ++i)
    if (listed(list, words[i])) return static_cast<int>(i);
  return -1;
}

// At most one distance and one camera, and no other word.
const char *check_view(string_view view) {
  // Repeats count too: "near,near" gives two distances and is refused, while "far,smooth" gives
  // one of each and passes.
  uint32_t distances = 0, cameras = 0;
  for (string_view item : split_at(view, ',')) {
    const auto is = [item](const char *word) { return item == word; };
    if (std::any_of(view_distances.begin(), view_distances.end(), is)) {
      ++distances;
    } else if (std::any_of(view_cameras.begin(), view_cameras.end(), is)) {
      ++cameras;
    } else {
      return "unknown view setting";
    }
  }
  return distances > 1 || cameras > 1 ? "a view line names one distance and one camera" : nullptr;
}

// Takes the first two words of the line and ignores the rest, as it ignores a name it does not
// know. A name given twice keeps its last value.
const char *header_line(reader &r, string_view line) {
  const std::vector<string_view> w = words_of(line);
  if (w.size() < 2) {
    // The whole line must be the word: with a blank after it, it is refused, and with a second
    // word it is read as an unknown header name.
    if (line == "inputs") {
      r.in_inputs = true;
      return nullptr;
    }
    return "expected 'name value' or 'inputs'";
  }
  kestrin_route *route = r.route;
  // An overlong name becomes empty, which matches none of the names below, so its line is ignored
  // like that of another unknown name.
  const string_view name = w[0].size() > name_max ? string_view{} : w[0];
  const string_view value = w[1].substr(0, value_max);
  if (name == "kestrin-route") {
    uint32_t format = 0;
    if (!read_decimal(value, &format) || format < 1 || format > kestrin_route_format_max)
      return "unsupported route format";
    route->format = format;
    r.has_format = true;
  } else if (name == "game") {
    keep(route->game, sizeof route->game, value);
  } else if (name == "rom_sha1") {
    keep(route->rom_sha1, sizeof route->rom_sha1, value);
  } else if (name == "sram_sha1") {
    keep(route->sram_sha1, sizeof route->sram_sha1, value);
  } else if (name == "options") {
    keep(route->options, sizeof route->options, value);
    // Checks the stored copy rather than the line, so what passes here is exactly what the later
    // questions about the route see.
    return check_options(route);
  } else if (name == "core") {
    keep(route->core, sizeof route->core, value);
    return check_core(route->core);
  } else if (name == "view") {
    keep(route->view, sizeof route->view, value);
    return check_view(route->view);
  } else if (name == "mods") {
    // The format is still 0 before the "kestrin-route" line, so a mods line placed ahead of it is
    // refused as well.
    if (route->format < 3) return "a mods line needs format 3";
    keep(route->mods, sizeof route->mods, value);
  } else if (name == "store_sha1") {
    keep(route->store_sha1, sizeof route->store_sha1, value);
  }
  return nullptr;
}

constexpr const char *equip_form = "expected '<frame> equip <slot>=<item> <slot>=<item> [<variant>=<value>]'";

// "b", "a" or "s0" to "s15": the slot code 0 to 17, else -1.
int slot_code(string_view name) {
  if (name == "b") return 0;
  if (name == "a") return 1;
  uint32_t n = 0;
  // Refuses a leading zero so that each slot has one spelling: "s5" is slot code 7 and "s05" is
  // none. "s0" has two characters and passes the test, giving 2; "s15" gives 17.
  if (name.size() < 2 || name.size() > 3 || name[0] != 's' || (name.size() == 3 && name[1] == '0') ||
      !read_decimal(name.substr(1), &n) || n > 15)
    return -1;
  return static_cast<int>(n) + 2;
}

// Accepts two slots, a variant, or both, the variant in any position. The words are split at
// single spaces, so a doubled or trailing space gives an empty word without '=' and refuses the
// line.
bool read_equip(string_view rest, kestrin_route_action *a) {
  uint32_t slots = 0;
  for (string_view word : split_at(rest, ' ')) {
    const size_t eq = word.find('=');
    if (eq == string_view::npos) return false;
    uint8_t value = 0;
    if (!read_byte(word.substr(eq + 1), &value)) return false;
    const string_view name = word.substr(0, eq);
    const int slot = slot_code(name);
    const int variant = index_of(variant_names, name);
    if (slot >= 0) {
      if (slots == 2) return false;
      (slots == 0 ? a->slot_1 : a->slot_2) = static_cast<uint8_t>(slot);
      (slots == 0 ? a->item_1 : a->item_2) = value;
      ++slots;
    } else if (variant > 0) {
      // Zero means no variant has been read yet, so a second one on the line is refused.
      if (a->variant) return false;
      a->variant = static_cast<uint8_t>(variant);
      a->variant_value = value;
    } else {
      return false;
    }
  }
  // An exchange involves two slots, so one alone is refused; with none there must be a variant to
  // change.
  if (slots == 1 || (slots == 0 && !a->variant)) return false;
  a->has_slots = slots == 2;
  return true;
}

int button_of(string_view word) { return word == "b" ? 0 : word == "a" ? 1 : -1; }

// The verb's words into an action; null, or the verb's sentence.
const char *read_action(verb v, string_view rest, kestrin_route_action *a) {
  // use, throw and sound read these words and ignore what follows the ones they need; equip takes
  // the raw text and is strict about its spaces.
  const std::vector<string_view> w = words_of(rest);
  switch (v) {
    case v_use: {
      // The length limit also applies to the item, so eight digits are refused here even when they
      // are leading zeros before a small value.
      const int button = w.size() >= 2 && w[0].size() <= 7 && w[1].size() <= 7 ? button_of(w[0]) : -1;
      if (button < 0 || !read_byte(w[1], &a->value)) return "expected '<frame> use <b|a> <item>'";
      a->kind = 2;
      a->button = static_cast<uint8_t>(button);
      return nullptr;
    }
    case v_throw: {
      const int button = w.empty() ? -1 : button_of(w[0]);
      if (button < 0) return "expected '<frame> throw <b|a>'";
      a->kind = 4;
      a->button = static_cast<uint8_t>(button);
      return nullptr;
    }
    case v_sound:
      // Sound 0 stands for no sound, so a line asking for it is refused;
      // kestrin_route_writer_action does not write one either.
      if (w.empty() || !read_byte(w[0], &a->value) || a->value == 0) return "expected '<frame> sound <hex sound>'";
      a->kind = 3;
      return nullptr;
    // Reached for equip alone: input_line handles keys, cheat and set itself.
    default:
      a->kind = 1;
      return read_equip(rest, a) ? nullptr : equip_form;
  }
}

const char *read_cheat(string_view rest, kestrin_route_cheat *c) {
  const std::vector<string_view> w = split_at(rest, ' ');
  // The name is tested for blanks because the split is at spaces only, so a tab could still be
  // inside it. Fifteen characters is also the limit of writable_name.
  const bool named =
      w.size() == 2 && !w[0].empty() && w[0].size() <= 15 && std::none_of(w[0].begin(), w[0].end(), is_blank);
  const int on = named ? index_of(on_off, w[1]) : -1;
  if (on < 0) return "expected '<frame> cheat <name> on|off'";
  keep(c->name, sizeof c->name, w[0]);
  c->on = static_cast<uint32_t>(on);
  return nullptr;
}

// The setting is a position in setting_names, so that table must keep the order of the
// kestrin_route_setting values. The default is text-speed, the one left over; read_set calls this
// with a known setting.
int setting_value_of(uint32_t setting, string_view word) {
  switch (setting) {
    case kestrin_route_setting_swim_hold:
      return index_of(on_off, word);
    case kestrin_route_setting_item_hotkeys:
      return index_of(hotkey_modes, word);
    case kestrin_route_setting_window:
      return index_of(windows, word);
    default:
      return index_of(text_speeds, word);
  }
}

const char *read_set(string_view rest, uint32_t format, kestrin_route_setting *s) {
  const std::vector<string_view> w = split_at(rest, ' ');
  const int setting = w.size() == 2 ? index_of(setting_names, w[0]) : -1;
  const int value = setting >= 0 ? setting_value_of(static_cast<uint32_t>(setting), w[1]) : -1;
  // The set verb starts at format 10, but text-speed was added to it at format 12, so it needs a
  // test of its own.
  if (value < 0 || (setting == kestrin_route_setting_text_speed && format < 12))
    return "expected '<frame> set <name> <value>', a setting and a value this version knows";
  s->setting = static_cast<uint32_t>(setting);
  s->value = static_cast<uint32_t>(value);
  return nullptr;
}

// Strictly later than the last entry of the same kind, when there was one.
bool later(bool has, uint32_t last, uint32_t frame) { return !has || frame > last; }

// read_text_of recognises this sentence and the next by their address, so functions must return
// these constants and not a copy of the words.
constexpr const char *too_many = "too many events";
constexpr const char *not_increasing = "frames must increase";

// Checks the line from left to right, stores its entry, and updates the last frames at the very
// end, so a refused line leaves them as they were.
const char *input_line(reader &r, string_view line) {
  const std::vector<string_view> w = words_of(line);
  uint32_t frame = 0;
  if (w.size() < 2 || !read_decimal(w[0], &frame)) return "expected '<frame> <verb> ...'";
  int found = -1;
  for (size_t i = 0; i < verbs.size(); ++i)
    if (w[1] == verbs[i].word && r.route->format >= verbs[i].format) found = static_cast<int>(i);
  if (found < 0) return "unknown verb for this route format";
  // Across verbs a frame may repeat but not go back. After "100 keys 01" the line "100 use b 05"
  // is accepted, a second "100 keys" is refused by the stricter test for each verb, and a line of
  // frame 99 is refused whatever its verb. This keeps the mixed actions list sorted.
  if (r.any_input && frame < r.last_input) return not_increasing;
  const verb v = static_cast<verb>(found);
  // The verb's words: what follows the verb and the blanks after it.
  string_view rest = line.substr(static_cast<size_t>(w[1].data() + w[1].size() - line.data()));
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  kestrin_route *route = r.route;
  if (v == v_keys) {
    const std::vector<string_view> k = words_of(rest);
    uint8_t mask = 0;
    if (k.empty() || !read_byte(k[0], &mask)) return "expected '<frame> keys <hex mask>'";
    if (!later(r.has_last[v], r.last[v], frame)) return not_increasing;
    if (!push(route->keys, route->key_count, route->key_capacity, 256, kestrin_route_key_change{frame, mask}))
      return too_many;
  } else if (v == v_cheat) {
    kestrin_route_cheat c{frame, {}, 0};
    if (const char *sentence = read_cheat(rest, &c)) return sentence;
    const auto at = r.last_cheat.find(c.name);
    // Two cheats may change in the same frame, but one cheat may not change twice in it.
    if (at != r.last_cheat.end() && frame <= at->second) return not_increasing;
    if (!push(route->cheats, route->cheat_count, route->cheat_capacity, 16, c)) return too_many;
    r.last_cheat[c.name] = frame;
  } else if (v == v_set) {
    kestrin_route_setting s{frame, 0, 0};
    if (const char *sentence = read_set(rest, route->format, &s)) return sentence;
    // s.setting is below 4 here because read_set took it from setting_names, so it can index the
    // arrays.
    if (!later(r.has_setting[s.setting], r.last_setting[s.setting], frame)) return not_increasing;
    if (!push(route->settings, route->setting_count, route->setting_capacity, 16, s)) return too_many;
    r.has_setting[s.setting] = true;
    r.last_setting[s.setting] = frame;
  } else {
    kestrin_route_action a{};
    a.frame = frame;
    if (const char *sentence = read_action(v, rest, &a)) return sentence;
    if (!later(r.has_last[v], r.last[v], frame)) return not_increasing;
    // equip, use, sound and throw share this list in the order of their lines; a->kind tells them
    // apart.
    if (!push(route->actions, route->action_count, route->action_capacity, 64, a)) return too_many;
  }
  r.has_last[v] = true;
  r.last[v] = frame;
  r.any_input = true;
  r.last_input = frame;
  return nullptr;
}

// Where a read failed: the route (its file when it has one) and the line, none for a failure before any line.
struct place {
  const char *file;  // none for a route read from memory
  uint32_t line;
};

void say(char *message, size_t size, place at, const char *sentence) {
  if (!message || !size) return;
  if (at.file && at.line) {
    std::snprintf(message, size, "route %s, line %u: %s", at.file, at.line, sentence);
  } else if (at.file) {
    std::snprintf(message, size, "route %s: %s", at.file, sentence);
  } else if (at.line) {
    std::snprintf(message, size, "route line %u: %s", at.line, sentence);
  } else {
    std::snprintf(message, size, "route: %s", sentence);
  }
}

// Frees the route first and leaves it empty, so the caller has nothing to release after a failure.
// The sentence must not point into the route.
int fail(kestrin_route *route, char *message, size_t size, place at, const char *sentence) {
  kestrin_route_free(route);
  say(message, size, at, sentence);
  return -1;
}

// The end of a route that lacks its header or its "inputs" line: what is missing, after what it has.
std::string unfinished(const reader &r) {
  if (!r.has_format) {
    return r.in_inputs ? "missing the 'kestrin-route' header line"
                       : "missing the 'kestrin-route' header line and the 'inputs' line";
  }
  return "missing the 'inputs' line after 'kestrin-route " + std::to_string(r.route->format) + "'";
}

int read_text_of(const char *file, const char *text, size_t length, kestrin_route *route, char *message, size_t size) {
  // Makes the lists null, so a failure on the first line can free them. Lists the route already
  // owned would be lost, so the caller frees an earlier route before reading into it again.
  std::memset(route, 0, sizeof *route);
  reader r(route);
  uint32_t number = 0;
  size_t at = 0;
  while (at < length) {
    const char *lf = static_cast<const char *>(std::memchr(text + at, '\n', length - at));
    // The last line may lack its LF and then ends with the text. The length tested below still
    // includes the CR of a CRLF line end.
    const size_t end = lf ? static_cast<size_t>(lf - text) : length;
    ++number;
    // A longer line is refused whole: a piece of it must never be read as a line of its own.
    if (end - at > line_max) return fail(route, message, size, {file, number}, "line too long");
    string_view line(text + at, end - at);
    at = end + 1;
    // A CRLF line end is a line end; a CR or NUL byte anywhere else is damage, refused rather than read as the
    // line's end, which would replay what is before it as if it were the whole line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_of(string_view("\r\0", 2)) != string_view::npos)
      return fail(route, message, size, {file, number}, "the line holds a NUL or carriage return byte");
    // Skipped before and after "inputs", but still counted in the line numbers. A line of blanks
    // is not empty and is refused.
    if (line.empty() || line.front() == '#') continue;
    if (const char *sentence = r.in_inputs ? input_line(r, line) : header_line(r, line)) {
      // A line with its LF is whole, so its own sentence is right. The two constants are kept even
      // without an LF: a frame with a verb after it was not shortened by a cut, and a full list
      // has nothing to do with one.
      if (lf != nullptr || sentence == not_increasing || sentence == too_many)
        return fail(route, message, size, {file, number}, sentence);
      // The last line, without its line end, is a piece of one: the file was cut there.
      const std::string cut = std::string("the file ends in the middle of this line, cut short (") + sentence + ")";
      return fail(route, message, size, {file, number}, cut.c_str());
    }
  }
  // The line number would be that of the last line read, or 0 for an empty text, which leaves the
  // line out of the message.
  if (!r.has_format || !r.in_inputs) return fail(route, message, size, {file, number}, unfinished(r).c_str());
  return 0;
}

// The first "language-" item, whatever its code's length; empty when none.
string_view language_code(const kestrin_route *route) {
  constexpr string_view prefix = "language-";
  for (string_view item : split_at(route->options, ','))
    if (item.size() > prefix.size() && item.starts_with(prefix)) return item.substr(prefix.size());
  return {};
}

// The list must be sorted by frame. With frames 10, 20, 20, 30, asking for 20 answers 2 with first
// 1; asking for 25 answers 0 with first 3, where such an entry would go.
template <typename T>
size_t count_at(const T *list, size_t count, uint32_t frame, size_t *first) {
  const T *begin = list;
  const T *end = list + count;
  const T *lo = std::lower_bound(begin, end, frame, [](const T &e, uint32_t f) { return e.frame < f; });
  const T *hi = std::upper_bound(lo, end, frame, [](uint32_t f, const T &e) { return f < e.frame; });
  if (first) *first = static_cast<size_t>(lo - begin);
  return static_cast<size_t>(hi - lo);
}

// True for no writer as well as for one without an open file. The writer's functions then do
// nothing and report success, so a caller need not know whether a recording is running.
bool closed(const kestrin_route_writer *writer) { return !writer || !writer->stream.file; }

// The writer's lists, as it counts its lines.
enum list_kind : uint32_t { l_keys, l_actions, l_cheats, l_settings };

// Room for one more line of the list: the keys keep one for the close's held key. A list that fills makes the
// writer full; a full writer writes nothing.
bool room_for(kestrin_route_writer *writer, list_kind list) {
  if (writer->full) return false;
  // The reader takes kestrin_route_list_max entries of a list, so the held key repeated at the
  // close fits as the last of them.
  const size_t most = list == l_keys ? kestrin_route_list_max - 1 : kestrin_route_list_max;
  // The line that reaches the limit is still written; full stops the ones after it, in the other
  // lists too, so the recording ends at one point for every kind.
  if (++writer->lines[list] >= most) writer->full = 1;
  return true;
}

// The longest line of each list the writer writes, and of the header: a full route stays within the file's bound.
constexpr size_t longest_header = 9 * (line_max + 1);
// A sample of the longest line for each list, with the largest 32-bit frame. A new verb or a
// longer word needs its sample changed here, or the bound below no longer covers it.
constexpr size_t longest_lines = sizeof "4294967295 keys ff\n" + sizeof "4294967295 equip s15=ff s15=ff shooter=ff\n" +
                                 sizeof "4294967295 cheat 123456789012345 off\n" +
                                 sizeof "4294967295 set item-hotkeys equip\n";
static_assert(longest_header + kestrin_route_list_max * longest_lines <= kestrin_route_file_max);

// Every line written moves the route's end: a key still held at the close is written again there, after the
// last line of any kind, so the lines' frames never go back.
void reach(kestrin_route_writer *writer, uint32_t frame) { writer->last_frame = std::max(writer->last_frame, frame); }

// One line (or piece of one) into the partial file.
[[gnu::format(printf, 2, 3)]] void emit(kestrin_route_writer *writer, const char *format, ...) {
  // Room for line_max characters, the line end and the NUL.
  char text[line_max + 2];
  std::va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf answers the length the whole text would have had, so the minimum keeps the write
  // within what the buffer holds.
  if (length > 0)
    kestrin_file_stream_write(&writer->stream, text, std::min(static_cast<size_t>(length), sizeof text - 1));
}

// The reverse of slot_code: 0 is "b", 14 is "s12". The caller owns the buffer because an equip
// line needs two names at once; for b and a it is left untouched.
const char *slot_name(uint8_t code, char (&buffer)[12]) {
  if (code < 2) return code == 0 ? "b" : "a";
  std::snprintf(buffer, sizeof buffer, "s%u", static_cast<unsigned>(code - 2));
  return buffer;
}

bool writable_name(const char *name) {
  const size_t n = name ? std::strlen(name) : 0;
  return n >= 1 && n <= 15 && std::none_of(name, name + n, is_blank);
}

}  // namespace

int kestrin_route_read_text(const char *text, size_t length, kestrin_route *route, char *message, size_t size) {
  return read_text_of(nullptr, text, length, route, message, size);
}

int kestrin_route_read(const char *path, kestrin_route *route, char *message, size_t size) {
  uint8_t *data = nullptr;
  size_t length = 0;
  int error = 0;
  if (!kestrin_file_read_bounded(path, kestrin_route_file_max, &data, &length, &error)) {
    // A route whose file could not be read is empty rather than uninitialised, so freeing it is
    // harmless.
    std::memset(route, 0, sizeof *route);
    if (message && size) {
      const char *name = path ? path : "(none)";
      if (error == EFBIG) {
        std::snprintf(message, size, "cannot read the route file %s: it holds more than %zu MiB, more than a route",
                      name, kestrin_route_file_max >> 20);
      } else {
        std::snprintf(message, size, "cannot open the route file %s: %s", name, kestrin_file_read_reason(error));
      }
    }
    return -1;
  }
  const int result = read_text_of(path, reinterpret_cast<const char *>(data), length, route, message, size);
  // The route keeps copies of its values and entries, none of them pointing into the file's bytes.
  std::free(data);
  return result;
}

void kestrin_route_free(kestrin_route *route) {
  if (!route) return;
  std::free(route->keys);
  std::free(route->actions);
  std::free(route->cheats);
  std::free(route->settings);
  // Clears the pointers and counts, so the route reads as empty and a second call frees nothing.
  std::memset(route, 0, sizeof *route);
}

int kestrin_route_has_option(const kestrin_route *route, const char *word) {
  return route && word && listed(route->options, word);
}

char *kestrin_route_language(const kestrin_route *route, char *out, size_t size) {
  constexpr string_view prefix = "language-";
  if (!out || !size) return out;
  out[0] = '\0';
  for (string_view item : split_at(route->options, ',')) {
    // A code that does not fit with its NUL is passed over rather than cut, and a later language
    // item that fits is taken instead. Without one the text stays empty.
    if (item.size() > prefix.size() && item.starts_with(prefix) && item.size() - prefix.size() < size) {
      keep(out, size, item.substr(prefix.size()));
      break;
    }
  }
  return out;
}

// A route without a language item matches every language. English and no language count as the
// same: "language-en" matches null, "language-de" does not.
int kestrin_route_language_matches(const kestrin_route *route, const char *language) {
  const auto english_as_none = [](string_view code) { return code == "en" ? string_view{} : code; };
  const string_view code = language_code(route);
  if (code.empty()) return 1;
  if (code.size() > 7) return 0;
  return english_as_none(code) == english_as_none(language ? language : "");
}

// Bouncing is on unless the core line turns it off, so a route without a core line answers 1.
int kestrin_route_joypad_bouncing(const kestrin_route *route) { return !listed(route->core, "joypad-bouncing-off"); }

int kestrin_route_core_mgba(const kestrin_route *route) { return listed(route->core, "mgba"); }

int kestrin_route_has_cheat(const kestrin_route *route) { return listed_like(route->options, "cheat-", true); }

int kestrin_route_view_distance(const kestrin_route *route) { return listed_index(route->view, view_distances); }

int kestrin_route_subpixel_camera(const kestrin_route *route) { return listed_index(route->view, view_cameras); }

// The option is heeded up to format 15; a route of a later format answers 0 even when it lists it.
int kestrin_route_scene_walks_taken(const kestrin_route *route) {
  return route && route->format <= 15 && listed(route->options, "continuous-transitions");
}

int kestrin_route_sets(const kestrin_route *route, uint32_t setting) {
  return std::any_of(route->settings, route->settings + route->setting_count,
                     [setting](const kestrin_route_setting &s) { return s.setting == setting; });
}

// Answers the actions of every kind at the frame, so the caller has to look at each kind.
size_t kestrin_route_actions_at(const kestrin_route *route, uint32_t frame, size_t *first) {
  return count_at(route->actions, route->action_count, frame, first);
}

size_t kestrin_route_cheats_at(const kestrin_route *route, uint32_t frame, size_t *first) {
  return count_at(route->cheats, route->cheat_count, frame, first);
}

size_t kestrin_route_settings_at(const kestrin_route *route, uint32_t frame, size_t *first) {
  return count_at(route->settings, route->setting_count, frame, first);
}

uint32_t kestrin_route_last_frame(const kestrin_route *route) {
  uint32_t last = 0;
  // Each list is sorted by frame, so its last entry holds its latest frame. A route without
  // entries answers 0, the same as one that ends at frame 0.
  if (route->key_count) last = std::max(last, route->keys[route->key_count - 1].frame);
  if (route->action_count) last = std::max(last, route->actions[route->action_count - 1].frame);
  if (route->cheat_count) last = std::max(last, route->cheats[route->cheat_count - 1].frame);
  if (route->setting_count) last = std::max(last, route->settings[route->setting_count - 1].frame);
  return last;
}

int kestrin_route_mask_at(const kestrin_route *route, uint32_t frame, uint32_t *mask) {
  // The route ends with its last entry of any list, not with its last key. Answering 0 leaves the
  // mask as it was.
  if (!route->key_count || frame > kestrin_route_last_frame(route)) return 0;
  const kestrin_route_key_change *begin = route->keys;
  const kestrin_route_key_change *after =
      std::upper_bound(begin, begin + route->key_count, frame,
                       [](uint32_t f, const kestrin_route_key_change &k) { return f < k.frame; });
  // A mask lasts until the next key line, and before the first one nothing is held. With 01 at
  // frame 10, 00 at 50 and the last action at 80, frame 30 gives 01, frame 60 gives 00, and frame
  // 81 is past the end.
  if (mask) *mask = after == begin ? 0 : (after - 1)->mask;
  return 1;
}

const char *kestrin_route_setting_name(uint32_t setting) {
  return setting < setting_names.size() ? setting_names[setting] : nullptr;
}

// Null for an unknown setting or a value without a word; kestrin_route_writer_set uses that as its
// check.
const char *kestrin_route_setting_value(uint32_t setting, uint32_t value) {
  switch (setting) {
    case kestrin_route_setting_swim_hold:
      return value < on_off.size() ? on_off[value] : nullptr;
    case kestrin_route_setting_item_hotkeys:
      return value < hotkey_modes.size() ? hotkey_modes[value] : nullptr;
    case kestrin_route_setting_window:
      return value < windows.size() ? windows[value] : nullptr;
    case kestrin_route_setting_text_speed:
      return value < text_speeds.size() ? text_speeds[value] : nullptr;
    default:
      return nullptr;
  }
}

uint32_t kestrin_route_format_for(const kestrin_route *header) {
  for (const format_rule &rule : format_rules)
    if (listed_like(header->options, rule.word, rule.prefix)) return rule.format;
  // At least 2, because a recording may hold equip and use lines; a mods line raises it to 3.
  return header->mods[0] ? 3 : 2;
}

// Options alone do not show which events will follow, so the minimum lets the caller ask for more.
// A header without options gives 2 and would refuse sounds; a minimum of 14 lets them in.
int kestrin_route_writer_open_with(kestrin_route_writer *writer, const kestrin_file_ops *ops, const char *path,
                                   const kestrin_route *header, uint32_t minimum) {
  *writer = kestrin_route_writer{};
  if (!kestrin_file_stream_open(&writer->stream, ops, path, ".partial")) return -1;
  writer->format = std::max(kestrin_route_format_for(header), minimum);
  // Comes first because the reader checks the options and mods lines against the format it already
  // knows.
  emit(writer, "kestrin-route %u\n", writer->format);
  // An empty value would make a line the reader refuses: such lines are left out.
  const std::array<std::pair<const char *, const char *>, 8> lines = {{{"game", header->game},
                                                                       {"rom_sha1", header->rom_sha1},
                                                                       {"sram_sha1", header->sram_sha1},
                                                                       {"options", header->options},
                                                                       {"core", header->core},
                                                                       {"view", header->view},
                                                                       {"mods", header->mods},
                                                                       {"store_sha1", header->store_sha1}}};
  for (const auto &[name, value] : lines) {
    // The store's hash is written just for a route with mods.
    if (!*value || (std::strcmp(name, "store_sha1") == 0 && !header->mods[0])) continue;
    emit(writer, "%s %s\n", name, value);
  }
  emit(writer, "inputs\n");
  return 0;
}

int kestrin_route_writer_open_format(kestrin_route_writer *writer, const char *path, const kestrin_route *header,
                                     uint32_t minimum) {
  return kestrin_route_writer_open_with(writer, &kestrin_file_ops_system, path, header, minimum);
}

int kestrin_route_writer_open(kestrin_route_writer *writer, const char *path, const kestrin_route *header) {
  return kestrin_route_writer_open_format(writer, path, header, 0);
}

void kestrin_route_writer_record(kestrin_route_writer *writer, uint32_t frame, uint32_t mask) {
  if (closed(writer) || writer->full) return;
  // Moves the end before the tests below, so frames in which the keys do not change still count
  // towards how long the last key is held.
  reach(writer, frame);
  mask &= 0xff;
  // mask_written makes the first mask a line even when it is 0, the same value last_mask starts
  // with.
  if (writer->mask_written && mask == writer->last_mask) return;
  if (!room_for(writer, l_keys)) return;
  emit(writer, "%u keys %02x\n", frame, mask);
  writer->last_mask = mask;
  writer->last_mask_frame = frame;
  writer->mask_written = 1;
}

// Answers 0 for a line written or a closed writer, and -1 for an action that cannot be written,
// which leaves the file as it was.
int kestrin_route_writer_action(kestrin_route_writer *writer, const kestrin_route_action *action) {
  if (closed(writer)) return 0;
  const kestrin_route_action &a = *action;
  const char *button = a.button == 0 ? "b" : a.button == 1 ? "a" : nullptr;
  switch (a.kind) {
    case 4:
      // room_for stands last in this and the other tests because it counts the line: asked
      // earlier, it would use up room for an action that is then refused.
      if (!button || writer->format < 14 || !room_for(writer, l_actions)) return -1;
      reach(writer, a.frame);
      emit(writer, "%u throw %s\n", a.frame, button);
      return 0;
    case 3:
      if (!a.value || writer->format < 14 || !room_for(writer, l_actions)) return -1;
      reach(writer, a.frame);
      emit(writer, "%u sound %02x\n", a.frame, a.value);
      return 0;
    case 2:
      // Needs no format test: use and equip start at format 2, and kestrin_route_format_for never
      // gives less.
      if (!button || !room_for(writer, l_actions)) return -1;
      reach(writer, a.frame);
      emit(writer, "%u use %s %02x\n", a.frame, button, a.value);
      return 0;
    default:
      break;
  }
  if (a.slot_1 > 17 || a.slot_2 > 17 || a.variant > 3 || (!a.has_slots && !a.variant) || !room_for(writer, l_actions))
    return -1;
  reach(writer, a.frame);
  // The line is put together from several pieces, with spaces exactly where read_equip expects
  // them, so nothing else may be written before its line end.
  emit(writer, "%u equip", a.frame);
  if (a.has_slots) {
    char one[12], two[12];
    emit(writer, " %s=%02x %s=%02x", slot_name(a.slot_1, one), a.item_1, slot_name(a.slot_2, two), a.item_2);
  }
  if (a.variant) emit(writer, " %s=%02x", variant_names[a.variant], a.variant_value);
  emit(writer, "\n");
  return 0;
}

int kestrin_route_writer_cheat(kestrin_route_writer *writer, uint32_t frame, const char *name, uint32_t on) {
  if (closed(writer)) return 0;
  // A "cheat-" option by itself gives format 7, where the verb does not exist yet, so the caller
  // has to open with a minimum of at least 8 to record cheat changes.
  if (!writable_name(name) || writer->format < 8 || !room_for(writer, l_cheats)) return -1;
  reach(writer, frame);
  emit(writer, "%u cheat %s %s\n", frame, name, on ? "on" : "off");
  return 0;
}

int kestrin_route_writer_set(kestrin_route_writer *writer, uint32_t frame, uint32_t setting, uint32_t value) {
  if (closed(writer)) return 0;
  const char *word = kestrin_route_setting_value(setting, value);
  const uint32_t needs = setting == kestrin_route_setting_text_speed ? 12 : 10;
  if (!word || writer->format < needs || !room_for(writer, l_settings)) return -1;
  reach(writer, frame);
  // A word was found, so the setting is one of the four known ones and can index setting_names.
  emit(writer, "%u set %s %s\n", frame, setting_names[setting], word);
  return 0;
}

int kestrin_route_writer_full(const kestrin_route_writer *writer) { return !closed(writer) && writer->full; }

int kestrin_route_writer_flush(kestrin_route_writer *writer) {
  if (closed(writer)) return 0;
  return kestrin_file_stream_flush(&writer->stream) ? 0 : -1;
}

int kestrin_route_writer_ready(kestrin_route_writer *writer) {
  if (closed(writer)) return 0;
  // Without this line the route would end at its last event and lose the rest of the hold: 01
  // pressed at frame 100 and held to 400 adds "400 keys 01". Equal frames add nothing, since key
  // frames must strictly increase. The line does not ask room_for, which kept its place.
  if (writer->last_mask != 0 && writer->last_frame > writer->last_mask_frame) {
    emit(writer, "%u keys %02x\n", writer->last_frame, writer->last_mask);
  }
  return kestrin_file_stream_ready(&writer->stream) ? 0 : -1;
}

int kestrin_route_writer_close(kestrin_route_writer *writer) {
  if (closed(writer)) return 0;
  // The partial file takes its place only after it was made ready; a failure there answers -1
  // without trying.
  return kestrin_route_writer_ready(writer) == 0 && kestrin_file_stream_place(&writer->stream) ? 0 : -1;
}

void kestrin_route_writer_abandon(kestrin_route_writer *writer) {
  if (writer) kestrin_file_stream_abandon(&writer->stream);
}

namespace {

// The actions of one kind, each turned into an entry by make, in a new zeroed array.
template <typename T, typename Make>
size_t actions_of_kind(const kestrin_route *route, uint32_t kind, T **out, Make make) {
  *out = nullptr;
  const kestrin_route_action *begin = route->actions;
  const kestrin_route_action *end = begin + route->action_count;
  // Counted first so that the array has its exact size, then filled in the list's order, which
  // keeps it sorted by frame.
  const auto count =
      static_cast<size_t>(std::count_if(begin, end, [kind](const kestrin_route_action &a) { return a.kind == kind; }));
  if (count == 0) return 0;
  auto *entries = static_cast<T *>(std::calloc(count, sizeof(T)));
  // Out of memory looks the same as no action of the kind: 0 and a null array. Otherwise the array
  // is the caller's to free.
  if (!entries) return 0;
  size_t at = 0;
  for (const kestrin_route_action *a = begin; a != end; ++a) {
    if (a->kind == kind) entries[at++] = make(*a);
  }
  *out = entries;
  return count;
}

}  // namespace

size_t kestrin_route_effects(const kestrin_route *route, kestrin_route_decision **out) {
  return actions_of_kind(route, 1, out, [](const kestrin_route_action &a) {
    kestrin_route_decision d{};
    d.frame = a.frame;
    d.exchange.has_slots = a.has_slots;
    d.exchange.slot_1 = a.slot_1;
    d.exchange.slot_2 = a.slot_2;
    // Makes the recorded items a condition of the exchange rather than a mere note of what was
    // there.
    d.exchange.expect = 1;
    d.exchange.item_1 = a.item_1;
    d.exchange.item_2 = a.item_2;
    d.exchange.variant = a.variant;
    d.exchange.variant_value = a.variant_value;
    return d;
  });
}

size_t kestrin_route_sounds(const kestrin_route *route, kestrin_route_sound **out) {
  return actions_of_kind(route, 3, out, [](const kestrin_route_action &a) {
    return kestrin_route_sound{a.frame, a.value};
  });
}

void kestrin_route_action_of_exchange(const kestrin_inventory_state *inventory,
                                      const kestrin_inventory_operation *exchange, kestrin_route_action *action) {
  *action = kestrin_route_action{};
  // The frame and the items come from the snapshot, so the action records what the slots held in
  // it; the exchange supplies the slot codes and the variant.
  action->frame = inventory->frame;
  action->kind = 1;
  action->has_slots = exchange->has_slots ? 1 : 0;
  if (action->has_slots) {
    // The size in bytes serves as the number of slots, which holds while a slot is one byte.
    constexpr size_t slots = sizeof inventory->slots;
    action->slot_1 = exchange->slot_1;
    action->slot_2 = exchange->slot_2;
    // A slot outside the inventory is not read and gets item 0; the code itself is kept, and
    // kestrin_route_writer_action refuses one above 17.
    action->item_1 = exchange->slot_1 < slots ? inventory->slots[exchange->slot_1] : 0;
    action->item_2 = exchange->slot_2 < slots ? inventory->slots[exchange->slot_2] : 0;
  }
  action->variant = exchange->variant;
  action->variant_value = exchange->variant_value;
}
