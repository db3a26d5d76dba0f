// The application going to the background: SDL 3.2 on the desktop never sends the event, so the tests push
// it; event watches run for pushed events as they would for the platform's own.
#include "core/host.h"
#include "platform/sdl_backend.h"
#include "support/fake_core.h"

#include "sdl_test_kit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sdl_test;

namespace {

struct suspend_run {
  kestrin_core *core = nullptr;
  kestrin_backend *backend = nullptr;
  std::vector<std::vector<uint8_t>> stores;
  std::vector<size_t> stores_after_push;  // stores counted right after each push returned
  std::vector<int> menu_sources;          // at each pause callback
};

void push_background() {
  SDL_Event e{};
  e.type = SDL_EVENT_WILL_ENTER_BACKGROUND;
  SDL_PushEvent(&e);
}

int store(void *user, const uint8_t *bytes, size_t length) {
  static_cast<suspend_run *>(user)->stores.emplace_back(bytes, bytes + length);
  return 1;
}

void frame_begin(void *user, uint32_t frame) {
  auto *run = static_cast<suspend_run *>(user);
  if (frame == 2) kestrin_fake_core_of(run->core)->cart_ram[0] = 0x5A;  // the game saved
  if (frame == 2 || frame == 3) {
    push_background();
    run->stores_after_push.push_back(run->stores.size());
  }
}

int pause(void *user) {
  auto *run = static_cast<suspend_run *>(user);
  run->menu_sources.push_back(kestrin_sdl_backend_menu_source(run->backend));
  return 0;
}

TEST(SdlSuspend, GoingToTheBackgroundStoresAChangedSave) {
  headless_drivers();
  std::vector<uint8_t> rom = kestrin_fake_core_rom();
  suspend_run run;
  run.core = kestrin_fake_core_create(rom.data(), rom.size(), nullptr, 8192);
  ASSERT_NE(run.core, nullptr);
  kestrin_backend backend{};
  ASSERT_EQ(kestrin_sdl_backend_init(&backend, nullptr), 1);
  run.backend = &backend;

  kestrin_host_config config{};
  config.core = run.core;
  config.frame_limit = 6;
  config.store_save = store;
  config.store_save_user = &run;
  config.frame_begin = frame_begin;
  config.frame_user = &run;
  config.pause = pause;
  config.control_user = &run;
  kestrin_host_stats stats{};
  char message[256];
  ASSERT_EQ(kestrin_host_run(&config, &backend, &stats, message, sizeof message), 0) << message;

  // Stored by the watch while the push ran, once: the second notice finds the save unchanged.
  ASSERT_EQ(run.stores.size(), 1u);
  EXPECT_EQ(run.stores[0].size(), 8192u);
  EXPECT_EQ(run.stores[0][0], 0x5A);
  EXPECT_EQ(run.stores_after_push, (std::vector<size_t>{1, 1}));
  EXPECT_EQ(stats.saves, 1u);
  // Each notice reached the loop as a suspension at the next poll, with no menu source.
  EXPECT_EQ(stats.pauses, 2u);
  EXPECT_EQ(run.menu_sources, (std::vector<int>{0, 0}));
  EXPECT_EQ(stats.frames, 6u);

  // The loop removed its watch at the end: a later notice reaches nobody.
  EXPECT_EQ(context(backend)->suspend_callback, nullptr);
  kestrin_sdl_backend_release(&backend);
  kestrin_core_destroy(run.core);
}

TEST(SdlSuspend, WatchSetsTheFlagAndCallsTheCallback) {
  headless_drivers();
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
  kestrin_backend backend{};
  ASSERT_EQ(kestrin_sdl_backend_init(&backend, nullptr), 1);
  int calls = 0;
  auto count = [](void *data) { ++*static_cast<int *>(data); };
  backend.watch_suspend(backend.context, count, &calls);
  push_background();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(drain(backend), (std::vector<kestrin_backend_event>{kind(kestrin_event_suspended)}));
  backend.watch_suspend(backend.context, nullptr, nullptr);
  push_background();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(drain(backend), std::vector<kestrin_backend_event>{});
  kestrin_sdl_backend_release(&backend);
  SDL_Quit();
}

}  // namespace
