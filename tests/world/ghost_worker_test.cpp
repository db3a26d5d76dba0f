// The ghost's worker thread over the fake game of ghost_game.h: requests, polls, refusals, settings taken up at
// the next run, and destroy while a run is pending.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "ghost_game.h"
#include "world/ghost.h"

namespace ghost_worker_test {
namespace {

using namespace ghost_game;

struct GhostWorker : ::testing::Test {
  void SetUp() override {
    game.compat.seasons_rules = 1;
    ASSERT_TRUE(game.make());
    game.play();
    state = game.save();
    ASSERT_FALSE(state.empty());
  }
  kestrin_ghost *ghost() { return game.ghost; }
  int request(uint32_t direction, uint32_t budget = 160) {
    return kestrin_ghost_request_ex(ghost(), state.data(), state.size(), direction, 1, nullptr, budget);
  }
  // Polls until the run is done (at most ten seconds).
  int wait() {
    for (int i = 0; i < 10000; ++i) {
      const int answer = kestrin_ghost_poll(ghost(), result.get());
      if (answer != 0) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }

  Game game;
  Bytes state;
  std::unique_ptr<kestrin_ghost_result> result = std::make_unique<kestrin_ghost_result>();
};

TEST_F(GhostWorker, PollBeforeAnyRequestAndAWrongSize) {
  EXPECT_EQ(kestrin_ghost_poll(ghost(), result.get()), -1);
  EXPECT_EQ(kestrin_ghost_request(ghost(), state.data(), state.size() - 1, 1, 160), -1);
  EXPECT_EQ(kestrin_ghost_request(ghost(), nullptr, state.size(), 1, 160), -1);
  EXPECT_EQ(kestrin_ghost_poll(ghost(), result.get()), -1);
}

TEST_F(GhostWorker, ASecondRequestWhilePendingIsRefusedAndTheFirstStaysIntact) {
  game.hold = true;  // the first run waits in its first frame
  ASSERT_EQ(request(1), 0);
  EXPECT_EQ(kestrin_ghost_poll(ghost(), result.get()), 0);
  EXPECT_EQ(request(2), -1);
  game.hold = false;
  ASSERT_EQ(wait(), 1);
  EXPECT_EQ(result->status, kestrin_ghost_done);
  EXPECT_EQ(result->room, start_room + 1);
  EXPECT_EQ(result->captured, 1u);
  EXPECT_EQ(kestrin_ghost_poll(ghost(), result.get()), -1);  // copied out once

  // The next request is taken; the same run on the worker gives the synchronous run's result.
  ASSERT_EQ(request(2), 0);
  ASSERT_EQ(wait(), 1);
  EXPECT_EQ(result->room, start_room + 16);
  auto worker = std::make_unique<kestrin_ghost_result>(*result);
  ASSERT_EQ(kestrin_ghost_run_ex(ghost(), state.data(), state.size(), 2, 1, nullptr, 160, result.get()), 1);
  EXPECT_EQ(std::memcmp(worker.get(), result.get(), sizeof *result), 0);
}

TEST_F(GhostWorker, ABudgetSpentOnTheWorkerIsStatusThree) {
  game.answers = false;
  ASSERT_EQ(request(1, 25), 0);
  ASSERT_EQ(wait(), 1);
  EXPECT_EQ(result->status, kestrin_ghost_budget_spent);
  EXPECT_EQ(result->frames_run, 25u);
  EXPECT_EQ(game.at(lock_at), lock_value);
}

TEST_F(GhostWorker, SettingsChangedWhilePendingTakeEffectAtTheNextRun) {
  kestrin_ghost_set_held_season(ghost(), -1);
  game.hold = true;
  ASSERT_EQ(request(1), 0);
  // Changed while the run waits: this run keeps the settings it was asked with.
  kestrin_ghost_set_capture(ghost(), 1);
  kestrin_ghost_set_held_season(ghost(), 3);
  EXPECT_EQ(kestrin_ghost_set_trace(ghost(), 1), 0);
  game.hold = false;
  ASSERT_EQ(wait(), 1);
  EXPECT_EQ(result->object_count, 0u);
  EXPECT_EQ(result->five_bytes[3], 0);
  EXPECT_EQ(result->reads_traced, 0u);
  ASSERT_EQ(request(1), 0);
  ASSERT_EQ(wait(), 1);
  EXPECT_EQ(result->object_count, 1u);
  EXPECT_EQ(result->five_bytes[3], 3);
  EXPECT_EQ(result->reads_traced, 3u);
  EXPECT_EQ(result->reads.count, 2u);
}

TEST_F(GhostWorker, DestroyWhileARunIsPendingJoins) {
  ASSERT_EQ(request(1), 0);
  kestrin_ghost_destroy(game.ghost);
  game.ghost = nullptr;

  // Also with a run not yet begun: the worker may be asleep or about to take it.
  ASSERT_TRUE(game.make());
  game.play();
  state = game.save();
  game.hold = true;
  ASSERT_EQ(request(1), 0);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    game.hold = false;
  });
  kestrin_ghost_destroy(game.ghost);
  game.ghost = nullptr;
  release.join();
}

}  // namespace
}  // namespace ghost_worker_test
