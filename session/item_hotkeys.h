// Item hotkeys: four extra keys (or controller buttons) a game, each bound to an item of the inventory.
//
// The policy (kestrin_item_hotkeys). In "use" mode a hotkey uses its item at once: the item is put on B (or A)
// if it is not there yet, the button is pressed for the player, and once the item has been quiet for 30 write
// points the item that was on that button comes back. In "equip" mode a hotkey puts its item on its own button
// and leaves it there; pressing it again puts back the item it replaced. Every change of the inventory goes
// through the guest's inventory policy: the hotkeys are its decide, report and reset functions, a guest event
// listener (the joypad read, the item-use routine) and the filter that presses the game's buttons. The policy
// works on snapshots and can run without a guest (it then only keeps its slots and answers what it would do).
//
// The session's side (kestrin_hotkeys_session): one a running game; it starts the policy in the player's mode,
// turns the backend's item-hotkey commands (256 to 287) into key presses, stores bound slots in the settings,
// settles mode changes when the policy is at rest, and describes the four slots for the wide view's hotbar.
//
// Buttons are 0 B and 1 A throughout (slots, return records, toggle memories); the game's joypad bits are
// 0x10 for A and 0x20 for B.
#pragma once

#include "guest/guest_inventory.h"
#include "session/settings.h"
#include "view/hotbar.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct kestrin_guest;
struct kestrin_guest_event;
struct kestrin_route;
struct kestrin_route_decision;
struct kestrin_route_sound;
struct kestrin_route_writer;

inline constexpr uint32_t kestrin_item_hotkeys_slots = 4;
inline constexpr uint32_t kestrin_item_hotkeys_verdicts = 22;  // verdicts 0 to 21
inline constexpr uint32_t kestrin_item_hotkeys_patience = 30;  // write points or frames a wait may last

// What the owner is told (the session's route recording listens).
struct kestrin_item_hotkeys_sink {
  void (*applied)(void *user, const kestrin_inventory_state *snapshot, const kestrin_inventory_operation *operation,
                  int verdict);
  void (*use_started)(void *user, uint32_t frame, uint32_t button, uint8_t item);
  void (*sound)(void *user, uint32_t frame, uint8_t sound);
  void (*throw_started)(void *user, uint32_t frame, uint32_t button);
  void *user;
};

struct kestrin_item_hotkeys_stats {
  uint32_t key_presses;
  uint32_t exchanges;  // operations applied
  uint32_t uses;
  uint32_t returns;
  uint32_t returns_given_up;
  uint32_t dropped_after_waiting;
  uint32_t refused;
  uint32_t equip_sounds;
  uint32_t throws;
  uint32_t returns_waiting;  // active return records, 0 to 2
  uint32_t longest_quiet_streak;
  uint32_t dropped_by_verdict[kestrin_item_hotkeys_verdicts];
};

struct kestrin_item_hotkeys;

// The live hotkeys (mode 0 off, 1 use, 2 equip): none when memory runs out or the guest's inventory policy or
// listener cannot be installed (then nothing stays installed). Without a guest they only hold slots.
kestrin_item_hotkeys *kestrin_item_hotkeys_start(kestrin_guest *guest, uint32_t mode);
void kestrin_item_hotkeys_stop(kestrin_item_hotkeys *hotkeys);
void kestrin_item_hotkeys_set_sink(kestrin_item_hotkeys *hotkeys, const kestrin_item_hotkeys_sink *sink);
void kestrin_item_hotkeys_set_slot(kestrin_item_hotkeys *hotkeys, uint32_t slot, const kestrin_hotkey_slot *value);
void kestrin_item_hotkeys_slot(const kestrin_item_hotkeys *hotkeys, uint32_t slot, kestrin_hotkey_slot *out);
void kestrin_item_hotkeys_slot_status(const kestrin_item_hotkeys *hotkeys, uint32_t slot, uint32_t *pending,
                                      uint32_t *drops);
uint32_t kestrin_item_hotkeys_mode(const kestrin_item_hotkeys *hotkeys);
// The sound asked for after a bind or an equip ("snd_selectitem"; 0: none, no sound is made).
uint8_t kestrin_item_hotkeys_sound_id(const kestrin_item_hotkeys *hotkeys);

// Key results.
enum : int {
  kestrin_hotkey_nothing = 0,
  kestrin_hotkey_request = 1,
  kestrin_hotkey_bound = 2,
  kestrin_hotkey_cleared = 3,
};
// A hotkey went down or up; bind 0 none, 1 the bind-to-B key is held, 2 the bind-to-A key is held.
int kestrin_item_hotkeys_key(kestrin_item_hotkeys *hotkeys, uint32_t slot, int pressed, int bind);
// The joypad the game gets this frame.
uint8_t kestrin_item_hotkeys_filter_keys(kestrin_item_hotkeys *hotkeys, uint32_t frame, uint8_t joypad);
// The inventory policy's decide, report and reset functions, and the guest event listener.
void kestrin_item_hotkeys_on_write_point(kestrin_item_hotkeys *hotkeys, const kestrin_inventory_state *snapshot,
                                         kestrin_inventory_operation *operation);
void kestrin_item_hotkeys_on_result(kestrin_item_hotkeys *hotkeys, const kestrin_inventory_state *snapshot,
                                    const kestrin_inventory_operation *operation, int verdict);
void kestrin_item_hotkeys_reset(kestrin_item_hotkeys *hotkeys);
void kestrin_item_hotkeys_on_event(kestrin_item_hotkeys *hotkeys, const kestrin_guest_event *event);
// Idle: no request, no use, no active return, no toggle memory, no sound pending. At rest: the same with
// toggle memories allowed and no operation issued.
int kestrin_item_hotkeys_idle(const kestrin_item_hotkeys *hotkeys);
int kestrin_item_hotkeys_at_rest(const kestrin_item_hotkeys *hotkeys);
void kestrin_item_hotkeys_live_stats(const kestrin_item_hotkeys *hotkeys, kestrin_item_hotkeys_stats *out);

// Operation builders; each zeroes the operation and answers 1 when it could build one, else 0.
int kestrin_item_hotkeys_equip(const kestrin_inventory_state *snapshot, uint8_t item, uint8_t variant, uint32_t button,
                               kestrin_inventory_operation *operation);
int kestrin_item_hotkeys_restore(const kestrin_inventory_state *snapshot, uint32_t button, uint8_t item,
                                 uint8_t previous, uint8_t variant, kestrin_inventory_operation *operation);
// Adds to the operation only the variant change of an item (variant 0xFF: none).
void kestrin_item_hotkeys_ask_variant(const kestrin_inventory_state *snapshot, uint8_t item, uint8_t variant,
                                      kestrin_inventory_operation *operation);

// ---- The replay of a route's decisions and sounds
//
// In place of the live hotkeys while a route is replayed: the route's buttons press the items, and the replay
// makes the same inventory exchanges at the same write points (each with the recorded items expected in their
// slots, so a game that moved them refuses with 13) and plays the same sounds at the same frames. A decision
// of a frame already past is skipped; once stop-applying is set (by the caller, or by the guest's reset after
// a load) nothing more is applied or counted.

struct kestrin_item_hotkeys_replay_counts {
  uint32_t decisions_applied;
  uint32_t sounds_applied;
  uint32_t sounds_missed;
  uint32_t problems;
  uint32_t decisions_skipped;
  uint32_t by_verdict[kestrin_item_hotkeys_verdicts];  // the verdicts of the decisions taken
  uint32_t first_problem_frame;
  int first_problem;  // its verdict, 1 for a decision skipped or a sound missed; 0: none yet
};

struct kestrin_item_hotkeys_replay;

// Installs the replay's inventory policy with its own copy of the decisions; none without a guest, with a count
// but no decisions, when memory runs out or the policy cannot be installed.
kestrin_item_hotkeys_replay *kestrin_item_hotkeys_replay_start(kestrin_guest *guest,
                                                               const kestrin_route_decision *decisions, size_t count);
// The sounds to play (a copy is kept): 0, or -1 for a count without sounds, when the game-routine calls cannot
// be armed or memory runs out. No sounds (count 0) arms nothing.
int kestrin_item_hotkeys_replay_sounds(kestrin_item_hotkeys_replay *replay, const kestrin_route_sound *sounds,
                                       size_t count);
// Each frame before the game reads its buttons: the sounds up to the frame.
void kestrin_item_hotkeys_replay_frame(kestrin_item_hotkeys_replay *replay, uint32_t frame);
void kestrin_item_hotkeys_replay_stop_applying(kestrin_item_hotkeys_replay *replay);
// The counts; while applying goes on, the decisions and sounds not reached yet count as skipped, missed and
// problems.
void kestrin_item_hotkeys_replay_stats(const kestrin_item_hotkeys_replay *replay,
                                       kestrin_item_hotkeys_replay_counts *out);
// Removes the policy and frees.
void kestrin_item_hotkeys_replay_stop(kestrin_item_hotkeys_replay *replay);

// ---- The session's item hotkeys

// The hotbar's description (kestrin_hotbar_description, view/hotbar.h): one entry a slot.
static_assert(kestrin_hotbar_slots == kestrin_item_hotkeys_slots);

struct kestrin_hotkeys_session;
struct kestrin_enhanced_view;

// With a route being replayed (else none), the replay of its decisions and sounds, the live hotkeys waiting
// for the route's end; else the live hotkeys in the mode with this game's four slots from the settings
// (family 1 Ages, else Seasons). None when they cannot start or memory runs out.
kestrin_hotkeys_session *kestrin_hotkeys_session_start(kestrin_guest *guest, uint32_t family, uint32_t mode,
                                                       kestrin_settings *settings, const kestrin_route *route);
// The route being recorded (none: no longer recorded): every exchange applied, use and throw started and
// sound asked for becomes one action line.
void kestrin_hotkeys_session_record(kestrin_hotkeys_session *session, kestrin_route_writer *writer);
// A backend command 256 to 287: slot (code - 256) / 8, pressed bit 0, bits 1 and 2: 0 a plain key, 1 the
// bind-to-B key held, 2 the bind-to-A key held, 3 a controller. A bound or cleared slot is stored in the
// settings and logged.
void kestrin_hotkeys_session_command(kestrin_hotkeys_session *session, uint32_t code);
// The replay's sounds for the frame, then the live filter; the joypad unchanged without live hotkeys.
uint8_t kestrin_hotkeys_session_filter(kestrin_hotkeys_session *session, uint32_t frame, uint8_t joypad);
// Hands the view the hotbar description of the live hotkeys, or none (the hotbar off) without them.
void kestrin_hotkeys_session_frame(const kestrin_hotkeys_session *session, kestrin_enhanced_view *view);
// The hotbar description of the live hotkeys; 0 without them.
int kestrin_hotkeys_session_hotbar(const kestrin_hotkeys_session *session, kestrin_hotbar_description *out);
// Mode changes: set asks for the next mode (the four keys let go); settle, each frame, makes it the mode once
// the policy is at rest: 1 when it did, 0 when nothing changed or it waits, -1 when new hotkeys could not
// start (both modes off then). During a replay the mode changes at once and takes effect at the route's end.
void kestrin_hotkeys_session_set_mode(kestrin_hotkeys_session *session, uint32_t mode);
int kestrin_hotkeys_session_settle(kestrin_hotkeys_session *session, FILE *file);
uint32_t kestrin_hotkeys_session_mode(const kestrin_hotkeys_session *session);
uint32_t kestrin_hotkeys_session_next_mode(const kestrin_hotkeys_session *session);
kestrin_item_hotkeys *kestrin_hotkeys_session_live(kestrin_hotkeys_session *session);
int kestrin_hotkeys_session_replaying(const kestrin_hotkeys_session *session);
// The replayed route ended: the replay's line (when anything was counted), the replay stopped, and live
// hotkeys started in the mode (none for off; a line when they cannot start, both modes off then).
void kestrin_hotkeys_session_route_over(kestrin_hotkeys_session *session, FILE *file);
// The end of the game: the replay's line, the live hotkeys' report, then everything stopped and freed.
void kestrin_hotkeys_session_stop(kestrin_hotkeys_session *session, FILE *file);

// Fills the description from the hotkeys and the four key names (the settings' hotkey keys, or their
// controller buttons when the last press came from a controller).
void kestrin_hotbar_model(const kestrin_item_hotkeys *hotkeys, const char *const names[4], int from_controller,
                          kestrin_hotbar_description *out);
