// Home choices: the display mirror, the controls block and the cheat bits to and from the settings, the
// compatibility refusals, the menu pad's check at start-up, and the fitting scale and game window on a display
// (a private Xvfb screen of 1366x768; SDL's offscreen driver, whose display tells no usable bounds that matter
// here, for the cases without one).
#include "launcher/home_choices.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/core.h"
#include "game/rom.h"
#include "guest/profile.h"
#include "platform/sdl_test_kit.h"
#include "session/settings.h"
#include "support/xvfb.h"
#include "pages/controls.h"

namespace home_choices_test {

// The record comes from calloc in loaded, so it has to go back through free. The default deleter
// of unique_ptr would use delete on it, which is undefined for calloc memory.
struct settings_free {
  void operator()(kestrin_settings *s) const { std::free(s); }
};
using settings_ptr = std::unique_ptr<kestrin_settings, settings_free>;

// Zeroes the record, fills in the defaults and then reads the text over them, so a key the text
// leaves out keeps its default and loaded("") is the plain default record. Defaults after the text
// would wipe what the test asked for.
settings_ptr loaded(const std::string &text) {
  settings_ptr s(static_cast<kestrin_settings *>(std::calloc(1, sizeof(kestrin_settings))));
  kestrin_settings_defaults(s.get());
  kestrin_settings_load_text(s.get(), text.data(), text.size());
  return s;
}

// Asks twice: the first call, with no buffer, gives the length, and the second fills the buffer.
// The extra byte leaves room for a terminating zero, and the resize to the returned length drops
// it again, so two texts can be compared with ==.
std::string text_of(const kestrin_settings *s) {
  std::string text(kestrin_settings_text(s, nullptr, 0) + 1, '\0');
  text.resize(kestrin_settings_text(s, text.data(), text.size()));
  return text;
}

std::unique_ptr<kestrin_home> fresh_home() {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  return home;
}

// ---------------------------------------------------------------------------------------------------------
// Display mirror

// The mirror's screen facts: the desktop mode and the usable area in pixels, and the band loss of each margin.
void expect_screen(const kestrin_home_display &d, std::array<int32_t, 4> screen, std::array<int32_t, 4> losses) {
  EXPECT_EQ(d.screen_width, screen[0]);
  EXPECT_EQ(d.screen_height, screen[1]);
  EXPECT_EQ(d.usable_width, screen[2]);
  EXPECT_EQ(d.usable_height, screen[3]);
  for (int margin = 0; margin < 4; ++margin) EXPECT_EQ(d.band_losses[margin], losses[margin]) << margin;
}

TEST(HomeChoicesTest, TheDisplayMirrorFollowsTheSettingsBothWays) {
  struct window_case {
    const char *setting;
    int32_t window;
  };
  // The mirror counts choices, not scales: a scale of 2 to 4 is stored as the scale less 2, so "3"
  // gives 1, and 3 stands for full screen.
  const window_case windows[] = {{"2", 0}, {"3", 1}, {"4", 2}, {"full", 3}};
  for (const window_case &c : windows) {
    settings_ptr s = loaded(std::string("window_scale=") + c.setting + "\n");
    kestrin_home_display d{};
    kestrin_home_inspect_display(s.get(), &d, nullptr);
    EXPECT_EQ(d.window, c.window) << c.setting;
    // Back: another choice is written, then this one again.
    d.window = (c.window + 1) % 4;
    // Without this detour the record would still hold the loaded scale, and the search below would
    // succeed even if storing did nothing. The remainder keeps the other choice in range: from 3
    // (full) it goes to 0.
    kestrin_home_store_display(&d, 0, s.get());
    d.window = c.window;
    kestrin_home_store_display(&d, 0, s.get());
    // The newline on each side makes the match a whole line, so neither a longer key ending in
    // window_scale nor a longer value can pass for it.
    EXPECT_NE(text_of(s.get()).find(std::string("\nwindow_scale=") + c.setting + "\n"), std::string::npos);
  }
  struct vsync_case {
    const char *text;
    int32_t vsync;
  };
  for (const vsync_case &c : {vsync_case{"auto", 0}, vsync_case{"on", 1}, vsync_case{"off", 2}}) {
    settings_ptr s = loaded(std::string("vsync=") + c.text + "\n");
    kestrin_home_display d{};
    kestrin_home_inspect_display(s.get(), &d, nullptr);
    EXPECT_EQ(d.vsync, c.vsync) << c.text;
    // A separate default record receives the choice, so "on" and "off" can only get there through
    // the mirror. The settings keep vsync as a word while the mirror keeps a number.
    settings_ptr other = loaded("");
    kestrin_home_store_display(&d, 0, other.get());
    EXPECT_STREQ(other->vsync, c.text);
  }
  // Every other mirrored choice, away from its default and back into a fresh record.
  settings_ptr s = loaded(
      "profile=faithful\ntransitions=off\nhud=wide\ntext=compact\ntext_box=wide\ntext_size=xlarge\n"
      "text_speed=instant\nview=medium\ncolour_correction=on\ncore=mgba\nghosts=2\nscaling=fill\n"
      "subpixel_camera=0\nscreen_margin=large\naspect=4:3\nfar=fixed\nmenus=large\nunvisited_rooms=hidden\n");
  kestrin_home_display d{};
  // These fields do not come from the settings text. They start nonzero so that the zero checks
  // further down show the inspection resetting them, not merely leaving a fresh mirror as it was.
  d.text_locked = d.text_box_locked = d.text_size_locked = d.margin_locked = d.unvisited_locked = 1;
  d.window_chosen = 1;
  d.game_window_width = 640;
  d.refused_windows = 3;
  kestrin_home_inspect_display(s.get(), &d, nullptr);
  EXPECT_EQ(d.profile, 0);
  EXPECT_EQ(d.transitions, 0);
  EXPECT_EQ(d.hud, 2);
  EXPECT_EQ(d.text, 1);
  EXPECT_EQ(d.text_box, 1);
  EXPECT_EQ(d.text_size, 2);
  EXPECT_EQ(d.text_speed, 1);
  EXPECT_EQ(d.view, 1);
  EXPECT_EQ(d.colour_correction, 1);
  EXPECT_EQ(d.core, 1);
  EXPECT_EQ(d.ghosts, 2);
  EXPECT_EQ(d.scaling, 1);
  EXPECT_EQ(d.subpixel_camera, 0);
  EXPECT_EQ(d.screen_margin, 3);
  EXPECT_EQ(d.aspect, 2);
  EXPECT_EQ(d.far, 1);
  EXPECT_EQ(d.menus, 1);
  EXPECT_EQ(d.unvisited_rooms, 1);
  // One sum covers the five locks: as they are flags of 0 or 1, it is zero only if each one was
  // cleared.
  EXPECT_EQ(d.text_locked + d.text_box_locked + d.text_size_locked + d.margin_locked + d.unvisited_locked, 0);
  EXPECT_EQ(d.window_chosen, 0);
  EXPECT_EQ(d.game_window_width, 0);
  EXPECT_EQ(d.refused_windows, 0);
  // This value and the next two depend on the machine and the build, so they are compared with the
  // functions that supply them and not with fixed numbers.
  EXPECT_EQ(d.subpixel_default, kestrin_settings_subpixel_default_from());
  EXPECT_EQ(d.processor_threads, SDL_GetNumLogicalCPUCores());
  EXPECT_EQ(d.accurate_offered, kestrin_core_kind_available(kestrin_core_kind_sameboy));
  // The aspect has no row on the Display page: the mirror only reads it.
  settings_ptr back = loaded("aspect=4:3\n");
  // The record being written starts with the same aspect because storing leaves that key alone.
  // From plain defaults the second mirror could differ in its aspect and fail the comparison
  // below.
  kestrin_home_store_display(&d, 0, back.get());
  kestrin_home_display again{};
  kestrin_home_inspect_display(back.get(), &again, nullptr);
  // Comparing the whole records catches any mirrored choice that storing drops, including a field
  // added later without a check of its own. Both inspections pass no window, so the screen facts
  // agree as well.
  EXPECT_EQ(std::memcmp(&again, &d, sizeof d), 0);
  // Zero is an explicit "off" here and differs from -1, which means the settings say nothing.
  EXPECT_EQ(back->subpixel_camera, 0);
  // An unset sub-pixel camera stays unset.
  settings_ptr unset = loaded("");
  kestrin_home_inspect_display(unset.get(), &d, nullptr);
  EXPECT_EQ(d.subpixel_camera, -1);
  kestrin_home_store_display(&d, 0, unset.get());
  EXPECT_EQ(unset->subpixel_camera, -1);
}

TEST(HomeChoicesTest, WithoutADisplayTheScreenIsFullHdAndTheBandsLoseTheirMargins) {
  settings_ptr s = loaded("");
  kestrin_home_display d{};
  // With no window to ask, the screen is taken as 1920x1080. The usable height is 1080 - 64 = 1016
  // while the width stays whole. A margin counts at both the top and the bottom, so 24 points lose
  // 48 and 48 points lose 96.
  kestrin_home_inspect_display(s.get(), &d, nullptr);
  // Off and auto (no cutout on the desktop) lose nothing; small and large keep 24 and 48 points clear above
  // and below.
  expect_screen(d, {1920, 1080, 1920, 1016}, {0, 0, 48, 96});
  EXPECT_EQ(d.fullscreen_only, 0);
}

TEST(HomeChoicesTest, AnUnsetCoreStaysUnsetUnlessTheMirrorChangesIt) {
  settings_ptr s = loaded("");
  ASSERT_EQ(s->core, -1);
  kestrin_home_display d{};
  kestrin_home_inspect_display(s.get(), &d, nullptr);
  // The mirror holds a definite core even though the settings hold -1. Storing it unchanged must
  // not turn that shown default into a written choice, or the user would be tied to today's
  // default.
  kestrin_home_store_display(&d, 0, s.get());
  EXPECT_EQ(s->core, -1);
  EXPECT_EQ(text_of(s.get()).find("\ncore="), std::string::npos);
  // The other core is written; so is the default one once the settings name a core.
  const int32_t other = d.core == 1 ? 0 : 1;
  // If the mirror shows mGBA, the other core is SameBoy, which a build may not have. The skip
  // comes after the checks for the unset core, so those run in either build.
  if (other == 0 && kestrin_core_kind_available(kestrin_core_kind_sameboy) == 0) GTEST_SKIP() << "mGBA only";
  d.core = other;
  kestrin_home_store_display(&d, 0, s.get());
  EXPECT_EQ(s->core, other);
  // This is the core the mirror showed at first. It is written now although it is the default,
  // because the settings already name a core and leaving them alone would keep the wrong one.
  d.core = 1 - other;
  kestrin_home_store_display(&d, 0, s.get());
  EXPECT_EQ(s->core, 1 - other);
}

TEST(HomeChoicesTest, StoringFromThePauseLeavesFarCoreAndGhostsAndTheWindowUnlessChosen) {
  settings_ptr s = loaded("far=screen\ncore=sameboy\nghosts=auto\nwindow_scale=3\nview=far\n");
  kestrin_home_display d{};
  kestrin_home_inspect_display(s.get(), &d, nullptr);
  d.far = 1;
  d.core = 1;
  d.ghosts = 2;
  d.window = 2;
  d.view = 1;
  // The second argument says that a game is paused. Far, core and ghosts then keep their loaded
  // values whatever the mirror holds, and the window waits for window_chosen.
  kestrin_home_store_display(&d, 1, s.get());
  EXPECT_EQ(s->far_fixed, 0u);
  EXPECT_EQ(s->core, 0);
  EXPECT_EQ(s->ghosts, 0u);
  EXPECT_EQ(s->window_scale, 3u);
  EXPECT_EQ(s->view, 1u);  // the view is always written
  d.window_chosen = 1;
  kestrin_home_store_display(&d, 1, s.get());
  // Choice 2 is scale 4. The store before this one had the same choice but no window_chosen, so
  // the flag alone makes the difference.
  EXPECT_EQ(s->window_scale, 4u);
  d.window = 3;
  kestrin_home_store_display(&d, 1, s.get());
  // Full screen, choice 3 in the mirror, is kept in the settings as scale 0.
  EXPECT_EQ(s->window_scale, 0u);
  // No window (a game window of another size): nothing written, paused or not.
  d.window = -1;
  // A scale that no earlier store wrote, so that any write would show. window_chosen is still 1
  // here, which leaves the -1 as the only thing holding the write back.
  s->window_scale = 2;
  kestrin_home_store_display(&d, 1, s.get());
  kestrin_home_store_display(&d, 0, s.get());
  EXPECT_EQ(s->window_scale, 2u);
  // Not paused: far, core and ghosts are written.
  kestrin_home_store_display(&d, 0, s.get());
  EXPECT_EQ(s->far_fixed, 1u);
  EXPECT_EQ(s->core, 1);
  EXPECT_EQ(s->ghosts, 2u);
}

TEST(HomeChoicesTest, LockedChoicesAreNotWritten) {
  settings_ptr s =
      loaded("text=classic\ntext_box=standard\ntext_size=normal\nunvisited_rooms=shown\nscreen_margin=off\n");
  // The loaded values are all 0 in the record and the mirror gets nonzero ones below, so a write
  // that slips past a lock is visible in each of the five fields.
  kestrin_home_display d{};
  kestrin_home_inspect_display(s.get(), &d, nullptr);
  // The command line's values in the mirror, each locked.
  d.text = d.text_box = d.unvisited_rooms = 1;
  d.text_size = 2;
  d.screen_margin = 3;
  d.text_locked = d.text_box_locked = d.text_size_locked = d.unvisited_locked = d.margin_locked = 1;
  kestrin_home_store_display(&d, 0, s.get());
  EXPECT_EQ(s->compact_text, 0u);
  EXPECT_EQ(s->wide_text_box, 0u);
  EXPECT_EQ(s->text_size, 0u);
  EXPECT_EQ(s->unvisited_hidden, 0u);
  EXPECT_EQ(s->screen_margin, 0u);
  // The same mirror values are stored again with only the locks lifted, which shows that the
  // locks, and nothing else about the values, kept them out before.
  d.text_locked = d.text_box_locked = d.text_size_locked = d.unvisited_locked = d.margin_locked = 0;
  kestrin_home_store_display(&d, 0, s.get());
  EXPECT_EQ(s->compact_text, 1u);
  EXPECT_EQ(s->wide_text_box, 1u);
  EXPECT_EQ(s->text_size, 2u);
  EXPECT_EQ(s->unvisited_hidden, 1u);
  EXPECT_EQ(s->screen_margin, 3u);
}

TEST(HomeChoicesTest, TheSlowRunHintIsForgottenOnlyWhenViewCoreOrGhostsChange) {
  settings_ptr s = loaded("");
  kestrin_home_display d{};
  kestrin_home_inspect_display(s.get(), &d, nullptr);
  // Set after the inspection, straight in the record, so the stores below start from a remembered
  // hint. Changing the HUD and the profile must leave it at 2.
  s->quality_hint = 2;
  d.hud = 2;
  d.profile = 0;
  kestrin_home_store_display(&d, 0, s.get());
  EXPECT_EQ(s->quality_hint, 2);
  d.view = d.view == 0 ? 1 : 0;
  kestrin_home_store_display(&d, 0, s.get());
  EXPECT_EQ(s->quality_hint, -1);
  // The previous store reset the hint to -1, so it has to be set again before the ghosts can be
  // seen to clear it.
  s->quality_hint = 1;
  // Adding one modulo 3 always gives a different choice within range, whatever the default is;
  // storing an equal value would not count as a change.
  d.ghosts = (d.ghosts + 1) % 3;
  kestrin_home_store_display(&d, 0, s.get());
  EXPECT_EQ(s->quality_hint, -1);
}

// ---------------------------------------------------------------------------------------------------------
// Refusals and cheats

TEST(HomeChoicesTest, RefusalsAskTheProfileFiveQuestionsAndAllWithoutOne) {
  struct release {
    int32_t family, kind;
  };
  for (const release r : {release{1, 1}, release{2, 2}, release{1, 3}, release{2, 4}, release{1, 5}}) {
    kestrin_rom_identity identity{};
    identity.family = static_cast<uint32_t>(r.family);
    identity.kind = static_cast<uint32_t>(r.kind);
    // The identity is filled in by hand, with no ROM read, and carries only what the lookup is
    // given here: family, kind and the known mark.
    identity.known = 1;
    const kestrin_compat *profile = kestrin_compat_find(&identity);
    ASSERT_NE(profile, nullptr) << r.kind;
    // Each question the profile answers with no sets its own bit: text box 1, text size 2, swim
    // hold 4, item hotkeys 8, cheats 16. A profile without swim hold and cheats would give 4 + 16
    // = 20.
    const int32_t expected = (kestrin_compat_host_text_box(profile) ? 0 : 1) |
                             (kestrin_compat_text_size(profile) ? 0 : 2) | (kestrin_compat_swim_hold(profile) ? 0 : 4) |
                             (kestrin_compat_item_hotkeys(profile) ? 0 : 8) | (kestrin_compat_cheats(profile) ? 0 : 16);
    EXPECT_EQ(kestrin_home_refusals(r.family, r.kind), expected) << r.kind;
  }
  // The released games refuse nothing.
  EXPECT_EQ(kestrin_home_refusals(1, 1), 0);
  EXPECT_EQ(kestrin_home_refusals(2, 2), 0);
  for (const release r : {release{1, 0}, release{1, 6}, release{2, 7}, release{2, 1}, release{1, 2}, release{0, 1},
                          release{3, 1}, release{1, -1}}) {
    // These pairs have no profile: the kind is out of range, the family is, or a valid kind is
    // paired with the other family, as in 2 and 1. All five bits are then set: 1 + 2 + 4 + 8 + 16
    // = 31.
    EXPECT_EQ(kestrin_home_refusals(r.family, r.kind), 31) << r.family << " " << r.kind;
  }
}

TEST(HomeChoicesTest, CheatBitsComeFromEachGamesKeyAndOnlyChangedGamesGoBack) {
  settings_ptr s = loaded(
      "cheats_ages=no-damage\ncheats_seasons=ammo,rupees\ncheats_kinomi=rupees\ncheats_moonrise=no-damage,ammo\n");
  // No-damage is 1, ammo 2 and rupees 4, so "ammo,rupees" gives 6 and "no-damage,ammo" gives 3.
  // The fifth game has no key in the text and gives 0.
  const int32_t bits[5] = {1, 6, 4, 3, 0};
  for (int32_t game = 0; game < 5; ++game) EXPECT_EQ(kestrin_home_cheats(s.get(), game), bits[game]) << game;
  // A game number outside 0 to 4 reads as no cheats, on either side of the range.
  EXPECT_EQ(kestrin_home_cheats(s.get(), 5), 0);
  EXPECT_EQ(kestrin_home_cheats(s.get(), -1), 0);
  auto home = fresh_home();
  // Every game gets all three cheats, but cheats_changed marks only games 1 and 4. The others must
  // keep their loaded bits, so a stale value in the home record cannot overwrite a setting the
  // user did not touch.
  for (int32_t game = 0; game < 5; ++game) home->games[game].cheats = 7;
  home->cheats_changed = (1 << 1) | (1 << 4);
  kestrin_home_store_cheats(home.get(), s.get());
  const int32_t after[5] = {1, 7, 4, 3, 7};
  for (int32_t game = 0; game < 5; ++game) EXPECT_EQ(kestrin_home_cheats(s.get(), game), after[game]) << game;
}

// ---------------------------------------------------------------------------------------------------------
// Controls

TEST(HomeChoicesTest, TheControlsBlockCopiesEveryBindingBothWays) {
  settings_ptr s = loaded(
      "key_right=D\nkey_left=A\nkey_up=W\nkey_down=S\nkey_a=K\nkey_b=J\nkey_select=Tab\nkey_start=Space\n"
      "pad_a=b\npad_b=a\npad_select=misc1\npad_start=start\nkey_hotkey1=1\nkey_hotkey2=2\nkey_hotkey3=3\n"
      "key_hotkey4=4\nkey_hotkey_bind_b=Right Shift\nkey_hotkey_bind_a=Right Ctrl\npad_hotkey1=x\npad_hotkey2=y\n"
      "pad_hotkey3=\npad_hotkey4=rightshoulder\nmenu_pad=rightstick\nswim_hold=on\nmenu_tip=4\nhotkeys_tip=off\n");
  auto home = fresh_home();
  kestrin_controls &c = home->controls;
  // These four are set before the inspection so that the checks after it can tell a block that was
  // left alone from one that was cleared and refilled.
  c.cursor_column = kestrin_controls_column_hotkey_keys;
  c.cursor_row = 5;
  c.capture = 1;
  c.tab = kestrin_controls_tab_hotkeys;
  kestrin_home_inspect_controls(s.get(), &c);
  const char *keys[8] = {"D", "A", "W", "S", "K", "J", "Tab", "Space"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(c.keys[i], keys[i]);
  const char *pads[4] = {"b", "a", "misc1", "start"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(c.pads[i], pads[i]);
  const char *hotkeys[6] = {"1", "2", "3", "4", "Right Shift", "Right Ctrl"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(c.hotkey_keys[i], hotkeys[i]);
  // The third slot was given an empty value in the text. It has to arrive as an empty string, not
  // as the default button, or a cleared binding would come back.
  const char *hotkey_pads[4] = {"x", "y", "", "rightshoulder"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(c.hotkey_pads[i], hotkey_pads[i]);
  EXPECT_STREQ(c.menu_pad, "rightstick");
  EXPECT_EQ(c.swim_hold, 1);
  EXPECT_EQ(c.menu_tip, 4);
  EXPECT_EQ(c.hotkeys_tip, -1);
  // The cursor, the capture and the tab are the page's own.
  EXPECT_EQ(c.cursor_column, kestrin_controls_column_hotkey_keys);
  EXPECT_EQ(c.cursor_row, 5);
  EXPECT_EQ(c.capture, 1);
  EXPECT_EQ(c.tab, kestrin_controls_tab_hotkeys);
  // Back into defaults, the same text comes out.
  settings_ptr back = loaded("");
  kestrin_home_store_controls(&c, back.get());
  // The target began as defaults, so comparing the full texts shows any binding that storing
  // misses, and also any other setting it disturbs.
  EXPECT_EQ(text_of(back.get()), text_of(s.get()));
}

TEST(HomeChoicesTest, SlotItemNamesComeFromTheSettingsLookup) {
  // Every id starts with an empty name, so an id without an entry yields "" and not a null
  // pointer. The array is static, so the address put in the table set below stays good.
  static const std::array<const char *, kestrin_item_name_count> ages_names = [] {
    std::array<const char *, kestrin_item_name_count> names{};
    names.fill("");
    names[0x05] = "Sword";
    names[0x1A] = "Seed Satchel";
    names[0x21] = "Harp";
    return names;
  }();
  static const std::array<const char *, kestrin_item_name_count> seasons_names = [] {
    std::array<const char *, kestrin_item_name_count> names{};
    names.fill("");
    names[0x06] = "Boomerang";
    return names;
  }();
  kestrin_guest_table_set ages{}, seasons{};
  ages.item_names = &ages_names;
  seasons.item_names = &seasons_names;
  // The middle field of a slot is the item id in hexadecimal. 1a is 26 and finds its name; 21 is
  // 33, past the limit, and stays empty although the table has "Harp" there; 02 is within the
  // limit but has an empty entry.
  settings_ptr s = loaded(
      "hotkey_ages_1=b:1a:--\nhotkey_ages_2=a:21:--\nhotkey_ages_3=-\nhotkey_ages_4=a:02:--\n"
      "hotkey_seasons_2=b:06:--\n");
  kestrin_controls c{};
  // Seasons' first slot has no line in the text, so the old name must be cleared. Otherwise the
  // page would show an item the slot no longer has.
  std::snprintf(c.item_names[1][0], sizeof c.item_names[1][0], "stale");
  kestrin_settings_test_item_tables(&ages, &seasons);
  kestrin_home_inspect_controls(s.get(), &c);
  // The override is withdrawn right after the one call that needs it, since ages and seasons are
  // locals of this test. The checks below read the names held in c itself.
  kestrin_settings_test_item_tables(nullptr, nullptr);
  // Assigned and named; above 31; empty; assigned without a name; and Seasons' slots.
  EXPECT_STREQ(c.item_names[0][0], "Seed Satchel");
  EXPECT_STREQ(c.item_names[0][1], "");
  EXPECT_STREQ(c.item_names[0][2], "");
  EXPECT_STREQ(c.item_names[0][3], "");
  EXPECT_STREQ(c.item_names[1][0], "");
  EXPECT_STREQ(c.item_names[1][1], "Boomerang");
  // Read only: storing does not write them anywhere.
  std::snprintf(c.item_names[0][2], sizeof c.item_names[0][2], "Harp");
  settings_ptr back = loaded(text_of(s.get()));
  kestrin_home_store_controls(&c, back.get());
  EXPECT_EQ(text_of(back.get()), text_of(s.get()));
}

// ---------------------------------------------------------------------------------------------------------
// Menu pad

struct resolved {
  std::string menu_pad, err;
};

// Only the call under test runs while stderr is captured, so the text holds its message alone. The
// pad name is copied into a string because the settings record is freed on return.
resolved resolve(const std::string &text) {
  settings_ptr s = loaded(text);
  testing::internal::CaptureStderr();
  kestrin_home_resolve_menu_pad(s.get());
  const std::string err = testing::internal::GetCapturedStderr();
  return {s->menu_pad, err};
}

TEST(HomeChoicesTest, TheMenuPadIsCheckedAtStartUp) {
  // The message repeats the value as the user wrote it, so "Guide" keeps its capital, and this
  // shared tail follows it.
  const std::string taken =
      " is Guide, or a button the game, the d-pad or an item hotkey slot has, and stays so: Guide alone opens the "
      "menu\n";
  struct pad_case {
    const char *settings, *menu_pad;
    std::string err;
  };
  // A button already in use clears menu_pad, while an unknown name falls back to leftstick. The
  // cases for a and y rest on the default bindings: emptying pad_hotkey2 frees y, which is then
  // accepted silently. An empty value is a choice and stays empty, whereas a missing line gives
  // the default leftstick.
  const pad_case cases[] = {
      {"menu_pad=guide\n", "", "kestrin: menu_pad=guide" + taken},
      {"menu_pad=Guide\n", "", "kestrin: menu_pad=Guide" + taken},
      {"menu_pad=mystery\n", "leftstick",
       "kestrin: unknown controller button 'mystery' for the menu; using leftstick\n"},
      {"menu_pad=a\n", "", "kestrin: menu_pad=a" + taken},        // the game's A
      {"menu_pad=dpup\n", "", "kestrin: menu_pad=dpup" + taken},  // the d-pad
      {"menu_pad=y\n", "", "kestrin: menu_pad=y" + taken},        // item hotkey slot 2
      {"pad_hotkey2=\nmenu_pad=y\n", "y", ""},
      {"menu_pad=rightstick\n", "rightstick", ""},
      {"menu_pad=lefttrigger\n", "lefttrigger", ""},
      {"menu_pad=\n", "", ""},
      {"", "leftstick", ""},
  };
  for (const pad_case &c : cases) {
    const resolved r = resolve(c.settings);
    EXPECT_EQ(r.menu_pad, c.menu_pad) << c.settings;
    EXPECT_EQ(r.err, c.err) << c.settings;
  }
  // Having no settings at all is allowed; the test passes here by returning.
  kestrin_home_resolve_menu_pad(nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Fitting scale and game window

TEST(HomeChoicesTest, WithoutAWindowOrAScaleAboveOneTheScaleStaysAsAsked) {
  EXPECT_EQ(kestrin_home_fitting_scale(nullptr, 4, 480, 270), 4u);
  EXPECT_EQ(kestrin_home_fitting_scale(nullptr, 1, 4800, 2700), 1u);
  EXPECT_EQ(kestrin_home_fitting_scale(nullptr, 0, 480, 270), 0u);
  settings_ptr s = loaded("");
  int32_t fullscreen = -1;
  uint32_t scale = 0;
  // The picture size travels as one number, height in the upper 32 bits and width in the lower.
  // The shift binds tighter than the |, so this is 480 wide and 270 high.
  const uint64_t far = uint64_t{270} << 32 | 480;
  struct window_case {
    int32_t setting, fullscreen;
    uint32_t scale;
  };
  // Setting 0 is full screen, with 4 as the scale for its window; -1 is a window that also gets 4.
  // The other settings are the scale itself.
  for (const window_case &c : {window_case{0, 1, 4}, window_case{3, 0, 3}, window_case{2, 0, 2}, window_case{-1, 0, 4},
                               window_case{1, 0, 1}}) {
    kestrin_home_game_window(s.get(), c.setting, nullptr, far, &fullscreen, &scale);
    EXPECT_EQ(fullscreen, c.fullscreen) << c.setting;
    EXPECT_EQ(scale, c.scale) << c.setting;
  }
  // Windowed with fill: fullscreen when the (default 1920x1080) screen offers one size only.
  s->fill = 1;
  // Twice 480x270 is 960x540, which fits a 1920x1080 screen, so there is more than one size to
  // choose from and the window stays. Twice 1900x1000 is 3800x2000, which leaves a single size and
  // turns the next call to full screen.
  kestrin_home_game_window(s.get(), 3, nullptr, far, &fullscreen, &scale);
  EXPECT_EQ(fullscreen, 0);
  kestrin_home_game_window(s.get(), 2, nullptr, uint64_t{1000} << 32 | 1900, &fullscreen, &scale);
  EXPECT_EQ(fullscreen, 1);
  EXPECT_EQ(scale, 2u);  // as asked: no display to fit
}

// The offscreen driver's window has a display of its own (1024x768, all of it usable): the scale fits that.
TEST(HomeChoicesTest, TheOffscreenDriversWindowFitsItsDisplay) {
  // The drivers have to be chosen before SDL_Init, which is when SDL picks them.
  sdl_test::headless_drivers();
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window *window = SDL_CreateWindow("fit", 320, 240, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Rect bounds{};
  ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(window), &bounds));
  // The same 64 points are kept free of the height as on the Xvfb screen. For a 1024x768 display
  // that leaves 704: scale 3 needs 1440 across, scale 2 needs 960x540, so the loop below ends at
  // 2.
  const int64_t usable_height = bounds.h - 64;
  uint32_t expected = 4;
  while (expected > 1 && (int64_t{expected} * 480 > bounds.w || int64_t{expected} * 270 > usable_height)) --expected;
  EXPECT_EQ(kestrin_home_fitting_scale(window, 4, 480, 270), expected);
  EXPECT_EQ(kestrin_home_fitting_scale(window, 1, 4800, 2700), 1u);
  SDL_DestroyWindow(window);
  // SDL is shut down completely so that a later test can start it again with another video driver.
  SDL_Quit();
}

class HomeChoicesXvfb : public testing::Test {
 protected:
  void SetUp() override {
    const std::string program = kestrin::test::find_program("Xvfb");
    // GoogleTest still calls TearDown after a skip or a failed assertion in SetUp, so TearDown has
    // to cope with no server, no SDL and no window.
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    sdl_test::keep_system_libraries();
    server_ = std::make_unique<kestrin::test::xvfb_display>(program, "1366x768x24");
    // The X server must be up before SDL_Init, which connects to it.
    ASSERT_TRUE(server_->running());
    sdl_test::silent_audio();
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    window_ = SDL_CreateWindow("fit", 320, 240, 0);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  // Runs in the reverse order of SetUp: the window goes before SDL, and SDL lets go of its X
  // connection before the server is stopped.
  void TearDown() override {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
    server_.reset();
  }
  std::unique_ptr<kestrin::test::xvfb_display> server_;
  SDL_Window *window_ = nullptr;
};

TEST_F(HomeChoicesXvfb, TheScaleDropsUntilThePictureFitsTheUsableArea) {
  // The sizes below are worked out with one point equal to one pixel. On a scaled display the 64
  // points would be a different number of pixels and the expected scales would not hold.
  ASSERT_EQ(kestrin_sdl_point_scale(window_), 1.0f);
  // 1366x768 usable, 704 high once 64 points are left: three times 270 is 810.
  EXPECT_EQ(kestrin_home_fitting_scale(window_, 4, 480, 270), 2u);
  // Four times 160x144 is 640x576, which fits, so the scale asked for is kept and not raised.
  EXPECT_EQ(kestrin_home_fitting_scale(window_, 4, 160, 144), 4u);
  // Twice 360 is 720, which would fit the 768 of the full screen but not the 704 that are left.
  EXPECT_EQ(kestrin_home_fitting_scale(window_, 4, 480, 360), 1u);
  // Twice 700 is 1400, wider than 1366, although the height of 200 has plenty of room.
  EXPECT_EQ(kestrin_home_fitting_scale(window_, 2, 700, 100), 1u);  // the width decides
  // The scale stops at 1 even though 2000x2000 does not fit at that size either; it never reaches
  // 0.
  EXPECT_EQ(kestrin_home_fitting_scale(window_, 4, 2000, 2000), 1u);
  settings_ptr s = loaded("");
  int32_t fullscreen = -1;
  uint32_t scale = 0;
  kestrin_home_game_window(s.get(), 4, window_, uint64_t{270} << 32 | 480, &fullscreen, &scale);
  EXPECT_EQ(fullscreen, 0);
  EXPECT_EQ(scale, 2u);
  // Full screen still gets a fitted scale: it starts from 4, as without a window, and drops to 2
  // on this screen.
  kestrin_home_game_window(s.get(), 0, window_, uint64_t{270} << 32 | 480, &fullscreen, &scale);
  EXPECT_EQ(fullscreen, 1);
  EXPECT_EQ(scale, 2u);
  // The mirror takes this screen.
  kestrin_home_display d{};
  kestrin_home_inspect_display(s.get(), &d, window_);
  expect_screen(d, {1366, 768, 1366, 704}, {0, 0, 48, 96});
}

}  // namespace home_choices_test
