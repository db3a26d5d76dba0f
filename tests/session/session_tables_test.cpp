// A feature asked for whose fields the game's tables lack: one start line names the first absent field, the
// feature is not started and the game plays; --diagnostics lists each feature's state; a route that recorded such
// a feature is refused naming the field. The picture game and the synthetic game run with the game-state field
// taken out of their tables.
#include "session_fixture.h"

#include "guest/profile_features.h"
#include "support/fake_backend.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrin::test {
namespace session_tables {

// Opens the line printed for a feature that was asked for and cannot run. The tests count lines by
// this prefix and add a case's text to it for the whole line. The diagnostics lines begin
// differently, so they never count here.
const std::string cannot_run = "kestrin: Synthetic game: ";

// Each test gets its own folder, picture game and fake backend, with game_state absent unless the
// test puts it back.
class SessionTablesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    path = dir.file("picture.gbc");
    game.tables.game_state = kestrin_guest_absent;
    std::string why;
    ASSERT_TRUE(write_picture_game(game, path, why)) << why;
    table = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&table);
  }
  // The seam was given the address of a member, so it is cleared before the fixture is destroyed;
  // otherwise a later test's session could reach a dead table.
  void TearDown() override { kestrin_session_seam_backend(nullptr); }
  ScratchDir dir;
  SyntheticGame game;
  std::string path;
  kestrin_fake_backend fake;
  kestrin_backend table{};
};

TEST_F(SessionTablesTest, AFeatureWithoutItsFieldsSaysSoOnceAndIsNotStarted) {
  struct Case {
    const char *name;
    // A pointer to member lets one loop switch on a different option for each case.
    uint32_t kestrin_session_options::*option;
    const char *line;
  };
  const Case cases[] = {
      {"--continuous-transitions", &kestrin_session_options::continuous,
       "the continuous transitions cannot run: game_state is not in the tables"},
      {"--enhanced", &kestrin_session_options::enhanced,
       "the Enhanced world cannot run: game_state is not in the tables"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new run for each case keeps the first case's option and output out of the second.
    SessionRun run(path);
    run.options.*c.option = 1;
    run.options.frames = 30;
    ASSERT_EQ(run.run(), 0) << run.err;  // the rest of the game plays
    // The count and the exact text work together: a second refusal, even one for another feature,
    // would make the count 2.
    EXPECT_EQ(run.lines_starting(cannot_run).size(), 1u) << run.err;
    EXPECT_TRUE(run.has_line(cannot_run + c.line)) << run.err;
    // No start line of these may appear in either case, whichever option was asked for.
    for (const char *on :
         {"kestrin: continuous transitions on", "kestrin: Enhanced profile on screen", "kestrin: neighbour ghosts: "}) {
      EXPECT_TRUE(run.lines_starting(on).empty()) << on << "\n" << run.err;
    }
    EXPECT_EQ(run.result.enhanced, 0u);
  }
}

TEST_F(SessionTablesTest, DiagnosticsListEachFeaturesState) {
  SessionRun run(path);
  run.options.diagnostics = 1;
  run.options.frames = 5;
  ASSERT_EQ(run.run(), 0) << run.err;
  const std::string prefix = "kestrin: diagnostics of the tables: Synthetic game: ";
  // Tied to the feature count, so a feature that prints no line, or prints two, fails here.
  EXPECT_EQ(run.lines_starting(prefix).size(), static_cast<size_t>(kestrin_feature_count)) << run.err;
  EXPECT_TRUE(run.has_line(prefix + "the continuous transitions: game_state is not in the tables")) << run.err;
  EXPECT_TRUE(run.has_line(prefix + "the Enhanced world: game_state is not in the tables")) << run.err;
  // One absent field must leave features that do not need it available.
  EXPECT_TRUE(run.has_line(prefix + "the dark rooms: available")) << run.err;
  EXPECT_TRUE(run.lines_starting(cannot_run).empty()) << "nothing was asked: " << run.err;
}

TEST_F(SessionTablesTest, WithTheFieldTheViewStartsAsBefore) {
  // SetUp has already written the picture file, so only the tables change between this test and
  // the refusals above.
  game.tables.game_state = kestrin_guest_address(0xC0ED, 0);
  SessionRun run(path);
  run.options.enhanced = 1;
  run.options.frames = 5;
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_TRUE(run.lines_starting(cannot_run).empty()) << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: Enhanced profile on screen").size(), 1u) << run.err;
  EXPECT_EQ(run.result.enhanced, 1u);
}

TEST(SessionTablesRouteTest, ARouteWithTheTransitionsIsRefusedNamingTheField) {
  ScratchDir dir;
  SessionGame game;
  ASSERT_TRUE(game.ok);
  game.game.tables.game_state = kestrin_guest_absent;
  const std::string rom = dir.file("game.gbc");
  ASSERT_TRUE(write_bytes(rom, game.image));
  const std::string route = dir.file("r.route");
  // The digest is the game's own, so the route matches the game and the refusal can come from its
  // options line; the run itself sets no feature option.
  const std::string text = "kestrin-route 16\ngame ages\nrom_sha1 " + game.game.digest +
                           "\nsram_sha1 none\noptions continuous-transitions\ncore joypad-bouncing-off,mgba\n"
                           "inputs\n0 keys 00\n";
  ASSERT_TRUE(write_bytes(route, std::vector<uint8_t>(text.begin(), text.end())));
  SessionRun run(rom);
  run.options.play = route.c_str();
  run.options.frames = 5;
  // Unlike a feature asked for through the options, which is left out while the run still returns
  // 0, a route that needs it ends the run with 1.
  EXPECT_EQ(run.run(), 1) << run.err;
  EXPECT_STREQ(run.result.message,
               "the route was recorded with --continuous-transitions, which Synthetic game cannot run: game_state is "
               "not in the tables");
}

}  // namespace session_tables
}  // namespace kestrin::test
