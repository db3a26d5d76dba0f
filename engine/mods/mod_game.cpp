// The game interface for mods: name lookups, reads of game memory, calls queued to the game's own routines,
// payments and the conversation's generator.
//
// Every lua_CFunction here may be left by longjmp at any call that can raise: none holds an object with a
// destructor, and messages are formatted into plain buffers (mod_raise) before they are raised.
#include "engine/mods/mod_game.h"

#include <cstring>
#include <span>

#include "engine/mods/mod.h"
#include "engine/mods/mod_lua.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/guest_transaction.h"
#include "guest/profile.h"

namespace {

// Gives Lua mods access to the running game by name: names become table indexes, reads go straight
// to guest memory, and changes are queued as calls to the game's own routines. The host functions
// check their arguments and then use queue, which tests the call against the game's tables and
// counts whether it was taken. A queued payment has not left the wallet yet, so game.pay records
// it in the mod and rupee readings subtract it until its call has run. The random generator keeps
// its state in the mod too, and mod_game_seed has to set it to a nonzero value before the first
// draw.
constexpr const char *treasure_help = "(the names of constants/common/treasure.s, lower case, without TREASURE_)";
constexpr const char *sound_help = "(constants/common/music.s, lower case: snd_... or mus_...)";
constexpr const char *flag_help = "(constants/common/globalFlags.s, lower case, without GLOBALFLAG_)";
constexpr uint8_t heart_refill_parameter = 64;  // a full refill

// The table set names are looked up in: the running game's, else the released set of the mod's game.
const kestrin_guest_table_set &name_tables(const kestrin_mod *mod) {
  // A mod without a guest still gets a table set, so names can be checked while main.lua declares.
  if (mod->guest) return *kestrin_guest_tables(mod->guest);
  return mod->game == 1 ? kestrin_guest_tables_ages : kestrin_guest_tables_seasons;
}

// The index (from `first`) of the entry that is `prefix` followed by name, or -1.
template <size_t N>
int find_name(const std::array<const char *, N> *names, const char *name, const char *prefix, size_t first) {
  // A table set without this name list makes every name unknown.
  if (!names) return -1;
  const size_t prefix_length = std::strlen(prefix);
  for (size_t i = first; i < N; ++i) {
    const char *entry = (*names)[i];
    // Skipped entries still count in i, so the answer is the position in the table, which callers
    // use as the game's id. If two entries match, the first wins.
    if (!kestrin_guest_named(entry) || std::strncmp(entry, prefix, prefix_length) != 0) continue;
    if (std::strcmp(entry + prefix_length, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

uint8_t treasure_arg(lua_State *L, const char *function) {
  const char *name = luaL_checkstring(L, 1);
  // The search starts at 1, so a mod cannot name entry 0.
  const int id = find_name(name_tables(mod_of(L)).treasure_names, name, "treasure_", 1);
  if (id < 0) mod_raise(L, "%s: no treasure named %s %s", function, name, treasure_help);
  return static_cast<uint8_t>(id);
}

uint8_t sound_arg(lua_State *L, const char *function) {
  const char *name = luaL_checkstring(L, 1);
  // The prefix is empty because sound entries are matched whole, including their snd_ or mus_.
  const int id = find_name(name_tables(mod_of(L)).sound_names, name, "", 1);
  if (id < 0) mod_raise(L, "%s: no sound named %s %s", function, name, sound_help);
  return static_cast<uint8_t>(id);
}

uint8_t flag_arg(lua_State *L, const char *function) {
  const char *name = luaL_checkstring(L, 1);
  // Flags are searched from 0, unlike treasures and sounds, so the first entry can be named as
  // well.
  const int id = find_name(name_tables(mod_of(L)).flag_names, name, "globalflag_", 0);
  if (id < 0) mod_raise(L, "%s: no global flag named %s %s", function, name, flag_help);
  return static_cast<uint8_t>(id);
}

// The attached guest; raises the not-running message without one.
kestrin_guest *running(lua_State *L, const char *function) {
  kestrin_guest *guest = mod_of(L)->guest;
  if (!guest) {
    // mod_raise leaves by longjmp, so callers can use the returned guest without testing it.
    mod_raise(L, "%s: the game is not running yet (call it in a conversation, not while main.lua declares)",
              function);
  }
  return guest;
}

// Bit `index` of the bit array of `size` bytes at `array` in game memory; false when it cannot be reached.
bool read_bit(kestrin_guest *guest, uint32_t array, uint32_t size, uint32_t index) {
  // The limit is in bits: an array of 16 bytes holds indexes 0 to 127.
  if (index >= size * 8u) return false;
  const uint8_t *bytes = kestrin_guest_ptr(guest, array, size);
  // The lowest bit of a byte comes first: index 10 is bit 2 of byte 1.
  return bytes && (bytes[index >> 3] >> (index & 7) & 1);
}

bool has_treasure(kestrin_guest *guest, uint8_t treasure) {
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  return read_bit(guest, t.obtained_treasures, t.obtained_treasures_size, treasure);
}

// The first rupee value index from 1 whose amount is `amount`, or -1.
int rupee_index(kestrin_guest *guest, lua_Integer amount) {
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  const std::span<const uint8_t> rom = kestrin_guest_rom(guest);
  // Only an exact amount matches; a sum is not split into several values. Index 0 is left out, and
  // callers treat -1 as a mistake in the mod.
  for (uint32_t i = 1; i < t.rupee_value_count; ++i) {
    if (kestrin_guest_rupee_amount(&t, rom, i) == amount) return static_cast<int>(i);
  }
  return -1;
}

const char *refusal_reason(int kind) {
  // The kinds are the answers of kestrin_guest_treasure_mode. A kind without its own case falls to
  // the message about the parameter.
  switch (kind) {
    case 2:
      return "its count has no bound in the game";
    case 5:
      return "the game sets it to the parameter as given";
    case 6:
    case 7:
      return "it belongs to a dungeon";
    case 10:
      return "it raises the maximum health";
    default:
      return "the parameter is out of its range (see the guide)";
  }
}

// Queues one of the game's routines. Raises when the game's tables refuse the call; true when the queue took
// it (its sequence number in *sequence when asked), false (a refused call counted) when the queue is full or
// the calls are not armed.
bool queue(lua_State *L, const char *function, uint32_t type, uint8_t id, uint8_t value, uint32_t *sequence) {
  kestrin_guest *guest = running(L, function);
  kestrin_mod *mod = mod_of(L);
  const kestrin_guest_table_set *tables = kestrin_guest_tables(guest);
  const std::span<const uint8_t> rom = kestrin_guest_rom(guest);
  const kestrin_guest_call call{type, id, value, 0, 0};
  // Tested before queueing, so a call that the tables forbid raises an error and changes neither
  // counter, while a full queue is an ordinary false that the mod can handle.
  if (!kestrin_guest_call_allowed(tables, rom, &call)) {
    // Only giving a treasure has a reason per item; the other call types get the plain message.
    if (type != kestrin_call_give_treasure) mod_raise(L, "%s: the game refuses this call", function);
    const char *name = kestrin_guest_name(tables->treasure_names, id);
    mod_raise(L, "%s: the game refuses to give %s with %d: %s", function, name ? name : "", value,
              refusal_reason(kestrin_guest_treasure_mode(tables, rom, id)));
  }
  // On failure the caller must not use *sequence; host_pay reads it only after true.
  if (kestrin_guest_queue_call(guest, &call, sequence) != 0) {
    ++mod->calls_refused;
    return false;
  }
  ++mod->calls_queued;
  return true;
}

int push_queued(lua_State *L, const char *function, uint32_t type, uint8_t id, uint8_t value) {
  // True means that the call is queued, not that the game has already run it.
  lua_pushboolean(L, queue(L, function, type, id, value, nullptr));
  return 1;
}

// Forgets the payments whose call has run; answers the sum of the others.
uint32_t pending_payments(kestrin_mod *mod) {
  // Needs an attached guest, which mod_game_rupees checks first. With done at 10, a payment of
  // sequence 9 is dropped and one of sequence 10 is kept. Across a wrap, sequence 0xFFFFFFFF with
  // done at 1 differs by -2 and is dropped too.
  const uint32_t done = kestrin_guest_calls_done(mod->guest);
  uint32_t kept = 0;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < mod->payment_count; ++i) {
    const kestrin_mod_payment payment = mod->payments[i];
    // Sequence numbers count up from the guest's calls done; the difference orders them across a wrap.
    if (static_cast<int32_t>(payment.sequence - done) < 0) continue;
    // Compacts the array in place: kept never exceeds i, so only entries already read are
    // overwritten, and the payments stay in order.
    mod->payments[kept++] = payment;
    sum += payment.amount;
  }
  mod->payment_count = kept;
  return sum;
}

int host_rupees(lua_State *L) {
  // Called only for its error: without a guest mod_game_rupees would answer 0, which looks like an
  // empty wallet.
  running(L, "game.rupees");
  lua_pushinteger(L, mod_game_rupees(mod_of(L)));
  return 1;
}

int host_pay(lua_State *L) {
  kestrin_guest *guest = running(L, "game.pay");
  const lua_Integer amount = luaL_checkinteger(L, 1);
  kestrin_mod *mod = mod_of(L);
  const int index = rupee_index(guest, amount);
  if (index < 0) mod_raise(L, "game.pay: the game has no rupee value of %lld (rupeeValues.s)", amount);
  uint32_t sequence = 0;
  // The order matters. mod_game_rupees comes first because it also drops finished payments,
  // freeing entries before payment_count is compared with the limit. queue comes last because it
  // has an effect: a payment queued without room to record it would not be subtracted from later
  // readings.
  const bool paid = mod_game_rupees(mod) >= amount && mod->payment_count < kestrin_mod_payment_limit &&
                    queue(L, "game.pay", kestrin_call_pay, static_cast<uint8_t>(index), 0, &sequence);
  // Recorded at once, so a wallet of 100 with 30 pending reads as 70 and a second payment cannot
  // spend the same rupees.
  if (paid) mod->payments[mod->payment_count++] = {sequence, static_cast<uint32_t>(amount)};
  lua_pushboolean(L, paid);
  return 1;
}

int give_rupees(lua_State *L, kestrin_guest *guest) {
  const lua_Integer amount = luaL_checkinteger(L, 2);
  const int index = rupee_index(guest, amount);
  if (index < 0) mod_raise(L, "game.give: the game has no rupee value of %lld (rupeeValues.s)", amount);
  // The parameter is the index of the rupee value, not the amount itself.
  return push_queued(L, "game.give", kestrin_call_give_treasure, kestrin_guest_tables(guest)->rupees_treasure,
                     static_cast<uint8_t>(index));
}

int give_seeds(lua_State *L, kestrin_guest *guest) {
  const lua_Integer count = luaL_checkinteger(L, 2);
  // The count must fit the two decimal digits of one BCD byte.
  if (count < 1 || count > 99) mod_raise(L, "game.give: 1 to 99 seeds");
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  // Without the satchel the answer is false: nothing is queued and calls_refused stays as it is.
  if (!has_treasure(guest, t.seed_satchel_treasure)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  // Packs one decimal digit into each half of the byte: 25 becomes 2 * 16 + 5, which is 0x25.
  const auto bcd = static_cast<uint8_t>(count / 10 * 16 + count % 10);
  return push_queued(L, "game.give", kestrin_call_give_treasure, t.ember_seeds_treasure, bcd);
}

int give_ring(lua_State *L, kestrin_guest *guest) {
  const char *name = luaL_checkstring(L, 2);
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  // The name is looked up before the ring box is checked, so a misspelled ring raises even for a
  // player without the box.
  const int ring = find_name(t.ring_names, name, "", 0);
  if (ring < 0) mod_raise(L, "game.give: no ring named %s (the names of constants/common/rings.s, lower case)", name);
  if (!has_treasure(guest, t.ring_box_treasure)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  return push_queued(L, "game.give", kestrin_call_give_treasure, t.ring_treasure, static_cast<uint8_t>(ring));
}

int host_give(lua_State *L) {
  kestrin_guest *guest = running(L, "game.give");
  const char *kind = luaL_checkstring(L, 1);
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  if (std::strcmp(kind, "rupees") == 0) return give_rupees(L, guest);
  if (std::strcmp(kind, "heart") == 0) {
    return push_queued(L, "game.give", kestrin_call_give_treasure, t.heart_refill_treasure, heart_refill_parameter);
  }
  if (std::strcmp(kind, "seeds") == 0) return give_seeds(L, guest);
  if (std::strcmp(kind, "gasha_seed") == 0) {
    return push_queued(L, "game.give", kestrin_call_give_treasure, t.gasha_seed_treasure, 1);
  }
  if (std::strcmp(kind, "ring") == 0) return give_ring(L, guest);
  // No return follows, because mod_raise does not come back.
  mod_raise(L, "game.give: no prize %s; rupees, heart, seeds, gasha_seed or ring (game.give_treasure gives any treasure)",
            kind);
}

int host_has(lua_State *L) {
  // The name is checked before the guest, so a wrong name is reported even when no game is
  // running.
  const uint8_t treasure = treasure_arg(L, "game.has");
  lua_pushboolean(L, has_treasure(running(L, "game.has"), treasure));
  return 1;
}

int host_random(lua_State *L) {
  const lua_Integer n = luaL_checkinteger(L, 1);
  if (n < 1) mod_raise(L, "random: n is 1 or more");
  // A larger n would be cut by the cast: 4294967296 would become 0 and the modulo would divide by
  // zero.
  if (n > 4294967295) mod_raise(L, "random: n is at most 4294967295");
  lua_pushinteger(L, mod_game_random(mod_of(L), static_cast<uint32_t>(n)));
  return 1;
}

int host_give_treasure(lua_State *L) {
  const uint8_t treasure = treasure_arg(L, "game.give_treasure");
  const lua_Integer parameter = luaL_optinteger(L, 2, 0);
  // Keeps the cast to a byte exact, as 256 would turn into 0. Whether the game accepts the value
  // for this treasure is decided later in queue.
  if (parameter < 0 || parameter > 255) mod_raise(L, "game.give_treasure: a parameter is 0 to 255");
  return push_queued(L, "game.give_treasure", kestrin_call_give_treasure, treasure, static_cast<uint8_t>(parameter));
}

int host_lose_treasure(lua_State *L) {
  const uint8_t treasure = treasure_arg(L, "game.lose_treasure");
  return push_queued(L, "game.lose_treasure", kestrin_call_lose_treasure, treasure, 0);
}

int host_play_sound(lua_State *L) {
  const uint8_t sound = sound_arg(L, "game.play_sound");
  return push_queued(L, "game.play_sound", kestrin_call_play_sound, sound, 0);
}

int host_flag(lua_State *L) {
  const uint8_t flag = flag_arg(L, "game.flag");
  kestrin_guest *guest = running(L, "game.flag");
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  // Reads memory as it is now, so a set_flag or unset_flag still waiting in the queue does not
  // show yet.
  lua_pushboolean(L, read_bit(guest, t.global_flags, t.global_flags_size, flag));
  return 1;
}

int host_set_flag(lua_State *L) {
  const uint8_t flag = flag_arg(L, "game.set_flag");
  return push_queued(L, "game.set_flag", kestrin_call_set_flag, flag, 0);
}

int host_unset_flag(lua_State *L) {
  const uint8_t flag = flag_arg(L, "game.unset_flag");
  return push_queued(L, "game.unset_flag", kestrin_call_unset_flag, flag, 0);
}

// The three checks of names that main.lua may make while it declares: the name itself back.
int host_sound(lua_State *L) {
  // Called only for its error on an unknown name; the id is dropped, and cutting the stack to one
  // value leaves the name as the result.
  sound_arg(L, "game.sound");
  lua_settop(L, 1);
  return 1;
}

int host_treasure(lua_State *L) {
  treasure_arg(L, "game.treasure");
  lua_settop(L, 1);
  return 1;
}

int host_global_flag(lua_State *L) {
  flag_arg(L, "game.global_flag");
  lua_settop(L, 1);
  return 1;
}

}  // namespace

// The keys are the names that mods call; the null pair ends the list for Lua.
const luaL_Reg mod_game_primitives[] = {
    {"rupees", host_rupees},
    {"pay", host_pay},
    {"give", host_give},
    {"has", host_has},
    {"random", host_random},
    {"give_treasure", host_give_treasure},
    {"lose_treasure", host_lose_treasure},
    {"play_sound", host_play_sound},
    {"flag", host_flag},
    {"set_flag", host_set_flag},
    {"unset_flag", host_unset_flag},
    {"sound", host_sound},
    {"treasure", host_treasure},
    {"global_flag", host_global_flag},
    {nullptr, nullptr},
};

void mod_game_seed(kestrin_mod *mod, uint32_t frame) {
  const uint32_t seed_byte =
      mod->guest ? kestrin_guest_read8_or(mod->guest, kestrin_guest_tables(mod->guest)->seed_byte, 0) : 0;
  // The product wraps at 32 bits by design of unsigned arithmetic. The same frame and seed byte
  // give the same sequence: frame 1 with seed byte 0 gives 0x9E3779B1 ^ 0x9E3779B9 = 8.
  const uint32_t s = (frame * 0x9E3779B1u) ^ (seed_byte << 8) ^ 0x9E3779B9u;
  // Zero is replaced because the shifts and xors in mod_game_random would keep it at zero for
  // good.
  mod->random_state = s != 0 ? s : 1;
}

uint32_t mod_game_random(kestrin_mod *mod, uint32_t n) {
  // A 32-bit xorshift step, which never takes a nonzero state to zero. From state 1 it reaches
  // 270369, and with n = 6 that answers 270369 % 6 + 1 = 4.
  uint32_t x = mod->random_state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  mod->random_state = x;
  // n must not be 0, which host_random ensures for Lua callers. The result lies in 1..n and cannot
  // overflow even for the largest n.
  return x % n + 1;
}

uint32_t mod_game_rupees(kestrin_mod *mod) {
  if (!mod->guest) return 0;
  const uint16_t bcd = kestrin_guest_read16(mod->guest, kestrin_guest_tables(mod->guest)->rupees);
  // The count is stored as four decimal digits, one in each half byte: 0x0123 reads as 123.
  const uint32_t count = (bcd >> 12 & 15) * 1000u + (bcd >> 8 & 15) * 100u + (bcd >> 4 & 15) * 10u + (bcd & 15);
  const uint32_t pending = pending_payments(mod);
  // Stops at 0, since an unsigned difference would wrap to a huge balance if more were pending
  // than the wallet holds.
  return count > pending ? count - pending : 0;
}
