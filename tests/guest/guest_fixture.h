// A fixture ROM on mGBA with a synthetic profile and (usually) a guest attached, recording every event the
// guest delivers to its sink.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "guest/guest.h"
#include "support/synthetic_profile.h"
#include "support/test_rom.h"

namespace kestrin::test {

// The program's first instructions: a stack inside the main stack range and no interrupts.
inline Asm guest_program() {
  Asm a(rom_main);
  a.di().ld(R16::SP, 0xC4F0).xor_(R8::A).ldh_a8_a(0xFF);
  return a;
}

// A program that calls the routines a test names: it raises caller_done once ready, then waits for
// caller_go, calls the routine whose address is at caller_target with D from caller_d, stores A at
// caller_result and raises caller_done again (see GuestRun::call_routine).
inline constexpr uint16_t caller_go = 0xC0C0, caller_done = 0xC0C1, caller_target = 0xC0C2, caller_d = 0xC0C4,
                          caller_result = 0xC0C5;

inline Asm routine_caller_program() {
  Asm a = guest_program();
  a.xor_(R8::A).ld_a16_a(caller_go).inc(R8::A).ld_a16_a(caller_done);
  a.label("wait").ld_a_a16(caller_go).or_(R8::A).jr(Cond::Z, "wait");
  a.xor_(R8::A).ld_a16_a(caller_go);
  a.ld_a_a16(caller_d).ld(R8::D, R8::A);
  a.ld(R16::HL, "back").push(R16::HL);
  a.ld_a_a16(caller_target).ld(R8::L, R8::A).ld_a_a16(caller_target + 1).ld(R8::H, R8::A).jp_hl();
  a.label("back").ld_a16_a(caller_result).ld(R8::A, 1).ld_a16_a(caller_done).jr("wait");
  return a;
}

class GuestRun {
 public:
  GuestRun() = default;
  GuestRun(const GuestRun &) = delete;
  GuestRun &operator=(const GuestRun &) = delete;
  ~GuestRun() {
    kestrin_guest_detach(passive_);
    kestrin_guest_detach(guest);
    kestrin_core_destroy(core);
  }

  // Builds the ROM (the game's routines, the program, whatever `extra` places), enrols it and creates an mGBA
  // core; with `attach`, attaches a guest whose sink records into `events`. False (with a failure) on error.
  bool start(const Asm &program, const std::function<void(TestRom &)> &extra = {}, bool attach = true) {
    return start_rom(&program, extra, attach);
  }
  // The same with the game's own main loop, which makes the calls asked through call().
  bool start_main_loop(const std::function<void(TestRom &)> &extra = {}, bool attach = true) {
    return start_rom(nullptr, extra, attach);
  }

  // Has the main loop call the named routine (on thread 0 with on_thread) and runs frames until it has.
  bool call(std::string_view name, const SyntheticRegisters &args = {}, bool on_thread = false) {
    const uint8_t number = game.call_number(name);
    if (number == 0 || !synthetic_call(core, number, args, on_thread) || !synthetic_serve(core, 60, on_thread)) {
      ADD_FAILURE() << "the main loop did not call " << name;
      return false;
    }
    return true;
  }

  bool start_rom(const Asm *program, const std::function<void(TestRom &)> &extra, bool attach) {
    bool placed = false;
    if (program) {
      placed = game.place_routines(rom);
      rom.main(*program);
    } else {
      placed = game.place(rom);
    }
    if (extra) {
      extra(rom);
    }
    if (!placed || !rom.finish()) {
      ADD_FAILURE() << game.error << rom.error;
      return false;
    }
    if (game.enroll(rom.image) != 0) {
      ADD_FAILURE() << "cannot enrol the synthetic game";
      return false;
    }
    const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
    core = kestrin_core_create(rom.image.data(), rom.image.size(), &options);
    if (!core) {
      ADD_FAILURE() << "no mGBA core";
      return false;
    }
    return !attach || attach_guest();
  }

  bool attach_guest() {
    guest = kestrin_guest_attach(core, &game.compat);
    if (!guest) {
      ADD_FAILURE() << "the guest did not attach";
      return false;
    }
    kestrin_guest_set_event_sink(guest, record, this);
    return true;
  }

  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      kestrin_core_run_frame(core);
    }
  }

  // Runs frames until the byte at a WRAM bank 0 address reads `value` (at most `limit` frames).
  bool run_until(uint16_t address, uint8_t value, int limit = 120) {
    for (int i = 0; i < limit; ++i) {
      if (wram0()[address - 0xC000] == value) {
        return true;
      }
      kestrin_core_run_frame(core);
    }
    return wram0()[address - 0xC000] == value;
  }

  // With routine_caller_program: calls the routine at `address` with D and answers A after it.
  uint8_t call_routine(uint16_t address, uint8_t d) {
    uint8_t *w = wram0();
    w[caller_target - 0xC000] = static_cast<uint8_t>(address);
    w[caller_target + 1 - 0xC000] = static_cast<uint8_t>(address >> 8);
    w[caller_d - 0xC000] = d;
    w[caller_done - 0xC000] = 0;
    w[caller_go - 0xC000] = 1;
    EXPECT_TRUE(run_until(caller_done, 1));
    return w[caller_result - 0xC000];
  }

  uint8_t *wram0() { return kestrin_guest_wram_writable(guest ? guest : reader(), 0); }

  // The recorded events other than vblank.
  std::vector<kestrin_guest_event> hook_events() const {
    std::vector<kestrin_guest_event> out;
    for (const kestrin_guest_event &event : events) {
      if (event.type != kestrin_guest_event_vblank) {
        out.push_back(event);
      }
    }
    return out;
  }

  // The addresses of the recorded events of one type, in order.
  std::vector<uint32_t> addresses_of(uint32_t type) const {
    std::vector<uint32_t> out;
    for (const kestrin_guest_event &event : events) {
      if (event.type == type) {
        out.push_back(event.address);
      }
    }
    return out;
  }

  TestRom rom;
  SyntheticGame game;
  kestrin_core *core = nullptr;
  kestrin_guest *guest = nullptr;
  std::vector<kestrin_guest_event> events;

 private:
  static void record(void *user, const kestrin_guest_event *event) {
    static_cast<GuestRun *>(user)->events.push_back(*event);
  }

  kestrin_guest *reader() {
    if (!passive_) {
      passive_ = kestrin_guest_reader(core, &game.compat);
    }
    return passive_;
  }

  kestrin_guest *passive_ = nullptr;
};

}  // namespace kestrin::test
