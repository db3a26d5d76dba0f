/*
 * Writes savestates from a core and a set of parts, then loads, searches, cuts and alters them to
 * pin down what is accepted and what each refusal says. The container is a 13-byte header, nine
 * bytes of magic and then the version, followed by ten fields, each a four-byte little-endian
 * length and its data: four texts, the core state as field 5 and five blocks as fields 6 to 10.
 * The helpers parts_of, serialize, deserialize and find carry the data through, and field_end
 * gives the offsets at which cases cut or patch it.
 */
#include "game/state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/core_fixtures.h"
#include "support/fake_core.h"

namespace {

using bytes = std::vector<uint8_t>;

// Lets core_ptr destroy its core on each way out of a test, including the early return of a failed
// ASSERT.
struct core_deleter {
  void operator()(kestrin_core *core) const { kestrin_core_destroy(core); }
};
using core_ptr = std::unique_ptr<kestrin_core, core_deleter>;

core_ptr fake_core() {
  const bytes rom = kestrin_fake_core_rom();
  return core_ptr(kestrin_fake_core_create(rom.data(), rom.size(), nullptr, 8192));
}

// The fake core's whole state, to tell whether a load touched it.
bytes core_state(kestrin_core *core) {
  bytes out(kestrin_core_state_size(core));
  EXPECT_EQ(kestrin_core_save_state(core, out.data(), out.size()), 0);
  return out;
}

// Sample data for fields 6 to 10, declared in field order. The zero inside host and the 0xFF in
// text_box would show a block handled as text, and the empty transition covers a field of length
// zero in the midst of filled ones.
struct blocks {
  bytes host{'h', 'o', 's', 't', 0, 'x'};
  bytes mods{'s', 't', 'o', 'r', 'e'};
  bytes transition;  // empty
  bytes compact{'c'};
  bytes text_box{'t', 'b', 0xFF};
};

// The result only points into b and at the three texts, so these must outlive it; a temporary
// blocks object would leave it dangling once the statement ends.
kestrin_state_parts parts_of(const blocks &b, const char *game = "ages", const char *rom = "0123abcd",
                             const char *mods = "mods:none") {
  kestrin_state_parts p{};
  p.game = game;
  p.rom = rom;
  p.mods = mods;
  p.host_state = b.host.data();
  p.host_state_size = b.host.size();
  p.mods_storage = b.mods.data();
  p.mods_storage_size = b.mods.size();
  p.transition = b.transition.data();
  p.transition_size = b.transition.size();
  p.compact_text = b.compact.data();
  p.compact_text_size = b.compact.size();
  p.text_box = b.text_box.data();
  p.text_box_size = b.text_box.size();
  return p;
}

// The writer hands over a heap buffer that the caller frees, so the bytes are copied into a vector
// first. A refusal leaves the pointer null and the size 0, which makes the result empty while the
// EXPECT reports the message.
bytes serialize(kestrin_core *core, const kestrin_state_parts &parts) {
  uint8_t *out = nullptr;
  size_t size = 0;
  char msg[256] = "";
  EXPECT_EQ(kestrin_state_serialize(core, &parts, &out, &size, msg, sizeof msg), 0) << msg;
  bytes data(out, out + size);
  std::free(out);
  return data;
}

// Outcome of one load. host_given is kept apart from host because an empty vector alone could not
// tell a null pointer from a block of length zero.
struct loaded {
  int rc;
  bytes host;
  bool host_given;
  std::string msg;
};

// The parts passed here describe the present game, ROM and mods, which the load compares with the
// texts in the savestate. The host block comes back as a heap copy owned by the caller, and free
// accepts the null pointer that a refusal leaves.
loaded deserialize(kestrin_core *core, const kestrin_state_parts &parts, const bytes &state) {
  uint8_t *host = nullptr;
  size_t host_size = 0;
  char msg[256] = "";
  loaded r{};
  r.rc = kestrin_state_deserialize(core, &parts, state.data(), state.size(), &host, &host_size, msg, sizeof msg);
  r.msg = msg;
  r.host_given = host != nullptr;
  if (host) {
    // The zero lies one past the reported size, so the block can be read as text although its
    // length does not count the terminator.
    EXPECT_EQ(host[host_size], 0) << "the host copy ends with a zero";
    r.host.assign(host, host + host_size);
  }
  std::free(host);
  return r;
}

using finder = int (*)(const uint8_t *, size_t, const uint8_t **, size_t *);
// Index i finds field i + 6, the same order as the members of blocks; the loops over the expected
// data rely on this.
const finder finders[5] = {kestrin_state_host_state, kestrin_state_mods_storage, kestrin_state_transition_state,
                           kestrin_state_compact_text_state, kestrin_state_text_box_state};

struct found {
  int rc;
  bytes data;
  bool pointer;
};
found find(int block, const bytes &state) {  // block 0 = field 6 ... 4 = field 10
  // The pointer and the length start with values no finder would give, so an answer that leaves
  // either one unwritten shows up. Nothing is freed here, unlike the host copy of a load.
  const uint8_t *p = reinterpret_cast<const uint8_t *>(1);
  size_t length = 99;
  found f{};
  f.rc = finders[block](state.data(), state.size(), &p, &length);
  f.pointer = p != nullptr;
  if (p) f.data.assign(p, p + length);
  EXPECT_TRUE(p != nullptr || length == 0);
  return f;
}

// The offset just after field n (1-based) of a whole savestate.
size_t field_end(const bytes &state, int n) {
  // Fields start right after the 13-byte header, so n = 0 gives 13. With \"fake\" as a four-byte
  // first field, n = 1 gives 13 + 4 + 4 = 21. The lengths are followed without a bound check, so
  // the state must contain all n fields.
  size_t pos = 13;
  for (int i = 0; i < n; ++i) {
    // The top byte is widened to uint32_t first: promoted to a signed int, a value of 128 or more
    // shifted by 24 would reach the sign bit.
    const uint32_t length = state[pos] | state[pos + 1] << 8 | state[pos + 2] << 16 | uint32_t{state[pos + 3]} << 24;
    pos += 4 + length;
  }
  return pos;
}

TEST(StateTest, RoundTripOnTheFakeCore) {
  core_ptr core = fake_core();
  kestrin_fake_core *fake = kestrin_fake_core_of(core.get());
  fake->wram[100] = 0x42;
  const blocks b;
  const kestrin_state_parts parts = parts_of(b);
  const bytes state = serialize(core.get(), parts);
  // Taken with the core still as it was saved; the memory byte and the program counter are changed
  // afterwards, so a load that restored nothing could not match it.
  const bytes saved_core = core_state(core.get());
  EXPECT_EQ(std::string(state.begin(), state.begin() + 9), "KESTRINST");
  EXPECT_EQ(state[9], 1);

  fake->wram[100] = 0x43;
  fake->registers.pc = 0x1234;
  const loaded got = deserialize(core.get(), parts, state);
  ASSERT_EQ(got.rc, 0) << got.msg;
  EXPECT_EQ(core_state(core.get()), saved_core);
  EXPECT_EQ(got.host, b.host);

  const bytes *expected[5] = {&b.host, &b.mods, &b.transition, &b.compact, &b.text_box};
  for (int i = 0; i < 5; ++i) {
    const found f = find(i, state);
    EXPECT_EQ(f.rc, 0) << i;
    EXPECT_EQ(f.data, *expected[i]) << i;
    // An empty block is reported as success with a null pointer, which callers have to tell apart
    // from the -1 of a damaged savestate.
    EXPECT_EQ(f.pointer, !expected[i]->empty()) << i;
  }
  char version[32], game[32], rom[32], mods[32];
  EXPECT_EQ(kestrin_state_core_version(state.data(), state.size(), version, sizeof version), 0);
  EXPECT_STREQ(version, "fake");
  EXPECT_EQ(kestrin_state_game(state.data(), state.size(), game, sizeof game, rom, sizeof rom), 0);
  EXPECT_STREQ(game, "ages");
  EXPECT_STREQ(rom, "0123abcd");
  EXPECT_EQ(kestrin_state_mods(state.data(), state.size(), mods, sizeof mods), 0);
  EXPECT_STREQ(mods, "mods:none");
}

TEST(StateTest, EmptyBlocksAndTexts) {
  core_ptr core = fake_core();
  // Every pointer is null and every size 0, which the writer takes as empty texts and blocks.
  kestrin_state_parts parts{};
  const bytes state = serialize(core.get(), parts);
  // Empty fields are still written, each as a length of zero, so the file has all ten and ends
  // exactly after the last.
  EXPECT_EQ(state.size(), field_end(state, 10));
  const loaded got = deserialize(core.get(), parts, state);
  ASSERT_EQ(got.rc, 0) << got.msg;
  EXPECT_FALSE(got.host_given);
  for (int i = 0; i < 5; ++i) {
    const found f = find(i, state);
    EXPECT_EQ(f.rc, 0);
    EXPECT_FALSE(f.pointer);
  }
  char game[8] = "x", rom[8] = "x";
  EXPECT_EQ(kestrin_state_game(state.data(), state.size(), game, sizeof game, rom, sizeof rom), 0);
  EXPECT_STREQ(game, "");
  EXPECT_STREQ(rom, "");
}

TEST(StateTest, FileEndingAfterFieldSixIsWhole) {
  core_ptr core = fake_core();
  const blocks b;
  const kestrin_state_parts parts = parts_of(b);
  const bytes state = serialize(core.get(), parts);

  // The cut falls on a field boundary, so no length promises data that is lacking. The finders for
  // fields 7 to 10 then answer 0 with a null pointer, the same as for empty blocks.
  const bytes six(state.begin(), state.begin() + static_cast<long>(field_end(state, 6)));
  EXPECT_EQ(deserialize(core.get(), parts, six).rc, 0);
  EXPECT_EQ(find(0, six).data, b.host);
  for (int i = 1; i < 5; ++i) {
    const found f = find(i, six);
    EXPECT_EQ(f.rc, 0) << i;
    EXPECT_FALSE(f.pointer) << i;
  }
  // Ending cleanly after a later field: the fields up to it come back, the rest empty.
  const bytes eight(state.begin(), state.begin() + static_cast<long>(field_end(state, 8)));
  EXPECT_EQ(deserialize(core.get(), parts, eight).rc, 0);
  EXPECT_EQ(find(1, eight).data, b.mods);
  EXPECT_EQ(find(2, eight).rc, 0);
  EXPECT_EQ(find(3, eight).rc, 0);
  EXPECT_FALSE(find(3, eight).pointer);
}

// A file cut inside one of fields 7 to 10 (or inside a field's length) is damaged, not shorter: it loads nowhere,
// the core as it was, and no finder answers for it. What follows the tenth field is not read.
TEST(StateTest, ACutInsideALaterFieldIsDamage) {
  core_ptr core = fake_core();
  blocks b;
  // The shared sample leaves this block empty; six bytes give field 8 data that can be cut in the
  // middle.
  b.transition = {1, 2, 3, 4, 5, 6};
  const kestrin_state_parts parts = parts_of(b);
  const bytes state = serialize(core.get(), parts);
  // Changed after the save, so that even a load that restored the core and then failed would be
  // seen in the comparison at the end.
  kestrin_fake_core_of(core.get())->wram[7] = 0x99;
  const bytes before = core_state(core.get());
  std::vector<std::pair<std::string, bytes>> damaged;
  for (int field = 7; field <= 10; ++field) {
    const size_t start = field_end(state, field - 1), end = field_end(state, field);
    // Two cuts fall inside the length, one in the middle of the data and one a byte before the
    // end. For field 8, with 4 + 6 bytes, they lie 1, 3, 7 and 9 bytes after its start.
    for (const size_t cut : {start + 1, start + 3, start + 4 + (end - start - 4) / 2, end - 1}) {
      // A cut on either boundary would be a whole, shorter savestate and not damage, as the middle
      // cut of an empty field would be.
      if (cut <= start || cut >= end) continue;
      damaged.emplace_back("field " + std::to_string(field) + " cut at " + std::to_string(cut),
                           bytes(state.begin(), state.begin() + static_cast<long>(cut)));
    }
  }
  for (const auto &[what, data] : damaged) {
    const loaded got = deserialize(core.get(), parts, data);
    EXPECT_EQ(got.rc, -1) << what;
    EXPECT_EQ(got.msg, "the savestate is truncated") << what;
    EXPECT_FALSE(got.host_given) << what;
    // Finders for blocks that lie complete before the cut refuse too: the container is judged as a
    // whole before a part is handed out.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(find(i, data).rc, -1) << what << " finder " << i;
    char msg[256] = "";
    EXPECT_EQ(kestrin_state_check(data.data(), data.size(), &parts, msg, sizeof msg), -1) << what;
    EXPECT_STREQ(msg, "the savestate is truncated") << what;
  }
  EXPECT_EQ(core_state(core.get()), before);
  bytes longer = state;
  longer.push_back(0);
  EXPECT_EQ(deserialize(core.get(), parts, longer).rc, 0);
  EXPECT_EQ(find(4, longer).data, b.text_box);
}

// The checks a load runs before anything changes: the header's and the cut's sentences, then the game and the
// ROM; the core version and the set of mods and options are the deserializer's.
TEST(StateTest, TheCheckBeforeALoadComparesTheGameAndTheRom) {
  core_ptr core = fake_core();
  const blocks b;
  const bytes state = serialize(core.get(), parts_of(b, "ages", "aaaa", "x"));
  bytes version_two = state;
  version_two[9] = 2;
  struct row {
    const char *name;
    bytes data;
    kestrin_state_parts parts;
    int rc;
    const char *sentence;
  };
  // The first row differs in its mods text and still passes, since that comparison is left to the
  // load. The row with another game differs in its ROM as well, yet the sentence names the game,
  // which fixes the order of the two comparisons.
  const row rows[] = {
      {"whole", state, parts_of(b, "ages", "aaaa", "other"), 0, ""},
      {"8 bytes", bytes(state.begin(), state.begin() + 8), parts_of(b, "ages", "aaaa", "x"), -1,
       "not a savestate of The Kestrin Project"},
      {"version 2", version_two, parts_of(b, "ages", "aaaa", "x"), -1, "the savestate has another format version"},
      {"cut in field 5", bytes(state.begin(), state.begin() + static_cast<long>(field_end(state, 4) + 6)),
       parts_of(b, "ages", "aaaa", "x"), -1, "the savestate is truncated"},
      {"another game", state, parts_of(b, "seasons", "bbbb", "x"), -1,
       "the savestate was made with another game (ages, now seasons)"},
      {"another ROM", state, parts_of(b, "ages", "bbbb", "x"), -1,
       "the savestate was made with another ROM (aaaa, now bbbb)"},
  };
  for (const row &r : rows) {
    char msg[256] = "";
    EXPECT_EQ(kestrin_state_check(r.data.data(), r.data.size(), &r.parts, msg, sizeof msg), r.rc) << r.name;
    EXPECT_STREQ(msg, r.sentence) << r.name;
  }
  char msg[256] = "";
  EXPECT_EQ(kestrin_state_text_differs("set of mods and gameplay options", "guide@1", "guide@1", msg, sizeof msg), 0);
  // An empty text is worded as \"none\" in the sentence, so the user is not shown a blank.
  EXPECT_EQ(kestrin_state_text_differs("set of mods and gameplay options", "guide@1", "", msg, sizeof msg), -1);
  EXPECT_STREQ(msg, "the savestate was made with another set of mods and gameplay options (guide@1, now none)");
}

// Every cut before the end of field 6 is refused as truncated (after the header), leaves the core as it was
// and makes every finder answer -1.
TEST(StateTest, EveryCutBeforeFieldSixEndIsTruncated) {
  core_ptr core = fake_core();
  const blocks b;
  const kestrin_state_parts parts = parts_of(b);
  const bytes state = serialize(core.get(), parts);
  kestrin_fake_core_of(core.get())->wram[7] = 0x99;
  const bytes before = core_state(core.get());
  const size_t six_end = field_end(state, 6);
  // Starts at 9 because a shorter prefix lacks part of the magic and gets another sentence. It
  // stops one short of the end of field 6, where the file becomes whole.
  for (size_t cut = 9; cut < six_end; ++cut) {
    // Skip the long core state field except near its ends.
    if (cut > field_end(state, 4) + 64 && cut < field_end(state, 5) - 64) continue;
    const bytes prefix(state.begin(), state.begin() + static_cast<long>(cut));
    const loaded got = deserialize(core.get(), parts, prefix);
    EXPECT_EQ(got.rc, -1) << cut;
    EXPECT_EQ(got.msg, "the savestate is truncated") << cut;
    EXPECT_FALSE(got.host_given);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(find(i, prefix).rc, -1) << cut << " finder " << i;
  }
  EXPECT_EQ(core_state(core.get()), before);
}

TEST(StateTest, HeaderSentences) {
  core_ptr core = fake_core();
  const blocks b;
  const kestrin_state_parts parts = parts_of(b);
  const bytes state = serialize(core.get(), parts);
  const bytes before = core_state(core.get());
  bytes wrong_magic = state;
  wrong_magic[3] = 'X';
  bytes version_two = state;
  version_two[9] = 2;
  struct row {
    const char *name;
    bytes data;
    const char *sentence;
  };
  // Up to 8 bytes the magic cannot be complete, so the data is not taken for a savestate at all;
  // from 9 to 12 the version is cut short. A header of 13 bytes is complete but has no fields, and
  // so is truncated as well.
  const row rows[] = {
      {"empty", {}, "not a savestate of The Kestrin Project"},
      {"8 bytes", bytes(state.begin(), state.begin() + 8), "not a savestate of The Kestrin Project"},
      {"wrong magic", wrong_magic, "not a savestate of The Kestrin Project"},
      {"magic only", bytes(state.begin(), state.begin() + 9), "the savestate is truncated"},
      {"12 bytes", bytes(state.begin(), state.begin() + 12), "the savestate is truncated"},
      {"version 2", version_two, "the savestate has another format version"},
      {"header only", bytes(state.begin(), state.begin() + 13), "the savestate is truncated"},
  };
  for (const row &r : rows) {
    const loaded got = deserialize(core.get(), parts, r.data);
    EXPECT_EQ(got.rc, -1) << r.name;
    EXPECT_EQ(got.msg, r.sentence) << r.name;
    EXPECT_EQ(find(0, r.data).rc, -1) << r.name;
    // Filled beforehand to show that a failing reader empties the buffer, so a caller that ignores
    // the result does not print old text.
    char text[16] = "x";
    EXPECT_EQ(kestrin_state_core_version(r.data.data(), r.data.size(), text, sizeof text), -1) << r.name;
    EXPECT_STREQ(text, "");
  }
  EXPECT_EQ(core_state(core.get()), before);
}

TEST(StateTest, DifferenceSentences) {
  core_ptr core = fake_core();
  const blocks b;
  const bytes state = serialize(core.get(), parts_of(b, "ages", "aaaa", ""));
  const bytes before = core_state(core.get());
  struct row {
    kestrin_state_parts parts;
    const char *sentence;
  };
  // Each row changes one text and keeps the others equal, so the sentence can only come from that
  // one. Empty texts are tried on both sides: as the present game and as the saved mods.
  const row rows[] = {
      {parts_of(b, "seasons", "aaaa", ""), "the savestate was made with another game (ages, now seasons)"},
      {parts_of(b, "", "aaaa", ""), "the savestate was made with another game (ages, now none)"},
      {parts_of(b, "ages", "bbbb", ""), "the savestate was made with another ROM (aaaa, now bbbb)"},
      {parts_of(b, "ages", "aaaa", "x"),
       "the savestate was made with another set of mods and gameplay options (none, now x)"},
  };
  for (const row &r : rows) {
    const loaded got = deserialize(core.get(), r.parts, state);
    EXPECT_EQ(got.rc, -1);
    EXPECT_EQ(got.msg, r.sentence);
  }
  EXPECT_EQ(core_state(core.get()), before);

  // Texts compare up to a zero byte.
  const char with_zero[] = "ages\0tail";
  EXPECT_EQ(deserialize(core.get(), parts_of(b, with_zero, "aaaa", ""), state).rc, 0);
}

TEST(StateTest, OtherCoreVersion) {
  if (!kestrin_core_kind_available(kestrin_core_kind_mgba)) GTEST_SKIP() << "no mGBA in this build";
  core_ptr fake = fake_core();
  const blocks b;
  // The same parts serve for the save and the load, so game, ROM and mods agree and the core
  // version is the only text left to differ.
  const kestrin_state_parts parts = parts_of(b);
  const bytes state = serialize(fake.get(), parts);
  const bytes rom = kestrin::test::busy_rom();
  kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
  core_ptr mgba(kestrin_core_create(rom.data(), rom.size(), &options));
  ASSERT_TRUE(mgba);
  const loaded got = deserialize(mgba.get(), parts, state);
  EXPECT_EQ(got.msg, std::string("the savestate was made with another core version (fake, now ") +
                         kestrin_core_version_mgba + ")");
}

TEST(StateTest, CoreRefusalAndOversizedFields) {
  core_ptr core = fake_core();
  const blocks b;
  const kestrin_state_parts parts = parts_of(b);
  bytes state = serialize(core.get(), parts);
  bytes refused = state;
  // Skipping the four length bytes of field 5 lands on the first byte of the core state. The
  // container stays whole and its texts match, so the refusal has to come from the core itself.
  refused[field_end(state, 4) + 4] ^= 0xFF;  // the fake's marker byte
  const loaded got = deserialize(core.get(), parts, refused);
  EXPECT_EQ(got.msg, "the core refused the guest state");
  // Field 6 is intact, but the host block is given out only when the core has taken its state;
  // otherwise the host could move on without the guest.
  EXPECT_FALSE(got.host_given);

  // A field length of 64 MiB + 1 is broken even when the file is that long.
  bytes huge(state.begin(), state.begin() + static_cast<long>(field_end(state, 5)));
  const uint32_t length = 67108865;
  // 67108865 is 0x04000001, written as 01 00 00 04.
  for (int i = 0; i < 4; ++i) huge.push_back(static_cast<uint8_t>(length >> (8 * i)));
  // Supplies all the promised bytes, about 64 MiB of them, so that the length limit and not a lack
  // of data causes the refusal.
  huge.resize(huge.size() + length, 0);
  EXPECT_EQ(deserialize(core.get(), parts, huge).msg, "the savestate is truncated");
  EXPECT_EQ(find(0, huge).rc, -1);
}

TEST(StateTest, WriterRefusesPartsOver64MiB) {
  core_ptr core = fake_core();
  const uint8_t one = 1;
  kestrin_state_parts parts{};
  parts.text_box = &one;  // never read: the length is refused first
  parts.text_box_size = 67108865;
  // A pointer and a size that are plainly not results, to show that a refusal resets both and
  // leaves the caller nothing to free.
  uint8_t *out = reinterpret_cast<uint8_t *>(1);
  size_t size = 7;
  char msg[256] = "";
  EXPECT_EQ(kestrin_state_serialize(core.get(), &parts, &out, &size, msg, sizeof msg), -1);
  EXPECT_STREQ(msg, "a savestate part is larger than 64 MiB");
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0u);
}

// Each field is held to its bound for the cores built in, so that every savestate written is one the readers
// take: the blocks at their bounds make a file within the read bound, one byte more is refused.
TEST(StateTest, WriterHoldsEachFieldToItsBound) {
  core_ptr core = fake_core();
  // All the blocks below point into this one buffer. It has one byte more than the largest mods
  // storage, and the other blocks' limit must not be above that size, or the accepted write would
  // read past its end.
  const std::vector<uint8_t> block(kestrin_state_mods_limit + 1, 0x42);
  const std::string text(kestrin_state_text_limit, 'm');
  kestrin_state_parts full{};
  full.game = text.c_str();
  full.rom = text.c_str();
  full.mods = text.c_str();
  full.mods_storage = block.data();
  full.mods_storage_size = kestrin_state_mods_limit;
  // Walks pointer-and-size member pairs of full, setting the four blocks that share one limit; the
  // mods storage has its own.
  for (auto [data, size] :
       {std::pair{&full.host_state, &full.host_state_size}, std::pair{&full.transition, &full.transition_size},
        std::pair{&full.compact_text, &full.compact_text_size}, std::pair{&full.text_box, &full.text_box_size}}) {
    *data = block.data();
    *size = kestrin_state_block_limit;
  }
  uint8_t *out = nullptr;
  size_t size = 0;
  char msg[256] = "";
  ASSERT_EQ(kestrin_state_serialize(core.get(), &full, &out, &size, msg, sizeof msg), 0) << msg;
  std::free(out);
  EXPECT_LE(size, kestrin_state_file_limit);
  EXPECT_LT(kestrin_state_file_limit, 3u * 1048576u);

  const std::string longer(kestrin_state_text_limit + 1, 'm');
  // Takes the parts by value and presets out, so that each call has to clear it anew. The sentence
  // differs from the one for parts over 64 MiB, which is a separate, higher limit.
  const auto refused = [&](kestrin_state_parts parts) {
    out = reinterpret_cast<uint8_t *>(1);
    const int rc = kestrin_state_serialize(core.get(), &parts, &out, &size, msg, sizeof msg);
    return rc == -1 && out == nullptr && std::string(msg) == "a savestate part is larger than a savestate may hold";
  };
  kestrin_state_parts over = full;
  over.mods = longer.c_str();
  EXPECT_TRUE(refused(over));
  // Starting again from the full parts undoes the previous excess, so that one field alone is over
  // its limit in each case.
  over = full;
  over.mods_storage_size = kestrin_state_mods_limit + 1;
  EXPECT_TRUE(refused(over));
  over = full;
  over.text_box_size = kestrin_state_block_limit + 1;
  EXPECT_TRUE(refused(over));
}

TEST(StateTest, TextReadersNeedRoom) {
  core_ptr core = fake_core();
  const blocks b;
  const bytes state = serialize(core.get(), parts_of(b, "ages", "0123456789", "m"));
  // The text \"fake\" needs four characters and a zero: one buffer is a byte too small, the other
  // fits exactly.
  char small[4] = "x", room[5];
  EXPECT_EQ(kestrin_state_core_version(state.data(), state.size(), small, 4), -1);  // "fake" needs 5
  EXPECT_EQ(kestrin_state_core_version(state.data(), state.size(), room, 5), 0);
  EXPECT_STREQ(room, "fake");
  char game[16], rom[16];
  EXPECT_EQ(kestrin_state_game(state.data(), state.size(), game, 0, rom, sizeof rom), -1);
  EXPECT_EQ(kestrin_state_game(state.data(), state.size(), game, sizeof game, rom, 10), -1);
  // The game text had room, but the ROM's ten digits need 11 bytes and got 10. The reader fails as
  // a whole and leaves no half answer behind.
  EXPECT_STREQ(game, "");
  EXPECT_EQ(kestrin_state_game(state.data(), state.size(), game, sizeof game, rom, 11), 0);
  EXPECT_STREQ(rom, "0123456789");
  EXPECT_EQ(kestrin_state_mods(state.data(), state.size(), small, 1), -1);
  EXPECT_EQ(kestrin_state_mods(state.data(), state.size(), small, 2), 0);
  EXPECT_STREQ(small, "m");
  // Field 4 must be whole for the mods reader; fields 5 and 6 need not be.
  const bytes four(state.begin(), state.begin() + static_cast<long>(field_end(state, 4)));
  EXPECT_EQ(kestrin_state_mods(four.data(), four.size(), small, 2), 0);
  // One byte short of the end of field 4: the mods reader fails, while the game reader, whose
  // fields lie before it, still answers. Text readers thus need the file only as far as their own
  // fields.
  const bytes three(state.begin(), state.begin() + static_cast<long>(field_end(state, 4) - 1));
  EXPECT_EQ(kestrin_state_mods(three.data(), three.size(), small, 2), -1);
  EXPECT_EQ(kestrin_state_game(three.data(), three.size(), game, sizeof game, rom, sizeof rom), 0);
}

// One real round trip: the game after a load runs on exactly as it did after the save.
TEST(StateTest, RoundTripOnMgba) {
  if (!kestrin_core_kind_available(kestrin_core_kind_mgba)) GTEST_SKIP() << "no mGBA in this build";
  const bytes rom = kestrin::test::busy_rom();
  ASSERT_FALSE(rom.empty());
  kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
  core_ptr core(kestrin_core_create(rom.data(), rom.size(), &options));
  ASSERT_TRUE(core);
  for (int i = 0; i < 30; ++i) kestrin_core_run_frame(core.get());
  const blocks b;
  const kestrin_state_parts parts = parts_of(b);
  const bytes state = serialize(core.get(), parts);

  // Runs 17 frames and then copies work RAM and picture into the caller's vectors. Copies are
  // needed because the core goes on running in the same memory before the two results are
  // compared.
  auto run_and_capture = [&](bytes *wram, std::vector<uint32_t> *pixels) {
    for (int i = 0; i < 17; ++i) kestrin_core_run_frame(core.get());
    uint64_t size = 0;
    const uint8_t *memory = kestrin_core_memory(core.get(), kestrin_core_region_wram, &size, nullptr);
    wram->assign(memory, memory + size);
    const uint32_t *p = kestrin_core_pixels(core.get());
    pixels->assign(p, p + kestrin_core_width * kestrin_core_height);
  };
  bytes wram_first, wram_again;
  std::vector<uint32_t> pixels_first, pixels_again;
  run_and_capture(&wram_first, &pixels_first);
  // The first capture has taken the core 17 frames past the save. The load brings it back, so the
  // second capture replays the same frames; any part of the machine left unrestored could make the
  // two differ.
  const loaded got = deserialize(core.get(), parts, state);
  ASSERT_EQ(got.rc, 0) << got.msg;
  EXPECT_EQ(got.host, b.host);
  run_and_capture(&wram_again, &pixels_again);
  EXPECT_EQ(wram_again, wram_first);
  EXPECT_EQ(pixels_again, pixels_first);
}

}  // namespace

namespace {

// The savestate with its core state (field 5) one byte short, the container written again around it (whole).
bytes with_core_state_short(const bytes &state) {
  const size_t at = field_end(state, 4);
  const uint32_t length = state[at] | state[at + 1] << 8 | state[at + 2] << 16 | uint32_t{state[at + 3]} << 24;
  bytes out(state.begin(), state.begin() + static_cast<long>(at));
  // The new length is one less, matching the data copied below, so the fields after it still line
  // up: a state of 100 bytes is written as 99 and its last byte dropped. A core state of length
  // zero would wrap here, so the input must have one.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((length - 1) >> (8 * i)));
  out.insert(out.end(), state.begin() + static_cast<long>(at + 4),
             state.begin() + static_cast<long>(at + 4 + length - 1));
  out.insert(out.end(), state.begin() + static_cast<long>(at + 4 + length), state.end());
  return out;
}

// A core made for the check loads the core state: a whole one is taken, a short one or a file cut inside it
// refused, and a kind no core can be made of answers that it cannot check.
TEST(StateTest, TheCoreStateIsLoadedByACoreMadeForTheCheck) {
  const bytes rom = kestrin::test::busy_rom();
  const blocks b;
  const kestrin_state_parts parts = parts_of(b);
  // Counts the cores tried; without the check at the end, a build with neither kind would pass
  // having tested nothing.
  int kinds = 0;
  for (const int32_t kind : {kestrin_core_kind_sameboy, kestrin_core_kind_mgba}) {
    if (!kestrin_core_kind_available(kind)) continue;
    ++kinds;
    SCOPED_TRACE(kind);
    kestrin_core_options options{0, 0, kind, 0};
    core_ptr core(kestrin_core_create(rom.data(), rom.size(), &options));
    ASSERT_TRUE(core);
    for (int i = 0; i < 30; ++i) kestrin_core_run_frame(core.get());
    const bytes state = serialize(core.get(), parts);
    const uint8_t *part = nullptr;
    size_t length = 0;
    EXPECT_EQ(kestrin_state_core_state(state.data(), state.size(), &part, &length), 0);
    EXPECT_EQ(length, kestrin_core_state_size(core.get()));
    // There are three answers: 1 when a core takes the state, 0 when the state is refused, and -1
    // when no core can be made to try it.
    EXPECT_EQ(kestrin_state_core_loads(state.data(), state.size(), kind, rom.data(), rom.size()), 1);
    const bytes short_one = with_core_state_short(state);
    EXPECT_EQ(find(0, short_one).rc, 0);  // the container is whole
    // The finder has just accepted this container, so only loading the state into a core can show
    // that it is a byte short.
    EXPECT_EQ(kestrin_state_core_loads(short_one.data(), short_one.size(), kind, rom.data(), rom.size()), 0);
    // Ends 100 bytes after field 4: the four length bytes of field 5 and 96 bytes of its data.
    const bytes cut(state.begin(), state.begin() + static_cast<long>(field_end(state, 4) + 100));
    EXPECT_EQ(kestrin_state_core_loads(cut.data(), cut.size(), kind, rom.data(), rom.size()), 0);
    // Both calls pass a good savestate, so -1 stems from the core that cannot be made, once for
    // its kind and once for a ROM of only 100 bytes. Answering 0 would blame the savestate.
    EXPECT_EQ(kestrin_state_core_loads(state.data(), state.size(), 7, rom.data(), rom.size()), -1);
    EXPECT_EQ(kestrin_state_core_loads(state.data(), state.size(), kind, rom.data(), 100), -1);
  }
  EXPECT_GT(kinds, 0);
}

}  // namespace
