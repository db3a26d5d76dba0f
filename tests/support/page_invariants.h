// The invariants every launcher screen's boxes keep, shared by the home and its pages: for one design and model
// state, a list of boxes each with the section it belongs to and the hit its centre should give. Every box lies
// in the scene, the boxes of one section do not overlap, and the centre of each hit-testable box hits it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pages/page_kit.h"

namespace kestrin::test {

// What a hit test answers, reduced to what the invariants compare.
struct expected_hit {
  int kind;
  int position;  // menu position or page row
  int choice;    // -1 none
  int hero_kind;
  bool operator==(const expected_hit &) const = default;
};

struct checked_box {
  std::string name;
  int section;  // boxes of one section must not overlap
  kestrin_ui_box box;
  bool hit_tested;
  expected_hit hit;
};

inline bool boxes_overlap(const kestrin_ui_box &a, const kestrin_ui_box &b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

inline void check_page_invariants(float scene_width, const std::vector<checked_box> &boxes,
                                  const std::function<expected_hit(float, float)> &hit_at) {
  for (size_t i = 0; i < boxes.size(); ++i) {
    const checked_box &b = boxes[i];
    SCOPED_TRACE(b.name);
    EXPECT_GT(b.box.width, 0.0f);
    EXPECT_GT(b.box.height, 0.0f);
    EXPECT_GE(b.box.x, 0.0f);
    EXPECT_GE(b.box.y, 0.0f);
    EXPECT_LE(b.box.x + b.box.width, scene_width);
    EXPECT_LE(b.box.y + b.box.height, 1080.0f);
    for (size_t j = i + 1; j < boxes.size(); ++j)
      if (boxes[j].section == b.section) {
        EXPECT_FALSE(boxes_overlap(b.box, boxes[j].box)) << "and " << boxes[j].name;
      }
    if (!b.hit_tested) continue;
    const expected_hit got = hit_at(b.box.x + b.box.width / 2, b.box.y + b.box.height / 2);
    EXPECT_EQ(got.kind, b.hit.kind);
    EXPECT_EQ(got.position, b.hit.position);
    EXPECT_EQ(got.choice, b.hit.choice);
    EXPECT_EQ(got.hero_kind, b.hit.hero_kind);
  }
}

}  // namespace kestrin::test
