// Savestates in a running session on mGBA (the synthetic game): F5 and F7, their refusals, a failing write, a
// damaged part, the restart from the pause menu and the load at a restart's first frame; the text game saved in
// the middle of a line with compact text and the host text box.
#include "session_fixture.h"

#include "core/core.h"
#include "game/file_names.h"
#include "game/state.h"
#include "guest/guest.h"
#include "session/session_route.h"
#include "session/session_state.h"
#include "guest/guest_text_box.h"
#include "core/core_mgba.h"
#include "core/core_sameboy.h"
#include "support/core_fixtures.h"
#include "support/failing_file_ops.h"
#include "support/fake_backend.h"
#include "support/synthetic_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kestrin::test {
namespace {

std::string fingerprint(kestrin_session *session) {
  char *text = nullptr;
  size_t length = 0;
  FILE *file = open_memstream(&text, &length);
  kestrin_guest_write_fingerprint(session->guest, session->core, 0, file);
  std::fclose(file);
  std::string line(text, length);
  std::free(text);
  return line;
}

struct Moment {
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> wram;
  bool operator==(const Moment &) const = default;
};

Moment moment(kestrin_session *session) {
  Moment m;
  const uint32_t *pixels = kestrin_core_pixels(session->core);
  m.pixels.assign(pixels, pixels + kestrin_core_width * kestrin_core_height);
  uint64_t size = 0;
  uint16_t bank = 0;
  const uint8_t *wram = kestrin_core_memory(session->core, kestrin_core_region_wram, &size, &bank);
  m.wram.assign(wram, wram + size);
  return m;
}

struct Said {
  int result = -1;
  std::string message;
};

// F5, and the wait for its write to be on the disk.
Said save(kestrin_session *session) {
  char message[256] = "stale";
  const int result = kestrin_session_save_state(session, message, sizeof message);
  kestrin_state_writer_settle(session->state_writer);
  return {result, message};
}
Said load(kestrin_session *session) {
  char message[256] = "stale";
  const int result = kestrin_session_load_state(session, message, sizeof message);
  return {result, message};
}
Said load_or_restart(kestrin_session *session) {
  char message[256] = "stale";
  const int result = kestrin_session_load_state_or_restart(session, message, sizeof message);
  return {result, message};
}

// A savestate of the running core with the session's identities, some of them replaced.
struct Made {
  const char *rom = nullptr;
  const char *identity = nullptr;
  std::vector<uint8_t> compact;
};
Made with_rom(const char *rom) {
  Made made;
  made.rom = rom;
  return made;
}
Made with_identity(const char *identity) {
  Made made;
  made.identity = identity;
  return made;
}
Made with_compact(std::vector<uint8_t> compact) {
  Made made;
  made.compact = std::move(compact);
  return made;
}
constexpr const char other_rom[] = "0123456789012345678901234567890123456789";
std::vector<uint8_t> make_state(kestrin_session *session, const Made &made) {
  kestrin_state_parts parts{};
  parts.game = session->game;
  parts.rom = made.rom ? made.rom : session->identity.sha1;
  parts.mods = made.identity ? made.identity : session->identity_text;
  parts.compact_text = made.compact.data();
  parts.compact_text_size = made.compact.size();
  uint8_t *bytes = nullptr;
  size_t size = 0;
  char message[256];
  if (kestrin_state_serialize(session->core, &parts, &bytes, &size, message, sizeof message) != 0) return {};
  std::vector<uint8_t> out(bytes, bytes + size);
  std::free(bytes);
  return out;
}

// ---- A damaged core state in a savestate that needs other Display choices

// The savestate with its core state (field 5) replaced, the container written again around it (whole).
std::vector<uint8_t> with_core_state(const std::vector<uint8_t> &state, const std::vector<uint8_t> &core_state) {
  size_t at = 13;
  const auto length_at = [&state](size_t pos) {
    return state[pos] | state[pos + 1] << 8 | state[pos + 2] << 16 | size_t{state[pos + 3]} << 24;
  };
  for (int field = 0; field < 4; ++field) at += 4 + length_at(at);
  std::vector<uint8_t> out(state.begin(), state.begin() + static_cast<long>(at));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(core_state.size() >> (8 * i)));
  out.insert(out.end(), core_state.begin(), core_state.end());
  out.insert(out.end(), state.begin() + static_cast<long>(at + 4 + length_at(at)), state.end());
  return out;
}

size_t checked_fields(kestrin_core *core, kestrin_core_seam_field *out, size_t capacity) {
#if KESTRIN_HAVE_SAMEBOY
  if (kestrin_core_kind(core) == kestrin_core_kind_sameboy) {
    return kestrin_core_sameboy_seam_state_fields(core, out, capacity);
  }
#endif
  return kestrin_core_mgba_seam_state_fields(core, out, capacity);
}

// The core state with the first of its checked fields (the adapter's list) set to all ones that a core of its
// kind made on the image refuses; empty when none is.
std::vector<uint8_t> with_refused_field(const std::vector<uint8_t> &core_state, int32_t kind,
                                        const std::vector<uint8_t> &image) {
  CorePtr probe = make_core(image, kind, 0);
  if (!probe) return {};
  std::vector<kestrin_core_seam_field> fields(checked_fields(probe.get(), nullptr, 0));
  checked_fields(probe.get(), fields.data(), fields.size());
  for (const kestrin_core_seam_field &f : fields) {
    std::vector<uint8_t> changed = core_state;
    std::fill_n(changed.begin() + static_cast<long>(f.offset), f.size, 0xFF);
    if (kestrin_core_load_state(probe.get(), changed.data(), changed.size()) != 0) return changed;
  }
  return {};
}

// A savestate of this game taken on a core of `kind` after 40 frames: on the session's own kind it is taken with
// continuous transitions (which this Faithful session lacks), on the other core with the session's identity; so
// either needs other Display choices. Its core state is replaced by `damage`'s.
enum class core_damage { none, one_byte_short, refused_field };
std::vector<uint8_t> taken_elsewhere(kestrin_session *session, int32_t kind, const std::vector<uint8_t> &image,
                                     core_damage damage) {
  CorePtr core = make_core(image, kind, 0);
  if (!core) return {};
  for (int frame = 0; frame < 40; ++frame) kestrin_core_run_frame(core.get());
  kestrin_state_parts parts{};
  parts.game = session->game;
  parts.rom = session->identity.sha1;
  parts.mods = kind == kestrin_core_kind(session->core) ? "continuous-transitions" : session->identity_text;
  uint8_t *bytes = nullptr;
  size_t size = 0;
  char message[256];
  if (kestrin_state_serialize(core.get(), &parts, &bytes, &size, message, sizeof message) != 0) return {};
  std::vector<uint8_t> state(bytes, bytes + size);
  std::free(bytes);
  std::vector<uint8_t> core_state(kestrin_core_state_size(core.get()));
  kestrin_core_save_state(core.get(), core_state.data(), core_state.size());
  if (damage == core_damage::one_byte_short) core_state.pop_back();
  if (damage == core_damage::refused_field) core_state = with_refused_field(core_state, kind, image);
  return core_state.empty() ? std::vector<uint8_t>{} : with_core_state(state, core_state);
}

std::vector<int32_t> kinds_built() {
  std::vector<int32_t> kinds;
  for (const int32_t kind : {kestrin_core_kind_sameboy, kestrin_core_kind_mgba}) {
    if (kestrin_core_kind_available(kind)) kinds.push_back(kind);
  }
  return kinds;
}

constexpr const char core_refused[] = "Refused: the core refused the guest state";

class SessionStateRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(game.ok);
    ASSERT_FALSE(dir.path.empty());
    rom = dir.file("game.gbc");
    state = dir.file("game.state");
    ASSERT_TRUE(write_bytes(rom, game.image));
    run = std::make_unique<SessionRun>(rom);
    run->options.swim_hold = 1;  // a guest for the fingerprint and the text parts
    kestrin_session_seam_frame(FrameScript::call, &frames);
  }
  void TearDown() override {
    kestrin_session_seam_frame(nullptr, nullptr);
    kestrin_session_seam_backend(nullptr);
    kestrin_session_seam_state_file_ops(nullptr);
  }
  // A fresh run of the image, 30 frames, F5 at frame 10 and F7 at frame 20: both must succeed.
  void save_then_load(const std::string &image) {
    Said saved, loaded;
    frames.at.clear();
    frames.at[10] = [&](kestrin_session *s) { saved = save(s); };
    frames.at[20] = [&](kestrin_session *s) { loaded = load(s); };
    run = std::make_unique<SessionRun>(image);
    run->options.swim_hold = 1;
    run->options.frames = 30;
    ASSERT_EQ(run->run(), 0) << run->err;
    EXPECT_EQ(saved.result, 1) << saved.message << run->err;
    EXPECT_EQ(loaded.result, 1) << loaded.message << run->err;
  }

  SessionGame game;
  ScratchDir dir;
  std::string rom, state;
  std::unique_ptr<SessionRun> run;
  FrameScript frames;
};

TEST_F(SessionStateRunTest, LoadingGivesBackTheSavedMomentAndWhatFollowedIt) {
  constexpr uint32_t save_at = 100, load_at = 300, follow = 120;
  std::string at_save, at_load;
  std::vector<Moment> after_save, after_load;
  Said saved, loaded;
  frames.at[save_at] = [&](kestrin_session *s) {
    saved = save(s);
    at_save = fingerprint(s);
  };
  frames.at[load_at] = [&](kestrin_session *s) {
    loaded = load(s);
    at_load = fingerprint(s);
  };
  for (uint32_t i = 1; i <= follow; ++i) {
    frames.at[save_at + i] = [&](kestrin_session *s) { after_save.push_back(moment(s)); };
    frames.at[load_at + i] = [&](kestrin_session *s) { after_load.push_back(moment(s)); };
  }
  run->options.frames = load_at + follow + 2;
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_EQ(saved.result, 1) << run->err;
  EXPECT_EQ(saved.message, "");
  EXPECT_EQ(loaded.result, 1) << run->err;
  EXPECT_EQ(loaded.message, "");
  EXPECT_FALSE(at_save.empty());
  EXPECT_EQ(at_load, at_save);
  ASSERT_EQ(after_save.size(), follow);
  ASSERT_EQ(after_load.size(), follow);
  for (uint32_t i = 0; i < follow; ++i) EXPECT_TRUE(after_load[i] == after_save[i]) << "frame " << i;
  EXPECT_TRUE(run->has_line("kestrin: state saved to " + state)) << run->err;
  EXPECT_TRUE(run->has_line("kestrin: state loaded from " + state)) << run->err;
}

// A ROM named with 251 bytes has a save of 255, the most a name holds, and one of 247 with ".gbc" a save of 251:
// F5 writes each one's savestate beside the save, the longer one's under a name fitted to the folder, and F7
// reads it back from there.
TEST_F(SessionStateRunTest, ALongNamedGamesSavestateIsWrittenAndReadUnderTheNameTheFolderTakes) {
  struct Case {
    std::string rom;
    std::string state;  // "": fitted
  };
  const Case cases[] = {{std::string(247, 'g') + ".gbc", std::string(247, 'g') + ".state"},
                        {std::string(251, 'g'), ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rom.size());
    const std::string long_rom = dir.file(c.rom);
    ASSERT_TRUE(write_bytes(long_rom, game.image));
    char long_save[kestrin_session_path_size], expected[kestrin_session_path_size];
    ASSERT_TRUE(kestrin_session_default_save_path(long_rom.c_str(), long_save, sizeof long_save));
    ASSERT_EQ(kestrin_file_beside_save(long_save, ".state", expected, sizeof expected), 0);
    const std::string name = std::filesystem::path(expected).filename();
    if (!c.state.empty()) {
      EXPECT_EQ(name, c.state);
    }
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.starts_with("ggg") && name.ends_with(".state")) << name;
    ASSERT_NO_FATAL_FAILURE(save_then_load(long_rom));
    EXPECT_TRUE(run->has_line("kestrin: state saved to " + std::string(expected))) << run->err;
    EXPECT_TRUE(run->has_line("kestrin: state loaded from " + std::string(expected))) << run->err;
  }
}

// The system's file operations with a slow sync: a write stays pending for a while.
int slow_sync(FILE *file) {
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  return kestrin_file_ops_system.sync(file);
}
const kestrin_file_ops slow_ops = [] {
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.sync = slow_sync;
  return ops;
}();

// F5 builds the container on the frame and hands it to the writer: while the first write is pending a second
// F5 waits and a third replaces it; F7 then loads the newest from memory; the end waits for the pending write,
// which leaves the newest on the disk.
TEST_F(SessionStateRunTest, F5IsWrittenOnTheWriterThreadsAndF7LoadsTheNewest) {
  kestrin_session_seam_state_file_ops(&slow_ops);
  std::vector<Said> saves;
  std::string newest, at_load;
  std::vector<uint8_t> on_disk_at_load;
  bool pending_at_load = false;
  for (const uint32_t frame : {10u, 11u, 12u}) {
    frames.at[frame] = [&](kestrin_session *s) {
      char message[256] = "stale";
      saves.push_back({kestrin_session_save_state(s, message, sizeof message), message});
      newest = fingerprint(s);
    };
  }
  frames.at[14] = [&](kestrin_session *s) {
    uint8_t *bytes = nullptr;
    size_t length = 0;
    pending_at_load = kestrin_state_writer_newest(s->state_writer, &bytes, &length) == 1;
    std::free(bytes);
    at_load = load(s).result == 1 ? fingerprint(s) : "";
  };
  run->options.frames = 20;
  ASSERT_EQ(run->run(), 0) << run->err;
  ASSERT_EQ(saves.size(), 3u);
  for (const Said &said : saves) {
    EXPECT_EQ(said.result, 1);
    EXPECT_EQ(said.message, "");
  }
  EXPECT_TRUE(pending_at_load);
  EXPECT_FALSE(newest.empty());
  EXPECT_EQ(at_load, newest);
  // The last F5's write, after the first's when the writer had taken it before the second came: the second was
  // replaced while it waited.
  const size_t written = run->lines_starting("kestrin: state saved to " + state).size();
  EXPECT_GE(written, 1u) << run->err;
  EXPECT_LE(written, 2u) << run->err;
  // The file holds the last F5's container: loaded in another run, it gives the same game.
  auto again = std::make_unique<SessionRun>(rom);
  again->options.swim_hold = 1;
  std::string reloaded;
  frames.at = {};
  frames.at[3] = [&](kestrin_session *s) { reloaded = load(s).result == 1 ? fingerprint(s) : ""; };
  again->options.frames = 5;
  ASSERT_EQ(again->run(), 0) << again->err;
  // The memory's hashes (the picture is drawn again only at the next frame).
  const auto memory = [](const std::string &line) { return line.substr(line.find('\t', line.find('\t') + 1)); };
  ASSERT_FALSE(reloaded.empty());
  EXPECT_EQ(memory(reloaded), memory(newest));
}

TEST_F(SessionStateRunTest, F5AndF7AreTheSessionsCommands) {
  kestrin_fake_backend fake;
  fake.events.push_back({20, {kestrin_event_command, 0, 0, kestrin_command_load_state}});
  fake.events.push_back({30, {kestrin_event_command, 0, 0, kestrin_command_save_state}});
  fake.events.push_back({40, {kestrin_event_command, 0, 0, kestrin_command_load_state}});
  const kestrin_backend backend = kestrin_fake_backend_table(&fake);
  kestrin_session_seam_backend(&backend);
  // The save's line comes when its write completes: waited for before the load.
  frames.at[35] = [](kestrin_session *s) { kestrin_state_writer_settle(s->state_writer); };
  run->options.frames = 50;
  ASSERT_EQ(run->run(), 0) << run->err;
  const std::vector<std::string> lines = run->lines_starting("kestrin: ");
  const std::vector<std::string> wanted = {"kestrin: no savestate file " + state, "kestrin: state saved to " + state,
                                           "kestrin: state loaded from " + state};
  std::vector<std::string> got;
  for (const std::string &line : lines) {
    if (line.find(state) != std::string::npos && line.find("F5/F7") == std::string::npos) got.push_back(line);
  }
  EXPECT_EQ(got, wanted) << run->err;
}

TEST_F(SessionStateRunTest, RefusalsLeaveTheGameRunning) {
  std::vector<Said> said;
  std::string before, after;
  frames.at[10] = [&](kestrin_session *s) { said.push_back(load(s)); };
  frames.at[20] = [&](kestrin_session *s) {
    // Another ROM's savestate: the container refuses it, whatever the Display choices.
    write_bytes(state, make_state(s, with_rom(other_rom)));
    before = fingerprint(s);
    said.push_back(load(s));
    said.push_back(load_or_restart(s));
    after = fingerprint(s);
  };
  frames.at[30] = [&](kestrin_session *s) {
    // A savestate taken on the other core. Without it in the build, the version text patched in place (both are
    // 13 characters): no core of that kind can check the state, which is then refused by the core's choice alone.
    std::vector<uint8_t> bytes = taken_elsewhere(s, kestrin_core_kind_sameboy, game.image, core_damage::none);
    if (bytes.empty()) {
      bytes = make_state(s, {});
      const std::string mgba = kestrin_core_version(s->core), other = "sameboy-1.0.3";
      ASSERT_EQ(mgba.size(), other.size());
      auto at = std::search(bytes.begin(), bytes.end(), mgba.begin(), mgba.end());
      ASSERT_NE(at, bytes.end());
      std::copy(other.begin(), other.end(), at);
    }
    write_bytes(state, bytes);
    said.push_back(load(s));
  };
  frames.at[35] = [&](kestrin_session *s) {
    // Taken with a mod and with the transitions: the mods are named, not the transitions' Display row.
    write_bytes(state, make_state(s, with_identity("continuous-transitions,guide@0123")));
    said.push_back(load(s));
    said.push_back(load_or_restart(s));
  };
  run->options.frames = 40;
  ASSERT_EQ(run->run(), 0) << run->err;
  ASSERT_EQ(said.size(), 6u);
  EXPECT_EQ(said[0].result, 0);
  EXPECT_EQ(said[0].message, "No savestate yet");
  EXPECT_EQ(said[1].result, 0);
  EXPECT_EQ(said[1].message, "Refused: the savestate was made with another ROM");
  EXPECT_EQ(said[2].result, 0);
  EXPECT_EQ(said[2].message, "Refused: the savestate was made with another ROM");
  EXPECT_EQ(before, after);
  EXPECT_EQ(said[3].result, 0);
  EXPECT_EQ(said[3].message,
            "Refused: taken on Accurate (SameBoy): choose Accurate in Display › Advanced › Core from the home screen");
  for (size_t i = 4; i < 6; ++i) {
    EXPECT_EQ(said[i].result, 0);
    EXPECT_EQ(said[i].message, "Refused: the savestate was made with another set of mods and gameplay options");
  }
  EXPECT_TRUE(
      run->has_line("kestrin: the savestate was made with another set of mods and gameplay options "
                    "(guide@0123, now none)"))
      << run->err;
  EXPECT_TRUE(run->has_line("kestrin: no savestate file " + state)) << run->err;
  EXPECT_EQ(run->lines_starting("kestrin: the savestate was made with another ROM (").size(), 2u) << run->err;
  EXPECT_EQ(run->lines_starting("kestrin: the savestate was taken on Accurate (SameBoy) (sameboy-1.0.3) and this "
                                "game runs on Fast (mGBA)")
                .size(),
            1u)
      << run->err;
  EXPECT_TRUE(run->lines_starting("kestrin: state loaded").empty()) << run->err;
}

TEST_F(SessionStateRunTest, AFailingWriteKeepsTheOldSavestate) {
  const std::vector<file_step> failing = {file_step::open, file_step::write, file_step::flush,
                                          file_step::sync, file_step::close, file_step::rename};
  std::vector<uint8_t> old_bytes;
  std::vector<Said> said;
  std::vector<std::vector<file_step>> steps;
  std::vector<std::vector<uint8_t>> kept;
  frames.at[10] = [&](kestrin_session *s) {
    kestrin_session_seam_state_file_ops(&failing_file_ops);  // failing nothing yet
    ASSERT_EQ(save(s).result, 1);
    old_bytes = read_bytes(state);
  };
  for (size_t i = 0; i < failing.size(); ++i) {
    frames.at[static_cast<uint32_t>(20 + i)] = [&, i](kestrin_session *s) {
      failing_step = failing[i];
      file_steps_run.clear();
      said.push_back(save(s));
      steps.push_back(file_steps_run);
      kept.push_back(read_bytes(state));
    };
  }
  run->options.frames = 30;
  ASSERT_EQ(run->run(), 0) << run->err;
  failing_step = file_step::none;
  ASSERT_EQ(said.size(), failing.size());
  for (size_t i = 0; i < failing.size(); ++i) {
    // F5 hands the container to the writer; the failure is the log's, when the write completes.
    EXPECT_EQ(said[i].result, 1) << i;
    EXPECT_EQ(said[i].message, "") << i;
    EXPECT_EQ(steps[i], file_steps_until(failing[i])) << i;
    EXPECT_EQ(kept[i], old_bytes) << i;
  }
  EXPECT_EQ(run->lines_starting("kestrin: cannot write " + state).size(), failing.size()) << run->err;
  EXPECT_EQ(temporaries_of(state, ".tmp"), 0);
}

// A savestate kept in another folder behind a link (a chain of two, one naming a file not there yet, one naming
// an older savestate): F5 writes the file the link names, the link stays, and F7 loads it back through the link.
TEST_F(SessionStateRunTest, ASavestateThatIsALinkIsWrittenThroughAndLoadsBack) {
  namespace fs = std::filesystem;
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> links;  // a link under the game's or the other folder, its target
    std::string named;                                       // the file written, under the other folder
    bool older = false;                                      // an older savestate there before F5
  };
  const std::vector<Case> cases = {
      {"a link into another folder, naming a file not there yet", {{"game.state", "@g.state"}}, "g.state"},
      {"a link naming an older savestate", {{"game.state", "@g.state"}}, "g.state", true},
      {"a chain of two", {{"game.state", "@mid.state"}, {"@mid.state", "far.state"}}, "far.state", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir other;
    const auto placed = [&](const std::string &name) {
      return name[0] == '@' ? other.file(name.substr(1)) : dir.file(name);
    };
    fs::remove(state);
    for (const auto &[link, to] : c.links) {
      fs::remove(placed(link));
      fs::create_symlink(to[0] == '@' ? placed(to) : to, placed(link));
    }
    const std::string named = other.file(c.named);
    const std::vector<uint8_t> older(64, 0xEE);
    if (c.older) {
      ASSERT_TRUE(write_bytes(named, older));
    }
    ASSERT_NO_FATAL_FAILURE(save_then_load(rom));
    EXPECT_TRUE(run->has_line("kestrin: state loaded from " + state)) << run->err;
    for (const auto &[link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(placed(link))) << link;
      EXPECT_EQ(fs::read_symlink(placed(link)).string(), to[0] == '@' ? placed(to) : to) << link;
    }
    const std::vector<uint8_t> written = read_bytes(named);
    EXPECT_GT(written.size(), older.size());
    EXPECT_EQ(written, read_bytes(state));
    EXPECT_EQ(temporaries_of(named, ".tmp"), 0);
    EXPECT_EQ(temporaries_of(state, ".tmp"), 0);
  }
}

TEST_F(SessionStateRunTest, ADamagedPartOnlyLogsItsLine) {
  Said loaded;
  frames.at[10] = [&](kestrin_session *s) {
    write_bytes(state, make_state(s, with_compact({0xEE, 0xEE, 0xEE})));
    loaded = load(s);
  };
  run->options.frames = 20;
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_EQ(loaded.result, 1);
  EXPECT_TRUE(run->has_line("kestrin: state loaded from " + state)) << run->err;
  EXPECT_TRUE(run->has_line("kestrin: the savestate's compact text's line is refused")) << run->err;
}

// A load ends a recording (a route replays from one start): the route is written up to the load, and the player,
// who would go on playing for it, is told where the game tells anything (a launcher game's notice over it; the
// log alone from the command line), as the home is after the game; a route that cannot be written says why.
TEST_F(SessionStateRunTest, ALoadStopsARecordingAndSaysSo) {
  // A route deep in folders: its notice gives up the path's middle, never the route's own name nor the reason.
  const std::string deep = dir.file(std::string(220, 'd'));
  std::filesystem::create_directories(deep);
  struct Case {
    const char *name;
    bool launcher, full_disk, deep;
  };
  const std::vector<Case> cases = {
      {"launcher game", true, false, false},
      {"command-line game", false, false, false},
      {"launcher game, full disk", true, true, false},
      {"a route deep in folders", true, false, true},
      {"a route deep in folders, full disk", true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record = c.deep ? deep + "/run.route" : dir.file("run.route");
    const std::string head =
        c.full_disk ? "The route recording ended at the state load; " : "The route recording ended at the state load: ";
    const std::string tail = c.full_disk ? std::string(" could not be written: ") + std::strerror(ENOSPC) : "";
    LauncherToasts launcher_menu;
    run = std::make_unique<SessionRun>(rom);
    run->options.swim_hold = 1;
    if (c.launcher) launcher_menu.give(*run);
    run->options.record = record.c_str();
    frames.at[10] = [&](kestrin_session *s) { ASSERT_EQ(save(s).result, 1); };
    frames.at[20] = [&](kestrin_session *s) {
      ASSERT_EQ(load(s).result, 1);
      EXPECT_EQ(s->recording, 0u);
    };
    frames.at[25] = [&](kestrin_session *s) { ASSERT_EQ(load(s).result, 1); };  // nothing more to tell
    run->options.frames = 30;
    const FailingSteps full(file_step::write, ENOSPC, c.full_disk ? -1 : 0);
    kestrin_session_seam_route_file_ops(&failing_file_ops);
    const int status = run->run();
    kestrin_session_seam_route_file_ops(nullptr);
    EXPECT_EQ(status, c.full_disk ? 1 : 0) << run->err;
    EXPECT_EQ(run->has_line("kestrin: route recording stopped by the state load, written to " + record), !c.full_disk)
        << run->err;
    EXPECT_TRUE(run->lines_starting("kestrin: route recording finished").empty()) << run->err;
    EXPECT_EQ(run->result.route_written, c.full_disk ? 0u : 1u);
    EXPECT_EQ(run->result.route_ended_at_load, c.full_disk ? 0u : 1u);
    if (!c.launcher) {
      EXPECT_TRUE(LauncherToasts::toasts.empty());
      continue;
    }
    ASSERT_EQ(LauncherToasts::toasts.size(), 1u);
    const std::string &told = LauncherToasts::toasts[0];
    if (!c.deep) {
      EXPECT_EQ(told, head + record + tail);
      continue;
    }
    EXPECT_LT(told.size(), kestrin_session_message_size);
    EXPECT_TRUE(told.starts_with(head)) << told;
    EXPECT_TRUE(told.ends_with("/run.route" + tail)) << told;
    EXPECT_NE(told.find("\xE2\x80\xA6"), std::string::npos) << told;
  }
}

// A launcher start as the restart needs it: the launcher's options template, and the pause menu's link.
struct LauncherStart {
  explicit LauncherStart(SessionRun &run) {
    kestrin_session_defaults(&launcher);
    launcher.profile_allowed = 1;
    launcher.core = 2;
    run.options.launcher_options = &launcher;
    run.settings->aspect = 1;
    run.settings->profile = 0;  // Display says Faithful, without the transitions
    run.settings->transitions = 0;
  }
  kestrin_session_options launcher{};
};

TEST_F(SessionStateRunTest, ThePauseMenusLoadRestartsWithTheDisplayChoicesNeeded) {
  LauncherStart start(*run);
  const std::string settings_path = dir.file("settings.txt");
  std::snprintf(run->settings->path, sizeof run->settings->path, "%s", settings_path.c_str());
  Said from_play, from_menu;
  uint32_t pause_link = 0;
  frames.at[10] = [&](kestrin_session *s) {
    // A savestate taken with continuous transitions, loaded into this Faithful session.
    write_bytes(state, make_state(s, with_identity("continuous-transitions")));
    s->pause = reinterpret_cast<kestrin_pause *>(&pause_link);  // the launcher's pause link
    from_play = load(s);
    EXPECT_EQ(s->restart_asked, 0u);
    from_menu = load_or_restart(s);
    s->pause = nullptr;
  };
  run->options.frames = 20;
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_EQ(from_play.result, 0);
  EXPECT_EQ(from_play.message,
            "Refused here: Load state in the menu starts the game again with the Display settings it needs");
  EXPECT_EQ(from_menu.result, 1);
  const std::string notice = "Display set to Enhanced and Continuous transitions On to load this savestate";
  EXPECT_EQ(run->result.restart, 1u);
  EXPECT_STREQ(run->result.restart_notice, notice.c_str());
  EXPECT_TRUE(run->has_line("kestrin: " + notice + ": the game starts again")) << run->err;
  EXPECT_EQ(run->settings->profile, 1u);
  EXPECT_EQ(run->settings->transitions, 1u);
  kestrin_state_display before{};
  std::memcpy(&before, run->result.display_before_restart, sizeof before);
  EXPECT_EQ(before.profile, 0);
  EXPECT_EQ(before.transitions, 0);
  const std::vector<uint8_t> stored = read_bytes(settings_path);
  EXPECT_NE(std::string(stored.begin(), stored.end()).find("transitions=on\n"), std::string::npos);
  EXPECT_TRUE(run->lines_starting("kestrin: state loaded").empty()) << run->err;
}

TEST_F(SessionStateRunTest, TheRestartsFirstFrameLoadsOrPutsDisplayBack) {
  // Taken here first, then loaded at the first frame of a second start.
  frames.at[50] = [&](kestrin_session *s) { ASSERT_EQ(save(s).result, 1); };
  run->options.frames = 60;
  ASSERT_EQ(run->run(), 0) << run->err;

  SessionRun second(rom);
  second.options.swim_hold = 1;
  second.options.load_at_start = 1;
  second.options.frames = 5;
  ASSERT_EQ(second.run(), 0) << second.err;
  EXPECT_TRUE(second.has_line("kestrin: state loaded from " + state)) << second.err;
  EXPECT_EQ(second.result.load_pending, 0u);

  // Refused after all: the Display choices come back and are stored.
  FrameScript damage;
  damage.at[0] = [&](kestrin_session *s) { write_bytes(state, make_state(s, with_rom(other_rom))); };
  kestrin_session_seam_frame(FrameScript::call, &damage);
  SessionRun third(rom);
  kestrin_state_display display{0, -1, 0, 0, 0, 1, 1, 2};
  third.options.load_at_start = 1;
  third.options.display = &display;
  third.options.frames = 5;
  third.settings->profile = 1;
  third.settings->view = 2;
  ASSERT_EQ(third.run(), 0) << third.err;
  EXPECT_TRUE(
      third.has_line("kestrin: the savestate is refused after all (Refused: the savestate was made with "
                     "another ROM): Display's choices put back as they were"))
      << third.err;
  EXPECT_EQ(third.settings->profile, 0u);
  EXPECT_EQ(third.settings->view, 1u);
  EXPECT_EQ(third.settings->far_fixed, 1u);
  EXPECT_EQ(third.settings->screen_margin, 2u);
}

TEST_F(SessionStateRunTest, ARestartedGameOffersNoSecondRestartForTheSameChoices) {
  LauncherStart start(*run);
  run->options.load_at_start = 1;
  run->settings->profile = 1;
  run->settings->transitions = 1;  // Display already says what the savestate needs; the session still lacks it
  Said from_menu;
  frames.at[0] = [&](kestrin_session *s) {
    write_bytes(state, make_state(s, with_identity("continuous-transitions")));
  };
  frames.at[10] = [&](kestrin_session *s) { from_menu = load_or_restart(s); };
  run->options.frames = 20;
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_EQ(from_menu.result, 0);
  EXPECT_EQ(from_menu.message, "Refused: taken in Enhanced: choose Enhanced in Display's Profile from the home screen");
  EXPECT_EQ(run->result.restart, 0u);
}

// What one launcher game saw of a savestate that needs other Display choices, loaded at frame 10 by F7's
// operation and then by the pause menu's.
struct ElsewhereSeen {
  bool made = false;
  Said from_play, from_menu;
  uint32_t restart_asked = 1;
  std::string before, after;                             // the game's fingerprint around the two loads
  std::vector<uint8_t> settings_before, settings_after;  // settings.txt around them
  uint8_t counter_at_load = 0, counter_later = 0;        // the game's frame counter then and 10 frames on
  uint8_t counted() const { return static_cast<uint8_t>(counter_later - counter_at_load); }
};

// A refused core state: both loads say the damaged file's sentence, no restart is asked, settings.txt stays byte
// for byte as it was and the game in play goes on from where it was; a whole one restarts the game, which then
// loads it at its first frame. On each core the test build has, the savestate taken on each.
TEST_F(SessionStateRunTest, ACoreStateThatWouldBeRefusedIsRefusedBeforeTheRestart) {
  const std::string settings_path = dir.file("settings.txt");
  for (const int32_t running : kinds_built()) {
    uint8_t counted_without_load = 0;  // what the game counts in 10 frames when the menu's load only asks a restart
    for (const int32_t taken : kinds_built()) {
      for (const core_damage damage : {core_damage::none, core_damage::one_byte_short, core_damage::refused_field}) {
        SCOPED_TRACE("running " + std::to_string(running) + ", taken on " + std::to_string(taken) + ", damage " +
                     std::to_string(static_cast<int>(damage)));
        std::remove(state.c_str());
        run = std::make_unique<SessionRun>(rom);
        run->options.swim_hold = 1;
        LauncherStart start(*run);
        start.launcher.core = 0;  // the settings' core, which the Display search may change
        run->options.core = 0;
        run->settings->core = running;
        std::snprintf(run->settings->path, sizeof run->settings->path, "%s", settings_path.c_str());
        ASSERT_EQ(kestrin_settings_store(run->settings.get()), 1);
        ElsewhereSeen seen;
        uint32_t pause_link = 0;
        frames.at = {};
        frames.at[10] = [&](kestrin_session *s) {
          const std::vector<uint8_t> elsewhere = taken_elsewhere(s, taken, game.image, damage);
          seen.made = !elsewhere.empty() && write_bytes(state, elsewhere);
          seen.settings_before = read_bytes(settings_path);
          seen.before = fingerprint(s);
          seen.counter_at_load = kestrin_guest_wram(s->guest, 0)[session_frame_counter - 0xC000];
          s->pause = reinterpret_cast<kestrin_pause *>(&pause_link);  // the launcher's pause link
          seen.from_play = load(s);
          seen.from_menu = load_or_restart(s);
          s->pause = nullptr;
          seen.restart_asked = s->restart_asked;
          seen.after = fingerprint(s);
          seen.settings_after = read_bytes(settings_path);
        };
        frames.at[20] = [&](kestrin_session *s) {
          seen.counter_later = kestrin_guest_wram(s->guest, 0)[session_frame_counter - 0xC000];
        };
        run->options.frames = 25;
        ASSERT_EQ(run->run(), 0) << run->err;
        ASSERT_TRUE(seen.made) << "no savestate made";
        EXPECT_TRUE(run->lines_starting("kestrin: state loaded").empty()) << run->err;
        if (damage == core_damage::none) {
          EXPECT_EQ(seen.from_play.result, 0);
          EXPECT_EQ(seen.from_play.message,
                    "Refused here: Load state in the menu starts the game again with the Display settings it needs");
          EXPECT_EQ(seen.from_menu.result, 1) << seen.from_menu.message << run->err;
          EXPECT_EQ(seen.restart_asked, 1u);
          EXPECT_NE(seen.settings_after, seen.settings_before);
          counted_without_load = seen.counted();
          if (taken == running) continue;  // its restart plays in Enhanced with the transitions: not this game
          // The restarted game, on the core Display now names, loads it at its first frame.
          SessionRun restarted(rom);
          restarted.options.swim_hold = 1;
          restarted.options.core = 0;
          *restarted.settings = *run->settings;
          restarted.options.load_at_start = 1;
          restarted.options.frames = 5;
          frames.at = {};
          ASSERT_EQ(restarted.run(), 0) << restarted.err;
          EXPECT_TRUE(restarted.has_line("kestrin: state loaded from " + state)) << restarted.err;
          continue;
        }
        EXPECT_EQ(seen.from_play.result, 0);
        EXPECT_EQ(seen.from_play.message, core_refused);
        EXPECT_EQ(seen.from_menu.result, 0);
        EXPECT_EQ(seen.from_menu.message, core_refused);
        EXPECT_EQ(seen.restart_asked, 0u);
        EXPECT_EQ(run->result.restart, 0u);
        EXPECT_FALSE(seen.settings_before.empty());
        EXPECT_EQ(seen.settings_after, seen.settings_before);
        EXPECT_EQ(read_bytes(settings_path), seen.settings_before);
        EXPECT_EQ(seen.after, seen.before);
        EXPECT_GT(seen.counted(), 0);
        EXPECT_EQ(seen.counted(), counted_without_load);
        EXPECT_EQ(run->result.frames, 25u);
        EXPECT_EQ(run->lines_starting("kestrin: the core refused the guest state (").size(), 2u) << run->err;
      }
    }
  }
}

// The load at a restart's first frame refuses a damaged core state before anything changes: the game goes on as
// one that loaded nothing, and Display is put back.
TEST_F(SessionStateRunTest, TheFirstFrameLoadRefusesADamagedCoreStateAndPutsDisplayBack) {
  const std::string settings_path = dir.file("settings.txt");
  for (const int32_t kind : kinds_built()) {
    SCOPED_TRACE(kind);
    std::vector<Moment> plain, refused;
    for (const bool load_first : {false, true}) {
      std::remove(state.c_str());
      SessionRun second(rom);
      second.options.swim_hold = 1;
      second.options.core = static_cast<uint32_t>(kind) + 1;
      kestrin_state_display display{0, kind, 0, 0, 0, 1, 1, 2};
      second.options.load_at_start = load_first ? 1 : 0;
      second.options.display = &display;
      second.settings->view = 2;
      std::snprintf(second.settings->path, sizeof second.settings->path, "%s", settings_path.c_str());
      frames.at = {};
      frames.at[0] = [&](kestrin_session *s) {
        std::vector<uint8_t> core_state(kestrin_core_state_size(s->core));
        kestrin_core_save_state(s->core, core_state.data(), core_state.size());
        core_state = with_refused_field(core_state, kind, game.image);
        ASSERT_FALSE(core_state.empty());
        write_bytes(state, with_core_state(make_state(s, {}), core_state));
      };
      for (uint32_t f = 1; f <= 5; ++f) {
        frames.at[f] = [&, load_first](kestrin_session *s) { (load_first ? refused : plain).push_back(moment(s)); };
      }
      second.options.frames = 6;
      ASSERT_EQ(second.run(), 0) << second.err;
      if (!load_first) continue;
      EXPECT_TRUE(
          second.has_line("kestrin: the savestate is refused after all (Refused: the core refused the guest "
                          "state): Display's choices put back as they were"))
          << second.err;
      EXPECT_TRUE(second.lines_starting("kestrin: state loaded").empty()) << second.err;
      EXPECT_EQ(second.settings->view, 1u);
      EXPECT_EQ(second.settings->screen_margin, 2u);
    }
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_TRUE(refused == plain) << "the refused load changed the game";
  }
}

// The text game (the kit's) in a session: its line routine stopped at a gate before the sixth character of a
// 20-character line, with the host text box holding the line before it, and compact text and the box armed on
// the session's guest.
class SessionTextStateRunTest : public testing::Test {
 protected:
  static constexpr uint32_t gate_opened = 31, line_done = 40;
  void SetUp() override {
    synthetic_add_text_routines(game);
    TestRom built;
    ASSERT_TRUE(game.place(built)) << game.error << built.error;
    offsets = synthetic_place_texts(built, {"wamw", "aiw mai wami iaw ama"});
    ASSERT_TRUE(built.finish()) << built.error;
    ASSERT_EQ(game.enroll(built.image), 0);
    ASSERT_FALSE(dir.path.empty());
    rom = dir.file("text.gbc");
    ASSERT_TRUE(write_bytes(rom, built.image));
    run = std::make_unique<SessionRun>(rom);
    run->options.diagnostics = 1;  // a guest with nothing armed on it but the text aids below
    kestrin_session_seam_frame(FrameScript::call, &frames);
    frames.at[1] = [](kestrin_session *s) {
      EXPECT_EQ(kestrin_guest_arm_text_box(s->guest, 128), 0);
      EXPECT_EQ(kestrin_guest_arm_compact_text(s->guest), 0);
    };
    frames.at[10] = [this](kestrin_session *s) {
      uint8_t *bank7 = kestrin_guest_wram_writable(s->guest, 7);
      std::memset(bank7, 0, 0x1000);
      bank7[synthetic_text_routine_state - 0xD000] = 2;
      bank7[synthetic_text_first_tile - 0xD000] = 0x40;
      *wram0(s, synthetic_text_state) = 1;
      *wram0(s, synthetic_text_box_flag) = 0;
      *wram0(s, synthetic_text_gate_at) = 0xFF;
      EXPECT_TRUE(synthetic_call(s->core, game.call_number("select_bank7")));
    };
    frames.at[12] = [this](kestrin_session *s) { line(s, 0); };
    frames.at[16] = [this](kestrin_session *s) {
      // The box's copy request: the line's tiles to the box's first line.
      const uint16_t routine = game.address("text_request");
      const uint8_t stub[] = {0xCD,
                              static_cast<uint8_t>(routine),
                              static_cast<uint8_t>(routine >> 8),
                              0,
                              synthetic_text_tiles >> 8,
                              0x00,
                              0,
                              0x94,
                              0x00,
                              31,
                              0xC9};
      std::memcpy(wram0(s, synthetic_text_request_stub), stub, sizeof stub);
      EXPECT_TRUE(synthetic_call(s->core, game.call_number("request_caller")));
    };
    frames.at[20] = [this](kestrin_session *s) {
      *wram0(s, synthetic_text_gate_at) = 5;
      *wram0(s, synthetic_text_gate) = 0;
      line(s, 1);
    };
  }
  void TearDown() override { kestrin_session_seam_frame(nullptr, nullptr); }
  static uint8_t *wram0(kestrin_session *s, uint16_t address) {
    return kestrin_guest_wram_writable(s->guest, 0) + (address - 0xC000);
  }
  void line(kestrin_session *s, size_t i) {
    EXPECT_TRUE(synthetic_call(s->core, game.call_number("text_line"),
                               {.h = static_cast<uint8_t>(offsets[i] >> 8), .l = static_cast<uint8_t>(offsets[i])}));
  }
  // The line's composed tiles and per-position bytes in the work area.
  static std::vector<uint8_t> composed(kestrin_session *s) {
    const uint8_t *bank7 = kestrin_guest_wram(s->guest, 7);
    std::vector<uint8_t> out(bank7 + (synthetic_text_tiles - 0xD000), bank7 + (synthetic_text_tiles - 0xD000) + 512);
    out.insert(out.end(), bank7 + (synthetic_text_positions - 0xD000),
               bank7 + (synthetic_text_positions - 0xD000) + 80);
    return out;
  }
  SyntheticGame game;
  std::vector<uint16_t> offsets;
  ScratchDir dir;
  std::string rom;
  std::unique_ptr<SessionRun> run;
  FrameScript frames;
};

TEST_F(SessionTextStateRunTest, ASavestateMidLineBringsBackTheTextPartsAndTheLineCompletes) {
  Said saved, loaded;
  std::vector<uint8_t> without_load, after_load;
  uint8_t index_at_save = 0;
  bool box_line_after_load = false;
  kestrin_compact_counts counts{};
  frames.at[30] = [&](kestrin_session *s) {
    index_at_save = *wram0(s, synthetic_text_line_index);
    saved = save(s);
  };
  frames.at[gate_opened] = [&](kestrin_session *s) { *wram0(s, synthetic_text_gate) = 1; };
  frames.at[line_done] = [&](kestrin_session *s) {
    without_load = composed(s);
    loaded = load(s);
    box_line_after_load = kestrin_guest_text_box_line(s->guest, 1)->present != 0;
  };
  frames.at[line_done + 1] = [&](kestrin_session *s) { *wram0(s, synthetic_text_gate) = 1; };
  frames.at[line_done + 10] = [&](kestrin_session *s) {
    after_load = composed(s);
    kestrin_guest_compact_counts(s->guest, &counts);
  };
  run->options.frames = line_done + 11;
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_EQ(index_at_save, 5);  // waiting before the sixth character
  EXPECT_EQ(saved.result, 1) << run->err;
  EXPECT_EQ(loaded.result, 1) << run->err;
  EXPECT_TRUE(box_line_after_load);
  ASSERT_EQ(without_load.size(), 592u);
  EXPECT_NE(without_load, std::vector<uint8_t>(592, 0));
  EXPECT_EQ(after_load, without_load);
  EXPECT_EQ(counts.states_loaded, 1u);
  EXPECT_EQ(counts.characters, 44u);  // 4 and 20 without the load, the loaded line's 20 again after it
  EXPECT_EQ(run->lines_starting("kestrin: the savestate's").size(), 0u) << run->err;
}

}  // namespace
}  // namespace kestrin::test
