/*
 * Turns the callbacks of a running Game Boy Color core into game events such as a room load, a
 * text or a flag write. The core calls on_execute, on_read, on_write and on_vblank with the guest
 * as user pointer. These match addresses against hooks, awaited returns and watches taken from the
 * profile's table set, and what matches goes through deliver to bound features, then the sink,
 * then the listeners. The remaining functions are bank-aware views of the core's memory, hashes of
 * it, and registration. An attached guest owns the core's hooks until detached; a reader guest
 * installs none.
 */
#include "guest/guest.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>
#include <new>

#include "core/core.h"

namespace {

constexpr uint32_t no_watch = 0xFFFFFFFFu;  // a watch address that no 16-bit write matches
// Sizes both parallel arrays in add_built_in_hooks and is the hook count that attach insists on,
// so a new built-in hook changes this number and both arrays together.
constexpr uint32_t built_in_hook_count = 11;
// Eight banks of 4096 bytes laid end to end, so bank n starts at n * 4096. Video RAM is likewise
// two banks of 8192.
constexpr size_t wram_size = 32768;
constexpr size_t wram_bank_size = 4096;
constexpr size_t vram_size = 16384;
constexpr size_t vram_bank_size = 8192;
constexpr size_t oam_size = 160;
// FF80 to FFFE. FFFF is the interrupt enable register and is not part of high RAM.
constexpr size_t hram_size = 127;
constexpr size_t io_size = 128;
constexpr size_t palette_size = 64;
// Interrupt handlers nest at most once per source in practice; a deeper nesting forgets the outermost frame.
constexpr uint32_t max_interrupt_frames = 8;

// One watched code address. An event of 0 means nothing is sent on entry, and a return_event of 0
// means the routine's return is not awaited; a hook may use either or both.
struct hook_entry {
  uint16_t address;
  uint8_t bank;
  uint32_t event;
  uint32_t return_event;
};

// A routine whose return is awaited: it fires at `address` with SP back at `sp`.
struct pending_return {
  // The address without a bank; together with the stack pointer it is the whole test for the
  // return having happened.
  uint16_t address;
  uint16_t sp;
  uint32_t event;
};

struct listener {
  kestrin_guest_event_fn function;
  void *user;
};

// A watched write range [start, end) of 16-bit addresses; start == end is none.
struct watch_range {
  uint32_t start;
  uint32_t end;
};

// The order in which features get their vblank call. A slot missing here gets none, even when its
// feature supplies a vblank function.
constexpr std::array<kestrin_guest_slot, 3> vblank_order{kestrin_guest_slot_text_box, kestrin_guest_slot_compact_text,
                                                         kestrin_guest_slot_transition};
// The order in which features are reset by kestrin_guest_reset_execution_state; it differs from
// the vblank order, and a new slot that needs a reset must be added here.
constexpr std::array<kestrin_guest_slot, 5> reset_order{kestrin_guest_slot_calls, kestrin_guest_slot_compact_text,
                                                        kestrin_guest_slot_text_box, kestrin_guest_slot_transition,
                                                        kestrin_guest_slot_inventory};

// Video registers journaled, as bits over FF40..FF6B: LCDC..WX (40-4B), VBK (4F), HDMA1-5 (51-55), BCPD (69),
// OCPD (6B).
constexpr uint64_t journaled_registers =
    0xFFFull | 1ull << (0x4F - 0x40) | 0x1Full << (0x51 - 0x40) | 1ull << (0x69 - 0x40) | 1ull << (0x6B - 0x40);

// The five vectors 40, 48, 50, 58 and 60: the low three bits are clear exactly at multiples of 8.
constexpr bool is_interrupt_vector(uint16_t pc) { return pc >= 0x40 && pc <= 0x60 && (pc & 7) == 0; }

}  // namespace

// The whole state of one guest. The core, the profile and the tables are borrowed and must outlive
// it, while features hand over their state through their release function. The fixed arrays are
// filled from the front up to their counts, so entries past a count are leftovers and must not be
// read.
struct kestrin_guest {
  kestrin_core *core;
  const kestrin_compat *profile;
  const kestrin_guest_table_set *tables;
  // True for a guest from kestrin_guest_reader, which has no hooks in the core and therefore must
  // not replace or remove those another guest may have there.
  bool passive;

  kestrin_guest_event_fn sink;
  void *sink_user;
  std::array<listener, kestrin_guest_max_listeners> listeners;
  uint32_t listener_count;
  uint32_t frame;

  std::array<hook_entry, kestrin_guest_max_hooks> hooks;
  uint32_t hook_count;
  uint32_t hooks_refused;
  // A quick filter run for each instruction before the hook list is walked. Address 4123 is bit 3
  // of byte 824 (hex). It ignores banks, so a set bit means no more than that some hook has this
  // 16-bit address.
  std::array<uint8_t, 8192> hook_bitmap;  // bit (address & 7) of byte (address >> 3)

  std::array<pending_return, kestrin_guest_max_returns> returns;
  uint32_t return_count;
  uint32_t returns_dropped;
  uint32_t returns_stale;
  std::array<uint32_t, 3> slot_failures;  // events 4, 5, 6 without Z

  // False while the boot program runs; until then on_execute tracks nothing but interrupts, and
  // on_write nothing but the video registers.
  bool started;
  uint32_t interrupt_depth;
  std::array<uint16_t, max_interrupt_frames> interrupt_frames;  // SP at each handler's entry, oldest first

  std::array<watch_range, 2> flag_watches;
  uint32_t text_choice_watch;
  uint32_t direction_watch;
  uint32_t keys_watch;
  uint32_t keys_polls;

  std::array<kestrin_guest_journal_entry, kestrin_guest_journal_capacity> journal;
  uint32_t journal_count;
  uint64_t journal_dropped;

  kestrin_guest_vblank_fn vblank_hook;
  void *vblank_user;
  kestrin_guest_read_trace_fn trace;
  void *trace_user;
  bool trace_on;

  std::array<uint8_t, oam_size> oam_snapshot;
  bool oam_valid;
  // The position on the screen lags the one in memory by a vblank: on_vblank moves pending to
  // shown, then may read a new pending one.
  uint16_t shown_x, shown_y, pending_x, pending_y;
  // Stops at 2, the number of vblanks after which the shown position comes from a reading that has
  // passed through pending.
  uint32_t vblanks_seen;  // 0..2

  std::array<kestrin_guest_feature, kestrin_guest_slot_count> features;
  // Built by kestrin_guest_bind_event. One bit per slot in 16 bits leaves room for slots 0 to 15.
  std::array<uint16_t, kestrin_guest_event_types> bound;  // per event type, a bit per slot
  uint16_t busy;                                          // a bit per slot whose execute step is due
};

namespace {

// The start of a core memory region, or null when the core has none or it is shorter than `need`.
// Callers index up to `need` without further checks, so they must pass the full extent they will
// touch.
uint8_t *region(kestrin_guest *g, int index, size_t need) {
  uint64_t size = 0;
  uint8_t *base = kestrin_core_memory(g->core, index, &size, nullptr);
  return base && size >= need ? base : nullptr;
}

uint16_t region_bank(kestrin_guest *g, int index) {
  uint16_t bank = 0;
  kestrin_core_memory(g->core, index, nullptr, &bank);
  return bank;
}

// The WRAM bank switched in at D000 (bank 0 there reads as 1).
uint8_t live_wram_bank(kestrin_guest *g) {
  const uint16_t bank = region_bank(g, kestrin_core_region_wram) & 7;
  return static_cast<uint8_t>(bank == 0 ? 1 : bank);
}

// Little-endian, as the CPU stores words: bytes 34 12 give 1234. Both bytes must be readable.
uint16_t read16_at(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The guest address `offset` bytes after `base`, in the same bank.
uint32_t offset_address(uint32_t base, uint32_t offset) {
  // The sum is cut to 16 bits, so it wraps past FFFF instead of spilling into the bank.
  return kestrin_guest_address(static_cast<uint16_t>(kestrin_guest_address_of(base) + offset),
                               kestrin_guest_bank_of(base));
}

// ---- Events

void deliver(kestrin_guest *g, const kestrin_guest_site &site) {
  // Bound features see the event first, in slot order. One that answers false swallows it: later
  // slots, the sink and the listeners do not get it. Types outside the table skip the features but
  // still reach the sink and listeners.
  if (site.type < kestrin_guest_event_types && g->bound[site.type]) {
    const uint16_t mask = g->bound[site.type];
    for (uint32_t slot = 0; slot < kestrin_guest_slot_count; ++slot) {
      const kestrin_guest_feature &feature = g->features[slot];
      if ((mask >> slot & 1) && feature.event && !feature.event(feature.state, g, &site)) {
        return;
      }
    }
  }
  // With nobody listening the register read is saved; features have already run by now.
  if (!g->sink && g->listener_count == 0) {
    return;
  }
  // Read after the features, so changes they made to the registers show in the event that the sink
  // and the listeners get.
  kestrin_core_register_set registers{};
  kestrin_core_registers(&registers, g->core);
  kestrin_guest_event event{};
  event.type = site.type;
  event.frame = g->frame;
  event.address = site.address;
  event.value = site.value;
  event.extra = site.extra;
  event.a = static_cast<uint8_t>(registers.af >> 8);
  event.f = static_cast<uint8_t>(registers.af);
  event.bc[0] = static_cast<uint8_t>(registers.bc >> 8);
  event.bc[1] = static_cast<uint8_t>(registers.bc);
  event.de[0] = static_cast<uint8_t>(registers.de >> 8);
  event.de[1] = static_cast<uint8_t>(registers.de);
  event.hl[0] = static_cast<uint8_t>(registers.hl >> 8);
  event.hl[1] = static_cast<uint8_t>(registers.hl);
  if (g->sink) {
    g->sink(g->sink_user, &event);
  }
  // A listener may remove itself or others while it runs: deliver to the ones present at the start.
  const std::array<listener, kestrin_guest_max_listeners> listeners = g->listeners;
  const uint32_t count = g->listener_count;
  for (uint32_t i = 0; i < count; ++i) {
    listeners[i].function(listeners[i].user, &event);
  }
}

void emit(kestrin_guest *g, uint32_t type, uint16_t address, uint16_t value, uint8_t extra) {
  deliver(g, kestrin_guest_site{type, address, value, extra});
}

// Write events carry the CPU's PC at the write.
void emit_write(kestrin_guest *g, uint32_t type, uint16_t address, uint8_t value) {
  kestrin_core_register_set registers{};
  kestrin_core_registers(&registers, g->core);
  emit(g, type, registers.pc, address, value);
}

// ---- Execution

// The depth counts handlers entered at the vectors and left by RETI. A handler that leaves another way
// (RET after EI, a jump) still gives its frame back: once SP is above the frame the CPU pushed at entry, the
// handler is over.
void leave_finished_handlers(kestrin_guest *g, uint16_t sp) {
  // At entry SP points at the pushed PC, so popping it leaves SP two higher: a handler entered
  // with SP C0EE is over once SP is C0F0 or more. The sum is made in 32 bits, so a frame at FFFE
  // gives 10000 and does not wrap to 0. The loop drops several nested handlers at once when SP has
  // risen above them all.
  while (g->interrupt_depth > 0 && sp >= static_cast<uint32_t>(g->interrupt_frames[g->interrupt_depth - 1]) + 2) {
    --g->interrupt_depth;
  }
}

// Keeps interrupt_depth in step with the CPU and must see each instruction, also before the game
// has started. Finished handlers are dropped first, so a new interrupt does not stack on top of a
// dead frame.
void track_interrupts(kestrin_guest *g, uint16_t pc, uint8_t opcode, uint16_t sp) {
  leave_finished_handlers(g, sp);
  if (is_interrupt_vector(pc)) {
    if (g->interrupt_depth == max_interrupt_frames) {
      // Full: the oldest frame is shifted out and the depth goes to 7, so that the push below
      // brings it back to 8.
      std::copy(g->interrupt_frames.begin() + 1, g->interrupt_frames.end(), g->interrupt_frames.begin());
      --g->interrupt_depth;
    }
    g->interrupt_frames[g->interrupt_depth++] = sp;
  }
  // D9 is RETI. Checked after the push, so a vector whose first instruction is RETI enters and
  // leaves in the same call and the depth comes out unchanged.
  if (opcode == 0xD9 && g->interrupt_depth > 0) {
    --g->interrupt_depth;
  }
}

// Whether a pending return whose frame lies below the current SP is stale. The game runs threads on stacks of
// their own: a frame of another thread's stack stays live while that stack is not the one running.
bool return_is_stale(kestrin_guest *g, uint16_t entry_sp, uint16_t sp) {
  // Called with entry_sp below sp. With both on one stack, SP has risen past the frame without the
  // return being seen, so it is stale. With the frame on a known stack and SP above that stack, or
  // SP on a known stack that does not hold the frame, it stays live. The end is inclusive here
  // because an empty stack has SP at its end.
  for (const kestrin_guest_range &range : g->tables->stacks) {
    if (!kestrin_guest_present(range.start) || !kestrin_guest_present(range.end)) {
      continue;
    }
    const uint16_t start = kestrin_guest_address_of(range.start);
    const uint16_t end = kestrin_guest_address_of(range.end);
    // SP lies below this stack, and the frame is lower still, so neither can be in it.
    if (sp < start) {
      continue;
    }
    const bool entry_inside = entry_sp >= start && entry_sp <= end;
    if (entry_inside) {
      return sp <= end;
    }
    if (sp <= end) {
      return false;
    }
  }
  // No known stack tells the two apart: a frame below SP then counts as left behind.
  return true;
}

// Closes the gap and keeps the order, oldest first, which check_returns relies on. The index must
// be below return_count.
void remove_return(kestrin_guest *g, uint32_t index) {
  std::copy(g->returns.begin() + index + 1, g->returns.begin() + g->return_count, g->returns.begin() + index);
  --g->return_count;
}

// The three slot routines report success in the Z flag, bit 7 of F. Without Z no event is sent and
// the failure is counted under 0, 1 or 2 by the event's distance from the interaction one.
void fire_return(kestrin_guest *g, uint32_t event, uint16_t pc) {
  if (event >= kestrin_guest_event_interaction_slot && event <= kestrin_guest_event_part_slot) {
    kestrin_core_register_set registers{};
    kestrin_core_registers(&registers, g->core);
    if (!(registers.af & 0x80)) {
      ++g->slot_failures[event - kestrin_guest_event_interaction_slot];
      return;
    }
  }
  emit(g, event, pc, 0, 0);
}

void check_returns(kestrin_guest *g, uint16_t pc, uint16_t sp) {
  // Newest first, so nested calls that end at the same instruction report the inner one first.
  // Going down also makes removal harmless to the walk: entries above i move, and those were
  // already seen. Returns armed by an event handler land at the end and wait for a later
  // instruction.
  for (uint32_t i = g->return_count; i-- > 0;) {
    if (i >= g->return_count) {
      continue;  // an event handler cleared the list under us
    }
    const pending_return entry = g->returns[i];
    if (entry.address == pc && entry.sp == sp) {
      // Removed before the event goes out, so that a handler which arms or clears returns works on
      // a list that no longer holds this one.
      remove_return(g, i);
      fire_return(g, entry.event, pc);
    } else if (entry.sp < sp && return_is_stale(g, entry.sp, sp)) {
      remove_return(g, i);
      ++g->returns_stale;
    }
  }
}

// Hooks sit in ROM, work RAM, IO or high RAM; code elsewhere (video RAM, cartridge RAM, the echo of work RAM,
// FFFF) has no guest address, so a hook there never fires.
bool hook_bank_matches(kestrin_guest *g, uint16_t pc, uint8_t bank) {
  if (pc >= 0x4000 && pc < 0x8000) {
    // The hook keeps 8 bits of bank, so the ROM bank is compared by its low 8 bits.
    return (region_bank(g, kestrin_core_region_rom) & 0xFF) == bank;
  }
  if (pc >= 0xD000 && pc < 0xE000) {
    // Bank 0 at D000 selects bank 1 on this hardware, so a hook given with either number matches
    // the same code.
    return live_wram_bank(g) == (bank == 0 ? 1 : bank);
  }
  return pc < 0x4000 || (pc >= 0xC000 && pc < 0xD000) || (pc >= 0xFF00 && pc < 0xFFFF);
}

// A full list refuses the new return and keeps the older ones; the loss is counted in
// returns_dropped.
bool push_return(kestrin_guest *g, uint16_t address, uint16_t sp, uint32_t event) {
  if (g->return_count == kestrin_guest_max_returns) {
    ++g->returns_dropped;
    return false;
  }
  g->returns[g->return_count++] = {address, sp, event};
  return true;
}

// Must run at the routine's first instruction, while SP still points at the return address pushed
// by the call. With SP C0FE and bytes 34 12 there, it awaits PC 1234 with SP C100. Requiring that
// SP keeps a deeper recursive call from matching too early. When the two bytes cannot be reached
// through kestrin_guest_ptr, nothing is armed.
void arm_return(kestrin_guest *g, uint32_t event, uint16_t sp) {
  if (const uint8_t *pushed = kestrin_guest_ptr(g, kestrin_guest_address(sp, live_wram_bank(g)), 2)) {
    push_return(g, read16_at(pushed), static_cast<uint16_t>(sp + 2), event);
  }
}

void fire_hooks(kestrin_guest *g, uint16_t pc, uint16_t sp) {
  // Events may add or clear hooks: walk by index against the live count.
  for (uint32_t i = 0; i < g->hook_count; ++i) {
    // A copy, because the event below may change the hook array.
    const hook_entry hook = g->hooks[i];
    if (hook.address != pc || !hook_bank_matches(g, pc, hook.bank)) {
      continue;
    }
    // The entry event goes out before the return is armed, so a handler that clears the returns
    // does not lose this one.
    if (hook.event) {
      emit(g, hook.event, pc, 0, 0);
    }
    if (hook.return_event) {
      arm_return(g, hook.return_event, sp);
    }
  }
}

void run_busy_features(kestrin_guest *g, uint16_t pc, uint8_t opcode, uint16_t sp) {
  for (uint32_t slot = 0; slot < kestrin_guest_slot_count; ++slot) {
    const kestrin_guest_feature &feature = g->features[slot];
    if ((g->busy >> slot & 1) && feature.execute) {
      feature.execute(feature.state, g, pc, opcode, sp);
    }
  }
}

void on_execute(void *user, uint16_t pc, uint8_t opcode, uint16_t sp) {
  auto *g = static_cast<kestrin_guest *>(user);
  // Ahead of the start check, so the interrupt depth is already right when the game begins.
  track_interrupts(g, pc, opcode, sp);
  if (!g->started) {
    // The game counts as started at the first instruction in 0100-01FF, where the cartridge's
    // entry point lies.
    if (pc < 0x0100 || pc > 0x01FF) {
      return;  // the boot program still runs
    }
    g->started = true;
  }
  // Busy features run first, then returns, then hooks. Where one routine returns straight to the
  // entry of a hooked one, the end of the first is thus reported before the start of the second.
  if (g->busy) {
    run_busy_features(g, pc, opcode, sp);
  }
  if (g->return_count) {
    check_returns(g, pc, sp);
  }
  if (g->hook_count && (g->hook_bitmap[pc >> 3] >> (pc & 7) & 1)) {
    fire_hooks(g, pc, sp);
  }
}

// ---- Writes

void journal_write(kestrin_guest *g, uint16_t address, uint8_t value) {
  // The caller guarantees FF40 to FF6B, a shift of 0 to 43 within the 64-bit mask. FF4F, for
  // example, tests bit 15.
  if (!(journaled_registers >> (address - 0xFF40) & 1)) {
    return;
  }
  // A full journal keeps what it has and counts the newcomers until kestrin_guest_journal_clear
  // makes room.
  if (g->journal_count == kestrin_guest_journal_capacity) {
    ++g->journal_dropped;
    return;
  }
  const uint8_t *io = region(g, kestrin_core_region_io, io_size);
  // LY (FF44) and the mode bits of STAT (FF41) tell at which scanline and in which phase the write
  // fell. Both are 0 when the IO region is missing.
  g->journal[g->journal_count++] = {io ? io[0x44] : uint8_t{0}, static_cast<uint8_t>(io ? io[0x41] & 3 : 0),
                                    static_cast<uint8_t>(address & 0xFF), value};
}

// A 0 written to offset A9 of an object slot in bank 1 while its byte held non-zero: an enemy was killed.
void check_enemy_killed(kestrin_guest *g, uint16_t address) {
  const uint8_t *io = region(g, kestrin_core_region_io, io_size);
  // FF70 selects the bank at D000; 0 and 1 both mean bank 1, where the objects are. Any other bank
  // makes this a write to something else.
  if (io && (io[0x70] & 7) > 1) {
    return;
  }
  const uint8_t *bank1 = kestrin_guest_wram(g, 1);
  // Looks for the old value, so it depends on the write hook being called before the byte is
  // stored. The caller guarantees D000-DFFF, which keeps the index within the 4096 bytes of the
  // bank.
  if (bank1 && bank1[address - 0xD000] != 0) {
    emit_write(g, kestrin_guest_event_enemy_killed, address, 0);
  }
}

// An empty range has start == end, which no address satisfies.
bool in_watch(const watch_range &range, uint16_t address) { return address >= range.start && address < range.end; }

void on_write(void *user, uint16_t address, uint8_t value) {
  auto *g = static_cast<kestrin_guest *>(user);
  // Video registers are journaled even while the boot program runs, and no watch is tried for
  // them.
  if (address >= 0xFF40 && address <= 0xFF6B) {
    journal_write(g, address, value);
    return;
  }
  if (!g->started) {
    return;
  }
  // The first branch that matches takes the write, so at most one event comes from it and the
  // order of the tests matters. Unset watches hold no_watch, which a 16-bit address cannot equal.
  if (address == g->keys_watch) {
    ++g->keys_polls;
  } else if (address == g->direction_watch) {
    if (kestrin_guest_read8(g, g->tables->transition_state) == 3 &&
        kestrin_guest_read8(g, g->tables->scroll_mode) == 4) {
      emit_write(g, kestrin_guest_event_transition_decided, address, value);
    }
  } else if (value == 0 && address >= 0xD000 && address < 0xE000 && (address & 0xFF) == 0xA9) {
    check_enemy_killed(g, address);
  } else if (in_watch(g->flag_watches[0], address) || in_watch(g->flag_watches[1], address)) {
    emit_write(g, kestrin_guest_event_flag, address, value);
  } else if (address == g->text_choice_watch) {
    emit_write(g, kestrin_guest_event_text_choice, address, value);
  }
}

// ---- Vblank and reads

// Link's position from object slot 0 (x at D00C, y at D00A, bank 1); 0 without work RAM.
void read_link_position(kestrin_guest *g) {
  g->pending_x = kestrin_guest_read16(g, kestrin_guest_address(0xD00C, 1));
  g->pending_y = kestrin_guest_read16(g, kestrin_guest_address(0xD00A, 1));
}

// Runs at each vblank. The OAM copy is made before the hook and the features are called, so the
// snapshot keeps the sprites as the core had them, whatever those callbacks then write to live
// OAM.
void on_vblank(void *user, uint32_t type) {
  auto *g = static_cast<kestrin_guest *>(user);
  if (const uint8_t *oam = region(g, kestrin_core_region_oam, oam_size)) {
    std::memcpy(g->oam_snapshot.data(), oam, oam_size);
    g->oam_valid = true;
  }
  // Read before the callbacks run, so what they write to the gate has no effect on the decision
  // below.
  const uint8_t gate = kestrin_guest_read8(g, g->tables->link_position_gate);
  // What was read at an earlier vblank is on the screen now. Moved before the callbacks, so they
  // see the new shown position and may still replace the pending one.
  g->shown_x = g->pending_x;
  g->shown_y = g->pending_y;
  g->vblanks_seen = std::min<uint32_t>(g->vblanks_seen + 1, 2);
  if (g->vblank_hook) {
    g->vblank_hook(g->vblank_user, type);
  }
  for (kestrin_guest_slot slot : vblank_order) {
    const kestrin_guest_feature &feature = g->features[slot];
    if (feature.vblank) {
      feature.vblank(feature.state, g, type);
    }
  }
  // Any other gate value leaves the pending position as it is, so the last one read, or one set by
  // a feature, is shown again. At FF the fresh reading replaces what a feature may have set in
  // this vblank.
  if (gate == 0xFF) {
    read_link_position(g);
  }
  emit(g, kestrin_guest_event_vblank, 0, 0, static_cast<uint8_t>(type));
}

void on_read(void *user, uint16_t address, uint16_t sp) {
  auto *g = static_cast<kestrin_guest *>(user);
  // The fetch at a vector comes before the execute hook that raises the depth, so it would still
  // look like code outside a handler.
  if (is_interrupt_vector(address)) {
    return;
  }
  leave_finished_handlers(g, sp);  // the fetch after a handler's last RET comes before its execute hook
  if (g->trace_on && g->interrupt_depth == 0 && g->trace) {
    g->trace(g->trace_user, address, sp);
  }
}

void install_core_hooks(kestrin_guest *g) {
  // The read callback is installed just when a trace function is set, which spares the core a call
  // per read otherwise. A change of the trace function therefore has to come through here again.
  const kestrin_core_hooks hooks{on_execute, g->trace ? on_read : nullptr, on_write, on_vblank};
  kestrin_core_set_hooks(g->core, &hooks, g);
}

// ---- Attach

kestrin_guest *make_guest(kestrin_core *core, const kestrin_compat *profile) {
  // Without a table set for the profile there are no addresses to work with, so no guest is made.
  const kestrin_guest_table_set *tables = kestrin_compat_guest_tables(profile);
  if (!core || !tables) {
    return nullptr;
  }
  // The empty braces zero every field: counts, flags, callbacks and features all start as none.
  auto *g = new (std::nothrow) kestrin_guest{};
  if (!g) {
    return nullptr;
  }
  g->core = core;
  g->profile = profile;
  g->tables = tables;
  // Zero would be a real address, so the single-address watches need their own value for none. A
  // reader guest keeps these.
  g->text_choice_watch = g->direction_watch = g->keys_watch = no_watch;
  return g;
}

// Whether two of the code points name one place (address and bank): each routine has its own entry, so an
// equal pair is a fault in the table and its events would be mixed up.
bool points_repeat(const std::array<uint32_t, built_in_hook_count> &points) {
  for (uint32_t i = 0; i < built_in_hook_count; ++i) {
    for (uint32_t j = i + 1; j < built_in_hook_count; ++j) {
      if (kestrin_guest_address_of(points[i]) == kestrin_guest_address_of(points[j]) &&
          kestrin_guest_bank_of(points[i]) == kestrin_guest_bank_of(points[j])) {
        return true;
      }
    }
  }
  return false;
}

// Pairs the events with the code points of the table set by index, so the two arrays must stay in
// the same order. The address and bank in the first array are placeholders; the real ones come
// from the second.
bool add_built_in_hooks(kestrin_guest *g) {
  const kestrin_guest_table_set &t = *g->tables;
  const std::array<hook_entry, built_in_hook_count> built_in{{
      {0, 0, kestrin_guest_event_transition, kestrin_guest_event_transition_return},
      {0, 0, kestrin_guest_event_room_load, kestrin_guest_event_room_loaded},
      {0, 0, 0, kestrin_guest_event_interaction_slot},
      {0, 0, 0, kestrin_guest_event_enemy_slot},
      {0, 0, 0, kestrin_guest_event_part_slot},
      {0, 0, 0, kestrin_guest_event_warp},
      {0, 0, kestrin_guest_event_text, 0},
      {0, 0, kestrin_guest_event_treasure, 0},
      {0, 0, kestrin_guest_event_menu, 0},
      {0, 0, kestrin_guest_event_save, 0},
      {0, 0, 0, kestrin_guest_event_joypad},
  }};
  const std::array<uint32_t, built_in_hook_count> points{
      t.transition_routine, t.room_load_routine, t.interaction_slot_routine, t.enemy_slot_routine, t.part_slot_routine,
      t.warp_routine,       t.text_routine,      t.treasure_routine,         t.menu_routine,       t.save_routine,
      t.joypad_routine};
  if (points_repeat(points)) {
    return false;
  }
  for (uint32_t i = 0; i < built_in_hook_count; ++i) {
    kestrin_guest_add_hook(g, points[i], built_in[i].event, built_in[i].return_event);
  }
  // kestrin_guest_add_hook answers 0 for an absent address without adding anything, so the count
  // is what shows that all eleven are in place. One absent routine makes attach fail.
  return g->hook_count == built_in_hook_count;
}

// Drops the bank: watches compare the 16-bit address alone.
uint32_t watch_of(uint32_t guest_address) {
  return kestrin_guest_present(guest_address) ? kestrin_guest_address_of(guest_address) : no_watch;
}

watch_range flag_watch_of(const kestrin_guest_span &span) {
  if (!kestrin_guest_present(span.start)) {
    return {};
  }
  const uint32_t start = kestrin_guest_address_of(span.start);
  // The end is exclusive: a span at C600 of 16 bytes covers C600 to C60F.
  return {start, start + span.length};
}

void copy_watches(kestrin_guest *g) {
  const kestrin_guest_table_set &t = *g->tables;
  g->flag_watches = {flag_watch_of(t.flag_ranges[0]), flag_watch_of(t.flag_ranges[1])};
  g->text_choice_watch = watch_of(t.text_choice);
  g->direction_watch = watch_of(t.transition_direction);
  g->keys_watch = watch_of(t.keys);
}

// The boot program maps itself over 0000-00FF; once the CPU sees the cartridge's own bytes there, the game
// has started.
bool boot_program_gone(kestrin_guest *g) {
  const uint8_t *rom = region(g, kestrin_core_region_rom, 16);
  if (!rom) {
    return false;
  }
  // Sixteen equal bytes are taken as proof. If the region cannot be read or a byte differs, the
  // guest waits for PC to reach 0100-01FF in on_execute instead.
  for (uint16_t address = 0; address < 16; ++address) {
    if (kestrin_core_peek(g->core, address) != rom[address]) {
      return false;
    }
  }
  return true;
}

// Clears the entry after releasing its state, so a second call finds no release function and does
// nothing.
void release_feature(kestrin_guest_feature &feature) {
  if (feature.release) {
    feature.release(feature.state);
  }
  feature = {};
}

// ---- Live stacks

struct interval {
  uint32_t start;
  uint32_t end;
};

// The live SP of stack range `index`: the current SP inside it, or for a thread's range its saved SP inside
// it; -1 for none.
int32_t live_sp(kestrin_guest *g, uint32_t index, uint32_t start, uint32_t end) {
  // Stack range 0 has no thread; range n belongs to thread n - 1. The running SP is tried first,
  // because the saved one of the running thread is out of date. The end is exclusive: SP at the
  // end means an empty stack, which counts as having no live part.
  const uint16_t sp = kestrin_guest_sp(g);
  if (sp >= start && sp < end) {
    return sp;
  }
  if (index >= 1) {
    const uint16_t saved = kestrin_guest_thread_sp(g, index - 1);
    if (saved >= start && saved < end) {
      return saved;
    }
  }
  return -1;
}

// The dead parts of the stacks inside C000-CFFF, sorted and disjoint; answers their number.
uint32_t dead_stack_parts(kestrin_guest *g, std::array<interval, kestrin_guest_stack_count> &out) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < kestrin_guest_stack_count; ++i) {
    const kestrin_guest_range &range = g->tables->stacks[i];
    if (!kestrin_guest_present(range.start) || !kestrin_guest_present(range.end)) {
      continue;
    }
    // Clipped to the fixed work RAM bank, since the hash and the dump handle stacks just there; a
    // range wholly outside is skipped.
    const uint32_t start = std::max<uint32_t>(kestrin_guest_address_of(range.start), 0xC000);
    const uint32_t end = std::min<uint32_t>(kestrin_guest_address_of(range.end), 0xD000);
    if (start >= end) {
      continue;
    }
    const int32_t live = live_sp(g, i, start, end);
    // The stack grows down, so what lies below SP is left over from finished calls. With a range
    // C080-C100 and SP C0F0 the dead part is C080 to C0EF; with no live SP the whole range is
    // dead.
    out[count++] = {start, live < 0 ? end : static_cast<uint32_t>(live)};
  }
  std::sort(out.begin(), out.begin() + count, [](const interval &a, const interval &b) { return a.start < b.start; });
  return count;
}

// Offsets are relative to base_address, and start must not lie below it. An empty or reversed
// range does nothing.
void zero_range(uint8_t *base, uint32_t base_address, uint32_t start, uint32_t end) {
  if (start < end) {
    std::memset(base + (start - base_address), 0, end - start);
  }
}

}  // namespace

// ---- Creation

kestrin_guest *kestrin_guest_attach(kestrin_core *core, const kestrin_compat *profile) {
  // The core's hooks go in last, when the built-in hooks, the watches and the started flag are
  // ready, so no callback meets a half-built guest. Null when the profile has no tables or a
  // built-in routine is absent or repeated.
  kestrin_guest *g = make_guest(core, profile);
  if (!g) {
    return nullptr;
  }
  if (!add_built_in_hooks(g)) {
    delete g;
    return nullptr;
  }
  copy_watches(g);
  g->started = boot_program_gone(g);
  install_core_hooks(g);
  return g;
}

// A guest for reading memory. It leaves the core's hooks alone, so it sends no events, counts
// nothing and takes no OAM snapshot.
kestrin_guest *kestrin_guest_reader(kestrin_core *core, const kestrin_compat *profile) {
  kestrin_guest *g = make_guest(core, profile);
  if (g) {
    g->passive = true;
    g->started = true;
  }
  return g;
}

void kestrin_guest_detach(kestrin_guest *guest) {
  if (!guest) {
    return;
  }
  // The core's hooks are removed before anything is freed, since they hold this guest as their
  // user pointer.
  if (!guest->passive) {
    kestrin_core_set_hooks(guest->core, nullptr, nullptr);
  }
  for (kestrin_guest_feature &feature : guest->features) {
    release_feature(feature);
  }
  delete guest;
}

const kestrin_guest_table_set *kestrin_guest_tables(const kestrin_guest *guest) {
  return guest ? guest->tables : nullptr;
}

const kestrin_compat *kestrin_guest_profile(const kestrin_guest *guest) { return guest ? guest->profile : nullptr; }

kestrin_core *kestrin_guest_core(const kestrin_guest *guest) { return guest ? guest->core : nullptr; }

// ---- Hooks and delivery

int kestrin_guest_add_hook(kestrin_guest *guest, uint32_t guest_address, uint32_t event, uint32_t return_event) {
  if (!guest) {
    return -1;
  }
  if (!kestrin_guest_present(guest_address)) {
    return 0;
  }
  const hook_entry hook{kestrin_guest_address_of(guest_address), kestrin_guest_bank_of(guest_address), event,
                        return_event};
  for (uint32_t i = 0; i < guest->hook_count; ++i) {
    const hook_entry &present = guest->hooks[i];
    if (present.address == hook.address && present.bank == hook.bank && present.event == hook.event &&
        present.return_event == hook.return_event) {
      return 0;
    }
  }
  if (guest->hook_count == kestrin_guest_max_hooks) {
    ++guest->hooks_refused;
    return -1;
  }
  guest->hooks[guest->hook_count++] = hook;
  guest->hook_bitmap[hook.address >> 3] =
      static_cast<uint8_t>(guest->hook_bitmap[hook.address >> 3] | 1 << (hook.address & 7));
  return 0;
}

// Takes out the built-in hooks too, along with awaited returns, so events from code addresses stop
// until hooks are added again. Write watches and the vblank event go on.
void kestrin_guest_clear_hooks(kestrin_guest *guest) {
  if (!guest) {
    return;
  }
  guest->hook_count = 0;
  guest->return_count = 0;
  guest->hook_bitmap.fill(0);
}

// For features that know the return address and the SP the CPU will have after the return. -1 when
// the list is full, which also counts as a dropped return.
int kestrin_guest_await_return(kestrin_guest *guest, uint16_t address, uint16_t sp, uint32_t event) {
  return guest && push_return(guest, address, sp, event) ? 0 : -1;
}

void kestrin_guest_set_event_sink(kestrin_guest *guest, kestrin_guest_event_fn function, void *user) {
  if (guest) {
    guest->sink = function;
    guest->sink_user = user;
  }
}

int kestrin_guest_add_event_listener(kestrin_guest *guest, kestrin_guest_event_fn function, void *user) {
  if (!guest || !function || guest->listener_count == kestrin_guest_max_listeners) {
    return -1;
  }
  guest->listeners[guest->listener_count++] = {function, user};
  return 0;
}

void kestrin_guest_remove_event_listener(kestrin_guest *guest, kestrin_guest_event_fn function, void *user) {
  if (!guest) {
    return;
  }
  auto begin = guest->listeners.begin();
  auto end = begin + guest->listener_count;
  // Function and user together identify a listener. Just the first match goes, so one added twice
  // must be removed twice; the rest keep their order.
  auto found = std::find_if(begin, end, [&](const listener &l) { return l.function == function && l.user == user; });
  if (found != end) {
    std::copy(found + 1, end, found);
    --guest->listener_count;
  }
}

void kestrin_guest_set_frame(kestrin_guest *guest, uint32_t frame) {
  if (guest) {
    guest->frame = frame;
  }
}

uint32_t kestrin_guest_frame(const kestrin_guest *guest) { return guest ? guest->frame : 0; }

void kestrin_guest_set_vblank_hook(kestrin_guest *guest, kestrin_guest_vblank_fn function, void *user) {
  if (guest) {
    guest->vblank_hook = function;
    guest->vblank_user = user;
  }
}

void kestrin_guest_set_read_trace(kestrin_guest *guest, kestrin_guest_read_trace_fn function, void *user) {
  if (!guest) {
    return;
  }
  guest->trace = function;
  guest->trace_user = user;
  // Reinstalled because the read callback depends on whether a trace function is set. Tracing
  // still needs kestrin_guest_enable_read_trace to be on.
  if (!guest->passive) {
    install_core_hooks(guest);
  }
}

void kestrin_guest_enable_read_trace(kestrin_guest *guest, int on) {
  if (guest) {
    guest->trace_on = on != 0;
  }
}

// For when the machine's state was replaced from outside: open handlers, awaited returns and the
// OAM snapshot belong to the old run. Hooks, bindings, the journal and the counters stay. The
// position is read at once, before the features are reset, so their reset can use or replace the
// pending one.
void kestrin_guest_reset_execution_state(kestrin_guest *guest) {
  if (!guest) {
    return;
  }
  guest->interrupt_depth = 0;
  guest->started = true;
  guest->return_count = 0;
  guest->oam_valid = false;
  guest->vblanks_seen = 0;
  read_link_position(guest);
  for (kestrin_guest_slot slot : reset_order) {
    const kestrin_guest_feature &feature = guest->features[slot];
    if (feature.reset) {
      feature.reset(feature.state, guest);
    }
  }
}

// ---- Memory views

const uint8_t *kestrin_guest_wram(kestrin_guest *guest, uint32_t bank) {
  return kestrin_guest_wram_writable(guest, bank);
}

uint8_t *kestrin_guest_wram_writable(kestrin_guest *guest, uint32_t bank) {
  if (!guest || bank > 7) {
    return nullptr;
  }
  // Bank n is taken straight from the array, whatever bank the game has switched in at D000.
  uint8_t *wram = region(guest, kestrin_core_region_wram, wram_size);
  return wram ? wram + bank * wram_bank_size : nullptr;
}

const uint8_t *kestrin_guest_vram(kestrin_guest *guest, uint32_t bank) {
  if (!guest || bank > 1) {
    return nullptr;
  }
  const uint8_t *vram = region(guest, kestrin_core_region_vram, vram_size);
  return vram ? vram + bank * vram_bank_size : nullptr;
}

const uint8_t *kestrin_guest_oam(kestrin_guest *guest) {
  if (!guest) {
    return nullptr;
  }
  // After a vblank this is the snapshot, so later writes to live OAM do not show until the next
  // vblank. Before the first one, after a reset and for a reader guest it is live memory.
  return guest->oam_valid ? guest->oam_snapshot.data() : region(guest, kestrin_core_region_oam, oam_size);
}

const uint8_t *kestrin_guest_hram(kestrin_guest *guest) {
  return guest ? region(guest, kestrin_core_region_hram, hram_size) : nullptr;
}

const uint8_t *kestrin_guest_io(kestrin_guest *guest) {
  return guest ? region(guest, kestrin_core_region_io, io_size) : nullptr;
}

const uint8_t *kestrin_guest_bg_palettes(kestrin_guest *guest) {
  return guest ? region(guest, kestrin_core_region_bg_palette, palette_size) : nullptr;
}

const uint8_t *kestrin_guest_obj_palettes(kestrin_guest *guest) {
  return guest ? region(guest, kestrin_core_region_obj_palette, palette_size) : nullptr;
}

// Objects fill bank 1: 16 slots of 256 bytes, each of four parts of 64. Slot 2, part 1 is at
// offset 240 (hex), which the game sees as D240.
uint8_t *kestrin_guest_object(kestrin_guest *guest, uint32_t slot, uint32_t part) {
  if (slot > 15 || part > 3) {
    return nullptr;
  }
  uint8_t *bank1 = kestrin_guest_wram_writable(guest, 1);
  return bank1 ? bank1 + slot * 256 + part * 64 : nullptr;
}

// A writable pointer into the core's own memory for a guest address. The whole length must fit in
// one area, because neighbouring areas are not adjacent in the core: two bytes at CFFF are
// refused. ROM, video RAM, cartridge RAM, the work RAM echo, OAM and FFFF answer null.
uint8_t *kestrin_guest_ptr(kestrin_guest *guest, uint32_t guest_address, size_t length) {
  if (!guest || length == 0 || !kestrin_guest_present(guest_address)) {
    return nullptr;
  }
  const uint16_t address = kestrin_guest_address_of(guest_address);
  uint8_t *base = nullptr;
  uint32_t area_start = 0;
  uint32_t area_end = 0;
  if (address >= 0xC000 && address < 0xD000) {
    base = kestrin_guest_wram_writable(guest, 0);
    area_start = 0xC000;
    area_end = 0xD000;
  } else if (address >= 0xD000 && address < 0xE000) {
    const uint8_t bank = kestrin_guest_bank_of(guest_address);
    base = kestrin_guest_wram_writable(guest, bank == 0 ? 1 : bank);
    area_start = 0xD000;
    area_end = 0xE000;
  } else if (address >= 0xFF00 && address < 0xFF80) {
    base = region(guest, kestrin_core_region_io, io_size);
    area_start = 0xFF00;
    area_end = 0xFF80;
  } else if (address >= 0xFF80 && address < 0xFFFF) {
    base = region(guest, kestrin_core_region_hram, hram_size);
    area_start = 0xFF80;
    area_end = 0xFFFF;
  }
  // Summed in 64 bits so a huge length cannot wrap around and pass. With no area matched, base is
  // still null.
  if (!base || static_cast<uint64_t>(address) + length > area_end) {
    return nullptr;
  }
  return base + (address - area_start);
}

// Answers 0 for an address that cannot be reached, which a caller cannot tell from a stored 0.
uint8_t kestrin_guest_read8(kestrin_guest *guest, uint32_t guest_address) {
  const uint8_t *p = kestrin_guest_ptr(guest, guest_address, 1);
  return p ? *p : 0;
}

// `absent` stands in just for an address the table does not have; one that is present but
// unreachable still gives 0.
uint8_t kestrin_guest_read8_or(kestrin_guest *guest, uint32_t guest_address, uint8_t absent) {
  return kestrin_guest_present(guest_address) ? kestrin_guest_read8(guest, guest_address) : absent;
}

uint16_t kestrin_guest_read16(kestrin_guest *guest, uint32_t guest_address) {
  const uint8_t *p = kestrin_guest_ptr(guest, guest_address, 2);
  return p ? read16_at(p) : 0;
}

uint16_t kestrin_guest_sp(kestrin_guest *guest) {
  if (!guest) {
    return 0;
  }
  kestrin_core_register_set registers{};
  return kestrin_core_registers(&registers, guest->core)->sp;
}

uint16_t kestrin_guest_pc(kestrin_guest *guest) {
  if (!guest) {
    return 0;
  }
  kestrin_core_register_set registers{};
  return kestrin_core_registers(&registers, guest->core)->pc;
}

uint16_t kestrin_guest_thread_sp(kestrin_guest *guest, uint32_t thread) {
  if (!guest || thread >= kestrin_guest_thread_count || !kestrin_guest_present(guest->tables->thread_table)) {
    return 0;
  }
  // The table has 8 bytes per thread, with the saved SP as a word at offset 2: thread 3's is at
  // base + 26. The 0 given for a missing table or thread lies in no stack range that live_sp is
  // asked about.
  return kestrin_guest_read16(guest, offset_address(guest->tables->thread_table, thread * 8 + 2));
}

bool kestrin_guest_link_shown(const kestrin_guest *guest, uint16_t *x, uint16_t *y) {
  // At the first vblank, shown takes whatever pending held before it; the second is the first to
  // show a position that went through on_vblank. Until then x and y are left untouched.
  if (!guest || guest->vblanks_seen < 2) {
    return false;
  }
  if (x) {
    *x = guest->shown_x;
  }
  if (y) {
    *y = guest->shown_y;
  }
  return true;
}

// ---- Journal and hashes

const kestrin_guest_journal_entry *kestrin_guest_journal(const kestrin_guest *guest, size_t *count) {
  if (count) {
    *count = guest ? guest->journal_count : 0;
  }
  return guest ? guest->journal.data() : nullptr;
}

// Resets the entries but not the dropped count, which runs for the guest's whole life.
void kestrin_guest_journal_clear(kestrin_guest *guest) {
  if (guest) {
    guest->journal_count = 0;
  }
}

uint64_t kestrin_guest_journal_dropped(const kestrin_guest *guest) { return guest ? guest->journal_dropped : 0; }

// FNV-1a with 64 bits: xor a byte in, then multiply. Passing one result as the next start gives
// the same value as hashing the joined bytes, which is how the live hash skips parts. Length 0
// gives back start.
uint64_t kestrin_guest_hash(const void *bytes, size_t length, uint64_t start) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  uint64_t x = start;
  for (size_t i = 0; i < length; ++i) {
    x ^= p[i];
    x *= 0x100000001b3ull;
  }
  return x;
}

// A hash that does not change with leftovers below the stack pointers, so two runs in the same
// state agree. With a dead part C080-C0EF it takes C000-C07F, then C0F0-CFFF, then banks 1 to 7
// whole. 0 without work RAM.
uint64_t kestrin_guest_live_wram_hash(kestrin_guest *guest) {
  const uint8_t *wram = kestrin_guest_wram(guest, 0);
  if (!wram) {
    return 0;
  }
  std::array<interval, kestrin_guest_stack_count> dead{};
  const uint32_t count = dead_stack_parts(guest, dead);
  uint64_t hash = kestrin_guest_hash_basis;
  uint32_t at = 0xC000;
  for (uint32_t i = 0; i < count; ++i) {
    if (dead[i].start > at) {
      hash = kestrin_guest_hash(wram + (at - 0xC000), dead[i].start - at, hash);
    }
    // Never moves back, so ranges that overlap are still skipped once and the subtraction above
    // stays positive.
    at = std::max(at, dead[i].end);
  }
  hash = kestrin_guest_hash(wram + (at - 0xC000), 0xD000 - at, hash);
  return kestrin_guest_hash(wram + wram_bank_size, wram_size - wram_bank_size, hash);
}

// `out` must hold 4223 bytes: work RAM bank 0 (4096), then high RAM (127). Parts that do not
// matter to a comparison are zeroed in the copy; the game's memory is not changed. On -1 nothing
// has been written.
int kestrin_guest_live_dump(kestrin_guest *guest, uint8_t *out) {
  const uint8_t *wram = kestrin_guest_wram(guest, 0);
  const uint8_t *hram = kestrin_guest_hram(guest);
  if (!wram || !hram || !out) {
    return -1;
  }
  std::memcpy(out, wram, wram_bank_size);
  std::memcpy(out + wram_bank_size, hram, hram_size);
  std::array<interval, kestrin_guest_stack_count> dead{};
  const uint32_t count = dead_stack_parts(guest, dead);
  for (uint32_t i = 0; i < count; ++i) {
    zero_range(out, 0xC000, dead[i].start, dead[i].end);
  }
  const kestrin_guest_table_set &t = *guest->tables;
  if (kestrin_guest_present(t.dump_buffer)) {
    const uint32_t start = kestrin_guest_address_of(t.dump_buffer);
    // The buffer's used length; what lies beyond is old content. For a length of 32 and a fill of
    // 5, bytes 5 to 31 are zeroed. A fill at or over the length leaves the buffer as it is.
    const uint32_t fill = kestrin_guest_read8(guest, t.dump_buffer_fill);
    if (start >= 0xC000 && start + t.dump_buffer_length <= 0xD000 && fill < t.dump_buffer_length) {
      zero_range(out, 0xC000, start + fill, start + t.dump_buffer_length);
    }
  }
  const kestrin_guest_range &hram_part = t.dump_hram_ignored;
  if (kestrin_guest_present(hram_part.start) && kestrin_guest_present(hram_part.end)) {
    const uint32_t start = kestrin_guest_address_of(hram_part.start);
    // High RAM stops before FFFF, so the end is cut there to stay within the 127 copied bytes.
    const uint32_t end = std::min<uint32_t>(kestrin_guest_address_of(hram_part.end), 0xFFFF);
    if (start >= 0xFF80) {
      zero_range(out + wram_bank_size, 0xFF80, start, end);
    }
  }
  const kestrin_guest_range &wram_part = t.dump_wram_ignored;
  if (kestrin_guest_present(wram_part.start) && kestrin_guest_present(wram_part.end)) {
    const uint32_t start = kestrin_guest_address_of(wram_part.start);
    const uint32_t end = kestrin_guest_address_of(wram_part.end);
    // Must lie wholly in bank 0, the part of work RAM that was copied; otherwise it is ignored.
    if (start >= 0xC000 && end <= 0xD000) {
      zero_range(out, 0xC000, start, end);
    }
  }
  return 0;
}

// Writes one tab-separated line: the frame, then hashes of the picture, live work RAM, high RAM,
// OAM and video RAM, each as 16 hex digits. The column order is what makes the lines of two runs
// comparable.
void kestrin_guest_write_fingerprint(kestrin_guest *guest, kestrin_core *core, uint32_t frame, FILE *file) {
  if (!guest || !core || !file) {
    return;
  }
  // A missing region hashes like an empty one, giving the basis, so the line keeps its six
  // columns.
  const auto fresh = [](const void *bytes, size_t length) {
    return bytes ? kestrin_guest_hash(bytes, length, kestrin_guest_hash_basis) : kestrin_guest_hash_basis;
  };
  const uint64_t picture =
      fresh(kestrin_core_pixels(core), sizeof(uint32_t) * kestrin_core_width * kestrin_core_height);
  std::fprintf(file, "%u\t%016" PRIx64 "\t%016" PRIx64 "\t%016" PRIx64 "\t%016" PRIx64 "\t%016" PRIx64 "\n", frame,
               picture, kestrin_guest_live_wram_hash(guest), fresh(kestrin_guest_hram(guest), hram_size),
               fresh(kestrin_guest_oam(guest), oam_size), fresh(kestrin_guest_vram(guest, 0), vram_size));
}

// ---- Counters

uint32_t kestrin_guest_hook_count(const kestrin_guest *guest) { return guest ? guest->hook_count : 0; }

uint32_t kestrin_guest_hooks_refused(const kestrin_guest *guest) { return guest ? guest->hooks_refused : 0; }

uint32_t kestrin_guest_keys_polls(const kestrin_guest *guest) { return guest ? guest->keys_polls : 0; }

uint32_t kestrin_guest_slot_failures(const kestrin_guest *guest, uint32_t routine) {
  return guest && routine < 3 ? guest->slot_failures[routine] : 0;
}

void kestrin_guest_dropped_returns(const kestrin_guest *guest, uint32_t *dropped, uint32_t *stale) {
  if (dropped) {
    *dropped = guest ? guest->returns_dropped : 0;
  }
  if (stale) {
    *stale = guest ? guest->returns_stale : 0;
  }
}

// ---- Features

void kestrin_guest_set_feature(kestrin_guest *guest, kestrin_guest_slot slot, const kestrin_guest_feature *feature) {
  if (!guest || slot >= kestrin_guest_slot_count) {
    return;
  }
  // The old feature is released before the new one is copied in, so the two must not share state.
  // Event bindings stay with the slot in either case, and a replacement also inherits the busy
  // bit; clearing the slot drops that bit.
  release_feature(guest->features[slot]);
  if (feature) {
    guest->features[slot] = *feature;
  } else {
    guest->busy = static_cast<uint16_t>(guest->busy & ~(1u << slot));
  }
}

void *kestrin_guest_feature_state(const kestrin_guest *guest, kestrin_guest_slot slot) {
  return guest && slot < kestrin_guest_slot_count ? guest->features[slot].state : nullptr;
}

// Several slots may bind one type, and binding twice changes nothing. Type 0 is refused, as hooks
// use it for no event. Binding works before the feature is set, since deliver skips a slot without
// an event function.
int kestrin_guest_bind_event(kestrin_guest *guest, uint32_t type, kestrin_guest_slot slot) {
  if (!guest || type == 0 || type >= kestrin_guest_event_types || slot >= kestrin_guest_slot_count) {
    return -1;
  }
  guest->bound[type] = static_cast<uint16_t>(guest->bound[type] | 1u << slot);
  return 0;
}

// Switches the per-instruction execute call of a slot. It costs a call for each instruction, so a
// feature turns it on just while it has work due.
void kestrin_guest_set_feature_busy(kestrin_guest *guest, kestrin_guest_slot slot, int on) {
  if (!guest || slot >= kestrin_guest_slot_count) {
    return;
  }
  const uint16_t bit = static_cast<uint16_t>(1u << slot);
  guest->busy = static_cast<uint16_t>(on ? guest->busy | bit : guest->busy & ~bit);
}

// Live OAM and not the snapshot that kestrin_guest_oam gives after a vblank.
uint8_t *kestrin_guest_oam_writable(kestrin_guest *guest) {
  return guest ? region(guest, kestrin_core_region_oam, oam_size) : nullptr;
}

void kestrin_guest_link_pending(const kestrin_guest *guest, uint16_t *x, uint16_t *y) {
  if (x) {
    *x = guest ? guest->pending_x : 0;
  }
  if (y) {
    *y = guest ? guest->pending_y : 0;
  }
}

// Lets a feature choose the position that the next vblank makes the shown one. Called during a
// vblank with the gate at FF, it is overwritten by the reading that follows the features.
void kestrin_guest_set_link_pending(kestrin_guest *guest, uint16_t x, uint16_t y) {
  if (guest) {
    guest->pending_x = x;
    guest->pending_y = y;
  }
}
