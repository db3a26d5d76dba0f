#include "app/main.h"
#include "core/log.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "guest/guest_call.h"
#include "launcher/home_choices.h"
#include "launcher/home_frame.h"
#include "launcher/home_games.h"
#include "launcher/home_run.h"
#include "launcher/home_save.h"
#include "launcher/home_screenshot.h"
#include "launcher/update_check.h"
#include "core/message.h"
#include "core/version.h"
#include "platform/run_signals.h"
#include "platform/safe_area.h"
#include "platform/sdl_backend.h"
#include "game/file_names.h"
#include "game/whole_file.h"
#include "session/session.h"
#include "session/own_files.h"
#include "session/settings.h"

const char kestrin_main_usage[] =
    "usage: the-kestrin-project [--rom PATH [--patch PATCH.bps]] [--save PATH] [--scale N] [--fullscreen] "
    "[--colour-correction on|off]\n"
    "                           [--vsync auto|on|off] [--camera 1|2] [--mute] [--frames N] [--no-window] "
    "[--screenshot PATH.ppm]\n"
    "                           [--record ROUTE] [--play ROUTE] [--diagnostics] [--native-renderer] [--enhanced] "
    "[--neighbours off|static (static)] [--continuous-transitions]\n"
    "                           [--continuous-swim]   (the continuous transitions with Link swimming at the surface "
    "too; implies --continuous-transitions)\n"
    "                           [--continuous-diagonal]   (the continuous transitions with a diagonal held carrying "
    "Link across their axis too; implies --continuous-transitions)\n"
    "                           [--continuous-steps]   (the continuous transitions with Link taking a step a frame as "
    "the keys give it; implies --continuous-transitions)\n"
    "                           [--continuous-line]   (a scroll starts at the line between two rooms, Link stands "
    "anywhere in a room and stops where the keys leave him; implies --continuous-steps)\n"
    "                           [--swim-hold]   (swimming, a direction held swims at full speed where the game wants "
    "A tapped with the flippers, the direction with Ages' mermaid suit)\n"
    "                           [--cheats no-damage,ammo,rupees]   (Ages, Seasons and their fan games: Link loses no "
    "heart, seeds and bombs are not used up, buying costs nothing;\n"
    "                           a mod's prices still apply; an empty list for none)\n"
    "                           [--text classic|compact]   (Enhanced, Ages, Seasons and their fan games: the text "
    "box's lines in the font's own widths, at the game's pace)\n"
    "                           [--text-box standard|wide]   (Enhanced, Ages, Seasons and the fan games: the game's "
    "box, or a wider one drawn by the port, 192 pixels of text)\n"
    "                           [--text-size normal|large|xlarge]   (Enhanced: the text box three halves as large, in "
    "whole screen pixels, or twice)\n"
    "                           [--text-speed classic|instant]   (the text letter by letter at the file screen's "
    "speed, or each line whole; A still turns the page)\n"
    "                           [--zoom-out]   (Enhanced drawn back, 480x270 or 480x360 in 4:3, three rooms across "
    "outdoors; --fullscreen --scale 4 fills 1920x1080; --view far)\n"
    "                           [--view near|medium|far]   (Enhanced: how much of the world it shows, in the "
    "screen's shape)\n"
    "                           [--core sameboy|mgba]   (the core: Accurate, the reference, or Fast, lighter)\n"
    "                           [--aspect auto|16:9|4:3]   (the view's shape: the screen's, or the one named)\n"
    "                           [--screen-margin off|auto|small|large]   (the band of the screen kept to, for this "
    "run: the whole screen,\n"
    "                           clear of a cutout Android reports above or below, or 24 or 48 dp clear at the top "
    "and the bottom)\n"
    "                           [--unvisited-rooms shown|hidden]   (Enhanced: the rooms around Link that he has "
    "never entered, drawn or kept dark as on the game's map)\n"
    "                           [--ghosts auto|1|2]   (Enhanced: the ghosts preparing the rooms around at once, for "
    "this run; auto: two on four processor threads or more)\n"
    "                           [--mods DIR]...   (a mod in Lua, run during the game, --mods repeated for up to 8; "
    "its conversations hold the keys and draw over the screen)\n"
    "                           [--start-at-house NAME]   (with --mods: every file of the save starts in front of the "
    "house NAME, or MOD/NAME)\n"
    "                           [--language en|en-eu|fr|de|it|es [--eu-rom FILE|DIR] [--language-pack FILE]]   "
    "(Ages or Seasons in a language of\n"
    "                           the European ROM, its English or its official translations, a file or a directory "
    "where it is found; its pack read, or written once extracted;\n"
    "                           a fan game with --patch: its texts that are the US game's, the European ROM being "
    "its Oracle's)\n"
    "                           [--item-hotkeys=off|use|equip]   (item hotkeys: four keys that use or equip an item "
    "without the menu, for this run; the slots and the keys are remembered)\n"
    "                           [--pretend-slow]   (each game in Enhanced counts as one that ran slowly: the home "
    "screen suggests a lighter quality)\n"
    "       --patch: a fan game, the BPS patch applied to --rom in memory at each start; its save beside the patch\n"
    "       --frames N: the run ends after N frames; 0, as without it, runs until the game is closed or stopped\n"
    "       without --rom, the home screen opens; the game options apply to the games it starts, --record to the "
    "first that starts,\n"
    "       --language-pack to none: each game keeps its pack beside settings.txt\n"
    "       [--update-check-url ADDRESS]   (without --rom: the home screen asks ADDRESS for the latest release, for "
    "this run; an https:// address, or a file holding such an answer)\n"
    "       the-kestrin-project --launcher-screenshot PATH.ppm [--launcher-size WxH] [--launcher-input "
    "up,down,left,right,ok,back,slow,key,pad,android,moonrise,mods,import,imported,reminder,saved]\n"
    "                           [--launcher-frame GAME.ppm]\n"
    "                           (the home screen drawn offscreen, 1920x1080 by default, and written as a PPM, "
    "Display's sizes those\n"
    "                           of a screen that size; with a game's image\n"
    "                           from --screenshot, the pause menu over it, as the game's window shows it; slow: the "
    "return from a\n"
    "                           game that ran slowly, its toast suggesting something lighter; key, pad: the device "
    "used last,\n"
    "                           which the key hints follow; android: the screens as Android has them; reminder: "
    "over the game's\n"
    "                           image, the reminder that names the menu's key in place of the pause; saved: the "
    "menu's \"State saved\" toast)\n"
    "       the-kestrin-project --help | -h   (this text, on the standard output)\n";

namespace {

// A whole decimal number from 0 to the limit, nothing else.
bool read_number(std::string_view text, uint64_t limit, uint64_t *out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > limit) return false;
  *out = value;
  return true;
}

// The 1-based index of the text among the names, 0 when it is none of them.
template <size_t N>
uint32_t choice_of(const char *text, const char *const (&names)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (std::strcmp(text, names[i]) == 0) return static_cast<uint32_t>(i + 1);
  return 0;
}

// "WxH", each a whole decimal number from 1 to the side of the largest picture the launcher reads.
constexpr uint64_t launcher_side_limit = kestrin_home_frame_side_limit;
static_assert(launcher_side_limit == 4096, "the --launcher-size rule names the limit");
bool read_size(const char *text, int32_t *width, int32_t *height) {
  const char *x = std::strchr(text, 'x');
  if (x == nullptr) return false;
  uint64_t w = 0, h = 0;
  if (!read_number(std::string_view(text, static_cast<size_t>(x - text)), launcher_side_limit, &w) ||
      !read_number(std::string_view(x + 1), launcher_side_limit, &h) || w == 0 || h == 0)
    return false;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

bool is_on_off(const char *text) { return std::strcmp(text, "on") == 0 || std::strcmp(text, "off") == 0; }

constexpr const char *neighbour_names[] = {"static", "off"};
constexpr const char *text_names[] = {"classic", "compact"};
constexpr const char *speed_names[] = {"classic", "instant"};
constexpr const char *size_names[] = {"normal", "large", "xlarge"};
constexpr const char *unvisited_names[] = {"shown", "hidden"};
constexpr const char *box_names[] = {"standard", "wide"};
constexpr const char *view_names[] = {"near", "medium", "far"};
constexpr const char *ghost_names[] = {"auto", "1", "2"};
constexpr const char *hotkey_modes[] = {"off", "use", "equip"};

// What the options fill while the line is read.
struct parse_state {
  kestrin_session_options *o;
  kestrin_main_values *v;
  uint64_t scale;
};

void turn_on_continuous(kestrin_session_options *o) {
  o->continuous = 1;
  o->enhanced = 1;
}

// Sets a choice from its value; false when the value names none of the choices.
template <size_t N>
bool set_choice(const char *value, const char *const (&names)[N], uint32_t *field) {
  *field = choice_of(value, names);
  return *field != 0;
}

// The readers most options share: a text taken as it stands (a path, or a value checked once the line is read),
// a flag set, a choice among names.
using option_fields = kestrin_session_options;
using value_fields = kestrin_main_values;
template <const char *option_fields::*Field>
bool take_text(parse_state *s, const char *value) {
  s->o->*Field = value;
  return true;
}
template <const char *value_fields::*Field>
bool take_launcher_text(parse_state *s, const char *value) {
  s->v->*Field = value;
  return true;
}
// A path names a file or a folder: an empty text names none, and is refused.
template <const char *option_fields::*Field>
bool take_path(parse_state *s, const char *value) {
  return value[0] != '\0' && take_text<Field>(s, value);
}
template <const char *value_fields::*Field>
bool take_launcher_path(parse_state *s, const char *value) {
  return value[0] != '\0' && take_launcher_text<Field>(s, value);
}
template <uint32_t option_fields::*Field>
bool set_flag(parse_state *s, const char *) {
  s->o->*Field = 1;
  return true;
}
template <const auto &Names, uint32_t option_fields::*Field>
bool take_choice(parse_state *s, const char *value) {
  return set_choice(value, Names, &(s->o->*Field));
}

// One option: its name; what its value must be, for the line naming a wrong one ("" any text, none: it takes no
// value); what it sets, false when it refuses the value; whether the launcher drawn offscreen uses it (its own
// options, and the choices the launcher's pages show as the command line's). A name ending in "=" takes its
// value joined to it.
struct option_row {
  const char *name;
  const char *rule;
  bool (*read)(parse_state *s, const char *value);
  bool drawn = false;
};

bool ask_help(parse_state *s, const char *) { return (s->v->help = 1, true); }

// The options in the order they are compared.
// clang-format off
constexpr option_row option_table[] = {
    {"--help", nullptr, ask_help, true},
    {"-h", nullptr, ask_help, true},
    {"--rom", "", take_path<&option_fields::rom>},
    {"--patch", "", take_path<&option_fields::patch>},
    {"--save", "", take_path<&option_fields::save>},
    {"--scale", "a whole number from 1 to 16", [](parse_state *s, const char *value) {
       s->v->window_given = 1;
       return read_number(value, 16, &s->scale);
     }},
    {"--fullscreen", nullptr, [](parse_state *s, const char *) {
       return (s->o->sdl.fullscreen = 1, s->v->window_given = 1, true);
     }},
    {"--colour-correction", "on or off", take_text<&option_fields::colour_correction>},
    {"--vsync", "on, off or auto", take_text<&option_fields::vsync>},
    {"--camera", "1 or 2", [](parse_state *s, const char *value) {
       if (std::strcmp(value, "1") != 0 && std::strcmp(value, "2") != 0) return false;
       s->o->camera = static_cast<uint32_t>(value[0] - '0');
       return true;
     }},
    {"--mute", nullptr, set_flag<&option_fields::mute>},
    {"--frames", "a whole number from 0 (no limit) to 4294967295", [](parse_state *s, const char *value) {
       uint64_t frames = 0;
       if (!read_number(value, UINT32_MAX, &frames)) return false;
       s->o->frames = static_cast<uint32_t>(frames);
       return true;
     }},
    {"--no-window", nullptr, set_flag<&option_fields::no_window>},
    {"--pretend-slow", nullptr, set_flag<&option_fields::pretend_slow>},
    {"--screenshot", "", take_path<&option_fields::screenshot>},
    {"--record", "", take_path<&option_fields::record>},
    {"--play", "", take_path<&option_fields::play>},
    {"--diagnostics", nullptr, set_flag<&option_fields::diagnostics>},
    {"--native-renderer", nullptr, set_flag<&option_fields::native_renderer>},
    {"--enhanced", nullptr, set_flag<&option_fields::enhanced>},
    {"--neighbours", "static or off", [](parse_state *s, const char *value) {
       uint32_t choice = 0;
       if (!set_choice(value, neighbour_names, &choice)) return false;
       s->o->neighbours = choice == 1 ? 1 : 0;
       if (choice == 1) s->o->enhanced = 1;
       return true;
     }},
    {"--continuous-transitions", nullptr, [](parse_state *s, const char *) {
       return (turn_on_continuous(s->o), true);
     }},
    {"--continuous-swim", nullptr, [](parse_state *s, const char *) {
       return (turn_on_continuous(s->o), s->o->continuous_swim = 1, true);
     }},
    {"--continuous-diagonal", nullptr, [](parse_state *s, const char *) {
       return (turn_on_continuous(s->o), s->o->continuous_diagonal = 1, true);
     }},
    {"--continuous-steps", nullptr, [](parse_state *s, const char *) {
       return (turn_on_continuous(s->o), s->o->continuous_steps = 1, true);
     }},
    {"--continuous-line", nullptr, [](parse_state *s, const char *) {
       return (turn_on_continuous(s->o), s->o->continuous_steps = 1, s->o->continuous_line = 1, true);
     }},
    {"--swim-hold", nullptr, set_flag<&option_fields::swim_hold>},
    {"--cheats", "cheat names joined by commas: no-damage, ammo, rupees", [](parse_state *s, const char *value) {
       if (kestrin_cheats_parse(value, nullptr, &s->o->cheats) != 0) return false;
       s->o->cheats_given = 1;
       return true;
     }, true},
    {"--text", "classic or compact", take_choice<text_names, &option_fields::text>, true},
    {"--text-speed", "classic or instant", take_choice<speed_names, &option_fields::text_speed>},
    {"--text-size", "normal, large or xlarge", take_choice<size_names, &option_fields::text_size>, true},
    {"--unvisited-rooms", "shown or hidden", take_choice<unvisited_names, &option_fields::unvisited_rooms>, true},
    {"--text-box", "standard or wide", take_choice<box_names, &option_fields::text_box>, true},
    {"--zoom-out", nullptr, [](parse_state *s, const char *) {
       return (s->o->view = 3, s->o->enhanced = 1, s->o->zoom_out = 1, true);
     }},
    {"--view", "near, medium or far", [](parse_state *s, const char *value) {
       return set_choice(value, view_names, &s->o->view) && (s->o->enhanced = 1, true);
     }},
    {"--core", "sameboy or mgba", take_choice<kestrin_settings_core_names, &option_fields::core>},
    {"--ghosts", "auto, 1 or 2", take_choice<ghost_names, &option_fields::ghosts>},
    {"--aspect", "auto, 16:9 or 4:3", take_choice<kestrin_settings_aspect_names, &option_fields::aspect>},
    {"--screen-margin", "off, auto, small or large",
     take_choice<kestrin_screen_margin_names, &option_fields::screen_margin>, true},
    {"--mods", "a mod's name, at most 8 mods", [](parse_state *s, const char *value) {
       if (s->o->mod_count >= kestrin_session_mods_max || value[0] == '\0') return false;
       s->o->mods[s->o->mod_count++] = value;
       return true;
     }},
    {"--start-at-house", "a house, with --mods and without --play", take_text<&option_fields::start_at_house>},
    {"--language", "en, en-eu, fr, de, it or es", [](parse_state *s, const char *value) {
       s->o->language = value;
       return choice_of(value, kestrin_settings_language_names) != 0;
     }},
    {"--eu-rom", "", take_path<&option_fields::eu_rom>},
    {"--language-pack", "", take_path<&option_fields::language_pack>},
    {"--item-hotkeys=", "off, use or equip", take_text<&option_fields::item_hotkeys>},
    {"--launcher-screenshot", "", take_launcher_path<&value_fields::launcher_screenshot>, true},
    {"--launcher-size", "WxH, each a whole number from 1 to 4096", [](parse_state *s, const char *value) {
       return read_size(value, &s->v->launcher_width, &s->v->launcher_height);
     }, true},
    {"--launcher-input", "", take_launcher_text<&value_fields::launcher_input>, true},
    {"--launcher-frame", "", take_launcher_path<&value_fields::launcher_frame>, true},
    {"--update-check-url", "", take_launcher_path<&value_fields::update_check_url>, true},
};
// clang-format on

static_assert(std::size(option_table) <= 64, "kestrin_main_values::given holds a bit for each option");

bool joined(const option_row &row) { return std::string_view(row.name).ends_with('='); }

// The bit of the option named in kestrin_main_values::given; 0 for no option.
uint64_t bit_of(std::string_view name) {
  for (size_t i = 0; i < std::size(option_table); ++i)
    if (name == option_table[i].name) return uint64_t{1} << i;
  return 0;
}

bool was_given(const kestrin_main_values *v, std::string_view name) { return (v->given & bit_of(name)) != 0; }

// The names of the given options among the rows the test picks, "--a", "--a and --b", "--a, --b and --c"; their
// count.
template <typename Pick>
size_t given_names(const kestrin_main_values *v, Pick pick, std::string *out) {
  std::vector<const char *> names;
  for (size_t i = 0; i < std::size(option_table); ++i)
    if ((v->given & uint64_t{1} << i) != 0 && pick(option_table[i])) names.push_back(option_table[i].name);
  *out = kestrin_message_names(names);
  return names.size();
}

// The given options among the names, joined as above; their count.
size_t given_among(const kestrin_main_values *v, std::initializer_list<std::string_view> among, std::string *out) {
  return given_names(
      v, [&](const option_row &row) { return std::find(among.begin(), among.end(), row.name) != among.end(); }, out);
}

// The row of an argument: its name whole, or a joined option's name followed by the value; none for no option.
const option_row *row_of(std::string_view argument) {
  for (const option_row &row : option_table)
    if (joined(row) ? argument.starts_with(row.name) : argument == row.name) return &row;
  return nullptr;
}

// The line for an argument that is no option: a joined option's name without its "=" says where its value goes,
// and so does another option's name joined to a value by an "=" (its value follows a space, or it takes none).
void name_no_option(kestrin_main_values *v, std::string_view argument) {
  const int shown = static_cast<int>(argument.size());
  const size_t equals = argument.find('=');
  const std::string_view before = argument.substr(0, equals), after = argument.substr(equals + 1);
  for (const option_row &row : option_table) {
    const std::string_view name(row.name);
    if (joined(row) && argument == name.substr(0, name.size() - 1)) {
      std::snprintf(v->error, sizeof v->error, "%.*s: its value follows an '=' (%s%s)", shown, argument.data(),
                    row.name, row.rule);
      return;
    }
    if (joined(row) || equals == std::string_view::npos || before != name) continue;
    if (row.rule == nullptr) {
      std::snprintf(v->error, sizeof v->error, "%.*s: %s takes no value", shown, argument.data(), row.name);
    } else {
      // An empty value is shown as the value the option takes.
      const std::string_view value = !after.empty() ? after : row.rule[0] != '\0' ? row.rule : "PATH";
      std::snprintf(v->error, sizeof v->error, "%.*s: its value follows a space (%s %.*s)", shown, argument.data(),
                    row.name, static_cast<int>(value.size()), value.data());
    }
    return;
  }
  std::snprintf(v->error, sizeof v->error, "%.*s: not an option of this program", shown, argument.data());
}

// The line for a value an option refused, or one that is missing.
void name_the_error(kestrin_main_values *v, const option_row &row, const char *value) {
  if (value != nullptr) {
    // An empty value is shown as one; an option that takes any text but an empty one takes a path.
    std::snprintf(v->error, sizeof v->error, "%s %s: %s", row.name, value[0] != '\0' ? value : "''",
                  row.rule[0] != '\0' ? row.rule : "a path, never empty");
  } else if (row.rule[0] != '\0') {
    std::snprintf(v->error, sizeof v->error, "%s: a value is missing (%s)", row.name, row.rule);
  } else {
    std::snprintf(v->error, sizeof v->error, "%s: its value is missing", row.name);
  }
}

// Reads one argument and the value it takes; false with the line in v->error.
bool read_argument(const char *argument, int argc, const char *const *argv, int *next, parse_state *s) {
  const option_row *row = row_of(argument);
  if (row == nullptr) {
    name_no_option(s->v, argument);
    return false;
  }
  s->v->given |= uint64_t{1} << (row - option_table);
  const char *value = nullptr;
  if (joined(*row)) {
    value = argument + std::strlen(row->name);
  } else if (row->rule != nullptr) {
    if (*next >= argc) {
      name_the_error(s->v, *row, nullptr);
      return false;
    }
    value = argv[(*next)++];
  }
  if (row->read(s, value)) return true;
  name_the_error(s->v, *row, value);
  return false;
}

// A whole-line check's failure: its line; false.
[[gnu::format(printf, 2, 3)]] bool broken(kestrin_main_values *v, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(v->error, sizeof v->error, format, args);
  va_end(args);
  return false;
}

// A value as a line shows it: an empty one as ''.
const char *shown(const char *value) { return value[0] != '\0' ? value : "''"; }

// The checks made once the whole line was read, in their order.
bool whole_line_holds(const kestrin_session_options *o, kestrin_main_values *v) {
  if (o->colour_correction && !is_on_off(o->colour_correction))
    return broken(v, "--colour-correction %s: on or off", shown(o->colour_correction));
  if (o->vsync && !is_on_off(o->vsync) && std::strcmp(o->vsync, "auto") != 0)
    return broken(v, "--vsync %s: on, off or auto", shown(o->vsync));
  if (o->start_at_house && (o->mod_count == 0 || o->play))
    return broken(v, "--start-at-house %s: a house, with --mods and without --play", shown(o->start_at_house));
  if (o->item_hotkeys && choice_of(o->item_hotkeys, hotkey_modes) == 0)
    return broken(v, "--item-hotkeys=%s: off, use or equip", o->item_hotkeys);
  // The launcher drawn offscreen plays nothing: a game's options would be dropped without a word.
  if (std::string unused; v->launcher_screenshot != nullptr &&
                          given_names(v, [](const option_row &row) { return !row.drawn; }, &unused) != 0)
    return broken(v, "%s: not used by --launcher-screenshot, which draws the launcher alone", unused.c_str());
  if (o->rom)
    return v->update_check_url == nullptr || broken(v, "--update-check-url: for the launcher, not with --rom");
  if (o->frames == 0 && !o->no_window && !o->save && !o->play && !o->screenshot && !o->patch) return true;
  return broken(v, "--frames, --no-window, --save, --play, --screenshot and --patch need a game: give it with --rom");
}

struct settings_free {
  void operator()(kestrin_settings *settings) const { std::free(settings); }
};
using settings_ptr = std::unique_ptr<kestrin_settings, settings_free>;

// "settings.txt" in the folder (which ends in its separator) into path; empty when it does not fit.
void settings_file_in(const char *folder, char (&path)[kestrin_settings_path_size]) {
  const int length = std::snprintf(path, sizeof path, "%ssettings.txt", folder);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) path[0] = '\0';
}

// The settings path from the settings folder; empty without one, and for a windowless run, which reads and
// writes no settings. The folder is made when missing, as the system's preference folder is: one named by
// KESTRIN_SETTINGS_DIR that cannot be made is told when the settings are stored.
void settings_path(const kestrin_session_options *options, kestrin_settings *settings) {
  settings->path[0] = '\0';
  if (options->no_window) return;
  char folder[4080];
  if (!kestrin_sdl_settings_dir(folder, sizeof folder)) return;
  SDL_CreateDirectory(folder);
  settings_file_in(folder, settings->path);
}

// A windowless run takes no setting from settings.txt, yet its outputs may replace none of the files the file
// names or keeps beside it: the file is read where it is for those alone (nothing made where it is not). Answers
// the record the options then point at, or none without a settings folder; false when out of memory.
bool read_settings_names(kestrin_session_options *options, settings_ptr &names) {
  if (!options->no_window) return true;
  char folder[4080];
  if (!kestrin_sdl_settings_dir_found(folder, sizeof folder)) return true;
  names.reset(static_cast<kestrin_settings *>(std::calloc(1, sizeof(kestrin_settings))));
  if (!names) return false;
  kestrin_settings_defaults(names.get());
  settings_file_in(folder, names->path);
  kestrin_settings_read_names(names.get());
  options->settings_file = names.get();
  return true;
}

void choose_first_quality(kestrin_settings *settings) {
  const int threads = SDL_GetNumLogicalCPUCores();
  const int memory = SDL_GetSystemRAM();
  const uint32_t quality = kestrin_settings_default_quality(kestrin_sdl_fullscreen_only(), threads, memory);
  kestrin_settings_apply_quality(settings, quality);
  kestrin_log("kestrin: a first opening: the %s quality, for %d processor threads and %d MB\n",
              kestrin_settings_quality_names[quality], SDL_GetNumLogicalCPUCores(), SDL_GetSystemRAM());
}

// A settings file that cannot be written (its folder missing or read-only) would make every later run a
// first opening again without a word; the player is told where it failed.
void store_settings(kestrin_settings *settings) {
  if (settings->path[0] == '\0' || settings->unreadable != 0 || kestrin_settings_store(settings)) return;
  const int error = errno;
  char unwritten[kestrin_settings_unwritten_size];
  kestrin_settings_unwritten(settings, error, unwritten, sizeof unwritten);
  kestrin_log("kestrin: the settings are not kept: %s\n", unwritten);
}

// A game's window run whose display cannot be opened (DISPLAY unset or naming no server) is refused before it says
// or writes anything else: its one line names the way out.
bool display_refused(const kestrin_session_options *options, const kestrin_main_values *values) {
  if (values->launcher_screenshot != nullptr || options->rom == nullptr || options->no_window) return false;
  char message[512];
  if (kestrin_sdl_display_opens(0, message, sizeof message)) return false;
  kestrin_log("kestrin: %s\n", message);
  return true;
}

int run_game(kestrin_session_options *options, kestrin_settings *settings) {
  store_settings(settings);
  if (options->enhanced && !options->no_window) {
    options->view_4_3 = static_cast<uint32_t>(kestrin_session_view_4_3(options, settings, nullptr));
    kestrin_session_far_screen(options, settings, nullptr, &options->screen_width, &options->screen_height,
                               &options->margin_height);
  }
  options->menu = &kestrin_home_games_menu;  // no pause menu: the game window's fitting only
  auto result = std::make_unique<kestrin_session_result>();
  return kestrin_session_run(options, settings, result.get());
}

void update_check_off() { kestrin_log("kestrin: update check: off (update_check=off)\n"); }

// The launcher drawn offscreen asks for the latest release only at an address given, and waits for the answer.
void screenshot_update_check(const kestrin_main_values *values, const kestrin_settings *settings) {
  if (values->update_check_url == nullptr) return;
  if (settings->update_check == 0) return update_check_off();
  kestrin_update_check_start(values->update_check_url, kestrin_version_number);
  kestrin_update_check_wait(10000);
}

// The launcher drawn offscreen into the picture, which may name none of the games' files nor the settings', nor the
// game's image it draws over, and must be a file that can be stored: all known before anything is drawn.
int draw_launcher(const kestrin_main_values *values, const kestrin_session_options *options,
                  const kestrin_settings *settings, const kestrin_home_host *host) {
  const char *path = values->launcher_screenshot;
  const std::string own = kestrin_session_own_file(options, settings, path, kestrin_own_picture);
  if (!own.empty()) {
    kestrin_log("kestrin: --launcher-screenshot names a file of a game or of the settings (%s)\n", own.c_str());
    return 1;
  }
  if (values->launcher_frame != nullptr && kestrin_file_same(path, values->launcher_frame)) {
    kestrin_log("kestrin: --launcher-screenshot and --launcher-frame name the same picture\n");
    return 1;
  }
  if (const int error = kestrin_file_output_error(path, ".tmp"); error != 0) {
    kestrin_log("kestrin: cannot write %s: %s\n", path, kestrin_file_write_reason(error));
    return 1;
  }
  screenshot_update_check(values, settings);
  char message[256];
  const int status = kestrin_home_screenshot(host, path, values->launcher_width, values->launcher_height,
                                             values->launcher_input, values->launcher_frame, message, sizeof message);
  if (status != 0)
    kestrin_log("kestrin: %s\n", message);
  else
    kestrin_session_say_picture("--launcher-screenshot", path);
  return status;
}

// The launcher's road: the settings stored before and after it (its window size among them), the update check
// asked in the background unless it is off.
int run_launcher(const kestrin_main_values *values, kestrin_settings *settings, const kestrin_home_host *host) {
  store_settings(settings);
  const char *url = values->update_check_url != nullptr ? values->update_check_url : kestrin_update_default_url();
  if (url[0] == '\0') {
    kestrin_log("kestrin: update check: not part of this build (no release address)\n");
  } else if (settings->update_check != 0) {
    kestrin_update_check_start(url, kestrin_version_number);
  } else {
    update_check_off();
  }
  const int status = kestrin_home_run(host, &settings->launcher_window[0], &settings->launcher_window[1]);
  store_settings(settings);
  kestrin_sdl_display_holds_home(kestrin_sdl_display_no_home);  // its end's files are stored
  return status;
}

// Appends one line of the notes, "kestrin: " and the sentence.
[[gnu::format(printf, 3, 4)]] void note(char *out, size_t size, const char *format, ...) {
  const size_t used = std::strlen(out);
  if (used + 1 >= size) return;
  char sentence[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(sentence, sizeof sentence, format, args);
  va_end(args);
  std::string escaped;  // the notes name the command line's paths
  kestrin_log_escape(sentence, escaped);
  std::snprintf(out + used, size - used, "kestrin: %s\n", escaped.c_str());
}

}  // namespace

void kestrin_main_notes(const kestrin_session_options *options, const kestrin_main_values *values, char *out,
                        size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  // Only a language other than English reads a European ROM or a pack. Without "--language" the launcher's games
  // may still play the settings' language; a game from the command line plays English.
  const bool english = options->language != nullptr ? std::strcmp(options->language, "en") == 0
                                                    : options->rom != nullptr;
  const char *why = options->language != nullptr ? "--language en plays the US English texts"
                                                 : "without --language the game plays in English";
  if (english && options->eu_rom != nullptr) note(out, size, "--eu-rom %s is not used: %s", options->eu_rom, why);
  if (english && options->language_pack != nullptr)
    note(out, size, "--language-pack %s is not used: %s", options->language_pack, why);
  // The launcher's picture options serve only the picture drawn offscreen.
  if (values->launcher_screenshot == nullptr) {
    if (was_given(values, "--launcher-size"))
      note(out, size, "--launcher-size is not used: it sizes the picture of --launcher-screenshot");
    if (values->launcher_input != nullptr)
      note(out, size, "--launcher-input is not used: it moves the picture of --launcher-screenshot");
    if (values->launcher_frame != nullptr)
      note(out, size, "--launcher-frame is not used: it is drawn under the picture of --launcher-screenshot");
  }
  std::string names;
  if (options->no_window) {
    const size_t count = given_among(values, {"--scale", "--fullscreen", "--vsync", "--screen-margin"}, &names);
    if (count != 0) note(out, size, "%s %s not used: --no-window opens no window", names.c_str(), count == 1 ? "is" : "are");
    if (options->mute) note(out, size, "--mute is not used: --no-window plays no sound");
  }
  if (options->rom != nullptr && options->pretend_slow)
    note(out, size, "--pretend-slow is not used: it serves the home screen's suggestion, and --rom opens none");
}

int kestrin_main_print_usage(std::FILE *stream, int status) {
  errno = 0;
  const bool written = std::fputs(kestrin_main_usage, stream) >= 0;
  if (std::fflush(stream) == 0 && written && std::ferror(stream) == 0) return status;
  const int error = errno != 0 ? errno : EIO;
  kestrin_log("kestrin: the usage could not be written: %s\n", std::strerror(error));
  return 1;
}

size_t kestrin_main_option_count() { return std::size(option_table); }

const char *kestrin_main_option_name(size_t index) {
  return index < std::size(option_table) ? option_table[index].name : nullptr;
}

int kestrin_main_parse(int argc, const char *const *argv, kestrin_session_options *options,
                       kestrin_main_values *values) {
  kestrin_session_defaults(options);
  *values = {};
  values->launcher_width = 1920;
  values->launcher_height = 1080;
  parse_state state{options, values, 4};
  for (int next = 1; next < argc;) {
    if (!read_argument(argv[next++], argc, argv, &next, &state)) return -1;
    if (values->help) return 0;  // the usage asked for: nothing after it is read
  }
  const uint64_t scale = state.scale;
  if (scale < 1 || scale > 16) {
    std::snprintf(values->error, sizeof values->error, "--scale %llu: a whole number from 1 to 16",
                  static_cast<unsigned long long>(scale));
    return -1;
  }
  options->sdl.window_scale = static_cast<int32_t>(scale);
  return whole_line_holds(options, values) ? 0 : -1;
}

int kestrin_main(int argc, char **argv) {
  kestrin_run_signals_ignore_pipe();  // the log is a side channel: a reader gone fails a write, never the run
  kestrin_session_options options;
  kestrin_main_values values;
  if (kestrin_main_parse(argc, argv, &options, &values) != 0) {
    kestrin_log("kestrin: %s\n", values.error);
    return kestrin_main_print_usage(stderr, 2);
  }
  if (values.help) return kestrin_main_print_usage(stdout, 0);
  // From here a signal asking the run to end is a window's close, at whatever step it comes: the files the
  // start-up recovers, the game's and the settings stored at the end are finished whatever follows it. The
  // launcher's picture drawn offscreen keeps the signals' own meaning.
  if (values.launcher_screenshot == nullptr) kestrin_run_signals_catch();
  if (display_refused(&options, &values)) return 1;
  char notes[1024];
  kestrin_main_notes(&options, &values, notes, sizeof notes);
  std::fputs(notes, stderr);  // each line escaped as it was noted
  auto *settings = static_cast<kestrin_settings *>(std::calloc(1, sizeof(kestrin_settings)));
  settings_ptr names;
  if (settings == nullptr || !read_settings_names(&options, names)) {
    std::free(settings);
    kestrin_log("kestrin: out of memory\n");
    return 1;
  }
  kestrin_settings_defaults(settings);
  settings_path(&options, settings);
  kestrin_settings_load(settings);
  kestrin_home_resolve_menu_pad(settings);
  if (settings->first_opening) choose_first_quality(settings);

  // The games host lives for the run: the launcher's game starts copy the options from it.
  kestrin_home_games games{};
  games.settings = settings;
  games.options = &options;
  games.window_given = values.window_given;
  kestrin_home_host host;
  kestrin_home_games_host(&games, &host);
  kestrin_home_save_recover(&games);

  int status = 1;
  if (values.launcher_screenshot != nullptr) {
    status = draw_launcher(&values, &options, settings, &host);
  } else {
    status = options.rom == nullptr ? run_launcher(&values, settings, &host) : run_game(&options, settings);
  }
  kestrin_home_games_end(&games);
  std::free(settings);
  return status;
}

#ifdef KESTRIN_PROGRAM_ENTRY
#include <SDL3/SDL_main.h>

int main(int argc, char *argv[]) { return kestrin_main(argc, argv); }
#endif
