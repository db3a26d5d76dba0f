// Neighbour poses: records made from a captured room's OAM, tags and objects against a small ROM whose
// interaction runs a two-pose animation; ticks from the live game, the OAM a picture draws, flicker and
// alternation, resets, the drawn and shown poses and the switch of host animation.
#include "view/view_poses.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "guest/guest.h"
#include "render/ppu.h"
#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_cache.h"

namespace view_poses_test {
namespace {

using kestrin::test::FakeGuest;

// Six consecutive work-RAM bytes, 0xC0A0 to 0xC0A5. normal_play clears them with one six-byte
// memset from 0xC0A0, so a byte added or moved here has to be covered there too.
constexpr uint16_t scroll_mode_at = 0xC0A0, transition_at = 0xC0A1, text_at = 0xC0A2, menu_at = 0xC0A3,
                   disable_at = 0xC0A4, palette_thread_at = 0xC0A5;
// Bank 1 of the ROM: the class tables, the script and the pose-pointer list, and the poses' sprite lists.
constexpr uint16_t animation_table = 0x5000, pose_table = 0x5100, script = 0x5300, pose_list = 0x5400;
// These lie in the 0x4000 window and are 0x100 bytes apart. A pose takes one count byte plus four
// bytes for each sprite, so pose_long with four sprites uses 17 bytes.
constexpr uint16_t pose_a = 0x4600, pose_b = 0x4700, pose_c = 0x4800, pose_long = 0x4900;
constexpr uint8_t id = 0x10;
constexpr uint8_t slot = 3;
constexpr uint8_t object_y = 0x40, object_x = 0x50;
// Both are sprite numbers, not byte offsets. The tile of the pose's first sprite is therefore at
// byte 4 * 3 + 2 = 14 of the OAM.
constexpr uint32_t extra_index = 2, pose_index = 3;  // the object's tag: an extra sprite, then its pose

using Oam = std::array<uint8_t, 160>;

// Each test starts with cache entry 0 holding a fresh capture but no pose records. A test usually
// calls ev_poses_deliver to make the records, tick to queue ticks, ev_poses_advance to apply them
// and draw to see the result. Until the advance, queued ticks do not change the running pose.
struct PoseTest : ::testing::Test {
  void SetUp() override {
    ASSERT_NE(g.guest, nullptr);
    std::memset(g.fake->wram, 0, sizeof g.fake->wram);
    auto &t = g.game.tables;
    const auto at = [](uint16_t a) { return kestrin_guest_address(a, 0); };
    t.scroll_mode = at(scroll_mode_at);
    t.transition_state = at(transition_at);
    t.text_state = at(text_at);
    t.menu_state = at(menu_at);
    t.objects_disable = at(disable_at);
    t.palette_thread_mode = at(palette_thread_at);
    // The pairs hold the animation table at the even element and the pose table at the odd one.
    // All three pairs share the same two tables, so objects of different classes with the same id
    // run the same script.
    for (uint32_t c = 0; c < 3; ++c) {
      t.object_animations[2 * c] = kestrin_guest_address(animation_table, 1);
      t.object_animations[2 * c + 1] = kestrin_guest_address(pose_table, 1);
    }
    t.pose_bank_base = 0;
    // Both tables hold two-byte entries indexed by the id, so id 0x10 is at offset 0x20. The
    // animation side goes through one more pointer, 0x5020 to 0x5200 to the script at 0x5300,
    // while 0x5120 leads straight to the pose list at 0x5400.
    word(animation_table + 2 * id, 0x5200);
    word(0x5200, script);
    word(pose_table + 2 * id, pose_list);
    // Frames of two ticks: pose A, pose B, then back to the start.
    const uint8_t frames[] = {2, 0, 0, 2, 2, 0, 0xFF, 249, 0};
    // A frame is three bytes: its ticks, the byte offset of its pose in the pose list, and a zero.
    // Offset 2 is the second word, pose B. The 249 after 0xFF is -7 as a signed byte, the distance
    // from its own address, script + 7, back to script.
    std::memcpy(&rom[script], frames, sizeof frames);
    // The list holds each pose as an offset from 0x4000 and pose_bank_base is 0, so pose A at
    // 0x4600 is stored as 0x0600.
    word(pose_list, pose_a - 0x4000);
    word(pose_list + 2, pose_b - 0x4000);
    word(pose_list + 4, pose_c - 0x4000);
    word(pose_list + 6, pose_long - 0x4000);
    // An entry is y offset, x offset, tile and attributes. For the object at y 0x40 and x 0x50,
    // {0, 8, 0x22, 0} becomes a sprite at OAM y 0x50 and x 0x58, the one pose_a_at writes.
    pose(pose_a, {{0, 0, 0x20, 0}, {0, 8, 0x22, 0}});
    pose(pose_b, {{0, 0, 0x24, 0}, {0, 8, 0x26, 0}});
    pose(pose_c, {{0, 0, 0x28, 0}});
    pose(pose_long, {{0, 0, 0x2A, 0}, {0, 8, 0x2C, 0}, {0, 16, 0x2E, 0}, {0, 24, 0x30, 0}});

    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    ASSERT_NE(view, nullptr);
    // The view reads its own copy of the image. A later change to rom does not reach it until the
    // bytes are copied again, as the test of the counted reasons does for each case.
    view->rom.reset(new uint8_t[rom.size()]);
    std::memcpy(view->rom.get(), rom.data(), rom.size());
    view->rom_size = rom.size();
    view->neighbour_objects = 1;
    // The parity of the frame decides which sprites a flickering or alternating object shows, so
    // drawing starts from a known even frame.
    view->frame = 0;
    normal_play();
    entry = &view->cache.entries[0];
    capture(*entry);
  }
  // GoogleTest runs this even after a fatal failure in SetUp, and view can still be null then.
  // entry points into the view's cache and must not be used after the stop.
  void TearDown() override { kestrin_enhanced_view_stop(view); }

  // The low byte goes first, the order in which the console's processor reads a word. The address
  // is used directly as an index into the 32 KiB image, so both it and the next byte must lie
  // below 0x8000.
  void word(uint16_t address, uint16_t value) {
    rom[address] = static_cast<uint8_t>(value);
    rom[address + 1u] = static_cast<uint8_t>(value >> 8);
  }
  void pose(uint16_t address, std::vector<std::array<uint8_t, 4>> entries) {
    rom[address] = static_cast<uint8_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(&rom[address + 1 + 4 * i], entries[i].data(), 4);
  }
  // Clears all the state bytes and then sets the two that are not zero in normal play. Ticks are
  // counted from this state, and one changed byte can be enough to stop them.
  void normal_play() {
    std::memset(g.at(0xC0A0), 0, 6);
    *g.at(scroll_mode_at) = 1;
    *g.at(transition_at) = 2;
  }

  // An interaction at (object_y, object_x) showing pose A, its next frame two ticks away.
  static kestrin_object_snapshot object(uint8_t object_class, uint8_t object_slot) {
    kestrin_object_snapshot o{};
    o.object_class = object_class;
    o.slot = object_slot;
    // Adding one keeps the creation number from being zero for slot 0. An object whose number is
    // zero gets no record.
    o.creation = static_cast<uint8_t>(object_slot + 1);
    o.in_use = 1;
    o.identity[0] = id;
    // The pixel row is in the high byte, so 0x40 is stored as 0x4000, while drawn_x holds the
    // plain pixel column.
    o.drawn_y = uint16_t{object_y} << 8;
    o.drawn_x = object_x;
    // Bit 7 is the visible bit at the time of drawing. Clearing it marks the object as flickering,
    // provided no earlier frame of it was captured.
    o.drawn_flag_at_drawing = 0x80;
    o.animation = pose_a;
    o.animation_counter = 2;
    // The pointer is already at the frame after the current one: pose A's three bytes are at
    // script, so the next frame begins at script + 3.
    o.animation_pointer = script + 3;
    o.animation_probed = 1;
    return o;
  }
  // The index must be below 40, since the table is 160 bytes and nothing is checked here.
  static void sprite(uint8_t *oam, uint32_t index, uint8_t y, uint8_t x, uint8_t tile) {
    uint8_t *e = oam + 4 * index;
    e[0] = y;
    e[1] = x;
    e[2] = tile;
    e[3] = 0;
  }
  // Pose A's sprites from OAM index `index` for an object at (y, x) under the capture's camera 0.
  static void pose_a_at(uint8_t *oam, uint32_t index, uint8_t y = object_y, uint8_t x = object_x) {
    // The hardware's OAM y is 16 more than the screen line, so an object at 0x40 has its sprites
    // at 0x50.
    sprite(oam, index, static_cast<uint8_t>(y + 16), x, 0x20);
    sprite(oam, index + 1, static_cast<uint8_t>(y + 16), static_cast<uint8_t>(x + 8), 0x22);
  }
  // The capture: the interaction's tag holds an extra sprite at index 2 and pose A at 3 and 4.
  void capture(kestrin_enhanced_entry &e) {
    // Tests call capture again part way through, so the entry is cleared before it is filled and
    // each capture starts from the same contents.
    ev_clear_entry(&e);
    e.in_use = e.has_picture = 1;
    e.group = 0;
    e.room = 0x11;
    e.objects[0] = object(1, slot);
    e.object_count = 1;
    // Tile 0x40 belongs to none of the four poses, so this sprite cannot be taken for part of one.
    sprite(e.oam, extra_index, object_y + 8, object_x, 0x40);
    pose_a_at(e.oam, pose_index);
    // The fields are first OAM index, sprite count, object class, slot and a last field that is 1
    // for a shadow. This tag covers indices 2 to 4, and the class and slot tie it to objects[0].
    e.tags[0] = {extra_index, 3, 1, slot, 0};
    e.tag_count = 1;
  }
  // The view looks at the guest's state bytes when the event arrives, so these calls add ticks
  // only while normal play is set up. The ticks then wait in view->poses.ticks until an advance, a
  // composition or a reset.
  void tick(uint32_t count = 1) {
    kestrin_guest_event event{};
    event.type = kestrin_objects_event_late_done;
    for (uint32_t i = 0; i < count; ++i) ev_poses_event(view, &event);
  }
  // The counters add up over the life of the view, so a test that delivers or advances several
  // times compares with an earlier reading or expects the running total.
  kestrin_enhanced_pose_counts counts() const {
    kestrin_enhanced_pose_counts c{};
    kestrin_enhanced_view_pose_counts(view, &c);
    return c;
  }
  // Reads record 0 without checking the count, so it means something only after a delivery that
  // made a record.
  uint16_t running() const { return entry->poses.records[0].running.pose_pointer; }
  // The OAM the picture draws now, plain and composed; the answer of ev_neighbour_oam.
  int draw(Oam &plain, Oam &composed) { return ev_neighbour_oam(view, entry, plain.data(), composed.data()); }

  FakeGuest g;
  // Banks 0 and 1, filled with zeros. With bank 1 mapped at 0x4000, a ROM address is also its
  // index in this vector.
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x8000);
  kestrin_enhanced_view *view = nullptr;
  kestrin_enhanced_entry *entry = nullptr;
};

// Pose A has two sprites and the tag covers indices 2 to 4, so the match is made on indices 3 and
// 4, after the extra sprite. No earlier frame was captured here, so the previous pose is filled
// from the capture's own.
TEST_F(PoseTest, ARecordFindsThePoseTheCapturedSpritesShow) {
  ev_poses_deliver(view, entry);
  ASSERT_EQ(entry->poses.count, 1u);
  const kestrin_pose_record &r = entry->poses.records[0];
  EXPECT_EQ(r.object_class, 1);
  EXPECT_EQ(r.slot, slot);
  EXPECT_EQ(r.object, 0);
  EXPECT_EQ(r.water_offset, 0);
  EXPECT_EQ(r.capture_sprites, 2) << "the last two sprites of the tag; the extra sprite is not the pose's";
  EXPECT_EQ(r.previous_sprites, 0);
  EXPECT_EQ(r.capture_pose, pose_a);
  EXPECT_EQ(r.previous_pose, pose_a) << "a frame not matched takes the other's pose";
  EXPECT_EQ(r.drawn_pose, pose_a);
  EXPECT_EQ(r.hidden_capture, 0);
  EXPECT_EQ(r.hidden_previous, 0);
  EXPECT_EQ(r.flickers, 0);
  EXPECT_EQ(counts().delivered, 1u);
  EXPECT_EQ(ev_entry_shows_objects(entry), 1);

  // Sprites one pixel lower match under the water offset.
  capture(*entry);
  pose_a_at(entry->oam, pose_index, object_y + 1);
  ev_poses_deliver(view, entry);
  ASSERT_EQ(entry->poses.count, 1u);
  EXPECT_EQ(entry->poses.records[0].water_offset, 1);
}

TEST_F(PoseTest, ObjectsWithoutARecordAreCountedByTheirReason) {
  struct Case {
    const char *name;
    void (*change)(kestrin_enhanced_entry &e, std::vector<uint8_t> &rom);
    uint32_t kestrin_enhanced_pose_counts::*counter;  // none: skipped without a count
  };
  // The count of 39 from index 2 ends at index 40, one past the table's last. A frame read at
  // 0x7FFE needs three bytes and would run past 0x7FFF. Clearing script + 4 gives the second frame
  // pose offset 0, so both frames show pose A and there is nothing to animate.
  const Case cases[] = {
      {"an enemy",
       [](kestrin_enhanced_entry &e, std::vector<uint8_t> &) {
         e.objects[0].object_class = 2, e.tags[0].object_class = 2;
       },
       &kestrin_enhanced_pose_counts::enemies},
      {"not seen animated",
       [](kestrin_enhanced_entry &e, std::vector<uint8_t> &) { e.objects[0].animation_probed = 0; },
       &kestrin_enhanced_pose_counts::not_animated},
      {"sprites of no pose",
       [](kestrin_enhanced_entry &e, std::vector<uint8_t> &) { e.oam[4 * pose_index + 2] = 0x77; },
       &kestrin_enhanced_pose_counts::unmatched},
      {"a tag past index 40", [](kestrin_enhanced_entry &e, std::vector<uint8_t> &) { e.tags[0].count = 39; },
       &kestrin_enhanced_pose_counts::unmatched},
      {"a script that cannot be read",
       [](kestrin_enhanced_entry &e, std::vector<uint8_t> &) { e.objects[0].animation_pointer = 0x7FFE; },
       &kestrin_enhanced_pose_counts::without_poses},
      {"one pose only", [](kestrin_enhanced_entry &, std::vector<uint8_t> &image) { image[script + 4] = 0; }, nullptr},
      {"placed at random", [](kestrin_enhanced_entry &e, std::vector<uint8_t> &) { e.objects[0].randomly_placed = 1; },
       nullptr},
      {"not numbered", [](kestrin_enhanced_entry &e, std::vector<uint8_t> &) { e.objects[0].creation = 0; }, nullptr},
      {"the hidden interaction",
       [](kestrin_enhanced_entry &e, std::vector<uint8_t> &) { e.objects[0].identity[0] = 0xE0; }, nullptr},
      {"off the screen",
       [](kestrin_enhanced_entry &e, std::vector<uint8_t> &) { e.oam[4 * 2] = e.oam[4 * 3] = e.oam[4 * 4] = 160; },
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    capture(*entry);
    // Every case changes a fresh capture and a fresh copy of the image, so a change to the script
    // in one case does not carry over into the next.
    std::vector<uint8_t> image = rom;
    c.change(*entry, image);
    std::memcpy(view->rom.get(), image.data(), image.size());
    const kestrin_enhanced_pose_counts before = counts();
    ev_poses_deliver(view, entry);
    EXPECT_EQ(entry->poses.count, 0u);
    // Without a counter, the case checks only that no record was made and that the delivered count
    // stayed the same.
    if (c.counter) {
      EXPECT_EQ(counts().*c.counter, before.*c.counter + 1);
    }
    EXPECT_EQ(counts().delivered, before.delivered);
  }
}

TEST_F(PoseTest, VisibilityIsAnySpriteInsideTheHardwaresArea) {
  // The extra sprite alone inside x 1..167 and y 1..159 makes the tag visible, and the pose is matched.
  pose_a_at(entry->oam, pose_index, object_y, 0xA8);  // both pose sprites at x 168 and 176
  // The object moves along with its sprites, so the position still agrees and only their being out
  // of sight prevents the match.
  entry->objects[0].drawn_x = 0xA8;
  ev_poses_deliver(view, entry);
  EXPECT_EQ(entry->poses.count, 0u) << "sprites beyond x 167 are not visible and match no pose";
  EXPECT_EQ(counts().unmatched, 1u);
  // At y 0 and x 0 the extra sprite is hidden too. With no visible sprite left the object is
  // passed over before matching, so the unmatched count stays at 1.
  sprite(entry->oam, extra_index, 0, 0, 0x40);
  ev_poses_deliver(view, entry);
  EXPECT_EQ(counts().unmatched, 1u) << "no visible sprite: the object is not considered";
}

TEST_F(PoseTest, ThePoseChangesAsTicksArriveAtMostFourStepsAFrame) {
  ev_poses_deliver(view, entry);
  ASSERT_EQ(entry->poses.count, 1u);
  Oam plain{}, composed{};
  ASSERT_EQ(draw(plain, composed), 1);
  EXPECT_EQ(plain, composed) << "the captured pose: nothing to compose";

  tick();
  ev_poses_advance(view);
  EXPECT_EQ(running(), pose_a) << "one tick counts the frame's two ticks down";
  tick();
  ev_poses_advance(view);
  EXPECT_EQ(running(), pose_b);
  ASSERT_EQ(draw(plain, composed), 1);
  EXPECT_EQ(composed[4 * pose_index + 2], 0x24);
  EXPECT_EQ(composed[4 * (pose_index + 1) + 2], 0x26);
  EXPECT_EQ(plain[4 * pose_index + 2], 0x20) << "the plain OAM stays as captured";
  EXPECT_EQ(std::memcmp(&composed[4 * extra_index], &entry->oam[4 * extra_index], 4), 0)
      << "the extra sprite keeps its place before the pose";
  EXPECT_EQ(counts().changes, 1u);

  // Pose B has just begun with two ticks. Four steps are two ticks to pose A and two more back to
  // B, so the changes go from 1 to 3 and the applied ticks from 2 to 6.
  tick(10);
  ev_poses_advance(view);
  EXPECT_EQ(counts().ticks, 6u) << "ten ticks in one frame: four applied, the rest dropped";
  EXPECT_EQ(running(), pose_b) << "four steps: B, A, then B again";
  EXPECT_EQ(counts().changes, 3u);
  // A second advance finds nothing to apply, so the six ticks over the limit were dropped and not
  // kept for the next frame.
  ev_poses_advance(view);
  EXPECT_EQ(counts().ticks, 6u);
}

TEST_F(PoseTest, EachCompositionAppliesTheTicksOfItsFrame) {
  ev_poses_deliver(view, entry);
  ASSERT_EQ(entry->poses.count, 1u);
  tick(2);
  // No advance is called here: the composition itself applies the waiting ticks and leaves the
  // queue at zero.
  kestrin_enhanced_view_compose(view, nullptr, nullptr, nullptr);
  EXPECT_EQ(running(), pose_b);
  EXPECT_EQ(view->poses.ticks, 0u);
  EXPECT_EQ(counts().ticks, 2u);
}

TEST_F(PoseTest, TicksCountOnlyInNormalPlay) {
  struct Case {
    uint16_t address;
    uint8_t value;
    bool counts;
  };
  const Case cases[] = {
      {scroll_mode_at, 1, true},  {scroll_mode_at, 0x81, true}, {scroll_mode_at, 2, false},
      {scroll_mode_at, 0, false}, {transition_at, 3, false},    {text_at, 1, false},
      {menu_at, 1, false},        {disable_at, 0x80, false},    {palette_thread_at, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    // Restoring normal play first means each row differs from it in a single byte. The 0x81 row
    // shows that a scroll mode of 1 still counts with its top bit set.
    normal_play();
    *g.at(c.address) = c.value;
    view->poses.ticks = 0;
    tick();
    EXPECT_EQ(view->poses.ticks, c.counts ? 1u : 0u);
  }
  normal_play();
  // Play is normal again, so the event's type is the only thing left that can keep the tick from
  // counting.
  kestrin_guest_event other{};
  other.type = kestrin_objects_event_placed;
  view->poses.ticks = 0;
  ev_poses_event(view, &other);
  EXPECT_EQ(view->poses.ticks, 0u) << "only the late-capture routine's return is a tick";
}

TEST_F(PoseTest, AFailingStepPutsTheRecordBackAndItStepsAgainAtTheNextTick) {
  ev_poses_deliver(view, entry);
  ASSERT_EQ(entry->poses.count, 1u);
  kestrin_pose_record &r = entry->poses.records[0];
  // With one tick left, the first of the three ticks below has to read the next frame, and that
  // read fails. Starting from pose B makes the return to the captured pose A visible.
  r.running.counter = 1;
  r.running.animation_pointer = 0x7FFE;  // a frame outside the ROM's window
  r.running.pose_pointer = pose_b;
  tick(3);
  ev_poses_advance(view);
  EXPECT_EQ(r.running.pose_pointer, r.initial.pose_pointer);
  EXPECT_EQ(r.running.counter, r.initial.counter) << "the remaining steps of the frame are not applied";
  EXPECT_EQ(r.running.animation_pointer, r.initial.animation_pointer);
  // The captured counter is 2, so these two ticks finish pose A and reach pose B. Had the two
  // ticks left over from the failure been applied, the counter checked above would not be back at
  // its initial value.
  tick(2);
  ev_poses_advance(view);
  EXPECT_EQ(r.running.pose_pointer, pose_b) << "stepped again from the captured state";
}

TEST_F(PoseTest, AFlickeringObjectWithoutAPreviousCaptureIsDrawnOnEvenFramesOnly) {
  entry->objects[0].drawn_flag_at_drawing = 0x00;  // the game drew it with its visible bit clear
  // A second object that does not flicker: a part with its own tag at 0.
  entry->objects[1] = object(3, 7);
  entry->object_count = 2;
  pose_a_at(entry->oam, 0, 0x20, 0x20);
  entry->objects[1].drawn_y = 0x2000;
  entry->objects[1].drawn_x = 0x20;
  entry->tags[1] = {0, 2, 3, 7, 0};
  entry->tag_count = 2;
  ev_poses_deliver(view, entry);
  ASSERT_EQ(entry->poses.count, 2u);
  EXPECT_EQ(entry->poses.records[0].flickers, 1);
  EXPECT_EQ(entry->poses.records[1].flickers, 0);
  Oam plain{}, composed{};
  // Two even and two odd frames. On the odd ones the whole tag is blank, the extra sprite at index
  // 2 as well as the pose.
  for (uint32_t frame = 10; frame < 14; ++frame) {
    view->frame = frame;
    ASSERT_EQ(draw(plain, composed), 1);
    const bool even = frame % 2 == 0;
    EXPECT_EQ(plain[4 * pose_index + 2], even ? 0x20 : 0) << frame;
    EXPECT_EQ(plain[4 * extra_index + 2], even ? 0x40 : 0) << frame;
    EXPECT_EQ(plain[2], 0x20) << "the other object on every frame";
  }
}

TEST_F(PoseTest, APreviousCaptureAlternatesWithTheCaptureFrameByFrame) {
  // The frame before showed the interaction one pixel to the left, without its extra sprite.
  pose_a_at(entry->oam_before, 10, object_y, object_x - 1);
  entry->tags_before[0] = {10, 2, 1, slot, 0};
  entry->tag_count_before = 1;
  entry->objects[0].drawn_flag_at_drawing = 0x00;  // not flickering: a frame before was captured
  ev_poses_deliver(view, entry);
  EXPECT_EQ(entry->poses.count, 0u) << "the frame before matches no pose at the drawn position";

  capture(*entry);
  pose_a_at(entry->oam_before, 10);
  entry->tags_before[0] = {10, 2, 1, slot, 0};
  entry->tag_count_before = 1;
  ev_poses_deliver(view, entry);
  ASSERT_EQ(entry->poses.count, 1u);
  EXPECT_EQ(entry->poses.records[0].flickers, 0);
  EXPECT_EQ(entry->poses.records[0].previous_sprites, 2);
  Oam plain{}, composed{};
  // Even frames draw the capture at indices 3 and 4, odd frames the earlier capture at 10 and 11.
  // The places of the frame not shown are zero in the plain OAM.
  for (uint32_t frame = 20; frame < 24; ++frame) {
    view->frame = frame;
    ASSERT_EQ(draw(plain, composed), 1);
    const bool odd = frame % 2 != 0;
    EXPECT_EQ(plain[4 * 10 + 2], odd ? 0x20 : 0) << frame;
    EXPECT_EQ(plain[4 * pose_index + 2], odd ? 0 : 0x20) << frame;
  }
  // A new pose replaces the sprites in both frames.
  tick(2);
  ev_poses_advance(view);
  // An odd frame, so the earlier capture's sprites are the ones drawn, and pose B's tiles must
  // appear at indices 10 and 11.
  view->frame = 25;
  ASSERT_EQ(draw(plain, composed), 1);
  EXPECT_EQ(composed[4 * 10 + 2], 0x24);
  EXPECT_EQ(composed[4 * 11 + 2], 0x26);
}

TEST_F(PoseTest, FadeLevelsBeyondTheRangeShowNoSprites) {
  ev_poses_deliver(view, entry);
  struct Case {
    int32_t fade;
    int sprites;
  };
  // Sprites are drawn from -31 to 30. The range is not symmetric: 31 is already outside it, while
  // -31 is still inside.
  const Case cases[] = {{0, 1}, {30, 1}, {31, 0}, {-31, 1}, {-32, 0}};
  for (const Case &c : cases) {
    view->fade = c.fade;
    Oam plain{}, composed{};
    // The filler shows that the tables are really cleared: when the answer is 0, both must come
    // back as zeros and not as the caller left them.
    plain.fill(0xAA);
    composed.fill(0xAA);
    EXPECT_EQ(draw(plain, composed), c.sprites) << c.fade;
    if (!c.sprites) {
      EXPECT_EQ(plain, Oam{}) << c.fade;
      EXPECT_EQ(composed, Oam{}) << c.fade;
    }
  }
  view->fade = 0;
  view->neighbour_objects = 0;
  Oam plain{}, composed{};
  EXPECT_EQ(draw(plain, composed), 0) << "neighbour objects off";
}

TEST_F(PoseTest, ALargeRoomGetsNoRecordsAndItsSpritesAreDrawnAsCaptured) {
  entry->large = 1;
  ev_poses_deliver(view, entry);
  EXPECT_EQ(entry->poses.count, 0u);
  tick(2);
  ev_poses_advance(view);
  Oam plain{}, composed{};
  ASSERT_EQ(draw(plain, composed), 1);
  EXPECT_EQ(plain, composed);
  // Twelve bytes are the tag's three sprites, indices 2 to 4. With no record for the room, the two
  // ticks above change nothing.
  EXPECT_EQ(std::memcmp(plain.data() + 4 * extra_index, entry->oam + 4 * extra_index, 12), 0);
}

TEST_F(PoseTest, ComposingStaysInsideTheTableWhatEverTheShift) {
  // Tag 0: the interaction at 0 (extra sprite, then its two pose sprites); tag 1: its shadow at index 0, below
  // where the shorter pose leaves the sprites after it; tag 2: a part at 37..39 whose longer pose runs past 39.
  entry->objects[1] = object(3, 7);
  entry->object_count = 2;
  // SetUp's capture left sprites at indices 2 to 4, which would otherwise mix with the layout
  // built here.
  std::memset(entry->oam, 0, sizeof entry->oam);
  sprite(entry->oam, 0, object_y + 8, object_x, 0x40);
  pose_a_at(entry->oam, 1);
  sprite(entry->oam, 36, 0x30, 0x30, 0x50);
  pose_a_at(entry->oam, 38, 0x60, 0x60);
  entry->objects[1].drawn_y = 0x6000;
  entry->objects[1].drawn_x = 0x60;
  entry->tags[0] = {0, 3, 1, slot, 0};
  entry->tags[1] = {0, 1, 1, slot, 1};
  entry->tags[2] = {36, 4, 3, 7, 0};
  entry->tag_count = 3;
  ev_poses_deliver(view, entry);
  ASSERT_EQ(entry->poses.count, 2u);
  // The interaction's pose now ends one place earlier, so the part's tag starts at 35 instead of
  // 36. Its extra places are 35 and 36, and its four pose sprites would take 37 to 40, of which 40
  // does not fit.
  entry->poses.records[0].running.pose_pointer = pose_c;     // one sprite for two: shift -1
  entry->poses.records[1].running.pose_pointer = pose_long;  // four for two

  // Exact 160-byte blocks, so that a write outside the table is caught under AddressSanitizer.
  std::unique_ptr<uint8_t[]> plain(new uint8_t[160]), composed(new uint8_t[160]);
  ASSERT_EQ(ev_neighbour_oam(view, entry, plain.get(), composed.get()), 1);
  EXPECT_EQ(composed[4 * 0 + 2], 0x40) << "the shadow's place -1 is skipped; the extra sprite stays";
  EXPECT_EQ(composed[4 * 1 + 2], 0x28) << "the shorter pose";
  EXPECT_EQ(composed[4 * 2 + 2], 0) << "nothing after the shorter pose";
  EXPECT_EQ(composed[4 * 35 + 2], 0x50) << "the part's extra sprites moved up by one";
  EXPECT_EQ(composed[4 * 37 + 2], 0x2A);
  EXPECT_EQ(composed[4 * 39 + 2], 0x2E) << "the longer pose's third sprite at 39, its fourth left out";
  EXPECT_EQ(view->poses.starts[0], 1);
  EXPECT_EQ(view->poses.counts[0], 1);
  // The captured pose began at 38, moved by -1. The count stays 4 although only three sprites fit,
  // so code that uses these values has to stop at the end of the table itself.
  EXPECT_EQ(view->poses.starts[1], 37);
  EXPECT_EQ(view->poses.counts[1], 4);
  ASSERT_EQ(kestrin_enhanced_view_pose_verify(view, 1), 1);
  ev_poses_drawn(view, entry, composed.get(), 1);
  kestrin_enhanced_pose_counts c{};
  kestrin_enhanced_view_pose_counts(view, &c);
  EXPECT_EQ(c.sprite_mismatches, 0u) << "the sprites past 39 are not compared";

  // Tags from a hostile capture: past the table, and ranges running off its end.
  entry->tags[1] = {200, 255, 1, slot, 1};
  // This range would run from index 39 to 293. The two calls below have no expected values: they
  // pass if neither one touches memory outside the 160-byte blocks.
  entry->tags[2] = {39, 255, 3, 7, 0};
  ev_neighbour_oam(view, entry, plain.get(), composed.get());
  ev_poses_drawn(view, entry, composed.get(), 1);
}

TEST_F(PoseTest, AResetPutsThePosesBackAndTheDrawingNotesThem) {
  ev_poses_deliver(view, entry);
  tick(2);
  ev_poses_advance(view);
  ASSERT_EQ(running(), pose_b);
  // One tick is left waiting on purpose, so that the reset can be seen to drop it.
  tick();
  view->render.rerenders = 0;
  ev_poses_reset(view, entry);
  EXPECT_EQ(running(), pose_a);
  EXPECT_EQ(view->poses.ticks, 0u) << "the ticks not yet applied are dropped";
  EXPECT_EQ(entry->poses.reset, 1u);
  EXPECT_EQ(counts().resets, 1u);
  EXPECT_EQ(view->render.rerenders, 1u) << "a reset entry takes a re-render of the frame";
  // The pose is already the captured one, so this reset has nothing to put back.
  ev_poses_reset(view, entry);
  EXPECT_EQ(counts().resets, 1u) << "a reset that changes no pose is not counted";

  Oam plain{}, composed{};
  draw(plain, composed);
  // The reset mark stays on the entry until a drawing of it is reported, and this call clears it.
  ev_poses_drawn(view, entry, composed.data(), 1);
  EXPECT_EQ(entry->poses.reset, 0u);
  ev_poses_reset(view, nullptr);  // the game's room has no entry
}

TEST_F(PoseTest, TheDrawnPosesAreVerifiedAndTheirWaitMeasured) {
  ev_poses_deliver(view, entry);
  ASSERT_EQ(kestrin_enhanced_view_pose_verify(view, 1), 1);
  tick(2);
  ev_poses_advance(view);
  view->frame = 40;
  ev_poses_shown(view, entry, 1);  // the change waits: frames 40 and 41 shown without it
  view->frame = 41;
  ev_poses_shown(view, entry, 1);
  Oam plain{}, composed{};
  ASSERT_EQ(draw(plain, composed), 1);
  ev_poses_drawn(view, entry, composed.data(), 1);
  EXPECT_EQ(counts().changes_drawn, 1u);
  EXPECT_EQ(counts().sprite_mismatches, 0u);
  // The change was first passed over at frame 40 and drawn after frame 41 had been shown, so the
  // showing at 42 ends a wait of 42 - 40 = 2 frames and clears the mark.
  view->frame = 42;
  ev_poses_shown(view, entry, 1);
  EXPECT_EQ(counts().longest_wait, 2u);
  EXPECT_EQ(entry->poses.wait_mark, 0u);

  // Flips the lowest bit in the y of the pose's first sprite. One wrong byte is enough for one
  // mismatch.
  composed[4 * pose_index] ^= 1;
  ev_poses_drawn(view, entry, composed.data(), 1);
  EXPECT_EQ(counts().sprite_mismatches, 1u);
  ev_poses_drawn(view, entry, composed.data(), 0);
  EXPECT_EQ(counts().sprite_mismatches, 1u) << "not checked";
  EXPECT_EQ(kestrin_enhanced_view_pose_verify(view, 0), 0);
  ev_poses_drawn(view, entry, composed.data(), 1);
  EXPECT_EQ(counts().sprite_mismatches, 1u) << "verification off";
}

TEST_F(PoseTest, CheckedLinesAreComparedWithAWholeRender) {
  static uint8_t vram[kestrin_ppu_vram_size];
  static uint8_t palettes[64];
  Oam oam{};
  kestrin_ppu_snapshot snapshot{vram, oam.data(), palettes, palettes, nullptr, {}};
  // Every line gets the same settings and the video memory is all zeros, so the expected picture
  // is a single colour.
  for (kestrin_ppu_line &line : snapshot.lines) line = {0x91, 0, 0, 0, 0};
  std::vector<uint32_t> picture(160 * 128, kestrin_ppu_rgb555(0));
  EXPECT_EQ(ev_poses_check_lines(view, entry, &snapshot, picture.data(), 160), 0u) << "verification off";
  ASSERT_EQ(kestrin_enhanced_view_pose_verify(view, 1), 1);
  EXPECT_EQ(ev_poses_check_lines(view, entry, &snapshot, picture.data(), 160), 0u);
  picture[160 * 5 + 7] = 0;
  picture[160 * 127] = 0;
  EXPECT_EQ(ev_poses_check_lines(view, entry, &snapshot, picture.data(), 160), 2u);
  EXPECT_EQ(counts().line_mismatches, 2u);
}

TEST_F(PoseTest, SwitchingHostAnimationTakesEveryRoomAgain) {
  const uint32_t generation = view->cache.generation;
  kestrin_enhanced_view_set_neighbour_animation(view, 0);
  EXPECT_EQ(view->cache.generation, generation) << "already off: nothing happens";
  kestrin_enhanced_view_set_neighbour_animation(view, 1);
  EXPECT_EQ(view->poses.host_animation_off, 0u);
  EXPECT_EQ(view->neighbour_animation, 1u);
  EXPECT_NE(view->cache.generation, generation);
  kestrin_enhanced_view_set_neighbour_animation(view, 0);
  // Only a switch from on to off sets this mark. The other tests get their records with the
  // setting still off from the start, so it is the mark, not the setting, that stops the delivery
  // below.
  EXPECT_EQ(view->poses.host_animation_off, 1u);

  capture(*entry);
  ev_poses_deliver(view, entry);
  EXPECT_EQ(entry->poses.count, 0u);
  EXPECT_EQ(counts().host_off, 1u);
  // A null view must be accepted without a crash.
  kestrin_enhanced_view_set_neighbour_animation(nullptr, 1);
}

}  // namespace
}  // namespace view_poses_test
