/*
 * Builds lists of guest memory ranges from a profile's table set, snapshots their bytes as
 * comparison keys, traces which addresses the guest reads, and scans the ROM for per-room and
 * per-area facts. The snapshot and range functions share builders whose order of entries is the
 * byte layout of a snapshot, so comparing two snapshots means building both from the same tables.
 * The trace is a state machine: run events switch read delivery on and off, and each delivered
 * read is sorted by the flags those events left behind. A run calls begin, then primed, and
 * brackets the room load with load_begins and capture. The scans fill a rooms structure once, and
 * the small lookups at the end answer from it.
 */
#include "world/ghost_keys.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/core.h"
#include "game/layout.h"
#include "game/text.h"
#include "game/tileset.h"
#include "guest/guest.h"
#include "world/ghost.h"

namespace {

using T = kestrin_guest_table_set;

// A range of the table set with its bank, as the snapshots read it.
struct entry {
  // Guest address with its bank packed in; the 16-bit part comes out through
  // kestrin_guest_address_of.
  uint32_t at;
  uint16_t length;
};

// At most 48 ranges are handed out; the builders stop there too.
struct entry_list {
  entry items[kestrin_ghost_max_ranges];
  int count = 0;

  // Drops absent, empty and surplus ranges silently. A dropped range leaves no gap, so the bytes
  // of the entries after it move forward in a snapshot.
  void add(uint32_t at, uint16_t length) {
    if (!kestrin_guest_present(at) || length == 0 || count == kestrin_ghost_max_ranges) return;
    items[count++] = {at, length};
  }
  void add(const kestrin_guest_span &span) { add(span.start, span.length); }
  // Compares start addresses only: banks are ignored, and an address in the middle of a longer
  // range does not count as held.
  bool holds_address(uint16_t address) const {
    for (int i = 0; i < count; ++i)
      if (kestrin_guest_address_of(items[i].at) == address) return true;
    return false;
  }
};

// Moves within the same bank; the 16-bit sum wraps and does not carry into the bank.
uint32_t shifted(uint32_t at, uint32_t offset) {
  return kestrin_guest_address(static_cast<uint16_t>(kestrin_guest_address_of(at) + offset), kestrin_guest_bank_of(at));
}

// The order of these calls fixes the layout of the key, so moving, adding or removing one makes
// earlier snapshots incomparable with new ones. The object watch list is derived from this list
// too.
void key_entries(const T &t, const kestrin_compat *profile, entry_list &list) {
  const auto &k = t.key_variables;
  list.add(t.active_group, 1);
  list.add(t.active_room, 1);
  list.add(k[0], 1);
  list.add(k[1], 1);
  list.add(k[2], 1);
  if (kestrin_compat_seasons_rules(profile)) list.add(t.state_modifier, 1);
  list.add(k[3], 1);
  list.add(k[4], 1);
  list.add(t.policy_input_49, 1);
  list.add(t.policy_input_46, 3);
  list.add(t.policy_input_45, 1);
  list.add(t.flag_ranges[0]);
  list.add(t.six_bytes[4], 1);
  list.add(k[5], 1);
  list.add(t.six_bytes[5], 1);
  list.add(t.six_bytes[1], 1);
  list.add(t.six_bytes[2], 1);
  list.add(t.flags_d);
  list.add(t.six_bytes[3], 1);
  list.add(k[6], 1);
  list.add(t.flag_ranges[1]);
}

// Each coarse flag is a bit number counted from the start of the global flag range: flag 0x13 is
// bit 3 of byte 2. The list holds whole bytes; kestrin_ghost_coarse_changed masks the unlisted
// bits out again.
void coarse_entries(const T &t, entry_list &list) {
  const kestrin_guest_span &flags = t.flag_ranges[0];
  if (kestrin_guest_present(flags.start)) {
    for (const uint8_t flag : t.coarse_flags) {
      // 0xFF marks an unused slot.
      if (flag == 0xFF) continue;
      const uint32_t at = shifted(flags.start, flag / 8u);
      // Flags that share a byte, such as 0x10 and 0x13, must give one entry, or that byte would
      // appear twice in the snapshot.
      if (!list.holds_address(kestrin_guest_address_of(at))) list.add(at, 1);
    }
  }
  list.add(t.six_bytes[3], 1);
  list.add(t.policy_input_45, 1);
  list.add(t.flags_c);
  list.add(t.coarse_variables[0], 1);
  list.add(t.coarse_variables[1], 1);
}

// Leaves the list empty unless the profile has the lost woods rules and the room's routine is
// number 0, so other rooms get no ranges and a snapshot of length 0.
void routing_entries(const kestrin_compat *profile, int32_t routine, entry_list &list) {
  const T *t = kestrin_compat_guest_tables(profile);
  if (t == nullptr || !kestrin_compat_lost_woods_rules(profile) || routine != 0) return;
  list.add(t->routing_variables[0], 1);
  list.add(t->routing_variables[1], 1);
  list.add(t->state_modifier, 1);
}

int hand_out(const entry_list &list, kestrin_ghost_key_range *ranges, int max) {
  if (ranges == nullptr) return 0;
  // A negative max makes n negative: the loop is skipped and the final max turns the answer into
  // 0. A max below the count cuts the list short without telling the caller.
  const int n = std::min({list.count, max, kestrin_ghost_max_ranges});
  for (int i = 0; i < n; ++i) ranges[i] = {kestrin_guest_address_of(list.items[i].at), list.items[i].length};
  return std::max(n, 0);
}

// The bytes of the listed ranges that `keep` accepts, concatenated; 0 when one cannot be read or they pass
// the capacity.
template <typename Keep>
size_t snapshot(kestrin_guest *guest, const entry_list &list, uint8_t *buffer, size_t capacity, Keep keep) {
  if (guest == nullptr || buffer == nullptr) return 0;
  // The limit is the smaller of the caller's buffer and the largest key, so a bigger buffer does
  // not allow a longer snapshot.
  const size_t limit = std::min(capacity, kestrin_ghost_max_key);
  size_t length = 0;
  for (int i = 0; i < list.count; ++i) {
    const entry &e = list.items[i];
    if (!keep(e)) continue;
    const uint8_t *bytes = kestrin_guest_ptr(guest, e.at, e.length);
    if (bytes == nullptr || length + e.length > limit) return 0;
    std::memcpy(buffer + length, bytes, e.length);
    length += e.length;
  }
  return length;
}

// The end is exclusive and banks are ignored; an absent span contains nothing.
bool inside(uint32_t address, const kestrin_guest_span &span) {
  if (!kestrin_guest_present(span.start)) return false;
  const uint32_t start = kestrin_guest_address_of(span.start);
  return address >= start && address < start + span.length;
}

}  // namespace

// These ranges include the active group and room, which kestrin_ghost_key_snapshot leaves out.
// Summing the lengths here therefore gives more than the snapshot's length when those two are
// present.
int kestrin_ghost_key_ranges(const kestrin_compat *profile, kestrin_ghost_key_range *ranges, int max) {
  const T *t = kestrin_compat_guest_tables(profile);
  if (t == nullptr) return 0;
  entry_list list;
  key_entries(*t, profile, list);
  return hand_out(list, ranges, max);
}

// The group and room bytes are skipped, so the key describes game state apart from which room is
// active; a caller who needs the room has to keep it beside the key.
size_t kestrin_ghost_key_snapshot(kestrin_guest *guest, uint8_t *buffer, size_t capacity) {
  const kestrin_compat *profile = kestrin_guest_profile(guest);
  const T *t = kestrin_compat_guest_tables(profile);
  if (t == nullptr) return 0;
  entry_list list;
  key_entries(*t, profile, list);
  // The presence test comes first because an absent variable has no meaningful address to compare.
  const auto named = [](uint32_t variable, const entry &e) {
    return kestrin_guest_present(variable) && kestrin_guest_address_of(variable) == kestrin_guest_address_of(e.at);
  };
  return snapshot(guest, list, buffer, capacity,
                  [&](const entry &e) { return !named(t->active_group, e) && !named(t->active_room, e); });
}

// The key list less the group, the room and the first two key variables. It decides which
// addresses the trace's watch set reports, through kestrin_ghost_trace_setup.
int kestrin_ghost_object_watch_ranges(const kestrin_compat *profile, kestrin_ghost_key_range *ranges, int max) {
  const T *t = kestrin_compat_guest_tables(profile);
  if (t == nullptr) return 0;
  entry_list all;
  key_entries(*t, profile, all);
  entry_list list;
  const uint32_t left_out[] = {t->active_group, t->active_room, t->key_variables[0], t->key_variables[1]};
  for (int i = 0; i < all.count; ++i) {
    const bool out = std::any_of(std::begin(left_out), std::end(left_out), [&](uint32_t v) {
      return kestrin_guest_present(v) && kestrin_guest_address_of(v) == kestrin_guest_address_of(all.items[i].at);
    });
    if (!out) list.add(all.items[i].at, all.items[i].length);
  }
  return hand_out(list, ranges, max);
}

int kestrin_ghost_key_exempt_ranges(const kestrin_compat *profile, kestrin_ghost_key_range *ranges, int max) {
  const T *t = kestrin_compat_guest_tables(profile);
  if (t == nullptr) return 0;
  const auto &x = t->exempt_variables;
  entry_list list;
  for (const uint32_t at : {t->link_flags, t->policy_input_30, t->policy_input_47, t->policy_input_48, t->scroll_mode,
                            t->link_slot_page, t->transition_direction})
    list.add(at, 1);
  list.add(kestrin_guest_address(0xD00A, 0), 4);  // y and x of the player's object record at D000
  list.add(x[0], 1);
  list.add(t->six_bytes[0], 1);
  const kestrin_guest_range &r = t->exempt_range;
  // This range is stored as start and exclusive end, so it is turned into a length here; an end at
  // or below the start would make the unsigned length wrap, and is skipped.
  if (kestrin_guest_present(r.end) && kestrin_guest_address_of(r.end) > kestrin_guest_address_of(r.start))
    list.add(r.start, static_cast<uint16_t>(kestrin_guest_address_of(r.end) - kestrin_guest_address_of(r.start)));
  list.add(x[1], 1);
  list.add(t->policy_input_43, 1);
  list.add(t->exempt_area, 256);
  for (int i = 2; i < 6; ++i) list.add(x[i], 1);
  // One byte per page from the interaction page up to DF: a first page of D2 gives D240, D340 and
  // so on to DF40, 14 entries. Page 0 means the profile has none.
  if (t->interaction_page != 0)
    for (uint32_t page = t->interaction_page; page <= 0xDF; ++page)
      list.add(kestrin_guest_address(static_cast<uint16_t>(page << 8 | 0x40), 0), 1);  // the in-use byte
  return hand_out(list, ranges, max);
}

int kestrin_ghost_key_coarse_ranges(const kestrin_guest_table_set *tables, kestrin_ghost_key_range *ranges, int max) {
  if (tables == nullptr) return 0;
  entry_list list;
  coarse_entries(*tables, list);
  return hand_out(list, ranges, max);
}

size_t kestrin_ghost_coarse_snapshot(kestrin_guest *guest, uint8_t *buffer, size_t capacity) {
  const T *t = kestrin_guest_tables(guest);
  if (t == nullptr) return 0;
  entry_list list;
  coarse_entries(*t, list);
  return snapshot(guest, list, buffer, capacity, [](const entry &) { return true; });
}

// Rebuilds the coarse list to learn which address each snapshot byte came from, so both snapshots
// must come from kestrin_ghost_coarse_snapshot with these same tables. Returns 1 when a bit that
// matters differs. The room is set only when the special flag is the sole change; otherwise it
// stays -1.
int kestrin_ghost_coarse_changed(const kestrin_guest_table_set *tables, const uint8_t *old_snapshot,
                                 const uint8_t *new_snapshot, size_t length, uint16_t *address, int32_t *room) {
  if (address) *address = 0;
  if (room) *room = -1;
  if (tables == nullptr || old_snapshot == nullptr || new_snapshot == nullptr) return 0;
  entry_list list;
  coarse_entries(*tables, list);
  const kestrin_guest_span &global = tables->flag_ranges[0];
  const uint8_t special = tables->coarse_flags[4];
  const bool has_special =
      special != 0xFF && tables->coarse_special_room != 0xFF && kestrin_guest_present(global.start);
  // Meaningful only when has_special holds, and read only behind that test.
  const uint32_t special_byte = kestrin_guest_address_of(global.start) + special / 8u;
  int changes = 0, general = 0;
  uint16_t first = 0, first_general = 0;
  size_t at = 0;
  for (int i = 0; i < list.count && at < length; ++i) {
    for (uint32_t j = 0; j < list.items[i].length && at < length; ++j, ++at) {
      const uint32_t a = kestrin_guest_address_of(list.items[i].at) + j;
      // The XOR leaves a 1 for each bit that differs; the steps below clear the bits that do not
      // matter in this byte.
      uint8_t d = static_cast<uint8_t>(old_snapshot[at] ^ new_snapshot[at]);
      if (inside(a, tables->flag_ranges[1])) {
        d = static_cast<uint8_t>(d & ~tables->coarse_room_flag_mask);
      } else if (inside(a, global)) {
        // Collects the listed flags that live in this byte. With only flag 0x13 listed for byte 2
        // the mask is 0x08, so a difference of 0x18 counts as 0x08 and one of 0x10 as no change.
        uint8_t bits = 0;
        for (const uint8_t flag : tables->coarse_flags)
          if (flag != 0xFF && kestrin_guest_address_of(global.start) + flag / 8u == a)
            bits = static_cast<uint8_t>(bits | 1u << (flag & 7));
        d &= bits;
      }
      if (d == 0) continue;
      if (changes++ == 0) first = static_cast<uint16_t>(a);
      // Equality, not a bit test: if another listed flag in the same byte changed along with the
      // special one, the change is general.
      const bool is_special = has_special && a == special_byte && d == (1u << (special & 7));
      if (!is_special && general++ == 0) first_general = static_cast<uint16_t>(a);
    }
  }
  if (changes == 0) return 0;
  // A general change takes precedence over an earlier special one, so the address reported is the
  // one that rules out the special room.
  if (address) *address = general ? first_general : first;
  if (room && general == 0) *room = tables->coarse_special_room;
  return 1;
}

int kestrin_ghost_routing_key_ranges(const kestrin_compat *profile, int32_t routine, kestrin_ghost_key_range *ranges,
                                     int max) {
  entry_list list;
  routing_entries(profile, routine, list);
  return hand_out(list, ranges, max);
}

size_t kestrin_ghost_routing_key_snapshot(kestrin_guest *guest, int32_t routine, uint8_t *buffer, size_t capacity) {
  entry_list list;
  routing_entries(kestrin_guest_profile(guest), routine, list);
  return snapshot(guest, list, buffer, capacity, [](const entry &) { return true; });
}

int kestrin_ghost_entry_dependent_tile(const kestrin_guest_table_set *tables, uint32_t tile) {
  // Both ends of the tile range are inclusive.
  return tables && tile >= tables->entry_tiles[0] && tile <= tables->entry_tiles[1] ? 1 : 0;
}

// ---- The read trace.

namespace {

void deliver(kestrin_ghost_trace *trace, bool on) { kestrin_guest_enable_read_trace(trace->guest, on ? 1 : 0); }

// Delivery once no watched routine runs any more.
void watch_ended(kestrin_ghost_trace *trace) {
  // Load counting wants reads from everywhere once the run is primed, so delivery stays on
  // although the watch is over.
  if (trace->load_counts && trace->primed)
    deliver(trace, true);
  else
    deliver(trace, trace->on && trace->inside_traced && !trace->inside_untraced);
}

// Depth alone is not enough: watched routines also run outside the room load, and their reads are
// ignored then.
bool watching(const kestrin_ghost_trace *trace) { return trace->load_window && trace->depth > 0; }

void watch_read(kestrin_ghost_trace *trace, uint16_t address) {
  kestrin_ghost_watch_list *w = trace->watches;
  // The seen bit is set before the room in the list is checked, so an address that no longer fits
  // is counted in refused once, not at every read.
  if (w && trace->watch.test(address) && !trace->watch_seen.test(address)) {
    trace->watch_seen.set(address);
    if (w->count < std::size(w->addresses))
      w->addresses[w->count++] = address;
    else
      ++w->refused;
  }
  // A direction of 0 means the variable is unusable and turns this test off. Reads made while
  // placing is set do not count as the room's code looking at the direction.
  if (w && trace->direction != 0 && address == trace->direction && !trace->placing) w->direction_read = 1;
  if (trace->load_counts) ++trace->load_counts[address];
}

// Passes C000-DFFF and FF80-FFFF, less the room's tile buffer and the stacks. Both excluded ranges
// have exclusive ends, so an equal start and end excludes nothing.
bool listed_memory(const kestrin_ghost_trace *trace, uint16_t address) {
  if (address < 0xC000 || (address >= 0xE000 && address <= 0xFF7F)) return false;
  if (address >= trace->tile_start && address < trace->tile_end) return false;
  return !(address >= trace->stack_start && address < trace->stack_end);
}

void traced_read(kestrin_ghost_trace *trace, uint16_t address, uint16_t sp) {
  kestrin_ghost_read_list *r = trace->reads;
  // Both bounds at 0 mean that no stack was recognised at entry, and every stack pointer is then
  // accepted.
  const bool windowed = trace->window_low != 0 || trace->window_high != 0;
  // A stack pointer outside the window means the read was made while another stack was in use, so
  // it is tallied apart and kept out of the counts and the list.
  if (windowed && (sp < trace->window_low || sp > trace->window_high)) {
    if (r) ++r->outside_stack;
    return;
  }
  // Counters take every address, ROM included, at each read; the list below takes an address once
  // and only from the listed memory.
  if (trace->counts) ++trace->counts[address];
  ++trace->reads_traced;
  if (r == nullptr || !listed_memory(trace, address) || trace->seen.test(address)) return;
  trace->seen.set(address);
  if (r->count < std::size(r->addresses))
    r->addresses[r->count++] = address;
  else
    ++r->refused;
}

}  // namespace

void kestrin_ghost_trace_setup(kestrin_ghost_trace *trace, kestrin_guest *guest) {
  trace->guest = guest;
  const T *t = kestrin_guest_tables(guest);
  if (t == nullptr) return;
  if (kestrin_guest_present(t->room_tiles)) {
    trace->tile_start = kestrin_guest_address_of(t->room_tiles);
    // The tile buffer is 256 bytes, so a start of CF00 ends at D000; the clamp keeps the 16-bit
    // end from wrapping to a low address.
    trace->tile_end = static_cast<uint16_t>(std::min<uint32_t>(trace->tile_start + 256u, 0xFFFF));
  }
  // One span from the first stack's start to the last one's end, which relies on the table holding
  // the stacks in ascending order. Anything lying between two stacks is excluded as well.
  const kestrin_guest_range &low = t->stacks[0], &high = t->stacks[kestrin_guest_stack_count - 1];
  if (kestrin_guest_present(low.start) && kestrin_guest_present(high.end)) {
    trace->stack_start = kestrin_guest_address_of(low.start);
    trace->stack_end = kestrin_guest_address_of(high.end);
  }
  kestrin_ghost_key_range ranges[kestrin_ghost_max_ranges];
  const int n = kestrin_ghost_object_watch_ranges(kestrin_guest_profile(guest), ranges, kestrin_ghost_max_ranges);
  // The 32-bit counter lets the loop pass FFFF and stop; a 16-bit one would wrap to 0.
  for (int i = 0; i < n; ++i)
    for (uint32_t a = ranges[i].address; a < uint32_t{ranges[i].address} + ranges[i].length && a <= 0xFFFF; ++a)
      trace->watch.set(a);
  trace->direction =
      kestrin_ghost_bank0_symbol(t->transition_direction) ? kestrin_guest_address_of(t->transition_direction) : 0;
}

// The counters are allocated before any state changes, so a failure leaves the trace as it was.
// They are kept when the trace is switched off and go on accumulating when it is switched on
// again.
int kestrin_ghost_set_trace(kestrin_ghost_trace *trace, int on) {
  if (on) {
    if (!trace->counts) {
      trace->counts.reset(new (std::nothrow) uint32_t[65536]());
      if (!trace->counts) return -1;
    }
    trace->on = 1;
    kestrin_guest_set_read_trace(trace->guest, kestrin_ghost_on_read, trace);
  } else {
    trace->on = 0;
    kestrin_guest_set_read_trace(trace->guest, nullptr, nullptr);
  }
  // Installing the callback does not start delivery; the run's events do that.
  deliver(trace, false);
  return 0;
}

const uint32_t *kestrin_ghost_read_counts(const kestrin_ghost_trace *trace) { return trace->counts.get(); }

int kestrin_ghost_set_trace_load(kestrin_ghost_trace *trace, int on) {
  if (!on) {
    // Frees the counters, so a pointer obtained from kestrin_ghost_load_read_counts must not be
    // used after this.
    trace->load_counts.reset();
    return 0;
  }
  if (!trace->load_counts) trace->load_counts.reset(new (std::nothrow) uint32_t[65536]());
  return trace->load_counts ? 0 : -1;
}

const uint32_t *kestrin_ghost_load_read_counts(const kestrin_ghost_trace *trace) { return trace->load_counts.get(); }

// Sorts a read by the current flags. A watched routine comes first, even inside an untraced
// stretch, but gives way to the traced routine. Reads outside the traced part go to the load
// counters if there are any, and the rest go through the stack window in traced_read.
void kestrin_ghost_on_read(void *user, uint16_t address, uint16_t sp) {
  auto *trace = static_cast<kestrin_ghost_trace *>(user);
  if (watching(trace) && !trace->inside_traced) {
    watch_read(trace, address);
    return;
  }
  if (!trace->inside_traced || trace->inside_untraced) {
    if (trace->load_counts) ++trace->load_counts[address];
    return;
  }
  traced_read(trace, address, sp);
}

// Finds the stack in use by testing the stack pointer against each range, both ends included
// because a pointer at the end is an empty stack. Without a match the window stays 0 to 0, which
// traced_read takes as no window.
int kestrin_ghost_trace_stack_of_entry(kestrin_ghost_trace *trace) {
  trace->window_low = trace->window_high = 0;
  const T *t = kestrin_guest_tables(trace->guest);
  kestrin_core *core = kestrin_guest_core(trace->guest);
  if (t == nullptr || core == nullptr) return 0;
  kestrin_core_register_set registers{};
  const uint16_t sp = kestrin_core_registers(&registers, core)->sp;
  int found = 0;
  for (const kestrin_guest_range &stack : t->stacks) {
    const uint16_t low = kestrin_guest_address_of(stack.start), high = kestrin_guest_address_of(stack.end);
    if (!kestrin_guest_present(stack.start) || sp < low || sp > high) continue;
    trace->window_low = low;
    trace->window_high = high;
    found = 1;
  }
  return found;
}

// Keeps the two list pointers without copying, so the lists must outlive the run. It does not
// clear them: the caller hands them over empty. The 65536-entry counters and the on setting carry
// over from run to run.
void kestrin_ghost_trace_begin(kestrin_ghost_trace *trace, kestrin_ghost_read_list *reads,
                               kestrin_ghost_watch_list *watches) {
  trace->reads_traced = 0;
  trace->seen.reset();
  trace->watch_seen.reset();
  trace->reads = reads;
  trace->watches = watches;
  deliver(trace, false);
  trace->window_low = trace->window_high = 0;
  trace->inside_traced = trace->inside_untraced = trace->load_window = trace->depth = 0;
  trace->placing = 0;
  trace->primed = 0;
}

void kestrin_ghost_trace_primed(kestrin_ghost_trace *trace) {
  trace->primed = 1;
  // Whatever was traced in the blind frames before priming is dropped, so an address read then can
  // be listed again. The watch list and the counters are left alone.
  trace->seen.reset();
  trace->reads_traced = 0;
  if (trace->reads) trace->reads->count = trace->reads->refused = 0;
  if (trace->on && trace->load_counts) deliver(trace, true);
}

void kestrin_ghost_trace_event(kestrin_ghost_trace *trace, uint32_t type) {
  switch (type) {
    case kestrin_ghost_event_traced:
      trace->inside_traced = 1;
      if (trace->on) {
        // The window has to be taken here, while the stack pointer is still that of the traced
        // routine's own stack, and before the first read is delivered.
        kestrin_ghost_trace_stack_of_entry(trace);
        deliver(trace, true);
      }
      break;
    case kestrin_ghost_event_traced_return:
      trace->inside_traced = 0;
      if (trace->load_counts && trace->primed)
        deliver(trace, true);
      else
        deliver(trace, watching(trace) && trace->on);
      break;
    case kestrin_ghost_event_untraced:
      trace->inside_untraced = 1;
      // Delivery is paused here only when nobody else needs the reads. With load counters or an
      // active watch it stays on, and kestrin_ghost_on_read keeps these reads out of the traced
      // list.
      if (trace->on && !trace->load_counts && !watching(trace)) deliver(trace, false);
      break;
    case kestrin_ghost_event_untraced_return:
      trace->inside_untraced = 0;
      if (trace->on && trace->inside_traced) deliver(trace, true);
      break;
    case kestrin_ghost_event_watch:
      // Depth is counted even while the load window is closed, so nested watched routines balance
      // and the outermost return ends the watch.
      ++trace->depth;
      if (trace->on && trace->load_window) deliver(trace, true);
      break;
    case kestrin_ghost_event_watch_return:
      // A return without a counted entry is ignored, which happens after the late capture has set
      // the depth to 0.
      if (trace->depth > 0 && --trace->depth == 0 && trace->load_window) watch_ended(trace);
      break;
    case kestrin_ghost_event_late_capture:
      // Must come before the depth is cleared, since watching depends on it. The watch ends here
      // however deeply the routines are nested.
      if (watching(trace)) watch_ended(trace);
      trace->depth = 0;
      break;
    // Events 7 and 8 bracket the stretch in which reads of the transition direction are not
    // reported by watch_read.
    case 7:
      trace->placing = 1;
      break;
    case 8:
      trace->placing = 0;
      break;
    default:
      break;
  }
}

// Only the flags change here; delivery is switched by the next event that calls for it.
void kestrin_ghost_trace_load_begins(kestrin_ghost_trace *trace) {
  trace->load_window = 1;
  trace->placing = 0;
}

void kestrin_ghost_trace_capture(kestrin_ghost_trace *trace) {
  trace->load_window = 0;
  // With the window closed no watch is active, so load counting is the sole reason left to
  // deliver.
  deliver(trace, trace->load_counts && trace->primed);
}

// ---- ROM scans.

namespace {

constexpr uint8_t seasonal_tile = 0x20;  // the metatile the game redraws by season

// Turns a banked guest address into an offset in the ROM image; an absent table entry gives false
// and leaves out untouched.
bool rom_location(uint32_t at, uint64_t offset, uint64_t &out) {
  if (!kestrin_guest_present(at)) return false;
  out = kestrin_rom_location(kestrin_guest_bank_of(at), kestrin_guest_address_of(at)) + offset;
  return true;
}

// The tileset record's flag byte of a room (season 0); false when it cannot be read.
bool room_tileset_flags(const kestrin_rom_image &image, const kestrin_data_tables *tables, uint32_t group,
                        uint32_t room, uint8_t &flags) {
  uint8_t tileset = 0;
  kestrin_tileset record{};
  if (kestrin_room_tileset(&image, tables, group, room, &tileset) != 0) return false;
  // The top bit of the room's tileset byte is not part of the record index.
  if (kestrin_read_tileset(&image, tables, tileset & 0x7Fu, 0, &record) != 0) return false;
  flags = record.bytes_1_4[0];
  return true;
}

}  // namespace

// An area is fixed when rooms of group 0 use it and none of them contains the seasonal tile. Areas
// F0 to FF are marked fixed up front, whatever the profile.
void kestrin_ghost_find_fixed_seasons(kestrin_ghost_rooms *rooms, const kestrin_compat *profile, const uint8_t *rom,
                                      size_t size) {
  std::memset(rooms->fixed_season, 0, sizeof rooms->fixed_season);
  std::memset(rooms->room_area, 0, sizeof rooms->room_area);
  for (int area = 0xF0; area <= 0xFF; ++area) rooms->fixed_season[area] = 1;
  const T *t = kestrin_compat_guest_tables(profile);
  const kestrin_data_tables *tables = kestrin_compat_data_tables(profile);
  uint64_t table = 0;
  if (!kestrin_compat_seasons_rules(profile) || tables == nullptr || t == nullptr ||
      !rom_location(t->season_areas, 0, table))
    return;
  const kestrin_rom_image image{rom, size};
  uint8_t present[256] = {}, seasonal[256] = {};
  for (uint32_t room = 0; room < 256; ++room) {
    uint8_t area = 0;
    uint8_t layout[kestrin_room_layout_size] = {};
    // A failed read abandons the scan before the verdicts are written, so areas below F0 stay
    // unfixed rather than being judged on some of their rooms; room_area keeps what was read so
    // far.
    if (kestrin_rom_read8(&image, table + room, &area) != 0) return;
    rooms->room_area[room] = area;
    present[area] = 1;
    if (kestrin_decode_room_layout(&image, tables, 0, room, layout, nullptr) != 0) return;
    // Looks at the 10 by 8 tiles of a group 0 room in a layout stored 16 bytes to a row: row 2,
    // column 3 is byte 35.
    for (int row = 0; row < 8; ++row)
      for (int column = 0; column < 10; ++column)
        if (layout[row * 16 + column] == seasonal_tile) seasonal[area] = 1;
  }
  // Area 0 is left out and stays unfixed, as does an area no room uses.
  for (int area = 1; area < 0xF0; ++area) rooms->fixed_season[area] = present[area] && !seasonal[area];
}

void kestrin_ghost_find_open_water_rooms(kestrin_ghost_rooms *rooms, const kestrin_compat *profile, const uint8_t *rom,
                                         size_t size) {
  std::memset(rooms->open_water, 0, sizeof rooms->open_water);
  const kestrin_data_tables *tables = kestrin_compat_data_tables(profile);
  if (!kestrin_compat_open_water_rules(profile) || tables == nullptr) return;
  const kestrin_rom_image image{rom, size};
  for (uint32_t group = 0; group < 8; ++group)
    for (uint32_t room = 0; room < 256; ++room) {
      uint8_t flags = 0;
      // Requires flag bits 0 and 6 set and bits 2 and 4 clear, ignoring the others: 0x43 passes,
      // 0x45 does not. A room whose tileset cannot be read is not open water.
      if (room_tileset_flags(image, tables, group, room, flags) && (flags & 0x55) == 0x41)
        rooms->open_water[group][room] = 1;
    }
}

void kestrin_ghost_find_map_rooms(kestrin_ghost_rooms *rooms, const kestrin_compat *profile, const uint8_t *rom,
                                  size_t size) {
  // Without the tileset map rules every entry stays 1. With them only groups 0 and 1 are worked
  // out, and kestrin_ghost_room_on_map answers 0 for the other groups in either case.
  std::memset(rooms->on_map, 1, sizeof rooms->on_map);
  if (!kestrin_compat_tileset_map_rules(profile)) return;
  const kestrin_data_tables *tables = kestrin_compat_data_tables(profile);
  const kestrin_rom_image image{rom, size};
  for (uint32_t group = 0; group < 2; ++group) {
    const uint32_t left = kestrin_compat_group_map_left(profile, group),
                   top = kestrin_compat_group_map_top(profile, group);
    const uint32_t width = kestrin_compat_group_map_width(profile, group);
    const uint32_t height = kestrin_compat_group_map_height(profile, group);
    for (uint32_t room = 0; room < 256; ++room) {
      const uint32_t column = room & 0x0F, row = room / 16;
      uint8_t flags = 0;
      rooms->on_map[group][room] = left <= column && column < width && top <= row && row < height && tables &&
                                   room_tileset_flags(image, tables, group, room, flags) && (flags & 1) != 0;
    }
  }
}

// The table holds one 16-bit pointer per group, each to pairs of room and routine bytes ended by a
// room of 0. Room 0 therefore cannot be listed, and a later pair for the same room replaces the
// earlier one.
void kestrin_ghost_find_self_routed_rooms(kestrin_ghost_rooms *rooms, const kestrin_compat *profile, const uint8_t *rom,
                                          size_t size) {
  std::memset(rooms->routine, 0, sizeof rooms->routine);
  const T *t = kestrin_compat_guest_tables(profile);
  uint64_t table = 0;
  if (t == nullptr || !rom_location(t->self_routed_rooms, 0, table)) return;
  const kestrin_rom_image image{rom, size};
  const uint8_t bank = kestrin_guest_bank_of(t->self_routed_rooms);
  for (uint32_t group = 0; group < 8; ++group) {
    uint16_t pointer = 0;
    if (kestrin_rom_read16le(&image, table + 2 * group, &pointer) != 0) return;
    // The pointers carry no bank: the lists lie in the bank of the table itself.
    uint64_t at = kestrin_rom_location(bank, pointer);
    // The bound stops a list without a terminator from running on through the ROM.
    for (int pair = 0; pair < 256; ++pair, at += 2) {
      uint8_t room = 0, routine = 0;
      if (kestrin_rom_read8(&image, at, &room) != 0 || room == 0) break;
      if (kestrin_rom_read8(&image, at + 1, &routine) != 0) break;
      // Stored one higher so that 0 can mean no routine: routine 0 becomes 1, and routine 255
      // becomes 256, which is why the field is wider than a byte.
      rooms->routine[group][room] = static_cast<uint16_t>(routine + 1);
    }
  }
}

int kestrin_ghost_room_open_water(const kestrin_ghost_rooms *rooms, uint32_t group, uint32_t room) {
  // Groups wrap at 8, while a room past 255 answers 0; the other lookups by room do the same.
  return room < 256 && rooms->open_water[group & 7][room] ? 1 : 0;
}

int kestrin_ghost_room_on_map(const kestrin_ghost_rooms *rooms, uint32_t group, uint32_t room) {
  return (group & 7) < 2 && room < 256 && rooms->on_map[group & 7][room] ? 1 : 0;
}

int kestrin_ghost_open_water_extent(const kestrin_ghost_rooms *rooms, uint32_t group, uint8_t box[4]) {
  // Starts inverted, so the first room found sets all four edges; right and bottom are exclusive.
  // Rooms 0x23 and 0x45 give left 3, top 2, right 6 and bottom 5, hence the box 3, 2, 3, 3.
  uint32_t left = 16, top = 16, right = 0, bottom = 0;
  for (uint32_t room = 0; room < 256; ++room) {
    if (!rooms->open_water[group & 7][room]) continue;
    left = std::min(left, room & 0x0F);
    top = std::min(top, room / 16);
    right = std::max(right, (room & 0x0F) + 1);
    bottom = std::max(bottom, room / 16 + 1);
  }
  // Any room found makes right at least 1, so 0 means the group has none, and the box is left
  // unwritten.
  if (right == 0) return 0;
  box[0] = static_cast<uint8_t>(left);
  box[1] = static_cast<uint8_t>(top);
  box[2] = static_cast<uint8_t>(right - left);
  box[3] = static_cast<uint8_t>(bottom - top);
  return 1;
}

int kestrin_ghost_area_holds_season(const kestrin_ghost_rooms *rooms, uint32_t area) {
  return rooms->fixed_season[area & 0xFF] ? 0 : 1;
}

int kestrin_ghost_room_self_routed(const kestrin_ghost_rooms *rooms, uint32_t group, uint32_t room) {
  return room < 256 && rooms->routine[group & 7][room] != 0 ? 1 : 0;
}

int32_t kestrin_ghost_room_routine(const kestrin_ghost_rooms *rooms, uint32_t group, uint32_t room) {
  // Undoes the offset of the scan, so a room without a routine comes out as -1, the same answer as
  // for a room out of range.
  return room < 256 ? static_cast<int32_t>(rooms->routine[group & 7][room]) - 1 : -1;
}
