// The item hotkeys' policy over inventory snapshots, and the session's side of them.
#include "session/item_hotkeys.h"
#include "core/log.h"
#include "core/message.h"

#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/profile.h"
#include "session/route.h"
#include "view/view_hotbar.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstring>

namespace {

// The two button numbers double as indices: slots 0 and 1 of a snapshot are what lies on B and A,
// and the returns and toggles arrays are indexed the same way. Loops from button_b to button_a
// count on B being the lower. The bit masks elsewhere run the other way, with A as 1 and B as 2,
// so a button number must not be used as a mask.
constexpr uint32_t button_b = 0, button_a = 1;
constexpr uint8_t joypad_a = 0x10, joypad_b = 0x20;
constexpr uint32_t slots_in_inventory = 18;
// Stands for "no variant asked": variant_matches accepts it for whatever the snapshot holds, and
// kestrin_item_hotkeys_ask_variant returns without asking for a change.
constexpr uint8_t any_variant = 0xFF;

// What the current write point asked for. The result callback gets just a verdict and the
// operation, so this kind, with issued_button, tells it whether to start a use, finish an equip or
// close a return.
enum issued_kind : uint32_t { issued_none = 0, issued_use = 1, issued_equip = 2, issued_return = 3 };

uint8_t joypad_bit(uint32_t button) { return button == button_a ? joypad_a : joypad_b; }
// The item objects' button bits: bit 0 A, bit 1 B.
uint8_t object_bit(uint32_t button) { return button == button_a ? 1 : 2; }

// One use from start_use to end_use. filter_keys holds the button down in the joypad byte,
// on_event follows what the game sees of it, and the use ends on the key's release or, for a
// throw, on the game's reaction. Clearing the whole struct is what ends it, so a field has no
// meaning unless in_progress is set.
struct use_state {
  bool in_progress, key_released, button_pressed, pressed_frame_seen, reacted, start_reported, thrown;
  uint32_t slot, button;
  // frames_to_wait is 1 when the player already held the same button as the use began, else 0.
  // since_release counts joypad events after the key was let go, and past 30 of them the use ends
  // even if the game did not react.
  uint32_t frames_to_wait, since_release;
  uint8_t item;
};

// Remembers what a hotkey use displaced from a button. item is the one the hotkey put there,
// previous the one that lay there first (0 for an empty button), and variant_before the variant
// that item had before. quiet counts consecutive write points with nothing going on, and streak
// counts those beyond the 30 needed for the return.
struct return_record {
  bool active;
  uint8_t item, previous, variant_before;
  uint32_t quiet, streak;
};

// The item an equip last displaced from this button, so that a second press of the same hotkey can
// bring it back.
struct toggle_memory {
  bool set;
  uint8_t item;
};

// Where an item lies among the 18 slots (first match), or -1.
int find_item(const kestrin_inventory_state *snapshot, uint8_t item) {
  for (uint32_t i = 0; i < slots_in_inventory; ++i) {
    if (snapshot->slots[i] == item) return static_cast<int>(i);
  }
  return -1;
}

// The guest call answers with a negative number where it has no variant to give, and that becomes
// any_variant before the narrowing to a byte.
uint8_t variant_of(const kestrin_inventory_state *snapshot, uint8_t item) {
  const int variant = kestrin_guest_item_variant(snapshot, item);
  return variant < 0 ? any_variant : static_cast<uint8_t>(variant);
}

bool variant_matches(const kestrin_inventory_state *snapshot, uint8_t item, uint8_t variant) {
  return variant == any_variant || variant_of(snapshot, item) == variant;
}

// The button number goes in as slot_1 because the first two inventory slots are the buttons. The
// operation swaps two slots, so the item displaced from the button ends up where the wanted one
// lay.
void exchange(kestrin_inventory_operation *operation, uint32_t button, int where) {
  operation->has_slots = 1;
  operation->slot_1 = static_cast<uint8_t>(button);
  operation->slot_2 = static_cast<uint8_t>(where);
}

// An item object in use on the button's bit, or of one of the kinds.
bool object_busy(const kestrin_inventory_state *snapshot, uint32_t button, uint8_t kind_1, uint8_t kind_2) {
  // A zero first byte marks an entry to pass over. A kind of 0 means "do not compare", which is
  // why callers can hand in an empty button's item unchecked.
  for (const auto &object : snapshot->item_objects) {
    if (object[0] == 0) continue;
    if ((object[2] & object_bit(button)) != 0) return true;
    if (kind_1 != 0 && object[1] == kind_1) return true;
    if (kind_2 != 0 && object[1] == kind_2) return true;
  }
  return false;
}

}  // namespace

// The live state behind the callbacks. A key press leaves one request; the next write point turns
// it into an exchange or straight into a use; the result callback then starts the use, and the
// joypad filter and events carry it to its end. There is one request and one use at a time, while
// returns and toggles are kept per button. The memory comes from calloc, so zero has to remain a
// valid starting value for each field.
struct kestrin_item_hotkeys {
  kestrin_guest *guest;
  uint32_t mode;
  kestrin_hotkey_slot slots[kestrin_item_hotkeys_slots];
  kestrin_item_hotkeys_sink sink;
  bool held[kestrin_item_hotkeys_slots];
  // Set when a slot's request is dropped and cleared by its next press. It keeps a key that is
  // still held from asking again at once for something just refused.
  bool dropped[kestrin_item_hotkeys_slots];
  // The press_counter value at the slot's latest press. next_request compares these to find the
  // most recent key.
  uint32_t stamp[kestrin_item_hotkeys_slots];
  uint32_t drops[kestrin_item_hotkeys_slots];
  uint32_t press_counter;
  bool request_pending;
  uint32_t request_slot, request_waited;
  // Valid between a write point and its result: issued is cleared at the start of both.
  uint32_t issued, issued_button;
  use_state use;
  return_record returns[2];
  toggle_memory toggles[2];
  uint8_t joypad_in, joypad_out;
  uint8_t sound_id;
  bool sound_pending;
  bool policy_installed, listener_added;
  kestrin_item_hotkeys_stats stats;
  int last_verdict;
};

namespace {

void decide(void *user, const kestrin_inventory_state *snapshot, kestrin_inventory_operation *operation) {
  kestrin_item_hotkeys_on_write_point(static_cast<kestrin_item_hotkeys *>(user), snapshot, operation);
}
void report(void *user, const kestrin_inventory_state *snapshot, const kestrin_inventory_operation *operation,
            int verdict) {
  kestrin_item_hotkeys_on_result(static_cast<kestrin_item_hotkeys *>(user), snapshot, operation, verdict);
}
void reset(void *user) { kestrin_item_hotkeys_reset(static_cast<kestrin_item_hotkeys *>(user)); }
void listen(void *user, const kestrin_guest_event *event) {
  kestrin_item_hotkeys_on_event(static_cast<kestrin_item_hotkeys *>(user), event);
}

// In use mode, after a use or a request ended: the most recently pressed other hotkey that is still held, was
// not dropped and is assigned becomes the request.
void next_request(kestrin_item_hotkeys *h, uint32_t other_than) {
  // A request already pending came from a newer press, so it is not replaced by a key that is
  // merely still held.
  if (h->mode != 1 || h->request_pending) return;
  int best = -1;
  for (uint32_t i = 0; i < kestrin_item_hotkeys_slots; ++i) {
    if (i == other_than || !h->held[i] || h->dropped[i] || !h->slots[i].assigned) continue;
    // Suppose slot 0 is held with stamp 4 and slot 2 with stamp 7: slot 2 wins. Slot 0 keeps its
    // held flag and can get its turn when the use of slot 2 ends.
    if (best < 0 || h->stamp[i] > h->stamp[best]) best = static_cast<int>(i);
  }
  if (best < 0) return;
  h->request_pending = true;
  h->request_slot = static_cast<uint32_t>(best);
  h->request_waited = 0;
}

// Both the dropped flag and the cleared request must be in place before next_request runs: it
// skips dropped slots and does nothing while a request is pending. If it finds another held key, a
// new request is pending again on return, so callers must not go on using the old slot.
void drop_request(kestrin_item_hotkeys *h, int verdict, bool after_waiting) {
  const uint32_t slot = h->request_slot;
  h->request_pending = false;
  ++h->drops[slot];
  h->dropped[slot] = true;
  if (after_waiting) {
    ++h->stats.dropped_after_waiting;
  } else {
    ++h->stats.refused;
  }
  // The verdict indexes an array, so one outside the counted range is left out of that breakdown
  // while the totals above still include it.
  if (verdict >= 0 && static_cast<uint32_t>(verdict) < kestrin_item_hotkeys_verdicts) {
    ++h->stats.dropped_by_verdict[verdict];
  }
  next_request(h, slot);
}

// A postponing verdict: one more write point counts only while the key is not held; past 30 the request is
// dropped after waiting.
void postpone(kestrin_item_hotkeys *h, int verdict) {
  if (h->held[h->request_slot]) return;
  // The count is raised before the comparison, so with a patience of 30 the request survives 30
  // such write points and goes on the 31st. A new press of the key starts again from 0.
  if (++h->request_waited > kestrin_item_hotkeys_patience) drop_request(h, verdict, true);
}

// Turns the pending request into the running use, replacing a use that may still be in progress.
// It reads request_slot, so it must be called before anything else claims the request.
void start_use(kestrin_item_hotkeys *h, uint32_t button, uint8_t item, bool thrown) {
  const uint32_t slot = h->request_slot;
  h->use = {};
  h->use.in_progress = true;
  h->use.thrown = thrown;
  h->use.slot = slot;
  h->use.button = button;
  h->use.item = item;
  // A short tap may be over before the write point is reached. The use then starts as already
  // released and still presses the button until the game reacts or the patience runs out.
  h->use.key_released = !h->held[slot];
  // If the player is already holding this button, the game would see no new press. One frame with
  // the bit masked out gives it a release first.
  h->use.frames_to_wait = (h->joypad_in & joypad_bit(button)) != 0 ? 1 : 0;
  // The spell before a return starts over, so an item that is used again stays on its button.
  h->returns[button].quiet = 0;
  h->request_pending = false;
}

void end_use(kestrin_item_hotkeys *h) {
  // The slot has to be saved before the struct is cleared. Passing it on keeps a key that is still
  // held, as after a throw, from starting the same use again.
  const uint32_t slot = h->use.slot;
  h->use = {};
  next_request(h, slot);
}

// The quiet counting of the active return records at a write point.
void count_quiet(kestrin_item_hotkeys *h, const kestrin_inventory_state *snapshot) {
  // A scroll in progress or a state in which the inventory refuses changes counts as activity on
  // both buttons, so neither quiet spell grows during it.
  const bool still = (snapshot->scroll & 0x0E) != 0 || kestrin_guest_inventory_refusal(snapshot) != 0;
  for (uint32_t button = button_b; button <= button_a; ++button) {
    return_record &record = h->returns[button];
    if (!record.active) continue;
    // The item put on the button and the one to come back are both checked against the objects,
    // since either may still have an object out even when the button bit is no longer set.
    const bool busy = still || (h->use.in_progress && h->use.button == button) ||
                      object_busy(snapshot, button, record.item, record.previous);
    if (busy) {
      record.quiet = record.streak = 0;
      continue;
    }
    // A return is due at 30 quiet write points and tried in that same write point. The 31st is
    // therefore the first overdue one and gives a streak of 1, which means the return was held up
    // or not applied.
    if (++record.quiet > kestrin_item_hotkeys_patience) {
      ++record.streak;
      h->stats.longest_quiet_streak = std::max(h->stats.longest_quiet_streak, record.streak);
    }
  }
}

// Serves a press in equip mode. With 05 on B and a hotkey for 1a, the first press brings 1a to B
// and on_result remembers 05. The second finds 1a in place and brings 05 back, remembering 1a, and
// the third equips 1a again.
void serve_equip(kestrin_item_hotkeys *h, const kestrin_inventory_state *snapshot,
                 kestrin_inventory_operation *operation) {
  const kestrin_hotkey_slot &slot = h->slots[h->request_slot];
  const uint32_t button = slot.button ? button_a : button_b;
  int built = 0;
  if (snapshot->slots[button] == slot.item && variant_matches(snapshot, slot.item, slot.variant)) {
    // The item is already where it belongs and nothing was displaced earlier, so the request is
    // fulfilled without an operation or a result to wait for.
    if (!h->toggles[button].set) {
      h->request_pending = false;
      return;
    }
    // The remembered item is brought back with whatever variant it has now, as the toggle memory
    // holds no variant.
    built = kestrin_item_hotkeys_equip(snapshot, h->toggles[button].item, any_variant, button, operation);
  } else {
    built = kestrin_item_hotkeys_equip(snapshot, slot.item, slot.variant, button, operation);
  }
  if (!built) {
    drop_request(h, kestrin_inventory_bad_operation, false);
    return;
  }
  // The request stays pending until on_result has the verdict, because a postponing verdict must
  // leave it to be tried again.
  h->issued = issued_equip;
  h->issued_button = button;
}

// The button an item goes onto for a use: B when it can act and no item object is busy on it, else A likewise.
int use_target(const kestrin_inventory_state *snapshot, int can_act) {
  // can_act has bit 2 for B and bit 1 for A. With a value of 3 and B's item still in use, the
  // answer is A; with a value of 2 in the same case it is -1 and the request is postponed. The
  // item now on the button is checked too, so that it is not moved away while its object is
  // active.
  if ((can_act & 2) != 0 && !object_busy(snapshot, button_b, snapshot->slots[button_b], 0)) return button_b;
  if ((can_act & 1) != 0 && !object_busy(snapshot, button_a, snapshot->slots[button_a], 0)) return button_a;
  return -1;
}

// The order of the checks matters. A refusal ends the request at once, a possible throw takes
// precedence over the hotkey's own item, an item already on a usable button needs no exchange, and
// just what remains leads to an operation. The states that may pass by themselves postpone instead
// of dropping.
void serve_use(kestrin_item_hotkeys *h, const kestrin_inventory_state *snapshot,
               kestrin_inventory_operation *operation) {
  const kestrin_hotkey_slot &slot = h->slots[h->request_slot];
  if (const int refusal = kestrin_guest_inventory_refusal(snapshot); refusal != 0) {
    drop_request(h, refusal, false);
    return;
  }
  if (const int thrown = kestrin_guest_item_throw(snapshot); thrown != 0) {
    // In this state the hotkey acts as the throw button: no item is moved and the slot's own item
    // is not used. The result 1 names A and other nonzero values name B.
    start_use(h, thrown == 1 ? button_a : button_b, slot.item, true);
    return;
  }
  const int can_act = kestrin_guest_item_buttons(snapshot);
  if (can_act == 0) {
    postpone(h, kestrin_inventory_no_button);
    return;
  }
  for (uint32_t button : {button_b, button_a}) {
    const int bit = button == button_b ? 2 : 1;
    // The item can be used from where it lies, B being tried first. No exchange happens, so no
    // return record is made and the use starts without waiting for a result.
    if ((can_act & bit) != 0 && snapshot->slots[button] == slot.item &&
        variant_matches(snapshot, slot.item, slot.variant)) {
      start_use(h, button, slot.item, false);
      return;
    }
  }
  const int target = use_target(snapshot, can_act);
  if (target < 0) {
    postpone(h, kestrin_inventory_item_in_use);
    return;
  }
  const uint32_t button = static_cast<uint32_t>(target);
  // This fails when the item is not in the inventory, which waiting would not change soon, so the
  // request is refused instead of postponed.
  if (!kestrin_item_hotkeys_equip(snapshot, slot.item, slot.variant, button, operation)) {
    drop_request(h, kestrin_inventory_bad_operation, false);
    return;
  }
  const return_record &record = h->returns[button];
  // A second hotkey item is about to replace the first on the same button, and on_result will then
  // overwrite the record's variant. This is the last chance to set the first item's variant back.
  // An operation carries a single variant change, so the new item's own request goes first.
  if (record.active && record.item != slot.item && operation->variant == 0) {
    kestrin_item_hotkeys_ask_variant(snapshot, record.item, record.variant_before, operation);
  }
  h->issued = issued_use;
  h->issued_button = button;
}

// A pending request waits while another slot's use goes on and the game has not reacted, unless that key was
// let go more than 30 frames ago.
bool request_waits(const kestrin_item_hotkeys *h) {
  const use_state &use = h->use;
  // A newer press of the slot already in use is not held back. Once the game has reacted, another
  // slot may also take over, and start_use then replaces the running use.
  if (!use.in_progress || use.slot == h->request_slot || use.reacted) return false;
  return !(use.key_released && use.since_release > kestrin_item_hotkeys_patience);
}

void serve_request(kestrin_item_hotkeys *h, const kestrin_inventory_state *snapshot,
                   kestrin_inventory_operation *operation) {
  if (!h->request_pending || request_waits(h)) return;
  // The slot can be cleared by a bind between the press and this write point, so the assignment is
  // checked again here.
  if (!h->slots[h->request_slot].assigned) {
    drop_request(h, kestrin_inventory_bad_operation, false);
  } else if (h->mode == 2) {
    serve_equip(h, snapshot, operation);
  } else {
    serve_use(h, snapshot, operation);
  }
}

// Returns, B then A: an item back on its button after its quiet spell.
void serve_returns(kestrin_item_hotkeys *h, const kestrin_inventory_state *snapshot,
                   kestrin_inventory_operation *operation) {
  for (uint32_t button = button_b; button <= button_a; ++button) {
    return_record &record = h->returns[button];
    // A record that is not due is passed over, not waited for, so A's return can go ahead while
    // B's spell is still running.
    if (!record.active || record.quiet < kestrin_item_hotkeys_patience) continue;
    if (h->use.in_progress && h->use.button == button) continue;
    const uint32_t other = button == button_b ? button_a : button_b;
    // The item this button wants back is lying on the other button, put there by a hotkey.
    // Swapping now would move this button's item under the other record, whose restore would then
    // not find its own item and be given up. Waiting lets the other button go first.
    if (h->returns[other].active && record.previous == snapshot->slots[other]) continue;
    if (!kestrin_item_hotkeys_restore(snapshot, button, record.item, record.previous, record.variant_before,
                                      operation)) {
      // The item is no longer on the button, the earlier one is gone from the inventory, or no
      // slot is empty for it. Retrying would keep the record waiting, so it is closed, and the
      // loop can still serve the other button.
      ++h->stats.returns_given_up;
      record = {};
      continue;
    }
    // Nothing is left to undo. For instance B held 05, one hotkey put 1a there and a second one
    // then brought 05 back: item and previous are both 05, so no swap is needed, and no change of
    // variant either.
    if (!operation->has_slots && operation->variant == 0) {
      record = {};
      continue;
    }
    h->issued = issued_return;
    h->issued_button = button;
    // One operation fits in a write point, so a due return on A waits for a later one when B's has
    // been issued.
    return;
  }
}

}  // namespace

// Without a guest the object is returned with no policy or listener attached, and keys and slots
// can still be handled on it. With a guest, a failed step undoes the earlier ones and returns
// null.
kestrin_item_hotkeys *kestrin_item_hotkeys_start(kestrin_guest *guest, uint32_t mode) {
  auto *h = static_cast<kestrin_item_hotkeys *>(std::calloc(1, sizeof(kestrin_item_hotkeys)));
  if (!h) return nullptr;
  h->guest = guest;
  h->mode = mode;
  if (!guest) return h;
  if (kestrin_guest_set_inventory_policy(guest, decide, report, reset, h) != 0) {
    std::free(h);
    return nullptr;
  }
  h->policy_installed = true;
  // From here on the policy is installed and points to h, so failure must go through the stop
  // function, which takes the policy out before freeing. The two flags tell it what there is to
  // undo.
  if (kestrin_guest_add_event_listener(guest, listen, h) != 0) {
    kestrin_item_hotkeys_stop(h);
    return nullptr;
  }
  h->listener_added = true;
  const kestrin_guest_table_set *tables = kestrin_guest_tables(guest);
  // The search ends at 255 because the id is kept in a byte, and 0 is left to mean that there is
  // no sound.
  for (uint32_t id = 1; id <= 255 && tables; ++id) {
    const char *name = kestrin_guest_name(tables->sound_names, id);
    if (name && std::strcmp(name, "snd_selectitem") == 0) {
      h->sound_id = static_cast<uint8_t>(id);
      break;
    }
  }
  // The equip sound is optional: if the calls cannot be armed, the hotkeys start without it.
  if (h->sound_id != 0 && kestrin_guest_arm_calls(guest) != 0) h->sound_id = 0;
  return h;
}

void kestrin_item_hotkeys_stop(kestrin_item_hotkeys *h) {
  if (!h) return;
  // The guest holds h as the user pointer of its callbacks, so both registrations have to go
  // before the memory does.
  if (h->listener_added) kestrin_guest_remove_event_listener(h->guest, listen, h);
  if (h->policy_installed) kestrin_guest_set_inventory_policy(h->guest, nullptr, nullptr, nullptr, nullptr);
  std::free(h);
}

void kestrin_item_hotkeys_set_sink(kestrin_item_hotkeys *h, const kestrin_item_hotkeys_sink *sink) {
  // The sink is copied, so the caller's struct need not outlive this call. Null clears all the
  // callbacks.
  h->sink = sink ? *sink : kestrin_item_hotkeys_sink{};
}

// Replaces the assignment alone. A request or use of this slot goes on, and a slot number out of
// range is ignored.
void kestrin_item_hotkeys_set_slot(kestrin_item_hotkeys *h, uint32_t slot, const kestrin_hotkey_slot *value) {
  if (slot < kestrin_item_hotkeys_slots) h->slots[slot] = *value;
}

void kestrin_item_hotkeys_slot(const kestrin_item_hotkeys *h, uint32_t slot, kestrin_hotkey_slot *out) {
  if (slot < kestrin_item_hotkeys_slots) *out = h->slots[slot];
}

// With a slot out of range both outputs are left as they were, so the caller has to initialise
// them.
void kestrin_item_hotkeys_slot_status(const kestrin_item_hotkeys *h, uint32_t slot, uint32_t *pending,
                                      uint32_t *drops) {
  if (slot >= kestrin_item_hotkeys_slots) return;
  *pending = h->request_pending && h->request_slot == slot ? 1 : 0;
  *drops = h->drops[slot];
}

uint32_t kestrin_item_hotkeys_mode(const kestrin_item_hotkeys *h) { return h->mode; }
uint8_t kestrin_item_hotkeys_sound_id(const kestrin_item_hotkeys *h) { return h->sound_id; }

// Handles one press or release. bind is 0 for a plain press, 1 to bind for B and 2 to bind for A.
// A press that binds does not mark the key as held, so holding it on does not later turn into a
// request.
int kestrin_item_hotkeys_key(kestrin_item_hotkeys *h, uint32_t slot, int pressed, int bind) {
  if (slot >= kestrin_item_hotkeys_slots) return kestrin_hotkey_nothing;
  if (!pressed) {
    h->held[slot] = false;
    // The release does not end the use here. filter_keys goes on pressing the button until the
    // game has reacted, so a very short tap still works.
    if (h->use.in_progress && h->use.slot == slot) h->use.key_released = true;
    return kestrin_hotkey_nothing;
  }
  uint32_t cursor = 0;
  const bool on_cursor = h->guest && kestrin_guest_inventory_cursor(h->guest, &cursor) != 0;
  // With the inventory cursor available, even a plain press binds the item under it, with B as the
  // target.
  if (bind != 0 || on_cursor) {
    if (!h->guest) return kestrin_hotkey_nothing;
    kestrin_inventory_state snapshot;
    kestrin_guest_inventory_state(h->guest, &snapshot);
    const uint8_t button = bind == 2 ? 1 : 0;
    uint8_t item = 0;
    // The cursor wins over the buttons: bind 2 with the cursor on slot 7 takes the item from slot
    // 7 and sets A just as its target. Without a cursor the item is read from the button itself,
    // and then only while the inventory does not refuse.
    if (on_cursor && cursor < slots_in_inventory) {
      item = snapshot.slots[cursor];
    } else {
      if (kestrin_guest_inventory_refusal(&snapshot) != 0) return kestrin_hotkey_nothing;
      item = snapshot.slots[bind == 2 ? button_a : button_b];
    }
    // An empty place, a number at or above the limit, or the excluded item cannot be assigned.
    // Pressing the key there clears the slot, which is also the way to unassign a hotkey.
    if (item == 0 || item >= snapshot.item_limit || item == snapshot.biggoron) {
      h->slots[slot] = {};
      return kestrin_hotkey_cleared;
    }
    // The item's current variant is stored with it, so a later press asks for that same variant
    // again.
    h->slots[slot] = {1, item, variant_of(&snapshot, item), button};
    if (h->mode != 0) h->sound_pending = true;
    return kestrin_hotkey_bound;
  }
  // In mode 0 keys can still bind and clear slots, as handled above, but they make no requests.
  if (h->mode == 0) return kestrin_hotkey_nothing;
  h->held[slot] = true;
  h->dropped[slot] = false;
  h->stamp[slot] = ++h->press_counter;
  if (!h->slots[slot].assigned) return kestrin_hotkey_nothing;
  // The newer key takes over: the running use is treated as released, so it ends after the game's
  // reaction or the patience even if its own key is still down. That key stays marked as held and
  // may be picked up again by next_request.
  if (h->use.in_progress && h->use.slot != slot) h->use.key_released = true;
  ++h->stats.key_presses;
  // The latest press replaces a request still waiting from another slot. That earlier one is not
  // counted as dropped.
  h->request_pending = true;
  h->request_slot = slot;
  h->request_waited = 0;
  return kestrin_hotkey_request;
}

// Called with the player's joypad byte for a frame and returns what the game should get. While a
// use runs, its button's bit is cleared during the wait and set afterwards; the other bits pass
// through unchanged.
uint8_t kestrin_item_hotkeys_filter_keys(kestrin_item_hotkeys *h, uint32_t frame, uint8_t joypad) {
  // The unfiltered byte is kept, since start_use has to know whether the player is really holding
  // the button.
  h->joypad_in = joypad;
  if (h->sound_pending) {
    h->sound_pending = false;
    if (h->sound_id != 0) {
      const kestrin_guest_call call{kestrin_call_play_sound, h->sound_id, 0, 1, 0};
      uint32_t sequence = 0;
      // Without a guest there is nothing to queue, and the sound is counted and reported as if it
      // had been accepted. The flag was already cleared, so a sound that could not be queued is
      // not tried again.
      if (!h->guest || kestrin_guest_queue_call(h->guest, &call, &sequence) == 0) {
        ++h->stats.equip_sounds;
        if (h->sink.sound) h->sink.sound(h->sink.user, frame, h->sound_id);
      }
    }
  }
  use_state &use = h->use;
  if (use.in_progress) {
    const uint8_t bit = joypad_bit(use.button);
    bool press = true;
    if (use.frames_to_wait > 0) {
      use.button_pressed = false;
      // The wait is shortened by on_event, not here, so the bit stays masked until a joypad event
      // has come with the button up.
      joypad = static_cast<uint8_t>(joypad & ~bit);
      press = false;
    } else if (use.key_released) {
      // A released key keeps the button pressed until the game reacts, but for no more than 30
      // joypad events. On the frame that ends the use the button is no longer added, though the
      // player's own press of it still goes through.
      if (use.reacted || use.since_release > kestrin_item_hotkeys_patience) {
        end_use(h);
        press = false;
      }
    } else if (use.thrown && use.reacted) {
      end_use(h);
      press = false;
    }
    if (press) {
      // Reported on the first frame on which the button is really pressed, so a use that had to
      // wait a frame is recorded at the later one.
      if (!use.start_reported) {
        use.start_reported = true;
        if (use.thrown) {
          ++h->stats.throws;
          if (h->sink.throw_started) h->sink.throw_started(h->sink.user, frame, use.button);
        } else {
          ++h->stats.uses;
          if (h->sink.use_started) h->sink.use_started(h->sink.user, frame, use.button, use.item);
        }
      }
      use.button_pressed = true;
      joypad = static_cast<uint8_t>(joypad | bit);
    }
  }
  h->joypad_out = joypad;
  return joypad;
}

// Moves the running use forward. If the button was held at the start, the first joypad event takes
// frames_to_wait from 1 to 0, the filter then presses, the next joypad event sets
// pressed_frame_seen, and an item use event after that counts as the reaction.
void kestrin_item_hotkeys_on_event(kestrin_item_hotkeys *h, const kestrin_guest_event *event) {
  use_state &use = h->use;
  if (!use.in_progress) return;
  if (event->type == kestrin_guest_event_joypad) {
    if (use.frames_to_wait > 0) {
      --use.frames_to_wait;
    } else if (use.button_pressed) {
      use.pressed_frame_seen = true;
    }
    if (use.key_released) ++use.since_release;
  } else if (event->type == kestrin_guest_event_item_use && use.pressed_frame_seen) {
    use.reacted = true;
  }
}

// The guest calls this through decide where the inventory may be changed. The quiet spells are
// counted first so that a return can be served on the very write point it becomes due. A request
// comes before a return, and a return needs both an unused operation and no running use.
void kestrin_item_hotkeys_on_write_point(kestrin_item_hotkeys *h, const kestrin_inventory_state *snapshot,
                                         kestrin_inventory_operation *operation) {
  h->issued = issued_none;
  // While the inventory menu is open the pending returns are given up, so the items stay where
  // they are and are not moved after it closes.
  if (snapshot->menu != 0 && snapshot->menu == snapshot->inventory_menu) {
    for (return_record &record : h->returns) {
      if (!record.active) continue;
      ++h->stats.returns_given_up;
      record = {};
    }
  }
  count_quiet(h, snapshot);
  serve_request(h, snapshot, operation);
  if (h->issued != issued_none || h->use.in_progress) return;
  serve_returns(h, snapshot, operation);
}

void kestrin_item_hotkeys_on_result(kestrin_item_hotkeys *h, const kestrin_inventory_state *snapshot,
                                    const kestrin_inventory_operation *operation, int verdict) {
  h->last_verdict = verdict;
  const uint32_t kind = h->issued, button = h->issued_button;
  // Cleared before any handling, so a further result without a new write point cannot be credited
  // to the same operation.
  h->issued = issued_none;
  if (verdict == kestrin_inventory_applied) {
    ++h->stats.exchanges;
    if (h->sink.applied) h->sink.applied(h->sink.user, snapshot, operation, verdict);
    if (kind == issued_return) {
      h->returns[button] = {};
      ++h->stats.returns;
      return;
    }
  } else {
    // A return that failed keeps its record and is tried again at a later write point. A request
    // may be waiting at the same time, and the verdict on a return must not postpone or drop it.
    if (kind == issued_return || !h->request_pending) return;
    // A verdict of nothing means there was nothing to change. That is no failure here, and the
    // request goes on below as if the exchange had been applied.
    if (verdict != kestrin_inventory_nothing) {
      if (kestrin_guest_inventory_verdict_postpones(verdict)) {
        postpone(h, verdict);
      } else {
        drop_request(h, verdict, false);
      }
      return;
    }
  }
  if (!h->request_pending) return;
  const kestrin_hotkey_slot &slot = h->slots[h->request_slot];
  if (kind == issued_use) {
    if (verdict == kestrin_inventory_applied) {
      return_record &record = h->returns[button];
      // Just the first hotkey item on a button sets previous. If B held 05 and hotkeys bring 1a
      // and then 0c, the record ends with item 0c and previous still 05, so the player's own item
      // comes back. The snapshot is taken to show the inventory from before the exchange.
      if (!record.active) {
        record.active = true;
        record.item = slot.item;
        record.previous = snapshot->slots[button];
        record.variant_before = variant_of(snapshot, slot.item);
      } else if (record.item != slot.item) {
        record.item = slot.item;
        record.variant_before = variant_of(snapshot, slot.item);
      }
      // The return has to wait for a full quiet spell counted from this use.
      record.quiet = 0;
    }
    start_use(h, button, slot.item, false);
  } else if (kind == issued_equip) {
    // A change of variant alone displaces nothing, so it leaves the toggle memory as it was.
    if (verdict == kestrin_inventory_applied && operation->has_slots) {
      h->toggles[button] = {true, snapshot->slots[button]};
    }
    if (verdict == kestrin_inventory_applied) h->sound_pending = true;
    h->request_pending = false;
  }
}

// Forgets whatever refers to the present state of the game. Assignments, mode, drop counts and
// statistics remain. The held flags go as well, so a key still down needs a new press before it
// counts again.
void kestrin_item_hotkeys_reset(kestrin_item_hotkeys *h) {
  h->request_pending = false;
  h->issued = issued_none;
  h->sound_pending = false;
  h->use = {};
  h->returns[0] = h->returns[1] = {};
  h->toggles[0] = h->toggles[1] = {};
  std::fill(std::begin(h->held), std::end(h->held), false);
  std::fill(std::begin(h->stamp), std::end(h->stamp), 0u);
}

int kestrin_item_hotkeys_idle(const kestrin_item_hotkeys *h) {
  return !h->request_pending && !h->use.in_progress && !h->returns[0].active && !h->returns[1].active &&
         !h->toggles[0].set && !h->toggles[1].set && !h->sound_pending;
}

// Differs from the idle test in two ways: a remembered toggle does not stand in the way, and an
// operation still waiting for its result does. The session uses this one to decide when the mode
// may change.
int kestrin_item_hotkeys_at_rest(const kestrin_item_hotkeys *h) {
  return !h->request_pending && !h->use.in_progress && !h->returns[0].active && !h->returns[1].active &&
         h->issued == issued_none && !h->sound_pending;
}

void kestrin_item_hotkeys_live_stats(const kestrin_item_hotkeys *h, kestrin_item_hotkeys_stats *out) {
  *out = h->stats;
  // This count is worked out from the records at the time of the call; the stored statistics do
  // not keep it up to date.
  out->returns_waiting = (h->returns[0].active ? 1u : 0u) + (h->returns[1].active ? 1u : 0u);
}

// Adds a variant change to an operation if the item is one of the three that have variants and its
// value differs. The other fields are left alone, so it has to run after the exchange is set.
void kestrin_item_hotkeys_ask_variant(const kestrin_inventory_state *snapshot, uint8_t item, uint8_t variant,
                                      kestrin_inventory_operation *operation) {
  if (variant == any_variant || item == 0) return;
  const uint8_t kinds[3] = {snapshot->variant_item_1, snapshot->variant_item_2, snapshot->variant_item_3};
  const uint8_t values[3] = {snapshot->variant_1, snapshot->variant_2, snapshot->variant_3};
  for (uint8_t k = 0; k < 3; ++k) {
    if (kinds[k] == 0 || kinds[k] != item) continue;
    if (values[k] != variant) {
      // Numbered from 1 because 0 in this field means no change: a match on the second item gives
      // 2.
      operation->variant = static_cast<uint8_t>(k + 1);
      operation->variant_value = variant;
    }
    return;
  }
}

// Builds the operation that puts an item on a button. With the item in slot 7 and A as the button
// it swaps slots 1 and 7. If the item is already there, the result is still 1 but the operation
// may be empty. It returns 0 for item 0, a missing item or an invalid button, with the operation
// cleared.
int kestrin_item_hotkeys_equip(const kestrin_inventory_state *snapshot, uint8_t item, uint8_t variant, uint32_t button,
                               kestrin_inventory_operation *operation) {
  *operation = {};
  if (item == 0) return 0;
  const int where = find_item(snapshot, item);
  if (where < 0 || button > button_a) return 0;
  if (static_cast<uint32_t>(where) != button) exchange(operation, button, where);
  kestrin_item_hotkeys_ask_variant(snapshot, item, variant, operation);
  return 1;
}

// Builds the reverse of a use: the earlier item goes back on the button and the hotkey's item
// takes its place in the inventory. It requires the hotkey's item to be still on the button, so a
// place changed in the meantime is left alone.
int kestrin_item_hotkeys_restore(const kestrin_inventory_state *snapshot, uint32_t button, uint8_t item,
                                 uint8_t previous, uint8_t variant, kestrin_inventory_operation *operation) {
  *operation = {};
  if (button > button_a || item == 0 || snapshot->slots[button] != item) return 0;
  if (previous != 0) {
    const int where = find_item(snapshot, previous);
    if (where < 0) return 0;
    if (static_cast<uint32_t>(where) != button) exchange(operation, button, where);
  } else {
    int empty = -1;
    // The button was empty before, so the item goes to the first empty inventory slot. The search
    // starts at 2 because slots 0 and 1 are the buttons, and the item should not land on the other
    // one.
    for (uint32_t i = 2; i < slots_in_inventory && empty < 0; ++i) {
      if (snapshot->slots[i] == 0) empty = static_cast<int>(i);
    }
    if (empty < 0) return 0;
    exchange(operation, button, empty);
  }
  // This concerns the item leaving the button: it gets back the variant it had before the hotkey
  // used it.
  kestrin_item_hotkeys_ask_variant(snapshot, item, variant, operation);
  return 1;
}

// ---- The replay of a route's decisions and sounds

struct kestrin_item_hotkeys_replay {
  kestrin_guest *guest;
  kestrin_route_decision *decisions;
  // decision_at is the next entry to apply and just moves forward, as sound_at does below. Entries
  // must therefore be in order of frame, since one that comes too late in the list would be
  // counted as skipped.
  size_t decision_count, decision_at;
  kestrin_route_sound *sounds;
  size_t sound_count, sound_at;
  // Once set it stays set for the rest of the replay, and what is left of the route is no longer
  // counted as a problem.
  bool stop_applying;
  kestrin_item_hotkeys_replay_counts stats;
};

namespace {

void replay_problem(kestrin_item_hotkeys_replay *r, uint32_t frame, int kind) {
  ++r->stats.problems;
  // A kind of 0 means that no problem was seen yet, so the first one recorded with a nonzero kind
  // is the one that is kept.
  if (r->stats.first_problem != 0) return;
  r->stats.first_problem = kind;
  r->stats.first_problem_frame = frame;
}

// A decision of an earlier frame is skipped; one of this frame is taken with its items expected in place.
void replay_decide(void *user, const kestrin_inventory_state *snapshot, kestrin_inventory_operation *operation) {
  auto *r = static_cast<kestrin_item_hotkeys_replay *>(user);
  if (r->stop_applying) return;
  // With decisions at frames 10, 12 and 20 and a write point at frame 12, the first is counted as
  // skipped and the second is applied. The third stays for its own frame.
  while (r->decision_at < r->decision_count && r->decisions[r->decision_at].frame < snapshot->frame) {
    ++r->stats.decisions_skipped;
    replay_problem(r, r->decisions[r->decision_at++].frame, kestrin_inventory_nothing);
  }
  if (r->decision_at == r->decision_count || r->decisions[r->decision_at].frame != snapshot->frame) return;
  *operation = r->decisions[r->decision_at++].exchange;
  // Asks for the items to be checked as recorded, so that a route that has drifted gives a bad
  // verdict instead of moving other items.
  operation->expect = 1;
}

void replay_report(void *user, const kestrin_inventory_state *snapshot, const kestrin_inventory_operation *,
                   int verdict) {
  auto *r = static_cast<kestrin_item_hotkeys_replay *>(user);
  if (verdict >= 0 && static_cast<uint32_t>(verdict) < kestrin_item_hotkeys_verdicts) ++r->stats.by_verdict[verdict];
  if (verdict == kestrin_inventory_applied) {
    ++r->stats.decisions_applied;
  } else {
    replay_problem(r, snapshot->frame, verdict);
  }
}

void replay_reset(void *user) { static_cast<kestrin_item_hotkeys_replay *>(user)->stop_applying = true; }

// A copy of count records in a new array; none for none.
template <typename T>
T *copy_of(const T *from, size_t count) {
  // Null stands both for an empty list and for a failed allocation, so callers have to look at the
  // count as well. The bytes are copied as they are, which limits T to plain records.
  if (count == 0) return nullptr;
  auto *to = static_cast<T *>(std::malloc(count * sizeof(T)));
  if (to) std::memcpy(to, from, count * sizeof(T));
  return to;
}

}  // namespace

// The decisions are copied, so the caller may free its array on return. The replay takes the
// guest's inventory policy for itself, the same one the live hotkeys use, so the two cannot run
// together.
kestrin_item_hotkeys_replay *kestrin_item_hotkeys_replay_start(kestrin_guest *guest,
                                                               const kestrin_route_decision *decisions, size_t count) {
  if (!guest || (count && !decisions)) return nullptr;
  auto *r = static_cast<kestrin_item_hotkeys_replay *>(std::calloc(1, sizeof(kestrin_item_hotkeys_replay)));
  if (!r) return nullptr;
  r->guest = guest;
  r->decisions = copy_of(decisions, count);
  r->decision_count = count;
  if ((count && !r->decisions) ||
      kestrin_guest_set_inventory_policy(guest, replay_decide, replay_report, replay_reset, r) != 0) {
    std::free(r->decisions);
    std::free(r);
    return nullptr;
  }
  return r;
}

int kestrin_item_hotkeys_replay_sounds(kestrin_item_hotkeys_replay *r, const kestrin_route_sound *sounds,
                                       size_t count) {
  if (count == 0) return 0;
  if (!sounds || kestrin_guest_arm_calls(r->guest) != 0) return -1;
  // The new copy is made before the old list is freed, so a failed allocation leaves the earlier
  // sounds in place.
  kestrin_route_sound *copy = copy_of(sounds, count);
  if (!copy) return -1;
  std::free(r->sounds);
  r->sounds = copy;
  r->sound_count = count;
  r->sound_at = 0;
  return 0;
}

// To be called for each frame in turn. A sound is queued just on its exact frame; one from a frame
// that was passed over is counted as missed, not played late.
void kestrin_item_hotkeys_replay_frame(kestrin_item_hotkeys_replay *r, uint32_t frame) {
  while (r->sound_at < r->sound_count && r->sounds[r->sound_at].frame <= frame) {
    const kestrin_route_sound sound = r->sounds[r->sound_at++];
    // After the stop the due sounds are still taken off the list, but neither played nor counted.
    if (r->stop_applying) continue;
    const kestrin_guest_call call{kestrin_call_play_sound, sound.sound, 0, 1, 0};
    uint32_t sequence = 0;
    if (sound.frame == frame && kestrin_guest_queue_call(r->guest, &call, &sequence) == 0) {
      ++r->stats.sounds_applied;
      continue;
    }
    ++r->stats.sounds_missed;
    replay_problem(r, sound.frame, kestrin_inventory_nothing);
  }
}

void kestrin_item_hotkeys_replay_stop_applying(kestrin_item_hotkeys_replay *r) { r->stop_applying = true; }

void kestrin_item_hotkeys_replay_stats(const kestrin_item_hotkeys_replay *r, kestrin_item_hotkeys_replay_counts *out) {
  *out = r->stats;
  // Entries left over are added to the caller's copy and not to the replay's own counts, so asking
  // twice does not count them twice. Asked in mid-route, it reports entries still to come as
  // skipped. After a stop they are not counted at all.
  if (r->stop_applying) return;
  const auto left_decisions = static_cast<uint32_t>(r->decision_count - r->decision_at);
  const auto left_sounds = static_cast<uint32_t>(r->sound_count - r->sound_at);
  out->decisions_skipped += left_decisions;
  out->sounds_missed += left_sounds;
  out->problems += left_decisions + left_sounds;
  if (out->first_problem == 0 && (left_decisions || left_sounds)) {
    out->first_problem = kestrin_inventory_nothing;
    // UINT32_MAX stands for "none left" so that the minimum picks the other list: decisions left
    // from frame 300 and no sounds give 300.
    const uint32_t decision = left_decisions ? r->decisions[r->decision_at].frame : UINT32_MAX;
    const uint32_t sound = left_sounds ? r->sounds[r->sound_at].frame : UINT32_MAX;
    out->first_problem_frame = std::min(decision, sound);
  }
}

void kestrin_item_hotkeys_replay_stop(kestrin_item_hotkeys_replay *r) {
  if (!r) return;
  // The policy points to r, so it is taken out before the memory is freed.
  kestrin_guest_set_inventory_policy(r->guest, nullptr, nullptr, nullptr, nullptr);
  std::free(r->decisions);
  std::free(r->sounds);
  std::free(r);
}

// ---- The session's item hotkeys

struct kestrin_hotkeys_session {
  kestrin_guest *guest;
  uint32_t game;  // 0 Ages, 1 Seasons
  // next_mode is what was last asked for and mode is what is in force. They differ until
  // kestrin_hotkeys_session_settle finds the live hotkeys at rest.
  uint32_t mode, next_mode;
  kestrin_settings *settings;
  kestrin_item_hotkeys *live;
  kestrin_item_hotkeys_replay *replay;  // while a route is replayed; never with live hotkeys
  kestrin_route_writer *writer;         // the route being recorded, or none
  // Whether the last press came from a controller; it chooses the key names the hotbar shows.
  bool from_controller;
};

namespace {

// The sink while a route is recorded: each action the hotkeys take becomes one action line.
void write_action(kestrin_hotkeys_session *s, const kestrin_route_action &action) {
  // The sink is set on live hotkeys whether or not a route is recorded, so recording can begin and
  // end without touching them.
  if (s->writer) kestrin_route_writer_action(s->writer, &action);
}
void on_applied(void *user, const kestrin_inventory_state *snapshot, const kestrin_inventory_operation *operation,
                int) {
  kestrin_route_action action{};
  kestrin_route_action_of_exchange(snapshot, operation, &action);
  write_action(static_cast<kestrin_hotkeys_session *>(user), action);
}
// One action line of a kind (2 use, 3 sound, 4 throw) at a frame.
void write_kind(void *user, uint32_t frame, uint8_t kind, uint32_t button, uint8_t value) {
  kestrin_route_action action{};
  action.frame = frame;
  action.kind = kind;
  action.button = static_cast<uint8_t>(button);
  action.value = value;
  write_action(static_cast<kestrin_hotkeys_session *>(user), action);
}
void on_use(void *user, uint32_t frame, uint32_t button, uint8_t item) { write_kind(user, frame, 2, button, item); }
void on_sound(void *user, uint32_t frame, uint8_t sound) { write_kind(user, frame, 3, 0, sound); }
void on_throw(void *user, uint32_t frame, uint32_t button) { write_kind(user, frame, 4, button, 0); }

// Starts live hotkeys in the session's present mode and loads the assignments from the settings. A
// binding made in an earlier mode comes back this way, since the command handler stores it there.
kestrin_item_hotkeys *start_live(kestrin_hotkeys_session *s) {
  kestrin_item_hotkeys *live = kestrin_item_hotkeys_start(s->guest, s->mode);
  if (!live) return nullptr;
  const kestrin_item_hotkeys_sink sink{on_applied, on_use, on_sound, on_throw, s};
  kestrin_item_hotkeys_set_sink(live, &sink);
  for (uint32_t slot = 0; slot < kestrin_item_hotkeys_slots; ++slot) {
    kestrin_item_hotkeys_set_slot(live, slot, &s->settings->hotkey_slots[s->game][slot]);
  }
  return live;
}

void write_report(const kestrin_hotkeys_session *s, FILE *file) {
  if (!s->live || !file) return;
  kestrin_item_hotkeys_stats stats{};
  kestrin_item_hotkeys_live_stats(s->live, &stats);
  uint32_t violations = 0;
  kestrin_guest_inventory_counts(s->guest, nullptr, &violations);
  kestrin_log_to(file,
                 "kestrin: item hotkeys: %u key press%s, %u exchange%s applied, %u use%s, %u return%s (%u given up, "
                 "%u still waiting at the end, the latest %u write point%s after its quiet spell), %u request%s "
                 "dropped after waiting, %u refused, %u equip sound%s; inventory violations %u\n",
                 stats.key_presses, kestrin_message_plural(stats.key_presses, "", "es"), stats.exchanges,
                 kestrin_message_plural(stats.exchanges), stats.uses, kestrin_message_plural(stats.uses), stats.returns,
                 kestrin_message_plural(stats.returns), stats.returns_given_up, stats.returns_waiting,
                 stats.longest_quiet_streak, kestrin_message_plural(stats.longest_quiet_streak),
                 stats.dropped_after_waiting, kestrin_message_plural(stats.dropped_after_waiting), stats.refused,
                 stats.equip_sounds, kestrin_message_plural(stats.equip_sounds), violations);
}

void stop_live(kestrin_hotkeys_session *s, FILE *file) {
  // The statistics live in the object, so the report comes before the stop. Both calls accept that
  // there are no live hotkeys.
  write_report(s, file);
  kestrin_item_hotkeys_stop(s->live);
  s->live = nullptr;
}

size_t count_kind(const kestrin_route *route, uint32_t kind) {
  size_t count = 0;
  for (size_t i = 0; i < route->action_count; ++i) count += route->actions[i].kind == kind ? 1 : 0;
  return count;
}

// The replay of the route's decisions and sounds; none when it cannot start or memory runs out.
kestrin_item_hotkeys_replay *start_replay(kestrin_guest *guest, const kestrin_route *route) {
  kestrin_route_decision *decisions = nullptr;
  kestrin_route_sound *sounds = nullptr;
  const size_t decision_count = kestrin_route_effects(route, &decisions);
  const size_t sound_count = kestrin_route_sounds(route, &sounds);
  kestrin_item_hotkeys_replay *replay = nullptr;
  // The two lists must have as many entries as the route has actions of their kinds. A shorter
  // list means that reading the route failed, and replaying part of it would not reproduce the
  // run.
  if (decision_count == count_kind(route, 1) && sound_count == count_kind(route, 3)) {
    replay = kestrin_item_hotkeys_replay_start(guest, decisions, decision_count);
  }
  if (replay && kestrin_item_hotkeys_replay_sounds(replay, sounds, sound_count) != 0) {
    kestrin_item_hotkeys_replay_stop(replay);
    replay = nullptr;
  }
  // The replay holds copies of its own, so both arrays are freed whether it started or not.
  std::free(decisions);
  std::free(sounds);
  return replay;
}

void stop_replay(kestrin_hotkeys_session *s, FILE *file) {
  if (!s->replay) return;
  kestrin_item_hotkeys_replay_counts stats{};
  kestrin_item_hotkeys_replay_stats(s->replay, &stats);
  if (file && (stats.decisions_applied || stats.sounds_applied || stats.problems)) {
    kestrin_log_to(file,
                   "kestrin: item hotkeys: %u exchange%s and %u sound%s of the route applied, %u not applied as "
                   "noted\n",
                   stats.decisions_applied, kestrin_message_plural(stats.decisions_applied), stats.sounds_applied,
                   kestrin_message_plural(stats.sounds_applied), stats.problems);
  }
  kestrin_item_hotkeys_replay_stop(s->replay);
  s->replay = nullptr;
}

// The slot as the log names it: "item 1a, target B", "item 05 with variant 02, target A" or "empty".
void describe_slot(const kestrin_hotkey_slot &slot, char *out, size_t size) {
  const char target = slot.button ? 'A' : 'B';
  if (!slot.assigned) {
    std::snprintf(out, size, "empty");
  } else if (slot.variant == any_variant) {
    std::snprintf(out, size, "item %02x, target %c", slot.item, target);
  } else {
    std::snprintf(out, size, "item %02x with variant %02x, target %c", slot.item, slot.variant, target);
  }
}

// A controller button's two-character label.
const char *controller_label(const char *name) {
  static const struct {
    const char *name, *label;
  } labels[] = {{"leftshoulder", "LB"}, {"rightshoulder", "RB"}, {"leftstick", "LS"},
                {"rightstick", "RS"},   {"back", "BK"},          {"start", "ST"}};
  for (const auto &entry : labels) {
    if (std::strcmp(name, entry.name) == 0) return entry.label;
  }
  return nullptr;
}

// Makes a label of at most two characters, which the third byte terminates. From the keyboard "q"
// gives "Q", "f1" gives "F1" and "space" gives "S". From a controller a longer name not in the
// table gives its first two letters, so "dpup" becomes "DP". A missing name leaves the label
// empty.
void label_of(const char *name, bool from_controller, char label[3]) {
  label[0] = label[1] = label[2] = '\0';
  if (!name || !*name) return;
  if (from_controller) {
    if (const char *fixed = controller_label(name)) {
      std::memcpy(label, fixed, 2);
      return;
    }
  }
  const size_t length = std::strlen(name);
  label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  if (length == 2 || (from_controller && length > 1)) {
    label[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[1])));
  }
}

}  // namespace

// Starts either a replay or live hotkeys, depending on whether a route is given. During a replay
// there are no live hotkeys until kestrin_hotkeys_session_route_over starts them. The settings are
// kept by pointer and have to outlive the session.
kestrin_hotkeys_session *kestrin_hotkeys_session_start(kestrin_guest *guest, uint32_t family, uint32_t mode,
                                                       kestrin_settings *settings, const kestrin_route *route) {
  auto *s = static_cast<kestrin_hotkeys_session *>(std::calloc(1, sizeof(kestrin_hotkeys_session)));
  if (!s) return nullptr;
  s->guest = guest;
  s->game = family == 1 ? 0 : 1;
  s->mode = s->next_mode = mode;
  s->settings = settings;
  if (route) {
    s->replay = start_replay(guest, route);
  } else {
    s->live = start_live(s);
  }
  if (!s->live && !s->replay) {
    std::free(s);
    return nullptr;
  }
  return s;
}

void kestrin_hotkeys_session_record(kestrin_hotkeys_session *s, kestrin_route_writer *writer) {
  if (s) s->writer = writer;
}

void kestrin_hotkeys_session_command(kestrin_hotkeys_session *s, uint32_t code) {
  if (!s || !s->live || code < 256 || code > 287) return;
  // Each slot has eight codes: bit 0 is the press and bits 1 and 2 the kind. Code 271 is 15 above
  // 256, which gives slot 1, pressed, kind 3: a plain press from the controller. Kinds 1 and 2
  // bind for B and A, and kind 0 is a plain press from the keyboard.
  const uint32_t slot = (code - 256) / 8, pressed = code & 1, kind = (code >> 1) & 3;
  if (pressed) s->from_controller = kind == 3;
  const int bind = kind == 1 ? 1 : kind == 2 ? 2 : 0;
  const int result = kestrin_item_hotkeys_key(s->live, slot, static_cast<int>(pressed), bind);
  if (result != kestrin_hotkey_bound && result != kestrin_hotkey_cleared) return;
  // The settings are updated in memory before the attempt to keep the change, so the binding holds
  // for this run even if that fails.
  kestrin_hotkey_slot &stored = s->settings->hotkey_slots[s->game][slot];
  kestrin_item_hotkeys_slot(s->live, slot, &stored);
  char described[48];
  describe_slot(stored, described, sizeof described);
  if (kestrin_settings_keep_change(s->settings)) {
    kestrin_log("kestrin: item hotkey %u: %s\n", slot + 1, described);
  } else {
    // errno is saved first, because the calls that follow may change it.
    const int error = errno;
    char unwritten[kestrin_settings_unwritten_size];
    kestrin_settings_unwritten(s->settings, error, unwritten, sizeof unwritten);
    kestrin_log("kestrin: item hotkey %u: %s for this run only: %s\n", slot + 1, described, unwritten);
  }
}

uint8_t kestrin_hotkeys_session_filter(kestrin_hotkeys_session *s, uint32_t frame, uint8_t joypad) {
  if (!s) return joypad;
  // A replay has sounds to issue on each frame, but it leaves the joypad byte alone: with no live
  // hotkeys it is returned as it came.
  if (s->replay) kestrin_item_hotkeys_replay_frame(s->replay, frame);
  if (!s->live) return joypad;
  return kestrin_item_hotkeys_filter_keys(s->live, frame, joypad);
}

int kestrin_hotkeys_session_hotbar(const kestrin_hotkeys_session *s, kestrin_hotbar_description *out) {
  if (!s || !s->live) return 0;
  const kestrin_settings *settings = s->settings;
  const char *names[4];
  for (uint32_t i = 0; i < 4; ++i) names[i] = s->from_controller ? settings->hotkey_pads[i] : settings->hotkey_keys[i];
  kestrin_hotbar_model(s->live, names, s->from_controller ? 1 : 0, out);
  return 1;
}

void kestrin_hotkeys_session_frame(const kestrin_hotkeys_session *s, kestrin_enhanced_view *view) {
  kestrin_hotbar_description description{};
  kestrin_enhanced_view_set_hotbar(view, kestrin_hotkeys_session_hotbar(s, &description) ? &description : nullptr);
}

void kestrin_hotkeys_session_set_mode(kestrin_hotkeys_session *s, uint32_t mode) {
  s->next_mode = mode;
  // In a replay no live hotkeys have to come to rest, so the mode changes at once and is the one
  // they start with after the route.
  if (s->replay) s->mode = mode;
  if (!s->live || mode == s->mode) return;
  // Letting go of all keys lets the present work run out: a held key would keep its use going and
  // its postponed request from expiring, and the hotkeys might not come to rest.
  for (uint32_t slot = 0; slot < kestrin_item_hotkeys_slots; ++slot) kestrin_item_hotkeys_key(s->live, slot, 0, 0);
}

// Carries out a mode change once it can be done without cutting off a use or a return. It returns
// 0 if nothing was changed, 1 after a change and -1 if the new hotkeys could not start, in which
// case the mode is 0.
int kestrin_hotkeys_session_settle(kestrin_hotkeys_session *s, FILE *file) {
  if (s->replay || s->next_mode == s->mode) return 0;
  if (s->live && !kestrin_item_hotkeys_at_rest(s->live)) return 0;
  // The old hotkeys must stop before the new ones start. Stopping clears the guest's inventory
  // policy, so in the other order it would remove the one just installed.
  stop_live(s, file);
  s->mode = s->next_mode;
  if (s->mode == 0) return 1;
  s->live = start_live(s);
  if (s->live) return 1;
  s->mode = s->next_mode = 0;
  return -1;
}

uint32_t kestrin_hotkeys_session_mode(const kestrin_hotkeys_session *s) { return s->mode; }
uint32_t kestrin_hotkeys_session_next_mode(const kestrin_hotkeys_session *s) { return s->next_mode; }
kestrin_item_hotkeys *kestrin_hotkeys_session_live(kestrin_hotkeys_session *s) { return s ? s->live : nullptr; }
int kestrin_hotkeys_session_replaying(const kestrin_hotkeys_session *s) { return s && s->replay ? 1 : 0; }

void kestrin_hotkeys_session_route_over(kestrin_hotkeys_session *s, FILE *file) {
  if (!s || !s->replay) return;
  // The replay gives up the inventory policy here, which has to happen before start_live installs
  // its own.
  stop_replay(s, file);
  if (s->mode == 0) return;
  s->live = start_live(s);
  if (s->live) return;
  // The live hotkeys could not start, so the mode is set to 0 to match what is really running.
  s->mode = s->next_mode = 0;
  if (file) kestrin_log_to(file, "kestrin: item hotkeys: the policy could not start after the route\n");
}

void kestrin_hotkeys_session_stop(kestrin_hotkeys_session *s, FILE *file) {
  if (!s) return;
  stop_replay(s, file);
  stop_live(s, file);
  std::free(s);
}

// Fills the hotbar's picture from the live state without changing it. Names may be null as a whole
// or one by one, which leaves those labels empty.
void kestrin_hotbar_model(const kestrin_item_hotkeys *h, const char *const names[4], int from_controller,
                          kestrin_hotbar_description *out) {
  *out = {};
  for (uint32_t i = 0; i < kestrin_item_hotkeys_slots; ++i) {
    kestrin_hotbar_entry &entry = out->slots[i];
    const kestrin_hotkey_slot &slot = h->slots[i];
    entry.assigned = slot.assigned;
    entry.item = slot.item;
    entry.variant = slot.variant;
    entry.pending = h->request_pending && h->request_slot == i ? 1 : 0;
    entry.drops = h->drops[i];
    label_of(names ? names[i] : nullptr, from_controller != 0, entry.label);
  }
}
