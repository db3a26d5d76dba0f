// The launcher pages' picture gallery: the Cartridge page (with its import dialog and result lines), Cheats, About
// and Mods drawn through the screenshot mode in both designs, written to the build's gallery folder as PPM (and
// PNG where netpbm's pnmtopng is installed), and probed (page_cases.h).
#include <gtest/gtest.h>

#include <string>

#include "page_cases.h"
#include "platform/sdl_test_kit.h"
#include "support/gallery_picture.h"

namespace page_gallery_test {
namespace {

TEST(PageGalleryTest, EveryPageInBothDesigns) {
  const kestrin::test::gallery_folder gallery(KESTRIN_GALLERY_DIR);
  sdl_test::headless_drivers();
  for (const page_cases::gallery_case &c : page_cases::cases()) {
    for (const int design : {0, 1}) {
      const std::string name = std::string(c.name) + (design ? "-4x3" : "-16x9");
      SCOPED_TRACE(name);
      const std::string base = gallery.base(name);
      page_cases::draw_and_probe(c, design, base);
      EXPECT_EQ(gallery.png_of(base), 0);
    }
  }
}

}  // namespace
}  // namespace page_gallery_test
