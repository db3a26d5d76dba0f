#include "session_fixture.h"

#include "core/core.h"
#include "game/rom.h"
#include "game/sha1.h"
#include "launcher/home_games.h"
#include "launcher/pause.h"
#include "support/failing_file_ops.h"
#include "support/picture_rom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kestrin::test {
namespace {

constexpr uint8_t io_scx = 0x43, io_vbk = 0x4F, io_bcps = 0x68, io_bcpd = 0x69, io_ie = 0xFF;

// Writes `count` (1 to 65536) copies of A from HL on; clobbers BC and the flags.
void fill(Asm &a, const std::string &name, uint16_t address, uint16_t count, uint8_t value) {
  a.ld(R16::HL, address).ld(R16::BC, count);
  a.label(name).ld(R8::A, value).ld_hli_a().dec(R16::BC).ld(R8::A, R8::B).or_(R8::C).jr(Cond::NZ, name);
}

// The LCD off, cartridge RAM filled, tile 0 striped, both map banks cleared, palette 0 set, the LCD on.
void draw(Asm &a) {
  a.di().lcd_off();
  a.ld(R8::A, 0x0A).ld_a16_a(0x0000);  // cartridge RAM on
  a.ld(R16::HL, 0xA000).xor_(R8::A).label("ram").ld_hli_a().inc(R8::A).jr(Cond::NZ, "ram");
  a.ld(R16::HL, 0x8000).ld(R8::B, 8);
  a.label("tile").ld(R8::A, 0xF0).ld_hli_a().ld(R8::A, 0xCC).ld_hli_a().dec(R8::B).jr(Cond::NZ, "tile");
  fill(a, "map0", 0x9800, 0x400, 0);
  a.ld(R8::A, 1).ldh_a8_a(io_vbk);
  fill(a, "map1", 0x9800, 0x400, 0);
  a.xor_(R8::A).ldh_a8_a(io_vbk);
  a.ld(R8::A, 0x80).ldh_a8_a(io_bcps);
  for (uint16_t colour : session_palette) {
    a.ld(R8::A, static_cast<uint8_t>(colour)).ldh_a8_a(io_bcpd);
    a.ld(R8::A, static_cast<uint8_t>(colour >> 8)).ldh_a8_a(io_bcpd);
  }
  a.xor_(R8::A).ld_a16_a(session_frame_counter);
  a.lcd_on(0x91);
}

// A = the frame counter, one more each vblank; the counter also goes to cartridge RAM byte 0x100.
void next_frame(Asm &a) {
  a.halt().nop();
  a.ld_a_a16(session_frame_counter).inc(R8::A).ld_a16_a(session_frame_counter).ld_a16_a(0xA100);
}

// Runs `body` when A equals `frame` (A is reloaded after it).
template <typename Body>
void at_frame(Asm &a, const std::string &name, uint8_t frame, Body body) {
  a.ld_a_a16(session_frame_counter).cp(frame).jr(Cond::NZ, name);
  body();
  a.label(name);
}

// The program lives at 0x0400, clear of the synthetic routines from 0x0200; main jumps there.
constexpr uint16_t program_origin = 0x0400;

// A ROM whose main jumps to the program and whose vblank handler only returns, with the vblank interrupt
// enabled at this point of the program.
TestRom vblank_rom(Asm &program) {
  TestRom rom;
  Asm main(rom_main);
  main.jp(program_origin);
  rom.main(main);
  Asm vblank(vector_vblank);
  vblank.reti();
  rom.interrupt(vblank);
  program.ld(R8::A, 1).ldh_a8_a(io_ie).ei();
  return rom;
}

// The stack in work RAM bank 0 (the game-routine calls start only on such a stack), the aids' variables
// cleared, the game in ordinary play with its intro done, and the inventory of session_inventory.
void start_aids(Asm &a, const SyntheticGame &game) {
  a.ld(R16::SP, 0xC4F0);
  fill(a, "aids", synthetic_menu, 0x100, 0);
  const auto set = [&a](uint32_t entry, uint8_t value) {
    a.ld(R8::A, value).ld_a16_a(kestrin_guest_address_of(entry));
  };
  set(game.tables.game_state, 2);
  set(game.tables.play_state, synthetic_play_value);
  set(game.tables.global_flags, 1);
  set(game.tables.text_state, 0);
  for (uint16_t slot = 0; slot < session_inventory.size(); ++slot) {
    a.ld(R8::A, session_inventory[slot]).ld_a16_a(static_cast<uint16_t>(synthetic_inventory + slot));
  }
}

}  // namespace

std::vector<uint8_t> session_plain_rom() {
  Asm main(program_origin);
  draw(main);
  TestRom rom = vblank_rom(main);
  main.label("frame");
  next_frame(main);
  main.jr("frame");
  rom.place(0, main);
  if (!rom.finish()) return {};
  return rom.image;
}

SessionGame::SessionGame(bool aid_points, bool aids, const SessionGameExtras &extras) {
  if (aids) synthetic_add_aids(game);
  if (extras.routines) extras.routines(game);
  const uint16_t palette_mode = kestrin_guest_address_of(game.tables.palette_thread_mode);
  const uint16_t pressed = kestrin_guest_address_of(game.tables.pressed_keys);
  // The swim's stroke test: LD A,(pressed keys); AND 1; RET.
  game.routine("flippers", 0, [pressed](Asm &a) { a.ld_a_a16(pressed).and_(1).ret(); });
  // The damage routine with the no-damage cheat's pattern: LD H,D; LD L,damage; LD A,(HL); LD (HL),0; OR A.
  game.routine("damage", 0, [](Asm &a) {
    a.db({0x62, 0x2E, static_cast<uint8_t>(session_damage), 0x7E, 0x36, 0x00, 0xB7}).ret();
  });
  // Instant text's points: the wait tests A and B among the new keys, the reveal loop bit 0 of its byte.
  game.routine("text_wait", 0, [](Asm &a) { a.ld_a_a16(session_text_joypad).and_(3).ret(); });
  game.routine("text_loop", 0, [](Asm &a) {
    a.ld(R8::D, session_text_loop >> 8).db({0x1E, static_cast<uint8_t>(session_text_loop), 0x1A}).bit(0, R8::A).ret();
  });
  Asm main(program_origin);
  draw(main);
  TestRom rom = vblank_rom(main);
  if (!game.place_routines(rom)) return;
  // Work RAM starts as the core leaves it: the variables the event log reads, and each object's in-use byte,
  // start at 0.
  fill(main, "inputs", synthetic_policy_inputs, 0x80, 0);
  main.xor_(R8::A).ld_a16_a(synthetic_transition_state).ld_a16_a(synthetic_scroll_mode).ld_a16_a(session_text_joypad);
  for (uint16_t slot = 0; slot < 16; ++slot) {
    for (uint16_t part = 1; part < 4; ++part) main.ld_a16_a(static_cast<uint16_t>(0xD000 + slot * 256 + part * 64));
  }
  if (aids) start_aids(main, game);
  main.label("frame");
  next_frame(main);
  main.read_joypad().ld_a16_a(session_keys).ldh_a8_a(io_scx);
  main.call(game.address(Routine::transition));
  main.call(game.address("text_wait"));
  if (aids) main.call(game.address(Routine::joypad)).call(game.address("call_site"));
  at_frame(main, "one", session_one_flag_frame, [&] { main.ld(R8::A, 1).ld_a16_a(synthetic_flags_a); });
  at_frame(main, "two", session_two_flags_frame,
           [&] { main.ld(R8::A, 2).ld_a16_a(synthetic_flags_a + 1).ld(R8::A, 3).ld_a16_a(synthetic_flags_a + 2); });
  at_frame(main, "room", session_room_frame, [&] { main.call(game.address(Routine::room_load)); });
  at_frame(main, "mix", session_palette_mix_frame, [&] { main.ld(R8::A, 8).ld_a16_a(palette_mode); });
  at_frame(main, "mixed", session_palette_done_frame, [&] { main.xor_(R8::A).ld_a16_a(palette_mode); });
  if (extras.each_frame) {
    extras.each_frame(main);
    main.jp("frame");  // the test's code may take the loop's start beyond a relative jump
  } else {
    main.jr("frame");
  }
  rom.place(0, main);
  if (aids && !synthetic_place_aid_tables(rom)) return;
  if (!rom.finish()) return;
  if (extras.shape) {
    if (!extras.shape(rom.image)) return;
    kestrin_image_finish(rom.image.data(), rom.image.size());
  }
  image = rom.image;
  if (aid_points) {
    kestrin_guest_table_set &t = game.tables;
    t.flippers_stroke_routine = game.guest_address("flippers");
    t.text_wait_routine = game.guest_address("text_wait");
    t.text_loop_routine = game.guest_address("text_loop");
    t.text_joypad = kestrin_guest_address(session_text_joypad, 0);
    t.text_loop_variable = kestrin_guest_address(session_text_loop, 0);
    t.text_positions = kestrin_guest_address(0xD200, 7);
    t.text_reveal_position = kestrin_guest_address(0xD110, 7);
  }
  game.tables.damage = kestrin_guest_address(session_damage, 1);
  game.tables.damage_routine = game.guest_address("damage");
  ok = game.enroll(image) == 0;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-session-XXXXXX").string();
  if (mkdtemp(pattern.data())) path = pattern;
}

ScratchDir::~ScratchDir() {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

bool write_picture_game(SyntheticGame &game, const std::string &path, std::string &why, bool zoom_out) {
  TestRom rom;
  const bool placed = game.place_routines(rom);
  place_picture_program(rom);
  if (!placed || !rom.finish()) {
    why = game.error + rom.error;
    return false;
  }
  game.compat.zoom_out = zoom_out ? 1 : 0;
  game.tables.prime_lock = kestrin_guest_address(session_prime_lock, 0);
  if (game.enroll(rom.image) != 0) {
    why = "the picture game could not be enrolled";
    return false;
  }
  if (!write_bytes(path, rom.image)) {
    why = "the picture game could not be written to " + path;
    return false;
  }
  return true;
}

bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool file_exists(const std::string &path) { return std::filesystem::exists(path); }

SessionRun::SessionRun(const std::string &rom) : rom_path(rom), settings(std::make_unique<kestrin_settings>()) {
  kestrin_session_defaults(&options);
  options.rom = rom_path.c_str();
  options.no_window = 1;
  options.core = 2;  // mGBA, as run_core
  kestrin_settings_defaults(settings.get());
}

int SessionRun::run() {
  testing::internal::CaptureStderr();
  const int status = kestrin_session_run(&options, settings.get(), &result);
  err = testing::internal::GetCapturedStderr();
  return status;
}

std::vector<std::string> SessionRun::lines_starting(const std::string &text) const {
  std::vector<std::string> found;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(text, 0) == 0) found.push_back(line);
  }
  return found;
}

bool SessionRun::has_line(const std::string &line) const {
  const std::vector<std::string> found = lines_starting(line);
  return std::find(found.begin(), found.end(), line) != found.end();
}

CoreEnd run_core(const std::vector<uint8_t> &image, uint32_t frames) {
  const kestrin_core_options options{0, 1, kestrin_core_kind_mgba, 0};
  kestrin_core *core = kestrin_core_create(image.data(), image.size(), &options);
  CoreEnd end;
  if (!core) return end;
  for (uint32_t i = 0; i < frames; ++i) kestrin_core_run_frame(core);
  const uint32_t *pixels = kestrin_core_pixels(core);
  end.pixels.assign(pixels, pixels + kestrin_core_width * kestrin_core_height);
  end.sram.resize(kestrin_core_sram_size(core));
  kestrin_core_save_sram(core, end.sram.data(), end.sram.size());
  kestrin_core_destroy(core);
  return end;
}

std::vector<uint8_t> ppm_of(const std::vector<uint32_t> &pixels) {
  const std::string header = "P6\n160 144\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  for (uint32_t pixel : pixels) {
    bytes.push_back(static_cast<uint8_t>(pixel >> 16));
    bytes.push_back(static_cast<uint8_t>(pixel >> 8));
    bytes.push_back(static_cast<uint8_t>(pixel));
  }
  return bytes;
}

std::string header_road_report(const std::vector<uint8_t> &image, const std::string &folder, uint32_t frames,
                               const std::string &settings) {
  char sha1[41];
  kestrin_sha1_hex(image.data(), image.size(), sha1);
  const std::string core = kestrin_core_version_mgba;
  return "kestrin: Oracle of Ages, unknown, header accepted ROM \\(" + std::string(sha1) +
         "\\)\n"
         "kestrin: core " +
         core +
         "\n"
         "kestrin: colour correction on; settings in " +
         settings +
         "; no window: no keys\n"
         "kestrin: version v1.4.0, build v1.4.0-0-g017209f, core " +
         core +
         "\n"
         "kestrin: " +
         std::to_string(frames) + " frames, 0 late, 0 resyncs, (1 save|([2-9]|[1-9][0-9]+) saves) written to " +
         folder + "/fixture.sav\n";
}

int run_on_full_disk(SessionRun &run, int failures) {
  const FailingSteps full_disk(file_step::write, ENOSPC, failures);
  kestrin_session_seam_save_file_ops(&failing_file_ops);
  const int status = run.run();
  kestrin_session_seam_save_file_ops(nullptr);
  return status;
}

std::vector<std::string> LauncherToasts::toasts;

LauncherToasts::LauncherToasts()
    : pause(kestrin_pause_create(nullptr, nullptr, 0, 0, 0, 0, nullptr)), menu(kestrin_home_games_menu) {
  toasts.clear();
  menu.notice = [](kestrin_pause *menu_record, const char *text) {
    toasts.emplace_back(text);
    kestrin_home_games_menu.notice(menu_record, text);
  };
}

LauncherToasts::~LauncherToasts() { kestrin_pause_destroy(pause); }

void LauncherToasts::give(SessionRun &run) {
  run.options.pause = pause;
  run.options.menu = &menu;
}

}  // namespace kestrin::test
