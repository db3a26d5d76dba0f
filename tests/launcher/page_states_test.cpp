// The page states only the gallery would draw otherwise (the sanitized run leaves the galleries out): the Cheats
// page locked by the command line, the About page with a newer version known, a fan game without its patch and the
// Display page under Fill, each drawn through the screenshot mode in both designs and probed as the gallery probes
// them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "page_cases.h"
#include "platform/sdl_test_kit.h"
#include "support/temp_dir.h"

namespace page_states_test {
namespace {

TEST(PageStatesTest, TheGalleryOnlyStatesDrawnAndProbed) {
  sdl_test::headless_drivers();
  const kestrin::test::temp_dir dir("kestrin-page-states");
  const std::set<std::string> states = {"cheats-locked", "about-newer", "cartridge-fan-no-patch", "display-fill"};
  size_t drawn = 0;
  for (const page_cases::gallery_case &c : page_cases::cases()) {
    if (states.count(c.name) == 0) continue;
    for (const int design : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (design ? " 4:3" : " 16:9"));
      page_cases::draw_and_probe(c, design, dir.file(c.name));
    }
    ++drawn;
  }
  EXPECT_EQ(drawn, states.size());
}

}  // namespace
}  // namespace page_states_test
