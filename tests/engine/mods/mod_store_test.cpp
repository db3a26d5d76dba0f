// A mod's storage: the value codec on `mod.storage`, its slots and the game's file operations.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <array>
#include <string>
#include <vector>

#include "engine/mods/mod_lua.h"
#include "engine/mods/mod_store.h"
#include "guest/guest.h"
#include "tests/engine/mods/mod_store_fixture.h"

namespace mod_store_test {

using namespace mod_store_fixture;

// These are compared for exact equality with what the reader writes into the message buffer, so
// rewording a refusal in the codec means changing it here too.
constexpr const char *not_one_table = "the storage is not one table";
constexpr const char *cut_short = "the storage is cut short";
constexpr const char *bad_value = "the storage has a bad value";
constexpr const char *bad_key = "the storage has a bad key";
constexpr const char *bad_number = "the storage has a bad number";
constexpr const char *too_deep = "the storage is too deep";

// `{` ... `}` with k tables nested inside the storage under the key "n": the innermost one is at level k.
std::string nested_bytes(int k) {
  // With k = 2 this gives "{s1:n{s1:n{}}}": one opening brace for the storage and one for each
  // nested table, so k + 1 closing braces are needed. The storage itself is level 0.
  std::string bytes = "{";
  for (int i = 0; i < k; ++i) bytes += "s1:n{";
  return bytes + std::string(static_cast<size_t>(k) + 1, '}');
}

// The Lua counterpart of nested_bytes: t starts at the storage and steps into each new table, so k
// = 2 leaves s.n.n as an empty table. The text ends in "end", so code appended to it has to start
// with a space.
std::string nested_code(int k) { return "local t = s for i = 1, " + std::to_string(k) + " do t.n = {} t = t.n end"; }

TEST(ModStore, TheWorkedExamplesAreWrittenByteForByte) {
  mod_ptr mod = storage_mod();
  ASSERT_EQ(lua(mod.get(), "s.visits = 3 s.name = 'Impa' s[1] = true s.ratio = 0.5"), "");
  const outcome first = encode(mod.get());
  // Assignment order does not matter: the integer key 1 comes first, then the strings name, ratio
  // and visits. A string is its length, a colon and its bytes with no terminator, true is a bare
  // t, and 0.5 is the sixteen hexadecimal digits of its IEEE 754 bits.
  EXPECT_EQ(first.bytes, "{i1;ts4:names4:Impas5:ratiod3fe0000000000000;s6:visitsi3;}");
  EXPECT_EQ(first.bytes.size(), 58u);
  mod_ptr other = storage_mod();
  ASSERT_EQ(lua(other.get(), "s.n = -7 s.seen = { [2] = false, [-1] = 'a' }"), "");
  // A nested table is written in place as a value and its keys are ordered by the same rule, so -1
  // precedes 2 although the code sets 2 first.
  EXPECT_EQ(encode(other.get()).bytes, "{s1:ni-7;s4:seen{i-1;s1:ai2;f}}");
}

TEST(ModStore, TheWriterOrdersKeysAndKeepsNumberKinds) {
  struct Case {
    const char *code;
    const char *bytes;
  };
  // Integer keys go in numeric order (-1, 0, 10) and before the strings, which go by their bytes:
  // "B" is 0x42, "a" is 0x61, and "a" precedes the longer "ab". The kind of a number decides its
  // token, so 2.0 is a d and 2 an i, and -0.0 keeps its sign bit. The metatable raises from both
  // metamethods, so that case passes only if the writer calls neither.
  const Case cases[] = {
      {"s[-1] = 1 s[0] = 1 s[10] = 1 s.B = 1 s.a = 1 s.ab = 1", "{i-1;i1;i0;i1;i10;i1;s1:Bi1;s1:ai1;s2:abi1;}"},
      {"s.f = 2.0 s.i = 2", "{s1:fd4000000000000000;s1:ii2;}"},
      {"s.z = -0.0", "{s1:zd8000000000000000;}"},
      {"s[2.0] = 'two'", "{i2;s3:two}"},  // a whole float key is an integer key in Lua
      {"s.t = setmetatable({}, { __index = function() error('no') end, __pairs = function() error('no') end })",
       "{s1:t{}}"},
      {"s.big = math.mininteger", "{s3:bigi-9223372036854775808;}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    mod_ptr mod = storage_mod();
    ASSERT_EQ(lua(mod.get(), c.code), "");
    const outcome written = encode(mod.get());
    EXPECT_EQ(written.bytes, c.bytes) << written.message;
    // Read back and written again, the same bytes.
    mod_ptr again = storage_mod();
    // The bytes go into a fresh mod, so nothing left over from the first table can make the second
    // writing match.
    ASSERT_EQ(decode(again.get(), written.bytes).result, 0);
    EXPECT_EQ(encode(again.get()).bytes, c.bytes);
  }
}

TEST(ModStore, NumbersComeBackAsTheKindTheyWere) {
  mod_ptr mod = storage_mod();
  ASSERT_EQ(decode(mod.get(), "{s1:fd4000000000000000;s1:ii2;}").result, 0);
  // Lua treats 2.0 and 2 as equal, so comparing values would not show a changed kind; math.type
  // and the printed form do.
  EXPECT_EQ(lua(mod.get(), "return math.type(s.f) .. ' ' .. s.f .. ' ' .. math.type(s.i) .. ' ' .. s.i"),
            "float 2.0 integer 2");
}

TEST(ModStore, StringsHoldingTheTokensOwnBytesComeBackUnchanged) {
  mod_ptr mod = storage_mod();
  // The doubled backslash leaves the escape for Lua to turn into a zero byte. A real zero byte in
  // the C++ text would end the chunk early, since the fixture loads it through c_str(). The key
  // and the value hold colons, semicolons and braces, which the reader must take by length and not
  // as tokens.
  ASSERT_EQ(lua(mod.get(), "s['k:;}\\0'] = 'a:b;c}d\\0e{' s.empty = ''"), "");
  const outcome written = encode(mod.get());
  ASSERT_EQ(written.result, 0) << written.message;
  mod_ptr again = storage_mod();
  ASSERT_EQ(decode(again.get(), written.bytes).result, 0);
  EXPECT_EQ(lua(again.get(), "return s['k:;}\\0'] == 'a:b;c}d\\0e{' and s.empty == ''"), "true");
}

TEST(ModStore, TheReaderTakesEitherTerminatorAfterAnyNumber) {
  mod_ptr mod = storage_mod();
  // The writer ends a string's length with a colon and a number with a semicolon; here they are
  // swapped. The signed hexadecimal d-3ff0000000000000 is negated as a 64-bit integer, giving
  // c010000000000000, which are the bits of -4.0. The key i-0 is the plain integer key 0.
  ASSERT_EQ(decode(mod.get(), "{i1:s3;abci2:d4000000000000000:s1;xd-3ff0000000000000;i-0:t}").result, 0);
  EXPECT_EQ(
      lua(mod.get(), "return s[1] .. ' ' .. math.type(s[2]) .. ' ' .. s[2] .. ' ' .. s.x .. ' ' .. tostring(s[0])"),
      "abc float 2.0 -4.0 true");
}

TEST(ModStore, TheReadersRefusalsAndWhatTheyAccept) {
  struct Case {
    std::string bytes;
    const char *message;  // "" accepted
  };
  const std::string over_31 = "{i1;i" + std::string(32, '1') + ";}";
  // Which refusal comes first matters: "i1;" is a good value but no table, while a top-level
  // number that overflows is a bad number. A missing number and a negative string length both
  // count as cut short. The limit on a number's length counts characters, not size: thirty zeros
  // and a 1 are read as 1, but thirty-one zeros and a 1 are refused. The last case gives its
  // length of 10 because the text holds a zero byte.
  const Case cases[] = {
      {"", ""},
      {"{}", ""},
      {"i1;", not_one_table},
      {"{}x", not_one_table},
      {"{}{}", not_one_table},
      {"t", not_one_table},
      {"s5:abc", cut_short},
      {"{i1;}", bad_value},
      {"{ti1;}", bad_key},
      {"{d3ff0000000000000;t}", bad_key},  // a float key is bad even when whole-valued
      {"{{}t}", bad_key},
      {"x", bad_value},
      {"{", cut_short},
      {"{i1", cut_short},
      {"{i1;t", cut_short},
      {"{i;t}", cut_short},
      {"{s-1:}", cut_short},
      {"{s1:a", cut_short},
      {"{s99999:ab}", cut_short},
      {"i99999999999999999999;", bad_number},
      {"{i1;i99999999999999999999;}", bad_number},
      {"{i1;i9223372036854775808;}", bad_number},
      {"{i1;i-9223372036854775808;}", ""},
      {"{i1;i9223372036854775807;}", ""},
      {"{i1;i-;}", bad_number},
      {"{i1;i+1;}", bad_number},
      {"{i1;i1a;}", bad_number},
      {"{i1;d0x1;}", bad_number},
      {"{i1;d10000000000000000;}", bad_number},  // 65 bits
      {"{i1;d7ff0000000000000;}", bad_number},   // infinite: it could not be written back
      {"{i1;d7ff8000000000000;}", bad_number},   // not a number
      {"{i1;dFFEFFFFFFFFFFFFF;}", ""},           // upper-case digits read
      {over_31, bad_number},
      {"{i1;i" + std::string(31, '0') + "1;}", bad_number},
      {"{i1;i" + std::string(30, '0') + "1;}", ""},
      {nested_bytes(15), ""},
      {nested_bytes(16), too_deep},
      {std::string("{s2:\0}i1;}", 10), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    mod_ptr mod = storage_mod();
    // A marked entry shows whether the live table was touched: it has to outlive each check and
    // each refused decode, and to vanish after each accepted one.
    ASSERT_EQ(lua(mod.get(), "s.kept = 'yes'"), "");
    const int top = lua_gettop(mod->lua);
    const outcome checked = check(mod.get(), c.bytes);
    EXPECT_EQ(checked.message, c.message);
    EXPECT_EQ(checked.result, c.message[0] ? -1 : 0);
    EXPECT_EQ(lua(mod.get(), "return s.kept"), "yes");  // the check never touches mod.storage
    const outcome decoded = decode(mod.get(), c.bytes);
    EXPECT_EQ(decoded.message, c.message);
    EXPECT_EQ(lua_gettop(mod->lua), top);
    // An accepted decode replaces the whole contents, even for empty input, so s.kept is nil and
    // the fixture answers an empty string for nil.
    EXPECT_EQ(lua(mod.get(), "return s.kept"), c.message[0] ? "yes" : "");
  }
}

TEST(ModStore, TheWritersRefusalsLeaveTheTableTheSlotsAndTheStack) {
  struct Case {
    std::string code;
    const char *message;  // "" written
  };
  // The limits are tried on both sides: 16384 bytes, 4096 keys in one table, and tables nested 15
  // below the storage. The key count applies to each table by itself, so the nested one is refused
  // as well. A table that holds itself never ends, so it is refused by the depth limit.
  const Case cases[] = {
      {"s.s = string.rep('x', 16371)", ""},  // 16384 bytes
      {"s.s = string.rep('x', 16372)", "mod.storage holds more than 16384 bytes once saved"},
      {"s.s = string.rep('x', 16374)", "mod.storage holds more than 16384 bytes once saved"},
      // 4096 keys pass the key count, but no table of 4096 keys fits in 16384 bytes.
      {"for i = 1, 4096 do s[i] = true end", "mod.storage holds more than 16384 bytes once saved"},
      {"for i = 1, 4097 do s[i] = true end", "a table of mod.storage has more than 4096 keys"},
      {"s.t = {} for i = 1, 4097 do s.t[i] = true end", "a table of mod.storage has more than 4096 keys"},
      {nested_code(15), ""},
      {nested_code(16), "mod.storage has tables more than 16 deep"},
      {"s.me = s", "mod.storage has tables more than 16 deep"},
      {"s[1.5] = true", "a key of mod.storage is a number: keys are whole numbers or strings"},
      {"s[true] = 1", "a key of mod.storage is a boolean: keys are whole numbers or strings"},
      {"s.x = 0/0", "mod.storage holds a number that is not finite"},
      {"s.x = 1/0", "mod.storage holds a number that is not finite"},
      {"s.x = -1/0", "mod.storage holds a number that is not finite"},
      {"s.f = print", "mod.storage holds a function: only booleans, numbers, strings and tables are saved"},
      {"s.c = coroutine.create(print)",
       "mod.storage holds a thread: only booleans, numbers, strings and tables are saved"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    mod_ptr mod = storage_mod();
    // A filled slot and its hash are recorded so that an encode that wrote to the slots would
    // show. Encoding only answers bytes; storing them in a slot is a separate step.
    set_slot(mod.get(), 1, "{s1:ai1;}");
    const uint64_t hash = mod->slots_hash;
    ASSERT_EQ(lua(mod.get(), c.code), "");
    const int32_t budget = mod->budget;
    const int top = lua_gettop(mod->lua);
    const outcome written = encode(mod.get());
    EXPECT_EQ(written.message, c.message);
    EXPECT_EQ(written.result, c.message[0] ? -1 : 0);
    if (!c.message[0]) {
      EXPECT_LE(written.bytes.size(), 16384u);
      mod_ptr again = storage_mod();
      const outcome read = decode(again.get(), written.bytes);
      EXPECT_EQ(read.result, 0) << read.message;
      // Comparing the rewritten bytes covers the contents without walking the tables, because the
      // writer's key order does not depend on how a table was filled.
      EXPECT_EQ(encode(again.get()).bytes, written.bytes);
    }
    EXPECT_EQ(lua_gettop(mod->lua), top);
    EXPECT_EQ(mod->budget, budget);
    EXPECT_EQ(slot(mod.get(), 1), "{s1:ai1;}");
    EXPECT_EQ(mod->slots_hash, hash);
    EXPECT_EQ(mod->storage_changes, 0u);
  }
  // The sum for the largest storage: one opening brace, 4 bytes for the key "s1:s", 7 for
  // "s16371:", 16371 characters and one closing brace make 16384.
  mod_ptr exact = storage_mod();
  ASSERT_EQ(lua(exact.get(), "s.s = string.rep('x', 16371)"), "");
  EXPECT_EQ(encode(exact.get()).bytes.size(), 16384u);
}

TEST(ModStore, ALiveDecodeReplacesTheContentsOfTheSameTableWithoutItsMetatable) {
  mod_ptr mod = storage_mod();
  // The global kept holds a second reference to the table, so the test can tell refilling it from
  // putting a new table in its place. The __newindex raises, so a decode that stored new keys
  // through it would fail.
  ASSERT_EQ(lua(mod.get(),
                "kept = s s.old = 1 s[1] = 'one' s.same = 'before' "
                "setmetatable(s, { __newindex = function() error('no') end, __index = function() return 'meta' end })"),
            "");
  ASSERT_EQ(decode(mod.get(), "{i2;s3:twos4:samei5;s3:newt}").result, 0);
  EXPECT_EQ(lua(mod.get(), "return kept == s"), "true");
  // rawget is needed for the keys that should be gone: if the __index were still in force, a plain
  // read would answer 'meta' for a missing key instead of nil.
  EXPECT_EQ(lua(mod.get(),
                "return tostring(rawget(kept, 'old')) .. tostring(rawget(kept, 1)) .. kept[2] .. kept.same .. "
                "tostring(kept.new)"),
            "nilniltwo5true");
  ASSERT_EQ(decode(mod.get(), "").result, 0);
  EXPECT_EQ(lua(mod.get(), "return next(s) == nil"), "true");
}

TEST(ModStore, SlotsAreSetWithinTheirLimitsAndHashed) {
  mod_ptr mod = storage_mod();
  const uint64_t empty_hash = mod_store_slots_hash(mod.get());
  char message[256];
  const std::string big(16385, 'x');
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(big.data());
  // Files are indexed from 0 in the calls but numbered from 1 in the messages, so index 3 is
  // reported as file 4 and index 0 as file 1.
  EXPECT_EQ(mod_store_set_slot(mod.get(), 3, bytes, 2, message, sizeof message), -1);
  EXPECT_STREQ(message, "no file 4");
  EXPECT_EQ(mod_store_set_slot(mod.get(), 0, bytes, 16385, message, sizeof message), -1);
  EXPECT_STREQ(message, "the storage of file 1 is over 16384 bytes");
  // The length limit is inclusive. The bytes are 16384 letters x, which the reader would refuse,
  // so setting a slot checks only the index and the length; bad contents show up when the file is
  // loaded.
  EXPECT_EQ(mod_store_set_slot(mod.get(), 2, bytes, 16384, message, sizeof message), 0);
  EXPECT_EQ(mod->slots[2].length, 16384u);
  EXPECT_NE(mod->slots_hash, empty_hash);
  EXPECT_EQ(mod->slots_hash, mod_store_slots_hash(mod.get()));
  // A length of 0 empties the slot even though a pointer is passed: its bytes become null and the
  // hash returns to that of a mod with no saved files.
  EXPECT_EQ(mod_store_set_slot(mod.get(), 2, bytes, 0, message, sizeof message), 0);
  EXPECT_EQ(mod->slots[2].bytes, nullptr);
  EXPECT_EQ(mod->slots_hash, empty_hash);
  // Setting a slot directly does not count as a storage change; the counter moves for file
  // operations such as new, save and erase.
  EXPECT_EQ(mod->storage_changes, 0u);
  // The hash of three empty slots: three lengths of 0, each as 4 bytes.
  const uint8_t zeros[12] = {};
  EXPECT_EQ(empty_hash, kestrin_guest_hash(zeros, sizeof zeros, kestrin_guest_hash_basis));
}

// Each cell of the file operations: a mod whose mod.storage holds { a = 1 }, file 1 holding { b = 2 }, file 2
// { c = 3 }, file 3 nothing, and a current file.
TEST(ModStore, FileOperationsMoveTheStorageBetweenTheLiveTableAndTheSlots) {
  constexpr const char *live = "{s1:ai1;}", *one = "{s1:bi2;}", *two = "{s1:ci3;}";
  struct Case {
    bool stopped;
    int32_t current;
    uint32_t operation, file;
    const char *live_after;
    std::array<const char *, 3> slots_after;
    int32_t current_after;
    uint32_t changes;
  };
  // While the mod runs, save writes the live table, new empties both the table and the slot, and
  // load of an empty slot gives an empty table. Once it is stopped the live table is left alone,
  // and save copies the current file's slot instead: with current 1, saving to 0 gives {two, two,
  // ""}. That copy does nothing when there is no current file or it is the target. Save and erase
  // never move the current file, and load moves it without counting a change.
  const Case cases[] = {
      {false, -1, kestrin_mod_file_new, 2, "{}", {one, two, ""}, 2, 1},
      {false, 0, kestrin_mod_file_new, 0, "{}", {"", two, ""}, 0, 1},
      {false, 0, kestrin_mod_file_save, 0, live, {live, two, ""}, 0, 1},
      {false, 0, kestrin_mod_file_save, 2, live, {one, two, live}, 0, 1},
      {false, -1, kestrin_mod_file_save, 1, live, {one, live, ""}, -1, 1},
      {false, 0, kestrin_mod_file_load, 1, two, {one, two, ""}, 1, 0},
      {false, 0, kestrin_mod_file_load, 2, "{}", {one, two, ""}, 2, 0},
      {false, 0, kestrin_mod_file_erase, 1, live, {one, "", ""}, 0, 1},
      {false, 0, kestrin_mod_file_erase, 2, live, {one, two, ""}, 0, 1},
      {false, 0, kestrin_mod_file_save, 3, live, {one, two, ""}, 0, 0},  // no file 4
      {false, 0, 4, 0, live, {one, two, ""}, 0, 0},                      // no such operation
      {true, -1, kestrin_mod_file_new, 1, live, {one, "", ""}, 1, 1},
      {true, 0, kestrin_mod_file_save, 2, live, {one, two, one}, 0, 1},
      {true, 1, kestrin_mod_file_save, 0, live, {two, two, ""}, 1, 1},
      {true, 2, kestrin_mod_file_save, 0, live, {"", two, ""}, 2, 1},  // the current slot is empty
      {true, 0, kestrin_mod_file_save, 0, live, {one, two, ""}, 0, 0},
      {true, -1, kestrin_mod_file_save, 0, live, {one, two, ""}, -1, 0},
      {true, 0, kestrin_mod_file_load, 2, live, {one, two, ""}, 2, 0},
      {true, 0, kestrin_mod_file_erase, 0, live, {"", two, ""}, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.stopped ? "stopped" : "running") << " current " << c.current << " operation "
                                    << c.operation << " file " << c.file);
    mod_ptr mod = storage_mod();
    ASSERT_EQ(lua(mod.get(), "s.a = 1"), "");
    set_slot(mod.get(), 0, one);
    set_slot(mod.get(), 1, two);
    mod->current_file = c.current;
    if (c.stopped) {
      // Stopping a mod prints its error, so stderr is captured to keep the expected message out of
      // the test output.
      testing::internal::CaptureStderr();
      mod_fault(mod.get(), "stopped by the test");
      testing::internal::GetCapturedStderr();
    }
    const uint64_t hash = mod->slots_hash;
    mod_store_file_operation(mod.get(), c.operation, c.file);
    EXPECT_EQ(encode(mod.get()).bytes, c.live_after);
    for (uint32_t file = 0; file < 3; ++file) EXPECT_EQ(slot(mod.get(), file), c.slots_after[file]) << file;
    EXPECT_EQ(mod->current_file, c.current_after);
    EXPECT_EQ(mod->storage_changes, c.changes);
    EXPECT_EQ(mod->slots_hash, mod_store_slots_hash(mod.get()));
    if (c.changes == 0) {
      EXPECT_EQ(mod->slots_hash, hash);
    }
    // The single error of a stopped mod is the one raised above, so a file operation on it must
    // not report another.
    EXPECT_EQ(mod->errors, c.stopped ? 1u : 0u);
  }
}

TEST(ModStore, AFailingFileOperationStopsTheModAndKeepsItsSlots) {
  struct Case {
    const char *code;
    uint32_t operation;
    const char *error;
  };
  const Case cases[] = {
      {"s.f = print", kestrin_mod_file_save,
       "mod.storage cannot be saved: mod.storage holds a function: only booleans, numbers, strings and tables are "
       "saved"},
      {"", kestrin_mod_file_load, "mod.storage of file 1 cannot be read: the storage has a bad value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    mod_ptr mod = storage_mod();
    ASSERT_EQ(lua(mod.get(), c.code), "");
    // The byte "x" is no valid storage. It makes the load fail, and in the save case it shows that
    // the slot is not overwritten when encoding is refused.
    set_slot(mod.get(), 0, "x");
    // The current file is set to one the operation does not name, so a failed load that had
    // already moved it to 0 would be noticed.
    mod->current_file = 2;
    const uint64_t hash = mod->slots_hash;
    testing::internal::CaptureStderr();
    mod_store_file_operation(mod.get(), c.operation, 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(mod->stopped);
    EXPECT_STREQ(kestrin_mod_error(mod.get()), c.error);
    EXPECT_EQ(printed, std::string("kestrin: mod test stopped: ") + c.error + "\n");
    EXPECT_EQ(slot(mod.get(), 0), "x");
    EXPECT_EQ(mod->slots_hash, hash);
    EXPECT_EQ(mod->current_file, 2);
    EXPECT_EQ(mod->storage_changes, 0u);
  }
}

TEST(ModStore, ACodecOperationRunsUnderAFramesBudgetAndPutsTheModsBudgetBack) {
  mod_ptr mod = storage_mod();
  // Writing allocates a key array for each table, which costs budget: more than the mod has left.
  ASSERT_EQ(lua(mod.get(), "for i = 1, 1000 do s[i] = {} end"), "");
  // The fixture's lua() lifts the budget while it runs and puts it back, so the small budget has
  // to be set after the table is filled.
  mod->budget = 7;
  const outcome written = encode(mod.get());
  EXPECT_EQ(written.result, 0) << written.message;
  EXPECT_EQ(mod->budget, 7);
  EXPECT_EQ(mod->charging, 0);
}

// Lua's memory-error test on the codec: from the k-th growing allocation on every one is refused, for k = 1, 2,
// ... until a run no longer reaches k. Each operation succeeds or refuses cleanly: a refused codec operation
// leaves mod.storage and the slots as they were, a refused file operation stops the mod with its slots kept.
TEST(ModStoreMemory, EachAllocationFailingInTurnEndsInSuccessOrACleanRefusal) {
  const std::string other = "{i1;s5:hellos1:n" + nested_bytes(4) + "s4:more{i1;ti2;fi3;d3fe0000000000000;}}";
  // The text above has "n" before "more", an order the writer would not use. A decoded table is
  // therefore compared with this rewritten form, while the slot must keep the original bytes.
  const std::string canonical = [&other] {
    mod_ptr mod = storage_mod();
    EXPECT_EQ(decode(mod.get(), other).result, 0);
    return encode(mod.get()).bytes;
  }();
  const std::string fill = nested_code(6) + " s.list = {} for i = 1, 40 do s.list[i] = 'item ' .. i end";
  enum { encoding, checking, decoding, saving, loading, creating };
  struct Case {
    int operation;
    const char *error;  // the stopped mod's error, for the file operations
  };
  const Case cases[] = {
      {encoding, ""},
      {checking, ""},
      {decoding, ""},
      {saving, "mod.storage cannot be saved: not enough memory"},
      {loading, "mod.storage of file 2 cannot be read: not enough memory"},
      {creating, "mod.storage: not enough memory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.operation);
    uint64_t k = 1;
    int refused = 0;
    for (;; ++k) {
      // Each round needs a fresh mod, since the previous one may have been stopped or had its
      // table replaced. The reference bytes are taken before the allocation failures are switched
      // on.
      mod_ptr mod = storage_mod();
      ASSERT_EQ(lua(mod.get(), fill), "");
      const std::string before = encode(mod.get()).bytes;
      set_slot(mod.get(), 1, other);
      testing::internal::CaptureStderr();
      kestrin_mod_seam_fail_allocation(k);
      outcome result{0, "", ""};
      switch (c.operation) {
        case encoding:
          result = encode(mod.get());
          break;
        case checking:
          result = check(mod.get(), other);
          break;
        case decoding:
          result = decode(mod.get(), other);
          break;
        case saving:
          mod_store_file_operation(mod.get(), kestrin_mod_file_save, 0);
          break;
        case loading:
          mod_store_file_operation(mod.get(), kestrin_mod_file_load, 1);
          break;
        default:
          mod_store_file_operation(mod.get(), kestrin_mod_file_new, 2);
          break;
      }
      // Passing 0 switches the failures off and answers how many growing allocations were reached.
      // It has to come before the checks, because encoding the live table allocates too.
      const uint64_t reached = kestrin_mod_seam_fail_allocation(0);
      testing::internal::GetCapturedStderr();
      const bool failed = result.result != 0 || mod->stopped;
      refused += failed ? 1 : 0;
      if (result.result != 0) {
        EXPECT_EQ(result.message, "not enough memory") << k;
      }
      if (mod->stopped) {
        EXPECT_STREQ(mod->error, c.error) << k;
      }
      const std::string live = encode(mod.get()).bytes;
      const bool changes_live = c.operation == decoding || c.operation == loading || c.operation == creating;
      // Encoding, checking and saving leave the live table alone even when they succeed, so only a
      // successful decode, load or new may show different contents.
      if (failed || !changes_live) {
        EXPECT_EQ(live, before) << k;
      } else {
        EXPECT_EQ(live, c.operation == creating ? "{}" : canonical) << k;
      }
      EXPECT_EQ(slot(mod.get(), 1), other) << k;
      EXPECT_EQ(slot(mod.get(), 0), c.operation == saving && !failed ? before : "") << k;
      EXPECT_EQ(mod->slots_hash, mod_store_slots_hash(mod.get())) << k;
      EXPECT_EQ(mod->storage_changes, (c.operation == saving || c.operation == creating) && !failed ? 1u : 0u) << k;
      // Fewer than k allocations were reached, so none was refused in this round and higher values
      // of k would only repeat it.
      if (reached < k) break;
    }
    EXPECT_GT(k, 1u);
    // Without a refusal the loop would have shown only successes, so at least one round has to end
    // in one.
    EXPECT_GT(refused, 0);
  }
}

}  // namespace mod_store_test
