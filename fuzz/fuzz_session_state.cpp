// Fuzz target: a real session savestate with damaged blocks, loaded through the session's load path into a
// running session, and a second of play after it. The session: the fixture world (as a known game) in the
// Enhanced view (medium: its block records the surface) with continuous transitions and a mod whose storage holds a
// slot, on mGBA, windowless. The savestate: F5 of such a session while Link crosses from a room into the next, made
// once per process.
//
// Each input edits the savestate's blocks (the view's block, the mods' part, the transitions' chunk, the compact
// text and the text box: fields 6 to 10 of the container), writes it where the session keeps its savestate, and
// loads it at the fourth frame of a fresh session with F7's operation or the pause menu's (which may ask for a
// restart), then plays 30 frames walking and 30 standing. What holds:
// - no load asks for a restart or changes a Display choice in the settings, unless the edits made a view block
//   that records another surface (what a block taken there records);
// - a refused load answers a sentence beginning "Refused: " and changes nothing: the core's state, the camera's
//   states and the mods' storage as they were;
// - a load taken: after the second of play the camera follows Link (its horizontal state takes the observations
//   of the frames after the load: the last two frames' states differ), Link stands inside his room once the game
//   is at rest, and every slot of the mods' storage, as kept and as written to the disk, is one the mod can read;
// - a load of a savestate whose container the edits cut (inside a field) is refused as truncated, and the
//   savestate as taken (an input without edits) loads.
//
// Input: byte 0: bit 0 the pause menu's load, else F7's; then edits of four bytes each:
//   byte 0: the field (low three bits modulo 5, plus 6) and the kind (bits 3-4): 0 the byte at the offset XORed
//           with the value, 1 the byte set to the value, 2 the field cut to the offset (the container written
//           again around it: a shorter block), 3 the file cut at the offset within the field (a damaged file);
//   bytes 1-2: the offset, little-endian, modulo the field's length (plus one for the cuts);
//   byte 3: the value.
// A field that is empty takes no edit but the cuts of the file, which then cut at its start.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/core.h"
#include "engine/mods/mod.h"
#include "engine/mods/mod_session.h"
#include "engine/mods/mod_set.h"
#include "engine/mods/mod_store.h"
#include "game/state.h"
#include "guest/guest.h"
#include "session/session.h"
#include "session/session_options.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "support/fake_backend.h"
#include "support/fixture_world.h"
#include "view/view.h"
#include "view/view_state.h"
#include "world/camera.h"
#include "world/room_transition.h"

namespace {

using namespace kestrin::test;
using bytes = std::vector<uint8_t>;

constexpr uint32_t key_right = 1;
constexpr uint32_t load_frame = 4, walk_frames = 30, rest_frames = 30;
constexpr uint32_t run_frames = load_frame + 1 + walk_frames + rest_frames;
constexpr int first_block = 6, block_count = 5, field_count = 10;
constexpr uint8_t world_playing = 2;      // the transition state of normal play
constexpr uint16_t active_file = 0xFFB8;  // HRAM: the save file in play, as the mods read it
constexpr int room_width = 160, room_height = 128;

[[noreturn]] void fail(const char *what, const std::string &log) {
  std::fprintf(stderr, "fuzz_session_state: %s\n--- the session's log ---\n%s\n", what, log.c_str());
  __builtin_trap();
}

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The container's fields after its 13-byte header, as the writer lays them out.
struct container {
  std::array<bytes, field_count> fields;
};

container split(const bytes &state) {
  container out;
  size_t at = 13;
  for (bytes &field : out.fields) {
    const size_t length = state[at] | state[at + 1] << 8 | state[at + 2] << 16 | size_t{state[at + 3]} << 24;
    field.assign(state.begin() + static_cast<long>(at + 4), state.begin() + static_cast<long>(at + 4 + length));
    at += 4 + length;
  }
  return out;
}

bytes join(const bytes &header, const container &c) {
  bytes out(header);
  for (const bytes &field : c.fields) {
    const uint32_t length = static_cast<uint32_t>(field.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    out.insert(out.end(), field.begin(), field.end());
  }
  return out;
}

// The process's world: the fixture game in a scratch folder with its mod, the storage the session starts from,
// and the savestate the inputs edit.
struct world {
  FixtureWorld game{crossing()};
  std::string folder, rom, store, state, sav, mod;
  std::string store_bytes;  // the storage file every run starts from
  bytes savestate;
  kestrin_session_options launcher{};

  static WorldStart crossing() {
    WorldStart start;
    start.x = 0x88;           // near the right edge: Link crosses soon after he walks
    start.status_bar = true;  // with the items: the aids, which arm the game's calls the mods need
    start.items = true;
    return start;
  }

  world() {
    if (!game.ok()) fail(("the fixture world: " + game.error).c_str(), "");
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-fuzz-session-XXXXXX").string();
    if (!mkdtemp(pattern.data())) fail("no scratch folder", "");
    folder = pattern;
    rom = folder + "/world.gbc";
    // With mods the game's files are the ".mods" ones.
    store = folder + "/world.mods.store";
    state = folder + "/world.mods.state";
    sav = folder + "/world.mods.sav";
    mod = folder + "/mods/keeper";
    write_text(rom, std::string(game.rom.image.begin(), game.rom.image.end()));
    std::filesystem::create_directories(mod);
    write_text(mod + "/main.lua", "mod.description('keeps a count')\n");
    // The mods follow the game's file routine and the file in play.
    kestrin_guest_table_set &tables = game.game.tables;
    tables.file_routine = game.game.guest_address(synthetic_routine_name(Routine::save));
    tables.active_file = kestrin_guest_address(active_file, 0);
    const std::string slot = "{s5:counti3;}";
    store_bytes = "kestrin-mod-storage 1\nslot keeper 0 " + std::to_string(slot.size()) + "\n" + slot + "\n";
    kestrin_session_defaults(&launcher);
    launcher.profile_allowed = 1;
    launcher.core = 2;
    take_savestate();
  }
  ~world() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  world(const world &) = delete;
  world &operator=(const world &) = delete;

  // F5 while Link crosses into the next room, the transition taken over.
  void take_savestate() {
    kestrin_fake_backend fake;
    fake.events.push_back({30, {kestrin_event_button, key_right, 1, 0}});
    const kestrin_backend table = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&table);
    struct saving {
      int saved = 0;
      uint32_t crossing_frames = 0;
    } s;
    kestrin_session_seam_frame(
        [](void *user, kestrin_session *session, uint32_t) {
          auto *s = static_cast<saving *>(user);
          if (s->saved || !session->transitions || !session->transitions->crossing) return;
          if (++s->crossing_frames < 6) return;
          char message[256];
          s->saved = kestrin_session_save_state(session, message, sizeof message);
          kestrin_state_writer_settle(session->state_writer);
        },
        &s);
    const std::string log = run_session(300, nullptr, nullptr);
    kestrin_session_seam_frame(nullptr, nullptr);
    kestrin_session_seam_backend(nullptr);
    const std::string text = read_text(state);
    savestate.assign(text.begin(), text.end());
    if (!s.saved || savestate.empty()) fail("no savestate taken while Link crosses", log);
  }

  // One session of `frames` frames on the files as they stand; its log.
  std::string run_session(uint32_t frames, kestrin_settings *settings_out, kestrin_session_result *result_out) {
    write_text(store, store_bytes);
    unlink(sav.c_str());
    kestrin_session_options options{};
    kestrin_session_defaults(&options);
    options.rom = rom.c_str();
    options.no_window = 1;
    options.core = 2;
    options.enhanced = 1;
    options.view = 2;
    options.ghosts = 2;  // one
    options.continuous = 1;
    options.mods[0] = mod.c_str();
    options.mod_count = 1;
    options.frames = frames;
    options.launcher_options = &launcher;
    kestrin_settings settings{};
    kestrin_settings_defaults(&settings);
    settings.profile = 1;  // Display as the session plays: Enhanced, medium, continuous transitions
    settings.view = 1;
    settings.transitions = 1;
    kestrin_session_result result{};
    const std::string log = captured([&] { kestrin_session_run(&options, &settings, &result); });
    if (settings_out) *settings_out = settings;
    if (result_out) *result_out = result;
    return log;
  }

  // Standard error while `run` runs.
  template <typename Run>
  std::string captured(Run run) {
    const std::string path = folder + "/log.txt";
    std::fflush(stderr);
    const int saved = dup(2);
    FILE *file = std::fopen(path.c_str(), "wb");
    if (saved < 0 || !file) fail("standard error cannot be caught", "");
    dup2(fileno(file), 2);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(file);
    return read_text(path);
  }
};

// The savestate with the input's edits; whether an edit cut the file.
bytes edited(const world &w, const uint8_t *data, size_t size, bool *cut_file) {
  *cut_file = false;
  container c = split(w.savestate);
  const bytes header(w.savestate.begin(), w.savestate.begin() + 13);
  size_t cut_at = 0;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const int n = first_block + (data[i] & 7) % block_count;
    const uint32_t kind = (data[i] >> 3) & 3, offset = data[i + 1] | data[i + 2] << 8;
    const uint8_t value = data[i + 3];
    bytes &field = c.fields[static_cast<size_t>(n - 1)];
    if (kind == 3) {
      // Inside the field: after its length's first byte, before its last byte.
      size_t at = 13;
      for (int k = 0; k < n - 1; ++k) at += 4 + c.fields[static_cast<size_t>(k)].size();
      cut_at = at + 1 + offset % (field.size() + 3);
      *cut_file = true;
      break;
    }
    if (kind == 2) {
      field.resize(offset % (field.size() + 1));
    } else if (!field.empty()) {
      uint8_t &b = field[offset % field.size()];
      b = kind == 0 ? static_cast<uint8_t>(b ^ value) : value;
    }
  }
  bytes out = join(header, c);
  if (*cut_file) out.resize(cut_at);
  return out;
}

// Whether the savestate's view block, its layout whole, records another surface than the session's: edits that
// make one (the "SIZE" record's numbers) make a block taken on that surface, which Display's choices may show.
bool another_surface(const bytes &state) {
  const uint8_t *block = nullptr;
  size_t length = 0;
  uint32_t width = 0, height = 0;
  return kestrin_state_host_state(state.data(), state.size(), &block, &length) == 0 && block &&
         kestrin_enhanced_view_state_surface(block, length, &width, &height) && (width != 384 || height != 216);
}

struct observed {
  bool menu = false;  // the pause menu's load, else F7's
  int loaded = -1;
  std::string message;
  bytes core_before, core_after;
  kestrin_e11_state camera_before{}, camera_after{}, camera_last{}, camera_previous{};
  uint32_t changes_before = 0, changes_after = 0;
  uint32_t restart_asked = 0;
  uint8_t transition_state = 0;
  int link_x = 0, link_y = 0;
  bool slots_readable = true;
  std::string storage_kept;  // the storage as the mods keep it, without live values
};

bytes core_state(kestrin_core *core) {
  bytes out(kestrin_core_state_size(core));
  if (kestrin_core_save_state(core, out.data(), out.size()) != 0) out.clear();
  return out;
}

kestrin_e11_state camera_of(const kestrin_session *session) {
  const kestrin_e11_state *state = kestrin_enhanced_camera_state(kestrin_enhanced_view_camera(session->view));
  return state ? *state : kestrin_e11_state{};
}

bool same_camera(const kestrin_e11_state &a, const kestrin_e11_state &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every slot the mods keep, read by its mod's storage codec; and the storage as it goes to the disk.
void look_at_storage(kestrin_session *session, observed &o) {
  kestrin_mod_set *set = session->mods->set;
  for (uint32_t i = 0; i < kestrin_mod_set_count(set); ++i) {
    kestrin_mod *mod = kestrin_mod_set_mod(set, i);
    for (const kestrin_mod_slot &slot : mod->slots) {
      char message[256];
      if (slot.length != 0 && mod_store_check(mod, slot.bytes, slot.length, message, sizeof message) != 0) {
        o.slots_readable = false;
      }
    }
  }
  size_t length = 0;
  char message[256];
  uint8_t *storage = kestrin_mod_set_storage_save(set, 0, &length, message, sizeof message);
  if (storage) o.storage_kept.assign(reinterpret_cast<const char *>(storage), length);
  std::free(storage);
}

void at_frame(void *user, kestrin_session *session, uint32_t frame) {
  auto *o = static_cast<observed *>(user);
  if (frame == load_frame) {
    o->core_before = core_state(session->core);
    o->camera_before = camera_of(session);
    o->changes_before = kestrin_mod_set_storage_changes(session->mods->set);
    char message[256] = "";
    o->loaded = o->menu ? kestrin_session_load_state_or_restart(session, message, sizeof message)
                        : kestrin_session_load_state(session, message, sizeof message);
    o->message = message;
    o->restart_asked = session->restart_asked;
    o->core_after = core_state(session->core);
    o->camera_after = camera_of(session);
    o->changes_after = kestrin_mod_set_storage_changes(session->mods->set);
  }
  if (frame + 1 == run_frames - 1) o->camera_previous = camera_of(session);
  if (frame + 1 == run_frames) {
    o->camera_last = camera_of(session);
    const uint8_t *bank1 = kestrin_guest_wram(session->guest, 1);
    const uint8_t *bank0 = kestrin_guest_wram(session->guest, 0);
    o->link_x = bank1[world_link_x + 1 - 0xD000];
    o->link_y = bank1[world_link_y + 1 - 0xD000];
    o->transition_state = bank0[synthetic_transition_state - 0xC000];
    look_at_storage(session, *o);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static world w;
  if (size == 0) return 0;
  bool cut_file = false;
  const bytes savestate = edited(w, data + 1, size - 1, &cut_file);
  write_text(w.state, std::string(savestate.begin(), savestate.end()));

  kestrin_fake_backend fake;
  fake.events.push_back({load_frame + 1, {kestrin_event_button, key_right, 1, 0}});
  fake.events.push_back({load_frame + 1 + walk_frames, {kestrin_event_button, key_right, 0, 0}});
  const kestrin_backend table = kestrin_fake_backend_table(&fake);
  kestrin_session_seam_backend(&table);
  observed o;
  o.menu = (data[0] & 1) != 0;
  kestrin_session_seam_frame(at_frame, &o);
  kestrin_settings settings{};
  kestrin_session_result result{};
  const std::string log = w.run_session(run_frames, &settings, &result);
  kestrin_session_seam_frame(nullptr, nullptr);
  kestrin_session_seam_backend(nullptr);

  if (o.loaded < 0 || o.core_before.empty()) fail("the load never ran", log);
  if (size < 5 && o.loaded != 1) fail("the savestate as taken does not load", log);
  if (!another_surface(savestate) &&
      (o.restart_asked || settings.profile != 1 || settings.view != 1 || settings.transitions != 1)) {
    fail("a damaged savestate asked for a restart or changed Display", log);
  }
  if (cut_file && (o.loaded != 0 || o.message != std::string("Refused: ") + kestrin_state_damaged)) {
    fail("a savestate cut inside a field was not refused as truncated", log);
  }
  if (o.loaded == 0) {
    if (o.message.rfind("Refused: ", 0) != 0) fail("a refusal without its sentence", log);
    if (o.core_after != o.core_before || !same_camera(o.camera_after, o.camera_before) ||
        o.changes_after != o.changes_before) {
      fail("a refused load changed the game, the camera or the mods", log);
    }
    if (read_text(w.store) != w.store_bytes) fail("a refused load changed the mods' storage on the disk", log);
    return 0;
  }
  if (same_camera(o.camera_last, o.camera_previous)) fail("the camera does not follow Link after the load", log);
  if (o.transition_state == world_playing &&
      (o.link_x < 0 || o.link_x >= room_width || o.link_y < 0 || o.link_y >= room_height)) {
    fail("Link is outside his room after the load", log);
  }
  if (!o.slots_readable) fail("the mods keep a slot their storage cannot read", log);
  if (read_text(w.store) != o.storage_kept) fail("the storage on the disk is not the mods' own", log);
  return 0;
}
