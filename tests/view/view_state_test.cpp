// The view's savestate block on views of the fake core: its sizes and records, the lengths and tags it
// accepts, the surface sentences, the camera profiles it restores under, and what a load forgets.
#include "view/view_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "game/bytes.h"
#include "support/camera_model.h"
#include "support/fake_guest.h"
#include "view/view.h"

namespace view_state_test {
namespace {

using kestrin::test::FakeGuest;
using Block = std::vector<uint8_t>;
using Record = std::array<uint8_t, kestrin_e11_record_size>;

// A view of the fake core at a size and camera profile whose camera holds walked axis states, in the epoch its
// observer gives the fake's game (the overworld's first room counted).
struct BlockView {
  // The horizontal axis walks the given number of frames and the vertical half as many, so with
  // the default of 20 the two states have followed frames 20 and 10. Several tests give the view
  // that loads a smaller number, so that its states differ from the block's and a refused load can
  // be told from one that took effect.
  BlockView(uint32_t width, uint32_t height, uint32_t profile = 1, int frames = 20) {
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    // Both dimensions travel in one 64-bit value, the height in the upper 32 bits and the width in
    // the lower. The height is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    kestrin_enhanced_view_set_size(view, uint64_t{height} << 32 | width);
    kestrin_enhanced_view_set_camera_profile(view, profile);
    // Read after the profile is set, because the states are walked from this configuration and
    // their records carry its digest. It is a copy, so setting the camera's states below cannot
    // alter it.
    const kestrin_e11_config config = *kestrin_enhanced_camera_config(camera());
    const uint64_t epoch = kestrin::test::e11_observed_epoch;
    const kestrin_e11_state h = kestrin::test::e11_walked(config, frames, epoch);
    const kestrin_e11_state v = kestrin::test::e11_walked(config, frames / 2, epoch, "ages-y");
    kestrin_enhanced_camera_set_state(camera(), &h, &v);
  }
  // The destructor's body runs before the members are destroyed, so the view stops while the fake
  // core and guest held in g still exist.
  ~BlockView() { kestrin_enhanced_view_stop(view); }
  kestrin_enhanced_camera *camera() const { return kestrin_enhanced_view_camera(view); }
  // The buffer of 1024 bytes has room for the longest block expected here, 644, and is then cut to
  // the length written. A failed save marks the test as failed without stopping it; the failing
  // saves tested below report a length of 0, which would give an empty block here.
  Block save() const {
    Block block(1024);
    size_t length = 0;
    EXPECT_EQ(kestrin_enhanced_view_save_state(view, block.data(), block.size(), &length), 0);
    block.resize(length);
    return block;
  }
  int load(const Block &block) const { return kestrin_enhanced_view_load_state(view, block.data(), block.size()); }
  Record horizontal() const { return record_of(kestrin_enhanced_camera_state(camera())); }
  Record vertical() const { return record_of(kestrin_enhanced_camera_state_vertical(camera())); }
  // States are compared through the 306-byte record that a block stores, so struct padding plays
  // no part in the comparison.
  static Record record_of(const kestrin_e11_state *s) {
    Record r{};
    EXPECT_EQ(kestrin_e11_state_record(s, r.data()), 0);
    return r;
  }
  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
};

// The length of 4 is given because no terminating zero follows a tag in the block; at least four
// bytes must lie at the offset.
std::string tag_at(const Block &b, size_t at) { return std::string(reinterpret_cast<const char *>(&b[at]), 4); }
uint32_t le16_at(const Block &b, size_t at) { return b[at] | b[at + 1] << 8; }
// The upper half is unsigned when it is shifted, so it can reach bit 31 without signed overflow:
// four bytes of 0xFF give 0xFFFFFFFF, the form in which a count of -1 appears.
uint32_t le32_at(const Block &b, size_t at) { return le16_at(b, at) | le16_at(b, at + 2) << 16; }

// The static array keeps the returned digest alive after the call. The profile is also the index,
// so it must be below 4, and a repeated call fills the same entry again. The tests compare these
// digests with views 256 wide, which is the width passed here.
const char *digest_of(uint32_t profile) {
  static std::array<kestrin_e11_config, 4> configs{};
  kestrin_e11_config_make(profile, 256, &configs[profile]);
  return configs[profile].digest;
}

// The layout adds up as two records of 306 bytes (612), LOOP with two 32-bit counts (624), SIZE
// with two 16-bit dimensions (8 more) and SHOW with two 32-bit offsets (12 more). Without SIZE
// that is 636, with it 644. The 213x160 case shows that SIZE is left out for exactly 256x144 and
// not for a near view of another shape.
TEST(ViewStateTest, Writes636BytesAt256x144And644WithItsSizeOtherwise) {
  struct Case {
    uint32_t width, height;
    size_t length, show_at;
  };
  for (const Case &c : {Case{256, 144, 636, 624}, Case{480, 270, 644, 632}, Case{213, 160, 644, 632}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    BlockView v(c.width, c.height);
    // One axis has a valid offset of -3 and the other none, so that both forms of a SHOW value are
    // seen: the offset in two's complement, and 0x80000000 standing for an offset that is not
    // valid.
    kestrin_enhanced_shown_offset h{1, -3, 0, 0, 0, 0}, none{};
    kestrin_enhanced_camera_set_shown_offsets(v.camera(), &h, &none);
    // One positive and one negative count: the row of -1 must come back as 0xFFFFFFFF, which a
    // count stored without its sign would not give.
    v.view->observer.screen_column = 2;
    v.view->observer.screen_row = -1;
    const Block b = v.save();
    ASSERT_EQ(b.size(), c.length);
    EXPECT_EQ(tag_at(b, 0), "E11S");
    EXPECT_EQ(tag_at(b, 306), "E11S");
    EXPECT_EQ(std::memcmp(b.data(), v.horizontal().data(), 306), 0);
    EXPECT_EQ(std::memcmp(b.data() + 306, v.vertical().data(), 306), 0);
    EXPECT_EQ(tag_at(b, 612), "LOOP");
    EXPECT_EQ(le32_at(b, 616), 2u);
    EXPECT_EQ(le32_at(b, 620), 0xFFFFFFFFu);
    if (c.length == 644) {
      EXPECT_EQ(tag_at(b, 624), "SIZE");
      EXPECT_EQ(le16_at(b, 628), c.width);
      EXPECT_EQ(le16_at(b, 630), c.height);
    }
    EXPECT_EQ(tag_at(b, c.show_at), "SHOW");
    EXPECT_EQ(le32_at(b, c.show_at + 4), static_cast<uint32_t>(-3));
    EXPECT_EQ(le32_at(b, c.show_at + 8), 0x80000000u);
    // The 256x144 block has no SIZE part, yet its surface is still reported: a well-formed block
    // without the tag stands for 256x144.
    uint32_t w = 0, hh = 0;
    kestrin_enhanced_view_state_surface(b.data(), b.size(), &w, &hh);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(hh, c.height);
    // One byte too few for the block. The length starts at 99 so that the 0 expected afterwards
    // must have been written by the failing save, and a caller that ignores the result does not
    // take a stale length for a block.
    Block small(c.length - 1);
    size_t length = 99;
    EXPECT_EQ(kestrin_enhanced_view_save_state(v.view, small.data(), small.size(), &length), -1);
    EXPECT_EQ(length, 0u);
  }
}

TEST(ViewStateTest, ALoadRestoresTheCameraAndForgetsTheEarlierFrames) {
  // The loading view has walked 3 frames instead of 20, so equal records after the load can only
  // come from the block.
  BlockView from(480, 270), into(480, 270, 1, 3);
  // The epochs and restarts in these offsets are 0 on purpose. SHOW stores nothing but validity
  // and offset, so after the load the other two are expected from the restored axis states.
  const kestrin_enhanced_shown_offset h{1, 4, 0, 0, 1, 99}, vv{1, -2, 0, 0, -1, 50};
  kestrin_enhanced_camera_set_shown_offsets(from.camera(), &h, &vv);
  from.view->observer.screen_column = -1;
  from.view->observer.screen_row = 3;
  // From here to the load the view gets values of an earlier game, nonzero so that each reset can
  // be seen. The learnt routing and the subpixel switch are the two that must survive.
  into.view->frame = 9999;
  into.view->observer.group = 5;
  into.view->observer.room_counter = 700;
  into.view->composed.busy_last = 1;
  into.view->composed.busy_before = 1;
  into.view->composed.last_world = 1;
  into.view->mode.band_source = 1;
  into.view->map.left_hold = 1;
  into.view->map.remembered = 1;
  into.view->map.routing[0][3] = 2;  // learnt routing stays
  into.view->phase.previous_dy = -1;
  into.view->subpixel.on = 1;
  into.view->subpixel.seen = 1;
  into.view->subpixel.last_frame = 20;  // the frame before the restored one: no gap but for the forgetting
  into.view->subpixel.hold = 50;
  into.view->subpixel.last_band_shift_x = 90;
  into.view->subpixel.layer_active = 1;
  into.view->subpixel.layer_shift_y = -40;
  ASSERT_EQ(into.load(from.save()), 0);
  EXPECT_EQ(into.horizontal(), from.horizontal());
  EXPECT_EQ(into.vertical(), from.vertical());
  const kestrin_e11_state &s = *kestrin_enhanced_camera_state(into.camera());
  kestrin_enhanced_shown_offset oh{}, ov{};
  kestrin_enhanced_camera_shown_offsets(into.camera(), &oh, &ov);
  EXPECT_EQ(oh.valid, 1);
  EXPECT_EQ(oh.offset, 4);
  EXPECT_EQ(oh.epoch, s.epoch);
  EXPECT_EQ(oh.restarts, s.restarts);
  EXPECT_EQ(ov.valid, 1);
  EXPECT_EQ(ov.offset, -2);
  EXPECT_EQ(ov.epoch, kestrin_enhanced_camera_state_vertical(into.camera())->epoch);
  EXPECT_EQ(into.view->frame, 21u);  // the horizontal state followed frame 20
  const kestrin_enhanced_observer &ob = into.view->observer;
  // An epoch is eight times the room counter plus a remainder below 8, so the fake's epoch of 8
  // gives counter 1 in place of the 700 set above. The group goes back from 5 to 0 along with it.
  EXPECT_EQ(ob.room_counter, s.epoch / 8);
  EXPECT_EQ(ob.group, 0);
  EXPECT_EQ(ob.band_width, 480u);
  EXPECT_EQ(ob.screen_column, -1);
  EXPECT_EQ(ob.screen_row, 3);
  // The step counter must agree with the restored room counter, or the observer would hold steps
  // that belong to a room of the game before the load.
  EXPECT_EQ(ob.steps_counter, ob.room_counter);
  EXPECT_EQ(into.view->composed.busy_last, 0u);
  EXPECT_EQ(into.view->composed.busy_before, 0u);
  EXPECT_EQ(into.view->composed.last_world, 0u);
  EXPECT_EQ(into.view->mode.band_source, 0u);
  EXPECT_EQ(into.view->map.left_hold, 0u);
  EXPECT_EQ(into.view->map.remembered, 0u);
  EXPECT_EQ(into.view->map.routing[0][3], 2);
  EXPECT_EQ(into.view->phase.previous_dy, 0);
  const kestrin_subpixel_state &sub = into.view->subpixel;
  // The switch itself is kept through the load, while the hold, the shifts and the seen mark
  // gathered from earlier frames go back to zero.
  EXPECT_EQ(sub.on, 1);
  EXPECT_EQ(sub.seen, 0);
  EXPECT_EQ(sub.hold, 0);
  EXPECT_EQ(sub.last_band_shift_x, 0);
  EXPECT_EQ(sub.layer_active, 0);
  EXPECT_EQ(sub.layer_shift_y, 0);
}

TEST(ViewStateTest, A306ByteBlockRestoresTheHorizontalAxisAndStartsTheVerticalAfresh) {
  BlockView from(256, 144), into(256, 144, 1, 5);
  Block b = from.save();
  // Cutting the block after its first record leaves no vertical state, no loop counts and no shown
  // offsets, and it is still accepted.
  b.resize(306);
  ASSERT_EQ(into.load(b), 0);
  EXPECT_EQ(into.horizontal(), from.horizontal());
  const kestrin_e11_state &v = *kestrin_enhanced_camera_state_vertical(into.camera());
  // Mode 0 with domain -1 is an axis that has followed nothing yet. It still carries the digest of
  // the running profile, so it is ready for the next frame.
  EXPECT_EQ(v.mode, 0u);
  EXPECT_EQ(v.domain, -1);
  EXPECT_STREQ(v.config_digest, digest_of(1));
  kestrin_enhanced_shown_offset oh{}, ov{};
  kestrin_enhanced_camera_shown_offsets(into.camera(), &oh, &ov);
  EXPECT_EQ(oh.valid, 0);
  EXPECT_EQ(ov.valid, 0);
}

// A block may end after its first record, after the second, after LOOP, after SIZE or after SHOW,
// which gives 306, 612, 624, 632, 636 and 644. The lengths next to these, and 640 within SHOW, are
// refused.
TEST(ViewStateTest, TakesEachLengthWithItsTagsAndRefusesAnyOtherWithNothingChanged) {
  BlockView near_from(256, 144), far_from(480, 270);
  const Block near = near_from.save(), far = far_from.save();
  struct Case {
    const char *what;
    bool far;
    size_t length;
    // The byte is raised by one, so offset 615 turns LOOP into LOOQ. Offset 627 falls in SHOW for
    // a 636-byte block but in SIZE for a 632 or 644-byte one, which is why the same offset appears
    // with two different tags.
    int spoil;  // a byte made wrong, -1 none
    bool accepted;
  };
  // clang-format off
  const Case cases[] = {
      {"306", false, 306, -1, true}, {"612", false, 612, -1, true}, {"624", false, 624, -1, true},
      {"632", true, 632, -1, true}, {"636", false, 636, -1, true}, {"644", true, 644, -1, true},
      {"0", false, 0, -1, false}, {"305", false, 305, -1, false}, {"307", false, 307, -1, false},
      {"611", false, 611, -1, false}, {"613", false, 613, -1, false}, {"623", false, 623, -1, false},
      {"625", false, 625, -1, false}, {"635", false, 635, -1, false}, {"640", true, 640, -1, false},
      {"643", true, 643, -1, false}, {"624 with LOOQ", false, 624, 615, false},
      {"632 with LOOQ", true, 632, 615, false}, {"632 with SIZF", true, 632, 627, false},
      {"636 with LOOQ", false, 636, 615, false}, {"636 with SHOX", false, 636, 627, false},
      {"644 with LOOQ", true, 644, 615, false}, {"644 with SIZF", true, 644, 627, false},
      {"644 with SHOX", true, 644, 635, false}, {"a first record cut", false, 636, 0, false},
      {"a second record cut", false, 636, 306, true},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The loading view has the surface the block was taken on, so a refusal here comes from the
    // length or a tag and not from a difference of surface.
    BlockView into(c.far ? 480 : 256, c.far ? 270 : 144, 1, 4);
    Block b(c.far ? far : near);
    b.resize(c.length);
    if (c.spoil >= 0) ++b[static_cast<size_t>(c.spoil)];
    // The records and the frame count are noted before the load, so that a refusal can be shown to
    // have changed none of them.
    const Record h = into.horizontal(), v = into.vertical();
    into.view->frame = 77;
    EXPECT_EQ(into.load(b), c.accepted ? 0 : -1);
    if (!c.accepted) {
      EXPECT_EQ(into.horizontal(), h);
      EXPECT_EQ(into.vertical(), v);
      EXPECT_EQ(into.view->frame, 77u);
    } else if (c.spoil == 306) {
      EXPECT_EQ(kestrin_enhanced_camera_state_vertical(into.camera())->mode, 0u);  // the vertical afresh
    }
  }
}

// The walked states are in mode 1, which needs its second digest. The two directions differ:
// loading tolerates a bad vertical record by starting that axis afresh, while saving refuses the
// whole block for it.
TEST(ViewStateTest, ModeOneWithoutASecondDigestIsRefusedOnSaveAndOnLoad) {
  BlockView v(256, 144);
  Block b = v.save();
  for (size_t at : {size_t{0}, size_t{306}}) {
    Block spoilt = b;
    // Clears the 65 bytes of the second digest, which begin 230 bytes into a record; adding 306
    // reaches the same field of the vertical record.
    std::memset(&spoilt[at + 230], 0, 65);
    BlockView into(256, 144, 1, 3);
    const Record h = into.horizontal();
    if (at == 0) {
      EXPECT_EQ(into.load(spoilt), -1);
      EXPECT_EQ(into.horizontal(), h);
    } else {
      EXPECT_EQ(into.load(spoilt), 0);  // the vertical record alone does not restore: it starts afresh
      EXPECT_EQ(kestrin_enhanced_camera_state_vertical(into.camera())->mode, 0u);
    }
  }
  // The camera only ever holds states it could write; one spoilt behind its back is not written.
  auto *state = const_cast<kestrin_e11_state *>(kestrin_enhanced_camera_state_vertical(v.camera()));
  // An empty string in the vertical state alone is enough to make the save fail, although the
  // horizontal state is still whole.
  state->observation_digest[0] = '\0';
  Block out(1024);
  size_t length = 5;
  EXPECT_EQ(kestrin_enhanced_view_save_state(v.view, out.data(), out.size(), &length), -1);
  EXPECT_EQ(length, 0u);
}

// The observer's memory as bytes, to see that a refused block leaves every one of them.
std::vector<uint8_t> observer_bytes(const kestrin_enhanced_view *view) {
  // Raw bytes cover fields that no test names, so a new observer field is included without any
  // change here. The comparison is between two moments of the same object, so padding does not
  // disturb it.
  const auto *bytes = reinterpret_cast<const uint8_t *>(&view->observer);
  return {bytes, bytes + sizeof view->observer};
}

// Writes the two counts in little-endian order over those of a saved block, which must be at least
// 624 bytes long. Each is made unsigned before the shift, so a negative count is stored in two's
// complement: -15 becomes F1 FF FF FF.
void put_loop_counts(Block &b, int32_t column, int32_t row) {
  for (int i = 0; i < 4; ++i) {
    b[616 + i] = static_cast<uint8_t>(static_cast<uint32_t>(column) >> (8 * i));
    b[620 + i] = static_cast<uint8_t>(static_cast<uint32_t>(row) >> (8 * i));
  }
}

// The accepted range is -15 to 15 on both axes, tested at its corners and one step outside. The
// extreme values would trip a check that negates the count, since INT32_MIN has no positive
// counterpart, and 0x10000 would pass one that looked at the low 16 bits alone.
TEST(ViewStateTest, LoopCountsLoadWithinTheReachOfAGameAndAreRefusedPastIt) {
  struct Case {
    int32_t column, row;
    bool accepted;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, true}, {15, 15, true}, {-15, -15, true}, {15, -15, true}, {-15, 15, true},
      {16, 0, false}, {0, 16, false}, {-16, 0, false}, {0, -16, false},
      {INT32_MAX, 0, false}, {0, INT32_MIN, false}, {-2147483647, 5, false}, {5, 0x10000, false},
  };
  // clang-format on
  BlockView from(480, 270);
  const Block saved = from.save();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << ", " << c.row);
    BlockView into(480, 270, 1, 3);
    // These values differ from the saved ones, so a refused block that had written even one of
    // them would show in the byte comparison.
    into.view->observer.room_counter = 700;
    into.view->observer.screen_column = 2;
    into.view->frame = 77;
    Block b = saved;
    put_loop_counts(b, c.column, c.row);
    const std::vector<uint8_t> before = observer_bytes(into.view);
    const Record h = into.horizontal();
    ASSERT_EQ(into.load(b), c.accepted ? 0 : -1);
    if (c.accepted) {
      EXPECT_EQ(into.view->observer.screen_column, c.column);
      EXPECT_EQ(into.view->observer.screen_row, c.row);
    } else {
      EXPECT_EQ(observer_bytes(into.view), before);
      EXPECT_EQ(into.horizontal(), h);
      EXPECT_EQ(into.view->frame, 77u);
    }
  }
}

// A block refused for its camera records, its loop counts or a tag leaves the observer's memory byte for byte
// (nothing is taken from a block before the whole of it is accepted).
TEST(ViewStateTest, ARefusedBlockLeavesTheObserverByteForByte) {
  BlockView from(256, 144);
  from.view->observer.screen_column = 4;
  from.view->observer.screen_row = -3;
  // The saved column of 4 matters to one case below: setting its top byte, at 619, to 0x40 makes
  // the count 0x40000004, far past the reach of 15.
  const Block saved = from.save();
  struct Spoil {
    const char *what;
    size_t at;
    uint8_t value;
  };
  // The offsets lie in the first record, in LOOP and in the SHOW tag, which starts at 624 because
  // a 256x144 block has no SIZE. The later ones show that a fault near the end still undoes
  // nothing, since the observer is written last.
  const Spoil spoils[] = {
      {"the horizontal record's digest", 6, 'x'},
      {"the horizontal record's version", 4, 9},
      {"the horizontal record's mode", 5, 7},
      {"the horizontal area kind", 175, 9},
      {"a loop count past the reach", 619, 0x40},
      {"the LOOP tag", 612, 'X'},
      {"the SHOW tag", 624, 'X'},
  };
  for (const Spoil &s : spoils) {
    SCOPED_TRACE(s.what);
    BlockView into(256, 144, 1, 3);
    // Each field set here holds a value that the block would replace, so a partial load could not
    // pass unseen.
    into.view->observer.room_counter = 41;
    into.view->observer.screen_column = 1;
    into.view->observer.screen_row = 2;
    into.view->observer.steps_counter = 40;
    into.view->observer.group = 3;
    Block b = saved;
    b[s.at] = s.value;
    const std::vector<uint8_t> before = observer_bytes(into.view);
    EXPECT_EQ(into.load(b), -1);
    EXPECT_EQ(observer_bytes(into.view), before);
  }
}

// The 64-bit fields inside a record are big-endian, unlike the counts, sizes and offsets after the
// records, so the edits need this helper and not the little-endian one above.
void put_be(Block &b, size_t at, uint64_t value) { kestrin::game::be_put(b.data() + at, value, 8); }

using kestrin::test::e11_record_epoch, kestrin::test::e11_record_kind, kestrin::test::e11_record_restarts,
    kestrin::test::e11_record_ordinal;
// Offsets within one record. Adding vertical_at, the size of the first record, gives the same
// field of the vertical state.
constexpr size_t epoch_at = e11_record_epoch, kind_at = e11_record_kind, restarts_at = e11_record_restarts,
                 ordinal_at = e11_record_ordinal, vertical_at = kestrin_e11_record_size;

// The fake's game is in the overworld's first room counted (epoch 8, area kind 0); the block's states followed
// frames 20 (horizontal) and 10 (vertical) there. The check and the load agree: a block the check refuses is
// refused, one it passes loads unless its horizontal state's area kind is not the running game's; a vertical
// state the observer cannot go on from starts afresh.
TEST(ViewStateTest, TheCheckAndTheLoadAgreeOnEpochsOrdinalsRestartsAndAreaKinds) {
  constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
  using Edit = std::function<void(Block &)>;
  // The valid column is the check's answer, 1 or 0, and the loaded column the load's, 0 or -1. The
  // last column tells whether the vertical axis is expected to start at mode 0 after a load that
  // succeeds.
  struct Row {
    const char *what;
    Edit edit;
    int valid, loaded;
    bool vertical_afresh;
  };
  // An epoch of 22 * 8 claims 22 rooms counted by a state that followed frame 20, so it is
  // refused. On the vertical side 16 means room 2 while the horizontal is in room 1, and ordinal
  // 21 lies after the horizontal's 20; both restart that axis. Ordinal 20 equals the horizontal's
  // and is kept, so the limit is inclusive.
  const Row rows[] = {
      {"as saved", [](Block &) {}, 1, 0, false},
      {"the horizontal epoch at 2^64-1", [](Block &b) { put_be(b, epoch_at, most); }, 0, -1, false},
      {"the horizontal epoch past its frames", [](Block &b) { put_be(b, epoch_at, 22 * 8); }, 0, -1, false},
      {"the horizontal ordinal at 2^64-1", [](Block &b) { put_be(b, ordinal_at, most); }, 0, -1, false},
      {"the horizontal ordinal past the frame count", [](Block &b) { put_be(b, ordinal_at, 0xFFFFFFFF); }, 0, -1,
       false},
      {"the horizontal restarts at 2^64-1", [](Block &b) { put_be(b, restarts_at, most); }, 0, -1, false},
      {"the horizontal area kind changed", [](Block &b) { b[kind_at] = 2; }, 0, -1, false},
      {"the horizontal epoch's area kind changed", [](Block &b) { put_be(b, epoch_at, 9); }, 0, -1, false},
      {"the horizontal epoch and area kind changed alike, not the game's",
       [](Block &b) {
         // Epoch 9 is room counter 1 with remainder 1, and area kind 2 agrees with it, so the
         // record is consistent and the check passes. The load still refuses it, because the
         // running game is in epoch 8 with area kind 0. Either edit alone fails the check.
         put_be(b, epoch_at, 9);
         b[kind_at] = 2;
       },
       1, -1, false},
      {"the vertical epoch at 2^64-1", [](Block &b) { put_be(b, vertical_at + epoch_at, most); }, 1, 0, true},
      {"the vertical ordinal at 2^64-1", [](Block &b) { put_be(b, vertical_at + ordinal_at, most); }, 1, 0, true},
      {"the vertical area kind changed", [](Block &b) { b[vertical_at + kind_at] = 3; }, 1, 0, true},
      {"the vertical epoch past the horizontal's", [](Block &b) { put_be(b, vertical_at + epoch_at, 16); }, 1, 0, true},
      {"the vertical ordinal past the horizontal's", [](Block &b) { put_be(b, vertical_at + ordinal_at, 21); }, 1, 0,
       true},
      {"the vertical ordinal the horizontal's", [](Block &b) { put_be(b, vertical_at + ordinal_at, 20); }, 1, 0, false},
  };
  BlockView from(256, 144);
  const Block saved = from.save();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    BlockView into(256, 144, 1, 3);
    into.view->frame = 77;
    Block b = saved;
    row.edit(b);
    const Record h = into.horizontal(), v = into.vertical();
    const int valid = kestrin_enhanced_view_state_valid(into.view, b.data(), b.size());
    EXPECT_EQ(valid, row.valid);
    // A second call must give the same answer as the first, and the records noted before both
    // calls are compared again whenever the load is refused.
    EXPECT_EQ(valid, kestrin_enhanced_view_state_valid(into.view, b.data(), b.size()));  // it changed nothing
    const int loaded = into.load(b);
    EXPECT_EQ(loaded, row.loaded);
    EXPECT_TRUE(loaded != 0 || valid == 1) << "a block the check refuses never loads";
    if (loaded != 0) {
      EXPECT_EQ(into.horizontal(), h);
      EXPECT_EQ(into.vertical(), v);
      EXPECT_EQ(into.view->frame, 77u);
      continue;
    }
    const kestrin_e11_state *vertical = kestrin_enhanced_camera_state_vertical(into.camera());
    EXPECT_EQ(vertical->mode, row.vertical_afresh ? 0u : 1u);
    // The frame count follows the horizontal state's frame 20 even when the vertical axis has been
    // started afresh.
    EXPECT_EQ(into.view->frame, 21u);
    EXPECT_EQ(kestrin_enhanced_observer_can_resume(kestrin_enhanced_camera_state(into.camera())), 1);
    // This holds for a vertical state at mode 0 as well as for a restored one, so the observer has
    // a usable state on both axes after each load that succeeds.
    EXPECT_EQ(kestrin_enhanced_observer_can_resume(vertical), 1);
  }
}

// One flipped byte of a tag breaks the layout: the block records no surface (not Near's), is no Display obstacle
// on any view and is refused by the check and the load alike.
TEST(ViewStateTest, ABlockWithABrokenTagRecordsNoSurfaceAndIsNoDisplayObstacle) {
  BlockView far_from(480, 270), near_from(256, 144);
  const Block far = far_from.save(), near = near_from.save();
  struct Case {
    const char *what;
    // A reference, so the two saved blocks must outlive the table; the loop makes its own copy
    // before it cuts and spoils anything.
    const Block &from;
    size_t length, spoil;
  };
  const Case cases[] = {
      {"644 with SIZF", far, 644, 627}, {"632 with SIZF", far, 632, 627},  {"644 with LOOQ", far, 644, 615},
      {"644 with SHOX", far, 644, 635}, {"636 with SHOX", near, 636, 627}, {"636 with LOOQ", near, 636, 615},
      {"640 bytes", far, 640, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Block b(c.from);
    b.resize(c.length);
    b[c.spoil] ^= 1;
    // Starts at 99 so that the zeros expected below must have been written by the call: a block
    // with a broken layout must not leave the caller with an old size or with 256x144.
    uint32_t width = 99, height = 99;
    EXPECT_EQ(kestrin_enhanced_view_state_surface(b.data(), b.size(), &width, &height), 0);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    // The views are the block's own far surface, the near one and a medium one, so the result does
    // not depend on whether the surfaces would have matched.
    for (const auto &[w, h] : {std::pair<uint32_t, uint32_t>{480, 270}, {256, 144}, {384, 216}}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      BlockView into(w, h, 1, 3);
      // Both buffers hold old text beforehand, because a call that finds no obstacle must empty
      // them and not leave an earlier sentence to be shown.
      char log[320] = "stale", player[256] = "stale";
      // The result 0 means that no other surface stands in the way; it does not mean that the
      // block can be loaded, which the validity check and the load below both deny.
      EXPECT_EQ(kestrin_enhanced_view_check_state(into.view, b.data(), b.size(), log, sizeof log), 0);
      EXPECT_STREQ(log, "");
      kestrin_enhanced_view_state_message(into.view, b.data(), b.size(), nullptr, player, sizeof player);
      EXPECT_STREQ(player, "");
      EXPECT_EQ(kestrin_enhanced_view_state_valid(into.view, b.data(), b.size()), 0);
      EXPECT_EQ(into.load(b), -1);
    }
  }
  // The same block whole records its surface, which another view refuses.
  uint32_t width = 0, height = 0;
  EXPECT_EQ(kestrin_enhanced_view_state_surface(far.data(), far.size(), &width, &height), 1);
  EXPECT_EQ(width, 480u);
  EXPECT_EQ(height, 270u);
  EXPECT_EQ(kestrin_enhanced_view_state_surface(near.data(), near.size(), &width, &height), 1);
  EXPECT_EQ(width, 256u);
  EXPECT_EQ(height, 144u);
  BlockView near_view(256, 144, 1, 3);
  char log[320];
  EXPECT_EQ(kestrin_enhanced_view_check_state(near_view.view, far.data(), far.size(), log, sizeof log), -1);
  EXPECT_NE(std::string(log).find("the far view, 480x270"), std::string::npos) << log;
  // The check of validity does not look at the surface, so this block passes it although the near
  // view cannot show it. A caller needs both checks to know whether a load can succeed.
  EXPECT_EQ(kestrin_enhanced_view_state_valid(near_view.view, far.data(), far.size()), 1) << "whatever its surface";
}

// A load moves the frame count to the frame after the one the savestate's camera followed: the black measure's
// episodes running before it end at the load, so no figure of the report spans it.
TEST(ViewStateTest, ALoadEndsTheBlackEpisodesRunningBeforeTheFrameCountMoves) {
  constexpr uint32_t neighbour = 1, edge = 3;  // kinds of black
  BlockView from(256, 144), into(256, 144, 1, 3);
  // The load sets the count back from 400 to 21. An episode begun at 390 and closed after that
  // would end before it started, so it has to be closed while the count is still 400.
  into.view->frame = 400;
  kestrin_enhanced_black_state &black = into.view->black;
  // The expected figures follow from these starts: 400 - 390 = 10 for the edge, 399 - 380 = 19 for
  // the neighbour, and 399 - 100 = 299 for the tracked room.
  black.cause_start[edge] = 390;
  black.places[0] = {0, 0x12, neighbour, 0, 380};
  black.place_count = 1;
  black.tracked[0] = {0, 0x13, 0, 0, 100};
  black.tracked_count = 1;
  ASSERT_EQ(into.load(from.save()), 0);
  ASSERT_EQ(into.view->frame, 21u);
  kestrin_enhanced_black_stats stats{};
  kestrin_enhanced_view_black(into.view, &stats);
  EXPECT_EQ(stats.causes[edge].episodes, 1u);
  EXPECT_EQ(stats.causes[edge].longest, 10u);
  EXPECT_EQ(stats.causes[neighbour].episodes, 1u);
  EXPECT_EQ(stats.causes[neighbour].longest, 19u);
  ASSERT_EQ(stats.run_count, 1u);
  EXPECT_EQ(stats.longest[0].frames, 299u);
  EXPECT_EQ(stats.black_rooms, 1u);
}

// The fields stand in the order in which the test passes them on to the view's own facts. They
// describe the present settings and screen, not those under which the savestate was taken.
struct Facts {
  uint32_t far_fixed, aspect_forced, screen_width, screen_height, margin;
};

// Two texts are tested: a log sentence that depends on the two surfaces, and a player's message
// that also uses the facts. The same pair, 426x320 on 480x360, gives different advice as the facts
// change, and without a setting that would help it just names another screen.
TEST(ViewStateTest, ABlockOfAnotherSurfaceIsRefusedWithTheSentencesThatNameTheSetting) {
  struct Case {
    uint32_t taken_w, taken_h, now_w, now_h;
    bool facts;
    Facts f;
    // A null log means that the sentence is not compared for that case; the check must still
    // refuse the block.
    const char *log, *player;
  };
  // 1280x960 at a third is 426x320, so with a margin of 120 the advice is to turn the margin off.
  // With the same margin on 1920x1440, or with no margin at all, that advice would not help and
  // the message speaks of another screen.
  const Case cases[] = {
      {480,
       360,
       426,
       320,
       true,
       {0, 0, 1280, 960, 0},
       "the savestate was taken on the far view, 480x360 in 4:3, and this session shows the far view fitted to the "
       "screen, 426x320: it loads only on its own surface; far=fixed in the settings shows that surface",
       "Refused: taken in Far at 480×360: choose Fixed in Display › Picture › Far size from the home screen"},
      {426,
       320,
       480,
       360,
       true,
       {1, 0, 0, 0, 0},
       "the savestate was taken on the far view fitted to the screen, 426x320, and this session shows the far view, "
       "480x360 in 4:3: it loads only on its own surface; far=screen and aspect=auto in the settings show that "
       "surface on the screen it was taken on",
       "Refused: taken in Far at 426×320, fitted to its screen: choose Fitted in Display › Picture › Far size from "
       "the home screen"},
      {426,
       320,
       480,
       360,
       true,
       {0, 1, 0, 0, 0},
       nullptr,
       "Refused: taken in Far at 426×320, fitted to its screen: aspect=auto in settings.txt shows it"},
      {426,
       320,
       480,
       360,
       true,
       {0, 0, 1280, 960, 120},
       nullptr,
       "Refused: taken in Far at 426×320: choose Off in Display › Picture › Screen margin from the home screen"},
      {426,
       320,
       480,
       360,
       true,
       {0, 0, 1920, 1440, 120},
       nullptr,
       "Refused: taken in Far at 426×320, fitted to another screen"},
      {426,
       320,
       480,
       360,
       true,
       {0, 0, 1280, 960, 0},
       nullptr,
       "Refused: taken in Far at 426×320, fitted to another screen"},
      {426, 320, 480, 360, false, {}, nullptr, "Refused: taken in Far at 426×320, fitted to another screen"},
      {426,
       320,
       412,
       360,
       true,
       {1, 0, 0, 0, 0},
       "the savestate was taken on the far view fitted to the screen, 426x320, and this session shows the far view "
       "fitted to the screen, 412x360: it loads only on its own surface",
       "Refused: taken in Far at 426×320, fitted to another screen"},
      {384,
       216,
       256,
       144,
       true,
       {},
       "the savestate was taken on the medium view, 384x216 in 16:9, and this session shows the near view, 256x144 in "
       "16:9: it loads only on its own surface",
       "Refused: taken in Medium: choose Medium in Display's View from the home screen"},
      {213,
       160,
       256,
       144,
       true,
       {},
       "the savestate was taken on the near view, 213x160 in 4:3, and this session shows the near view, 256x144 in "
       "16:9: it loads only on its own surface; aspect=4:3 in the settings shows that surface",
       "Refused: taken in Near at 213×160: aspect=4:3 in settings.txt shows it"},
      {480, 270, 426, 320, true, {}, nullptr, "Refused: taken in Far at 480×270: aspect=16:9 in settings.txt shows it"},
      {300,
       200,
       256,
       144,
       true,
       {},
       "the savestate was taken on a surface of 300x200, and this session shows the near view, 256x144 in 16:9: it "
       "loads only on its own surface",
       "Refused: the savestate was taken on another surface"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.taken_w) + "x" + std::to_string(c.taken_h) + " on " + std::to_string(c.now_w) + "x" +
                 std::to_string(c.now_h));
    // No view is made at 300x200 here. The block is saved at 480x270, so that it has a SIZE part,
    // and its dimensions are then overwritten.
    const bool odd = c.taken_w == 300;
    BlockView from(odd ? 480 : c.taken_w, odd ? 270 : c.taken_h), now(c.now_w, c.now_h);
    Block b = from.save();
    // Little-endian again: 44 + 1 * 256 = 300 for the width and 200 for the height.
    if (odd) b[628] = 44, b[629] = 1, b[630] = 200, b[631] = 0;
    char log[320], player[256];
    EXPECT_EQ(kestrin_enhanced_view_check_state(now.view, b.data(), b.size(), log, sizeof log), -1);
    if (c.log) {
      EXPECT_STREQ(log, c.log);
    }
    // The facts are handed over as a pointer, and null stands for facts that are not known; the
    // message must then fall back to advice that needs none.
    const kestrin_enhanced_far_facts facts{c.f.far_fixed, c.f.aspect_forced, c.f.screen_width, c.f.screen_height,
                                           c.f.margin};
    kestrin_enhanced_view_state_message(now.view, b.data(), b.size(), c.facts ? &facts : nullptr, player,
                                        sizeof player);
    EXPECT_STREQ(player, c.player);
    const Record h = now.horizontal();
    EXPECT_EQ(now.load(b), -1);
    EXPECT_EQ(now.horizontal(), h);
  }
  // A block on its own surface raises no obstacle, and both calls must clear the text already in
  // the buffers.
  BlockView same(480, 270);
  const Block b = same.save();
  char log[64] = "x", player[64] = "x";
  EXPECT_EQ(kestrin_enhanced_view_check_state(same.view, b.data(), b.size(), log, sizeof log), 0);
  kestrin_enhanced_view_state_message(same.view, b.data(), b.size(), nullptr, player, sizeof player);
  EXPECT_STREQ(log, "");
  EXPECT_STREQ(player, "");
}

// In each accepted row the profile after the load is the one whose digest both axes carry, and
// records taken under profile 3 come back under profile 2. Profile 1 on a view running 3 is the
// one pair refused, and there the view keeps profile 3 and its states.
TEST(ViewStateTest, RecordsOfAnotherProfileRestoreUnderTheProfilesDefaults) {
  struct Case {
    uint32_t taken, running;
    bool accepted;
    uint32_t after, digest;
  };
  const Case cases[] = {
      {3, 2, true, 2, 2}, {1, 2, true, 1, 1}, {2, 2, true, 2, 2},  {2, 1, true, 2, 2},
      {3, 1, true, 2, 2}, {2, 3, true, 2, 2}, {1, 3, false, 3, 3}, {1, 1, true, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.taken) + " on " + std::to_string(c.running));
    BlockView from(256, 144, c.taken), into(256, 144, c.running, 4);
    const Block b = from.save();
    EXPECT_EQ(into.load(b), c.accepted ? 0 : -1);
    EXPECT_EQ(kestrin_enhanced_camera_profile(into.camera()), c.after);
    const kestrin_e11_state &h = *kestrin_enhanced_camera_state(into.camera());
    const kestrin_e11_state &v = *kestrin_enhanced_camera_state_vertical(into.camera());
    EXPECT_STREQ(h.config_digest, digest_of(c.digest));
    EXPECT_STREQ(v.config_digest, digest_of(c.digest));
    if (c.accepted) {
      EXPECT_EQ(h.mode, 1u);
      EXPECT_EQ(v.mode, 1u);
      // The position is carried over unchanged even where the digest is not, as when a block of
      // profile 3 is restored under profile 2: the camera stays where it was and goes on under
      // other settings.
      EXPECT_EQ(h.position, kestrin_enhanced_camera_state(from.camera())->position);
    }
  }
}

// Two entries of the game before the load, one with a job pending, and the blind prerun's visit.
void fill_neighbours(kestrin_enhanced_view *view) {
  // Two entries that are not adjacent, so that clearing just the first one, or stopping at the
  // first free one, would leave entry 5 behind.
  for (uint32_t i : {0u, 5u}) {
    kestrin_enhanced_entry &e = view->cache.entries[i];
    e.in_use = 1;
    e.has_picture = 1;
    e.group = 0;
    e.room = static_cast<uint8_t>(i + 1);
    e.key_length = 3;
    e.settled_length = 0;
  }
  view->cache.entries[5].job_pending = 1;
  view->cache.coarse_length = 4;
  view->cache.wanted_count = 2;
  view->jobs.blind_visit_known = 1;
}

void expect_no_neighbours(const kestrin_enhanced_view *view, uint32_t generation) {
  // Goes through the whole capacity and not just the two entries filled, so nothing may appear
  // elsewhere in the cache either.
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    EXPECT_EQ(view->cache.entries[i].in_use, 0u) << i;
    EXPECT_EQ(view->cache.entries[i].has_picture, 0u) << i;
    EXPECT_EQ(view->cache.entries[i].job_pending, 0u) << i;
  }
  EXPECT_GT(view->cache.generation, generation);  // a job still running is collected as stale
  EXPECT_EQ(view->cache.coarse_length, 0u);
  EXPECT_EQ(view->cache.wanted_count, 0u);
  EXPECT_EQ(view->jobs.blind_visit_known, 0u);
}

TEST(ViewStateTest, NoNeighbourOfTheGameBeforeALoadOrAForgettingStays) {
  BlockView from(256, 144), restored(256, 144), forgotten(256, 144);
  fill_neighbours(restored.view);
  fill_neighbours(forgotten.view);
  // Taken from one view and used for both, which were built and filled by the same steps. It must
  // be read before the load, since the load raises it.
  const uint32_t generation = restored.view->cache.generation;
  ASSERT_EQ(restored.load(from.save()), 0);
  expect_no_neighbours(restored.view, generation);
  kestrin_enhanced_view_forget(forgotten.view);
  expect_no_neighbours(forgotten.view, generation);
}

// Forgetting keeps what belongs to the settings, profile 2 and the band width of 480, and clears
// what came from the game: both axes go to mode 0, and the room counter goes to 0 and not to a
// count from a block as it does after a load.
TEST(ViewStateTest, ForgettingRestartsTheCameraAndClearsTheEarlierFrames) {
  BlockView v(480, 270, 2);
  v.view->observer.room_counter = 40;
  v.view->observer.group = 3;
  v.view->composed.faded_run = 4;
  v.view->mode.framed_wait = 1;
  v.view->animation_steps_owed = 3;
  kestrin_enhanced_view_forget(v.view);
  EXPECT_EQ(kestrin_enhanced_camera_profile(v.camera()), 2u);
  EXPECT_EQ(kestrin_enhanced_camera_state(v.camera())->mode, 0u);
  EXPECT_EQ(kestrin_enhanced_camera_state_vertical(v.camera())->mode, 0u);
  EXPECT_EQ(v.view->observer.room_counter, 0u);
  EXPECT_EQ(v.view->observer.group, 0);
  EXPECT_EQ(v.view->observer.band_width, 480u);
  EXPECT_EQ(v.view->composed.faded_run, 0);
  EXPECT_EQ(v.view->mode.framed_wait, 0u);
  EXPECT_EQ(v.view->animation_steps_owed, 0u);
}

}  // namespace
}  // namespace view_state_test
