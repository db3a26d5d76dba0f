/*
 * Reads the text of settings.txt into a kestrin_settings record and writes the record back as
 * text. Each line's key is looked up in a table whose entry names the function that applies the
 * value. Comments and unknown lines are kept in the record under the known key they followed,
 * refused values under their own key, and the writer weaves both back in as it emits the settings
 * in its fixed order. Reading changes the setting fields the text names, so defaults must be
 * filled in first. The remaining functions answer questions from the record: quality presets, slow
 * runs, mods lists and paths beside the settings file.
 */
#include "session/settings.h"
#include "core/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core.h"
#include "core/message.h"
#include "game/fan_games.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/profile.h"
#include "platform/sdl_backend.h"
#include "platform/sdl_input.h"

// In these lists the position is the value the record holds, while the file holds the name.
// Reordering one changes what the numeric defaults, presets and fallbacks below mean; renaming an
// entry makes lines already stored read as refused. Here 0 to 3 are the presets and 4 is the
// answer when no preset matches.
const char *const kestrin_settings_quality_names[5] = {"low", "medium", "high", "max", "custom"};
const char *const kestrin_settings_core_names[2] = {"sameboy", "mgba"};
const char *const kestrin_settings_aspect_names[3] = {"auto", "16:9", "4:3"};
const char *const kestrin_settings_hud_names[3] = {"original", "full", "wide"};
const char *const kestrin_settings_view_names[3] = {"near", "medium", "far"};
const char *const kestrin_settings_text_size_names[3] = {"normal", "large", "xlarge"};
const char *const kestrin_settings_hotkeys_mode_names[3] = {"off", "use", "equip"};
const char *const kestrin_settings_language_names[6] = {"en", "en-eu", "fr", "de", "it", "es"};

namespace {

using std::string_view;

constexpr const char *game_names[2] = {"ages", "seasons"};

// ---------------------------------------------------------------------------------------------------------
// Texts

string_view trim(string_view text) {
  // A blank text returns here, so the last search below is sure to find a character. For two
  // spaces, "a b" and a space, first is 2 and the last is 4, which gives 3 characters.
  const size_t first = text.find_first_not_of(" \t");
  if (first == string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Only the ASCII capitals change, whatever the locale; bytes above 127, as in UTF-8 text, pass
// through untouched.
std::string lower(string_view text) {
  std::string out(text);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The index of the text among the names, or -1.
template <size_t N>
int choice(string_view text, const char *const (&names)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<int>(i);
  }
  return -1;
}

// A whole decimal number, "-" allowed; its value saturates far beyond every setting's range.
bool whole_number(string_view text, int64_t *value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // Catches both the empty text and a lone "-". On a false return the caller's value is left
  // alone.
  if (text.empty()) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // The cap of 2 to the 40 is applied at each digit, so the next multiplication by 10 stays far
    // inside 64 bits. Thirty nines come out as 1099511627776, which range checks then turn away
    // like any other large number.
    n = std::min<int64_t>(n * 10 + (c - '0'), INT64_C(1) << 40);
  }
  *value = negative ? -n : n;
  return true;
}

// Cuts a text that is too long without saying so, and ends the field with a zero byte. The size
// must be at least 1, since size - 1 would wrap at 0. Callers that must not cut check the length
// first, as apply_text does.
void copy_text(char *field, size_t size, string_view text) {
  const size_t n = std::min(text.size(), size - 1);
  if (n > 0) std::memcpy(field, text.data(), n);  // an empty view may hold no pointer
  field[n] = '\0';
}

template <size_t N>
void copy_text(char (&field)[N], string_view text) {
  copy_text(field, N, text);
}

// A line of what the reader says of the file, unless it reads quietly (a store reading the file again to merge
// into it, or a run reading only the files it names: the start's read said it).
[[gnu::format(printf, 2, 3)]] void log_line(bool quiet, const char *format, ...) {
  if (quiet) return;
  va_list args;
  va_start(args, format);
  kestrin_log_v(stderr, format, args);
  va_end(args);
}

// ---------------------------------------------------------------------------------------------------------
// Mods lists

bool valid_mod_name(string_view name) {
  // The size counts the terminator, so a name of exactly that many characters is refused. The
  // small set of characters also keeps out the comma, which would split the name in two when the
  // list is read again.
  if (name.empty() || name.size() >= kestrin_settings_mod_name_size) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

// The list's valid names, the first of each and at most 8, sorted.
std::vector<std::string> mod_list(string_view list) {
  // Names are not trimmed between commas, so in "a, b" the second is refused for its space.
  // "b,a,,b" gives b, then a, skips the empty name and the repeated b, and is returned as a, b.
  std::vector<std::string> names;
  while (true) {
    const size_t comma = list.find(',');
    const string_view name = list.substr(0, comma);
    // The limit is tested while reading, before the sort: in a longer list the first 8 valid names
    // as written are the ones that stay, not the first 8 of the alphabet.
    if (names.size() < kestrin_settings_mods_max && valid_mod_name(name) &&
        std::find(names.begin(), names.end(), name) == names.end()) {
      names.emplace_back(name);
    }
    if (comma == string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// At most 8 names of 63 characters and 7 commas: always within the 512-byte field.
void join_mods(char *field, const std::vector<std::string> &names) {
  std::string joined;
  for (const std::string &name : names) {
    if (!joined.empty()) joined += ',';
    joined += name;
  }
  copy_text(field, kestrin_settings_mods_size, joined);
}

// ---------------------------------------------------------------------------------------------------------
// Known keys

struct key_entry;
// One setting line: its key as written and its value, both trimmed, and the value in small letters; whether the
// reader reads quietly.
struct setting_line {
  // These are views into the line being read and into a string local to load_line. They last for
  // the call alone, so an apply function copies what it wants to keep.
  string_view key, value, choice;
  bool quiet;
};
// What a line's value came to: one of the key's values (the setting taken), or not (the setting as it was, or as
// the key's rule says), the reason told already or not.
enum class applied { taken, refused, refused_told };
// Applies a line's value to the setting.
using apply_fn = applied (*)(kestrin_settings *s, const key_entry &key, const setting_line &line);

// For the functions that have already set the field, or left it, by the time they report.
applied taken_if(bool taken) { return taken ? applied::taken : applied::refused; }

// One row of the table of known keys. The name must be in small letters, because load_line lowers
// the key before the lookup. The offset and size serve apply_text alone; the other functions reach
// their field by its member, with the index where there are several.
struct key_entry {
  std::string name;
  apply_fn apply;
  int index;          // which game, button or slot the key is about
  size_t offset = 0;  // a text's field in the record
  size_t size = 0;    // and its size
};

// Sets an on/off field from a number: 0 off, any other on.
template <uint32_t kestrin_settings::*Field>
applied number_flag(kestrin_settings *s, const key_entry &, const setting_line &line) {
  int64_t n = 0;
  if (!whole_number(line.choice, &n)) return applied::refused;
  // Negative numbers count as on too. A value that is not a number leaves the field as it was.
  s->*Field = n != 0 ? 1 : 0;
  return applied::taken;
}

// Sets a field from a choice among names, the index being the value.
template <typename T, T kestrin_settings::*Field, const char *const *Names, size_t N>
applied named(kestrin_settings *s, const key_entry &, const setting_line &line) {
  // The value was lowered by load_line, so the names must be in small letters to match. Without a
  // match the field keeps its earlier value.
  for (size_t i = 0; i < N; ++i) {
    if (line.choice == Names[i]) {
      s->*Field = static_cast<T>(i);
      return applied::taken;
    }
  }
  return applied::refused;
}

// As in the public lists above, the position is the stored value. For ghost_names this makes "1"
// and "2" the very numbers 1 and 2, with 0 for auto.
constexpr const char *off_on[2] = {"off", "on"};
constexpr const char *menus_names[2] = {"view", "large"};
constexpr const char *far_names[2] = {"screen", "fixed"};
constexpr const char *unvisited_names[2] = {"shown", "hidden"};
constexpr const char *profile_names[2] = {"faithful", "enhanced"};
constexpr const char *text_names[2] = {"classic", "compact"};
constexpr const char *text_box_names[2] = {"standard", "wide"};
constexpr const char *text_speed_names[2] = {"classic", "instant"};
constexpr const char *ghost_names[3] = {"auto", "1", "2"};
constexpr const char *scaling_names[2] = {"sharp", "fill"};
constexpr const char *margin_names[4] = {"off", "auto", "small", "large"};

// Makes a function for a given field and list as a constant, so a key that is a plain choice needs
// a row in make_keys and no function of its own.
template <uint32_t kestrin_settings::*Field, const char *const *Names, size_t N>
constexpr apply_fn choice_of = named<uint32_t, Field, Names, N>;

applied apply_vsync(kestrin_settings *s, const key_entry &, const setting_line &line) {
  // The record holds this setting as text, not as an index, so the value is checked here before it
  // is copied; write_controls and the other writers print such texts unchecked.
  if (line.choice != "on" && line.choice != "off" && line.choice != "auto") return applied::refused;
  copy_text(s->vsync, line.choice);
  return applied::taken;
}

// 1 or 2; any other whole number still plays profile 2, the line kept as the player wrote it.
applied apply_camera(kestrin_settings *s, const key_entry &, const setting_line &line) {
  int64_t n = 0;
  if (!whole_number(line.choice, &n)) return applied::refused;
  // With camera=3 the record gets 2, yet the result is refused. That is what makes keep_refused
  // hold the line, so the next store writes camera=3 again and not camera=2.
  s->camera = n == 1 ? 1 : 2;
  return taken_if(n == 1 || n == 2);
}

// This field can also be -1, for no choice made, so it cannot use number_flag. Any number in the
// file moves it to 0 or 1; from then on the store writes the line and the default by scale no
// longer applies.
applied apply_subpixel(kestrin_settings *s, const key_entry &, const setting_line &line) {
  int64_t n = 0;
  if (!whole_number(line.choice, &n)) return applied::refused;
  s->subpixel_camera = n != 0 ? 1 : 0;
  return applied::taken;
}

applied apply_core(kestrin_settings *s, const key_entry &, const setting_line &line) {
  const int kind = choice(line.choice, kestrin_settings_core_names);
  // A refused name leaves -1 where it stood, so the build's default core goes on being used.
  if (kind >= 0) s->core = kind;
  return taken_if(kind >= 0);
}

// off; on (0); a whole number from 0, where more than the most gives off.
applied apply_tip(int32_t *tip, string_view value, int64_t most) {
  // With a most of 9, "9" stores 9, "10" stores -1 as "off" does, and "-1" is refused because a
  // written number must not be negative. The counter itself is raised elsewhere; here it is only
  // read back.
  int64_t n = 0;
  if (value == "off") {
    *tip = -1;
  } else if (value == "on") {
    *tip = 0;
  } else if (whole_number(value, &n) && n >= 0) {
    *tip = n > most ? -1 : static_cast<int32_t>(n);
  } else {
    return applied::refused;
  }
  return applied::taken;
}

applied apply_menu_tip(kestrin_settings *s, const key_entry &, const setting_line &line) {
  return apply_tip(&s->menu_tip, line.choice, 9);
}

applied apply_hotkeys_tip(kestrin_settings *s, const key_entry &, const setting_line &line) {
  return apply_tip(&s->hotkeys_tip, line.choice, 2);
}

// The key is known, so its line is neither kept nor reported, and since no writer emits it, it is
// gone after the next store. Lines that followed it are filed under its name and so come out at
// the end, from finish.
applied ignore(kestrin_settings *, const key_entry &, const setting_line &) { return applied::taken; }

applied apply_window_scale(kestrin_settings *s, const key_entry &, const setting_line &line) {
  constexpr const char *names[4] = {"full", "2", "3", "4"};
  // The record's scale is the number itself, with 0 for full, so the position found in the names
  // has to be translated: "3" is at position 2 and gives 3. A scale of 1 is not in the list and is
  // refused.
  constexpr uint32_t scales[4] = {0, 2, 3, 4};
  const int scale = choice(line.choice, names);
  if (scale >= 0) s->window_scale = scales[scale];
  return taken_if(scale >= 0);
}

applied apply_margin(kestrin_settings *s, const key_entry &, const setting_line &line) {
  const int margin = choice(line.choice, margin_names);
  // Unlike the other choices, an unknown name here sets the field to 0, off, and does not leave
  // the earlier value. The line is still reported as refused and so kept as written.
  s->screen_margin = margin < 0 ? 0 : static_cast<uint32_t>(margin);
  return taken_if(margin >= 0);
}

applied apply_quality_hint(kestrin_settings *s, const key_entry &, const setting_line &line) {
  const int quality = choice(line.choice, kestrin_settings_quality_names);
  if (quality >= 0) s->quality_hint = quality;
  return taken_if(quality >= 0);
}

applied apply_launcher_window(kestrin_settings *s, const key_entry &, const setting_line &line) {
  // The value is already in small letters, so 1280X720 reads as 1280x720. The halves are not
  // trimmed: spaces around the x make whole_number refuse them.
  const size_t x = line.choice.find('x');
  int64_t width = 0, height = 0;
  if (x == string_view::npos || !whole_number(line.choice.substr(0, x), &width) ||
      !whole_number(line.choice.substr(x + 1), &height)) {
    return applied::refused;
  }
  // Both numbers are checked before either is stored, so a bad height cannot leave a new width
  // beside the old height. The sign test is needed because whole_number accepts a minus.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return applied::refused;
  s->launcher_window[0] = static_cast<int32_t>(width);
  s->launcher_window[1] = static_cast<int32_t>(height);
  return applied::taken;
}

// A text kept as written in the field at key.offset, key.size bytes; one that does not fit leaves the field as
// it was (a cut path would name another file).
applied apply_text(kestrin_settings *s, const key_entry &key, const setting_line &line) {
  // The row's offset leads to the field inside the record, so one function serves all the text
  // keys. It uses the value as written, not the lowered one, since paths and key names may depend
  // on their capitals.
  char *field = reinterpret_cast<char *>(s) + key.offset;
  // The size includes the terminator: a value of size - 1 bytes is the longest that fits.
  if (line.value.size() >= key.size) {
    log_line(line.quiet,
             "kestrin: settings.txt: the value of %s is %zu bytes, more than its %zu; the setting stays as it was\n",
             key.name.c_str(), line.value.size(), key.size - 1);
    return applied::refused_told;
  }
  copy_text(field, key.size, line.value);
  return applied::taken;
}

// Games 0, 1, then the fan games as 2 to 4.
applied apply_language(kestrin_settings *s, const key_entry &k, const setting_line &line) {
  // The index counts the two games and the fan games in one array; make_keys and write_games use
  // the same numbering, and the three must agree.
  const int language = choice(line.choice, kestrin_settings_language_names);
  if (language >= 0) s->language[k.index] = static_cast<uint32_t>(language);
  return taken_if(language >= 0);
}

applied apply_mods(kestrin_settings *s, const key_entry &k, const setting_line &line) {
  // Reads the value as written, so a name with capitals is dropped rather than lowered. Invalid
  // names go without a message, and the next store writes the list sorted and without repeats.
  join_mods(s->mods[k.index], mod_list(line.value));
  return applied::taken;
}

// Games 0, 1, then the fan games as 2 to 4. The cheats a list names are taken, the others dropped.
applied apply_cheats(kestrin_settings *s, const key_entry &k, const setting_line &line) {
  // The value is a view into the whole text with no zero byte after it, and the parser takes a C
  // string, hence the copy.
  const std::string text(line.value);
  uint32_t mask = 0;
  // An unknown cheat is reported here and the line still counts as taken. It is therefore not kept
  // as written: the next store writes the cheats of the mask.
  if (kestrin_cheats_parse(text.c_str(), nullptr, &mask) != 0) {
    log_line(line.quiet, "kestrin: %.*s=%s names a cheat this version does not know; it is dropped\n",
             static_cast<int>(line.key.size()), line.key.data(), text.c_str());
  }
  *(k.index < 2 ? &s->cheats[k.index] : &s->fan_cheats[k.index - 2]) = mask;
  return applied::taken;
}

applied apply_item_hotkeys(kestrin_settings *s, const key_entry &k, const setting_line &line) {
  const int mode = choice(line.choice, kestrin_settings_hotkeys_mode_names);
  if (mode >= 0) s->item_hotkeys[k.index] = static_cast<uint32_t>(mode);
  return taken_if(mode >= 0);
}

// index = game x 4 + slot.
applied apply_slot(kestrin_settings *s, const key_entry &k, const setting_line &line) {
  const std::string text(line.value);
  uint32_t game = 0, slot = 0;
  kestrin_hotkey_slot record{};
  // The parser works out the game and slot from the key's own name; the index of the row is for
  // load_line, which needs it for the slot's comment. The value goes in as written, so a button in
  // capitals is refused.
  if (!kestrin_hotkey_line_parse(k.name.c_str(), text.c_str(), &game, &slot, &record)) return applied::refused;
  s->hotkey_slots[game][slot] = record;
  return applied::taken;
}

// A key whose value is kept as written in the text field of that many bytes at that offset.
key_entry text_key(std::string name, size_t offset, size_t size) {
  return {std::move(name), apply_text, 0, offset, size};
}

// Builds the table of keys. Order does not matter, since rows are found by name and the file's
// order comes from the writers, but names must be unique, as the first match wins. A new setting
// needs a row here and a line in a writer: without the row its own stored line reads as unknown,
// without the writer a line the player wrote is taken and then lost.
std::vector<key_entry> make_keys() {
  constexpr size_t path = kestrin_settings_path_size, name_size = kestrin_settings_name_size;
  using S = kestrin_settings;
  std::vector<key_entry> keys = {
      {"colour_correction", number_flag<&S::colour_correction>, 0},
      {"vsync", apply_vsync, 0},
      {"camera", apply_camera, 0},
      {"link_phase", number_flag<&S::link_phase>, 0},
      {"subpixel_camera", apply_subpixel, 0},
      {"profile", choice_of<&S::profile, profile_names, 2>, 0},
      {"transitions", choice_of<&S::transitions, off_on, 2>, 0},
      {"swim_hold", choice_of<&S::swim_hold, off_on, 2>, 0},
      {"text", choice_of<&S::compact_text, text_names, 2>, 0},
      {"text_size", choice_of<&S::text_size, kestrin_settings_text_size_names, 3>, 0},
      {"text_speed", choice_of<&S::text_speed, text_speed_names, 2>, 0},
      {"text_box", choice_of<&S::wide_text_box, text_box_names, 2>, 0},
      {"view", choice_of<&S::view, kestrin_settings_view_names, 3>, 0},
      {"core", apply_core, 0},
      {"menus", choice_of<&S::large_menus, menus_names, 2>, 0},
      {"hud", choice_of<&S::hud, kestrin_settings_hud_names, 3>, 0},
      {"menu_tip", apply_menu_tip, 0},
      {"hotkeys_tip", apply_hotkeys_tip, 0},
      {"menu_toast", ignore, 0},
      {"update_check", choice_of<&S::update_check, off_on, 2>, 0},
      {"ghosts", choice_of<&S::ghosts, ghost_names, 3>, 0},
      {"aspect", choice_of<&S::aspect, kestrin_settings_aspect_names, 3>, 0},
      {"far", choice_of<&S::far_fixed, far_names, 2>, 0},
      {"unvisited_rooms", choice_of<&S::unvisited_hidden, unvisited_names, 2>, 0},
  };
  for (int g = 0; g < 2; ++g) {
    const std::string name = game_names[g];
    // The second game's field lies one whole path further on, so these offsets hold as long as the
    // record keeps the paths as one array of equal fields.
    keys.push_back(text_key("rom_" + name, offsetof(S, rom) + g * path, path));
    keys.push_back(text_key("eu_rom_" + name, offsetof(S, eu_rom) + g * path, path));
    keys.push_back({"language_" + name, apply_language, g});
    keys.push_back({"mods_" + name, apply_mods, g});
    keys.push_back({"cheats_" + name, apply_cheats, g});
    keys.push_back({"item_hotkeys_" + name, apply_item_hotkeys, g});
  }
  // Fan games have an index of 2 and up, after the two games: language uses it directly and
  // apply_cheats takes the 2 off again.
  for (int f = 0; f < kestrin_home_fan_game_count; ++f) {
    const std::string name = kestrin_home_fan_games[f].key;
    keys.push_back(text_key("patch_" + name, offsetof(S, patch) + f * path, path));
    keys.push_back({"language_" + name, apply_language, 2 + f});
    keys.push_back({"cheats_" + name, apply_cheats, 2 + f});
  }
  keys.push_back({"window_scale", apply_window_scale, 0});
  keys.push_back({"scaling", choice_of<&S::fill, scaling_names, 2>, 0});
  keys.push_back({"screen_margin", apply_margin, 0});
  keys.push_back({"quality_hint", apply_quality_hint, 0});
  keys.push_back({"launcher_window", apply_launcher_window, 0});
  keys.push_back(text_key("key_hotkey_bind_b", offsetof(S, bind_b_key), name_size));
  keys.push_back(text_key("key_hotkey_bind_a", offsetof(S, bind_a_key), name_size));
  // The name counts slots from 1 and the index from 0: the second game's third slot is
  // hotkey_seasons_3 with index 1 x 4 + 2 = 6.
  for (int g = 0; g < 2; ++g) {
    for (int slot = 0; slot < 4; ++slot) {
      keys.push_back(
          {"hotkey_" + std::string(game_names[g]) + "_" + std::to_string(slot + 1), apply_slot, g * 4 + slot});
    }
  }
  for (size_t b = 0; b < 8; ++b) {
    keys.push_back(
        text_key(std::string("key_") + kestrin_sdl_binding_names[b], offsetof(S, keys) + b * name_size, name_size));
  }
  // The pad has four bindings, named by the last four of the eight binding names: pads[0] goes
  // with name 4. write_controls pairs them in the same way.
  for (size_t b = 0; b < 4; ++b) {
    keys.push_back(
        text_key(std::string("pad_") + kestrin_sdl_binding_names[4 + b], offsetof(S, pads) + b * name_size, name_size));
  }
  keys.push_back(text_key("menu_pad", offsetof(S, menu_pad), name_size));
  for (size_t h = 0; h < 4; ++h) {
    keys.push_back(text_key("key_hotkey" + std::to_string(h + 1), offsetof(S, hotkey_keys) + h * name_size, name_size));
    keys.push_back(text_key("pad_hotkey" + std::to_string(h + 1), offsetof(S, hotkey_pads) + h * name_size, name_size));
  }
  return keys;
}

const std::vector<key_entry> &known_keys() {
  // Built at the first use and not changed after, so the pointers find_key hands out stay valid
  // for the rest of the run.
  static const std::vector<key_entry> keys = make_keys();
  return keys;
}

// The name must already be in small letters; the comparison is exact.
const key_entry *find_key(string_view name) {
  for (const key_entry &key : known_keys()) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

// The highest price a key can have in a kept entry. other_lines charges it for each line so that
// the limit still holds when a line is later filed under a longer key.
size_t longest_key() {
  static const size_t longest = [] {
    size_t n = 0;
    for (const key_entry &key : known_keys()) n = std::max(n, key.name.size());
    return n;
  }();
  return longest;
}

// ---------------------------------------------------------------------------------------------------------
// Loading

std::string settings_text(const kestrin_settings *s);
// Declared ahead because the loader recognises the program's own comments by making them with the
// store's code and comparing.
std::string slot_comment(const kestrin_settings *s, int index);
std::string core_comment(const char *default_name);
int32_t default_core();

// The dropped lines named one by one in the log; the rest are counted in one line.
constexpr uint32_t dropped_lines_named = 5;
// The most of a refused line the log shows.
constexpr size_t shown_value_bytes = 96;

// The lines of other keys as they are gathered. Each costs its line, a tab and a newline, and the longest
// known key in place of its own: a file written back puts some lines after another key than before, and must
// read back whole.
struct other_lines {
  bool quiet = false;  // nothing said of what is dropped
  // Entries of the form key, tab, line, newline, where the key is the last known one before the
  // line. This is the form copied into the record and split again by kept_lines.
  std::string text;
  uint32_t count = 0;
  size_t cost = 0;
  uint32_t dropped = 0;  // lines dropped, the first few of them named

  // A dropped line: named while few have been, then only counted.
  bool name_dropped() { return ++dropped <= dropped_lines_named; }

  // Where the next kept line begins, to take it back.
  struct mark {
    size_t text_size;
    uint32_t count;
    size_t cost;
  };
  mark at() const { return {text.size(), count, cost}; }
  // Undoes the keeping of lines since the mark by shortening the text, so it must be used before
  // the mark goes stale. load_line uses it for the line directly before, when nothing else has
  // been kept between.
  void take_back(const mark &m) {
    text.resize(m.text_size);
    count = m.count;
    cost = m.cost;
  }

  // Keeps the line (number `number` of the file) after the last known key; false when it was dropped. A dropped
  // line is named by its number: it may be thousands of bytes long.
  bool keep(string_view last_key, string_view line, uint32_t number) {
    // The 2 stands for the tab and the newline. A line of 20 bytes after vsync takes 27 bytes in
    // the text but is charged as if it followed the longest key.
    const size_t line_cost = longest_key() + line.size() + 2;
    if (count >= kestrin_settings_other_lines || cost + line_cost > kestrin_settings_other_size - 2) {
      if (name_dropped()) {
        log_line(quiet, "kestrin: settings.txt line %u: too many keys this version does not know; it is dropped\n",
                 number);
      }
      return false;
    }
    // Known keys hold no tab, so the first tab of an entry ends the key even when the line itself
    // contains tabs.
    text.append(last_key).append(1, '\t').append(line).append(1, '\n');
    ++count;
    cost += line_cost;
    return true;
  }
};

// A line of a known key whose value this version does not take, as read.
struct refused_line {
  uint32_t number;
  std::string key;  // in small letters
  std::string line;
  bool told;  // its reason said already
};

// What the loader carries from line to line.
struct load_state {
  // Gathered during the whole read and copied into the record at the end. last_key starts empty,
  // so lines above the first known key are filed under an empty key, which leading writes right
  // after the header.
  other_lines others;
  // The last refused line of each key, in the order read, and the keys a line of which was taken: a key's
  // refused line is kept as written when no line of it was taken.
  std::vector<refused_line> refused;
  std::vector<std::string> taken;
  uint32_t number = 0;  // the line being read, from 1
  std::string last_key;
  // The comment kept from the line just read, which a slot line right after it may show to be the program's
  // own (its item's name).
  std::optional<other_lines::mark> comment_mark;
  std::string comment;
};

// The comment lines the store writes whatever the record holds (the core's line in both of its forms, the
// quality hint's): a file's comment line that is one of them is the program's own, written again in its place.
bool own_comment(string_view body) {
  // Made once from the text of a default record. A comment counts as the program's own only when
  // it matches exactly, so after a comment in a writer is reworded, the old wording in existing
  // files is kept as if the player had written it. Default slots hold no item, so the comments
  // naming items are not here; load_line deals with those.
  static const std::vector<std::string> own = [] {
    std::vector<std::string> lines;
    const auto s = std::make_unique<kestrin_settings>();
    kestrin_settings_defaults(s.get());
    // The hint's comment is written only with a hint from 0 to 4, so the default of -1 would leave
    // it out of the list.
    s->quality_hint = 0;
    // The core's comment in each of its forms: a file written by a build of the other default holds the other.
    std::string text = settings_text(s.get());
    for (const char *name : kestrin_settings_core_names) text += core_comment(name);
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      if (text[at] == '#') lines.emplace_back(text, at, end - at);
      at = end + 1;
    }
    // The binary search below needs the lines sorted.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
  }();
  return std::binary_search(own.begin(), own.end(), body);
}

// A comment line: the user's is kept where it stands, as a line of another key is; the program's own is not.
void load_comment(string_view line, string_view body, load_state *state) {
  if (own_comment(body)) return;
  // The mark is taken before the line is kept, so that going back to it removes this very comment.
  // A comment that was dropped leaves no mark.
  const other_lines::mark mark = state->others.at();
  if (!state->others.keep(state->last_key, line, state->number)) return;
  state->comment_mark = mark;
  state->comment = body;
}

// Applies one line (without its line end). A known key becomes the last known key (in small letters).
void load_line(kestrin_settings *s, string_view line, load_state *state) {
  // Cuts the line at a carriage return, for files with Windows line ends, or at a zero byte. The
  // length 2 is given because the zero byte would otherwise end the literal.
  line = line.substr(0, line.find_first_of(std::string_view("\r\0", 2)));
  const string_view body = trim(line);
  // Takes the previous line's mark and clears it, so a comment is tied to the line directly after
  // it and to no later one; even a blank line between them breaks the tie.
  const std::optional<other_lines::mark> comment_before = std::exchange(state->comment_mark, std::nullopt);
  // The tab is the file's own spacing (trimmed around keys and values); any other control byte drops the line.
  const auto foreign = std::find_if(line.begin(), line.end(), [](char c) {
    return c != '\t' && kestrin_settings_foreign_byte(static_cast<unsigned char>(c));
  });
  // This comes before the key is looked at, so a known key's line is dropped as well: its setting
  // stays as it was and last_key does not move.
  if (foreign != line.end()) {
    if (state->others.name_dropped()) {
      log_line(state->others.quiet, "kestrin: settings.txt line %u: it holds the control byte 0x%02X; it is dropped\n",
               state->number, static_cast<unsigned>(static_cast<unsigned char>(*foreign)));
    }
    return;
  }
  if (!body.empty() && body[0] == '#') load_comment(line, body, state);
  const size_t equals = line.find('=');
  // Comments have been dealt with just above. Blank lines and lines without an equals sign stop
  // here and are not kept.
  if (body.empty() || body[0] == '#' || equals == string_view::npos) return;
  const std::string key = lower(trim(line.substr(0, equals)));
  // Splits at the first equals sign, so a path may contain others: rom_ages=/a=b gives /a=b.
  const string_view value = trim(line.substr(equals + 1));
  const key_entry *known = find_key(key);
  // last_key is left alone, so several unknown lines in a row are filed under the same known key
  // and come back in their order.
  if (known == nullptr) {
    state->others.keep(state->last_key, line, state->number);
    return;
  }
  const std::string choice = lower(value);
  const applied outcome = known->apply(s, *known, {trim(line.substr(0, equals)), value, choice, state->others.quiet});
  // At most one refused line per key remains, the latest. With vsync=on and then vsync=maybe, the
  // second is added here but keep_refused passes over it, since the key is among the taken ones,
  // and "on" stays.
  std::erase_if(state->refused, [&](const refused_line &r) { return r.key == key; });
  if (outcome == applied::taken) {
    if (std::find(state->taken.begin(), state->taken.end(), key) == state->taken.end()) state->taken.push_back(key);
  } else {
    state->refused.push_back({state->number, key, std::string(line), outcome == applied::refused_told});
  }
  // A refused line moves this too, so what follows it in the file still stands after it when
  // stored.
  state->last_key = key;
  // The comment right before a slot line that names its item is the one the store writes there.
  if (comment_before && known->apply == apply_slot && state->comment == slot_comment(s, known->index)) {
    state->others.take_back(*comment_before);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Storing

struct kept_line {
  // The views point into the record's own buffers, so the record must stay unchanged while a
  // file_text uses them. The flag keeps a line from being written twice.
  string_view key;
  string_view line;
  bool written = false;
};

// The entries "<key>\t<line>\n" of a buffer of that size.
std::vector<kept_line> kept_lines(const char *buffer, size_t size) {
  std::vector<kept_line> lines;
  // The length is bounded by the buffer, in case no zero byte ends it.
  string_view text(buffer, strnlen(buffer, size));
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const string_view entry = text.substr(0, end);
    const size_t tab = entry.find('\t');
    // An entry without a tab has no key to be filed under and is left out. The last entry counts
    // even without a newline.
    if (tab != string_view::npos) lines.push_back({entry.substr(0, tab), entry.substr(tab + 1)});
    if (end == string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Gathers the file's text: each setting line is followed by the kept lines that followed its key; a line of a key
// whose value was kept as written stands in place of the record's.
class file_text {
 public:
  explicit file_text(const kestrin_settings *s)
      : kept_(kept_lines(s->other_lines, sizeof s->other_lines)),
        values_(kept_lines(s->kept_values, sizeof s->kept_values)) {
    out_.reserve(text_room);
  }

  // Each piece is formatted into one buffer kept for the whole text: a string of its own for each of some
  // hundred pieces, and the text grown step by step, were most of a store's time.
  [[gnu::format(printf, 2, 3)]] void piece(const char *format, ...) {
    // A piece must begin at a line's start and end with a newline, because lines looks at the
    // first character of each line to tell comments from settings. It may hold several lines.
    va_list args, again;
    va_start(args, format);
    // The first vsnprintf, which measures the length, uses up the arguments; the second needs a
    // copy of them.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    piece_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // The extra byte lets vsnprintf write its final zero, which lands on the zero the string
    // already keeps after its last character.
    if (n > 0) std::vsnprintf(piece_.data(), piece_.size() + 1, format, again);
    va_end(again);
    va_end(args);
    lines(piece_);
  }

  // The kept lines that stood before every known key.
  void leading() { kept_after(""); }

  // The kept lines not written yet, then the kept values of keys whose line the record does not write (a core,
  // a quality hint, a link phase it does not hold), so that no line the player wrote is lost.
  std::string finish() {
    // To be called once and last, since the text is moved out. What is left here includes lines
    // filed under keys that were not written this time, such as core when the record has none.
    for (kept_line &k : kept_) write_kept(k);
    for (kept_line &k : values_) write_kept(k);
    return std::move(out_);
  }

 private:
  void lines(string_view text) {
    while (!text.empty()) {
      const size_t end = text.find('\n');
      const string_view line = text.substr(0, end == string_view::npos ? text.size() : end + 1);
      const size_t equals = line.find('=');
      // The test for a comment matters: several of the program's comments contain an equals sign,
      // and without it their text could be taken for a key.
      const bool setting = line[0] != '#' && equals != string_view::npos;
      const auto value = std::find_if(values_.begin(), values_.end(),
                                      [&](const kept_line &k) { return setting && k.key == line.substr(0, equals); });
      // The record's line is replaced by the player's: with camera=3 kept under camera, the piece
      // camera=2 comes out as camera=3. The lines that followed the key are added after either.
      if (value != values_.end()) {
        write_kept(*value);
      } else {
        out_.append(line);
      }
      if (setting) kept_after(line.substr(0, equals));
      text.remove_prefix(line.size());
    }
  }

  void kept_after(string_view key) {
    for (kept_line &k : kept_) {
      if (k.key == key) write_kept(k);
    }
  }

  void write_kept(kept_line &k) {
    // A key can be asked for more than once, and finish goes through the lists again, so a line
    // already written is passed over.
    if (k.written) return;
    out_.append(k.line).append(1, '\n');
    k.written = true;
  }

  static constexpr size_t text_room = 16384;  // a stored file of the defaults is about 7 KiB

  std::vector<kept_line> kept_;
  std::vector<kept_line> values_;
  std::string piece_;
  std::string out_;
};

const char *on_off(uint32_t on) { return on != 0 ? "on" : "off"; }

template <size_t N>
const char *name_or(const char *const (&names)[N], uint32_t index, uint32_t fallback) {
  // The fallback covers a record with a number outside the list, and must itself be a valid
  // position.
  return names[index < N ? index : fallback];
}

void write_tip(file_text &t, const char *key, int32_t tip, int32_t most) {
  // The mirror of apply_tip: a count outside 0 to most is written as off, which reads back as -1.
  if (tip < 0 || tip > most) {
    t.piece("%s=off\n", key);
  } else {
    t.piece("%s=%d\n", key, tip);
  }
}

void write_games(file_text &t, const kestrin_settings *s) {
  t.piece(
      "# The home screen: each game's ROM (Cartridge's Choose ROM, or a file dropped on the window) and its item "
      "hotkeys\n# (off|use, Controls' Off or On, for the games the home screen starts; equip as "
      "--item-hotkeys=equip), and the\n# launcher window's size.\n");
  for (int g = 0; g < 2; ++g) t.piece("rom_%s=%s\n", game_names[g], s->rom[g]);
  t.piece(
      "# Each fan game's BPS patch (Cartridge's Choose patch), applied to its Oracle's ROM: Gifts of Kinomi's to\n"
      "# rom_ages, Moonrise Regalia's to rom_ages, Temple of Seasons' to rom_seasons.\n");
  for (int f = 0; f < kestrin_home_fan_game_count; ++f)
    t.piece("patch_%s=%s\n", kestrin_home_fan_games[f].key, s->patch[f]);
  t.piece(
      "# Each Oracle's European ROM (Cartridge's European ROM), whose English and official translations it plays "
      "in, and\n# its language: en (English (US), the US ROM's own), en-eu (English (EU), the European ROM's), fr, de, "
      "it or es,\n# which need that ROM.\n");
  for (int g = 0; g < 2; ++g) t.piece("eu_rom_%s=%s\n", game_names[g], s->eu_rom[g]);
  // A number outside the list is written as en, so the file holds a language the loader accepts.
  const auto language = [s](int index) {
    const uint32_t v = s->language[index];
    return kestrin_settings_language_names[v >= 1 && v <= 5 ? v : 0];
  };
  for (int g = 0; g < 2; ++g) t.piece("language_%s=%s\n", game_names[g], language(g));
  t.piece(
      "# Each fan game's language: its texts that are its Oracle's in the translation of its Oracle's European ROM, "
      "its\n# own in English; en, en-eu, fr, de, it or es.\n");
  for (int f = 0; f < kestrin_home_fan_game_count; ++f) {
    t.piece("language_%s=%s\n", kestrin_home_fan_games[f].key, language(2 + f));
  }
  for (int g = 0; g < 2; ++g) {
    t.piece("item_hotkeys_%s=%s\n", game_names[g], name_or(kestrin_settings_hotkeys_mode_names, s->item_hotkeys[g], 0));
  }
  t.piece(
      "# Each game's active mods (its Mods page), the names of their folders in the mods folder beside this file.\n");
  for (int g = 0; g < 2; ++g) t.piece("mods_%s=%s\n", game_names[g], s->mods[g]);
  // One buffer serves all the cheats lines; each list is formatted into the output before the next
  // call overwrites it.
  char cheats[64];
  t.piece(
      "# Each game's cheats, in both profiles: no-damage (Link loses no heart), ammo (seeds, bombs and Bombchus are "
      "not\n# used up) and rupees (buying costs nothing; a mod's prices still apply), separated by commas; empty for "
      "none.\n");
  for (int g = 0; g < 2; ++g) {
    t.piece("cheats_%s=%s\n", game_names[g], kestrin_cheats_format(s->cheats[g], nullptr, cheats, sizeof cheats));
  }
  t.piece("# Each fan game's own cheats, not its Oracle's.\n");
  for (int f = 0; f < kestrin_home_fan_game_count; ++f) {
    t.piece("cheats_%s=%s\n", kestrin_home_fan_games[f].key,
            kestrin_cheats_format(s->fan_cheats[f], nullptr, cheats, sizeof cheats));
  }
}

// The comment before the core's line, naming the core a file without one runs on (this build's default).
std::string core_comment(const char *default_name) {
  return std::string(
             "# The core the games run on: sameboy (Accurate, the reference) or mgba (Fast, lighter, for small "
             "devices);\n# a savestate loads only on the core it was taken on.  Without a core= line, the "
             "application's default (") +
         default_name + ").\n";
}

void write_display(file_text &t, const kestrin_settings *s) {
  t.piece(
      "# Display, for the games the home screen starts: the profile (faithful or enhanced), the view in enhanced "
      "(near,\n# medium or far, how much of the world it shows, in the screen's shape), the continuous transitions "
      "(off|on, in\n# enhanced only), and the window, 2, 3 or 4 times its surface or full (the screen); enhanced, far, "
      "on and full at\n# the first opening.\n");
  t.piece("profile=%s\n", kestrin_settings_profile_name(s->profile));
  t.piece("view=%s\n", name_or(kestrin_settings_view_names, s->view, 2));
  t.piece("%s", core_comment(kestrin_settings_core_names[default_core() == kestrin_core_kind_mgba ? 1 : 0]).c_str());
  // With -1 no line is written, so the file goes on following the default of whichever build reads
  // it. A core= line the loader refused is then put back by finish.
  if (s->core == 0 || s->core == 1) t.piece("core=%s\n", kestrin_settings_core_names[s->core]);
  t.piece(
      "# The game's menus, its map and its cutscenes in Enhanced: large (at their own largest whole scale, as "
      "Faithful\n# shows them) or view (framed at the view's scale).\n");
  t.piece("menus=%s\n", s->large_menus != 0 ? "large" : "view");
  t.piece(
      "# The status bar in Enhanced: original (as the game draws it, dark beside it), full (across the whole view,\n"
      "# beside it its own background, which follows the game's colours) or wide (on that background, the hearts\n"
      "# and the money at the left corner, the items at the right).\n");
  t.piece("hud=%s\n", name_or(kestrin_settings_hud_names, s->hud, 1));
  t.piece("# The view's shape: auto (the screen's, nearer 4:3 or 16:9), 16:9 or 4:3, whatever the screen.\n");
  t.piece("aspect=%s\n", name_or(kestrin_settings_aspect_names, s->aspect, 0));
  t.piece(
      "# The far view: screen (fitted to a screen its size fills badly, 426x320 on 1280x960 and 412x360 on "
      "1240x1080,\n# three times, with aspect=auto) or fixed (480x270 or 480x360, whatever the screen).\n");
  t.piece("far=%s\n", s->far_fixed != 0 ? "fixed" : "screen");
  t.piece(
      "# The rooms around Link that he has never entered, in enhanced: shown, or hidden (kept dark until he "
      "enters\n# them, as on the game's map).\n");
  t.piece("unvisited_rooms=%s\n", s->unvisited_hidden != 0 ? "hidden" : "shown");
  t.piece(
      "# The ghosts that prepare the rooms around in Enhanced, each on its own processor core: auto (two on a device "
      "of\n# four processor threads or more), 1 or 2. Two fill the view faster after a warp or a load.\n");
  // Anything but 1 or 2 is written as auto, which reads back as 0.
  if (s->ghosts == 1 || s->ghosts == 2) {
    t.piece("ghosts=%u\n", s->ghosts);
  } else {
    t.piece("ghosts=auto\n");
  }
  // The comment and its line are written together or not at all; after the hint is cleared to -1
  // both disappear from the file.
  if (s->quality_hint >= 0 && s->quality_hint <= 4) {
    t.piece(
        "# The quality a game that ran slowly was last suggested to leave: the suggestion is made once a quality, "
        "until\n# the view, the core or the ghosts change.\n");
    t.piece("quality_hint=%s\n", kestrin_settings_quality_names[s->quality_hint]);
  }
  t.piece("transitions=%s\n", on_off(s->transitions));
}

void write_text_and_window(file_text &t, const kestrin_settings *s) {
  t.piece(
      "# Swimming: off (a stroke for each tap, of A with the flippers, of a direction with Ages' mermaid suit, as "
      "the\n# game plays) or on (a direction held swims as the best tapping does, A held too with the flippers), in "
      "both profiles.\n");
  t.piece("swim_hold=%s\n", on_off(s->swim_hold));
  t.piece(
      "# The text box: classic (the game's fixed width) or compact (its lines in the font's own widths, at the "
      "game's\n# pace), in enhanced on Ages, Seasons and the fan games; from the home screen only, the pause showing "
      "it greyed.\n");
  t.piece("text=%s\n", s->compact_text != 0 ? "compact" : "classic");
  t.piece(
      "# The text box: standard (the game's) or wide (192 pixels of text, drawn by the port, the texts laid out "
      "again\n# for it, classic or compact), in enhanced on Ages, Seasons and the fan games; from the home screen "
      "only, the\n# pause showing it greyed.\n");
  t.piece("text_box=%s\n", s->wide_text_box != 0 ? "wide" : "standard");
  t.piece(
      "# The text box's size: normal, large (three halves, in whole screen pixels) or xlarge (twice as large), "
      "where the\n# view holds it, else the next size down, in enhanced; at once, from the pause too.\n");
  t.piece("text_size=%s\n", name_or(kestrin_settings_text_size_names, s->text_size, 0));
  t.piece(
      "# The text's speed: classic (letter by letter, at the speed chosen on the file screen) or instant (each "
      "line\n# whole; A still turns the page), in both profiles; from the pause too, when the game resumes.\n");
  t.piece("text_speed=%s\n", s->text_speed != 0 ? "instant" : "classic");
  // The record's 0, and any other number outside 2 to 4, is written as full.
  if (s->window_scale >= 2 && s->window_scale <= 4) {
    t.piece("window_scale=%u\n", s->window_scale);
  } else {
    t.piece("window_scale=full\n");
  }
  t.piece(
      "# The game in fullscreen: sharp (its largest whole scale, every pixel exact) or fill (the whole screen in "
      "its\n# proportions, sampled for pixel art); a window keeps its whole scales.\n");
  t.piece("scaling=%s\n", s->fill != 0 ? "fill" : "sharp");
  t.piece(
      "# The band of the screen the game and the launcher keep to: off (the whole screen), auto (clear of a notch "
      "or a\n# curved edge Android reports above or below), small or large (24 or 48 dp clear at the top and at the "
      "bottom,\n# for a screen whose edges hide part of the picture, auto's too where it is larger).\n");
  t.piece("screen_margin=%s\n", name_or(margin_names, s->screen_margin, 0));
  t.piece(
      "# The update check: on (when the home screen opens, one anonymous request to GitHub for the latest release, "
      "which\n# the home screen names when it is newer; nothing is sent but the request) or off (no request).\n");
  t.piece("update_check=%s\n", on_off(s->update_check));
  t.piece("launcher_window=%dx%d\n", s->launcher_window[0], s->launcher_window[1]);
}

#if KESTRIN_TEST_SEAMS
const kestrin_guest_table_set *test_item_tables[2] = {};
#endif

// The display name of a game's item, from its table set; none when the table set has none.
const char *item_name(uint32_t game, uint8_t item) {
  const kestrin_guest_table_set *tables = game == 0 ? &kestrin_guest_tables_ages : &kestrin_guest_tables_seasons;
#if KESTRIN_TEST_SEAMS
  // A null entry leaves the game's real table in use, so a test can replace one game's names and
  // not the other's.
  if (test_item_tables[game] != nullptr) tables = test_item_tables[game];
#endif
  return kestrin_guest_name(tables->item_names, item);
}

// The comment line written before a slot's line: its item's display name, when it has one; empty otherwise.
std::string slot_comment(const kestrin_settings *s, int index) {
  // Splits the index back into game and slot: 6 is game 1, slot 2. The result has no newline,
  // because load_line compares it with a trimmed line.
  const char *name = kestrin_settings_slot_item(s, static_cast<uint32_t>(index / 4), static_cast<uint32_t>(index % 4));
  return name[0] != 0 ? std::string("# ") + name : std::string();
}

void write_controls(file_text &t, const kestrin_settings *s) {
  for (int b = 0; b < 8; ++b) t.piece("key_%s=%s\n", kestrin_sdl_binding_names[b], s->keys[b]);
  for (int b = 0; b < 4; ++b) t.piece("pad_%s=%s\n", kestrin_sdl_binding_names[4 + b], s->pads[b]);
  t.piece(
      "# The controller's Escape in a game, the pause menu, as Guide is too: a button, or lefttrigger or "
      "righttrigger;\n# one the game's buttons or the item hotkeys have stays theirs; empty: Guide alone.\n");
  t.piece("menu_pad=%s\n", s->menu_pad);
  t.piece(
      "# The reminder over each game started that names the key opening the menu: the games it was shown over (0 "
      "to 9),\n# or off once the menu was opened by its key; Controls' Reset to defaults brings it back.\n");
  write_tip(t, "menu_tip", s->menu_tip, 9);
  t.piece(
      "# The line under the pause menu of Ages or Seasons while their item hotkeys are off: the pause menus it was "
      "shown\n# in (0 to 2), or off once they were turned on; Reset to defaults brings it back.\n");
  write_tip(t, "hotkeys_tip", s->hotkeys_tip, 2);
  t.piece(
      "# Item hotkeys (--item-hotkeys=use|equip, for the run that asks): a key per slot; held with the bind keys it "
      "takes the item of B or of A,\n# and in the inventory it takes the item under the cursor. A slot is "
      "<b|a>:<item>:<variant or -->, in the ROM's own identifiers.\n");
  for (unsigned h = 0; h < 4; ++h) t.piece("key_hotkey%u=%s\n", h + 1, s->hotkey_keys[h]);
  // Two settings in one piece: lines splits them, so the kept lines of each key still come right
  // after it.
  t.piece("key_hotkey_bind_b=%s\nkey_hotkey_bind_a=%s\n", s->bind_b_key, s->bind_a_key);
  for (unsigned h = 0; h < 4; ++h) t.piece("pad_hotkey%u=%s\n", h + 1, s->hotkey_pads[h]);
  for (uint32_t g = 0; g < 2; ++g) {
    for (uint32_t slot = 0; slot < 4; ++slot) {
      const kestrin_hotkey_slot &record = s->hotkey_slots[g][slot];
      // The comment has to stand directly before the slot's line, as load_line looks for it there
      // and nowhere else.
      const std::string comment = slot_comment(s, g * 4 + slot);
      if (!comment.empty()) t.piece("%s\n", comment.c_str());
      // The longest line, such as hotkey_seasons_4=a:1f:00, has 24 characters, well within the 64.
      char line[64];
      if (kestrin_hotkey_line_format(line, sizeof line, g, slot, &record) > 0) {
        t.piece("%s\n", line);
      }
    }
  }
}

// The order of these calls is the order of the stored file. Kept lines follow their key, so moving
// a setting moves the player's comments with it.
std::string settings_text(const kestrin_settings *s) {
  file_text t(s);
  t.piece(
      "# The Kestrin Project settings. Key names are SDL key names (Right, X, Return, Space, F1...);\n# pad names are "
      "SDL game controller buttons (a, b, x, y, back, start, leftshoulder...); an empty name is none.\n");
  // Must come after the header and before the first setting, to put the player's opening lines
  // back at the top.
  t.leading();
  t.piece("colour_correction=%d\n", s->colour_correction != 0 ? 1 : 0);
  t.piece("vsync=%s\n", s->vsync);
  t.piece("camera=%u\n", s->camera);
  // Written only when it differs from the default, as the sub-pixel line below is written only
  // once a choice was made.
  if (s->link_phase != 0) t.piece("link_phase=1\n");
  if (s->subpixel_camera >= 0) t.piece("subpixel_camera=%d\n", s->subpixel_camera != 0 ? 1 : 0);
  write_games(t, s);
  write_display(t, s);
  write_text_and_window(t, s);
  write_controls(t, s);
  return t.finish();
}

// ---------------------------------------------------------------------------------------------------------
// Qualities

struct preset {
  uint32_t view;
  int32_t core;
  uint32_t ghosts;
};

// SameBoy where it is built in, else the Fast core.
int32_t default_core() {
  return kestrin_core_kind_available(kestrin_core_kind_sameboy) ? kestrin_core_kind_sameboy : kestrin_core_kind_mgba;
}

// Resolves the record's core to the one that will run. Both -1 and SameBoy give the default core,
// so a file asking for SameBoy on a build without it runs on mGBA.
int32_t core_in_use(int32_t core) { return core == kestrin_core_kind_mgba ? core : default_core(); }

// Max takes the default core it is given.
preset preset_of(uint32_t quality, int32_t default_kind) {
  constexpr preset presets[3] = {
      {0, kestrin_core_kind_mgba, 0}, {1, kestrin_core_kind_mgba, 0}, {2, kestrin_core_kind_mgba, 0}};
  // Qualities 0 to 2 take the view of the same number, mGBA and automatic ghosts; 3 has the far
  // view like 2 but the default core and two ghosts. Where mGBA is itself the default, the ghosts
  // still tell 2 from 3.
  return quality < 3 ? presets[quality] : preset{2, default_kind, 2};
}

preset preset_of(uint32_t quality) { return preset_of(quality, default_core()); }

// ---------------------------------------------------------------------------------------------------------
// Paths

// The settings folder with its separator, or empty.
string_view settings_folder(const char *path) {
  if (path == nullptr) return {};
  const string_view p(path);
  // Accepts both kinds of separator and keeps the last one: cfg/settings.txt gives cfg/. A bare
  // file name has no folder and gives an empty view.
  const size_t last = p.find_last_of("/\\");
  return last == string_view::npos ? string_view{} : p.substr(0, last + 1);
}

void beside(const char *settings_path, const char *name, char *out, size_t size) {
  if (out == nullptr || size == 0) return;
  const string_view folder = settings_folder(settings_path);
  // Without a folder the output becomes empty rather than a name relative to the working folder.
  // Callers also pass a null path on purpose to get this.
  if (folder.empty()) {
    out[0] = '\0';
    return;
  }
  std::snprintf(out, size, "%.*s%s", static_cast<int>(folder.size()), folder.data(), name);
}

void language_pack(const char *settings_path, const char *name, char *out, size_t size) {
  // For cfg/settings.txt and the name ages the result is cfg/language-ages.pack.
  const std::string file = std::string("language-") + name + ".pack";
  beside(settings_path, file.c_str(), out, size);
}

}  // namespace

// -------------------------------------------------------------------------------------------------------------
// Slot lines

int kestrin_hotkey_line_parse(const char *key, const char *value, uint32_t *game, uint32_t *slot,
                              kestrin_hotkey_slot *record) {
  if (key == nullptr || value == nullptr) return 0;
  string_view k(key);
  if (!k.starts_with("hotkey_")) return 0;
  k.remove_prefix(7);
  uint32_t g = 0;
  if (k.starts_with("ages_")) {
    k.remove_prefix(5);
  } else if (k.starts_with("seasons_")) {
    k.remove_prefix(8);
    g = 1;
  } else {
    return 0;
  }
  // What remains after the two prefixes must be the slot's single digit, so hotkey_ages_12 is
  // refused. The digits 1 to 4 become slots 0 to 3.
  if (k.size() != 1 || k[0] < '1' || k[0] > '4') return 0;
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Reads two characters without checking for the end; the test for a length of exactly 7 comes
  // before its uses.
  const auto byte_at = [&](const char *p) { return hex(p[0]) < 0 || hex(p[1]) < 0 ? -1 : hex(p[0]) * 16 + hex(p[1]); };
  kestrin_hotkey_slot r{};
  const string_view v(value);
  // A lone "-" is an empty slot and leaves the zeroed record, with assigned at 0.
  if (v != "-") {
    if (v.size() != 7 || (v[0] != 'a' && v[0] != 'b') || v[1] != ':' || v[4] != ':') return 0;
    const int item = byte_at(value + 2);
    // For a:1f:-- the item is 31, the variant 0xFF and the button 1. A variant written as ff gives
    // the same 0xFF, so it comes back as -- when stored.
    const int variant = v.substr(5) == "--" ? 0xFF : byte_at(value + 5);
    // Item 0 is refused along with unreadable digits; variant 0 is accepted.
    if (item <= 0 || variant < 0) return 0;
    r = {1, static_cast<uint8_t>(item), static_cast<uint8_t>(variant), static_cast<uint8_t>(v[0] == 'a' ? 1 : 0)};
  }
  // The outputs are written once the whole line has been accepted, so a refusal leaves them as
  // they were. Any of them may be null.
  if (game != nullptr) *game = g;
  if (slot != nullptr) *slot = static_cast<uint32_t>(k[0] - '1');
  if (record != nullptr) *record = r;
  return 1;
}

size_t kestrin_hotkey_line_format(char *buffer, size_t size, uint32_t game, uint32_t slot,
                                  const kestrin_hotkey_slot *record) {
  // Writes the line without a newline and returns its length, or 0 for a game, slot or record it
  // cannot write.
  if (game > 1 || slot > 3 || record == nullptr) return 0;
  const char *name = game_names[game];
  int n = 0;
  if (record->assigned == 0) {
    n = std::snprintf(buffer, size, "hotkey_%s_%u=-", name, slot + 1);
  } else {
    const char button = record->button != 0 ? 'a' : 'b';
    n = record->variant == 0xFF
            ? std::snprintf(buffer, size, "hotkey_%s_%u=%c:%02x:--", name, slot + 1, button, record->item)
            : std::snprintf(buffer, size, "hotkey_%s_%u=%c:%02x:%02x", name, slot + 1, button, record->item,
                            record->variant);
  }
  // snprintf returns the length it needed, so a result not below the size means the line was cut;
  // that counts as a failure.
  return n > 0 && static_cast<size_t>(n) < size ? static_cast<size_t>(n) : 0;
}

// -------------------------------------------------------------------------------------------------------------
// The record and its file

void kestrin_settings_defaults(kestrin_settings *s) {
  if (s == nullptr) return;
  // Fields not set below rely on this zero: window full, ghosts auto, scaling sharp, margin off,
  // language en, slots empty. It clears the path too, so the path has to be set after this call.
  std::memset(s, 0, sizeof *s);
  s->colour_correction = 1;
  copy_text(s->vsync, "auto");
  s->camera = 2;
  s->subpixel_camera = -1;
  for (int b = 0; b < 8; ++b) copy_text(s->keys[b], kestrin_sdl_default_key_names[b]);
  for (int b = 0; b < 4; ++b) copy_text(s->pads[b], kestrin_sdl_default_pad_names[b]);
  copy_text(s->menu_pad, kestrin_sdl_default_menu_pad_name);
  for (int h = 0; h < 4; ++h) {
    copy_text(s->hotkey_keys[h], kestrin_sdl_default_hotkey_key_names[h]);
    copy_text(s->hotkey_pads[h], kestrin_sdl_default_hotkey_pad_names[h]);
  }
  copy_text(s->bind_b_key, kestrin_sdl_default_bind_key_names[0]);
  copy_text(s->bind_a_key, kestrin_sdl_default_bind_key_names[1]);
  s->profile = 1;
  s->transitions = 1;
  s->view = 2;
  // The -1 here, as for the sub-pixel camera and the quality hint, means that nothing was chosen;
  // the store then writes no line for it.
  s->core = -1;
  s->hud = 1;
  s->launcher_window[0] = 1280;
  s->launcher_window[1] = 720;
  s->update_check = 1;
  s->quality_hint = -1;
}

namespace {

// Keeps the refused lines of keys no line of which was taken, each to be written in place of its key's line, and
// says so for each (once its reason was not said yet).
void keep_refused(kestrin_settings *s, const load_state &state) {
  std::string kept;
  for (const refused_line &r : state.refused) {
    if (std::find(state.taken.begin(), state.taken.end(), r.key) != state.taken.end()) continue;
    // The 2 counts the tab and the newline, and the strict comparison leaves a byte for the
    // terminator, so the copy at the end does not cut an entry.
    const bool fits = kept.size() + r.key.size() + r.line.size() + 2 < sizeof s->kept_values;
    if (fits) kept.append(r.key).append(1, '\t').append(r.line).append(1, '\n');
    // A reason already given is not repeated, unless the line does not fit: the player is then
    // told that it will be replaced.
    if (r.told && fits) continue;
    const string_view body = trim(r.line);
    log_line(state.others.quiet, "kestrin: settings.txt line %u: %.*s%s is not a value this version takes; %s\n",
             r.number, static_cast<int>(std::min<size_t>(body.size(), shown_value_bytes)), body.data(),
             body.size() > shown_value_bytes ? "..." : "",
             fits ? "the default plays and the line is kept as written"
                  : "the default plays and is stored in its place");
  }
  copy_text(s->kept_values, kept);
}

}  // namespace

void kestrin_settings_load_text(kestrin_settings *s, const char *text, size_t length) {
  kestrin_settings_read_text(s, text, length, 0);
}

// Does not set defaults itself, so settings missing from the text keep what the record held. The
// kept lines and kept values, in contrast, are replaced whole: a second read into the same record
// loses those of the first.
void kestrin_settings_read_text(kestrin_settings *s, const char *text, size_t length, int quiet) {
  if (s == nullptr) return;
  load_state state;
  other_lines &others = state.others;
  others.quiet = quiet != 0;
  string_view rest(text != nullptr ? text : "", text != nullptr ? length : 0);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const string_view line = rest.substr(0, end);
    // A last line without a newline is read like the others.
    rest.remove_prefix(end == string_view::npos ? rest.size() : end + 1);
    ++state.number;
    if (line.size() > kestrin_settings_line_max) {
      // Its tail is not read as a line of its own: it could set another key.
      if (others.name_dropped()) {
        log_line(others.quiet, "kestrin: settings.txt line %u: %zu bytes, more than %zu; it is skipped\n", state.number,
                 line.size(), kestrin_settings_line_max);
      }
      continue;
    }
    load_line(s, line, &state);
  }
  // With 8 lines dropped, 5 were named and this line reports 3 more.
  if (others.dropped > dropped_lines_named) {
    const uint32_t more = others.dropped - dropped_lines_named;
    log_line(others.quiet, "kestrin: settings.txt: %u more line%s dropped or skipped\n", more,
             kestrin_message_plural(more));
  }
  copy_text(s->other_lines, others.text);
  // Must wait for the end of the text, since a later line of the same key may still be taken.
  keep_refused(s, state);
}

// Finds the key as load_line does, so that both agree on which setting a line is about: "  Camera
// = 2" gives camera. It does not ask whether the key is known, and a comment or a line without an
// equals sign gives an empty string.
std::string kestrin_settings_line_key(std::string_view line) {
  line = line.substr(0, line.find_first_of(std::string_view("\r\n\0", 3)));
  const string_view body = trim(line);
  const size_t equals = line.find('=');
  if (body.empty() || body[0] == '#' || equals == string_view::npos) return {};
  return lower(trim(line.substr(0, equals)));
}

// Returns the full length even when the buffer was too small and the text was cut, so a result of
// size or more means it did not fit. A null buffer just measures.
size_t kestrin_settings_text(const kestrin_settings *s, char *buffer, size_t size) {
  if (s == nullptr) return 0;
  const std::string text = settings_text(s);
  if (buffer != nullptr && size > 0) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

// Returns a pointer to the first such byte inside the text, or null when there is none or the text
// is null. Unlike load_line it makes no exception for the tab.
const char *kestrin_settings_foreign(const char *text) {
  for (const char *at = text; at != nullptr && *at != '\0'; ++at) {
    if (kestrin_settings_foreign_byte(static_cast<unsigned char>(*at))) return at;
  }
  return nullptr;
}

// -------------------------------------------------------------------------------------------------------------
// Qualities and the slow-run rule

uint32_t kestrin_settings_quality_for(uint32_t view, int32_t core_kind, uint32_t ghosts, int32_t default_kind) {
  // Anything but mGBA, including -1, counts as the default given, so a record without a choice can
  // still match a preset.
  const int32_t in_use = core_kind == kestrin_core_kind_mgba ? core_kind : default_kind;
  for (uint32_t q = 0; q < 4; ++q) {
    const preset p = preset_of(q, default_kind);
    if (p.view == view && p.core == in_use && p.ghosts == ghosts) return q;
  }
  // View 1 on mGBA with automatic ghosts is quality 1; the same with one ghost matches no preset
  // and gives 4.
  return 4;
}

uint32_t kestrin_settings_quality_of(uint32_t view, int32_t core_kind, uint32_t ghosts) {
  return kestrin_settings_quality_for(view, core_kind, ghosts, default_core());
}

// Returns 0 and leaves the outputs alone for a quality above 3, since custom has no values of its
// own. Outputs that are null are skipped.
int kestrin_settings_quality_preset(uint32_t quality, int32_t default_kind, uint32_t *view, int32_t *core,
                                    uint32_t *ghosts) {
  if (quality > 3) return 0;
  const preset p = preset_of(quality, default_kind);
  if (view != nullptr) *view = p.view;
  if (core != nullptr) *core = p.core;
  if (ghosts != nullptr) *ghosts = p.ghosts;
  return 1;
}

uint32_t kestrin_settings_quality(const kestrin_settings *s) {
  return s == nullptr ? 4 : kestrin_settings_quality_of(s->view, s->core, s->ghosts);
}

void kestrin_settings_apply_quality(kestrin_settings *s, uint32_t quality) {
  if (s == nullptr || quality > 3) return;
  const preset p = preset_of(quality);
  s->view = p.view;
  s->ghosts = p.ghosts;
  // When the preset wants the default core and the record has no choice, -1 stays, so the store
  // does not pin a core in the file. A record set to the other core does get the preset's.
  if (!(p.core == default_core() && s->core == -1)) s->core = p.core;
}

uint32_t kestrin_settings_default_quality(int fullscreen_only, int32_t threads, int32_t memory_mb) {
  if (fullscreen_only == 0) return 3;
  // Both conditions are needed for 2: 5632 MB with 8 threads gives 2, the same memory with 6
  // threads gives 1. A device that is not limited to fullscreen gets 3 before this line.
  return memory_mb > 5631 && threads > 7 ? 2 : 1;
}

int kestrin_settings_auto_vsync(float refresh_rate, int flag) {
  // Both ends of the range count, and any flag other than 0 turns the answer to no.
  return flag == 0 && refresh_rate >= 59.0f && refresh_rate <= 61.0f ? 1 : 0;
}

// The answer 4 means there is no lighter preset, both for the lowest quality and for custom.
uint32_t kestrin_settings_lighter_quality(uint32_t quality) { return quality >= 1 && quality <= 3 ? quality - 1 : 4; }

int kestrin_settings_ran_slowly(int enhanced, uint32_t frames, uint32_t late_frames) {
  // Late frames must be more than one in fifty: of 3584 frames, 72 are enough (3600) and 71 are
  // not (3550). The product is made in 64 bits because it could exceed 32 for large counts.
  return enhanced != 0 && frames >= 3584 && uint64_t{late_frames} * 50 > frames ? 1 : 0;
}

int kestrin_settings_lighter(const kestrin_settings *s, uint32_t *quality, uint32_t *view) {
  if (s == nullptr) return 0;
  const uint32_t current = kestrin_settings_quality(s);
  uint32_t q = 0, v = 0;
  // A preset steps down to the one before it. A custom choice stays custom and only its view comes
  // one step nearer: view 2 gives quality 4 and view 1. The lowest preset, and a custom choice
  // already at view 0, have nothing lighter and return 0.
  if (current >= 1 && current <= 3) {
    q = current - 1;
    v = preset_of(q).view;
  } else if (current == 4 && (s->view == 1 || s->view == 2)) {
    q = 4;
    v = s->view - 1;
  } else {
    return 0;
  }
  if (quality != nullptr) *quality = q;
  if (view != nullptr) *view = v;
  return 1;
}

int kestrin_settings_slow_hint(kestrin_settings *s, int enhanced, uint32_t frames, uint32_t late_frames) {
  if (s == nullptr || !kestrin_settings_ran_slowly(enhanced, frames, late_frames)) return 0;
  // The nearest view has no nearer one to suggest.
  if (s->view != 1 && s->view != 2) return 0;
  const int32_t quality = static_cast<int32_t>(kestrin_settings_quality(s));
  if (quality == s->quality_hint) return 0;
  // Remembering the quality is what makes the suggestion come once: the next slow run at the same
  // quality stops at the test above. It changes the record, which has to be stored for this to
  // last beyond the run.
  s->quality_hint = quality;
  return 1;
}

void kestrin_settings_quality_changed(kestrin_settings *s, uint32_t view, int32_t core, uint32_t ghosts) {
  // Cores are compared as they would run, so going from -1 to the default core by name changes
  // nothing and keeps the hint.
  if (s != nullptr && (s->view != view || core_in_use(s->core) != core_in_use(core) || s->ghosts != ghosts)) {
    s->quality_hint = -1;
  }
}

const char *kestrin_settings_slot_item(const kestrin_settings *s, uint32_t game, uint32_t slot) {
  if (s == nullptr || game > 1 || slot > 3) return "";
  const kestrin_hotkey_slot &record = s->hotkey_slots[game][slot];
  // The item is checked against 31 before the name table is asked. The result is an empty string
  // rather than null when there is no name, which slot_comment relies on when it reads the first
  // character.
  const char *name = record.assigned != 0 && record.item <= 31 ? item_name(game, record.item) : nullptr;
  return kestrin_guest_named(name) ? name : "";
}

int kestrin_settings_core(const kestrin_settings *s) {
  return core_in_use(s != nullptr ? s->core : -1) == kestrin_core_kind_mgba ? 1 : 0;
}

int kestrin_settings_subpixel_camera(const kestrin_settings *s, uint32_t whole_scale) {
  // A choice in the record wins over the default, whatever the scale.
  if (s != nullptr && s->subpixel_camera >= 0) return s->subpixel_camera != 0 ? 1 : 0;
  return kestrin_settings_default_subpixel_camera(kestrin_sdl_fullscreen_only(), whole_scale);
}

int kestrin_settings_default_subpixel_camera(int fullscreen_only, uint32_t whole_scale) {
  // On a device limited to fullscreen the camera is off at scales up to 2 and on from 3; elsewhere
  // it is on at any scale.
  return whole_scale > 2 || fullscreen_only == 0 ? 1 : 0;
}

int kestrin_settings_subpixel_default_from() { return 0; }

uint32_t kestrin_settings_hotkeys_mode(const char *text) {
  if (text == nullptr) return 0;
  // The text is compared as given, without lowering it. An unknown word gives 0, the same as off.
  const int mode = choice(text, kestrin_settings_hotkeys_mode_names);
  return mode > 0 ? static_cast<uint32_t>(mode) : 0;
}

const char *kestrin_settings_profile_name(uint32_t index) { return profile_names[index == 0 ? 0 : 1]; }

const char *kestrin_settings_game_name(uint32_t index) { return game_names[index == 0 ? 0 : 1]; }

// -------------------------------------------------------------------------------------------------------------
// Mods lists

size_t kestrin_settings_mod_names(const char *list, char (*names)[kestrin_settings_mod_name_size], size_t capacity) {
  if (list == nullptr || names == nullptr) return 0;
  const std::vector<std::string> parsed = mod_list(list);
  // Names beyond the capacity are left out; since the list is sorted, those are the last ones of
  // the alphabet.
  const size_t count = std::min(parsed.size(), capacity);
  for (size_t i = 0; i < count; ++i) copy_text(names[i], parsed[i]);
  return count;
}

int kestrin_settings_mod_active(const char *list, const char *name) {
  if (list == nullptr || name == nullptr) return 0;
  const std::vector<std::string> names = mod_list(list);
  return std::find(names.begin(), names.end(), name) != names.end() ? 1 : 0;
}

// Returns 0 in one case: a name is to be added and the list is full. A null or invalid name
// changes nothing and still returns 1, so that result does not prove the mod is in the list.
int kestrin_settings_mod_set(char list[kestrin_settings_mods_size], const char *name, int on) {
  if (list == nullptr || name == nullptr || !valid_mod_name(name)) return 1;
  std::vector<std::string> names = mod_list(string_view(list, strnlen(list, kestrin_settings_mods_size)));
  const auto found = std::find(names.begin(), names.end(), name);
  if (on != 0 && found == names.end()) {
    if (names.size() >= kestrin_settings_mods_max) return 0;
    names.emplace_back(name);
    std::sort(names.begin(), names.end());
  } else if (on == 0 && found != names.end()) {
    names.erase(found);
  }
  // The list is written again even when the name was already as asked, which leaves it sorted,
  // without repeats and without invalid names.
  join_mods(list, names);
  return 1;
}

// -------------------------------------------------------------------------------------------------------------
// Paths

void kestrin_settings_mods_folder(const kestrin_settings *s, char *out, size_t size) {
  beside(s != nullptr ? s->path : nullptr, "mods", out, size);
}

void kestrin_settings_language_pack(const char *settings_path, uint32_t game, char *out, size_t size) {
  if (game > 1) {
    // The null path makes the output empty, so a number outside the games does not leave an old
    // path in the buffer.
    beside(nullptr, "", out, size);
    return;
  }
  language_pack(settings_path, game_names[game], out, size);
}

void kestrin_settings_fan_language_pack(const char *settings_path, uint32_t fan_game, char *out, size_t size) {
  if (fan_game >= static_cast<uint32_t>(kestrin_home_fan_game_count)) {
    beside(nullptr, "", out, size);
    return;
  }
  language_pack(settings_path, kestrin_home_fan_games[fan_game].key, out, size);
}

#if KESTRIN_TEST_SEAMS
void kestrin_settings_test_item_tables(const kestrin_guest_table_set *ages, const kestrin_guest_table_set *seasons) {
  // Passing null for a game puts its real table back in use.
  test_item_tables[0] = ages;
  test_item_tables[1] = seasons;
}
#endif
