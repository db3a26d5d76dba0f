// The language's road through the session, in process on the windowless backend: a US image of the language
// kit's pair (enrolled through the profile seam, the program's table of exceptions pinned to its European image)
// played in French, and the text game laid out for the compact text and the wide box.
#include "session_fixture.h"

#include "engine/language/language_pack.h"
#include "engine/language/language_session.h"
#include "engine/language/language_table.h"
#include "game/state.h"
#include "guest/guest_call.h"
#include "guest/guest_text_box.h"
#include "session/route.h"
#include "session/session_state.h"
#include "support/language_pack_kit.h"
#include "support/language_roms.h"
#include "support/synthetic_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrin::test {
namespace session_language {

// The pair's US image as a game: a spin at the entry, a colour MBC5 header, the text lookup's variables named.
class SessionLanguageTest : public testing::Test {
 protected:
  void SetUp() override {
    pair.us_texts.texts[0x0300] = zero_ended("Hello there");
    pair.us_texts.texts[0x0301] = zero_ended("World");
    for (uint32_t n = 1; n <= 5; ++n) {
      pair.eu_texts[n].texts[0x0300] = zero_ended("Salut " + std::to_string(n));
      pair.eu_texts[n].texts[0x0301] = zero_ended("Monde");
    }
    kestrin_guest_table_set &t = pair.us_game.tables;
    t.text_bank = kestrin_guest_address(synthetic_text_bank, 7);
    t.text_group = kestrin_guest_address(synthetic_text_group, 7);
    t.text_index = kestrin_guest_address(synthetic_text_index, 7);
    pair.us_data(0, 0x0100, {0x18, 0xFE});  // JR to itself
    pair.us_data(0, 0x0143, {0x80});
    pair.us_data(0, 0x0147, {0x1B, 0x05, 0x02});
    ASSERT_TRUE(pair.build()) << pair.error;
    kestrin_language_seam_table_rom(pair.european_digest.c_str());
    std::filesystem::create_directories(dir.path + "/eu");
    european = dir.file("eu/europe.gbc");
    rom = dir.file("ages.gbc");
    ASSERT_TRUE(write_bytes(european, pair.european));
    ASSERT_TRUE(write_bytes(rom, pair.us));
  }
  void TearDown() override {
    kestrin_language_seam_table_rom(nullptr);
    kestrin_session_seam_frame(nullptr, nullptr);
  }
  std::unique_ptr<SessionRun> french(uint32_t frames) {
    auto run = std::make_unique<SessionRun>(rom);
    run->options.language = "fr";
    run->options.eu_rom = eu_folder.c_str();
    run->options.frames = frames;
    return run;
  }

  LanguagePair pair{1};
  ScratchDir dir;
  std::string european, rom, eu_folder = dir.path + "/eu";
  FrameScript script;
};

// "--language fr" with a European folder composes the image, serves it and reports; without a window the pack is
// extracted and not written beside the settings.
TEST_F(SessionLanguageTest, AFrenchStartComposesAttachesAndReports) {
  std::string served, identity;
  script.at[2] = [&](kestrin_session *s) {
    served = kestrin_guest_language(s->guest);
    identity = s->identity_text;
  };
  kestrin_session_seam_frame(FrameScript::call, &script);
  auto run = french(5);
  const std::string settings = dir.file("settings.txt");
  std::snprintf(run->settings->path, sizeof run->settings->path, "%s", settings.c_str());
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_EQ(served, "fr");
  EXPECT_EQ(identity.rfind("language-fr@", 0), 0u) << identity;
  const std::vector<std::string> lines = run->lines_starting("kestrin: language fr, from the pack of the European ROM ");
  ASSERT_EQ(lines.size(), 1u) << run->err;
  EXPECT_EQ(lines[0].rfind("kestrin: language fr, from the pack of the European ROM " + pair.european_digest +
                               ", extracted from " + european + ": ",
                           0),
            0u)
      << lines[0];
  EXPECT_NE(lines[0].find("; the game looked up 0 texts in the language, 0 kept in English, 0 it lacks"),
            std::string::npos)
      << lines[0];
  EXPECT_FALSE(file_exists(dir.file("language-ages.pack")));
  EXPECT_STREQ(run->result.note, "");
}

// "--language-pack" names where the pack is written, and the next start reads it.
TEST_F(SessionLanguageTest, ThePackIsWrittenWhereItIsNamedAndReadNextTime) {
  const std::string pack = dir.file("fr.pack");
  auto first = french(2);
  first->options.language_pack = pack.c_str();
  ASSERT_EQ(first->run(), 0) << first->err;
  EXPECT_TRUE(file_exists(pack));
  auto again = french(2);
  again->options.eu_rom = nullptr;
  again->options.language_pack = pack.c_str();
  ASSERT_EQ(again->run(), 0) << again->err;
  EXPECT_EQ(again->lines_starting("kestrin: language fr, from the pack of the European ROM " +
                                  pair.european_digest + ", read from " + pack + ": ")
                .size(),
            1u)
      << again->err;

  // A pack that cannot be written: the note, and the game plays.
  auto unwritten = french(2);
  const std::string nowhere = dir.file("no-folder/fr.pack");
  unwritten->options.language_pack = nowhere.c_str();
  ASSERT_EQ(unwritten->run(), 0) << unwritten->err;
  const std::string note = unwritten->result.note;
  EXPECT_EQ(note.rfind("The language pack could not be written (", 0), 0u) << note;
  EXPECT_TRUE(unwritten->has_line("kestrin: " + note)) << unwritten->err;
}

// A route recorded in French names the language; replayed without it, the replay check refuses.
TEST_F(SessionLanguageTest, ARouteRecordedInFrenchCarriesTheLanguage) {
  const std::string route = dir.file("french.route");
  auto record = french(5);
  record->options.record = route.c_str();
  ASSERT_EQ(record->run(), 0) << record->err;
  kestrin_route read{};
  char message[256];
  ASSERT_EQ(kestrin_route_read(route.c_str(), &read, message, sizeof message), 0) << message;
  EXPECT_TRUE(kestrin_route_has_option(&read, "language-fr")) << read.options;
  kestrin_route_free(&read);
  SessionRun replay(rom);
  replay.options.play = route.c_str();
  EXPECT_EQ(replay.run(), 1);
  EXPECT_STREQ(replay.result.message,
               "the route was played in a language (fr): replay it with --language fr and its European ROM");
  auto in_french = french(5);
  in_french->options.play = route.c_str();
  EXPECT_EQ(in_french->run(), 0) << in_french->err;
}

// A savestate carries the language's identity: one taken with another pack's is refused by the container.
TEST_F(SessionLanguageTest, ASavestateOfAnotherPackIsRefused) {
  int saved = 0, loaded = -1;
  char loaded_message[256] = "";
  script.at[2] = [&](kestrin_session *s) {
    char message[256];
    saved = kestrin_session_save_state(s, message, sizeof message);
  };
  kestrin_session_seam_frame(FrameScript::call, &script);
  auto first = french(3);
  ASSERT_EQ(first->run(), 0) << first->err;
  ASSERT_EQ(saved, 1) << first->err;
  std::vector<uint8_t> state;
  {
    std::ifstream in(dir.file("ages.state"), std::ios::binary);
    state.assign(std::istreambuf_iterator<char>(in), {});
  }
  char identity[1101] = "";
  ASSERT_EQ(kestrin_state_mods(state.data(), state.size(), identity, sizeof identity), 0);
  EXPECT_EQ(std::string(identity).rfind("language-fr@", 0), 0u) << identity;

  // Another pack of the same image: one French text of its own.
  language_pack_ptr own(language_pack_new(1, pair.european_digest.c_str(), pair.us_game.digest.c_str()));
  const std::vector<uint8_t> text = zero_ended("Autre");
  ASSERT_EQ(language_pack_add(own.get(), 2, 0x0300, 0, text.data(), text.size()), 0);
  const std::string pack = dir.file("own.pack");
  char message[256];
  ASSERT_EQ(kestrin_language_pack_write(own.get(), pack.c_str(), message, sizeof message), 0) << message;
  script.at.clear();
  script.at[2] = [&](kestrin_session *s) { loaded = kestrin_session_load_state(s, loaded_message, sizeof loaded_message); };
  auto second = french(3);
  second->options.eu_rom = nullptr;
  second->options.language_pack = pack.c_str();
  ASSERT_EQ(second->run(), 0) << second->err;
  EXPECT_EQ(loaded, 0);
  EXPECT_STREQ(loaded_message, "Refused: the savestate was made with another set of mods and gameplay options");
}

// A failure at each of the language's steps, and after them: the start ends, the language session is stopped
// without its report, and nothing is written.
TEST_F(SessionLanguageTest, AFailureAtEachStepEndsWithoutTheReport) {
  const std::string pack = dir.file("fr.pack");
  for (int step : {5, 7, 8, 9, 22, 23}) {
    SCOPED_TRACE(step);
    kestrin_session_seam_fail_at(step);
    auto run = french(5);
    run->options.language_pack = pack.c_str();
    EXPECT_EQ(run->run(), 1);
    kestrin_session_seam_fail_at(0);
    EXPECT_EQ(run->result.message, "injected failure at step " + std::to_string(step));
    EXPECT_EQ(run->lines_starting("kestrin: core ").size(), step > 9 ? 1u : 0u) << run->err;
    EXPECT_TRUE(run->lines_starting("kestrin: language").empty()) << run->err;
    EXPECT_EQ(file_exists(pack), step > 5) << run->err;
    std::filesystem::remove(pack);
  }
}

// The text game in the Enhanced view: the compact text and the wide box lay its English out again, and the
// identity carries the layout's word.
class SessionLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    synthetic_add_text_routines(game);
    TestRom built;
    ASSERT_TRUE(game.place(built)) << game.error << built.error;
    synthetic_place_texts(built, {"wamw", "aiw\x01mai\x01wami\x01iaw\x01wamw mama\x01iii"});
    ASSERT_TRUE(built.finish()) << built.error;
    ASSERT_EQ(game.enroll(built.image), 0);
    identity = {};
    ASSERT_EQ(kestrin_rom_identify(built.image.data(), built.image.size(), &identity, nullptr, 0), 0);
    rom = dir.file("text.gbc");
    ASSERT_TRUE(write_bytes(rom, built.image));
  }
  void TearDown() override { kestrin_session_seam_frame(nullptr, nullptr); }
  std::string word_of(uint32_t pixels, uint32_t classic) const {
    const kestrin_text_layout layout{pixels, classic, 0, nullptr};
    char word[80];
    kestrin_language_layout_word(&layout, identity.kind, word, sizeof word);
    return word;
  }

  // An Enhanced game with the compact text that saves its state at its third frame: its identity text.
  std::string save_in_compact_text() {
    std::string identity_text;
    script.at.clear();
    script.at[2] = [&](kestrin_session *s) {
      char message[256];
      EXPECT_EQ(kestrin_session_save_state(s, message, sizeof message), 1) << message;
      kestrin_state_writer_settle(s->state_writer);
      identity_text = s->identity_text;
    };
    kestrin_session_seam_frame(FrameScript::call, &script);
    SessionRun compact(rom);
    compact.options.enhanced = 1;
    compact.options.text = 2;
    compact.options.frames = 3;
    EXPECT_EQ(compact.run(), 0) << compact.err;
    script.at.clear();
    return identity_text;
  }
  // The pause menu's load at the third frame of a Faithful launcher start without the compact text: its answer,
  // with its sentence in `message`.
  int load_from_faithful_menu(SessionRun &faithful, std::string &message) {
    int restarted = -1;
    script.at.clear();
    script.at[2] = [&](kestrin_session *s) {
      char said[256] = "";
      restarted = kestrin_session_load_state_or_restart(s, said, sizeof said);
      message = said;
    };
    kestrin_session_seam_frame(FrameScript::call, &script);
    kestrin_session_options launcher{};
    kestrin_session_defaults(&launcher);
    launcher.profile_allowed = 1;
    launcher.core = 2;
    faithful.options.launcher_options = &launcher;
    faithful.options.frames = 3;
    faithful.settings->aspect = 1;
    faithful.settings->profile = 0;
    faithful.settings->transitions = 0;
    faithful.settings->compact_text = 0;
    EXPECT_EQ(faithful.run(), 0) << faithful.err;
    faithful.options.launcher_options = nullptr;
    return restarted;
  }

  SyntheticGame game;
  kestrin_rom_identity identity{};
  ScratchDir dir;
  std::string rom;
  FrameScript script;
};

TEST_F(SessionLayoutTest, TheWideBoxReceivesTheLaidPagesAndTheIdentityItsWord) {
  std::vector<uint32_t> session_pages, guest_pages;
  std::string identity_text;
  script.at[2] = [&](kestrin_session *s) {
    uint32_t count = 0;
    const uint32_t *pairs = kestrin_language_session_laid_pages(s->language, &count);
    session_pages.assign(pairs, pairs + 2 * count);
    size_t given = 0;
    const uint32_t *held = kestrin_guest_text_box_pages(s->guest, &given);
    guest_pages.assign(held, held + 2 * given);
    identity_text = s->identity_text;
  };
  kestrin_session_seam_frame(FrameScript::call, &script);
  SessionRun run(rom);
  run.options.enhanced = 1;
  run.options.text = 2;
  run.options.text_box = 2;
  run.options.frames = 4;
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_FALSE(session_pages.empty()) << run.err;
  EXPECT_EQ(guest_pages, session_pages);
  EXPECT_EQ(identity_text, word_of(192, 0));
  EXPECT_EQ(run.lines_starting("kestrin: compact text: the en texts laid out again on 192 pixels a line, ").size(), 1u)
      << run.err;
}

// The compact text in the game's box has the short word; the classic text in the wide box the long one.
TEST_F(SessionLayoutTest, EachLayoutNamesItsWord) {
  struct Case {
    uint32_t text, text_box;
    std::string word;
  };
  const Case cases[] = {{2, 1, word_of(128, 0)}, {1, 2, word_of(192, 1)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    std::string identity_text;
    script.at[2] = [&](kestrin_session *s) { identity_text = s->identity_text; };
    kestrin_session_seam_frame(FrameScript::call, &script);
    SessionRun run(rom);
    run.options.enhanced = 1;
    run.options.text = c.text;
    run.options.text_box = c.text_box;
    run.options.frames = 3;
    ASSERT_EQ(run.run(), 0) << run.err;
    EXPECT_EQ(identity_text, c.word);
    EXPECT_EQ(c.word.rfind(c.text == 2 && c.text_box == 1 ? "text-compact@" : "text-classic-192x2@", 0), 0u);
  }
}

// A savestate carries the layout's word: loaded under another layout it is refused with the text's sentence.
TEST_F(SessionLayoutTest, ASavestateOfAnotherLayoutIsRefused) {
  int loaded = -1;
  std::string running_identity;
  char loaded_message[256] = "";
  const std::string saved_identity = save_in_compact_text();
  ASSERT_EQ(saved_identity, word_of(128, 0));

  script.at.clear();
  script.at[2] = [&](kestrin_session *s) {
    running_identity = s->identity_text;
    loaded = kestrin_session_load_state(s, loaded_message, sizeof loaded_message);
  };
  SessionRun wide(rom);
  wide.options.enhanced = 1;
  wide.options.text_box = 2;
  wide.options.frames = 3;
  ASSERT_EQ(wide.run(), 0) << wide.err;
  EXPECT_EQ(running_identity, word_of(192, 1));
  EXPECT_EQ(loaded, 0);
  char player[256], log[512];
  ASSERT_EQ(kestrin_state_text_refusal(saved_identity.c_str(), running_identity.c_str(), 1, 0, 0, player,
                                       sizeof player, log, sizeof log),
            1);
  EXPECT_STREQ(loaded_message, player);
  EXPECT_TRUE(wide.has_line(std::string("kestrin: ") + log)) << wide.err;
}

// The pause menu's load in a Faithful launcher start: the restart search plays Enhanced with the compact text,
// whose layout word is the savestate's, and asks for the restart.
TEST_F(SessionLayoutTest, TheRestartSearchFindsTheLayoutWordOfThePlayItTries) {
  save_in_compact_text();
  SessionRun faithful(rom);
  std::string message;
  EXPECT_EQ(load_from_faithful_menu(faithful, message), 1) << message << faithful.err;
  EXPECT_EQ(faithful.result.restart, 1u) << faithful.err;
  EXPECT_EQ(faithful.settings->profile, 1u);
  EXPECT_EQ(faithful.settings->compact_text, 1u);
}

// A Faithful game composes no layout: its image is the text game's 1 MiB, while the restart to the compact text
// runs the image composed to 2 MiB. A savestate of the compact text taken with the language's bank switched in
// (a bank past the first MiB) is whole for that image: the check of its core state before the restart runs on the
// image composed with the savestate's layout, asks the restart, and the restarted game loads it.
TEST_F(SessionLayoutTest, TheRestartsCoreStateIsCheckedOnTheImageComposedForItsLayout) {
  constexpr size_t mgba_rom_bank = 360;  // mGBA's ROM bank at 4000-7FFF in its own state (16 bits)
  constexpr uint16_t language_bank = 0x50;
  save_in_compact_text();
  const std::string state = dir.file("text.state");
  std::vector<uint8_t> bytes = read_bytes(state);
  const uint8_t *core_state = nullptr;
  size_t core_size = 0;
  ASSERT_EQ(kestrin_state_core_state(bytes.data(), bytes.size(), &core_state, &core_size), 0);
  ASSERT_GT(core_size, mgba_rom_bank + 2);
  const size_t bank_at = static_cast<size_t>(core_state - bytes.data()) + mgba_rom_bank;
  bytes[bank_at] = static_cast<uint8_t>(language_bank);
  bytes[bank_at + 1] = static_cast<uint8_t>(language_bank >> 8);
  ASSERT_TRUE(write_bytes(state, bytes));
  const std::vector<uint8_t> image = read_bytes(rom);
  ASSERT_EQ(image.size(), size_t{1} << 20);
  EXPECT_EQ(kestrin_state_core_loads(bytes.data(), bytes.size(), kestrin_core_kind_mgba, image.data(), image.size()),
            0);  // refused on the image the Faithful game runs

  SessionRun faithful(rom);
  std::string message;
  EXPECT_EQ(load_from_faithful_menu(faithful, message), 1) << message << faithful.err;
  EXPECT_EQ(faithful.result.restart, 1u) << faithful.err;
  EXPECT_TRUE(faithful.lines_starting("kestrin: the core refused").empty()) << faithful.err;
  EXPECT_TRUE(faithful.lines_starting("kestrin: no core could be made").empty()) << faithful.err;

  script.at.clear();
  SessionRun again(rom);
  again.options.enhanced = 1;
  again.options.text = 2;
  again.options.load_at_start = 1;
  again.options.frames = 3;
  ASSERT_EQ(again.run(), 0) << again.err;
  EXPECT_TRUE(again.has_line("kestrin: state loaded from " + state)) << again.err;
}

// The game's lookup of the text laid out again is served from the composed bank, and the report counts it.
TEST_F(SessionLayoutTest, TheGameLooksUpATextLaidOutAgain) {
  kestrin_language_text expected{};
  SyntheticRegisters served{};
  script.at[2] = [&](kestrin_session *s) {
    expected = kestrin_guest_language_lookup(kestrin_guest_rom(s->guest), 0x70, 4, 1);
    uint8_t *bank7 = kestrin_guest_wram_writable(s->guest, 7);
    bank7[synthetic_text_group - 0xD000] = 4;
    bank7[synthetic_text_index - 0xD000] = 1;
    EXPECT_TRUE(synthetic_call(s->core, game.call_number("text_lookup")));
  };
  script.at[8] = [&](kestrin_session *s) { served = synthetic_results(s->core); };
  kestrin_session_seam_frame(FrameScript::call, &script);
  SessionRun run(rom);
  run.options.enhanced = 1;
  run.options.text = 2;
  run.options.text_box = 2;
  run.options.frames = 9;
  ASSERT_EQ(run.run(), 0) << run.err;
  ASSERT_EQ(expected.verdict, kestrin_language_served);
  EXPECT_EQ(expected.laid_out, 1);
  EXPECT_EQ(served.a, expected.bank);
  EXPECT_EQ(served.h << 8 | served.l, expected.address);
  const std::vector<std::string> lines = run.lines_starting("kestrin: compact text: the en texts laid out again");
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_NE(lines[0].find("; the game looked up 1 text laid out again"), std::string::npos) << lines[0];
}

// A replayed route's text choices decide the layout composed at the start, whatever the options ask.
TEST_F(SessionLayoutTest, TheReplayedRoutesTextChoicesDecideTheLayout) {
  const std::string compact_route = dir.file("compact.route"), classic_route = dir.file("classic.route");
  for (const auto &[route, text] : {std::pair{compact_route, 2u}, std::pair{classic_route, 1u}}) {
    SessionRun record(rom);
    record.options.enhanced = 1;
    record.options.text = text;
    record.options.record = route.c_str();
    record.options.frames = 3;
    ASSERT_EQ(record.run(), 0) << record.err;
  }
  struct Case {
    const std::string *route;
    uint32_t text;
    std::string identity;
  };
  const Case cases[] = {{&compact_route, 1, word_of(128, 0)}, {&classic_route, 2, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(*c.route);
    std::string identity_text = "not started";
    script.at[1] = [&](kestrin_session *s) { identity_text = s->identity_text; };
    kestrin_session_seam_frame(FrameScript::call, &script);
    SessionRun replay(rom);
    replay.options.enhanced = 1;
    replay.options.text = c.text;
    replay.options.play = c.route->c_str();
    replay.options.frames = 2;
    ASSERT_EQ(replay.run(), 0) << replay.err;
    EXPECT_EQ(identity_text, c.identity);
  }
}

}  // namespace session_language
}  // namespace kestrin::test
