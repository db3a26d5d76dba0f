// A mod's storage: the value codec, the slots and the game's file operations.
//
// The protected functions here are left by longjmp at any refusal (mod_raise) or allocation failure: none holds
// an object with a destructor, and the per-table key arrays are Lua userdata, collected with the rest.
#include "engine/mods/mod_store.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "core/message.h"
#include "engine/mods/mod.h"
#include "engine/mods/mod_lua.h"
#include "guest/guest.h"

namespace {

// Turns the `mod.storage` table into token bytes and back, and moves those bytes between the live
// table and the slots as the game's file operations ask. The codec runs inside
// mod_lua_budgeted_call with a writer or reader that lives in the C++ caller's frame, so a refusal
// can jump out of any depth and come back as a message. A decode builds a separate table first,
// and the live one is altered only after the whole input has been read. File operations take one
// of two paths: a running mod encodes or decodes its table, while a stopped one has only its slots
// updated.
constexpr size_t inner_message_size = 256;
constexpr size_t number_characters = 31;  // the longest number the reader takes before its terminator
constexpr const char *cut_short = "the storage is cut short";
constexpr const char *bad_number = "the storage has a bad number";
constexpr const char *no_state = "out of memory";

// ---- Writing

struct writer {
  uint8_t *bytes;  // kestrin_mod_storage_limit bytes
  size_t length;
};

void put(lua_State *L, writer &out, const void *bytes, size_t count) {
  // Comparing with the room left avoids a sum that could wrap; it relies on length never passing
  // the limit. With 16380 bytes written, 4 more fit and 5 are refused before anything is copied.
  if (count > kestrin_mod_storage_limit - out.length) {
    mod_raise(L, "mod.storage holds more than %zu bytes once saved", kestrin_mod_storage_limit);
  }
  std::memcpy(out.bytes + out.length, bytes, count);
  out.length += count;
}

[[gnu::format(printf, 3, 4)]] void put_format(lua_State *L, writer &out, const char *format, ...) {
  // Must hold the longest token, because vsnprintf returns the untruncated length and put copies
  // that many bytes. The longest are 22 characters, such as "i-9223372036854775808;".
  char text[48];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  put(L, out, text, static_cast<size_t>(length));
}

struct key_entry {
  int kind;  // 0 integer, 1 string
  lua_Integer integer;
  const char *text;  // a string key's bytes, held by the table being written
  size_t length;
};

// Integer keys first, ascending as signed numbers; then strings by their bytes, a prefix before its longer kin.
bool by_key(const key_entry &a, const key_entry &b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.kind == 0) return a.integer < b.integer;
  // memcmp compares unsigned bytes, so the order depends on no locale and a zero byte inside a key
  // counts like any other.
  const int order = std::memcmp(a.text, b.text, std::min(a.length, b.length));
  return order != 0 ? order < 0 : a.length < b.length;
}

void encode_value(lua_State *L, int index, writer &out, int level);

// Writes a key with the same tokens encode_value uses, which is why decode_table can read keys
// through decode_value: -3 gives "i-3;" and "hp" gives "s2:hp".
void put_key(lua_State *L, writer &out, const key_entry &key) {
  if (key.kind == 0) {
    put_format(L, out, "i%lld;", static_cast<long long>(key.integer));
  } else {
    put_format(L, out, "s%zu:", key.length);
    put(L, out, key.text, key.length);
  }
}

void push_key(lua_State *L, const key_entry &key) {
  if (key.kind == 0) {
    lua_pushinteger(L, key.integer);
  } else {
    lua_pushlstring(L, key.text, key.length);
  }
}

// Walks the table once to count its keys and once to collect them, then writes the pairs in sorted
// order. The index must be absolute, since values are pushed above it; nested calls get theirs
// from lua_gettop.
void encode_table(lua_State *L, int index, writer &out, int level) {
  // This also ends a table that contains itself: each turn round the cycle adds a level, so it is
  // refused at level 16 at the latest.
  if (level >= kestrin_mod_storage_depth) {
    mod_raise(L, "mod.storage has tables more than %d deep", kestrin_mod_storage_depth);
  }
  // Each open level keeps its key array and current value on the stack, so 16 levels need more
  // than the 20 free slots Lua guarantees a C function.
  if (!lua_checkstack(L, 8)) mod_raise(L, "mod.storage is too deep");
  size_t count = 0;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    lua_pop(L, 1);
    if (++count > static_cast<size_t>(kestrin_mod_storage_keys)) {
      mod_raise(L, "a table of mod.storage has more than %d keys", kestrin_mod_storage_keys);
    }
  }
  // The array stays on the stack until the final pop, which keeps the collector from taking it
  // while nested tables are written.
  auto *keys = static_cast<key_entry *>(lua_newuserdatauv(L, std::max<size_t>(count, 1) * sizeof(key_entry), 0));
  size_t filled = 0;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    lua_pop(L, 1);
    key_entry &key = keys[filled++];
    // The type is tested before lua_tolstring because that call converts a number in place, and a
    // changed key would confuse the next lua_next.
    if (lua_type(L, -1) == LUA_TSTRING) {
      key.kind = 1;
      key.text = lua_tolstring(L, -1, &key.length);
    } else if (lua_isinteger(L, -1)) {
      key.kind = 0;
      key.integer = lua_tointeger(L, -1);
    } else {
      // Lua stores a float key with an integer value as that integer, so 2.0 was taken above as 2;
      // a float that gets here has no integer form, such as 1.5.
      mod_raise(L, "a key of mod.storage is a %s: keys are whole numbers or strings", luaL_typename(L, -1));
    }
  }
  // lua_next promises no order. Sorting makes tables with the same contents give the same bytes,
  // and so the same slot hash.
  std::sort(keys, keys + filled, by_key);
  put(L, out, "{", 1);
  for (size_t i = 0; i < filled; ++i) {
    put_key(L, out, keys[i]);
    push_key(L, keys[i]);
    lua_rawget(L, index);
    encode_value(L, lua_gettop(L), out, level + 1);
    lua_pop(L, 1);
  }
  put(L, out, "}", 1);
  lua_pop(L, 1);
}

void encode_number(lua_State *L, int index, writer &out) {
  // Keeps Lua's two number subtypes apart across a save: 3 is written "i3;" but 3.0 is written
  // "d4008000000000000;".
  if (lua_isinteger(L, index)) {
    put_format(L, out, "i%lld;", static_cast<long long>(lua_tointeger(L, index)));
    return;
  }
  const double value = lua_tonumber(L, index);
  if (!std::isfinite(value)) mod_raise(L, "mod.storage holds a number that is not finite");
  // Writing the bits instead of decimal digits brings the same double back without rounding: 1.5
  // becomes "d3ff8000000000000;".
  put_format(L, out, "d%016llx;", static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
}

void encode_value(lua_State *L, int index, writer &out, int level) {
  switch (lua_type(L, index)) {
    case LUA_TSTRING: {
      size_t length = 0;
      const char *text = lua_tolstring(L, index, &length);
      // With the length in front, the bytes need no escaping: "a;b" becomes "s3:a;b".
      put_format(L, out, "s%zu:", length);
      put(L, out, text, length);
      return;
    }
    case LUA_TBOOLEAN:
      put(L, out, lua_toboolean(L, index) ? "t" : "f", 1);
      return;
    case LUA_TNUMBER:
      encode_number(L, index, out);
      return;
    case LUA_TTABLE:
      encode_table(L, index, out, level);
      return;
    default:
      mod_raise(L, "mod.storage holds a %s: only booleans, numbers, strings and tables are saved",
                luaL_typename(L, index));
  }
}

// (writer, the storage table)
int encode_protected(lua_State *L) {
  encode_value(L, 2, *static_cast<writer *>(lua_touserdata(L, 1)), 0);
  return 0;
}

// ---- Reading

struct reader {
  const uint8_t *bytes;
  size_t size;
  // Never passes size; the subtraction in read_string depends on that.
  size_t at;
};

// Gives -1 for a character outside the base. Hex digits are read in either case, though the writer
// produces lower case.
int digit_value(uint8_t c, unsigned base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The characters up to the first ":" or ";" (consumed) as an optional "-" and an unsigned number in the base.
uint64_t read_number(lua_State *L, reader &in, unsigned base, bool *negative) {
  const size_t start = in.at;
  size_t end = start;
  while (end < in.size && in.bytes[end] != ':' && in.bytes[end] != ';') {
    // Tested before stepping on, so 31 characters followed by a terminator pass and a 32nd
    // character is refused. This also bounds the scan when no terminator follows.
    if (end - start == number_characters) mod_raise(L, "%s", bad_number);
    ++end;
  }
  if (end == in.size || end == start) mod_raise(L, "%s", cut_short);
  in.at = end + 1;
  size_t i = start;
  *negative = in.bytes[i] == '-';
  if (*negative) ++i;
  if (i == end) mod_raise(L, "%s", bad_number);
  uint64_t value = 0;
  for (; i < end; ++i) {
    const int digit = digit_value(in.bytes[i], base);
    // Tests for overflow before multiplying. In base 10 with value 1844674407370955161, a digit 5
    // gives exactly UINT64_MAX and passes, while a 6 lowers the quotient to 1844674407370955160
    // and is refused. The negative digit is caught first, before the cast.
    if (digit < 0 || value > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) mod_raise(L, "%s", bad_number);
    value = value * base + static_cast<uint64_t>(digit);
  }
  return value;
}

void read_integer(lua_State *L, reader &in) {
  bool negative = false;
  const uint64_t magnitude = read_number(L, in, 10, &negative);
  constexpr uint64_t largest = static_cast<uint64_t>(INT64_MAX);
  // The negative range reaches one further: 9223372036854775808 is accepted only with a "-", and
  // the unsigned subtraction below then yields INT64_MIN without signed overflow.
  if (magnitude > largest + (negative ? 1 : 0)) mod_raise(L, "%s", bad_number);
  lua_pushinteger(L, static_cast<lua_Integer>(negative ? 0 - magnitude : magnitude));
}

// A double that is not finite cannot be written back: reading it would stop the mod at the next save.
void read_double(lua_State *L, reader &in) {
  bool negative = false;
  const uint64_t magnitude = read_number(L, in, 16, &negative);
  // The "-" negates the 64-bit pattern, not the double: "d-4010000000000000;" becomes the bits
  // bff0000000000000, which is -1.0.
  const double value = std::bit_cast<double>(negative ? 0 - magnitude : magnitude);
  if (!std::isfinite(value)) mod_raise(L, "%s", bad_number);
  lua_pushnumber(L, value);
}

void read_string(lua_State *L, reader &in) {
  bool negative = false;
  const uint64_t length = read_number(L, in, 10, &negative);
  // Checked before the push, so neither the read nor the allocation can exceed the input: "s5:abc"
  // at the end has 3 bytes left and is refused. A length of "-0" counts as 0.
  if ((negative && length != 0) || length > in.size - in.at) mod_raise(L, "%s", cut_short);
  lua_pushlstring(L, reinterpret_cast<const char *>(in.bytes + in.at), static_cast<size_t>(length));
  in.at += static_cast<size_t>(length);
}

void decode_value(lua_State *L, reader &in, int level);

// Entered with the "{" already consumed; leaves the finished table on the stack. The level limit
// also bounds the C recursion.
void decode_table(lua_State *L, reader &in, int level) {
  if (level >= kestrin_mod_storage_depth) mod_raise(L, "the storage is too deep");
  lua_newtable(L);
  for (;;) {
    if (in.at >= in.size) mod_raise(L, "%s", cut_short);
    if (in.bytes[in.at] == '}') {
      ++in.at;
      return;
    }
    decode_value(L, in, level + 1);
    // lua_type is used because lua_isstring also accepts numbers and would let a float key
    // through. Keys that pass are never nil or NaN, which lua_rawset would reject.
    if (lua_type(L, -1) != LUA_TSTRING && !lua_isinteger(L, -1)) mod_raise(L, "the storage has a bad key");
    // A key without a value is refused here: in "{i1;}" the "}" is read as a value and matches no
    // tag.
    decode_value(L, in, level + 1);
    // Key order is not checked, and a repeated key takes its last value: "{i1;ti1;f}" gives false
    // at 1.
    lua_rawset(L, -3);
  }
}

// Pushes exactly one value or raises. Each enclosing table keeps itself and perhaps a pending key
// on the stack, hence the stack check on every call.
void decode_value(lua_State *L, reader &in, int level) {
  if (in.at >= in.size) mod_raise(L, "%s", cut_short);
  if (!lua_checkstack(L, 8)) mod_raise(L, "the storage is too deep");
  switch (in.bytes[in.at++]) {
    case 'i':
      read_integer(L, in);
      return;
    case 'd':
      read_double(L, in);
      return;
    case 's':
      read_string(L, in);
      return;
    case 't':
      lua_pushboolean(L, 1);
      return;
    case 'f':
      lua_pushboolean(L, 0);
      return;
    case '{':
      decode_table(L, in, level);
      return;
    default:
      mod_raise(L, "the storage has a bad value");
  }
}

// Pushes the storage the reader holds: one table ending at the end of the input, or an empty one for no input.
void decode_storage(lua_State *L, reader &in) {
  if (in.size == 0) {
    lua_newtable(L);
    return;
  }
  decode_value(L, in, 0);
  // Bytes after the closing brace are refused too, so "{}t" fails although its table is complete.
  if (!lua_istable(L, -1) || in.at != in.size) mod_raise(L, "the storage is not one table");
}

// (reader)
int check_protected(lua_State *L) {
  // Returning no results drops the decoded table, so only success or the error reaches the caller.
  decode_storage(L, *static_cast<reader *>(lua_touserdata(L, 1)));
  return 0;
}

// Marks the keys that the live table lacks; their value until the decoded one takes its place.
const char placeholder = 0;

bool holds_placeholder(lua_State *L, int table, int key) {
  lua_pushvalue(L, key);
  lua_rawget(L, table);
  // The marker is recognised by its address, not by the byte there. lua_touserdata gives null for
  // ordinary values, so a mod's own data does not match.
  const bool found = lua_touserdata(L, -1) == &placeholder;
  lua_pop(L, 1);
  return found;
}

// (live, decoded): every key of the decoded table gets a place in the live one, the missing ones holding the
// placeholder. Allocations happen here only: once it has run, the live table takes the decoded contents
// without growing.
int reserve_protected(lua_State *L) {
  lua_pushnil(L);
  while (lua_next(L, 2) != 0) {
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    // The lookup replaces the copied key with its value, leaving the original key at -2. Keys
    // already present keep their old values, which is what makes a failed reservation reversible.
    if (lua_rawget(L, 1) == LUA_TNIL) {
      lua_pushvalue(L, -2);
      lua_pushlightuserdata(L, const_cast<char *>(&placeholder));
      lua_rawset(L, 1);
    }
    lua_pop(L, 1);
  }
  return 0;
}

// Takes the placeholders out of the live table at `live` again (setting a present key to nil never allocates).
void drop_placeholders(lua_State *L, int live, int decoded) {
  lua_pushnil(L);
  while (lua_next(L, decoded) != 0) {
    lua_pop(L, 1);
    // A key the reservation never reached reads as nil, and one that was there before holds the
    // mod's own value; both are left alone.
    if (holds_placeholder(L, live, lua_gettop(L))) {
      lua_pushvalue(L, -1);
      lua_pushnil(L);
      lua_rawset(L, live);
    }
  }
}

// (reader, live): decodes, then replaces the live table's contents in place, keeping its identity.
int decode_protected(lua_State *L) {
  decode_storage(L, *static_cast<reader *>(lua_touserdata(L, 1)));
  // The two arguments fill indices 1 and 2, so decode_storage leaves its table at 3.
  constexpr int live = 2, decoded = 3;
  lua_pushcfunction(L, reserve_protected);
  lua_pushvalue(L, live);
  lua_pushvalue(L, decoded);
  // Caught here so that running out of memory halfway can be undone. drop_placeholders leaves the
  // stack balanced, so the original error is still on top for lua_error.
  if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
    drop_placeholders(L, live, decoded);
    lua_error(L);
  }
  lua_pushnil(L);
  // Removes the keys the decoded table lacks. Lua allows clearing existing fields during a
  // traversal, but not adding new ones.
  while (lua_next(L, live) != 0) {
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    if (lua_rawget(L, decoded) == LUA_TNIL) {
      lua_pushvalue(L, -2);
      lua_pushnil(L);  // over the nil the decoded table gave
      lua_rawset(L, live);
    }
    lua_pop(L, 1);
  }
  // Only the storage table itself keeps its identity. Nested tables arrive as new objects, so a
  // reference to an old inner table no longer leads into the storage.
  lua_pushnil(L);
  while (lua_next(L, decoded) != 0) {
    // Turns key, value into key, key, value: lua_rawset takes the upper two and the remaining key
    // drives the next lua_next.
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, live);
  }
  return 0;
}

// Lua's LUA_NOREF and LUA_REFNIL are negative, so the sign test rejects a reference that holds no
// table.
bool has_state(const kestrin_mod *mod) { return mod->lua && mod->storage_ref >= 0; }

// Runs a reading function over the bytes (with the live table for a live decode). 0, or -1 with the message.
int run_reader(kestrin_mod *mod, lua_CFunction function, bool live, const uint8_t *bytes, size_t length, char *msg,
               size_t msg_size) {
  if (!has_state(mod)) return kestrin_message_refuse(msg, msg_size, "%s", no_state);
  lua_State *L = mod->lua;
  // Null bytes count as length 0, which decode_storage reads as an empty table; this is how an
  // empty slot loads.
  reader in{bytes, bytes ? length : 0, 0};
  lua_pushcfunction(L, function);
  lua_pushlightuserdata(L, &in);
  if (live) lua_rawgeti(L, LUA_REGISTRYINDEX, mod->storage_ref);
  return mod_lua_budgeted_call(mod, live ? 2 : 1, live ? 1 : 0, "the storage cannot be read", msg, msg_size);
}

// ---- Slots

void empty_slot(kestrin_mod_slot &slot) {
  std::free(slot.bytes);
  // Clearing the pointer lets a slot be emptied again, or the store freed twice, without a double
  // free.
  slot.bytes = nullptr;
  slot.length = 0;
}

// A copy of the bytes allocated to their length, or none (also for length 0).
uint8_t *copy_bytes(const uint8_t *bytes, size_t length) {
  // An empty copy and a failed allocation both give null, so callers must look at the length to
  // tell them apart.
  if (length == 0) return nullptr;
  auto *copy = static_cast<uint8_t *>(std::malloc(length));
  if (copy) std::memcpy(copy, bytes, length);
  return copy;
}

// Call it after the slot has changed, since the hash is taken from the slots as they stand.
void count_change(kestrin_mod *mod) {
  mod->slots_hash = mod_store_slots_hash(mod);
  ++mod->storage_changes;
}

void running_operation(kestrin_mod *mod, uint32_t operation, uint32_t file) {
  char message[inner_message_size];
  kestrin_mod_slot &slot = mod->slots[file];
  switch (operation) {
    case kestrin_mod_file_new:
      // The step that can fail comes first: the current file and the slot change only once the
      // live table has been emptied.
      if (mod_store_decode_live(mod, nullptr, 0, message, sizeof message) != 0) {
        mod_fault(mod, "mod.storage: %s", message);
        return;
      }
      mod->current_file = static_cast<int32_t>(file);
      empty_slot(slot);
      count_change(mod);
      return;
    case kestrin_mod_file_save: {
      size_t length = 0;
      uint8_t *bytes = mod_store_encode_live(mod, &length, message, sizeof message);
      if (!bytes) {
        mod_fault(mod, "mod.storage cannot be saved: %s", message);
        return;
      }
      // Shrinks the full-size buffer to what was written, at least the 2 bytes of "{}". If realloc
      // fails, the old block is still valid and is kept instead.
      void *exact = std::realloc(bytes, length);  // a written storage is never empty
      std::free(slot.bytes);
      slot.bytes = static_cast<uint8_t *>(exact ? exact : bytes);
      slot.length = length;
      count_change(mod);
      return;
    }
    case kestrin_mod_file_load:
      if (mod_store_decode_live(mod, slot.bytes, slot.length, message, sizeof message) != 0) {
        mod_fault(mod, "mod.storage of file %u cannot be read: %s", file + 1, message);
        return;
      }
      mod->current_file = static_cast<int32_t>(file);
      return;
    // Erase is the only operation that gets here, because mod_store_file_operation drops anything
    // above it. The live table and the current file stay as they are.
    default:
      empty_slot(slot);
      count_change(mod);
  }
}

// A stopped mod's `mod.storage` is no longer read or written; its slots follow the game's files.
void stopped_operation(kestrin_mod *mod, uint32_t operation, uint32_t file) {
  kestrin_mod_slot &slot = mod->slots[file];
  switch (operation) {
    case kestrin_mod_file_new:
      empty_slot(slot);
      mod->current_file = static_cast<int32_t>(file);
      count_change(mod);
      return;
    case kestrin_mod_file_save: {
      const int32_t current = mod->current_file;
      // With the live table out of use, a save copies the current file's slot: with file 0
      // current, saving to file 2 gives slot 2 the bytes of slot 0. Without a current file, or
      // onto itself, there is nothing to copy and no change is counted.
      if (current < 0 || current == static_cast<int32_t>(file)) return;
      const kestrin_mod_slot &from = mod->slots[current];
      uint8_t *copy = copy_bytes(from.bytes, from.length);
      // A failed copy leaves the target slot and the change counter untouched.
      if (from.length != 0 && !copy) return;
      std::free(slot.bytes);
      slot.bytes = copy;
      slot.length = from.length;
      count_change(mod);
      return;
    }
    case kestrin_mod_file_load:
      mod->current_file = static_cast<int32_t>(file);
      return;
    default:
      empty_slot(slot);
      count_change(mod);
  }
}

}  // namespace

int mod_store_check(kestrin_mod *mod, const uint8_t *bytes, size_t length, char *msg, size_t msg_size) {
  return run_reader(mod, check_protected, false, bytes, length, msg, msg_size);
}

int mod_store_decode_live(kestrin_mod *mod, const uint8_t *bytes, size_t length, char *msg, size_t msg_size) {
  return run_reader(mod, decode_protected, true, bytes, length, msg, msg_size);
}

uint8_t *mod_store_encode_live(kestrin_mod *mod, size_t *length, char *msg, size_t msg_size) {
  if (!has_state(mod)) {
    kestrin_message_set(msg, msg_size, "%s", no_state);
    return nullptr;
  }
  // Allocated at full size and owned out here, so the writer never has to grow it and it can still
  // be freed when the protected function is left by a raise.
  writer out{static_cast<uint8_t *>(std::malloc(kestrin_mod_storage_limit)), 0};
  if (!out.bytes) {
    kestrin_message_set(msg, msg_size, "out of memory");
    return nullptr;
  }
  lua_State *L = mod->lua;
  lua_pushcfunction(L, encode_protected);
  lua_pushlightuserdata(L, &out);
  lua_rawgeti(L, LUA_REGISTRYINDEX, mod->storage_ref);
  if (mod_lua_budgeted_call(mod, 2, 1, "mod.storage cannot be saved", msg, msg_size) != 0) {
    std::free(out.bytes);
    return nullptr;
  }
  if (length) *length = out.length;
  return out.bytes;
}

int mod_store_set_slot(kestrin_mod *mod, uint32_t file, const uint8_t *bytes, size_t length, char *msg,
                       size_t msg_size) {
  if (file >= kestrin_mod_slot_count) return kestrin_message_refuse(msg, msg_size, "no file %u", file + 1);
  if (length > kestrin_mod_storage_limit) {
    return kestrin_message_refuse(msg, msg_size, "the storage of file %u is over %zu bytes", file + 1,
                                  kestrin_mod_storage_limit);
  }
  // Copied before the old bytes are freed, so a failed allocation leaves the slot intact and the
  // input may even be the slot's own bytes.
  uint8_t *copy = copy_bytes(bytes, length);
  if (length != 0 && !copy) return kestrin_message_refuse(msg, msg_size, "out of memory");
  kestrin_mod_slot &slot = mod->slots[file];
  std::free(slot.bytes);
  slot.bytes = copy;
  slot.length = length;
  mod->slots_hash = mod_store_slots_hash(mod);
  return 0;
}

void mod_store_file_operation(kestrin_mod *mod, uint32_t operation, uint32_t file) {
  // The range checks for both branches: below this point the file indexes the slots directly.
  if (!mod || !mod->lua || file >= kestrin_mod_slot_count || operation > kestrin_mod_file_erase) return;
  if (mod->stopped) {
    stopped_operation(mod, operation, file);
  } else {
    running_operation(mod, operation, file);
  }
}

void mod_store_free(kestrin_mod *mod) {
  if (!mod) return;
  for (kestrin_mod_slot &slot : mod->slots) empty_slot(slot);
}

uint64_t mod_store_slots_hash(const kestrin_mod *mod) {
  uint64_t hash = kestrin_guest_hash_basis;
  for (const kestrin_mod_slot &slot : mod->slots) {
    const auto length = static_cast<uint32_t>(slot.length);
    // Split by shifts so that the hash is the same whatever the machine's byte order.
    const uint8_t little[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    // Hashing the length first marks where each slot ends: "ab" then an empty slot differs from
    // "a" then "b". An empty slot still adds its four length bytes.
    hash = kestrin_guest_hash(little, sizeof little, hash);
    if (slot.length != 0) hash = kestrin_guest_hash(slot.bytes, slot.length, hash);
  }
  return hash;
}
