#include "session/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "game/whole_file.h"
#include "guest/profile.h"
#include "support/kill_trial.h"
#include "support/racing_writers.h"
#include "support/temp_dir.h"

namespace {

using kestrin::test::race_outcome;
using kestrin::test::race_two_writers;
using kestrin::test::read_bytes;
using kestrin::test::temp_dir;

struct settings_free {
  void operator()(kestrin_settings *s) const { std::free(s); }
};
using settings_ptr = std::unique_ptr<kestrin_settings, settings_free>;

settings_ptr defaults() {
  settings_ptr s(static_cast<kestrin_settings *>(std::calloc(1, sizeof(kestrin_settings))));
  kestrin_settings_defaults(s.get());
  return s;
}

settings_ptr loaded(const std::string &text) {
  settings_ptr s = defaults();
  kestrin_settings_load_text(s.get(), text.data(), text.size());
  return s;
}

std::string text_of(const kestrin_settings *s) {
  std::string out(kestrin_settings_text(s, nullptr, 0), '\0');
  kestrin_settings_text(s, out.data(), out.size() + 1);
  return out;
}

std::string data_file(const std::string &name) {
  const std::vector<uint8_t> bytes = read_bytes(std::string(KESTRIN_TEST_DATA_DIR) + "/settings/" + name);
  return std::string(bytes.begin(), bytes.end());
}

// The name a file without a core= line falls back to.
[[maybe_unused]] std::string default_core_name() {
  return kestrin_core_kind_available(kestrin_core_kind_sameboy) ? "sameboy" : "mgba";
}

TEST(SettingsTest, GoldenRoundTrip) {
  const std::string input = data_file("golden_in.txt");
  ASSERT_FALSE(input.empty());
  testing::internal::CaptureStderr();
  settings_ptr s = loaded(input);
  const std::string log = testing::internal::GetCapturedStderr();
  // Lines of values this version does not take are said once, after the file was read, and kept as written.
  const char *const kept = "is not a value this version takes; the default plays and the line is kept as written\n";
  EXPECT_EQ(log, "kestrin: Cheats_Temple=ammo,bogus names a cheat this version does not know; it is dropped\n" +
                     ("kestrin: settings.txt line 16: language_seasons = klingon " + std::string(kept)) +
                     "kestrin: settings.txt line 19: item_hotkeys_seasons=sometimes " + kept +
                     "kestrin: settings.txt line 42: screen_margin=huge " + kept +
                     "kestrin: settings.txt line 56: hotkey_seasons_2=zz " + kept);

  EXPECT_EQ(s->colour_correction, 0u);
  EXPECT_STREQ(s->vsync, "on");
  EXPECT_EQ(s->camera, 1u);  // 7 gave 2, a later line 1
  EXPECT_EQ(s->link_phase, 1u);
  EXPECT_EQ(s->subpixel_camera, 0);
  EXPECT_STREQ(s->rom[0], "/games/Oracle of Ages.gbc");
  EXPECT_STREQ(s->rom[1], "C:\\Games\\Seasons.gbc");
  EXPECT_STREQ(s->patch[0], "/p/kinomi.bps");
  EXPECT_STREQ(s->eu_rom[0], "/eu");
  EXPECT_EQ(s->language[0], 2u);
  EXPECT_EQ(s->language[1], 0u);
  EXPECT_EQ(s->language[4], 3u);
  EXPECT_EQ(s->item_hotkeys[0], 2u);
  EXPECT_EQ(s->item_hotkeys[1], 0u);
  EXPECT_STREQ(s->mods[0], "a,b,c");
  EXPECT_EQ(s->cheats[0], 5u);
  EXPECT_EQ(s->cheats[1], 0u);
  EXPECT_EQ(s->fan_cheats[2], 2u);
  EXPECT_EQ(s->view, 1u);
  EXPECT_EQ(s->core, 1);
  EXPECT_EQ(s->large_menus, 1u);
  EXPECT_EQ(s->hud, 2u);
  EXPECT_EQ(s->ghosts, 2u);
  EXPECT_EQ(s->aspect, 2u);
  EXPECT_EQ(s->far_fixed, 1u);
  EXPECT_EQ(s->unvisited_hidden, 1u);
  EXPECT_EQ(s->quality_hint, 2);
  EXPECT_EQ(s->transitions, 0u);
  EXPECT_EQ(s->swim_hold, 1u);
  EXPECT_EQ(s->compact_text, 1u);
  EXPECT_EQ(s->wide_text_box, 1u);
  EXPECT_EQ(s->text_size, 2u);
  EXPECT_EQ(s->text_speed, 1u);
  EXPECT_EQ(s->window_scale, 3u);
  EXPECT_EQ(s->fill, 1u);
  EXPECT_EQ(s->screen_margin, 0u);
  EXPECT_EQ(s->update_check, 0u);
  EXPECT_EQ(s->launcher_window[0], 800);
  EXPECT_EQ(s->launcher_window[1], 600);
  EXPECT_STREQ(s->keys[4], "Space");
  EXPECT_STREQ(s->keys[6], "");
  EXPECT_STREQ(s->pads[3], "guide");
  EXPECT_STREQ(s->menu_pad, "righttrigger");
  EXPECT_EQ(s->menu_tip, -1);
  EXPECT_EQ(s->hotkeys_tip, 0);
  EXPECT_STREQ(s->hotkey_keys[1], "F1");
  EXPECT_STREQ(s->bind_a_key, "Right Alt");
  EXPECT_STREQ(s->hotkey_pads[3], "dpup");
  EXPECT_EQ(s->profile, 0u);
  const kestrin_hotkey_slot ages_1 = s->hotkey_slots[0][0], seasons_4 = s->hotkey_slots[1][3];
  EXPECT_EQ(ages_1.assigned, 1);
  EXPECT_EQ(ages_1.item, 0x1A);
  EXPECT_EQ(ages_1.variant, 0xFF);
  EXPECT_EQ(ages_1.button, 0);
  EXPECT_EQ(seasons_4.item, 5);
  EXPECT_EQ(seasons_4.variant, 2);
  EXPECT_EQ(seasons_4.button, 1);
  EXPECT_EQ(s->hotkey_slots[1][1].assigned, 0);

  const std::string stored = text_of(s.get());
  // The core's comment names this build's default core, whatever core the file sets.
  std::string expected = data_file("golden_out.txt");
  const std::string golden_default = "default (sameboy)";
  expected.replace(expected.find(golden_default), golden_default.size(), "default (" + default_core_name() + ")");
  EXPECT_EQ(stored, expected);
  // Read back, the stored file stores the same text again.
  EXPECT_EQ(text_of(loaded(stored).get()), stored);
}

// ---------------------------------------------------------------------------------------------------------
// The file's rules

struct line_case {
  const char *name;
  std::string text;
  void (*check)(const kestrin_settings *s);
  std::string log;  // what stderr must hold
};

TEST(SettingsTest, EdgeCases) {
  const std::vector<line_case> cases = {
      {"spaces and capitals", "  VSync   =   On  \n", [](const kestrin_settings *s) { EXPECT_STREQ(s->vsync, "on"); },
       ""},
      {"a vsync outside its values plays the default, its line kept", "vsync=maybe\n",
       [](const kestrin_settings *s) {
         EXPECT_STREQ(s->vsync, "auto");
         EXPECT_STREQ(s->kept_values, "vsync\tvsync=maybe\n");
       },
       "kestrin: settings.txt line 1: vsync=maybe is not a value this version takes; the default plays and the line is "
       "kept as written\n"},
      {"a margin outside its values is off", "screen_margin=large\nscreen_margin=huge\n",
       [](const kestrin_settings *s) { EXPECT_EQ(s->screen_margin, 0u); }, ""},
      {"camera 7 is profile 2", "camera=1\ncamera=7\n", [](const kestrin_settings *s) { EXPECT_EQ(s->camera, 2u); },
       ""},
      {"a mods list", "mods_ages=b,a,a,Bad!,c\n", [](const kestrin_settings *s) { EXPECT_STREQ(s->mods[0], "a,b,c"); },
       ""},
      {"nine mods read as the first eight", "mods_seasons=i,h,g,f,e,d,c,b,a\n",
       [](const kestrin_settings *s) { EXPECT_STREQ(s->mods[1], "b,c,d,e,f,g,h,i"); }, ""},
      {"menu_tip 12 is off", "menu_tip=12\n", [](const kestrin_settings *s) { EXPECT_EQ(s->menu_tip, -1); }, ""},
      {"menu_tip on is 0", "menu_tip=off\nmenu_tip=on\n", [](const kestrin_settings *s) { EXPECT_EQ(s->menu_tip, 0); },
       ""},
      {"comments are kept as read after the key before them, lines without = are not",
       "# view=near\n\t # x=1\nview near\nhud=wide\n# after hud\n",
       [](const kestrin_settings *s) {
         EXPECT_EQ(s->view, 2u);
         EXPECT_STREQ(s->other_lines, "\t# view=near\n\t\t # x=1\nhud\t# after hud\n");
       },
       ""},
      {"a line is cut at its first carriage return", "view=near\rview=medium\nhud=wide\r\n",
       [](const kestrin_settings *s) {
         EXPECT_EQ(s->view, 0u);
         EXPECT_EQ(s->hud, 2u);
       },
       ""},
      {"the last line needs no line end", "view=near", [](const kestrin_settings *s) { EXPECT_EQ(s->view, 0u); }, ""},
      {"paths and names keep their case", "rom_ages=/A/B.gbc\nkey_a=Left Alt\n",
       [](const kestrin_settings *s) {
         EXPECT_STREQ(s->rom[0], "/A/B.gbc");
         EXPECT_STREQ(s->keys[4], "Left Alt");
       },
       ""},
      {"a slot line with a bad value is known and changes nothing", "view=near\nhotkey_ages_2=a:00:--\nx=1\n",
       [](const kestrin_settings *s) {
         EXPECT_EQ(s->hotkey_slots[0][1].assigned, 0);
         EXPECT_STREQ(s->other_lines, "hotkey_ages_2\tx=1\n");
       },
       "kestrin: settings.txt line 2: hotkey_ages_2=a:00:-- is not a value this version takes; the default plays and "
       "the line is kept as written\n"},
      {"a cheat this version does not know is dropped with its line", "CHEATS_Seasons = ammo,turbo,\n",
       [](const kestrin_settings *s) { EXPECT_EQ(s->cheats[1], 2u); },
       "kestrin: CHEATS_Seasons=ammo,turbo, names a cheat this version does not know; it is dropped\n"},
      {"a list of known cheats", "cheats_moonrise=rupees,ammo,no-damage,\ncheats_kinomi=ammo\ncheats_kinomi=\n",
       [](const kestrin_settings *s) {
         EXPECT_EQ(s->fan_cheats[1], 7u);
         EXPECT_EQ(s->fan_cheats[0], 0u);
       },
       ""},
      {"menu_toast is read and ignored", "menu_toast=7\nx=1\n",
       [](const kestrin_settings *s) { EXPECT_STREQ(s->other_lines, "menu_toast\tx=1\n"); }, ""},
  };
  for (const line_case &c : cases) {
    testing::internal::CaptureStderr();
    settings_ptr s = loaded(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.name;
    SCOPED_TRACE(c.name);
    c.check(s.get());
  }
}

// Values are whole decimal numbers or nothing; the mapping of each key applies to those alone.
TEST(SettingsTest, Numbers) {
  struct number_case {
    std::string line;
    uint32_t colour_correction, camera;
    int32_t menu_tip, hotkeys_tip, width, height;
  };
  // Each line is read over a record holding colour_correction 1, camera 1, menu_tip 5, hotkeys_tip 1, 1280x720.
  const std::vector<number_case> cases = {
      {"colour_correction=0", 0, 1, 5, 1, 1280, 720},
      {"colour_correction=00", 0, 1, 5, 1, 1280, 720},
      {"colour_correction=-3", 1, 1, 5, 1, 1280, 720},
      {"colour_correction=0x0", 1, 1, 5, 1, 1280, 720},
      {"colour_correction=off", 1, 1, 5, 1, 1280, 720},
      {"camera=2", 1, 2, 5, 1, 1280, 720},
      {"camera=7", 1, 2, 5, 1, 1280, 720},
      {"camera=-1", 1, 2, 5, 1, 1280, 720},
      {"camera=1.0", 1, 1, 5, 1, 1280, 720},
      {"camera=+2", 1, 1, 5, 1, 1280, 720},
      {"camera=", 1, 1, 5, 1, 1280, 720},
      {"camera=99999999999999999999999", 1, 2, 5, 1, 1280, 720},
      {"menu_tip=9", 1, 1, 9, 1, 1280, 720},
      {"menu_tip=10", 1, 1, -1, 1, 1280, 720},
      {"menu_tip=0", 1, 1, 0, 1, 1280, 720},
      {"menu_tip=-1", 1, 1, 5, 1, 1280, 720},
      {"menu_tip=OFF", 1, 1, -1, 1, 1280, 720},
      {"menu_tip=3.5", 1, 1, 5, 1, 1280, 720},
      {"hotkeys_tip=2", 1, 1, 5, 2, 1280, 720},
      {"hotkeys_tip=3", 1, 1, 5, -1, 1280, 720},
      {"launcher_window=1024x768", 1, 1, 5, 1, 1024, 768},
      {"launcher_window=1024X768", 1, 1, 5, 1, 1024, 768},
      {"launcher_window=1x1", 1, 1, 5, 1, 1, 1},
      {"launcher_window=0x768", 1, 1, 5, 1, 1280, 720},
      {"launcher_window=-1024x768", 1, 1, 5, 1, 1280, 720},
      {"launcher_window=1024x", 1, 1, 5, 1, 1280, 720},
      {"launcher_window=1024", 1, 1, 5, 1, 1280, 720},
      {"launcher_window=1024x768x2", 1, 1, 5, 1, 1280, 720},
      {"launcher_window=1024 x 768", 1, 1, 5, 1, 1280, 720},
      {"launcher_window=2147483647x2147483647", 1, 1, 5, 1, 2147483647, 2147483647},
      {"launcher_window=2147483648x768", 1, 1, 5, 1, 1280, 720},
  };
  for (const number_case &c : cases) {
    settings_ptr s = loaded("camera=1\nmenu_tip=5\nhotkeys_tip=1\n" + c.line + "\n");
    EXPECT_EQ(s->colour_correction, c.colour_correction) << c.line;
    EXPECT_EQ(s->camera, c.camera) << c.line;
    EXPECT_EQ(s->menu_tip, c.menu_tip) << c.line;
    EXPECT_EQ(s->hotkeys_tip, c.hotkeys_tip) << c.line;
    EXPECT_EQ(s->launcher_window[0], c.width) << c.line;
    EXPECT_EQ(s->launcher_window[1], c.height) << c.line;
  }
}

// A line longer than the reader's buffer is skipped whole: its tail could otherwise set another key.
TEST(SettingsTest, OverlongLinesAreSkippedWhole) {
  std::string head("x=");
  head.append(kestrin_settings_line_max - 2, 'a');
  ASSERT_EQ(head.size(), kestrin_settings_line_max);
  testing::internal::CaptureStderr();
  settings_ptr s = loaded(head + "view=near\r\nhud=wide\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrin: settings.txt line 1: 4169 bytes, more than 4159; it is skipped\n");
  EXPECT_EQ(s->view, 2u);
  EXPECT_EQ(s->hud, 2u);
  EXPECT_STREQ(s->other_lines, "");
  // A line of 4159 bytes is read; a carriage return counts among them.
  testing::internal::CaptureStderr();
  s = loaded("view=near\n" + head + "\n" + head.substr(1) + "\r\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::string(s->other_lines), "view\t" + head + "\nview\t" + head.substr(1) + "\n");
}

// A value that does not fit its field would be cut into another path or name: the setting stays instead.
TEST(SettingsTest, OverlongValuesLeaveTheSetting) {
  const std::string path_4095(4095, 'p'), path_4096(4096, 'q');
  const std::string name_31(31, 'n'), name_32(32, 'm');
  testing::internal::CaptureStderr();
  settings_ptr s = loaded("rom_ages=" + path_4095 + "\nrom_seasons=/old\nrom_seasons=" + path_4096 +
                          "\nkey_b=" + name_31 + "\nmenu_pad=" + name_32 + "\npatch_temple=  " + path_4096 + "  \n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrin: settings.txt: the value of rom_seasons is 4096 bytes, more than its 4095; the setting stays as "
            "it was\n"
            "kestrin: settings.txt: the value of menu_pad is 32 bytes, more than its 31; the setting stays as it was\n"
            "kestrin: settings.txt: the value of patch_temple is 4096 bytes, more than its 4095; the setting stays "
            "as it was\n");
  EXPECT_EQ(std::string(s->rom[0]), path_4095);
  EXPECT_STREQ(s->rom[1], "/old");
  EXPECT_EQ(std::string(s->keys[5]), name_31);
  EXPECT_STREQ(s->menu_pad, "leftstick");
  EXPECT_STREQ(s->patch[2], "");
  // What was read is stored and read back whole.
  EXPECT_EQ(text_of(loaded(text_of(s.get())).get()), text_of(s.get()));
}

std::string unknown_lines(int count, size_t length) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line("k");
    line.append(std::to_string(i)).append(1, '=');
    line.resize(length, 'v');
    text += line + "\n";
  }
  return text;
}

TEST(SettingsTest, LinesOfOtherKeysAreKeptUpTo128) {
  testing::internal::CaptureStderr();
  settings_ptr s = loaded("view=near\n" + unknown_lines(129, 10));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrin: settings.txt line 130: too many keys this version does not know; it is dropped\n");
  const std::string stored = text_of(s.get());
  EXPECT_NE(stored.find("view=near\n" + unknown_lines(128, 10)), std::string::npos);
  EXPECT_EQ(stored.find("k128="), std::string::npos);
}

// Within 16 KiB: each kept line counts its bytes, a tab, a newline and the longest known key (20 bytes).
TEST(SettingsTest, LinesOfOtherKeysAreKeptWithin16KiB) {
  // Four lines of 4000 bytes cost 16088; a fifth of 272 would bring 16382, one of 273 is dropped.
  testing::internal::CaptureStderr();
  settings_ptr s = loaded(unknown_lines(4, 4000) + "y=" + std::string(270, 'w') + "\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  s = loaded(unknown_lines(4, 4000) + "y=" + std::string(271, 'w') + "\nz=1\n");
  const std::string log = testing::internal::GetCapturedStderr();
  // Named by its number, not echoed (a dropped line may be 4 KB long).
  EXPECT_EQ(log, "kestrin: settings.txt line 5: too many keys this version does not know; it is dropped\n");
  EXPECT_NE(std::string(s->other_lines).find("\tz=1\n"), std::string::npos);  // a short one still fits
  EXPECT_LT(std::strlen(s->other_lines), kestrin_settings_other_size);
}

// Lines after a key that is not written (menu_toast, an unset core) go to the end, after another key than they
// followed: what one load keeps, the next keeps too. Counted with their own keys, these lines (4 x 3900 bytes
// after menu_toast, 720 after view) would fit once and not after the store, when they follow hotkey_seasons_4.
TEST(SettingsTest, AFileWrittenBackReadsBackWhole) {
  const std::string text =
      "core=mgba\nmenu_toast=1\n" + unknown_lines(4, 3900) + "view=far\nlast=" + std::string(715, 'z') + "\n";
  testing::internal::CaptureStderr();
  settings_ptr s = loaded(text);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  s->core = -1;
  const std::string first = text_of(s.get());
  testing::internal::CaptureStderr();
  const std::string second = text_of(loaded(first).get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(second, first);
  // The same with room to spare: every line is kept and written back.
  const std::string shorter = "menu_toast=1\n" + unknown_lines(4, 3000) + "view=far\nlast=1\n";
  const std::string stored = text_of(loaded(shorter).get());
  EXPECT_NE(stored.find("view=far\nlast=1\n"), std::string::npos);
  EXPECT_NE(stored.find("hotkey_seasons_4=-\n" + unknown_lines(4, 3000)), std::string::npos);
  EXPECT_EQ(text_of(loaded(stored).get()), stored);
}

// ---------------------------------------------------------------------------------------------------------
// Slot lines

TEST(HotkeyLineTest, Parse) {
  struct parse_case {
    const char *key, *value;
    int result;
    uint32_t game, slot;
    kestrin_hotkey_slot record;
  };
  const std::vector<parse_case> cases = {
      {"hotkey_ages_1", "b:1a:--", 1, 0, 0, {1, 0x1A, 0xFF, 0}},
      {"hotkey_seasons_4", "a:05:02", 1, 1, 3, {1, 0x05, 0x02, 1}},
      {"hotkey_ages_3", "a:Fe:aB", 1, 0, 2, {1, 0xFE, 0xAB, 1}},
      {"hotkey_seasons_2", "-", 1, 1, 1, {0, 0, 0, 0}},
      {"hotkey_ages_5", "-", 0, 9, 9, {}},
      {"hotkey_ages_0", "-", 0, 9, 9, {}},
      {"hotkey_ages_11", "-", 0, 9, 9, {}},
      {"hotkey_ages_", "-", 0, 9, 9, {}},
      {"hotkey_oracle_1", "-", 0, 9, 9, {}},
      {"hotkeys_ages_1", "-", 0, 9, 9, {}},
      {"hotkey_ages_1", "b:00:--", 0, 9, 9, {}},
      {"hotkey_ages_1", "c:1a:--", 0, 9, 9, {}},
      {"hotkey_ages_1", "A:1a:--", 0, 9, 9, {}},
      {"hotkey_ages_1", "b:1a:-", 0, 9, 9, {}},
      {"hotkey_ages_1", "b:1a:---", 0, 9, 9, {}},
      {"hotkey_ages_1", "", 0, 9, 9, {}},
      {"hotkey_ages_1", "--", 0, 9, 9, {}},
      {"hotkey_ages_1", "b;1a:--", 0, 9, 9, {}},
      {"hotkey_ages_1", "b:1a;--", 0, 9, 9, {}},
      {"hotkey_ages_1", "b:1g:--", 0, 9, 9, {}},
      {"hotkey_ages_1", "b:1a:-0", 0, 9, 9, {}},
      {"hotkey_ages_1", "b:1a:0x", 0, 9, 9, {}},
  };
  for (const parse_case &c : cases) {
    uint32_t game = 9, slot = 9;
    kestrin_hotkey_slot record{};
    EXPECT_EQ(kestrin_hotkey_line_parse(c.key, c.value, &game, &slot, &record), c.result) << c.key << "=" << c.value;
    EXPECT_EQ(game, c.game) << c.key << "=" << c.value;
    EXPECT_EQ(slot, c.slot) << c.key << "=" << c.value;
    EXPECT_EQ(std::memcmp(&record, &c.record, sizeof record), 0) << c.key << "=" << c.value;
  }
  EXPECT_EQ(kestrin_hotkey_line_parse(nullptr, "-", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(kestrin_hotkey_line_parse("hotkey_ages_1", nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(HotkeyLineTest, Format) {
  struct format_case {
    uint32_t game, slot;
    kestrin_hotkey_slot record;
    const char *line;  // "" when the format gives 0
  };
  const std::vector<format_case> cases = {
      {0, 0, {0, 0, 0, 0}, "hotkey_ages_1=-"},
      {1, 2, {1, 0x21, 0xFF, 1}, "hotkey_seasons_3=a:21:--"},
      {0, 1, {1, 0xAB, 0x0C, 0}, "hotkey_ages_2=b:ab:0c"},
      {1, 3, {0, 0x21, 0x02, 1}, "hotkey_seasons_4=-"},
      {2, 0, {0, 0, 0, 0}, ""},
      {0, 4, {0, 0, 0, 0}, ""},
  };
  for (const format_case &c : cases) {
    char line[64];
    const size_t length = kestrin_hotkey_line_format(line, sizeof line, c.game, c.slot, &c.record);
    EXPECT_EQ(length, std::strlen(c.line)) << c.line;
    if (length > 0) {
      EXPECT_STREQ(line, c.line);
      // Read back, the line gives the slot again (an empty slot as all zero).
      const std::string text(line);
      const size_t equals = text.find('=');
      uint32_t game = 9, slot = 9;
      kestrin_hotkey_slot record{};
      ASSERT_EQ(
          kestrin_hotkey_line_parse(text.substr(0, equals).c_str(), text.c_str() + equals + 1, &game, &slot, &record),
          1);
      EXPECT_EQ(game, c.game);
      EXPECT_EQ(slot, c.slot);
      EXPECT_EQ(record.assigned, c.record.assigned);
      if (record.assigned) {
        EXPECT_EQ(std::memcmp(&record, &c.record, sizeof record), 0);
      }
    }
  }
  // The line must be shorter than the buffer.
  const kestrin_hotkey_slot slot{1, 0x21, 0xFF, 1};
  char line[25];
  EXPECT_EQ(kestrin_hotkey_line_format(line, 24, 1, 2, &slot), 0u);
  EXPECT_EQ(kestrin_hotkey_line_format(line, 25, 1, 2, &slot), 24u);
  EXPECT_STREQ(line, "hotkey_seasons_3=a:21:--");
}

// ---------------------------------------------------------------------------------------------------------
// The record, the file on disk and the first opening

TEST(SettingsTest, Defaults) {
  settings_ptr s = defaults();
  EXPECT_STREQ(s->path, "");
  EXPECT_EQ(s->colour_correction, 1u);
  EXPECT_STREQ(s->vsync, "auto");
  EXPECT_EQ(s->camera, 2u);
  EXPECT_EQ(s->subpixel_camera, -1);
  const char *keys[8] = {"Right", "Left", "Up", "Down", "X", "Z", "Backspace", "Return"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(s->keys[i], keys[i]);
  const char *pads[4] = {"a", "b", "back", "start"};
  const char *hotkey_keys[4] = {"A", "S", "Q", "W"};
  const char *hotkey_pads[4] = {"x", "y", "leftshoulder", "rightshoulder"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(s->pads[i], pads[i]);
    EXPECT_STREQ(s->hotkey_keys[i], hotkey_keys[i]);
    EXPECT_STREQ(s->hotkey_pads[i], hotkey_pads[i]);
  }
  EXPECT_STREQ(s->menu_pad, "leftstick");
  EXPECT_STREQ(s->bind_b_key, "Left Shift");
  EXPECT_STREQ(s->bind_a_key, "Left Ctrl");
  EXPECT_EQ(s->profile, 1u);
  EXPECT_EQ(s->transitions, 1u);
  EXPECT_EQ(s->view, 2u);
  EXPECT_EQ(s->core, -1);
  EXPECT_EQ(s->hud, 1u);
  EXPECT_EQ(s->ghosts, 0u);
  EXPECT_EQ(s->launcher_window[0], 1280);
  EXPECT_EQ(s->launcher_window[1], 720);
  EXPECT_EQ(s->window_scale, 0u);
  EXPECT_EQ(s->menu_tip, 0);
  EXPECT_EQ(s->hotkeys_tip, 0);
  EXPECT_EQ(s->update_check, 1u);
  EXPECT_EQ(s->quality_hint, -1);
  EXPECT_EQ(s->first_opening, 0u);
  EXPECT_EQ(s->unreadable, 0u);
  EXPECT_STREQ(s->other_lines, "");
  // Defaults write a file that reads back as the defaults.
  const std::string text = text_of(s.get());
  EXPECT_NE(text.find("the application's default (" + default_core_name() + ").\n"), std::string::npos);
  EXPECT_EQ(text.find("\ncore="), std::string::npos);
  settings_ptr again = loaded(text);
  EXPECT_EQ(std::memcmp(again.get(), s.get(), sizeof(kestrin_settings)), 0);
}

TEST(SettingsTest, StoreAndLoadThroughTheFile) {
  temp_dir dir("kestrin-settings");
  settings_ptr s = defaults();
  const std::string path = dir.file("settings.txt");
  std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
  kestrin_settings_load(s.get());
  EXPECT_EQ(s->first_opening, 1u);  // no file: a first opening, the defaults stay
  EXPECT_EQ(s->unreadable, 0u);
  EXPECT_EQ(s->view, 2u);
  s->view = 0;
  kestrin_settings_mod_set(s->mods[1], "tools", 1);
  ASSERT_EQ(kestrin_settings_store(s.get()), 1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.txt"});
  const std::vector<uint8_t> bytes = read_bytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text_of(s.get()));

  settings_ptr again = defaults();
  std::snprintf(again->path, sizeof again->path, "%s", path.c_str());
  kestrin_settings_load(again.get());
  EXPECT_EQ(again->first_opening, 0u);
  EXPECT_EQ(again->view, 0u);
  EXPECT_STREQ(again->mods[1], "tools");
}

// A user's comment lines stay where they stand, between the lines they stood between, and the program's own
// comments are written once: a file loaded and stored twice is the same file both times.
TEST(SettingsTest, UserCommentsStayInPlaceAndStoresRepeatNothing) {
  temp_dir dir("kestrin-settings");
  const std::string path = dir.file("settings.txt");
  const std::string hand_kept =
      "# my settings, kept by hand\nview=near\n# near: my laptop is slow\n  # (indented)\nhud=wide\n"
      "pad_hotkey4=dpup\n# slot one: the seeds\nhotkey_ages_1=b:1a:--\n";
  {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(hand_kept.data(), 1, hand_kept.size(), file);
    std::fclose(file);
  }
  // The first store has a change to write (the file is written whole again); the later ones have none.
  const auto load_and_store = [&](bool change) {
    settings_ptr s = defaults();
    std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
    kestrin_settings_load(s.get());
    if (change) s->swim_hold = 1;
    EXPECT_EQ(kestrin_settings_store(s.get()), 1);
    const std::vector<uint8_t> bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string first = load_and_store(true);
  EXPECT_EQ(load_and_store(false), first);
  EXPECT_EQ(load_and_store(true), first);
  EXPECT_NE(first.find("view=near\n# near: my laptop is slow\n  # (indented)\n"), std::string::npos) << first;
  EXPECT_NE(first.find("pad_hotkey4=dpup\n# slot one: the seeds\n"), std::string::npos) << first;
  // The first line stood before every known key: it follows the header.
  const std::string header = "# The Kestrin Project settings.";
  EXPECT_EQ(first.find(header), 0u);
  EXPECT_EQ(first.find(header, 1), std::string::npos);
  EXPECT_NE(first.find("an empty name is none.\n# my settings, kept by hand\n"), std::string::npos) << first;
  const std::string own = "# The view's shape:";
  EXPECT_EQ(first.find(own, first.find(own) + 1), std::string::npos);
}

// A file that is there but cannot be read is no first opening: it is never stored over.
TEST(SettingsTest, AnUnreadableFileIsKept) {
  temp_dir dir("kestrin-settings");
  const std::string path = dir.file("settings.txt");
  std::filesystem::create_directories(path + "/inside");
  settings_ptr s = defaults();
  std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
  testing::internal::CaptureStderr();
  kestrin_settings_load(s.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrin: " + path +
                " cannot be read (it is a folder); the defaults play and it is kept as it is, never "
                "stored over\n");
  EXPECT_EQ(s->first_opening, 0u);
  EXPECT_EQ(s->unreadable, 1u);
  EXPECT_EQ(s->view, 2u);
  EXPECT_EQ(kestrin_settings_store(s.get()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.txt"});
}

// A file that is plainly no settings file (a NUL byte, random bytes, more than the bound) is kept under another
// name and said: the defaults play, the next store writes a settings file afresh, and nothing of it is read (a NUL
// would cut the value it stands in, written back cut). A second such file takes the next name.
TEST(SettingsTest, AFileThatIsNoSettingsIsKeptAside) {
  std::string random_bytes(512, '\0');
  uint32_t seed = 12345;
  for (char &c : random_bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  struct Case {
    const char *name;
    std::string text;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"a NUL byte", "view=near\nrom_ages=/roms/ag" + std::string(1, '\0') + "es.gbc\n", "a NUL byte on line 2"},
      {"random bytes", random_bytes, ""},
      {"past the bound", "view=near\n" + std::string(kestrin_settings_file_max, '#'), "it holds more than 1 MiB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir("kestrin-settings");
    const std::string path = dir.file("settings.txt");
    const std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
    dir.write("settings.txt", bytes);
    dir.write("settings.txt.unreadable", {'x'});  // an earlier one stays
    settings_ptr s = defaults();
    std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
    testing::internal::CaptureStderr();
    kestrin_settings_load(s.get());
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string aside = path + ".unreadable-2";
    EXPECT_EQ(log.find("kestrin: " + path + " is no settings file ("), 0u) << log;
    EXPECT_NE(log.find(c.why + "): it is kept as " + aside + ", and the defaults play\n"), std::string::npos) << log;
    EXPECT_EQ(s->first_opening, 1u);
    EXPECT_EQ(s->unreadable, 0u);
    EXPECT_EQ(s->view, 2u);
    EXPECT_STREQ(s->rom[0], "");
    EXPECT_EQ(read_bytes(aside), bytes);
    EXPECT_EQ(read_bytes(path + ".unreadable"), std::vector<uint8_t>{'x'});
    ASSERT_EQ(kestrin_settings_store(s.get()), 1);
    EXPECT_EQ(read_bytes(path).size(), text_of(s.get()).size());
  }
}

// A line holding a control byte other than the tab (DEL in a path, an escape after a value, one in a comment or
// in a line of another key) is dropped and named by its number, like any other dropped line: every other setting
// is read, the file stays where it is, and the next store writes it without those lines.
TEST(SettingsTest, ALineHoldingAControlByteIsDroppedAndNamed) {
  temp_dir dir("kestrin-settings");
  const std::string path = dir.file("settings.txt");
  const std::string text =
      "camera=1\nrom_ages=/roms/a\x7f"
      "ges.gbc\nrom_seasons=/roms/seasons.gbc\nhud=wide\x1b\n# a note\x01\nother=\x7f\nview=near\n\tkey_a =\tLeft "
      "Alt\t\n";
  dir.write("settings.txt", std::vector<uint8_t>(text.begin(), text.end()));
  settings_ptr s = defaults();
  std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
  testing::internal::CaptureStderr();
  kestrin_settings_load(s.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrin: settings.txt line 2: it holds the control byte 0x7F; it is dropped\n"
            "kestrin: settings.txt line 4: it holds the control byte 0x1B; it is dropped\n"
            "kestrin: settings.txt line 5: it holds the control byte 0x01; it is dropped\n"
            "kestrin: settings.txt line 6: it holds the control byte 0x7F; it is dropped\n");
  EXPECT_EQ(s->first_opening, 0u);
  EXPECT_EQ(s->unreadable, 0u);
  EXPECT_EQ(s->camera, 1u);
  EXPECT_STREQ(s->rom[0], "");
  EXPECT_STREQ(s->rom[1], "/roms/seasons.gbc");
  EXPECT_EQ(s->hud, 1u);
  EXPECT_EQ(s->view, 0u);
  EXPECT_STREQ(s->keys[4], "Left Alt");
  EXPECT_STREQ(s->other_lines, "");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.txt"});
  s->swim_hold = 1;  // a change to store: the file is written again, without the dropped lines
  testing::internal::CaptureStderr();
  ASSERT_EQ(kestrin_settings_store(s.get()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  settings_ptr again = defaults();
  std::snprintf(again->path, sizeof again->path, "%s", path.c_str());
  testing::internal::CaptureStderr();
  kestrin_settings_load(again.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(text_of(again.get()), text_of(s.get()));
  // Past the first few, dropped lines are counted.
  testing::internal::CaptureStderr();
  std::string seven;
  for (int line = 0; line < 7; ++line) seven += "view=near\x7f\n";
  EXPECT_EQ(loaded(seven)->view, 2u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("kestrin: settings.txt line 5: it holds"), std::string::npos) << log;
  EXPECT_EQ(log.find("line 6: it holds"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("kestrin: settings.txt: 2 more lines dropped or skipped\n")) << log;
}

// Special files are refused without blocking: a FIFO is never waited on, and kept as it is.
TEST(SettingsTest, AFifoIsRefusedAtOnce) {
  temp_dir dir("kestrin-settings");
  const std::string path = dir.file("settings.txt");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  settings_ptr s = defaults();
  std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
  testing::internal::CaptureStderr();
  kestrin_settings_load(s.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestrin: " + path +
                                                        " cannot be read (it is not a plain file); the defaults play "
                                                        "and it is kept as it is, never stored over\n");
  EXPECT_EQ(s->unreadable, 1u);
  EXPECT_EQ(kestrin_settings_store(s.get()), 0);
}

// A write killed midway leaves its temporary: the next store removes it once its process is gone and no process
// holds its lock. A live process's temporary, one whose lock is held (its writer alive where this process cannot
// see it, in another pid namespace) and other files stay.
TEST(SettingsTest, StaleTemporariesAreRemovedAtTheNextStore) {
  temp_dir dir("kestrin-settings");
  const std::string path = dir.file("settings.txt");
  const pid_t gone = kestrin::test::ended_process();
  ASSERT_GT(gone, 0);
  const auto temporary = [&](pid_t pid, const char *random) {
    return "settings.txt.tmp-" + std::to_string(pid) + "-" + random;
  };
  const std::string stale = temporary(gone, "0123456789abcdef");
  const std::string fresh = temporary(gone, "0123456789abcde0");
  const std::string held = temporary(gone, "fedcba9876543210");
  const std::string live = temporary(::getppid(), "0123456789abcdef");
  const std::vector<std::string> others = {"settings.txt.tmp-" + std::to_string(gone) + "-short",
                                           "other.txt.tmp-" + std::to_string(gone) + "-0123456789abcdef",
                                           "settings.txt.tmp"};
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const std::string &name : std::vector<std::string>{stale, fresh, held, live, others[0], others[1], others[2]}) {
    dir.write(name, {'p', 'a', 'r', 't'});
    if (name != fresh && name != held) std::filesystem::last_write_time(dir.file(name), old);
  }
  const int lock = ::open(dir.file(held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  settings_ptr s = defaults();
  std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
  ASSERT_EQ(kestrin_settings_store(s.get()), 1);
  ::close(lock);
  std::vector<std::string> left = {"settings.txt", held, live};
  left.insert(left.end(), others.begin(), others.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(dir.names(), left);
}

// A file of many lines that cannot be kept names the first few and counts the rest in one line.
TEST(SettingsTest, ManyDroppedLinesAreCountedInOneLine) {
  testing::internal::CaptureStderr();
  settings_ptr s = loaded(unknown_lines(5000, 10));
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (char c : log) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 6u) << log;
  EXPECT_NE(log.find("kestrin: settings.txt: 4867 more lines dropped or skipped\n"), std::string::npos) << log;
}

// A settings.txt that is a symbolic link is written through to the file it names.
TEST(SettingsTest, ALinkIsWrittenThroughToItsTarget) {
  temp_dir dir("kestrin-settings");
  const std::string target = dir.file("real.txt"), link = dir.file("settings.txt");
  std::filesystem::create_symlink("real.txt", link);
  settings_ptr s = defaults();
  std::snprintf(s->path, sizeof s->path, "%s", link.c_str());
  s->view = 0;
  ASSERT_EQ(kestrin_settings_store(s.get()), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  const std::vector<uint8_t> bytes = read_bytes(target);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text_of(s.get()));
}

// A settings.txt behind a link that is no settings file is set aside where it lies: the link stays, and the next
// store writes a settings file afresh through it. A file named with 254 bytes is set aside under a name fitted to
// its folder.
TEST(SettingsTest, ALinkedFileThatIsNoSettingsFileIsSetAsideWhereItLies) {
  for (const std::string &name : {std::string("real.txt"), std::string(254, 'r')}) {
    SCOPED_TRACE(name.size());
    temp_dir dir("kestrin-settings");
    std::filesystem::create_directories(dir.file("sync"));
    const std::string target = dir.file("sync/" + name), link = dir.file("settings.txt");
    char aside[kestrin_file_stream_path_size];
    ASSERT_EQ(kestrin_file_name_beside(target.c_str(), ".unreadable", aside, sizeof aside), 0);
    if (name.size() < 200) {
      EXPECT_EQ(aside, target + ".unreadable");
    }
    const std::vector<uint8_t> bytes = {'v', '=', 0, '\n'};
    dir.write("sync/" + name, bytes);
    std::filesystem::create_symlink("sync/" + name, link);
    settings_ptr s = defaults();
    std::snprintf(s->path, sizeof s->path, "%s", link.c_str());
    testing::internal::CaptureStderr();
    kestrin_settings_load(s.get());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("): it is kept as " + std::string(aside) + ", and the defaults play\n"), std::string::npos)
        << log;
    EXPECT_EQ(s->first_opening, 1u);
    EXPECT_EQ(s->unreadable, 0u);
    EXPECT_EQ(read_bytes(aside), bytes);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_EQ(kestrin_settings_store(s.get()), 1);
    const std::vector<uint8_t> stored = read_bytes(target);
    EXPECT_EQ(std::string(stored.begin(), stored.end()), text_of(s.get()));
    EXPECT_EQ(std::filesystem::read_symlink(link), "sync/" + name);
  }
}

// Two processes storing one settings.txt 200 times each, each its own settings: the file holds one of the two
// whole after every store of either, and no temporary is left.
TEST(SettingsTest, TwoProcessesStoringAtOnceLeaveAWholeFile) {
  temp_dir dir("kestrin-settings");
  const std::string path = dir.file("settings.txt");
  settings_ptr near = defaults(), far = defaults();
  near->view = 0;
  far->view = 2;
  for (kestrin_settings *s : {near.get(), far.get()}) std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
  far->mods[0][0] = '\0';
  std::snprintf(far->rom[0], sizeof far->rom[0], "%s", std::string(3000, 'r').c_str());  // of another size
  const std::string texts[2] = {text_of(near.get()), text_of(far.get())};
  const std::vector<uint8_t> contents[2] = {{texts[0].begin(), texts[0].end()}, {texts[1].begin(), texts[1].end()}};
  ASSERT_EQ(kestrin_settings_store(near.get()), 1);
  const race_outcome race = race_two_writers(
      path, contents, 200, [&](int child) { return kestrin_settings_store(child == 0 ? near.get() : far.get()) == 1; });
  EXPECT_FALSE(race.stores_failed);
  EXPECT_EQ(race.torn, 0) << "of " << race.reads << " reads";
  const std::vector<uint8_t> bytes = read_bytes(path);
  const std::string last(bytes.begin(), bytes.end());
  EXPECT_TRUE(last == texts[0] || last == texts[1]);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.txt"});
}

// The settings file at path read into a new record, as a run's start reads it.
settings_ptr read_from(const std::string &path) {
  settings_ptr s = defaults();
  std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
  kestrin_settings_load(s.get());
  return s;
}

// Two runs on one settings file (two launchers), their stores interleaved: each store puts in that run's own
// changes only, so that the other's stay, a setting back at its default (no core line) included; a store with no
// change of its own writes nothing, and neither does one at a run's end; the lines of keys this version does not
// know and the player's comments stay where they stood.
TEST(SettingsTest, TwoRunsStoringInTurnKeepEachOthersChanges) {
  temp_dir dir("kestrin-settings");
  const std::string path = dir.file("settings.txt");
  {
    settings_ptr first = defaults();
    std::snprintf(first->path, sizeof first->path, "%s", path.c_str());
    first->core = kestrin_core_kind_mgba;
    ASSERT_EQ(kestrin_settings_store(first.get()), 1);
  }
  {
    std::vector<uint8_t> bytes = read_bytes(path);
    const std::string own = "# the player's note\nfuture_key=7\n";
    bytes.insert(bytes.end(), own.begin(), own.end());
    ASSERT_EQ(kestrin_session_write_file(path.c_str(), bytes.data(), bytes.size()), 1);
  }
  settings_ptr a = read_from(path), b = read_from(path);
  ASSERT_EQ(a->mark_count, b->mark_count);
  ASSERT_GT(a->mark_count, 50u);
  ASSERT_LT(a->mark_count, kestrin_settings_marks_max);
  a->view = 0;
  std::snprintf(a->rom[0], sizeof a->rom[0], "%s", "/games/ages.gbc");
  ASSERT_EQ(kestrin_settings_store(a.get()), 1);
  std::snprintf(b->keys[4], sizeof b->keys[4], "%s", "K");
  b->core = -1;
  ASSERT_EQ(kestrin_settings_store(b.get()), 1);
  a->hud = 2;
  ASSERT_EQ(kestrin_settings_store(a.get()), 1);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const std::vector<uint8_t> stored = read_bytes(path);
  // Both runs end: nothing of their own is left to store, and the file is not written again.
  EXPECT_EQ(kestrin_settings_store(b.get()), 1);
  EXPECT_EQ(kestrin_settings_store(a.get()), 1);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_bytes(path), stored);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.txt"});

  settings_ptr both = read_from(path);
  EXPECT_EQ(both->view, 0u);
  EXPECT_STREQ(both->rom[0], "/games/ages.gbc");
  EXPECT_EQ(both->hud, 2u);
  EXPECT_STREQ(both->keys[4], "K");
  EXPECT_EQ(both->core, -1);
  const std::string text(stored.begin(), stored.end());
  EXPECT_EQ(text.find("\ncore="), std::string::npos);
  EXPECT_NE(text.find("\n# the player's note\nfuture_key=7\n"), std::string::npos) << text;
  // A's record is as A left it: B's change is not taken into it, nor written back by A's later stores.
  EXPECT_STREQ(a->keys[4], "X");
  a->swim_hold = 1;
  ASSERT_EQ(kestrin_settings_store(a.get()), 1);
  settings_ptr last = read_from(path);
  EXPECT_STREQ(last->keys[4], "K");
  EXPECT_EQ(last->swim_hold, 1u);
  EXPECT_EQ(last->core, -1);
}

// A run that changes nothing leaves the file as the player wrote it, byte for byte, however it is spelt; a record
// never read (no marks) stores every setting it holds, and so does a first opening.
TEST(SettingsTest, ARunThatChangesNothingWritesNothing) {
  temp_dir dir("kestrin-settings");
  const std::string path = dir.file("settings.txt");
  const std::string hand = "VSync = On\n  view=near\nunknown=1\n";
  dir.write("settings.txt", {hand.begin(), hand.end()});
  settings_ptr s = read_from(path);
  EXPECT_EQ(kestrin_settings_store(s.get()), 1);
  EXPECT_EQ(read_bytes(path), std::vector<uint8_t>(hand.begin(), hand.end()));
  settings_ptr never = defaults();
  std::snprintf(never->path, sizeof never->path, "%s", path.c_str());
  ASSERT_EQ(kestrin_settings_store(never.get()), 1);
  settings_ptr back = read_from(path);
  EXPECT_STREQ(back->vsync, "auto");
  EXPECT_EQ(back->view, 2u);
  const std::string fresh = dir.file("fresh.txt");
  settings_ptr first = read_from(fresh);
  EXPECT_EQ(first->first_opening, 1u);
  ASSERT_EQ(kestrin_settings_store(first.get()), 1);
  const std::vector<uint8_t> written = read_bytes(fresh);
  EXPECT_EQ(std::string(written.begin(), written.end()), text_of(first.get()));
}

TEST(SettingsTest, AnEmptyPathReadsAndWritesNothing) {
  temp_dir dir("kestrin-settings");
  settings_ptr s = defaults();
  kestrin_settings_load(s.get());
  EXPECT_EQ(s->first_opening, 0u);
  EXPECT_EQ(kestrin_settings_store(s.get()), 0);
  EXPECT_TRUE(dir.names().empty());
  EXPECT_EQ(kestrin_settings_store(nullptr), 0);
}

// A slot's line follows a comment with its item's display name when the game's table set has one for an item
// up to 31.
TEST(SettingsTest, SlotCommentsNameTheItems) {
  static const std::array<const char *, kestrin_item_name_count> ages_names = [] {
    std::array<const char *, kestrin_item_name_count> names{};
    names.fill("");
    names[0x1A] = "Seed Satchel";
    names[0x05] = "Sword";
    names[0x21] = "Harp";
    return names;
  }();
  kestrin_guest_table_set ages{}, seasons{};
  ages.item_names = &ages_names;
  settings_ptr s = loaded(
      "hotkey_ages_1=b:1a:--\nhotkey_ages_2=a:21:--\nhotkey_ages_3=a:02:--\nhotkey_ages_4=a:05:01\n"
      "hotkey_seasons_1=b:1a:--\n");
  // The program's own tables.
  const std::string plain = text_of(s.get());
  kestrin_settings_test_item_tables(&ages, &seasons);
  const std::string named = text_of(s.get());
  kestrin_settings_test_item_tables(nullptr, nullptr);
  EXPECT_NE(named.find("\n# Seed Satchel\nhotkey_ages_1=b:1a:--\nhotkey_ages_2=a:21:--\nhotkey_ages_3=a:02:--\n"
                       "# Sword\nhotkey_ages_4=a:05:01\nhotkey_seasons_1=b:1a:--\n"),
            std::string::npos)
      << named;
  // The names are the program's own comments: read back with the same tables, the text stores as it was, the
  // names not doubled; without names it has none.
  kestrin_settings_test_item_tables(&ages, &seasons);
  EXPECT_EQ(text_of(loaded(named).get()), named);
  kestrin_settings_test_item_tables(nullptr, nullptr);
  EXPECT_EQ(text_of(loaded(plain).get()), plain);
  // Ages' own table set: a comment exactly when it names the item.
  const char *real = kestrin_guest_name(kestrin_guest_tables_ages.item_names, 0x1A);
  const bool has = kestrin_guest_named(real);
  EXPECT_EQ(plain.find(std::string("\n# ") + (has ? real : "") + "\nhotkey_ages_1=") != std::string::npos, has);
}

// ---------------------------------------------------------------------------------------------------------
// Qualities

TEST(SettingsTest, PresetsBothWays) {
  const int32_t fallback =
      kestrin_core_kind_available(kestrin_core_kind_sameboy) ? kestrin_core_kind_sameboy : kestrin_core_kind_mgba;
  const bool sameboy = fallback == kestrin_core_kind_sameboy;
  struct preset_case {
    uint32_t quality;
    int32_t core_before;
    uint32_t view;
    int32_t core;
    uint32_t ghosts;
  };
  // An unset core stays unset when the preset's core is the default one.
  const std::vector<preset_case> cases = {
      {0, -1, 0, sameboy ? 1 : -1, 0},
      {1, -1, 1, sameboy ? 1 : -1, 0},
      {2, 0, 2, 1, 0},
      {2, 1, 2, 1, 0},
      {3, -1, 2, -1, 2},
      {3, 1, 2, fallback, 2},
      {3, 0, 2, fallback, 2},
  };
  for (const preset_case &c : cases) {
    settings_ptr s = defaults();
    s->core = c.core_before;
    s->view = 1;
    s->ghosts = 1;
    kestrin_settings_apply_quality(s.get(), c.quality);
    EXPECT_EQ(s->view, c.view) << c.quality;
    EXPECT_EQ(s->core, c.core) << c.quality << " from " << c.core_before;
    EXPECT_EQ(s->ghosts, c.ghosts) << c.quality;
    EXPECT_EQ(kestrin_settings_quality(s.get()), c.quality);
  }
  settings_ptr s = defaults();
  kestrin_settings_apply_quality(s.get(), 4);
  EXPECT_EQ(s->view, 2u);
  // Far, the default core and auto ghosts: custom beside SameBoy, high on mGBA alone.
  EXPECT_EQ(kestrin_settings_quality(s.get()), sameboy ? 4u : 2u);
  s->ghosts = 2;
  EXPECT_EQ(kestrin_settings_quality(s.get()), 3u);

  struct of_case {
    uint32_t view;
    int32_t core;
    uint32_t ghosts, quality;
  };
  const std::vector<of_case> of_cases = {
      {0, 1, 0, 0},
      {1, 1, 0, 1},
      {2, 1, 0, 2},
      {2, -1, 2, 3},
      {2, 0, 2, 3},
      {2, 1, 2, sameboy ? 4u : 3u},
      {0, -1, 0, sameboy ? 4u : 0u},
      {2, 0, 0, sameboy ? 4u : 2u},
      {1, 1, 1, 4},
      {0, 1, 2, 4},
      {3, 1, 0, 4},
  };
  for (const of_case &c : of_cases) {
    EXPECT_EQ(kestrin_settings_quality_of(c.view, c.core, c.ghosts), c.quality)
        << c.view << " " << c.core << " " << c.ghosts;
  }
}

TEST(SettingsTest, CoreInUse) {
  const int fallback_mgba = kestrin_core_kind_available(kestrin_core_kind_sameboy) ? 0 : 1;
  settings_ptr s = defaults();
  EXPECT_EQ(kestrin_settings_core(s.get()), fallback_mgba);
  s->core = 0;
  EXPECT_EQ(kestrin_settings_core(s.get()), fallback_mgba);
  s->core = 1;
  EXPECT_EQ(kestrin_settings_core(s.get()), 1);
  EXPECT_NE(text_of(s.get()).find("the application's default (" + default_core_name() + ").\ncore=mgba\n"),
            std::string::npos);
  s->core = 0;
  EXPECT_NE(text_of(s.get()).find("the application's default (" + default_core_name() + ").\ncore=sameboy\n"),
            std::string::npos);
}

TEST(SettingsTest, FirstOpeningQuality) {
  struct opening_case {
    int fullscreen_only;
    int32_t threads, memory_mb;
    uint32_t quality;
  };
  const std::vector<opening_case> cases = {
      {0, 1, 512, 3},  {0, 64, 65536, 3}, {1, 8, 5632, 2}, {1, 7, 5632, 1},
      {1, 8, 5631, 1}, {1, 16, 16384, 2}, {1, 4, 3000, 1}, {1, -1, -1, 1},
  };
  for (const opening_case &c : cases) {
    EXPECT_EQ(kestrin_settings_default_quality(c.fullscreen_only, c.threads, c.memory_mb), c.quality)
        << c.fullscreen_only << " " << c.threads << " " << c.memory_mb;
  }
  // A first opening on the desktop: far, two ghosts, the default core left unset (no core= line).
  settings_ptr s = defaults();
  kestrin_settings_apply_quality(s.get(), kestrin_settings_default_quality(0, 4, 8192));
  EXPECT_EQ(s->view, 2u);
  EXPECT_EQ(s->ghosts, 2u);
  EXPECT_EQ(s->core, -1);
  const std::string text = text_of(s.get());
  EXPECT_EQ(text.find("\ncore="), std::string::npos);
  EXPECT_NE(text.find("\nghosts=2\n"), std::string::npos);
}

TEST(SettingsTest, AutoVsync) {
  struct vsync_case {
    float rate;
    int flag, on;
  };
  const std::vector<vsync_case> cases = {
      {58.9f, 0, 0}, {59.0f, 0, 1},  {59.94f, 0, 1}, {60.0f, 0, 1}, {61.0f, 0, 1},
      {61.1f, 0, 0}, {120.0f, 0, 0}, {0.0f, 0, 0},   {60.0f, 1, 0},
  };
  for (const vsync_case &c : cases) {
    EXPECT_EQ(kestrin_settings_auto_vsync(c.rate, c.flag), c.on) << c.rate << " " << c.flag;
  }
}

TEST(SettingsTest, SlowRunsAndSuggestions) {
  struct slow_case {
    int enhanced;
    uint32_t frames, late;
    int slow;
  };
  const std::vector<slow_case> slow_cases = {
      {1, 3584, 72, 1},
      {1, 3584, 71, 0},
      {1, 3583, 72, 0},
      {0, 3584, 72, 0},
      {1, 100000, 2001, 1},
      {1, 100000, 2000, 0},
      {1, 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
  };
  for (const slow_case &c : slow_cases) {
    EXPECT_EQ(kestrin_settings_ran_slowly(c.enhanced, c.frames, c.late), c.slow) << c.frames << " " << c.late;
  }
  const uint32_t lighter[][2] = {{0, 4}, {1, 0}, {2, 1}, {3, 2}, {4, 4}, {9, 4}};
  for (const auto &l : lighter) EXPECT_EQ(kestrin_settings_lighter_quality(l[0]), l[1]) << l[0];

  struct lighter_case {
    uint32_t view;
    int32_t core;
    uint32_t ghosts;
    int result;
    uint32_t quality, suggested_view;
  };
  const std::vector<lighter_case> cases = {
      {2, -1, 2, 1, 2, 2},   // max: high
      {2, 1, 0, 1, 1, 1},    // high: medium
      {1, 1, 0, 1, 0, 0},    // medium: low
      {0, 1, 0, 0, 99, 99},  // low: nothing
      {2, 1, 1, 1, 4, 1},    // custom far: medium
      {1, 1, 2, 1, 4, 0},    // custom medium: near
      {0, 1, 2, 0, 99, 99},  // custom near: nothing
  };
  for (const lighter_case &c : cases) {
    settings_ptr s = defaults();
    s->view = c.view;
    s->core = c.core;
    s->ghosts = c.ghosts;
    uint32_t quality = 99, view = 99;
    EXPECT_EQ(kestrin_settings_lighter(s.get(), &quality, &view), c.result) << c.view << c.core << c.ghosts;
    EXPECT_EQ(quality, c.quality) << c.view << c.core << c.ghosts;
    EXPECT_EQ(view, c.suggested_view) << c.view << c.core << c.ghosts;
  }
}

TEST(SettingsTest, SlowHintOnceAQuality) {
  settings_ptr s = defaults();
  s->core = 1;                                                     // high: far, mGBA, auto ghosts
  EXPECT_EQ(kestrin_settings_slow_hint(s.get(), 1, 3584, 71), 0);  // not slow
  EXPECT_EQ(kestrin_settings_slow_hint(s.get(), 0, 3584, 72), 0);  // not Enhanced
  EXPECT_EQ(s->quality_hint, -1);
  EXPECT_EQ(kestrin_settings_slow_hint(s.get(), 1, 3584, 72), 1);
  EXPECT_EQ(s->quality_hint, 2);
  EXPECT_EQ(kestrin_settings_slow_hint(s.get(), 1, 3584, 72), 0);  // told once
  EXPECT_NE(text_of(s.get()).find("\nquality_hint=high\ntransitions=on\n"), std::string::npos);
  // The same choices: the hint stays; another view: forgotten, and the next slow run tells again.
  kestrin_settings_quality_changed(s.get(), 2, 1, 0);
  EXPECT_EQ(s->quality_hint, 2);
  kestrin_settings_quality_changed(s.get(), 1, 1, 0);
  EXPECT_EQ(s->quality_hint, -1);
  // The core as a flag or as the setting held it: only a change of the core in use counts (none without SameBoy).
  const bool sameboy = kestrin_core_kind_available(kestrin_core_kind_sameboy) != 0;
  for (int32_t before : {-1, 0}) {
    s->quality_hint = 2;
    kestrin_settings_quality_changed(s.get(), 2, before, 0);
    EXPECT_EQ(s->quality_hint, sameboy ? -1 : 2) << before;
  }
  s->core = -1;
  s->quality_hint = 2;
  kestrin_settings_quality_changed(s.get(), 2, 0, 0);
  EXPECT_EQ(s->quality_hint, 2);
  kestrin_settings_quality_changed(s.get(), 2, 1, 0);
  EXPECT_EQ(s->quality_hint, sameboy ? -1 : 2);
  s->core = 1;
  s->quality_hint = 2;
  kestrin_settings_quality_changed(s.get(), 2, 1, 2);
  EXPECT_EQ(s->quality_hint, -1);
  EXPECT_EQ(kestrin_settings_slow_hint(s.get(), 1, 3584, 72), 1);
  // A near view never gives one.
  s->view = 0;
  s->quality_hint = -1;
  EXPECT_EQ(kestrin_settings_slow_hint(s.get(), 1, 3584, 3584), 0);
  EXPECT_EQ(s->quality_hint, -1);
}

// ---------------------------------------------------------------------------------------------------------
// Small rules

TEST(SettingsTest, SubpixelCamera) {
  settings_ptr s = defaults();
  EXPECT_EQ(kestrin_settings_subpixel_camera(s.get(), 1), 1);  // no line: the desktop's default, on
  s->subpixel_camera = 0;
  EXPECT_EQ(kestrin_settings_subpixel_camera(s.get(), 4), 0);
  s->subpixel_camera = 1;
  EXPECT_EQ(kestrin_settings_subpixel_camera(s.get(), 1), 1);
  EXPECT_EQ(kestrin_settings_default_subpixel_camera(1, 2), 0);
  EXPECT_EQ(kestrin_settings_default_subpixel_camera(1, 3), 1);
  EXPECT_EQ(kestrin_settings_default_subpixel_camera(0, 1), 1);
  EXPECT_EQ(kestrin_settings_subpixel_default_from(), 0);
}

TEST(SettingsTest, NamesAndModes) {
  EXPECT_EQ(kestrin_settings_hotkeys_mode("use"), 1u);
  EXPECT_EQ(kestrin_settings_hotkeys_mode("equip"), 2u);
  EXPECT_EQ(kestrin_settings_hotkeys_mode("off"), 0u);
  EXPECT_EQ(kestrin_settings_hotkeys_mode("USE"), 0u);
  EXPECT_EQ(kestrin_settings_hotkeys_mode(""), 0u);
  EXPECT_EQ(kestrin_settings_hotkeys_mode(nullptr), 0u);
  EXPECT_STREQ(kestrin_settings_profile_name(0), "faithful");
  EXPECT_STREQ(kestrin_settings_profile_name(1), "enhanced");
  EXPECT_STREQ(kestrin_settings_game_name(0), "ages");
  EXPECT_STREQ(kestrin_settings_game_name(1), "seasons");
  EXPECT_STREQ(kestrin_settings_quality_names[4], "custom");
  EXPECT_STREQ(kestrin_settings_language_names[1], "en-eu");
}

TEST(SettingsTest, ModsLists) {
  char names[8][kestrin_settings_mod_name_size];
  EXPECT_EQ(kestrin_settings_mod_names("b,a,a,Bad!,c", names, 8), 3u);
  EXPECT_STREQ(names[0], "a");
  EXPECT_STREQ(names[2], "c");
  EXPECT_EQ(kestrin_settings_mod_names("zeta,alpha,mid", names, 2), 2u);
  EXPECT_STREQ(names[0], "alpha");
  EXPECT_STREQ(names[1], "mid");
  const std::string longest(63, 'x');
  EXPECT_EQ(kestrin_settings_mod_names((longest + "," + longest + "y,,-_9").c_str(), names, 8), 2u);
  EXPECT_STREQ(names[0], "-_9");
  EXPECT_EQ(std::string(names[1]), longest);
  EXPECT_EQ(kestrin_settings_mod_names("", names, 8), 0u);
  EXPECT_EQ(kestrin_settings_mod_active("a,b,c", "b"), 1);
  EXPECT_EQ(kestrin_settings_mod_active("a,b,c", "d"), 0);
  EXPECT_EQ(kestrin_settings_mod_active("a,b,c,d,e,f,g,h,i", "i"), 0);  // beyond the first eight

  char list[kestrin_settings_mods_size] = "";
  for (const char *name : {"h", "g", "f", "e", "d", "c", "b", "a"})
    EXPECT_EQ(kestrin_settings_mod_set(list, name, 1), 1);
  EXPECT_STREQ(list, "a,b,c,d,e,f,g,h");
  EXPECT_EQ(kestrin_settings_mod_set(list, "z", 1), 0);  // a ninth
  EXPECT_STREQ(list, "a,b,c,d,e,f,g,h");
  EXPECT_EQ(kestrin_settings_mod_set(list, "c", 1), 1);     // there already
  EXPECT_EQ(kestrin_settings_mod_set(list, "Bad!", 1), 1);  // invalid: nothing changes
  EXPECT_STREQ(list, "a,b,c,d,e,f,g,h");
  EXPECT_EQ(kestrin_settings_mod_set(list, "d", 0), 1);
  EXPECT_STREQ(list, "a,b,c,e,f,g,h");
  EXPECT_EQ(kestrin_settings_mod_set(list, "z", 1), 1);
  EXPECT_STREQ(list, "a,b,c,e,f,g,h,z");
  char one[kestrin_settings_mods_size] = "solo";
  EXPECT_EQ(kestrin_settings_mod_set(one, "solo", 0), 1);
  EXPECT_STREQ(one, "");
  // Eight of the longest names fill the field exactly.
  char full[kestrin_settings_mods_size] = "";
  for (char c = 'a'; c < 'i'; ++c) EXPECT_EQ(kestrin_settings_mod_set(full, std::string(63, c).c_str(), 1), 1);
  EXPECT_EQ(std::strlen(full), kestrin_settings_mods_size - 1);
}

TEST(SettingsTest, PathsBesideTheFile) {
  struct path_case {
    const char *settings, *mods, *ages_pack, *temple_pack;
  };
  const std::vector<path_case> cases = {
      {"/home/u/.config/kestrin/settings.txt", "/home/u/.config/kestrin/mods",
       "/home/u/.config/kestrin/language-ages.pack", "/home/u/.config/kestrin/language-temple.pack"},
      {"C:\\Users\\u\\settings.txt", "C:\\Users\\u\\mods", "C:\\Users\\u\\language-ages.pack",
       "C:\\Users\\u\\language-temple.pack"},
      {"a\\b/c\\settings.txt", "a\\b/c\\mods", "a\\b/c\\language-ages.pack", "a\\b/c\\language-temple.pack"},
      {"a/b\\c/settings.txt", "a/b\\c/mods", "a/b\\c/language-ages.pack", "a/b\\c/language-temple.pack"},
      {"/settings.txt", "/mods", "/language-ages.pack", "/language-temple.pack"},
      {"settings.txt", "", "", ""},
      {"", "", "", ""},
  };
  for (const path_case &c : cases) {
    settings_ptr s = defaults();
    std::snprintf(s->path, sizeof s->path, "%s", c.settings);
    char out[256] = "junk";
    kestrin_settings_mods_folder(s.get(), out, sizeof out);
    EXPECT_STREQ(out, c.mods) << c.settings;
    kestrin_settings_language_pack(c.settings, 0, out, sizeof out);
    EXPECT_STREQ(out, c.ages_pack) << c.settings;
    kestrin_settings_fan_language_pack(c.settings, 2, out, sizeof out);
    EXPECT_STREQ(out, c.temple_pack) << c.settings;
  }
  char out[64];
  kestrin_settings_language_pack("/s/settings.txt", 1, out, sizeof out);
  EXPECT_STREQ(out, "/s/language-seasons.pack");
  kestrin_settings_fan_language_pack("/s/settings.txt", 0, out, sizeof out);
  EXPECT_STREQ(out, "/s/language-kinomi.pack");
  kestrin_settings_fan_language_pack("/s/settings.txt", 1, out, sizeof out);
  EXPECT_STREQ(out, "/s/language-moonrise.pack");
  kestrin_settings_language_pack("/s/settings.txt", 2, out, sizeof out);
  EXPECT_STREQ(out, "");
  kestrin_settings_fan_language_pack("/s/settings.txt", 3, out, sizeof out);
  EXPECT_STREQ(out, "");
  kestrin_settings_language_pack("/s/settings.txt", 0, out, 8);
  EXPECT_STREQ(out, "/s/lang");
}

}  // namespace
