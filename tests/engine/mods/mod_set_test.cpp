// The mods of a session: their checks, identity and house doors, the storage file they keep with the kept slots
// of absent mods, and the set beside a running fixture game (attachment, frames, the game's file operations).
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/mods/mod_set.h"
#include "engine/mods/mod_store.h"
#include "tests/engine/mods/mod_game_fixture.h"
#include "tests/engine/mods/mod_store_fixture.h"

namespace mod_set_test {

using namespace mod_store_fixture;

// Lets a unique_ptr give the set back through the C interface's own free function. The set owns
// the mods it was created from, so one reset ends both, and a kestrin_mod pointer taken from a set
// is good only as long as that set.
struct set_free {
  void operator()(kestrin_mod_set *set) const { kestrin_mod_set_free(set); }
};
using set_ptr = std::unique_ptr<kestrin_mod_set, set_free>;

// The exact first line, its newline included. The storage texts below are built by appending
// records to it, and a text of the header alone is a valid storage with no slots.
constexpr const char *header = "kestrin-mod-storage 1\n";

// Makes a mod whose single file is main.lua with the given source. The pointer is released from
// its owner, so the caller must pass it on to create(), which takes it over. A load that fails is
// reported as a failure of the test and gives null.
kestrin_mod *named(const char *name, const std::string &main = "") {
  load_result loaded = load_files({{"main.lua", main}}, 1, nullptr, name);
  EXPECT_TRUE(loaded.mod) << loaded.message;
  return loaded.mod.release();
}

// Exactly one half is meaningful: with a set the message is empty, and without one it holds the
// reason of the refusal.
struct created {
  set_ptr set;
  std::string message;
};

// Hands the mods to a new set in the order given, which need not be name order: the set sorts them
// itself. The mods belong to the call from here on, so a caller must not free them after a
// refusal.
created create(const std::vector<kestrin_mod *> &mods) {
  char message[512] = "";
  kestrin_mod_set *set =
      kestrin_mod_set_create(mods.data(), static_cast<uint32_t>(mods.size()), message, sizeof message);
  return {set_ptr(set), set ? "" : message};
}

// Gives one line of Lua that makes the mod talk as an NPC the game already has. game_npc("guard",
// "3/f8") becomes mod.npc('guard', { existing = { ages = '3/f8' } }, function(talk) end), and two
// mods clash when they name the same room, whatever the names of their NPCs.
std::string game_npc(const char *name, const char *room) {
  return std::string("mod.npc('") + name + "', { existing = { ages = '" + room + "' } }, function(talk) end)\n";
}

// Saves the set and copies the result by its length, since a value may hold newlines or other
// bytes that a zero-terminated read would get wrong. The buffer comes from the save and is freed
// here. A failed save fails the test and gives an empty string, so it cannot pass for a storage,
// which has at least its header.
std::string saved(kestrin_mod_set *set, int live) {
  char message[256] = "";
  size_t length = 0;
  uint8_t *bytes = kestrin_mod_set_storage_save(set, live, &length, message, sizeof message);
  EXPECT_NE(bytes, nullptr) << message;
  std::string out = bytes ? std::string(reinterpret_cast<char *>(bytes), length) : "";
  std::free(bytes);
  return out;
}

// Reads a storage into the set. The size is passed along with the bytes, so a text with a zero
// byte inside reaches the reader whole. The outcome's message is emptied when the load answers 0,
// which lets the tests compare with "" for success.
outcome loaded(kestrin_mod_set *set, const std::string &bytes, int live) {
  char message[256] = "";
  const int result = kestrin_mod_set_storage_load(set, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                                  live, message, sizeof message);
  return {result, "", result == 0 ? "" : message};
}

// Flattens the kept slots, in the order the set holds them, to "name file value|" for each, such
// as "gone 0 a|gone 2 d|". Order is part of what the tests compare. Name and value are copied by
// their lengths, not up to a terminator.
std::string kept_text(const kestrin_mod_set *set) {
  std::string text;
  for (uint32_t i = 0; i < set->kept_count; ++i) {
    const kestrin_mod_kept_view k = kestrin_mod_set_kept(set, i);
    text += std::string(k.name, k.name_length) + " " + std::to_string(k.file) + " " +
            std::string(reinterpret_cast<const char *>(k.bytes), k.length) + "|";
  }
  return text;
}

// Builds one record: a line of kind, name, file and byte count, then the value and a closing
// newline. For slot, bravo, 1 and the value {s1:xs2:, two newlines, } the line is "slot bravo 1
// 11". The count is what lets a value contain newlines, as this one does.
std::string record(const char *kind, const std::string &name, int file, const std::string &value) {
  return std::string(kind) + " " + name + " " + std::to_string(file) + " " + std::to_string(value.size()) + "\n" +
         value + "\n";
}

// The mods are given as charlie, alpha, bravo and must come out sorted. That order decides the
// joined identity, so the same mods give the same identity however they were listed.
TEST(ModSet, TheModsPlayInNameOrderUnderOneIdentity) {
  created made = create({named("charlie", "mod.house('barn', { ages = { room = '0/49', col = 3, row = 2 } })"),
                         named("alpha"), named("bravo")});
  ASSERT_TRUE(made.set) << made.message;
  kestrin_mod_set *set = made.set.get();
  ASSERT_EQ(kestrin_mod_set_count(set), 3u);
  EXPECT_STREQ(kestrin_mod_set_mod(set, 0)->name, "alpha");
  EXPECT_STREQ(kestrin_mod_set_mod(set, 1)->name, "bravo");
  EXPECT_STREQ(kestrin_mod_set_mod(set, 2)->name, "charlie");
  // Index 3 is one past the last of three mods, and the lookup answers null for it.
  EXPECT_EQ(kestrin_mod_set_mod(set, 3), nullptr);
  EXPECT_EQ(std::string(kestrin_mod_set_identity(set)),
            std::string(set->mods[0]->identity) + "," + set->mods[1]->identity + "," + set->mods[2]->identity);
  EXPECT_EQ(kestrin_mod_set_house_count(set), 1u);
  // -1 stands for no current file, the state until a file operation of the game or a test sets
  // one.
  EXPECT_EQ(set->kept_current_file, -1);
  EXPECT_STREQ(kestrin_mod_set_identity(nullptr), "");
  EXPECT_EQ(kestrin_mod_set_count(nullptr), 0u);
  created empty = create({});
  ASSERT_TRUE(empty.set);
  EXPECT_STREQ(kestrin_mod_set_identity(empty.set.get()), "");
  // With no mod to hold a key, the keys pass through unchanged, and the fingerprint is the
  // starting value of the hash because nothing is chained onto it.
  EXPECT_EQ(kestrin_mod_set_frame(empty.set.get(), 1, 0x31), 0x31u);
  EXPECT_EQ(kestrin_mod_set_fingerprint(empty.set.get()), kestrin_guest_hash_basis);
}

// Covers the limit of eight mods, names used twice and NPCs claimed twice, each beside a near case
// that is accepted.
TEST(ModSet, ModsThatCannotPlayTogetherAreRefused) {
  struct Case {
    std::vector<std::pair<const char *, std::string>> mods;
    const char *message;  // "" accepted
  };
  // The rows also fix the order of the checks and the wording. Two twins that share an NPC as well
  // are refused for their name, so that check comes first. In the NPC message the mods stand in
  // name order, alpha before bravo though bravo was given first, and the NPC names follow the same
  // order: oldman is alpha's, guard is bravo's.
  const Case cases[] = {
      {{{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}, {"f", ""}, {"g", ""}, {"h", ""}, {"i", ""}},
       "at most 8 mods at once"},
      {{{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}, {"f", ""}, {"g", ""}, {"h", ""}}, ""},
      {{{"twin", ""}, {"other", ""}, {"twin", ""}}, "two mods are named twin"},
      {{{"bravo", game_npc("guard", "3/f8")}, {"alpha", game_npc("sage", "3/f7") + game_npc("oldman", "3/f8")}},
       "mods alpha and bravo both talk as the NPC of 3/f8 (oldman and guard)"},
      {{{"twin", game_npc("guard", "3/f8")}, {"twin", game_npc("guard", "3/f8")}}, "two mods are named twin"},
      {{{"alpha", game_npc("guard", "3/f8")}, {"bravo", game_npc("guard", "2/f8")}}, ""},
      {{{"alpha", keeper_main("")}, {"bravo", keeper_main("")}}, ""},  // keepers of houses share no NPC
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<kestrin_mod *> mods;
    // Fresh mods for each row, since create() takes them over whether it accepts or refuses.
    for (const auto &[name, main] : c.mods) mods.push_back(named(name, main));
    const created made = create(mods);  // the mods are the set's, or freed with the refusal
    EXPECT_EQ(made.message, c.message);
    EXPECT_EQ(made.set != nullptr, c.message[0] == 0);
  }
}

// A bare name works when one mod alone has such a house; MOD/name picks the house of one mod and
// settles a name that two mods share.
TEST(ModSet, AHouseDoorIsFoundByItsNameOrByItsModsNameAndItsName) {
  const std::string houses =
      "mod.house('shop', { ages = { room = '0/48', col = 2, row = 1 } })\n"
      "mod.house('barn', { ages = { room = '0/49', col = 5, row = 4 } })\n";
  created made = create({named("alpha", houses), named("bravo",
                                                       "mod.house('shop', { ages = { room = '0/4a', col = 0, "
                                                       "row = 0 } })\n")});
  ASSERT_TRUE(made.set) << made.message;
  struct Case {
    const char *name;
    const char *message;
    uint8_t room;
    int32_t y, x;
  };
  // The door's position in pixels comes from its column and row in tiles of 16: y is row * 16 + 56
  // and x is col * 16 + 24. The barn at col 5, row 4 gives y 120 and x 104. The part before the
  // slash must be the mod's whole name, so alph/shop does not find alpha, and bravo/barn does not
  // fall back to alpha's barn.
  const Case cases[] = {
      {"barn", "", 0x49, 4 * 16 + 56, 5 * 16 + 24},
      {"alpha/shop", "", 0x48, 1 * 16 + 56, 2 * 16 + 24},
      {"bravo/shop", "", 0x4a, 56, 24},
      {"shop", "two mods have a house named shop: name it MOD/shop", 0, 0, 0},
      {"bravo/barn", "no mod loaded has a house named bravo/barn", 0, 0, 0},
      {"charlie/shop", "no mod loaded has a house named charlie/shop", 0, 0, 0},
      {"alph/shop", "no mod loaded has a house named alph/shop", 0, 0, 0},
      {"mill", "no mod loaded has a house named mill", 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // These start at zero and the refused rows expect zero, so a refusal that left a room or a
    // position behind would show.
    uint8_t room = 0;
    int32_t y = 0, x = 0;
    char message[256] = "";
    const int result = kestrin_mod_set_house_door(made.set.get(), c.name, &room, &y, &x, message, sizeof message);
    EXPECT_EQ(result, c.message[0] ? -1 : 0);
    EXPECT_STREQ(message, c.message);
    EXPECT_EQ(room, c.room);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(x, c.x);
  }
}

// Two loaded mods (alpha, bravo) with slots and live tables, and kept slots of an absent mod.
struct StorageSet {
  // The mods are given in reverse, and the set's sorting puts alpha at index 0 and bravo at index
  // 1, which the two pointers below rely on.
  StorageSet() {
    created made = create({named("bravo"), named("alpha")});
    set = std::move(made.set);
    EXPECT_TRUE(set) << made.message;
    alpha = set->mods[0];
    bravo = set->mods[1];
  }
  set_ptr set;
  // Borrowed from the set, which owns both mods. They must not be freed or used once the set is
  // gone.
  kestrin_mod *alpha = nullptr;
  kestrin_mod *bravo = nullptr;
};

TEST(ModSetStorage, TheWriterPutsEachModsSlotsThenItsLiveValueThenTheKeptSlots) {
  StorageSet s;
  // The slots are set out of order, 2 before 0, while the expected text has them by file number:
  // the writer goes through the files, not through the order of the changes.
  set_slot(s.alpha, 2, "{i1;t}");
  set_slot(s.alpha, 0, "{}");
  set_slot(s.bravo, 1, "{s1:xs2:\n\n}");
  ASSERT_EQ(lua(s.alpha, "s.a = 1"), "");
  s.alpha->current_file = 2;
  const std::string slots = header + record("slot", "alpha", 0, "{}") + record("slot", "alpha", 2, "{i1;t}") +
                            record("slot", "bravo", 1, "{s1:xs2:\n\n}");
  // Reading with live 0 takes the slots, keeps those of the absent mod gone and passes over its
  // live record.
  ASSERT_EQ(loaded(s.set.get(),
                   slots + record("slot", "gone", 1, "{s1:gi1;}") + record("live", "gone", 1, "{}") +
                       record("slot", "gone", 0, ""),
                   0)
                .message,
            "");
  // The live record expected below needs both: the current file is the number in its line and s.a
  // the content of its table, together "live alpha 2 9" and {s1:ai1;}.
  s.alpha->current_file = 2;
  ASSERT_EQ(lua(s.alpha, "s.a = 1"), "");
  EXPECT_EQ(saved(s.set.get(), 0), slots + record("slot", "gone", 1, "{s1:gi1;}"));  // an empty value keeps none
  // With live values the kept slots are left out: no record of gone is written. This fits the
  // reader, which with live values refuses a record of a mod that is not loaded. Bravo has no
  // current file, so its live record carries -1.
  EXPECT_EQ(saved(s.set.get(), 1), header + record("slot", "alpha", 0, "{}") + record("slot", "alpha", 2, "{i1;t}") +
                                       record("live", "alpha", 2, "{s1:ai1;}") +
                                       record("slot", "bravo", 1, "{s1:xs2:\n\n}") + record("live", "bravo", -1, "{}"));
  // A stopped mod's live record is empty (its table is no longer read), with its current file.
  testing::internal::CaptureStderr();
  // The fault writes to stderr, so the output is captured around it to keep it out of the test's
  // log.
  mod_fault(s.bravo, "stopped by the test");
  testing::internal::GetCapturedStderr();
  s.bravo->current_file = 1;
  EXPECT_EQ(saved(s.set.get(), 1), header + record("slot", "alpha", 0, "{}") + record("slot", "alpha", 2, "{i1;t}") +
                                       record("live", "alpha", 2, "{s1:ai1;}") +
                                       record("slot", "bravo", 1, "{s1:xs2:\n\n}") + record("live", "bravo", 1, ""));
}

// The input is laid out just as the writer would do it: alpha before bravo, then the kept slots in
// the order they were read. That is why the saved text can be compared with it byte for byte.
TEST(ModSetStorage, AStorageWrittenAndReadBackGivesTheSameSlotsAndKeptSlots) {
  StorageSet s;
  std::string file = header +
                     record("slot", "alpha", 1,
                            "{s4:name"
                            "s4:Impa}") +
                     record("slot", "bravo", 0, "{}");
  // i / 3 picks the mod and i % 3 the file, so no pair comes twice and 70 records make 70 slots,
  // from gone0 file 0 to gone23 file 0.
  for (int i = 0; i < 70; ++i) {
    file += record("slot", "gone" + std::to_string(i / 3), i % 3, "{i" + std::to_string(i) + ";t}");
  }
  ASSERT_EQ(loaded(s.set.get(), file, 0).message, "");
  EXPECT_EQ(s.set->kept_count, 70u);  // no cap: an absent mod's data is never dropped
  EXPECT_EQ(s.set->kept_bytes_capacity, s.set->kept_bytes_used);  // fitted after the read
  const std::string written = saved(s.set.get(), 0);
  EXPECT_EQ(written, file);
  StorageSet again;
  ASSERT_EQ(loaded(again.set.get(), written, 0).message, "");
  for (uint32_t file_number = 0; file_number < 3; ++file_number) {
    EXPECT_EQ(slot(again.alpha, file_number), slot(s.alpha, file_number));
    EXPECT_EQ(slot(again.bravo, file_number), slot(s.bravo, file_number));
  }
  // The slots' hash depends on their content, not on the way they got there: a set read from the
  // written storage has the same hash as the one that wrote it.
  EXPECT_EQ(again.alpha->slots_hash, s.alpha->slots_hash);
  EXPECT_EQ(kept_text(again.set.get()), kept_text(s.set.get()));
  EXPECT_EQ(saved(again.set.get(), 0), written);
}

// One slot per mod and file: of many records for one slot the last wins, in the place of the first; a later
// empty value drops it. A loaded mod's slot likewise holds the last record's value.
TEST(ModSetStorage, ManyRecordsOfOneSlotKeepTheLast) {
  StorageSet s;
  std::string file = header;
  // The rounds write over gone 1 and alpha 2 a thousand times, ending at {i999;t}, while the empty
  // value for far has nothing to drop and must not leave a slot behind.
  for (int i = 0; i < 1000; ++i) {
    file += record("slot", "gone", 1, "{i" + std::to_string(i) + ";t}") + record("slot", "far", 0, "") +
            record("slot", "alpha", 2, "{i" + std::to_string(i) + ";t}");
  }
  // near is added and then dropped by its empty value. gone 0 comes after gone 1 and stays behind
  // it, since kept slots stand in the order of their first record and not by file number. Two kept
  // slots remain.
  file += record("slot", "near", 2, "{}") + record("slot", "gone", 0, "{}") + record("slot", "near", 2, "");
  ASSERT_EQ(loaded(s.set.get(), file, 0).message, "");
  EXPECT_EQ(s.set->kept_count, 2u);
  EXPECT_EQ(slot(s.alpha, 2), "{i999;t}");
  EXPECT_EQ(saved(s.set.get(), 0), header + record("slot", "alpha", 2, "{i999;t}") +
                                       record("slot", "gone", 1, "{i999;t}") + record("slot", "gone", 0, "{}"));
}

// Kept slots live packed in the set's bytes: values that grow (moved to the end), shrink (in place), empty and
// come back, files dropped (the room given back) and copied, each slot keeps its own value throughout.
TEST(ModSetStorage, PackedKeptSlotsKeepTheirValuesThroughChangesAndFileOperations) {
  StorageSet s;
  std::string file = header;
  std::string expected;
  // Each name starts as {} and grows to {iN;t}; a multiple of 3 is then emptied, and a multiple of
  // 5 gets the short value xN. So 5 shrinks from {i5;t} to x5, 3 ends up absent, and 15 is emptied
  // and comes back as x15.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "gone" + std::to_string(i);
    file += record("slot", name, i % 2, "{}") + record("slot", name, i % 2, "{i" + std::to_string(i) + ";t}");
    if (i % 3 == 0) file += record("slot", name, i % 2, "");
    if (i % 5 == 0) file += record("slot", name, i % 2, "x" + std::to_string(i));
    // A name is missing at the end only if it is a multiple of 3 and not of 5: 800 of the 3000,
    // which leaves 2200 kept slots.
    if (i % 3 != 0 || i % 5 == 0) {
      expected += name + " " + std::to_string(i % 2) + " " +
                  (i % 5 == 0 ? "x" + std::to_string(i) : "{i" + std::to_string(i) + ";t}") + "|";
    }
  }
  ASSERT_EQ(loaded(s.set.get(), file, 0).message, "");
  EXPECT_EQ(kept_text(s.set.get()), expected);
  // The load packs the bytes when it is done. Whatever the moved and emptied values left behind is
  // gone, and the buffer is exactly as large as what it holds.
  EXPECT_EQ(s.set->kept_bytes_dead, 0u);
  EXPECT_EQ(s.set->kept_bytes_used, s.set->kept_bytes_capacity);
  // Saving file 0 over file 2, then erasing file 0: file 2 holds what file 0 held, file 1 is untouched.
  s.set->kept_current_file = 0;
  // The save copies from the current file, here 0, to file 2. It has to come before the erase,
  // which takes the source away.
  mod_set_file_operation(s.set.get(), kestrin_mod_file_save, 2);
  mod_set_file_operation(s.set.get(), kestrin_mod_file_erase, 0);
  std::string after, moved;
  // Works out the expected text from the earlier one. The names have no space, so the character
  // after the first space is the file number. Entries of file 1 stay in order; an entry of file 0
  // becomes one of file 2, "gone4 0 {i4;t}|" turning into "gone4 2 {i4;t}|". The copies were
  // appended, so they follow all entries of file 1.
  for (size_t at = 0; at < expected.size();) {
    const size_t end = expected.find('|', at) + 1;
    std::string entry = expected.substr(at, end - at);
    const size_t space = entry.find(' ');
    if (entry[space + 1] == '1') after += entry;
    if (entry[space + 1] == '0') moved += entry.replace(space + 1, 1, "2");
    at = end;
  }
  EXPECT_EQ(kept_text(s.set.get()), after + moved);
  // Erasing leaves dead bytes in the buffer; fewer than half of the used bytes may be dead after
  // it.
  EXPECT_LT(s.set->kept_bytes_dead * 2, s.set->kept_bytes_used);  // the erased file's room was given back
  StorageSet again;
  // The values of the form xN are not encoded tables, yet they survive the round trip: the values
  // of absent mods are carried as plain bytes and not decoded.
  ASSERT_EQ(loaded(again.set.get(), saved(s.set.get(), 0), 0).message, "");
  EXPECT_EQ(kept_text(again.set.get()), after + moved);
}

// A load replaces the whole storage and does not merge into it. A slot without a record ends up
// empty, and kept slots not named again are dropped.
TEST(ModSetStorage, AStorageOfOnlyTheHeaderEmptiesEverySlotAndDropsTheKeptSlots) {
  StorageSet s;
  ASSERT_EQ(loaded(s.set.get(), header + record("slot", "alpha", 1, "{}") + record("slot", "gone", 1, "{}"), 0).message,
            "");
  // Taken after the first load, so the difference below is the effect of the second one alone.
  const uint32_t changes = kestrin_mod_set_storage_changes(s.set.get());
  ASSERT_EQ(s.set->kept_count, 1u);
  ASSERT_EQ(loaded(s.set.get(), header, 0).message, "");
  EXPECT_EQ(slot(s.alpha, 1), "");
  // The stored hash must follow when a slot is emptied, so it is compared with one computed afresh
  // from the slots.
  EXPECT_EQ(s.alpha->slots_hash, mod_store_slots_hash(s.alpha));
  EXPECT_EQ(s.set->kept_count, 0u);
  EXPECT_EQ(kestrin_mod_set_storage_changes(s.set.get()), changes + 2);  // one for each loaded mod
  EXPECT_EQ(saved(s.set.get(), 0), header);
}

// Each row gives a body and the exact message, with "" for the near cases that must be read. After
// a refusal the slots, the kept slots and the count of changes must be as before.
TEST(ModSetStorage, TheReaderRefusesBadHeadersAndLinesBeforeChangingAnything) {
  const std::string name_63(63, 'n'), name_64(64, 'n');
  // "slot alpha 0 " is 13 bytes, and 146 zeros and the 2 make 160, one more than a line may have.
  // With 145 zeros the line is 159 bytes and is accepted, its count still read as 2.
  const std::string long_line = "slot alpha 0 " + std::string(146, '0') + "2";  // 160 bytes
  const std::string line_159 = "slot alpha 0 " + std::string(145, '0') + "2";
  struct Case {
    std::string body;  // after the header
    std::string message;
  };
  // Limits shown by the rows: file 0 to 2, with -1 for a live record as well; names up to 63
  // bytes; values up to 16384 bytes; single spaces and plain digits without a sign. 4294967296
  // would become file 0 if cut to 32 bits, and must be refused instead. The value's closing
  // newline is required. A line without its own end is reported as cut short, not as bad. For the
  // name with a zero byte the message ends at that byte.
  const Case cases[] = {
      {"slot alpha -1 2\n{}\n", "the storage has a bad line: slot alpha -1 2"},
      {"live alpha -1 0\n\n", ""},
      {"live alpha 2 2\n{}\n", ""},
      {"live alpha 3 2\n{}\n", "the storage has a bad line: live alpha 3 2"},
      {"live alpha -2 2\n{}\n", "the storage has a bad line: live alpha -2 2"},
      {"slot alpha 3 2\n{}\n", "the storage has a bad line: slot alpha 3 2"},
      {"slot alpha 0 99999999999999999999\n{}\n", "the storage has a bad line: slot alpha 0 99999999999999999999"},
      {"slot alpha 4294967296 2\n{}\n", "the storage has a bad line: slot alpha 4294967296 2"},
      {"slot alpha 0 -1\n{}\n", "the storage has a bad line: slot alpha 0 -1"},
      {"slot alpha 0 +2\n{}\n", "the storage has a bad line: slot alpha 0 +2"},
      {"slot alpha 0 2 x\n{}\n", "the storage has a bad line: slot alpha 0 2 x"},
      {"slot alpha 0 2x\n{}\n", "the storage has a bad line: slot alpha 0 2x"},
      {"slot alpha 0 2 \n{}\n", "the storage has a bad line: slot alpha 0 2 "},
      {"slot alpha  0 2\n{}\n", "the storage has a bad line: slot alpha  0 2"},
      {"slot alpha 0\n{}\n", "the storage has a bad line: slot alpha 0"},
      {"slots alpha 0 2\n{}\n", "the storage has a bad line: slots alpha 0 2"},
      {"Slot alpha 0 2\n{}\n", "the storage has a bad line: Slot alpha 0 2"},
      {"slot Alpha 0 2\n{}\n", "the storage has a bad line: slot Alpha 0 2"},
      {"slot a/b 0 2\n{}\n", "the storage has a bad line: slot a/b 0 2"},
      {"slot " + name_63 + " 0 2\n{}\n", ""},
      {"slot " + name_64 + " 0 2\n{}\n", "the storage has a bad line: slot " + name_64 + " 0 2"},
      {"slot alpha 0 16385\n" + std::string(16385, 'x') + "\n", "the storage has a bad line: slot alpha 0 16385"},
      {"slot alpha 0 16384\n" + std::string(16384, 'x') + "\n", ""},
      {"slot alpha 0 2\n{}", "the storage has a bad line: slot alpha 0 2"},
      {"slot alpha 0 2\n{}x", "the storage has a bad line: slot alpha 0 2"},
      {"slot alpha 0 3\n{}", "the storage has a bad line: slot alpha 0 3"},
      {"slot alpha 0 2", "a line of the storage is cut short"},
      {long_line + "\n{}\n", "a line of the storage is cut short"},
      {line_159 + "\n{}\n", ""},
      {"\n", "the storage has a bad line: "},
      {std::string("slot al\0ha 0 2\n{}\n", 18), "the storage has a bad line: slot al"},
      {"slot alpha 0 2\n{}\nslot alpha 1 2\n{}", "the storage has a bad line: slot alpha 1 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    StorageSet s;
    set_slot(s.alpha, 0, "{s1:ki1;}");
    ASSERT_EQ(loaded(s.set.get(), std::string(header) + record("slot", "gone", 2, "{}"), 0).message, "");
    // Set a second time because the load just above has no record of alpha and so emptied this
    // slot. The value must be in place to show that a refusal leaves it alone.
    set_slot(s.alpha, 0, "{s1:ki1;}");
    // Read after the setup is complete, so any change made by the refused load would show as a
    // difference.
    const uint32_t changes = kestrin_mod_set_storage_changes(s.set.get());
    const outcome result = loaded(s.set.get(), header + c.body, 0);
    EXPECT_EQ(result.message, c.message);
    if (!c.message.empty()) {
      EXPECT_EQ(slot(s.alpha, 0), "{s1:ki1;}");
      EXPECT_EQ(s.set->kept_count, 1u);
      EXPECT_EQ(kestrin_mod_set_storage_changes(s.set.get()), changes);
    }
  }
  // Nothing, a missing newline, another version number and a carriage return before the newline:
  // the header is compared exactly, and all four get the same message.
  for (const std::string &bad : {std::string(""), std::string("kestrin-mod-storage 1"),
                                 std::string("kestrin-mod-storage 2\n"), std::string("kestrin-mod-storage 1\r\n")}) {
    StorageSet s;
    EXPECT_EQ(loaded(s.set.get(), bad, 0).message, "not a storage of mods (kestrin-mod-storage 1)");
  }
}

TEST(ModSetStorage, LiveValuesAreCheckedFirstAndReplaceModStorageInPlace) {
  StorageSet s;
  // kept is a second reference to the storage table. The comparison kept == s further down holds
  // only if the load refills this same table; code of a mod that holds on to mod.storage would
  // otherwise go on with a stale one.
  ASSERT_EQ(lua(s.alpha, "kept = s s.old = true"), "");
  set_slot(s.bravo, 0, "{}");
  const std::string good = header + record("slot", "alpha", 1, "{}") + record("live", "alpha", 1, "{s1:ni5;}") +
                           record("live", "bravo", -1, "{}");
  // A live value that is not one table refuses the whole storage at once.
  EXPECT_EQ(loaded(s.set.get(),
                   header + record("slot", "alpha", 1, "{}") + record("live", "alpha", 1, "{s1:ni5;}") +
                       record("live", "bravo", 0, "{i1;}"),
                   1)
                .message,
            "mod bravo: the storage has a bad value");
  // Alpha's own records were good and stood before bravo's bad one, yet its table is unchanged:
  // the values are checked for all mods before the first is installed.
  EXPECT_EQ(lua(s.alpha, "return s.old"), "true");
  EXPECT_EQ(slot(s.bravo, 0), "{}");
  ASSERT_EQ(loaded(s.set.get(), good, 1).message, "");
  // The old key s.old is gone too: the table is emptied before the new content goes in, not merged
  // with it.
  EXPECT_EQ(lua(s.alpha, "return kept == s and s.n == 5 and s.old == nil"), "true");
  // The number in a live record becomes the mod's current file, -1 for none.
  EXPECT_EQ(s.alpha->current_file, 1);
  EXPECT_EQ(s.bravo->current_file, -1);
  // This storage has no slot record of bravo, so the slot set at the start is emptied.
  EXPECT_EQ(slot(s.bravo, 0), "");
  EXPECT_EQ(s.set->kept_count, 0u);
  // Without live values a live record is passed over and the table stays.
  ASSERT_EQ(loaded(s.set.get(), header + record("live", "alpha", 2, "{}"), 0).message, "");
  EXPECT_EQ(lua(s.alpha, "return s.n"), "5");
  EXPECT_EQ(s.alpha->current_file, 1);
  // A stopped mod's live value is neither checked nor taken, and a stopped mod needs none.
  testing::internal::CaptureStderr();
  mod_fault(s.bravo, "stopped by the test");
  testing::internal::GetCapturedStderr();
  // The value x is no table and would refuse the load for a running mod. The next load has no
  // record of bravo at all, which is likewise accepted because bravo is stopped.
  EXPECT_EQ(loaded(s.set.get(), header + record("live", "alpha", 0, "{}") + record("live", "bravo", 0, "x"), 1).message,
            "");
  EXPECT_EQ(loaded(s.set.get(), header + record("live", "alpha", 0, "{}"), 1).message, "");
  // A live value that cannot be written fails the whole write.
  ASSERT_EQ(lua(s.alpha, "s.f = print"), "");
  char message[256] = "";
  size_t length = 0;
  EXPECT_EQ(kestrin_mod_set_storage_save(s.set.get(), 1, &length, message, sizeof message), nullptr);
  EXPECT_STREQ(message,
               "mod alpha: mod.storage holds a function: only booleans, numbers, strings and tables are saved");
}

// A savestate's part is what the writer makes of the same mods: anything else is refused whole before anything
// changes (slots, live tables, current files, change counts), and the check alone says the same.
TEST(ModSetStorage, ASavestatesPartIsCheckedWholeBeforeAnythingChanges) {
  // Both running mods need one live record each, so the rows start from these two and spoil a
  // single thing at a time.
  const std::string alpha_live = record("live", "alpha", 1, "{s1:ni5;}"), bravo_live = record("live", "bravo", 2, "{}");
  struct Case {
    const char *what;
    std::string part;
    std::string message;
  };
  // The messages count files from 1 and the records from 0: a bad value in slot 2 is reported as
  // file 3. Unlike a load without live values, this one decodes the slots' values as well. The
  // letters t and u differ in one bit, which turns {i1;t} into a bad value. With only the header
  // both mods lack a live value, and alpha is named as the first in order. bravp shows that names
  // are compared whole.
  const Case cases[] = {
      {"whole", header + record("slot", "alpha", 0, "{i1;t}") + alpha_live + bravo_live, ""},
      {"a slot value that is not one table", header + record("slot", "alpha", 2, "{i1;") + alpha_live + bravo_live,
       "mod alpha: the storage of file 3 cannot be read: the storage is cut short"},
      {"a slot value with a flipped bit", header + record("slot", "bravo", 0, "{i1;u}") + alpha_live + bravo_live,
       "mod bravo: the storage of file 1 cannot be read: the storage has a bad value"},
      {"no live value of a running mod", header + record("slot", "bravo", 1, "{}") + alpha_live,
       "mod bravo: the storage has no live value"},
      {"only the header", header, "mod alpha: the storage has no live value"},
      {"a record of a mod not loaded", header + alpha_live + bravo_live + record("slot", "gone", 0, "{}"),
       "the storage has a record of a mod not loaded: gone"},
      {"a live record of a mod not loaded", header + alpha_live + record("live", "bravp", 2, "{}"),
       "the storage has a record of a mod not loaded: bravp"},
      {"two values of one file",
       header + record("slot", "alpha", 1, "{}") + record("slot", "alpha", 1, "{}") + alpha_live + bravo_live,
       "mod alpha: the storage has two values of file 2"},
      {"two live values", header + alpha_live + bravo_live + alpha_live, "mod alpha: the storage has two live values"},
      {"a cut line", header + alpha_live + "live bravo 2 2\n{", "the storage has a bad line: live bravo 2 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StorageSet s;
    // Gives the set a slot, a live key and a current file that differ from those in the parts, so
    // that a partial change would be visible in any of them.
    set_slot(s.alpha, 0, "{s1:ki1;}");
    ASSERT_EQ(lua(s.alpha, "s.old = true"), "");
    s.alpha->current_file = 0;
    const uint32_t changes = kestrin_mod_set_storage_changes(s.set.get());
    char message[256] = "";
    const int checked = kestrin_mod_set_storage_check(s.set.get(), reinterpret_cast<const uint8_t *>(c.part.data()),
                                                      c.part.size(), 1, message, sizeof message);
    EXPECT_EQ(checked, c.message.empty() ? 0 : -1);
    EXPECT_EQ(checked == 0 ? "" : std::string(message), c.message);
    // Runs on the set the check has just seen. If the check changed something, the comparisons
    // below would fail even for a correct load.
    EXPECT_EQ(loaded(s.set.get(), c.part, 1).message, c.message);
    if (c.message.empty()) {
      EXPECT_EQ(slot(s.alpha, 0), "{i1;t}");
      EXPECT_EQ(lua(s.alpha, "return s.n"), "5");
      EXPECT_EQ(s.bravo->current_file, 2);
      // The rest of the loop is about refusals, where the old state must still be there.
      continue;
    }
    EXPECT_EQ(slot(s.alpha, 0), "{s1:ki1;}");
    EXPECT_EQ(lua(s.alpha, "return s.old"), "true");
    EXPECT_EQ(s.alpha->current_file, 0);
    EXPECT_EQ(kestrin_mod_set_storage_changes(s.set.get()), changes);
  }
  // What the writer makes of the set, a stopped mod's empty live value too, reads back.
  StorageSet s;
  set_slot(s.bravo, 2, "{s1:ai1;}");
  testing::internal::CaptureStderr();
  mod_fault(s.alpha, "stopped by the test");
  testing::internal::GetCapturedStderr();
  // The storage is written in full before the load starts, so the set can read its own output.
  // Alpha is stopped and has an empty live record in it.
  EXPECT_EQ(loaded(s.set.get(), saved(s.set.get(), 1), 1).message, "");
  EXPECT_EQ(slot(s.bravo, 2), "{s1:ai1;}");
}

// The kept slots of an absent mod follow the game's file operations; the loaded mods' slots follow them too.
TEST(ModSetStorage, KeptSlotsFollowTheGamesFileOperations) {
  struct Case {
    int32_t current;
    uint32_t operation, file;
    const char *kept_after;
    int32_t current_after;
    uint32_t changes;
  };
  // Kept before: gone 0 {a}, gone 1 {b}, far 1 {c}, gone 2 {d}.
  const Case cases[] = {
      {-1, kestrin_mod_file_new, 1, "gone 0 a|gone 2 d|", 1, 2},
      {1, kestrin_mod_file_save, 2, "gone 0 a|gone 1 b|far 1 c|gone 2 b|far 2 c|", 1, 3},
      {1, kestrin_mod_file_save, 0, "gone 1 b|far 1 c|gone 2 d|gone 0 b|far 0 c|", 1, 3},
      {1, kestrin_mod_file_save, 1, "gone 0 a|gone 1 b|far 1 c|gone 2 d|", 1, 0},
      {-1, kestrin_mod_file_save, 1, "gone 0 a|gone 1 b|far 1 c|gone 2 d|", -1, 0},
      {0, kestrin_mod_file_load, 2, "gone 0 a|gone 1 b|far 1 c|gone 2 d|", 2, 0},
      {0, kestrin_mod_file_erase, 1, "gone 0 a|gone 2 d|", 0, 2},
      {0, kestrin_mod_file_erase, 3, "gone 0 a|gone 1 b|far 1 c|gone 2 d|", 0, 0},
      {0, 4, 1, "gone 0 a|gone 1 b|far 1 c|gone 2 d|", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << c.operation << " file " << c.file);
    StorageSet s;
    ASSERT_EQ(loaded(s.set.get(),
                     header + record("slot", "gone", 0, "a") + record("slot", "gone", 1, "b") +
                         record("slot", "far", 1, "c") + record("slot", "gone", 2, "d") +
                         record("slot", "alpha", 1, "{s1:bi2;}"),
                     0)
                  .message,
              "");
    // The set keeps a current file of its own for the kept slots, beside the one in each mod. In
    // the game both follow the same operations, so both are set here.
    s.set->kept_current_file = c.current;
    s.alpha->current_file = c.current;
    // This counter is about the kept slots. In the save from file 1 to file 2 alpha's slot changes
    // as well, and yet it rises by just 3.
    const uint32_t changes = s.set->changes;
    mod_set_file_operation(s.set.get(), c.operation, c.file);
    EXPECT_EQ(kept_text(s.set.get()), c.kept_after);
    EXPECT_EQ(s.set->kept_current_file, c.current_after);
    EXPECT_EQ(s.set->changes - changes, c.changes);
    if (c.operation == kestrin_mod_file_save && c.file == 2 && c.current == 1) {
      EXPECT_EQ(slot(s.alpha, 2), "{}");  // the running mod wrote its live table
    }
  }
}

// ---- Beside a running fixture game on mGBA

using namespace mod_game_fixture;

// The address is used twice: the game's table tells the set where to read the file number, and
// file_operation() writes the number there before the call.
constexpr uint16_t active_file = 0xFF9A;

// Does nothing with the event; it is registered just to take up a place among the guest's
// listeners.
void ignore_event(void *, const kestrin_guest_event *) {}
// The first four belong to listeners placed before an attach, the last to the loop that counts the
// places left. That loop registers the same function and user again and again, and each
// registration takes a place of its own.
int listener_users[5];

// The fixture game with a file routine in bank 0 (the table set's file_routine) and the active file in HRAM.
class SetRun : public ModRun {
 public:
  // The routine is a bare return, since the set needs just an address whose call it can watch.
  // Without the flag the table has no file routine, and the attach must refuse.
  explicit SetRun(bool with_file_routine = true) {
    if (with_file_routine) {
      game.routine("file", 0, [](Asm &a) { a.ret(); });
      game.tables.file_routine = game.guest_address("file");
    }
    game.tables.active_file = kestrin_guest_address(active_file, 0);
  }
  // The set goes first, while the guest that an attached set points to is still there.
  ~SetRun() { set.reset(); }

  // Loads the mods (main.lua each) as the set of this game; false with a failure.
  bool make(const std::vector<std::pair<const char *, std::string>> &mods) {
    std::vector<kestrin_mod *> loaded_mods;
    for (const auto &[name, main] : mods) {
      // The mods are loaded with the font ROM here, while named() passes none; these mods are to
      // run beside the game.
      load_result result = load_files({{"main.lua", main}}, 1, &font_rom, name);
      if (!result.mod) {
        ADD_FAILURE() << result.message;
        return false;
      }
      loaded_mods.push_back(result.mod.release());
    }
    created made = create(loaded_mods);
    set = std::move(made.set);
    if (!set) ADD_FAILURE() << made.message;
    return set != nullptr;
  }

  // Gives "" when the set is attached, otherwise the message of the refusal.
  std::string attach() {
    char message[256] = "";
    return kestrin_mod_set_attach(set.get(), guest, message, sizeof message) == 0 ? "" : message;
  }

  // The game's file routine run with the operation in C and the file number at the active file.
  bool file_operation(uint8_t operation, uint8_t file) {
    poke(active_file, file);
    SyntheticRegisters registers;
    registers.c = operation;
    return call("file", registers);
  }

  uint32_t set_frame(uint32_t keys) {
    testing::internal::CaptureStderr();
    // The frame number is raised before the call, so afterwards host_frame is the number of the
    // frame the mods have just seen, and the tests can compare it with a mod's frame.
    const uint32_t passed = kestrin_mod_set_frame(set.get(), ++host_frame, keys);
    printed += testing::internal::GetCapturedStderr();
    return passed;
  }

  set_ptr set;
};

// An attach has several steps and can fail at each of them; whatever it did before the failure
// must be taken back.
TEST(ModSetGame, TheAttachsRefusalsLeaveNoListenerOfTheSetBehind) {
  struct Case {
    bool item_hotkeys, file_routine;
    int listeners;  // in place before the attach
    const char *message;
  };
  // The guest has room for four listeners and the set takes one. With four in place the attach is
  // refused, with three it takes the last place.
  const Case cases[] = {
      {false, true, 0, "mods alpha@: the game's calls cannot be armed in this ROM (an original US ROM is needed)"},
      {true, false, 0, "mods: the game's file operations cannot be watched (mod.storage)"},
      {true, true, 4, "mods: the guest has no room for another listener"},
      {true, true, 3, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    SetRun run(c.file_routine);
    // Turning this off is what makes the first row's attach fail at arming the game's calls.
    run.game.compat.item_hotkeys = c.item_hotkeys ? 1 : 0;
    ASSERT_TRUE(run.start_game(false));
    ASSERT_TRUE(run.make({{"alpha", ""}}));
    for (int i = 0; i < c.listeners; ++i) {
      ASSERT_EQ(kestrin_guest_add_event_listener(run.guest, ignore_event, &listener_users[i]), 0);
    }
    std::string message = run.attach();
    // "mods alpha@" is 11 characters long and the digest after it 40; cutting those out leaves a
    // text that does not depend on the mod's content.
    if (message.rfind("mods alpha@", 0) == 0) message.replace(11, 40, "");  // the identity's digest
    EXPECT_EQ(message, c.message);
    // The listeners left: a refused set added none.
    int room = 0;
    while (room < 5 && kestrin_guest_add_event_listener(run.guest, ignore_event, &listener_users[4]) == 0) ++room;
    // For a refusal the count is what was free before: 4 with no listener in place, 0 with four.
    // For the accepted row it is 0, the three and the set's own filling all places.
    EXPECT_EQ(room, c.message[0] ? 4 - c.listeners : 0);
    // A refusal also clears the pointers to the guest, in the set and in its mod, so neither looks
    // attached.
    EXPECT_EQ(run.set->guest, c.message[0] ? nullptr : run.guest);
    EXPECT_EQ(run.set->mods[0]->guest, c.message[0] ? nullptr : run.guest);
  }
}

// Here the operations arrive through the game's own routine and not by a direct call, so the
// watching of the routine and the reading of register C and the active file are covered too.
TEST(ModSetGame, TheGamesFileOperationsMoveTheStorageAndTheKeptSlots) {
  SetRun run;
  ASSERT_TRUE(run.start_game());
  ASSERT_TRUE(run.make({{"alpha", ""}}));
  ASSERT_EQ(loaded(run.set.get(), header + record("slot", "gone", 0, "{s1:gt}"), 0).message, "");
  ASSERT_EQ(run.attach(), "");
  kestrin_mod *alpha = run.set->mods[0];
  struct Step {
    uint8_t operation, file;
    const char *code;  // run on mod.storage first
    const char *live_after;
    std::array<const char *, 3> slots_after;
    const char *kept_after;
  };
  // Operation 0 starts a file, 1 saves, 2 loads and 3 erases. Starting file 1 empties the live
  // table, so x = 1 is lost. The saves copy the live table into a slot and leave it as it is.
  // Loading file 1 brings back x = 2 in place of 3. Erasing file 0 empties its slot and not the
  // live table, and loading the empty file 2 gives an empty table.
  const Step steps[] = {
      {0, 1, "s.x = 1", "{}", {"", "", ""}, "gone 0 {s1:gt}|"},
      {1, 1, "s.x = 2", "{s1:xi2;}", {"", "{s1:xi2;}", ""}, "gone 0 {s1:gt}|"},
      {1, 0, "s.x = 3", "{s1:xi3;}", {"{s1:xi3;}", "{s1:xi2;}", ""}, ""},  // file 0's kept slots are file 1's: none
      {2, 1, "", "{s1:xi2;}", {"{s1:xi3;}", "{s1:xi2;}", ""}, ""},
      {1, 3, "s.x = 4", "{s1:xi4;}", {"{s1:xi3;}", "{s1:xi2;}", ""}, ""},  // a file above 2 is ignored
      {3, 0, "", "{s1:xi4;}", {"", "{s1:xi2;}", ""}, ""},
      {2, 2, "", "{}", {"", "{s1:xi2;}", ""}, ""},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(testing::Message() << "operation " << int{step.operation} << " file " << int{step.file});
    ASSERT_EQ(lua(alpha, step.code), "");
    ASSERT_TRUE(run.file_operation(step.operation, step.file));
    EXPECT_EQ(encode(alpha).bytes, step.live_after);
    for (uint32_t file = 0; file < 3; ++file) EXPECT_EQ(slot(alpha, file), step.slots_after[file]) << file;
    EXPECT_EQ(kept_text(run.set.get()), step.kept_after);
  }
  EXPECT_FALSE(alpha->stopped) << alpha->error;
  // The last step loaded file 2, and a load makes its file the current one.
  EXPECT_EQ(alpha->current_file, 2);
}

TEST(ModSetGame, OneConversationRunsAtATimeAndTheKeysAreAnded) {
  SetRun run;
  ASSERT_TRUE(run.start_game());
  // bravo and charlie get the same keeper, so both could answer the same press of A.
  const std::string talk = keeper_main("talk:say('Hello')");
  ASSERT_TRUE(run.make({{"charlie", talk}, {"alpha", ""}, {"bravo", talk}}));
  ASSERT_EQ(run.attach(), "");
  kestrin_mod *alpha = run.set->mods[0], *bravo = run.set->mods[1], *charlie = run.set->mods[2];
  // Without a conversation each mod passes what it does not hold, and the results are ANDed.
  alpha->held_mask = key_left;
  charlie->held_mask = key_b;
  // Alpha holds left and charlie B, bravo nothing. Of left, B and right only right passes all
  // three.
  EXPECT_EQ(run.set_frame(key_left | key_b | key_right), key_right);
  EXPECT_EQ(alpha->frame, run.host_frame);
  // A press of A at the counter: bravo, first in name order with a keeper here, starts its conversation; charlie
  // idles and the game gets no key.
  run.place_link(64, 70);
  EXPECT_EQ(run.set_frame(0), 0u);
  // A is not in any held mask; the game gets no key because the conversation takes them all from
  // the frame it starts in.
  EXPECT_EQ(run.set_frame(key_a), 0u);
  EXPECT_TRUE(kestrin_mod_busy(bravo));
  EXPECT_FALSE(kestrin_mod_busy(charlie));
  EXPECT_EQ(charlie->conversations, 0u);
  EXPECT_EQ(charlie->frame, run.host_frame);
  // An idling mod still notes the keys and the number of the frame, so its state keeps up with the
  // game while another mod talks.
  EXPECT_EQ(charlie->last_keys, key_a);
  EXPECT_EQ(kestrin_mod_set_busy(run.set.get()), 1);
  // While it runs the others idle, whatever is pressed.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(run.set_frame(i % 2 ? key_a : 0), 0u);
  EXPECT_EQ(charlie->conversations, 0u);
  EXPECT_EQ(alpha->frame, run.host_frame);
  EXPECT_EQ(charlie->frame, run.host_frame);
  // A reset ends the running conversation, and the set is free again.
  kestrin_mod_set_reset(run.set.get());
  EXPECT_EQ(kestrin_mod_set_busy(run.set.get()), 0);
}

TEST(ModSetGame, TheFingerprintAndTheSummary) {
  SetRun run;
  ASSERT_TRUE(run.start_game());
  ASSERT_TRUE(run.make({{"bravo", ""}, {"alpha", ""}}));
  ASSERT_EQ(run.attach(), "");
  uint64_t expected = kestrin_guest_hash_basis;
  for (uint32_t i = 0; i < 2; ++i) {
    const uint64_t fingerprint = kestrin_mod_fingerprint(run.set->mods[i]);
    // Each mod's fingerprint is hashed with the result so far as the starting value, so the
    // outcome depends on the order of the mods as well as on their state.
    expected = kestrin_guest_hash(&fingerprint, sizeof fingerprint, expected);
  }
  EXPECT_EQ(kestrin_mod_set_fingerprint(run.set.get()), expected);
  set_slot(run.set->mods[1], 0, "{}");
  // A slot is part of a mod's state, so setting one must change the fingerprint of the whole set.
  EXPECT_NE(kestrin_mod_set_fingerprint(run.set.get()), expected);
  char *text = nullptr;
  size_t size = 0;
  // The stream grows its buffer as needed; text and size are valid once it is closed, and the
  // buffer is then freed by the caller.
  FILE *file = open_memstream(&text, &size);
  kestrin_mod_set_summary(run.set.get(), file);
  std::fclose(file);
  const std::string summary(text, size);
  std::free(text);
  // rfind with position 0 tests for a prefix: the summary opens with the set's identity and then
  // goes on with alpha, the first in name order.
  EXPECT_EQ(summary.rfind(std::string("mod.identity=") + run.set->identity + "\nmod.alpha.conversations=0\n", 0), 0u);
  EXPECT_NE(summary.find("mod.bravo.errors=0\nmod.calls_run=0\n"), std::string::npos);
  // "mod.calls_run=0" and its newline are 16 bytes, so this compares the very end: the line of the
  // whole set comes after those of the mods.
  EXPECT_EQ(summary.substr(summary.size() - 16), "mod.calls_run=0\n");
  // One mod: its own fingerprint.
  SetRun one;
  ASSERT_TRUE(one.start_game());
  ASSERT_TRUE(one.make({{"alpha", ""}}));
  // A set of one mod gives that mod's value as it is, without hashing it once more as the chain
  // for several mods would.
  EXPECT_EQ(kestrin_mod_set_fingerprint(one.set.get()), kestrin_mod_fingerprint(one.set->mods[0]));
}

// The memory-error test on the set's storage with live values: every growing allocation of the mods' states
// refused from the k-th on. The load answers 0 or -1 with a mod's message, keeping what it installed; the save
// gives the storage or a mod's message; nothing crashes or leaks.
TEST(ModSetMemory, EachAllocationFailingInTurnEndsInSuccessOrAMessage) {
  // The live values, one with a nested table, make the load build tables in both mods, which gives
  // the refused allocations several places to strike.
  const std::string storage = header + record("slot", "alpha", 0, "{i1;t}") + record("live", "alpha", 0, "{s1:ai1;}") +
                              record("live", "bravo", 1, "{s1:b{i1;s3:onei2;s3:two}}") +
                              record("slot", "bravo", 2, "{}");
  uint64_t k = 1;
  int failed_loads = 0;
  for (;; ++k) {
    StorageSet s;
    // Armed after the set is built, so the count starts with the load and the setup cannot fail.
    kestrin_mod_seam_fail_allocation(k);
    const outcome result = loaded(s.set.get(), storage, 1);
    char message[256] = "";
    size_t length = 0;
    uint8_t *bytes = kestrin_mod_set_storage_save(s.set.get(), 1, &length, message, sizeof message);
    // Zero turns the failing off and gives the number of allocations reached. It must come before
    // the checks below, which should not run short of memory themselves.
    const uint64_t reached = kestrin_mod_seam_fail_allocation(0);
    std::free(bytes);
    if (result.result != 0) {
      ++failed_loads;
      // A slot's value or a live value read short of memory, in the first pass or the second.
      const std::string &m = result.message;
      // "not enough memory" is 17 characters. The size is tested first because size() - 17 would
      // wrap around for a shorter message.
      EXPECT_TRUE((m.rfind("mod alpha: ", 0) == 0 || m.rfind("mod bravo: ", 0) == 0) && m.size() > 17 &&
                  m.substr(m.size() - 17) == "not enough memory")
          << k << ": " << m;
    }
    // The failure may also strike in the save, after a load that went well.
    if (!bytes) {
      EXPECT_NE(std::strstr(message, "not enough memory"), nullptr) << k << ": " << message;
    }
    // Past the first pass the slots are installed whatever a live value does.
    EXPECT_TRUE(result.result != 0 || (slot(s.alpha, 0) == "{i1;t}" && slot(s.bravo, 2) == "{}")) << k;
    // An empty slot means that the load stopped before installing the slots, so it must have
    // reported a failure.
    if (slot(s.alpha, 0).empty()) {
      EXPECT_EQ(result.result, -1) << k;
    }
    // Fewer allocations than k were reached, so none was refused in this round: all the places
    // have been tried, and the last round was a plain success.
    if (reached < k) break;
  }
  // Make sure the loop tested something: several allocations were refused in turn, and at least
  // one of them hit the load.
  EXPECT_GT(k, 5u);
  EXPECT_GT(failed_loads, 0);
}

}  // namespace mod_set_test
