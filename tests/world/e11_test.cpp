// The camera's reference model: canonical texts and digests, codes, sequences, profiles and checked arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "game/sha256.h"
#include "support/camera_model.h"
#include "world/camera.h"

namespace e11_test {
namespace {

using kestrin::test::e11_stretch;

// Positions, widths and speeds are counted in 1/256 pixel, so 80 * px is 20480, the link x that
// the first canonical text below shows.
constexpr int32_t px = 256;

// The band is given in whole pixels, but the configuration keeps it in 1/256 pixel: a band of 256
// gives a half_band of 128 * px. The centred position for Link at x is therefore x - half_band,
// which many expectations below use.
kestrin_e11_config config_of(uint32_t profile, int32_t band = 256) {
  kestrin_e11_config c{};
  kestrin_e11_config_make(profile, band, &c);
  return c;
}

kestrin_e11_state fresh(const kestrin_e11_config &c) {
  kestrin_e11_state s{};
  kestrin_e11_state_fresh(&c, &s);
  return s;
}

// The call answers the length without the closing zero, or a negative number for an observation it
// refuses. The replacement "(invalid)" cannot equal a canonical text, which starts with a brace,
// so a refusal shows up as a plain mismatch in the comparison.
std::string text_of(const kestrin_e11_observation &o) {
  char text[1100];
  const int n = kestrin_e11_observation_text(&o, text, sizeof text);
  return n < 0 ? std::string("(invalid)") : std::string(text, static_cast<size_t>(n));
}

std::string digest_of(const kestrin_e11_observation &o) {
  char digest[65] = "";
  return kestrin_e11_observation_digest(&o, digest) == 0 ? digest : "(invalid)";
}

// Steps the state through one observation and answers the code.
int32_t step(kestrin_e11_state &s, const kestrin_e11_observation &o, const kestrin_e11_config &c) {
  // The returned state replaces the old one whatever the code, so a test can go on from a refusal
  // with exactly what the reducer handed back.
  const kestrin_e11_result r = kestrin_e11_reduce(&s, &o, &c);
  s = r.state;
  return r.code;
}

// Compares raw bytes, so a field added to the state later is covered without a change here.
// Padding counts as well: both sides should descend from copies of one state, since two states
// filled in field by field could differ in padding alone.
bool same_state(const kestrin_e11_state &a, const kestrin_e11_state &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The keys stand in alphabetical order at each level and without spaces, so one observation has
// one text. The flags held and subpixel are written only when set: the first text has neither, the
// second has held between event and link and subpixel between snapshot_identity and tick. The
// field axis appears under the key session.
TEST(E11Test, ObservationTextsAndDigestsAreCanonical) {
  kestrin_e11_observation plain = e11_stretch(3, 80 * px, 640 * px);
  std::strcpy(plain.snapshot_identity, "f3");
  plain.link_y = 16384;
  plain.width = 163840;
  plain.height = 131072;
  EXPECT_EQ(
      text_of(plain),
      "{\"availability\":\"available\",\"bounds\":{\"height\":131072,\"origin\":{\"x\":0,\"y\":0},\"width\":163840},"
      "\"domain\":\"exterior\",\"epoch\":9,\"event\":\"normal-vblank\",\"link\":{\"x\":20480,\"y\":16384},"
      "\"ordinal\":3,\"session\":\"ages\",\"snapshot_identity\":\"f3\",\"tick\":3}");
  EXPECT_EQ(digest_of(plain), "e63eff5eaad4c16b2ab0493cde7ff6dcda74a462241663aa17a1edd620148285");

  // Starts from the plain observation and changes names, codes, flags and signs together. The
  // negative origin and link y must keep their minus sign, and the digest must differ from the one
  // above because the text does.
  kestrin_e11_observation marked = plain;
  std::strcpy(marked.axis, "ages-y");
  marked.availability = 2;
  marked.domain = 3;
  marked.origin_x = -256;
  marked.link_y = -5;
  marked.held = 1;
  marked.subpixel = 1;
  EXPECT_EQ(
      text_of(marked),
      "{\"availability\":\"unavailable\",\"bounds\":{\"height\":131072,\"origin\":{\"x\":-256,\"y\":0},\"width\":"
      "163840},\"domain\":\"era\",\"epoch\":9,\"event\":\"normal-vblank\",\"held\":true,\"link\":{\"x\":20480,"
      "\"y\":-5},\"ordinal\":3,\"session\":\"ages-y\",\"snapshot_identity\":\"f3\",\"subpixel\":true,\"tick\":3}");
  EXPECT_EQ(digest_of(marked), "d8eb8decc6215daef82a1dc027c34a578a606a2ec79a7172863dc8aa96961224");
}

// The text written piece by piece equals the template printed in one go, at the extremes of every field.
TEST(E11Test, TextsEqualTheTemplateAtExtremeValues) {
  constexpr int32_t low32 = std::numeric_limits<int32_t>::min(), high32 = std::numeric_limits<int32_t>::max();
  constexpr int64_t high64 = std::numeric_limits<int64_t>::max();
  constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
  struct field_case {
    int32_t link_x, link_y, origin_x, origin_y;
    int64_t width, height;
    uint64_t epoch, ordinal, tick;
    uint32_t availability, domain, event;
    uint8_t held, subpixel;
  };
  // The rows cover the smallest and largest numbers, each optional flag with and without the
  // other, and the highest code of availability, domain and event. The third row mixes one, two
  // and three digit counters, and the last has widths on both sides of ten digits, where a number
  // writer that counts digits wrongly would slip.
  const field_case cases[] = {
      {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {low32, high32, low32, high32, high64, high64, most, most, most, 1, 4, 4, 1, 1},
      {high32, low32, -1, -256, 256, 163840, 1, 10, 999, 2, 2, 1, 1, 0},
      {-9, 9, 1000000000, -1000000000, 9999999999, 10000000000, 18, 19, 20, 0, 3, 2, 0, 1},
  };
  for (const field_case &f : cases) {
    kestrin_e11_observation o = e11_stretch(f.ordinal, f.link_x);
    // Clearing the field first leaves a zero behind the 95 letters. That is the longest name
    // accepted; 96 characters are refused in the next test.
    std::memset(o.axis, 0, sizeof o.axis);
    std::memset(o.axis, 'Z', 95);
    std::strcpy(o.snapshot_identity, "f-1.x_Y");
    o.link_y = f.link_y;
    o.origin_x = f.origin_x;
    o.origin_y = f.origin_y;
    o.width = f.width;
    o.height = f.height;
    o.epoch = f.epoch;
    o.tick = f.tick;
    o.availability = f.availability;
    o.domain = f.domain;
    o.event = f.event;
    o.held = f.held;
    o.subpixel = f.subpixel;
    // The position in each table is the numeric code, so availability 2 prints "unavailable" and
    // domain 3 prints "era". Reordering an entry changes the text expected for that code.
    static const char *const availabilities[] = {"available", "authenticated-absent", "unavailable"};
    static const char *const domains[] = {"exterior", "interior", "dungeon", "era", "underground"};
    static const char *const events[] = {"normal-vblank", "a", "k", "x", "presentation"};
    char expected[1100];
    // Each optional part carries its own trailing comma, so leaving it out leaves no stray comma
    // between its neighbours.
    std::snprintf(expected, sizeof expected,
                  "{\"availability\":\"%s\",\"bounds\":{\"height\":%lld,\"origin\":{\"x\":%d,\"y\":%d},\"width\":%lld},"
                  "\"domain\":\"%s\",\"epoch\":%llu,\"event\":\"%s\",%s\"link\":{\"x\":%d,\"y\":%d},\"ordinal\":%llu,"
                  "\"session\":\"%s\",\"snapshot_identity\":\"%s\",%s\"tick\":%llu}",
                  availabilities[f.availability], static_cast<long long>(f.height), f.origin_x, f.origin_y,
                  static_cast<long long>(f.width), domains[f.domain], static_cast<unsigned long long>(f.epoch),
                  events[f.event], f.held ? "\"held\":true," : "", f.link_x, f.link_y,
                  static_cast<unsigned long long>(f.ordinal), o.axis, o.snapshot_identity,
                  f.subpixel ? "\"subpixel\":true," : "", static_cast<unsigned long long>(f.tick));
    EXPECT_EQ(text_of(o), expected);
    // A buffer one byte short of the text and its zero is refused.
    char tight[1100];
    const size_t length = std::strlen(expected);
    EXPECT_EQ(kestrin_e11_observation_text(&o, tight, length), -1);
    // With length + 1 bytes the text and its zero just fit, and the answer counts the text alone.
    EXPECT_EQ(kestrin_e11_observation_text(&o, tight, length + 1), static_cast<int>(length));
    EXPECT_STREQ(tight, expected);
  }
}

TEST(E11Test, InvalidObservationsAreRefusedWithTheStateGiven) {
  const kestrin_e11_config c = config_of(kestrin_camera_profile_v1);
  const kestrin_e11_state s = fresh(c);
  struct bad_case {
    const char *what;
    void (*spoil)(kestrin_e11_observation &);
  };
  // Each row spoils one thing in an observation that is otherwise accepted. Identity and axis are
  // tried at 96 characters, the codes one past their highest value, and the sizes at zero and
  // below. The 64 letters 'a' have the form of a digest, so that row fails only because they are
  // not the digest of this observation.
  const bad_case cases[] = {
      {"empty axis", [](kestrin_e11_observation &o) { o.axis[0] = '\0'; }},
      {"space in axis", [](kestrin_e11_observation &o) { std::strcpy(o.axis, "a b"); }},
      {"unterminated identity", [](kestrin_e11_observation &o) { std::memset(o.snapshot_identity, 'a', 96); }},
      {"96-character axis", [](kestrin_e11_observation &o) { std::memset(o.axis, 'a', 96); }},
      {"domain 5", [](kestrin_e11_observation &o) { o.domain = 5; }},
      {"availability 3", [](kestrin_e11_observation &o) { o.availability = 3; }},
      {"event 5", [](kestrin_e11_observation &o) { o.event = 5; }},
      {"zero width", [](kestrin_e11_observation &o) { o.width = 0; }},
      {"negative height", [](kestrin_e11_observation &o) { o.height = -1; }},
      {"uppercase expected digest", [](kestrin_e11_observation &o) { std::memset(o.expected_digest, 'A', 64); }},
      {"other expected digest", [](kestrin_e11_observation &o) { std::memset(o.expected_digest, 'a', 64); }},
  };
  for (const bad_case &bc : cases) {
    kestrin_e11_observation o = e11_stretch(1, 80 * px);
    bc.spoil(o);
    const kestrin_e11_result r = kestrin_e11_reduce(&s, &o, &c);
    EXPECT_EQ(r.code, kestrin_e11_bad_observation) << bc.what;
    EXPECT_TRUE(same_state(r.state, s)) << bc.what;
  }
  kestrin_e11_observation matching = e11_stretch(1, 80 * px);
  // The digest is written into the observation it was computed from. That works because the
  // canonical text has no key for expected_digest, so filling the field in does not change what
  // the reducer computes when it compares.
  ASSERT_EQ(kestrin_e11_observation_digest(&matching, matching.expected_digest), 0);
  EXPECT_EQ(kestrin_e11_reduce(&s, &matching, &c).code, kestrin_e11_ok);
}

TEST(E11Test, TextsLongerThan1023BytesAreNotHashed) {
  const std::string longest(1023, 'x'), too_long(1024, 'x');
  char digest[65] = "";
  EXPECT_EQ(kestrin_e11_text_digest(longest.data(), longest.size(), digest), 0);
  EXPECT_TRUE(kestrin_e11_digest_valid(digest));
  // The mark shows that a refused text leaves the output buffer alone; a caller must look at the
  // answer and not at the buffer.
  char untouched[65] = "unchanged";
  EXPECT_EQ(kestrin_e11_text_digest(too_long.data(), too_long.size(), untouched), -1);
  EXPECT_STREQ(untouched, "unchanged");
  // The largest observation the fields allow still fits: the text limit never refuses a valid observation.
  kestrin_e11_observation o = e11_stretch(std::numeric_limits<uint64_t>::max(), std::numeric_limits<int32_t>::min());
  // Names at full length, numbers at their widest, both optional flags and the longest
  // availability and domain words give the longest text from these fields. A longer key or a new
  // field in the text uses up the room left below 1023 bytes.
  std::memset(o.axis, 'a', 95);
  std::memset(o.snapshot_identity, 'b', 95);
  o.epoch = o.tick = std::numeric_limits<uint64_t>::max();
  o.width = o.height = std::numeric_limits<int64_t>::max();
  o.held = o.subpixel = 1;
  o.availability = 1;
  o.domain = 4;
  EXPECT_LT(text_of(o).size(), 1023u);
}

TEST(E11Test, ConfigurationsOfEveryBandWidthAreValid) {
  for (const int32_t band : {213, 256, 320, 384, 412, 426, 480})
    for (const uint32_t profile : {1u, 2u, 3u}) {
      const kestrin_e11_config c = config_of(profile, band);
      EXPECT_EQ(kestrin_e11_config_valid(&c), 1) << profile << " " << band;
    }
  EXPECT_EQ(kestrin_e11_config_valid(nullptr), 0);
  // Profile numbers do not follow the versions in the names: 2 is v5, as the name check below
  // shows, and 3 is the one called v4 here. Tests that write config_of(2) are therefore about v5.
  const kestrin_e11_config v1 = config_of(1), v4 = config_of(3), v5 = config_of(2);
  EXPECT_STRNE(v1.digest, v4.digest);
  EXPECT_STRNE(v1.digest, v5.digest);
  EXPECT_STRNE(v4.digest, v5.digest);
  EXPECT_STREQ(v5.name, "camera-smooth-horizontal-v5");
  struct bad_case {
    const char *what;
    void (*spoil)(kestrin_e11_config &);
  };
  // Where fields depend on each other the row keeps them consistent: the band of 200 also gets a
  // half_band of 100, so only the width itself is wrong. The row with another profile's digest
  // takes the whole of profile 1 and changes the last character of its name, index 26, to '5',
  // leaving v1's digest under v5's name.
  const bad_case cases[] = {
      {"band of 200", [](kestrin_e11_config &c) { c.band_width = 200 * px, c.half_band = 100 * px; }},
      {"half band", [](kestrin_e11_config &c) { c.half_band += 1; }},
      {"dead zone", [](kestrin_e11_config &c) { c.dead_zone = 513; }},
      {"reserved height", [](kestrin_e11_config &c) { c.reserved_height = 0; }},
      {"reserved frames", [](kestrin_e11_config &c) { c.reserved_frames = 181; }},
      {"another profile's digest",
       [](kestrin_e11_config &c) { kestrin_e11_config_make(1, 256, &c), c.name[26] = '5'; }},
      {"uppercase digest", [](kestrin_e11_config &c) { c.digest[0] = 'A'; }},
      {"unterminated digest", [](kestrin_e11_config &c) { c.digest[64] = 'a'; }},
      {"unknown name", [](kestrin_e11_config &c) { std::strcpy(c.name, "camera-smooth-horizontal-v2"); }},
  };
  for (const bad_case &bc : cases) {
    kestrin_e11_config c = v5;
    bc.spoil(c);
    EXPECT_EQ(kestrin_e11_config_valid(&c), 0) << bc.what;
    const kestrin_e11_state s = fresh(v5);
    const kestrin_e11_observation o = e11_stretch(1, 80 * px);
    // The state and the observation are good, so the code must come from the configuration. A null
    // configuration has a code of its own, checked after the loop.
    EXPECT_EQ(kestrin_e11_reduce(&s, &o, &c).code, kestrin_e11_bad_config) << bc.what;
  }
  const kestrin_e11_state s = fresh(v5);
  const kestrin_e11_observation o = e11_stretch(1, 80 * px);
  EXPECT_EQ(kestrin_e11_reduce(&s, &o, nullptr).code, kestrin_e11_no_config);
}

TEST(E11Test, AStateOfAnotherProfileIsRefusedUnchanged) {
  const kestrin_e11_config v1 = config_of(1), v5 = config_of(2);
  kestrin_e11_state s = fresh(v1);
  ASSERT_EQ(step(s, e11_stretch(1, 80 * px), v1), 0);
  // The ordinal follows on and the state is well formed, so the configuration is the one thing
  // that does not match. A caller that switches profile has to begin with a fresh state.
  const kestrin_e11_observation next = e11_stretch(2, 81 * px);
  const kestrin_e11_result r = kestrin_e11_reduce(&s, &next, &v5);
  EXPECT_EQ(r.code, kestrin_e11_foreign_state);
  EXPECT_TRUE(same_state(r.state, s));
}

TEST(E11Test, MalformedStatesAreRefusedUnchanged) {
  const kestrin_e11_config c = config_of(1);
  kestrin_e11_state synced = fresh(c);
  ASSERT_EQ(step(synced, e11_stretch(1, 80 * px), c), 0);
  struct bad_case {
    const char *what;
    void (*spoil)(kestrin_e11_state &);
  };
  // The rows start from a synchronised state, which must have Link on both axes and an observation
  // digest. Mode 0 is the opposite: it must be empty, so setting it while the name stays is
  // refused. Writing to index 64 of the configuration digest removes its closing zero, and 'G' is
  // no hexadecimal digit.
  const bad_case cases[] = {
      {"mode 3", [](kestrin_e11_state &s) { s.mode = 3; }},
      {"domain 5", [](kestrin_e11_state &s) { s.domain = 5; }},
      {"settling 2", [](kestrin_e11_state &s) { s.settling = 2; }},
      {"reason 3", [](kestrin_e11_state &s) { s.reason = 3; }},
      {"fix on one axis", [](kestrin_e11_state &s) { s.has_link_y = 0; }},
      {"no observation digest", [](kestrin_e11_state &s) { s.observation_digest[0] = '\0'; }},
      {"bad observation digest", [](kestrin_e11_state &s) { s.observation_digest[3] = 'G'; }},
      {"bad configuration digest", [](kestrin_e11_state &s) { s.config_digest[64] = 'a'; }},
      {"unterminated axis", [](kestrin_e11_state &s) { std::memset(s.axis, 'a', sizeof s.axis); }},
      {"empty state holding a name", [](kestrin_e11_state &s) { s.mode = 0; }},
  };
  for (const bad_case &bc : cases) {
    kestrin_e11_state s = synced;
    bc.spoil(s);
    const kestrin_e11_observation o = e11_stretch(2, 81 * px);
    const kestrin_e11_result r = kestrin_e11_reduce(&s, &o, &c);
    EXPECT_EQ(r.code, kestrin_e11_bad_state) << bc.what;
    EXPECT_TRUE(same_state(r.state, s)) << bc.what;
  }
}

TEST(E11Test, ReplayedOrdinalsChangeNothingOrDesynchronise) {
  const kestrin_e11_config c = config_of(1);
  kestrin_e11_state s = fresh(c);
  ASSERT_EQ(step(s, e11_stretch(1, 80 * px), c), 0);
  ASSERT_EQ(step(s, e11_stretch(2, 100 * px), c), 0);
  const kestrin_e11_state before = s;
  EXPECT_EQ(step(s, e11_stretch(2, 100 * px), c), 0);
  EXPECT_TRUE(same_state(s, before));
  EXPECT_EQ(step(s, e11_stretch(1, 10 * px), c), 0);  // older ordinals are ignored
  EXPECT_TRUE(same_state(s, before));
  // The ordinal is the one already taken, but Link is at 101 and not 100 pixels. Two different
  // observations under one ordinal mean that the sequence cannot be relied on, so the state
  // desynchronises with reason 0 and keeps its position, while an exact repeat, as above, changes
  // nothing.
  EXPECT_EQ(step(s, e11_stretch(2, 101 * px), c), 0);
  EXPECT_EQ(s.mode, 2u);
  EXPECT_EQ(s.reason, 0u);
  EXPECT_EQ(s.position, before.position);

  kestrin_e11_state skip = before;  // a gap in the sequence desynchronises as well
  EXPECT_EQ(step(skip, e11_stretch(4, 100 * px), c), 0);
  EXPECT_EQ(skip.mode, 2u);
  EXPECT_EQ(skip.reason, 0u);

  kestrin_e11_state other = before;  // so does another event than a vblank: not at all
  kestrin_e11_observation a = e11_stretch(3, 300 * px);
  // The ordinal 3 would follow on and Link has moved far, yet the state stays as it was. An event
  // other than the vblank does not use up its ordinal either, because the state still holds 2.
  a.event = 1;
  EXPECT_EQ(step(other, a, c), 0);
  EXPECT_TRUE(same_state(other, before));
}

TEST(E11Test, NarrowBoundsDesynchroniseUntilWideEnough) {
  const kestrin_e11_config c = config_of(1, 320);
  kestrin_e11_state s = fresh(c);
  // A band of 320 pixels does not fit into bounds of 160, so the very first observation
  // desynchronises with reason 2 and no domain is taken over.
  EXPECT_EQ(step(s, e11_stretch(1, 80 * px, 160 * px), c), 0);
  EXPECT_EQ(s.mode, 2u);
  EXPECT_EQ(s.reason, 2u);
  EXPECT_EQ(s.domain, -1);
  // Bounds exactly as wide as the band are enough. Centring would give 80 - 160 = -80 pixels, and
  // the only position inside the bounds is 0, hence the clamp and reason 1.
  EXPECT_EQ(step(s, e11_stretch(2, 80 * px, 320 * px), c), 0);
  EXPECT_EQ(s.mode, 1u);
  EXPECT_EQ(s.restarts, 0u);  // no Link fix before: not a restart
  EXPECT_EQ(s.position, 0);
  EXPECT_EQ(s.reason, 1u);  // the centred position was clamped to the bounds

  // Once fixed, a desynchronised state restarts on a later observation, counting it.
  EXPECT_EQ(step(s, e11_stretch(3, 80 * px, 160 * px), c), 0);
  EXPECT_EQ(s.mode, 2u);
  // Restarting centres the band afresh: 200 - 160 = 40 pixels, which lies within 0 to 640 - 320 =
  // 320 and needs no clamp. The count rises to 1 because this state had a Link fix before it was
  // lost.
  EXPECT_EQ(step(s, e11_stretch(4, 200 * px, 640 * px), c), 0);
  EXPECT_EQ(s.mode, 1u);
  EXPECT_EQ(s.restarts, 1u);
  EXPECT_EQ(s.position, 40 * px);
}

TEST(E11Test, NewEpochsRestartOrDesynchronise) {
  const kestrin_e11_config c = config_of(1);
  kestrin_e11_state s = fresh(c);
  ASSERT_EQ(step(s, e11_stretch(1, 80 * px), c), 0);
  // The ordinal starts again at 1 in the new epoch and is still taken, since a newer epoch comes
  // before any comparison of ordinals. The band jumps to 300 - 128 = 172 pixels and does not glide
  // there from its old place.
  kestrin_e11_observation next = e11_stretch(1, 300 * px);
  next.epoch = 17;
  EXPECT_EQ(step(s, next, c), 0);
  EXPECT_EQ(s.mode, 1u);
  EXPECT_EQ(s.restarts, 1u);
  EXPECT_EQ(s.position, 172 * px);
  // Ordinal 5 is higher than the 1 the state holds, but the epoch decides first, so an observation
  // left over from epoch 9 cannot move the camera.
  kestrin_e11_observation older = e11_stretch(5, 10 * px);
  const kestrin_e11_state before = s;
  EXPECT_EQ(step(s, older, c), 0);  // epoch 9 is older now
  EXPECT_TRUE(same_state(s, before));
  // A newer epoch restarts the camera only where it can follow Link: the same step with domain 1,
  // the interior, ends desynchronised.
  kestrin_e11_observation indoors = e11_stretch(1, 80 * px);
  indoors.epoch = 25;
  indoors.domain = 1;
  EXPECT_EQ(step(s, indoors, c), 0);
  EXPECT_EQ(s.mode, 2u);
  EXPECT_EQ(s.reason, 0u);
}

TEST(E11Test, V1SettlesOnTheThirtiethStillFrame) {
  const kestrin_e11_config c = config_of(1);
  kestrin_e11_state s = fresh(c);
  ASSERT_EQ(step(s, e11_stretch(1, 300 * px), c), 0);
  uint64_t ordinal = 2;
  // Ten steps of one pixel leave the band moving, so the still frames that follow are counted from
  // a real stop and not from the first fix.
  for (int32_t x = 301; x <= 310; ++x) ASSERT_EQ(step(s, e11_stretch(ordinal++, x * px), c), 0);
  ASSERT_EQ(s.mode, 1u);
  const int32_t link = 310 * px;
  // The first still frame counts as 1, so after 29 of them settling is still 0 and the next one
  // sets it. Any counter that starts one early or late fails here.
  for (int frame = 1; frame <= 29; ++frame) {
    ASSERT_EQ(step(s, e11_stretch(ordinal++, link), c), 0);
    EXPECT_EQ(s.settling, 0u) << frame;
  }
  ASSERT_EQ(step(s, e11_stretch(ordinal++, link), c), 0);
  EXPECT_EQ(s.settling, 1u);
  EXPECT_EQ(s.rest_frames, 30u);
  for (int frame = 0; frame < 120; ++frame) ASSERT_EQ(step(s, e11_stretch(ordinal++, link), c), 0);
  EXPECT_EQ(s.position, link - c.half_band);  // centred, although Link was inside the dead zone
  EXPECT_EQ(s.velocity, 0);
  // Four pixels of movement end the settling at once, so the band follows Link again and does not
  // finish centring on the old place.
  ASSERT_EQ(step(s, e11_stretch(ordinal++, link + 4 * px), c), 0);
  EXPECT_EQ(s.settling, 0u);
}

TEST(E11Test, V5GlideAfterAJumpEndsCloseAndSlow) {
  const kestrin_e11_config c = config_of(2);
  kestrin_e11_state s = fresh(c);
  ASSERT_EQ(step(s, e11_stretch(1, 300 * px), c), 0);
  // A jump of 9 pixels in one frame starts the glide immediately, without the 30 still frames that
  // v1 waits for. The target is 309 - 128 = 181 pixels.
  const int32_t link = 309 * px;
  ASSERT_EQ(step(s, e11_stretch(2, link), c), 0);
  EXPECT_EQ(s.settling, 1u);
  uint64_t ordinal = 3;
  int frames = 0;
  // The limit of 200 frames keeps a glide that never ends from hanging the test; the check after
  // the loop then reports it.
  while (s.settling == 1 && frames < 200) {
    ASSERT_EQ(step(s, e11_stretch(ordinal++, link), c), 0);
    ASSERT_EQ(s.mode, 1u);
    ++frames;
  }
  EXPECT_EQ(s.settling, 0u);
  // The glide may stop short of the exact centre: up to 2 pixels away and at up to a quarter of a
  // pixel a frame. Code that waits for settling to clear must not assume a centred band or a speed
  // of zero.
  EXPECT_LE(std::abs(s.position - (link - c.half_band)), 2 * px);
  EXPECT_LE(std::abs(s.velocity), px / 4);
}

TEST(E11Test, V5FollowsAWalkAndComesToRest) {
  const kestrin_e11_config c = config_of(2);
  for (const uint8_t subpixel : {uint8_t{0}, uint8_t{1}}) {
    kestrin_e11_state s = fresh(c);
    ASSERT_EQ(step(s, e11_stretch(1, 200 * px), c), 0);
    uint64_t ordinal = 2;
    int32_t link = 200 * px;
    // Link walks from 200 to 320 pixels at one pixel a frame, then stands for 300 frames. The band
    // must stay within max_speed on the way and come to a full stop, but it may rest off centre by
    // the dead zone plus the lead, so no exact position is expected.
    for (int frame = 0; frame < 120; ++frame) {
      link += 256;
      kestrin_e11_observation o = e11_stretch(ordinal++, link);
      o.subpixel = subpixel;
      ASSERT_EQ(step(s, o, c), 0);
      ASSERT_EQ(s.mode, 1u) << frame;
      EXPECT_LE(std::abs(s.velocity), c.max_speed);
    }
    EXPECT_GT(s.velocity, 0);
    for (int frame = 0; frame < 300; ++frame) {
      kestrin_e11_observation o = e11_stretch(ordinal++, link);
      o.subpixel = subpixel;
      ASSERT_EQ(step(s, o, c), 0);
      ASSERT_EQ(s.mode, 1u) << frame;
    }
    EXPECT_EQ(s.velocity, 0) << int{subpixel};
    EXPECT_LE(std::abs(s.position - (link - c.half_band)), c.dead_zone + c.lead_limit) << int{subpixel};
  }
}

TEST(E11Test, FastForwardSettlesAV5StateKeepingItsPlaceInTheSequence) {
  const kestrin_e11_config c = config_of(2);
  kestrin_e11_state s = fresh(c);
  ASSERT_EQ(step(s, e11_stretch(1, 300 * px), c), 0);
  const kestrin_e11_observation jump = e11_stretch(2, 340 * px);
  ASSERT_EQ(step(s, jump, c), 0);
  ASSERT_EQ(s.settling, 1u);
  const kestrin_e11_state before = s;
  // The observation is the one the state has just taken, with the same epoch and ordinal. Settling
  // runs the glide to its end without using up ordinals, so ordinal and digest stay at 2 and the
  // real observation 3 is accepted afterwards. The target is 340 - 128 = 212 pixels.
  EXPECT_EQ(kestrin_enhanced_camera_settle(&s, &jump, &c), 1);
  EXPECT_EQ(s.ordinal, before.ordinal);
  EXPECT_STREQ(s.observation_digest, before.observation_digest);
  EXPECT_EQ(s.settling, 0u);
  EXPECT_LE(std::abs(s.position - (340 * px - c.half_band)), 2 * px);
  EXPECT_EQ(kestrin_enhanced_camera_settle(&s, &jump, &c), 0);  // at rest already
  // The next real observation still follows on.
  EXPECT_EQ(step(s, e11_stretch(3, 340 * px), c), 0);
  EXPECT_EQ(s.mode, 1u);
  // Only v5, a synchronised state and its own epoch and ordinal.
  kestrin_e11_state other = before;
  const kestrin_e11_observation later = e11_stretch(3, 340 * px);
  EXPECT_EQ(kestrin_enhanced_camera_settle(&other, &later, &c), 0);
  const kestrin_e11_config v1 = config_of(1);
  EXPECT_EQ(kestrin_enhanced_camera_settle(&other, &jump, &v1), 0);
  EXPECT_TRUE(same_state(other, before));
}

// A steady walk gives the band a steady speed under every profile: once it has caught up it moves with Link
// (3/4 and 1 px a frame) on every frame, the dead zone holding only a band at rest (under v1 a band that stopped
// whenever Link came back inside it surged from 0 to 1.5 px a frame and back every 12 frames).
TEST(E11Test, ASteadyWalkGivesTheBandASteadySpeed) {
  for (const uint32_t profile : {1u, 2u, 3u})
    for (const int32_t speed : {192, 256}) {
      SCOPED_TRACE(testing::Message() << "profile " << profile << ", " << speed << "/256 px a frame");
      const kestrin_e11_config c = config_of(profile, 480);
      kestrin_e11_state s = fresh(c);
      // Starting at the opposite extremes lets the first measured frame set both values, so no
      // special case is needed for it.
      int64_t low = std::numeric_limits<int64_t>::max(), high = std::numeric_limits<int64_t>::min();
      for (int frame = 0; frame < 400; ++frame) {
        // Bounds of 2048 pixels keep the edges out of it: with a band of 480 the centred position
        // runs from 60 to at most 459 pixels and stays far from the limit of 1568.
        const kestrin_e11_observation o =
            e11_stretch(static_cast<uint64_t>(frame) + 1, 300 * px + frame * speed, 2048 * px);
        const kestrin_e11_result r = kestrin_e11_reduce(&s, &o, &c);
        ASSERT_EQ(r.code, 0);
        s = r.state;
        // The first 150 frames are the band catching up from rest and would widen the range. After
        // them the speeds may spread by 16/256 pixel, and their middle must lie within 8/256 of
        // Link's, for example 248 to 264 for a walk of 256.
        if (frame < 150) continue;
        low = std::min(low, s.velocity);
        high = std::max(high, s.velocity);
      }
      EXPECT_LE(high - low, 16) << "band speeds " << low << " to " << high;
      EXPECT_NEAR(static_cast<double>(low + high) / 2, speed, 8);
    }
}

// Many steps of every profile and many v5 fast-forwards, folded into one digest that is pinned: work on the
// speed of the text writing or hashing must not change a single result.
TEST(E11Test, StepsAndFastForwardsGiveThePinnedResults) {
  std::string record;
  // Each result becomes one line of text, so the pinned digest also depends on this format and on
  // the order of the calls. Changing either gives another digest even when the camera behaves the
  // same.
  const auto fold = [&](int32_t code, const kestrin_e11_state &s) {
    char line[256];
    std::snprintf(line, sizeof line, "%d %u %d %lld %lld %lld %llu %u %u %u %llu %llu %s\n", code, s.mode, s.position,
                  static_cast<long long>(s.velocity), static_cast<long long>(s.link_velocity),
                  static_cast<long long>(s.lead), static_cast<unsigned long long>(s.rest_frames), s.settling, s.reason,
                  s.clamped_moving, static_cast<unsigned long long>(s.ordinal),
                  static_cast<unsigned long long>(s.restarts), s.observation_digest);
    record += line;
  };
  // Link's path in pixels: a walk, a run, a stop, a turn, jumps and a stretch against the right edge.
  const auto link_at = [](int frame) {
    // Frames 0 to 59 move one pixel each from 200, then 1.5 pixels each from 260 up to 303.5. Link
    // stands at 305, walks back by 200/256 pixel a frame, and from frame 170 stands at 297 but
    // appears 20 pixels further on frames 175, 182, 189 and 196. The last parts begin with jumps
    // to 600 and back to 330.
    if (frame < 60) return 200 * px + frame * 256;
    if (frame < 90) return 260 * px + (frame - 60) * 384;
    if (frame < 130) return 305 * px;
    if (frame < 170) return 305 * px - (frame - 130) * 200;
    if (frame < 200) return 297 * px + (frame % 7 == 0 ? 20 * px : 0);
    if (frame < 240) return 600 * px + (frame - 200) * 64;
    return 330 * px;
  };
  for (const uint32_t profile : {1u, 2u, 3u})
    for (const int32_t band : {213, 256, 480}) {
      const kestrin_e11_config c = config_of(profile, band);
      // Bit 0 is subpixel and bit 1 is held, so the four values run through their combinations.
      // With three profiles, three bands and 300 frames this makes 10800 steps.
      for (const uint8_t flags : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
        kestrin_e11_state s = fresh(c);
        for (int frame = 0; frame < 300; ++frame) {
          kestrin_e11_observation o = e11_stretch(static_cast<uint64_t>(frame) + 1, link_at(frame), 1024 * px);
          o.subpixel = flags & 1;
          o.held = (flags >> 1) & 1;
          const kestrin_e11_result r = kestrin_e11_reduce(&s, &o, &c);
          s = r.state;
          fold(r.code, s);
          if (profile == 2 && frame % 23 == 5) {
            // The fast-forward works on a copy, so the stepping goes on from s as if it had not
            // happened. It is tried on frames 5, 28, 51 and so on, at different points of the
            // path.
            kestrin_e11_state settled = s;
            fold(kestrin_enhanced_camera_settle(&settled, &o, &c), settled);
          }
        }
      }
    }
  char digest[65] = "";
  // Hashes the whole record directly, because kestrin_e11_text_digest refuses texts longer than
  // 1023 bytes.
  kestrin_sha256_hex(record.data(), record.size(), digest);
  EXPECT_STREQ(digest, "dc8ca62989775ee71b233f9ed9af01f522f97e307f2d7d2a4c7fe185adebbd62");
}

// The fast-forward checks and hashes once what its steps share; its result must still be that of the model
// stepped one observation after another with the same early stop.
TEST(E11Test, AFastForwardEqualsItsStepsOneByOne) {
  const kestrin_e11_config c = config_of(2);
  // The state stepped to rest keeping its place in the sequence, or null when the fast-forward gives up.
  const auto by_steps = [&](kestrin_e11_state s, const kestrin_e11_observation &o) -> std::optional<kestrin_e11_state> {
    const kestrin_e11_state given = s;
    int steps = 0;
    if (!kestrin::test::e11_settle_by_steps(s, o, c, steps)) return std::nullopt;
    // Stepping moves the ordinal on and replaces the observation digest, whereas the fast-forward
    // keeps both. They are put back to the given values so that the two results can be compared
    // byte by byte.
    std::memcpy(s.observation_digest, given.observation_digest, sizeof s.observation_digest);
    s.ordinal = given.ordinal;
    return s;
  };
  const kestrin_e11_state base = kestrin::test::e11_walked(c, 20);
  ASSERT_EQ(base.mode, 1u);
  int changed = 0, given_up = 0, cases = 0;
  // The nested loops make 3 x 2 x 2 x 2 x 2 x 2 x 2 = 192 starting points, with motion, lead and
  // offset set by hand on one synchronised state.
  for (const int64_t velocity : {-499, 0, 499})
    for (const int64_t smoothed : {-459, 600})
      for (const int64_t lead : {-5671, 3000})
        for (const int32_t behind : {1792, 52000})
          for (const uint64_t rest : {0u, 5u})
            for (const uint32_t settling : {0u, 1u})
              for (const uint8_t flags : {uint8_t{0}, uint8_t{3}}) {
                kestrin_e11_state s = base;
                s.velocity = velocity;
                s.link_velocity = smoothed;
                s.lead = lead;
                // The centre is 32768 behind Link. With 1792 the band stands 121 pixels too far
                // right, and with 52000 about 75 pixels too far left, so it has to travel in both
                // directions.
                s.position = 220 * px - behind;
                s.rest_frames = rest;
                s.settling = settling;
                kestrin_e11_observation o = e11_stretch(s.ordinal, 220 * px);
                o.subpixel = flags & 1;
                o.held = flags >> 1;
                const std::optional<kestrin_e11_state> expected = by_steps(s, o);
                kestrin_e11_state settled = s;
                const int answer = kestrin_enhanced_camera_settle(&settled, &o, &c);
                // The fast-forward answers 0 in two cases: when the stepping gives up, and when it
                // ends at the position it began with while the state was already still and not
                // settling. In both the state must come back untouched, which the comparison below
                // checks against s.
                const bool unmoved =
                    !expected || (expected->position == s.position && s.velocity == 0 && s.settling == 0);
                EXPECT_EQ(answer, unmoved ? 0 : 1) << cases;
                EXPECT_TRUE(same_state(settled, answer ? *expected : s)) << cases;
                changed += answer;
                given_up += expected ? 0 : 1;
                ++cases;
              }
  // These two keep the table meaningful: more than half of the cases must really move the band,
  // and at least one must give up. Otherwise the comparisons could pass without reaching both
  // outcomes.
  EXPECT_GT(changed, cases / 2);
  EXPECT_GT(given_up, 0);
}

TEST(E11Test, ExtremeValuesGiveCode5) {
  for (const uint32_t profile : {1u, 2u, 3u}) {
    const kestrin_e11_config c = config_of(profile);
    kestrin_e11_state s = fresh(c);
    ASSERT_EQ(step(s, e11_stretch(1, 300 * px), c), 0);
    // The largest possible speed makes the next step overflow. The result is still usable:
    // desynchronised with reason 0 and at the old position, so the band does not jump.
    s.link_velocity = std::numeric_limits<int64_t>::max();
    const kestrin_e11_observation o = e11_stretch(2, 301 * px);
    const kestrin_e11_result r = kestrin_e11_reduce(&s, &o, &c);
    EXPECT_EQ(r.code, kestrin_e11_overflow) << profile;
    EXPECT_EQ(r.state.mode, 2u) << profile;
    EXPECT_EQ(r.state.reason, 0u) << profile;
    EXPECT_EQ(r.state.position, s.position) << profile;
  }
  const kestrin_e11_config c = config_of(1);
  kestrin_e11_state worn = fresh(c);
  ASSERT_EQ(step(worn, e11_stretch(1, 300 * px), c), 0);
  // Desynchronising may write over its own input. The state has had a Link fix, so the next good
  // observation would count a restart, and adding one to the largest count overflows. Unlike the
  // case above, the state then comes back without any change.
  kestrin_e11_desync(&worn, &worn, 0);
  worn.restarts = std::numeric_limits<uint64_t>::max();
  const kestrin_e11_observation o = e11_stretch(2, 300 * px);
  const kestrin_e11_result r = kestrin_e11_reduce(&worn, &o, &c);
  EXPECT_EQ(r.code, kestrin_e11_overflow);
  EXPECT_TRUE(same_state(r.state, worn));

  // Bounds whose end overflows are not normal.
  kestrin_e11_observation huge = e11_stretch(1, std::numeric_limits<int32_t>::max() - 1);
  // Link stands one unit to the right of the origin, so the start of the bounds is no obstacle.
  // Only the end, origin plus the largest 64-bit width, does not fit into 64 bits.
  huge.origin_x = std::numeric_limits<int32_t>::max() - 2;
  huge.width = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(kestrin_e11_valid_normal(&huge, &c), 0);
}

TEST(E11Test, CheckedArithmetic) {
  struct mul_case {
    int64_t a, b;
    int result;
    int64_t value;
  };
  constexpr int64_t most = std::numeric_limits<int64_t>::max(), least = std::numeric_limits<int64_t>::min();
  // The least value times -1 is refused because its positive counterpart, 2^63, is one more than
  // an int64_t can hold. The last row multiplies two values of 2^20 to 2^40, which a 32-bit
  // product would lose.
  const mul_case muls[] = {
      {3, -4, 0, -12}, {most, 1, 0, most}, {most, 2, -1, 0}, {least, -1, -1, 0}, {1 << 20, 1 << 20, 0, 1ll << 40}};
  for (const mul_case &m : muls) {
    int64_t out = 0;
    EXPECT_EQ(kestrin_e11_i64_mul(m.a, m.b, &out), m.result) << m.a << " x " << m.b;
    if (m.result == 0) {
      EXPECT_EQ(out, m.value);
    }
  }
  struct round_case {
    int64_t a, b;
    int result;
    int64_t value;
  };
  // Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3, while 1.25 becomes
  // 1. The rows at the limits would overflow if half the divisor were added before dividing; least
  // / 3 ends in two thirds, so its rounded value is one below the truncated quotient. Divisors of
  // zero or less are refused.
  const round_case rounds[] = {{5, 2, 0, 3},
                               {-5, 2, 0, -3},
                               {7, 4, 0, 2},
                               {-7, 4, 0, -2},
                               {5, 4, 0, 1},
                               {-5, 4, 0, -1},
                               {least, 1, 0, least},
                               {least, 3, 0, least / 3 - 1},
                               {most, 2, 0, most / 2 + 1},
                               {1, 0, -1, 0},
                               {1, -2, -1, 0}};
  for (const round_case &rc : rounds) {
    int64_t out = 0;
    EXPECT_EQ(kestrin_e11_round_half_away(rc.a, rc.b, &out), rc.result) << rc.a << " / " << rc.b;
    if (rc.result == 0) {
      EXPECT_EQ(out, rc.value) << rc.a << " / " << rc.b;
    }
  }
  EXPECT_EQ(kestrin_e11_digest_valid("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"), 1);
  // Differs from the valid digest above in one capital letter, so only lowercase hexadecimal
  // passes; digests are compared as text, where the two spellings would not be equal.
  EXPECT_EQ(kestrin_e11_digest_valid("E3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"), 0);
  EXPECT_EQ(kestrin_e11_digest_valid("e3b0"), 0);
  EXPECT_EQ(kestrin_e11_digest_valid(nullptr), 0);
}

}  // namespace
}  // namespace e11_test
