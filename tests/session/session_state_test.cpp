// Savestates' refusal sentences, identity texts and the Display search over the session's play operation.
#include "session/session_state.h"

#include "guest/profile.h"
#include "session/session.h"
#include "session/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>

#include "game/whole_file.h"
#include "support/kill_trial.h"
#include "support/sanitized_share.h"
#include "support/temp_dir.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// What one call of a refusal builder gave: its return value and both texts. The texts are held as
// std::string, so they outlive the local buffers and compare by content, not by address.
struct Sentences {
  int refused = 0;
  std::string player;
  std::string log;
};

// Runs the builder on two core identities. In the table below the part before the dash decides:
// mgba-0000 loads on mgba-c3c8e5e8, while mgba and sameboy refuse each other.
Sentences core_refusal(const char *saved, const char *running) {
  // The builders cut a text to the size they are given, so an expected sentence has to fit here
  // with its terminator: a longer one would arrive cut and fail the comparison.
  char player[256], log[320];
  const int refused = kestrin_state_core_refusal(saved, running, player, sizeof player, log, sizeof log);
  return {refused, player, log};
}

// taken tells whether the state was made with transitions; enhanced and on describe the running
// session. on counts only together with enhanced: (0, 0, 1) is not refused, because a Faithful
// session plays no transitions whatever was chosen.
Sentences transitions_refusal(int taken, int enhanced, int on) {
  char player[256], log[320];
  const int refused = kestrin_state_transitions_refusal(taken, enhanced, on, player, sizeof player, log, sizeof log);
  return {refused, player, log};
}

// saved and running are identity texts, and the three flags are the session's Display choices. The
// flags shape the advice: a compact, wide state in a Faithful session with both already chosen (0,
// 1, 1) names Enhanced alone, while a classic, wide one with (0, 1, 0) has to name Enhanced,
// Classic and Wide.
Sentences text_refusal(const char *saved, const char *running, int enhanced, int compact, int wide) {
  char player[256], log[320];
  const int refused =
      kestrin_state_text_refusal(saved, running, enhanced, compact, wide, player, sizeof player, log, sizeof log);
  return {refused, player, log};
}

// got is filled while the table is being built, so every builder has run before the first
// comparison; name then tells which row failed.
struct RefusalCase {
  const char *name;
  Sentences got;
  Sentences want;
};

// A row with refused 0 also expects two empty texts. For the text rows the layout word decides
// first: the same layout with another tag after the "@" is refused as another version, and a
// different layout is refused with the settings to choose. The wording is compared in full, so a
// change to a sentence in the builders needs the same change here.
TEST(SessionStateTest, RefusalSentences) {
  const RefusalCase cases[] = {
      {"core: mGBA's state on SameBoy",
       core_refusal("mgba-c3c8e5e8", "sameboy-1.0.3"),
       {1, "Refused: taken on Fast (mGBA): choose Fast in Display › Advanced › Core from the home screen",
        "the savestate was taken on Fast (mGBA) (mgba-c3c8e5e8) and this game runs on Accurate (SameBoy) "
        "(sameboy-1.0.3): choose Fast (mGBA) in Display's Core, or --core mgba"}},
      {"core: SameBoy's state on mGBA",
       core_refusal("sameboy-1.0.3", "mgba-c3c8e5e8"),
       {1, "Refused: taken on Accurate (SameBoy): choose Accurate in Display › Advanced › Core from the home screen",
        "the savestate was taken on Accurate (SameBoy) (sameboy-1.0.3) and this game runs on Fast (mGBA) "
        "(mgba-c3c8e5e8): choose Accurate (SameBoy) in Display's Core, or --core sameboy"}},
      {"core: another mGBA version", core_refusal("mgba-0000", "mgba-c3c8e5e8"), {0, "", ""}},
      {"transitions: taken, Faithful now",
       transitions_refusal(1, 0, 0),
       {1, "Refused: taken in Enhanced: choose Enhanced in Display's Profile from the home screen",
        "the savestate was taken in Enhanced with continuous transitions, and this session is Faithful "
        "(--continuous-transitions, or the Enhanced profile in the launcher's Display): it loads only there"}},
      {"transitions: taken, Enhanced without them",
       transitions_refusal(1, 1, 0),
       {1,
        "Refused: taken with transitions on: choose On in Display › Advanced › Continuous transitions from the "
        "home screen",
        "the savestate was taken with continuous transitions on, and this session has them off "
        "(--continuous-transitions, or Continuous transitions in the launcher's Display): it loads only with them "
        "on"}},
      {"transitions: not taken, Enhanced with them",
       transitions_refusal(0, 1, 1),
       {1,
        "Refused: taken with transitions off: choose Off in Display › Advanced › Continuous transitions from the "
        "home screen",
        "the savestate was taken with continuous transitions off, and this session has them on "
        "(--continuous-transitions, or Continuous transitions in the launcher's Display): it loads only with them "
        "off"}},
      {"transitions: not taken, Faithful", transitions_refusal(0, 0, 1), {0, "", ""}},
      {"transitions: taken and running", transitions_refusal(1, 1, 1), {0, "", ""}},
      {"text: equal words", text_refusal("mods,text-compact@ab", "mods,text-compact@ab", 1, 1, 0), {0, "", ""}},
      {"text: both without a word", text_refusal("continuous-transitions", "", 0, 0, 0), {0, "", ""}},
      {"text: another compact text",
       text_refusal("text-compact@ab", "text-compact@cd", 1, 1, 0),
       {1, "Refused: taken with another version of the compact text",
        "the savestate was taken with the texts laid out by another version of the compact text (text-compact@ab, "
        "now text-compact@cd): it loads only with that version"}},
      {"text: another wide box's text",
       text_refusal("text-classic-192x2@ab", "text-classic-192x2@cd", 1, 0, 1),
       {1, "Refused: taken with another version of the Wide box's text",
        "the savestate was taken with the texts laid out by another version of the wide box "
        "(text-classic-192x2@ab, now text-classic-192x2@cd): it loads only with that version"}},
      {"text: compact in Enhanced, Faithful and Classic now",
       text_refusal("text-compact@ab", "", 0, 0, 0),
       {1,
        "Refused: taken in Enhanced with the Compact text: choose Enhanced and Compact in Display from the home "
        "screen",
        "the savestate was taken in Enhanced with the compact text in the game's box, and this session is "
        "Faithful, which plays the classic text in the game's box: it loads only in Enhanced with them (Enhanced "
        "and Compact in the launcher's Display, or --enhanced --text compact)"}},
      {"text: compact in the wide box, Faithful, both chosen",
       text_refusal("text-compact-192x2@ab", "", 0, 1, 1),
       {1,
        "Refused: taken in Enhanced with the Compact text in the Wide box: choose Enhanced in Display's Profile "
        "from the home screen",
        "the savestate was taken in Enhanced with the compact text in the wide box, and this session is Faithful, "
        "which plays the classic text in the game's box: it loads only in Enhanced with them (Enhanced in the "
        "launcher's Display, or --enhanced --text compact --text-box wide)"}},
      {"text: classic in the wide box, Faithful, compact chosen",
       text_refusal("text-classic-192x2@ab", "", 0, 1, 0),
       {1,
        "Refused: taken in Enhanced with the Classic text in the Wide box: choose Enhanced, Classic and Wide in "
        "Display from the home screen",
        "the savestate was taken in Enhanced with the classic text in the wide box, and this session is Faithful, "
        "which plays the classic text in the game's box: it loads only in Enhanced with them (Enhanced, Classic "
        "and Wide in the launcher's Display, or --enhanced --text-box wide)"}},
      {"text: no word, Enhanced compact now",
       text_refusal("", "text-compact@ab", 1, 1, 0),
       {1, "Refused: taken with the Classic text: choose Classic in Display's Text from the home screen",
        "the savestate was taken with the classic text and this session plays the compact text: it loads only "
        "with the classic text (Classic in the launcher's Display's Text, text=classic in its settings, or --text "
        "classic)"}},
      {"text: compact in the wide box, classic in the game's box now",
       text_refusal("text-compact-192x2@ab", "", 1, 0, 0),
       {1,
        "Refused: taken with the Compact text in the Wide box: choose Compact and Wide in Display's Text from "
        "the home screen",
        "the savestate was taken with the compact text in the wide box and this session plays the classic text in "
        "the game's box: it loads only with both (Compact and Wide in the launcher's Display's Text, text=compact "
        "and text_box=wide in its settings, or --text compact --text-box wide)"}},
      {"text: the box only",
       text_refusal("text-compact-192x2@ab", "text-compact@cd", 1, 1, 0),
       {1, "Refused: taken with the Wide box: choose Wide in Display's Text box from the home screen",
        "the savestate was taken with the wide box and this session plays the game's box: it loads only with the "
        "wide box (Wide in the launcher's Display's Text, text_box=wide in its settings, or --text-box wide)"}},
  };
  // EXPECT rather than ASSERT, so one wrong sentence does not hide the rows after it.
  for (const RefusalCase &c : cases) {
    EXPECT_EQ(c.got.refused, c.want.refused) << c.name;
    EXPECT_EQ(c.got.player, c.want.player) << c.name;
    EXPECT_EQ(c.got.log, c.want.log) << c.name;
  }
}

// Both buffers start with old text, so a builder that returns 0 without touching them would be
// caught. A caller can therefore show the buffers without looking at the result first.
TEST(SessionStateTest, BuildersClearTheirBuffersAndCutToThem) {
  char player[24] = "stale", log[40] = "stale";
  EXPECT_EQ(kestrin_state_core_refusal("mgba-1", "mgba-2", player, sizeof player, log, sizeof log), 0);
  EXPECT_STREQ(player, "");
  EXPECT_STREQ(log, "");
  EXPECT_EQ(kestrin_state_transitions_refusal(1, 0, 0, player, sizeof player, log, sizeof log), 1);
  // "Refused: taken in En" is 20 bytes and the ellipsis 3 in UTF-8, which with the terminator fill
  // the 24 bytes of player exactly.
  EXPECT_EQ(std::string(player), std::string("Refused: taken in En\u2026"));  // cut, and marked so
  // The log sentence is longer than its 40 bytes too, so it fills 39 and leaves the last one for
  // the terminator.
  EXPECT_EQ(std::string(log).size(), sizeof log - 1);
}

// An identity text is a list of items parted by commas or spaces. A layout word is a whole item:
// text-compact or text-classic, then optionally a dash and digits on both sides of an x, which
// means the wide box, then "@" and a tag. Anything that misses one of these parts counts as no
// word, and the search goes on to the next item.
TEST(SessionStateTest, LayoutWordsInIdentityTexts) {
  // has is the expected return value; compact and wide are the expected outputs, both 0 when there
  // is no word.
  struct Case {
    const char *identity;
    int has, compact, wide;
  };
  const Case cases[] = {
      {"", 0, 0, 0},
      {"continuous-transitions", 0, 0, 0},
      {"text-compact@0f", 1, 1, 0},
      {"mods:a,lang-fr text-compact-192x2@0f", 1, 1, 1},
      {"continuous-transitions,text-classic-192x2@0f", 1, 0, 1},
      {"text-classic@0f", 1, 0, 0},
      {"text-compact-192x@0f", 0, 0, 0},       // no digits after the x
      {"text-compact-x2@0f", 0, 0, 0},         // no digits before it
      {"text-compact-192x2", 0, 0, 0},         // no "@"
      {"text-bold@0f", 0, 0, 0},               // neither compact nor classic
      {"xtext-compact@0f", 0, 0, 0},           // not at an item's start
      {"text-size,text-compact@0f", 1, 1, 0},  // the first item that is a word
  };
  for (const Case &c : cases) {
    // Starting from -1, which is no valid answer, shows that both outputs are written even when no
    // word is found.
    int compact = -1, wide = -1;
    EXPECT_EQ(kestrin_state_text_taken(c.identity, &compact, &wide), c.has) << c.identity;
    EXPECT_EQ(compact, c.compact) << c.identity;
    EXPECT_EQ(wide, c.wide) << c.identity;
  }
  // The transitions word must be a whole item as well: a space may end it, but a suffix such as
  // "-2" or a letter in front makes it something else.
  EXPECT_EQ(kestrin_state_transitions_taken("mods,continuous-transitions text-compact@0f"), 1);
  EXPECT_EQ(kestrin_state_transitions_taken("continuous-transitions-2"), 0);
  EXPECT_EQ(kestrin_state_transitions_taken("xcontinuous-transitions"), 0);
}

// Transitions and the layout word are set aside on both sides and the remaining items must agree,
// with commas and spaces counting alike: "mods-1,lang-fr" equals "mods-1 lang-fr". Mods or a
// language that differ give 0, since no Display row can change them.
TEST(SessionStateTest, DisplayOnlyComparesWhatDisplayCannotChange) {
  // word is compared with the layout word in saved, not with the one in running: the third row
  // passes with an empty word although running carries text-classic-192x2@ab.
  struct Case {
    const char *saved, *running, *word;
    int only;
  };
  const Case cases[] = {
      {"continuous-transitions,mods-1,lang-fr text-compact@ab", "mods-1,lang-fr", "text-compact@ab", 1},
      {"continuous-transitions,mods-1,lang-fr text-compact@ab", "mods-1,lang-fr", "", 0},  // word differs
      {"mods-1,lang-fr", "continuous-transitions,mods-1 lang-fr text-classic-192x2@ab", "", 1},
      {"mods-1", "mods-2", "", 0},
      {"", "", "", 1},
      {"text-compact@ab", "", "text-compact@ab", 1},
      {"text-compact-192x2@ab", "", "text-compact@ab", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_state_display_only(c.saved, c.running, c.word), c.only) << c.saved << " | " << c.running;
  }
}

// A session record with only what the play operation reads: the options with a launcher template, and a profile.
struct PlaySession {
  // The session points at options and compat inside this same object, and options points at
  // launcher. Moving a PlaySession would leave those pointers on the old object, so the tests
  // build it in place and pass it by reference.
  PlaySession() : session(std::make_unique<kestrin_session>()), settings(std::make_unique<kestrin_settings>()) {
    kestrin_session_defaults(&options);
    kestrin_session_defaults(&launcher);
    launcher.profile_allowed = 1;
    options.launcher_options = &launcher;
    // The profile permits all three features at first; a test that needs a game without one clears
    // the field, and the next play sees it through the session's pointer.
    compat.compact_text = compat.host_text_box = compat.zoom_out = 1;
    session->options = &options;
    session->profile = &compat;
    // The defaults have to come first: called later, they would overwrite the choices below.
    kestrin_settings_defaults(settings.get());
    settings->aspect = 1;  // 16:9 named: no display is asked
    settings->core = 1;    // the Fast core, also in a build where the Accurate one is the default
    // The search tests count how many rows change from this starting point, so these rows are
    // fixed here and do not depend on the defaults.
    settings->profile = 0;
    settings->transitions = settings->compact_text = settings->wide_text_box = 0;
    settings->view = 0;
    settings->far_fixed = 0;
    settings->screen_margin = 0;
  }
  // Takes the settings as an argument, so a test can try a changed copy while the fixture's own
  // stay as they are. The result is zeroed before the call.
  kestrin_state_play play(const kestrin_settings *with) const {
    kestrin_state_play out{};
    kestrin_state_play_of(session.get(), with, &out);
    return out;
  }
  // Declared before the session, so these records are destroyed after the session that points at
  // them.
  kestrin_session_options options{};
  kestrin_session_options launcher{};
  kestrin_compat compat{};
  std::unique_ptr<kestrin_session> session;
  std::unique_ptr<kestrin_settings> settings;
};

// The view's size in pixels that these settings would play with the view index.
std::pair<uint32_t, uint32_t> size_of_view(const PlaySession &s, uint32_t view) {
  // Works on a copy, so asking for a size leaves the fixture's choices alone. Aspect, far size and
  // margin come from the fixture: set those before calling this.
  kestrin_settings copy = *s.settings;
  // A Faithful play reports a width of 0, so a size can be had only from Enhanced.
  copy.profile = 1;
  copy.view = view;
  const kestrin_state_play played = s.play(&copy);
  return {played.width, played.height};
}

TEST(SessionStateTest, ThePlayOperationSettlesTheLaunchersTemplate) {
  PlaySession s;
  kestrin_state_play faithful = s.play(s.settings.get());
  EXPECT_EQ(faithful.enhanced, 0u);
  EXPECT_EQ(faithful.core, 1u);  // mGBA: the settings' core in use
  // Faithful gives no size of its own; the search below likewise takes a size of 0 in the needs as
  // no demand.
  EXPECT_EQ(faithful.width, 0u);
  kestrin_settings enhanced = *s.settings;
  enhanced.profile = 1;
  enhanced.transitions = enhanced.compact_text = 1;
  const kestrin_state_play played = s.play(&enhanced);
  EXPECT_EQ(played.enhanced, 1u);
  EXPECT_EQ(played.transitions, 1u);
  EXPECT_EQ(played.compact, 1u);
  EXPECT_EQ(played.wide, 0u);
  // Wider than the Game Boy's own 160 pixels, even in the near view.
  EXPECT_GT(played.width, 160u);
  // A profile without compact text or zoom-out plays neither: the near view's size for a far view.
  s.compat.compact_text = 0;
  s.compat.zoom_out = 0;
  enhanced.view = 2;
  const kestrin_state_play plain = s.play(&enhanced);
  EXPECT_EQ(plain.compact, 0u);
  // View 2 was asked for, yet the size equals that of view 0.
  EXPECT_EQ(std::make_pair(plain.width, plain.height), size_of_view(s, 0));
  // The template's core choice (mGBA) wins over the settings' (SameBoy).
  s.settings->core = 0;
  // The two records number the cores differently: mGBA is 2 in the launcher's template but 1 in
  // the settings and in the play, where 0 is SameBoy.
  s.launcher.core = 2;
  EXPECT_EQ(s.play(s.settings.get()).core, 1u);
}

// rows is the number of Display rows changed: 0 when the settings already fit and -1 when no
// combination does. after holds the rows as the search left them.
struct SearchResult {
  int rows;
  std::string sentence;
  kestrin_state_display after;
};

// The search writes its find into the fixture's settings, so a second call on the same PlaySession
// would start from the changed rows. The needs list core, enhanced, transitions, compact, wide,
// width and height, in that order.
SearchResult search(PlaySession &s, const kestrin_state_play &needs) {
  char message[192] = "stale";
  // The play operation is handed over as a function, with the session as its first argument, so
  // the search can ask what a candidate would really play instead of repeating those rules.
  const int rows = kestrin_state_display_settings(&needs, s.settings.get(), kestrin_state_play_of, s.session.get(),
                                                  message, sizeof message);
  SearchResult result{rows, message, {}};
  kestrin_state_display_read(s.settings.get(), &result.after);
  return result;
}

// Up to four changed rows are named in the sentence; the case with five gives just their number.
TEST(SessionStateTest, DisplaySearchNamesTheRowsItChanged) {
  {
    PlaySession s;
    const SearchResult r = search(s, {1, 0, 0, 0, 0, 0, 0});  // a Faithful game's state
    EXPECT_EQ(r.rows, 0);
    EXPECT_EQ(r.sentence, "");
  }
  {
    PlaySession s;
    // Three features are needed but four rows change: transitions, compact text and the wide box
    // play only in Enhanced, so the profile has to change with them.
    const SearchResult r = search(s, {1, 0, 1, 1, 1, 0, 0});
    EXPECT_EQ(r.rows, 4);
    EXPECT_EQ(r.sentence,
              "Display set to Enhanced, Continuous transitions On, Compact text and Wide text box to load this "
              "savestate");
    EXPECT_EQ(r.after.profile, 1);
    EXPECT_EQ(r.after.transitions, 1);
    EXPECT_EQ(r.after.text, 1);
    EXPECT_EQ(r.after.text_box, 1);
  }
  {
    PlaySession s;
    // Taken before the search, while the fixture still has its first choices. The view becomes the
    // fifth row, after profile, transitions, text and box.
    const auto far = size_of_view(s, 2);
    const SearchResult r = search(s, {1, 0, 1, 1, 1, far.first, far.second});
    EXPECT_EQ(r.rows, 5);
    EXPECT_EQ(r.sentence, "Display changed in 5 rows to load this savestate");
    EXPECT_EQ(r.after.view, 2);
  }
  {
    PlaySession s;
    // Already in Enhanced, so the text row alone is left to change.
    s.settings->profile = 1;
    const SearchResult r = search(s, {1, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(r.rows, 1);
    EXPECT_EQ(r.sentence, "Display set to Compact text to load this savestate");
  }
}

// Faithful would fit these needs as well and would change a single row, so it is the weight, not
// the number of rows, that decides. The returned count is still the plain number of rows, 3, and
// not a cost.
TEST(SessionStateTest, DisplaySearchCostsTheProfileEight) {
  // Enhanced with transitions, compact text and the wide box; the state needs none of them. Flipping the three
  // rows costs 3, the profile 8: the search stays in Enhanced.
  PlaySession s;
  s.settings->profile = 1;
  s.settings->transitions = s.settings->compact_text = s.settings->wide_text_box = 1;
  const SearchResult r = search(s, {1, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(r.rows, 3);
  EXPECT_EQ(r.sentence,
            "Display set to Continuous transitions Off, Classic text and Standard text box to load this savestate");
  EXPECT_EQ(r.after.profile, 1);
}

TEST(SessionStateTest, DisplaySearchTriesTheTwentyFourViewSettings) {
  PlaySession s;
  s.settings->profile = 1;
  s.settings->screen_margin = 1;
  s.settings->far_fixed = 1;
  // Has to follow the margin and far size set above, since both go into the size; otherwise the
  // search might have to change them too.
  const auto medium = size_of_view(s, 1);
  const SearchResult r = search(s, {1, 0, 0, 0, 0, medium.first, medium.second});
  // Only the view changes: far size and margin stay as they were, every other view setting costs more.
  EXPECT_EQ(r.rows, 1);
  EXPECT_EQ(r.sentence, "Display set to Medium to load this savestate");
  EXPECT_EQ(r.after.view, 1);
  EXPECT_EQ(r.after.far_size, 1);
  EXPECT_EQ(r.after.screen_margin, 1);
  // Transitions in a size no view plays: nothing fits (a Faithful play would fit any size, but not transitions).
  PlaySession none;
  kestrin_state_display before{};
  kestrin_state_display_read(none.settings.get(), &before);
  const SearchResult refused = search(none, {1, 0, 1, 0, 0, 1234, 567});
  EXPECT_EQ(refused.rows, -1);
  // A search that finds nothing must leave the settings as they were: after is read from them once
  // the call has returned.
  EXPECT_EQ(std::memcmp(&refused.after, &before, sizeof before), 0);
}

// Core 0 is the Accurate one, which a build may lack. Where it exists, one row changes, because
// the fixture starts on Fast; where it does not, no choice of rows can play this state.
TEST(SessionStateTest, DisplaySearchFindsNoAccurateCoreWithoutIt) {
  PlaySession s;
  const SearchResult r = search(s, {0, 0, 0, 0, 0, 0, 0});
  if (kestrin_core_kind_available(0)) {
    EXPECT_EQ(r.rows, 1);
    EXPECT_EQ(r.sentence, "Display set to Accurate (SameBoy) to load this savestate");
  } else {
    EXPECT_EQ(r.rows, -1);
  }
}

// A made-up play for the ties: the text and the box each make the game play "compact" when chosen.
void either_plays_compact(const kestrin_session *, const kestrin_settings *settings, kestrin_state_play *play) {
  // Core and profile are constant, so no other row can help or hinder the match. The session is
  // not read, which lets the test below pass a null one.
  play->core = 1;
  play->enhanced = 1;
  play->compact = settings->compact_text || settings->wide_text_box ? 1 : 0;
}

// Changing the text row or the box row alone satisfies the needs at the same cost, so the order of
// the search decides. A later candidate must be strictly cheaper to replace the one already found;
// otherwise the rows named to the player would shift.
TEST(SessionStateTest, DisplaySearchTiesKeepTheFirstFound) {
  PlaySession s;
  s.settings->profile = 1;
  const kestrin_state_play needs{1, 0, 0, 1, 0, 0, 0};
  char message[192];
  const int rows =
      kestrin_state_display_settings(&needs, s.settings.get(), either_plays_compact, nullptr, message, sizeof message);
  EXPECT_EQ(rows, 1);
  EXPECT_STREQ(message, "Display set to Compact text to load this savestate");  // bit 3 before bit 4
  EXPECT_EQ(s.settings->compact_text, 1u);
  EXPECT_EQ(s.settings->wide_text_box, 0u);
}

TEST(SessionStateTest, DisplayReadWriteAndRestore) {
  kestrin_settings settings;
  kestrin_settings_defaults(&settings);
  // The values -1, 2 and 3 lie outside 0 and 1, so a row stored or read back as a mere flag would
  // not survive the round trip.
  const kestrin_state_display choices{1, -1, 1, 1, 0, 2, 1, 3};
  kestrin_state_display_write(&settings, &choices);
  kestrin_state_display read{};
  kestrin_state_display_read(&settings, &read);
  EXPECT_EQ(std::memcmp(&read, &choices, sizeof read), 0);
  EXPECT_EQ(settings.core, -1);
  EXPECT_EQ(settings.far_fixed, 1u);
  // Restoring forgets a hint given for another view and answers the store's result (no path: not stored).
  settings.quality_hint = 2;
  const kestrin_state_display back{0, -1, 0, 0, 0, 0, 0, 0};
  // Compared with the store's own answer instead of a fixed number, so this holds whatever value
  // stands for a failed store.
  EXPECT_EQ(kestrin_state_display_restore(&settings, &back), kestrin_settings_store(&settings));
  EXPECT_EQ(settings.quality_hint, -1);
  EXPECT_EQ(settings.view, 0u);
}

// A child hands the savestate writer two containers of different sizes, one after the other without end, and
// is killed at a random moment while writes are pending: the file then holds one of the two whole. The folder is
// in memory: a kill ends the process, not the machine, so the disk's syncs only stretch each trial.
TEST(SessionStateWriter, AKillDuringAPendingWriteLeavesTheOldOrTheNewWhole) {
  kestrin::test::temp_dir dir("kestrin-state-writer", kestrin::test::temp_dir::in_memory());
  const std::string target = dir.file("game.state");
  std::vector<uint8_t> small(1024), large(262144);
  // The two patterns differ from the first byte, 1 against 5, so a large container cut to 1024
  // bytes cannot pass for the small one.
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 13 + 5);
  // The writer takes over the block when it accepts it, so each call needs its own heap copy;
  // after a refusal the block still belongs to the caller, who frees it.
  const auto hand = [](kestrin_state_writer *writer, const std::vector<uint8_t> &data) {
    auto *bytes = static_cast<uint8_t *>(std::malloc(data.size()));
    std::memcpy(bytes, data.data(), data.size());
    if (!kestrin_state_writer_hand(writer, bytes, data.size())) std::free(bytes);
  };
  // A fixed seed repeats the same row of kill moments in each run, though the scheduling around
  // them still varies.
  std::mt19937 random(42);
  std::uniform_int_distribution<long> moment(0, 30000);
  int small_seen = 0, large_seen = 0;
  for (int trial = 0; trial < kestrin::test::sanitized_share(200, 50); ++trial) {
    // The first function starts the writer and the second feeds it, so both variables live outside
    // them and begin anew for each trial.
    kestrin_state_writer *writer = nullptr;
    unsigned handed = 0;
    ASSERT_TRUE(kestrin::test::kill_during(
        [&] {
          writer = kestrin_state_writer_start(&kestrin_file_ops_system, target.c_str());
          // _exit ends the process without running exit handlers or static destructors, which
          // would belong to the test program.
          if (!writer) ::_exit(1);
          // One whole container is settled before the endless part begins. Without it a kill in
          // the first trial could find no file at all, and neither comparison below would hold.
          hand(writer, large);
          kestrin_state_writer_settle(writer);
        },
        [&] {
          // The count is raised first, so 1 hands the small container, 2 the large and so on: the
          // first pending write replaces the settled large one with the small.
          hand(writer, ++handed % 2 == 0 ? large : small);
          ::usleep(200);  // frames between F5s; the writes fall behind and queued ones are replaced
        },
        moment(random)));
    const std::vector<uint8_t> now = kestrin::test::read_bytes(target);
    // The whole content is compared, so a short file, a mixture of the two or an empty one fails
    // here.
    ASSERT_TRUE(now == small || now == large) << "trial " << trial << ": " << now.size() << " bytes";
    (now == small ? small_seen : large_seen)++;
    // A killed write may leave its temporary file behind. The folder is shared by all trials, so a
    // limit of one also shows that leftovers do not pile up from trial to trial.
    ASSERT_LE(kestrin::test::temporaries_of(target, ".tmp"), 1) << "trial " << trial;
  }
  // Asks just that some trial ran: which of the two containers a kill leaves depends on timing, so
  // neither count is required by itself.
  EXPECT_GT(small_seen + large_seen, 0);
}

}  // namespace
