// The savestate record of one axis state: its layout, a round trip for every profile, and each rule of the
// record that a read refuses.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "support/camera_model.h"
#include "world/camera.h"

namespace e11_record_test {
namespace {

using Record = std::array<uint8_t, kestrin_e11_record_size>;

// The band is 256 pixels throughout, so the configurations made here differ by profile alone.
// Starting from c{} makes a field the call leaves alone read as zero.
kestrin_e11_config config_of(uint32_t profile) {
  kestrin_e11_config c{};
  kestrin_e11_config_make(profile, 256, &c);
  return c;
}

// A function that returns a value cannot use ASSERT, so a failed write is reported here and the
// caller still goes on with whatever r holds.
Record record_of(const kestrin_e11_state &s) {
  Record r{};
  EXPECT_EQ(kestrin_e11_state_record(&s, r.data()), 0);
  return r;
}

// The first byte is the highest: 01 02 gives 0x01, then 0x01 << 8 | 0x02 = 0x0102. Nothing extends
// the sign, so four bytes of -1 give 0xFFFFFFFF, and a signed field needs a cast to its own width
// before it is compared.
uint64_t be(const uint8_t *p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

TEST(E11RecordTest, LaysTheStateOutBigEndianInItsOrder) {
  const kestrin_e11_config c = config_of(2);
  kestrin_e11_state s = kestrin::test::e11_walked(c, 30);
  ASSERT_EQ(s.mode, 1u);
  // These values tell their bytes apart: 0x0102030405060708 read in another order or from a
  // neighbouring offset does not give itself back, and -3 and -0x10000 show that negative numbers
  // are stored in two's complement.
  s.velocity = -3;
  s.link_velocity = 0x0102030405060708;
  s.lead = -0x10000;
  s.restarts = 0x1122334455667788u;
  s.rest_frames = 77;
  const Record r = record_of(s);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data()), 4), "E11S");
  EXPECT_EQ(r[4], 1);
  EXPECT_EQ(r[5], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data() + 6), 64), c.digest);
  EXPECT_EQ(r[70], 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(r.data() + 71), s.axis);
  EXPECT_EQ(be(&r[167], 8), s.epoch);
  // The area is stored one higher than the state holds it, which leaves 0 for a state without one:
  // domain -1 becomes 0 and domain 4 becomes 5.
  EXPECT_EQ(r[175], s.domain + 1);
  EXPECT_EQ(be(&r[176], 8), 0x1122334455667788u);
  EXPECT_EQ(static_cast<int32_t>(be(&r[184], 4)), s.position);
  EXPECT_EQ(be(&r[188], 8), 0xFFFFFFFFFFFFFFFDu);
  EXPECT_EQ(be(&r[196], 8), 0x0102030405060708u);
  EXPECT_EQ(static_cast<int64_t>(be(&r[204], 8)), -0x10000);
  EXPECT_EQ(r[212], 1);
  EXPECT_EQ(static_cast<int32_t>(be(&r[213], 4)), s.link_x);
  EXPECT_EQ(static_cast<int32_t>(be(&r[217], 4)), s.link_y);
  EXPECT_EQ(r[221], 1);
  EXPECT_EQ(be(&r[222], 8), 30u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data() + 230), 64), s.observation_digest);
  EXPECT_EQ(r[294], 0);
  EXPECT_EQ(be(&r[295], 8), 77u);
  EXPECT_EQ(r[303], s.settling);
  EXPECT_EQ(r[304], s.reason);
  EXPECT_EQ(r[305], s.clamped_moving);
}

TEST(E11RecordTest, EveryProfilesStatesComeBackWhole) {
  for (uint32_t profile = 1; profile <= 3; ++profile) {
    SCOPED_TRACE(profile);
    const kestrin_e11_config c = config_of(profile);
    kestrin_e11_state fresh{};
    kestrin_e11_state_fresh(&c, &fresh);
    kestrin_e11_state desynced{};
    const kestrin_e11_state walked = kestrin::test::e11_walked(c, 12);
    kestrin_e11_desync(&desynced, &walked, 2);
    // An empty state, one after twelve steps and a desynchronised one made from it each have to
    // pass, because the rules for what may be absent depend on the mode.
    for (const kestrin_e11_state &s : {fresh, walked, desynced}) {
      const Record r = record_of(s);
      kestrin_e11_state back{};
      ASSERT_EQ(kestrin_e11_state_restore(r.data(), &c, &back), 0);
      // Writing the restored state again compares every stored byte, so fields without a line of
      // their own below, such as lead and rest_frames, are covered too.
      EXPECT_EQ(record_of(back), r);
      EXPECT_EQ(back.mode, s.mode);
      EXPECT_EQ(back.domain, s.domain);
      EXPECT_EQ(back.position, s.position);
      EXPECT_EQ(back.ordinal, s.ordinal);
      EXPECT_STREQ(back.axis, s.axis);
      EXPECT_STREQ(back.observation_digest, s.observation_digest);
    }
    // Another profile's configuration, or one that is not a profile exactly, restores nothing.
    const kestrin_e11_config other = config_of(profile % 3 + 1);
    // Only dead_zone differs from c. The name and digest stay as they were, so a read that
    // compared digests alone would accept this configuration.
    kestrin_e11_config odd = c;
    odd.dead_zone += 1;
    kestrin_e11_state out{};
    // A mark to show that a refused read leaves the output alone: position must still be 12345
    // after both calls.
    out.position = 12345;
    EXPECT_EQ(kestrin_e11_state_restore(record_of(walked).data(), &other, &out), -1);
    EXPECT_EQ(kestrin_e11_state_restore(record_of(walked).data(), &odd, &out), -1);
    EXPECT_EQ(out.position, 12345);
  }
}

TEST(E11RecordTest, ARecordBreakingItsRulesIsRefused) {
  const kestrin_e11_config c = config_of(1);
  const Record good = record_of(kestrin::test::e11_walked(c, 8));
  struct Case {
    const char *what;
    std::function<void(Record &)> change;
    bool accepted;
  };
  // The accepted rows mark where a rule ends. The area byte holds domain + 1, so 5 is domain 4 and
  // passes while 6 does not. Letters in 95 bytes from offset 71 leave the zero at offset 166,
  // while 96 fill the field. Mode 2 may lack the second digest that mode 1 must have.
  const Case cases[] = {
      {"the tag", [](Record &r) { r[3] = 'T'; }, false},
      {"version 2", [](Record &r) { r[4] = 2; }, false},
      {"mode 3", [](Record &r) { r[5] = 3; }, false},
      {"mode 0 with a name", [](Record &r) { r[5] = 0; }, false},
      {"mode 2 with a name, Link and an area", [](Record &r) { r[5] = 2; }, true},
      {"a digest in capitals", [](Record &r) { r[6] = 'A'; }, false},
      {"no zero after the digest", [](Record &r) { r[70] = '0'; }, false},
      {"a name with '!'", [](Record &r) { r[72] = '!'; }, false},
      {"a name without its zero in 96 bytes", [](Record &r) { std::memset(&r[71], 'a', 96); }, false},
      {"a name of 95 characters", [](Record &r) { std::memset(&r[71], 'a', 95); }, true},
      {"area kind stored as 6", [](Record &r) { r[175] = 6; }, false},
      {"area kind stored as 5", [](Record &r) { r[175] = 5; }, true},
      {"mode 1 without an area", [](Record &r) { r[175] = 0; }, false},
      {"Link's flag 2", [](Record &r) { r[212] = r[221] = 2; }, false},
      {"the flags apart", [](Record &r) { r[221] = 0; }, false},
      {"mode 1 without Link", [](Record &r) { r[212] = r[221] = 0; }, false},
      {"a second digest not hexadecimal", [](Record &r) { r[240] = 'g'; }, false},
      {"no zero after the second digest", [](Record &r) { r[294] = '1'; }, false},
      {"mode 1 without a second digest", [](Record &r) { std::memset(&r[230], 0, 65); }, false},
      {"mode 2 without a second digest", [](Record &r) { r[5] = 2, std::memset(&r[230], 0, 65); }, true},
      {"settling 2", [](Record &r) { r[303] = 2; }, false},
      {"reason 3", [](Record &r) { r[304] = 3; }, false},
      {"reason 2", [](Record &r) { r[304] = 2; }, true},
      {"the last flag 2", [](Record &r) { r[305] = 2; }, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Record r = good;
    k.change(r);
    kestrin_e11_state out{};
    EXPECT_EQ(kestrin_e11_state_restore(r.data(), &c, &out), k.accepted ? 0 : -1);
  }
}

TEST(E11RecordTest, AStateARecordCannotCarryIsNotWritten) {
  const kestrin_e11_config c = config_of(2);
  const kestrin_e11_state walked = kestrin::test::e11_walked(c, 8);
  struct Case {
    const char *what;
    std::function<void(kestrin_e11_state &)> change;
  };
  // The writer refuses what the reader would refuse, so a bad state fails when it is saved, not
  // when it is loaded. Domain 5 would be stored as 6, and a name of 96 characters, though
  // terminated in the state, would leave no room for its zero in the record's 96 bytes.
  const Case cases[] = {
      {"mode 1 without a second digest", [](kestrin_e11_state &s) { s.observation_digest[0] = '\0'; }},
      {"mode 4", [](kestrin_e11_state &s) { s.mode = 4; }},
      {"a digest cut short", [](kestrin_e11_state &s) { s.config_digest[10] = '\0'; }},
      {"a name with a space", [](kestrin_e11_state &s) { s.axis[1] = ' '; }},
      {"a name of 96 characters", [](kestrin_e11_state &s) { std::memset(s.axis, 'a', 96), s.axis[96] = '\0'; }},
      {"area kind 5", [](kestrin_e11_state &s) { s.domain = 5; }},
      {"the flags apart", [](kestrin_e11_state &s) { s.has_link_y = 0; }},
      {"settling 2", [](kestrin_e11_state &s) { s.settling = 2; }},
      {"reason 3", [](kestrin_e11_state &s) { s.reason = 3; }},
      {"the last flag 2", [](kestrin_e11_state &s) { s.clamped_moving = 2; }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    kestrin_e11_state s = walked;
    k.change(s);
    Record r{};
    EXPECT_EQ(kestrin_e11_state_record(&s, r.data()), -1);
  }
  Record r{};
  EXPECT_EQ(kestrin_e11_state_record(nullptr, r.data()), -1);
}

}  // namespace
}  // namespace e11_record_test
