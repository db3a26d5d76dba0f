#include "world/ghost.h"

#include "guest/guest.h"
#include "guest/profile.h"

namespace {

constexpr uint8_t playing = 2;        // the game state of normal play
constexpr uint8_t normal_scroll = 1;  // the scroll mode (low seven bits) of normal play
constexpr uint8_t no_transition = 2;  // the transition state when none runs

constexpr const char *kGameState = "game state is not 2 (playing)";
constexpr const char *kTextActive = "text is active";

int answer(const char **reason, const char *text) {
  if (reason) *reason = text;
  return text[0] == '\0' ? 1 : 0;
}

uint8_t byte(kestrin_guest *guest, uint32_t at) { return kestrin_guest_read8(guest, at); }

bool normal_play(kestrin_guest *guest, const kestrin_guest_table_set &t) {
  return (byte(guest, t.scroll_mode) & 0x7F) == normal_scroll && byte(guest, t.transition_state) == no_transition;
}

}  // namespace

int kestrin_ghost_bank0_symbol(uint32_t guest_address) {
  const uint16_t address = kestrin_guest_address_of(guest_address);
  return kestrin_guest_present(guest_address) && address >= 0xC000 && address <= 0xCFFF ? 1 : 0;
}

int kestrin_ghost_primeable(kestrin_guest *guest, const char **reason) {
  const kestrin_guest_table_set *t = kestrin_guest_tables(guest);
  if (t == nullptr) return answer(reason, kGameState);
  const uint8_t cutscene = byte(guest, t->play_submode);
  if (byte(guest, t->game_state) != playing) return answer(reason, kGameState);
  if (cutscene > 1) return answer(reason, "a cutscene is running");
  if (cutscene == 0) return answer(reason, "a room is loading");
  if (byte(guest, t->cutscene_trigger) != 0) return answer(reason, "a cutscene is triggered");
  if ((byte(guest, t->scroll_mode) & 0x7F) != normal_scroll)
    return answer(reason, "scroll mode is not 1 (normal play)");
  if (byte(guest, t->transition_state) != no_transition) return answer(reason, "a transition is in progress");
  if (byte(guest, t->text_state) != 0) return answer(reason, kTextActive);
  if (byte(guest, t->menu_state) != 0) return answer(reason, "a menu is open");
  if (byte(guest, t->policy_input_37) != 0) return answer(reason, "transitions are disabled");
  if (byte(guest, t->link_state_forced) != 0) return answer(reason, "Link's state is forced");
  if (kestrin_compat_seasons_rules(kestrin_guest_profile(guest)) && byte(guest, t->season_reload) != 0)
    return answer(reason, "a season change is reloading the room");
  return answer(reason, "");
}

int kestrin_ghost_prerunnable(kestrin_guest *guest, const char **reason) {
  const kestrin_guest_table_set *t = kestrin_guest_tables(guest);
  if (t == nullptr || byte(guest, t->game_state) != playing) return answer(reason, kGameState);
  if (byte(guest, t->text_state) != 0) return answer(reason, kTextActive);
  const bool moving = byte(guest, t->policy_input_47) != 0 || !normal_play(guest, *t);
  const uint8_t cutscene = byte(guest, t->play_submode);
  if (cutscene == 0 || moving) return answer(reason, "");
  return answer(reason, cutscene > 1 ? "a cutscene is running" : "no room is loading");
}
