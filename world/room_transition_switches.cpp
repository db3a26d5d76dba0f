// Starting and stopping the transitions on a guest, the diagonal, steps and line switches (each only as far
// as the profile allows), and the counters and the straight crossing's start as the session reads them.

#include "world/room_transition.h"

#include <new>

#include "guest/guest.h"

// ---- Start, switches and the counters

namespace {

const kestrin_compat *profile_of(const kestrin_room_transition *t) { return kestrin_guest_profile(t->guest); }

}  // namespace

// Checks every precondition before allocating, so a refused start returns null with the guest
// unchanged. The rom pointer is stored, not copied, so the bytes must stay valid as long as the
// record is used.
kestrin_room_transition *kestrin_room_transition_start(kestrin_guest *guest, const uint8_t *rom, size_t rom_size,
                                                       int swim) {
  if (guest == nullptr || rom == nullptr || rom_size == 0) {
    return nullptr;
  }
  const kestrin_compat *profile = kestrin_guest_profile(guest);
  if (kestrin_compat_continuous_transitions(profile) == 0 ||
      (swim != 0 && kestrin_compat_continuous_swim(profile) == 0)) {
    return nullptr;
  }
  auto *t = new (std::nothrow) kestrin_room_transition{};
  if (t == nullptr) {
    return nullptr;
  }
  t->guest = guest;
  t->rom = rom;
  t->rom_size = rom_size;
  t->swim = swim != 0 ? 1 : 0;
  // Null unless the profile allows collision prediction, whatever tables it has.
  t->data_tables = kestrin_compat_predict_collisions(profile) != 0 ? kestrin_compat_data_tables(profile) : nullptr;
  kestrin_guest_set_transition_swim(guest, t->swim);
  kestrin_guest_set_transition_policy(guest, kestrin::world::policy, kestrin::world::reset, t);
  return t;
}

void kestrin_room_transition_stop(kestrin_room_transition *transition) {
  if (transition == nullptr) {
    return;
  }
  // The policy was registered with this record as its context, so it is taken off the guest before
  // the record is deleted.
  kestrin_guest_set_transition_policy(transition->guest, nullptr, nullptr, nullptr);
  kestrin_guest_set_transition_swim(transition->guest, 0);
  kestrin_guest_set_transition_steps(transition->guest, 0);
  kestrin_guest_set_transition_line(transition->guest, 0);
  delete transition;
}

int kestrin_room_transition_set_diagonal(kestrin_room_transition *transition, int on) {
  if (transition == nullptr) {
    return 0;
  }
  // The switch comes on only if both the caller and the profile say so; the returned value is the
  // state reached, not the one asked for.
  transition->diagonal = on != 0 && kestrin_compat_continuous_diagonal(profile_of(transition)) != 0 ? 1 : 0;
  return transition->diagonal;
}

int kestrin_room_transition_set_steps(kestrin_room_transition *transition, int on) {
  if (transition == nullptr) {
    return 0;
  }
  transition->steps = on != 0 && kestrin_compat_continuous_steps(profile_of(transition)) != 0 ? 1 : 0;
  kestrin_guest_set_transition_steps(transition->guest, transition->steps);
  // The line switch depends on steps, so turning steps off takes it down too. Turning steps on
  // again does not bring it back.
  if (transition->steps == 0 && transition->line != 0) {
    transition->line = 0;
    kestrin_guest_set_transition_line(transition->guest, 0);
  }
  return transition->steps;
}

int kestrin_room_transition_set_line(kestrin_room_transition *transition, int on) {
  if (transition == nullptr) {
    return 0;
  }
  // The guest is asked last, and only when steps are on and the profile agrees; its 0 means
  // accepted.
  const bool allowed = on != 0 && transition->steps != 0 &&
                       kestrin_compat_continuous_line(profile_of(transition)) != 0 &&
                       kestrin_guest_set_transition_line(transition->guest, 1) == 0;
  transition->line = allowed ? 1 : 0;
  // Reached for a plain off as well as for a refused request, so the guest's switch ends at 0 in
  // both cases.
  if (!allowed) {
    kestrin_guest_set_transition_line(transition->guest, 0);
  }
  return transition->line;
}

void kestrin_room_transition_stats(const kestrin_room_transition *transition, kestrin_room_transition_counters *out) {
  if (out == nullptr) {
    return;
  }
  if (transition == nullptr) {
    *out = {};
    return;
  }
  *out = transition->counters;
  // Pending is a present state, not a running count: it is worked out in the caller's copy and is
  // 1 only while prediction_state is 1.
  out->counts[kestrin_transition_prediction_pending] = transition->prediction_state == 1 ? 1 : 0;
}

int kestrin_room_transition_straight_cross(const kestrin_room_transition *transition, int *direction,
                                           uint16_t *across) {
  // Without a recorded start the result is 0 and both outputs keep their old values.
  if (transition == nullptr || transition->has_start == 0) {
    return 0;
  }
  if (direction != nullptr) {
    *direction = transition->direction;
  }
  if (across != nullptr) {
    *across = static_cast<uint16_t>(transition->start_across);
  }
  return 1;
}
