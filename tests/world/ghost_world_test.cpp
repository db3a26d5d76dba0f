// Ghost cores on mGBA over the fixture world: a ghost made from a copy of the image, given the live state and
// the live core's colours, captures each neighbour as the live game later shows it; its settled state chains
// a run into the room beyond; the worker gives the synchronous result; two ghosts on two workers serve 50
// requests each with the same results.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "guest/guest.h"
#include "support/fixture_world.h"
#include "world/ghost.h"

namespace kestrin::test::ghost_world_test {
namespace {

constexpr uint8_t start_room = world_room(2, 2);
constexpr uint32_t budget = 160;
constexpr int8_t room_step[4] = {-16, 1, 16, -1};
constexpr uint8_t key_of[4] = {kestrin_key_up, kestrin_key_right, kestrin_key_down, kestrin_key_left};

uint8_t beside(uint8_t room, uint32_t direction, int times = 1) {
  return static_cast<uint8_t>(room + times * room_step[direction]);
}

using Result = std::unique_ptr<kestrin_ghost_result>;
Result fresh() { return std::make_unique<kestrin_ghost_result>(); }

struct GhostDeleter {
  void operator()(kestrin_ghost *ghost) const { kestrin_ghost_destroy(ghost); }
};
using Ghost = std::unique_ptr<kestrin_ghost, GhostDeleter>;

// The live game 120 frames on, its savestate and its core's colours; ghosts are made from copies of the image.
struct GhostWorld : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(world.ok()) << world.error;
    ASSERT_TRUE(live.ok());
    live.play({{120, 0}});
    state.resize(kestrin_core_state_size(live.core));
    ASSERT_EQ(kestrin_core_save_state(live.core, state.data(), state.size()), 0);
    colours.resize(kestrin_ghost_colour_table_size);
    for (size_t c = 0; c < colours.size(); ++c)
      colours[c] = kestrin_core_convert_rgb555(live.core, static_cast<uint16_t>(c));
  }
  Ghost make_ghost() {
    Ghost ghost(kestrin_ghost_create(image.data(), image.size(), &world.game.compat, kestrin_core_kind_mgba));
    if (ghost) kestrin_ghost_set_trace(ghost.get(), 1);
    return ghost;
  }
  Result run(kestrin_ghost *ghost, const std::vector<uint8_t> &from, uint32_t direction) {
    Result result = fresh();
    EXPECT_EQ(kestrin_ghost_run_ex(ghost, from.data(), from.size(), direction, 1, colours.data(), budget, result.get()),
              1);
    return result;
  }

  FixtureWorld world{{.room = start_room, .x = 0x50, .y = 0x38, .objects = true}};
  WorldRun live{world};
  std::vector<uint8_t> image = world.rom.image;
  std::vector<uint8_t> state;
  std::vector<uint32_t> colours;
};

// Polls until the run is done (at most twenty seconds).
int wait(kestrin_ghost *ghost, kestrin_ghost_result *result) {
  for (int i = 0; i < 20000; ++i) {
    const int answer = kestrin_ghost_poll(ghost, result);
    if (answer != 0) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

// What two runs of one request must share.
void expect_same(const kestrin_ghost_result &a, const kestrin_ghost_result &b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.room, b.room);
  EXPECT_EQ(a.group, b.group);
  EXPECT_EQ(a.frames_run, b.frames_run);
  EXPECT_EQ(a.reads_traced, b.reads_traced);
  EXPECT_EQ(a.reads.count, b.reads.count);
  EXPECT_EQ(0, std::memcmp(a.reads.addresses, b.reads.addresses, sizeof a.reads.addresses));
  EXPECT_EQ(0, std::memcmp(a.tiles, b.tiles, sizeof a.tiles));
  EXPECT_EQ(0, std::memcmp(a.terrain, b.terrain, sizeof a.terrain));
  EXPECT_EQ(0, std::memcmp(a.background_maps, b.background_maps, sizeof a.background_maps));
  EXPECT_EQ(0, std::memcmp(a.tile_data, b.tile_data, sizeof a.tile_data));
  EXPECT_EQ(a.key_length, b.key_length);
  EXPECT_EQ(0, std::memcmp(a.key, b.key, sizeof a.key));
  EXPECT_EQ(0, std::memcmp(a.oam, b.oam, sizeof a.oam));
  EXPECT_EQ(a.object_count, b.object_count);
  EXPECT_EQ(a.captured, b.captured);
}

// Whether the screen pixel (x, y) lies under a sprite of this OAM (8 x 16 taken for every entry).
bool under_sprite(const uint8_t *oam, int x, int y) {
  for (int i = 0; i < 40; ++i) {
    const int top = oam[4 * i] - 16, left = oam[4 * i + 1] - 8;
    if (oam[4 * i] != 0 && x >= left && x < left + 8 && y >= top && y < top + 16) return true;
  }
  return false;
}

TEST_F(GhostWorld, EachNeighbourIsCapturedAsTheLiveGameShowsItOnceThere) {
  for (uint32_t d = 0; d < 4; ++d) {
    SCOPED_TRACE(d);
    Ghost ghost = make_ghost();
    ASSERT_NE(ghost, nullptr);
    const Result result = run(ghost.get(), state, d);
    const uint8_t room = beside(start_room, d);
    EXPECT_EQ(result->status, kestrin_ghost_done);
    EXPECT_EQ(result->captured, 1u);
    EXPECT_EQ(result->group, 0);
    EXPECT_EQ(result->room, room);
    const WorldGrid layout = world_layout(room);
    EXPECT_EQ(0, std::memcmp(result->tiles, layout.data(), layout.size()));

    // The live game walks there and settles; its picture outside the sprites is the terrain.
    WorldRun walk(world);
    ASSERT_EQ(kestrin_core_load_state(walk.core, state.data(), state.size()), 0);
    for (int i = 0; i < 200 && !(walk.room() == room && walk.transition_state() == 2 && walk.scroll_mode() == 1); ++i)
      walk.frame(key_of[d]);
    ASSERT_EQ(walk.room(), room);
    walk.play({{30, 0}});
    const uint32_t *picture = kestrin_core_pixels(walk.core);
    uint64_t size = 0;
    const uint8_t *oam = kestrin_core_memory(walk.core, kestrin_core_region_oam, &size, nullptr);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(oam != nullptr && size >= 160);
    int compared = 0, differing = 0;
    for (int y = 16; y < 144; ++y) {
      for (int x = 0; x < 160; ++x) {
        if (under_sprite(oam, x, y)) continue;
        ++compared;
        differing += picture[160 * y + x] != result->terrain[160 * (y - 16) + x];
      }
    }
    EXPECT_GE(compared, 160 * 128 - 3 * 8 * 16) << "the enemy's two sprites and its shadow at most";
    EXPECT_EQ(differing, 0);

    // The settled state chains a run into the room beyond.
    const size_t settled = kestrin_ghost_settled_state(ghost.get(), nullptr, 0);
    ASSERT_EQ(settled, state.size());
    std::vector<uint8_t> chained(settled);
    ASSERT_EQ(kestrin_ghost_settled_state(ghost.get(), chained.data(), chained.size()), settled);
    EXPECT_EQ(result->primeable_after, 1u);
    const Result next = run(ghost.get(), chained, d);
    EXPECT_EQ(next->status, kestrin_ghost_done);
    EXPECT_EQ(next->room, beside(start_room, d, 2));
    const WorldGrid beyond = world_layout(beside(start_room, d, 2));
    EXPECT_EQ(0, std::memcmp(next->tiles, beyond.data(), beyond.size()));
  }
}

// The enemy's tag (class 2, not its shadow) among a frame's tags, or none.
const kestrin_sprite_tag *enemy_tag(const kestrin_sprite_tag *tags, uint32_t count) {
  for (uint32_t t = 0; t < count; ++t)
    if (tags[t].object_class == 2 && !tags[t].shadow && tags[t].count > 0) return &tags[t];
  return nullptr;
}

// A byte of the core's work RAM at a guest address (banks 0-7 of WRAM).
uint8_t *wram_byte(kestrin_core *core, uint32_t guest_address) {
  uint64_t size = 0;
  uint8_t *wram = kestrin_core_memory(core, kestrin_core_region_wram, &size, nullptr);
  const uint32_t address = kestrin_guest_address_of(guest_address);
  const uint32_t at =
      address < 0xD000 ? address - 0xC000 : kestrin_guest_bank_of(guest_address) * 0x1000u + address - 0xD000;
  return wram && at < size ? wram + at : nullptr;
}

TEST_F(GhostWorld, TheFrameBeforeTheCaptureIsKeptOnlyFromNormalPlay) {
  const kestrin_guest_table_set &t = *world.game.compat.guest_tables;
  for (const bool busy_once : {false, true}) {
    for (uint32_t d = 0; d < 4; ++d) {
      SCOPED_TRACE(testing::Message() << "direction " << d << (busy_once ? ", busy once" : ""));
      kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 1};
      kestrin_core *core = kestrin_core_create(image.data(), image.size(), &options);
      ASSERT_NE(core, nullptr);
      Ghost ghost(kestrin_ghost_create_on(core, image.data(), image.size(), &world.game.compat));
      ASSERT_NE(ghost, nullptr);
      kestrin_ghost_set_capture(ghost.get(), 1);
      const Result result = fresh();
      ASSERT_EQ(kestrin_ghost_begin_ex(ghost.get(), state.data(), state.size(), d, 1, colours.data(), result.get()), 0);
      // With busy_once the palette thread runs on the first frame after play resumed, so the capture waits a frame.
      uint8_t *busy = wram_byte(core, t.palette_thread_mode);
      ASSERT_NE(busy, nullptr);
      bool resumed = false;
      int answer = 0;
      for (uint32_t frame = 0; frame < budget && answer == 0; ++frame) {
        answer = kestrin_ghost_step(ghost.get(), 1, budget, result.get());
        *busy = 0;
        const bool play = (*wram_byte(core, t.scroll_mode) & 0x7F) == 1 && *wram_byte(core, t.transition_state) == 2;
        if (busy_once && play && !resumed) *busy = 1;
        resumed = resumed || play;
      }
      ASSERT_EQ(answer, 1);
      ASSERT_EQ(result->captured, 1u);
      const kestrin_sprite_tag *now = enemy_tag(result->tags, result->tag_count);
      ASSERT_NE(now, nullptr);
      if (!busy_once) {
        // The frame before is the one on which play resumed, its objects drawn under the scroll's camera.
        EXPECT_EQ(result->tag_count_before, 0u);
        continue;
      }
      // The enemy walks a pixel a frame: the frame before shows it where the capture does or a pixel left.
      const kestrin_sprite_tag *before = enemy_tag(result->tags_before, result->tag_count_before);
      ASSERT_NE(before, nullptr);
      ASSERT_EQ(before->count, now->count);
      for (uint32_t s = 0; s < now->count; ++s) {
        const uint8_t *a = result->oam + 4 * (now->first + s), *b = result->oam_before + 4 * (before->first + s);
        EXPECT_EQ(b[0], a[0]) << "sprite " << s;
        EXPECT_LE(static_cast<uint8_t>(a[1] - b[1]), 1) << "sprite " << s;
      }
    }
  }
}

TEST_F(GhostWorld, TheWorkerGivesTheSynchronousResult) {
  Ghost ghost = make_ghost();
  ASSERT_NE(ghost, nullptr);
  const Result synchronous = run(ghost.get(), state, 1);
  ASSERT_EQ(synchronous->status, kestrin_ghost_done);
  ASSERT_EQ(kestrin_ghost_request_ex(ghost.get(), state.data(), state.size(), 1, 1, colours.data(), budget), 0);
  const Result worker = fresh();
  ASSERT_EQ(wait(ghost.get(), worker.get()), 1);
  expect_same(*synchronous, *worker);
}

TEST_F(GhostWorld, TwoGhostsOnTwoWorkersServeFiftyRequestsEachAlike) {
  Ghost reference = make_ghost();
  ASSERT_NE(reference, nullptr);
  Result expected[4];
  for (uint32_t d = 0; d < 4; ++d) expected[d] = run(reference.get(), state, d);
  Ghost ghosts[2] = {make_ghost(), make_ghost()};
  ASSERT_TRUE(ghosts[0] && ghosts[1]);
  const Result got = fresh();
  for (uint32_t i = 0; i < 50; ++i) {
    for (uint32_t g = 0; g < 2; ++g) {
      const uint32_t d = (i + 2 * g) % 4;
      ASSERT_EQ(kestrin_ghost_request_ex(ghosts[g].get(), state.data(), state.size(), d, 1, colours.data(), budget), 0);
    }
    for (uint32_t g = 0; g < 2; ++g) {
      SCOPED_TRACE(testing::Message() << "request " << i << " of ghost " << g);
      ASSERT_EQ(wait(ghosts[g].get(), got.get()), 1);
      expect_same(*expected[(i + 2 * g) % 4], *got);
    }
  }
}

}  // namespace
}  // namespace kestrin::test::ghost_world_test
