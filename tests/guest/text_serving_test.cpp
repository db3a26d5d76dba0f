// Language serving and instant text: the bank lookup as a table, then both aids on the fixture ROM on mGBA.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/language/language_compose.h"
#include "engine/language/language_pack.h"
#include "engine/language/language_session.h"
#include "game/rom.h"
#include "guest/guest_text_box.h"
#include "guest_fixture.h"
#include "support/language_pack_kit.h"
#include "support/language_roms.h"
#include "support/temp_dir.h"
#include "support/wrap_font.h"

namespace kestrin::test {
// Named, not anonymous: the folder's tests are compiled several to a unit.
namespace text_serving {

constexpr uint32_t language_bank = 0x30;
constexpr uint16_t lookup_routine = 0x3000;  // A = 5, HL = 0x5123: the game's own text
constexpr uint16_t lookup_wrapper = 0x3010;  // calls it and keeps H and L
constexpr uint16_t wait_routine = 0x3040;    // LD A,(joypad); AND 3; RET
constexpr uint16_t loop_routine = 0x3060;    // LD D,C0; LD E,loop; LD A,(DE); BIT 0,A; RET
constexpr uint16_t kept_h = 0xC0D0, kept_l = 0xC0D1;
constexpr uint16_t text_group = 0xC0D4, text_index = 0xC0D5, joypad = 0xC0D6, loop_byte = 0xC0D8;
constexpr uint16_t text_bank = 0xD100, reveal_position = 0xD110, positions = 0xD200,
                   voices = positions + 64;  // WRAM bank 7

constexpr uint32_t bank0(uint16_t address) { return kestrin_guest_address(address, 0); }
constexpr uint32_t bank7(uint16_t address) { return kestrin_guest_address(address, 7); }

// A composed bank: groups 0..5; group 4 holds the cases below, group 5's entries would pass the bank's end.
std::vector<uint8_t> language_bank_bytes(uint8_t version) {
  std::vector<uint8_t> bank(0x4000, 0);
  std::memcpy(bank.data(), "KESTRIN LANGUAGE", 16);
  bank[16] = version;
  bank[17] = 6;
  std::memcpy(bank.data() + 18, "frXYZAB!", 8);  // the eighth byte is not part of the code
  auto group = [&](uint32_t g, uint16_t offset, uint16_t count) {
    bank[32 + 4 * g] = static_cast<uint8_t>(offset);
    bank[33 + 4 * g] = static_cast<uint8_t>(offset >> 8);
    bank[34 + 4 * g] = static_cast<uint8_t>(count);
    bank[35 + 4 * g] = static_cast<uint8_t>(count >> 8);
  };
  group(3, 0x100, 1);
  bank[0x100] = 0x21;
  bank[0x101] = 0x00;
  bank[0x102] = 0x41;  // a served-looking entry that group 3 never reaches
  group(4, 0x200, 6);
  const uint8_t entries[6][3] = {
      {0x21, 0x00, 0x41},  // 0: served at 21:4100
      {0x22, 0x00, 0xC2},  // 1: served at 22:4200, laid out by the language
      {0x00, 0x01, 0x00},  // 2: kept
      {0x00, 0x00, 0x00},  // 3: missed
      {0x21, 0xFF, 0x3F},  // 4: address 3FFF, nothing
      {0x50, 0x00, 0x41},  // 5: a bank the 64-bank image lacks: missed
  };
  std::memcpy(bank.data() + 0x200, entries, sizeof entries);
  group(5, 0x3FF0, 6);  // 0x3FF0 + 18 passes 0x4000
  return bank;
}

struct LookupCase {
  uint32_t group, index, verdict;
  uint8_t bank;
  uint16_t address;
  uint8_t laid_out;
};

// clang-format off
constexpr LookupCase lookup_cases[] = {
    {3, 0, kestrin_language_unchanged, 0, 0, 0},
    {4, 0, kestrin_language_served, 0x21, 0x4100, 0},
    {4, 1, kestrin_language_served, 0x22, 0x4200, 1},
    {4, 2, kestrin_language_kept, 0, 0, 0},
    {4, 3, kestrin_language_missed, 0, 0, 0},
    {4, 4, kestrin_language_unchanged, 0, 0, 0},
    {4, 5, kestrin_language_missed, 0, 0, 0},
    {4, 6, kestrin_language_missed, 0, 0, 0},  // index past the group
    {5, 0, kestrin_language_missed, 0, 0, 0},  // entries past the bank
    {6, 0, kestrin_language_missed, 0, 0, 0},  // group past the count
};
// clang-format on

std::vector<uint8_t> image_with_language(uint8_t version) {
  std::vector<uint8_t> rom(rom_size_default, 0);
  const std::vector<uint8_t> bank = language_bank_bytes(version);
  std::memcpy(rom.data() + language_bank * 0x4000, bank.data(), bank.size());
  return rom;
}

TEST(LanguageLookupTest, EntriesAsTheBankGivesThem) {
  const std::vector<uint8_t> rom = image_with_language(2);
  for (const LookupCase &c : lookup_cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.group << " index " << c.index);
    const kestrin_language_text text = kestrin_guest_language_lookup(rom, language_bank, c.group, c.index);
    EXPECT_EQ(text.verdict, c.verdict);
    EXPECT_EQ(text.bank, c.bank);
    EXPECT_EQ(text.address, c.address);
    EXPECT_EQ(text.laid_out, c.laid_out);
  }
}

TEST(LanguageLookupTest, HeaderAnswersPresentAbsentOrRefused) {
  char code[8];
  std::vector<uint8_t> rom = image_with_language(2);
  EXPECT_EQ(kestrin_guest_language_header(rom, language_bank, code), 1);
  EXPECT_STREQ(code, "frXYZAB");
  EXPECT_EQ(kestrin_guest_language_header(rom, 0, code), 0);
  EXPECT_EQ(kestrin_guest_language_header(rom, 0x40, code), 0);  // past the image
  EXPECT_STREQ(code, "");
  EXPECT_EQ(
      kestrin_guest_language_header(std::span(rom).first(language_bank * 0x4000 + 0x3FFF), language_bank, nullptr),
      0);  // the bank's last byte missing
  EXPECT_EQ(kestrin_guest_language_lookup(std::span(rom).first(0x4000), language_bank, 4, 0).verdict,
            kestrin_language_missed);
  rom[language_bank * 0x4000 + 16] = 3;
  EXPECT_EQ(kestrin_guest_language_header(rom, language_bank, code), -1);
  rom[language_bank * 0x4000] = 'k';
  EXPECT_EQ(kestrin_guest_language_header(rom, language_bank, code), 0);
}

TEST(TextSkipTest, PureDecisions) {
  EXPECT_EQ(kestrin_guest_text_skip_press(0x00), 1);
  EXPECT_EQ(kestrin_guest_text_skip_press(0xF0), 1);
  EXPECT_EQ(kestrin_guest_text_skip_press(0x02), 0);
  EXPECT_EQ(kestrin_guest_text_skip_press(0x01), 0);
  EXPECT_EQ(kestrin_guest_text_skip_flags(0x03, 1), 0x02);
  EXPECT_EQ(kestrin_guest_text_skip_flags(0x03, 0), 0x03);
  EXPECT_EQ(kestrin_guest_text_skip_flags(0x02, 0x80), 0x02);
}

// The fixture: the text routines in bank 0 and the language bank; the table set names them.
class TextRun : public GuestRun {
 public:
  bool start_text(uint8_t version = 2) {
    name_text_points();
    return start(routine_caller_program(),
                 [version](TestRom &image) {
                   place_text_routines(image);
                   image.place(language_bank, 0x4000, language_bank_bytes(version));
                 }) &&
           run_until(caller_done, 1) && clear_work_area();
  }

  void name_text_points() {
    kestrin_guest_table_set &t = game.tables;
    t.text_lookup_routine = bank0(lookup_routine);
    t.text_wait_routine = bank0(wait_routine);
    t.text_loop_routine = bank0(loop_routine);
    t.text_group = bank0(text_group);
    t.text_index = bank0(text_index);
    t.text_bank = bank7(text_bank);
    t.text_joypad = bank0(joypad);
    t.text_loop_variable = bank0(loop_byte);
    t.text_reveal_position = bank7(reveal_position);
    t.text_positions = bank7(positions);
    game.compat.language_bank = language_bank;
  }

  static void place_text_routines(TestRom &image) {
    Asm lookup(lookup_routine);
    lookup.ld(R8::A, 5).ld(R16::HL, 0x5123).ret();
    image.place(0, lookup);
    Asm wrapper(lookup_wrapper);
    wrapper.call(lookup_routine).ld(R8::B, R8::A).ld(R8::A, R8::H).ld_a16_a(kept_h);
    wrapper.ld(R8::A, R8::L).ld_a16_a(kept_l).ld(R8::A, R8::B).ret();
    image.place(0, wrapper);
    Asm wait(wait_routine);
    wait.ld_a_a16(joypad).and_(0x03).ret();
    image.place(0, wait);
    Asm loop(loop_routine);
    loop.ld(R8::D, 0xC0).db({0x1E, static_cast<uint8_t>(loop_byte), 0x1A}).bit(0, R8::A).ret();
    image.place(0, loop);
  }

  // Work RAM starts with whatever the core puts there.
  bool clear_work_area() {
    std::memset(wram7(), 0, 0x1000);
    return true;
  }

  uint8_t *wram7() { return kestrin_guest_wram_writable(guest, 7); }
};

TEST(LanguageServingTest, RedirectsTheLookupAndCountsEachCase) {
  TextRun run;
  ASSERT_TRUE(run.start_text());
  EXPECT_STREQ(kestrin_guest_language(run.guest), "");
  ASSERT_EQ(kestrin_guest_arm_language(run.guest), 0);
  EXPECT_EQ(kestrin_guest_arm_language(run.guest), 0);  // once
  EXPECT_STREQ(kestrin_guest_language(run.guest), "frXYZAB");
  uint32_t served = 0, kept = 0, missed = 0;
  for (const LookupCase &c : lookup_cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.group << " index " << c.index);
    run.wram0()[text_group - 0xC000] = static_cast<uint8_t>(c.group);
    run.wram0()[text_index - 0xC000] = static_cast<uint8_t>(c.index);
    run.wram7()[text_bank - 0xD000] = 0xEE;
    const uint8_t a = run.call_routine(lookup_wrapper, 0);
    const uint16_t hl = static_cast<uint16_t>(run.wram0()[kept_h - 0xC000] << 8 | run.wram0()[kept_l - 0xC000]);
    served += c.verdict == kestrin_language_served;
    kept += c.verdict == kestrin_language_kept;
    missed += c.verdict == kestrin_language_missed;
    if (c.verdict == kestrin_language_served) {
      EXPECT_EQ(a, c.bank);
      EXPECT_EQ(hl, c.address);
      EXPECT_EQ(run.wram7()[text_bank - 0xD000], c.bank);
    } else {
      EXPECT_EQ(a, 5);
      EXPECT_EQ(hl, 0x5123);
      EXPECT_EQ(run.wram7()[text_bank - 0xD000], 0xEE);
    }
    uint32_t s = 0, k = 0, m = 0;
    kestrin_guest_language_counts(run.guest, &s, &k, &m);
    EXPECT_EQ(s, served);
    EXPECT_EQ(k, kept);
    EXPECT_EQ(m, missed);
  }
  EXPECT_EQ(kestrin_guest_language_laid_out(run.guest), 1u);
  kestrin_guest_language_counts(run.guest, nullptr, nullptr, nullptr);
}

TEST(LanguageServingTest, ArmingAnswers) {
  {
    TextRun run;
    ASSERT_TRUE(run.start_text(3));
    EXPECT_EQ(kestrin_guest_arm_language(run.guest), -1);
    EXPECT_STREQ(kestrin_guest_language(run.guest), "");
  }
  {
    TextRun run;
    ASSERT_TRUE(run.start_text());
    run.game.compat.language_bank = 0;
    EXPECT_EQ(kestrin_guest_arm_language(run.guest), 0);
    EXPECT_STREQ(kestrin_guest_language(run.guest), "");
    uint32_t served = 9;
    kestrin_guest_language_counts(run.guest, &served, nullptr, nullptr);
    EXPECT_EQ(served, 0u);
  }
  {
    TextRun run;
    ASSERT_TRUE(run.start_text());
    run.game.tables.text_bank = kestrin_guest_address(text_bank, 6);
    EXPECT_EQ(kestrin_guest_arm_language(run.guest), -1);
    run.game.tables.text_bank = bank7(text_bank);
    run.game.tables.text_lookup_routine = kestrin_guest_absent;
    EXPECT_EQ(kestrin_guest_arm_language(run.guest), -1);
  }
  EXPECT_EQ(kestrin_guest_arm_language(nullptr), -1);
  EXPECT_STREQ(kestrin_guest_language(nullptr), "");
  EXPECT_EQ(kestrin_guest_language_laid_out(nullptr), 0u);
}

// The fixture's image with the synthetic US texts and the wrap font, its language bank made by the language
// session from a French pack file with the compact layout before the core starts, as a game session makes it:
// TX_0000 translated, TX_0001 kept in English, TX_0002 laid out again, TX_0100 lacking.
class ComposedTextRun : public TextRun {
 public:
  ComposedTextRun() { kestrin_rom_seam_add_known(european.c_str(), 1, 6); }
  ~ComposedTextRun() {
    kestrin_language_session_stop(session);
    kestrin_rom_seam_remove_known(european.c_str());
  }

  // With `composed_image`, the core runs the composed image; else the image as it was, without a bank.
  bool start_composed(bool composed_image = true) {
    point_us_tables(game.tables);
    name_text_points();
    game.compat.language_bank = 0x70;
    TextSet texts;
    texts.groups = 6;
    for (uint32_t id : {0x0000u, 0x0001u, 0x0002u, 0x0100u}) texts.texts[id] = zero_ended("Hello");
    const std::vector<uint8_t> font = wrap_font_tiles();
    const uint64_t font_at =
        kestrin_rom_location(kestrin_guest_bank_of(game.tables.font), kestrin_guest_address_of(game.tables.font));
    const bool started = start(
        routine_caller_program(),
        [&](TestRom &image) {
          place_text_routines(image);
          point_texts(image.image, game.tables, 0x80000, place_texts(image.image, 0x80000, texts));
          std::copy(font.begin(), font.end(), image.image.begin() + static_cast<std::ptrdiff_t>(font_at));
        },
        false);
    if (!started || !compose()) return false;
    if (composed_image) restart();
    return core && attach_guest() && run_until(caller_done, 1) && clear_work_area();
  }

  // The pack written where the session reads it, the session started and laid out, the image composed.
  bool compose() {
    language_pack_ptr pack(language_pack_new(1, european.c_str(), game.digest.c_str()));
    const std::vector<uint8_t> laid = wrap_synthetic_text(3);
    const std::string path = folder.file("language-fr.pack");
    char message[256] = "";
    kestrin_rom_identity identity{};
    const kestrin_text_layout compact{128, 0, 2, nullptr};
    if (!pack || language_pack_add(pack.get(), 2, 0x0000, 0, french.data(), french.size()) != 0 ||
        language_pack_add(pack.get(), 2, 0x0001, 4, nullptr, 0) != 0 ||
        language_pack_add(pack.get(), 2, 0x0002, 0, laid.data(), laid.size()) != 0 ||
        kestrin_language_pack_write(pack.get(), path.c_str(), message, sizeof message) != 0 ||
        kestrin_rom_identify(rom.image.data(), rom.image.size(), &identity, message, sizeof message) != 0 ||
        kestrin_language_session_start(&session, "fr", nullptr, path.c_str(), nullptr, &identity, rom.image.data(),
                                       rom.image.size(), message, sizeof message) != 0 ||
        kestrin_language_session_lay_out(&session, &identity, &compact, message, sizeof message) != 0) {
      ADD_FAILURE() << "the pack or the session: " << message;
      return false;
    }
    size_t size = rom.image.size();
    auto *image = static_cast<uint8_t *>(std::malloc(size));
    std::copy(rom.image.begin(), rom.image.end(), image);
    if (kestrin_language_session_compose(session, &image, &size, message, sizeof message) != 0) {
      std::free(image);
      ADD_FAILURE() << message;
      return false;
    }
    composed.assign(image, image + size);
    std::free(image);
    return true;
  }

  // The core again, on the composed image.
  void restart() {
    kestrin_core_destroy(core);
    const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
    core = kestrin_core_create(composed.data(), composed.size(), &options);
  }

  // Asks the fixture's lookup routine for a text: A and HL as the game reads them after it.
  std::pair<uint8_t, uint16_t> look_up(uint32_t group, uint32_t index) {
    wram0()[text_group - 0xC000] = static_cast<uint8_t>(group);
    wram0()[text_index - 0xC000] = static_cast<uint8_t>(index);
    const uint8_t a = call_routine(lookup_wrapper, 0);
    return {a, static_cast<uint16_t>(wram0()[kept_h - 0xC000] << 8 | wram0()[kept_l - 0xC000])};
  }

  // The session's end-of-run lines.
  std::string report() const {
    char *text = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&text, &length);
    kestrin_language_session_report(session, guest, "kestrin: ", stream);
    std::fclose(stream);
    std::string out(text, length);
    std::free(text);
    return out;
  }

  const std::vector<uint8_t> french = zero_ended("Bonjour");
  const std::string european = std::string(40, 'e');  // a European Oracle of Ages the pack names
  temp_dir folder{"text-serving"};
  kestrin_language_session *session = nullptr;
  std::vector<uint8_t> composed;
};

TEST(LanguageServingTest, ServesTheBankTheCompositionMade) {
  ComposedTextRun run;
  ASSERT_TRUE(run.start_composed());
  ASSERT_EQ(kestrin_language_session_composed(run.session)->texts_laid_out, 1u);
  char message[128] = "";
  ASSERT_EQ(kestrin_language_session_attach(run.session, run.guest, message, sizeof message), 0) << message;
  EXPECT_STREQ(kestrin_guest_language(run.guest), "fr");
  // Translated: the French bytes at the bank and address the routine now answers.
  const auto [bank, address] = run.look_up(4, 0);
  const uint64_t at = uint64_t{bank} * 0x4000 + (address & 0x3FFF);
  ASSERT_GE(bank, 0x70);
  ASSERT_LE(at + run.french.size(), run.composed.size());
  EXPECT_EQ(std::vector<uint8_t>(run.composed.begin() + static_cast<std::ptrdiff_t>(at),
                                 run.composed.begin() + static_cast<std::ptrdiff_t>(at + run.french.size())),
            run.french);
  // Kept in English and lacking: the game's own text.
  EXPECT_EQ(run.look_up(4, 1), std::make_pair(uint8_t{5}, uint16_t{0x5123}));
  EXPECT_EQ(run.look_up(5, 0), std::make_pair(uint8_t{5}, uint16_t{0x5123}));
  // Laid out again: served and counted so.
  EXPECT_GE(run.look_up(4, 2).first, 0x70);
  uint32_t served = 0, kept = 0, missed = 0;
  kestrin_guest_language_counts(run.guest, &served, &kept, &missed);
  EXPECT_EQ(served, 2u);
  EXPECT_EQ(kept, 1u);
  EXPECT_EQ(missed, 1u);
  EXPECT_EQ(kestrin_guest_language_laid_out(run.guest), 1u);
  // The report prints the guest's counts.
  const std::string report = run.report();
  EXPECT_NE(report.find("; the game looked up 2 texts in the language, 1 kept in English, 1 it lacks\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("; the game looked up 1 text laid out again\n"), std::string::npos) << report;
}

// An image without the bank: the guest arms nothing and answers 0, and only the session's comparison of the code
// catches it.
TEST(LanguageServingTest, TheSessionRefusesAGuestThatReadsNoBank) {
  ComposedTextRun run;
  ASSERT_TRUE(run.start_composed(false));
  char message[128] = "";
  EXPECT_EQ(kestrin_language_session_attach(run.session, run.guest, message, sizeof message), -1);
  EXPECT_STREQ(message, "the language cannot be served: the text's hook cannot be armed");
  EXPECT_STREQ(kestrin_guest_language(run.guest), "");
}

TEST(InstantTextTest, PressesAndLetsWaitsGoOnlyWhileOn) {
  TextRun run;
  ASSERT_TRUE(run.start_text());
  EXPECT_EQ(kestrin_guest_text_instant_armed(run.guest), 0);
  EXPECT_EQ(kestrin_guest_set_text_instant(run.guest, 0), 0);  // off before arming: nothing to do
  EXPECT_EQ(kestrin_guest_text_instant_armed(run.guest), 0);
  // Off: nothing changes.
  run.wram0()[joypad - 0xC000] = 0x00;
  EXPECT_EQ(run.call_routine(wait_routine, 0), 0x00);
  ASSERT_EQ(kestrin_guest_set_text_instant(run.guest, 1), 0);
  EXPECT_EQ(kestrin_guest_text_instant_armed(run.guest), 1);
  EXPECT_EQ(kestrin_guest_text_instant(run.guest), 1);

  EXPECT_EQ(run.call_routine(wait_routine, 0), 0x01);
  run.wram0()[joypad - 0xC000] = 0x02;
  EXPECT_EQ(run.call_routine(wait_routine, 0), 0x02);

  run.wram0()[loop_byte - 0xC000] = 0x01;
  run.wram7()[reveal_position - 0xD000] = 0;  // the voice of position 15
  run.wram7()[voices + 15 - 0xD000] = 0x04;
  EXPECT_EQ(run.call_routine(loop_routine, 0), 0x00);
  run.wram7()[reveal_position - 0xD000] = 3;  // position 2 is silent
  EXPECT_EQ(run.call_routine(loop_routine, 0), 0x01);
  uint32_t presses = 0, waits = 0;
  kestrin_guest_text_instant_counts(run.guest, &presses, &waits);
  EXPECT_EQ(presses, 1u);
  EXPECT_EQ(waits, 1u);

  ASSERT_EQ(kestrin_guest_set_text_instant(run.guest, 0), 0);
  EXPECT_EQ(kestrin_guest_text_instant_armed(run.guest), 1);
  run.wram0()[joypad - 0xC000] = 0x00;
  EXPECT_EQ(run.call_routine(wait_routine, 0), 0x00);
  run.wram7()[reveal_position - 0xD000] = 0;
  EXPECT_EQ(run.call_routine(loop_routine, 0), 0x01);
  kestrin_guest_text_instant_counts(run.guest, &presses, &waits);
  EXPECT_EQ(presses, 1u);
  EXPECT_EQ(waits, 1u);
  EXPECT_EQ(kestrin_guest_set_text_instant(run.guest, 1), 0);  // armed: only the flag
  EXPECT_EQ(kestrin_guest_hook_count(run.guest), 13u);
}

TEST(InstantTextTest, ArmingRefusals) {
  TextRun run;
  ASSERT_TRUE(run.start_text());
  const std::span<const uint8_t> rom = run.rom.image;
  EXPECT_EQ(kestrin_guest_find_text_skip_test(&run.game.tables, rom.data(), rom.size()), wait_routine + 3);
  EXPECT_EQ(kestrin_guest_find_text_skip_loop(&run.game.tables, rom.data(), rom.size()), loop_routine + 5);
  EXPECT_EQ(kestrin_guest_find_text_skip_test(nullptr, rom.data(), rom.size()), 0);
  run.game.compat.text_instant = 0;
  EXPECT_EQ(kestrin_guest_set_text_instant(run.guest, 1), -1);
  run.game.compat.text_instant = 1;
  run.game.tables.text_positions = kestrin_guest_absent;
  EXPECT_EQ(kestrin_guest_set_text_instant(run.guest, 1), -1);
  run.game.tables.text_positions = bank7(positions);
  run.game.tables.text_loop_variable = bank0(0xC0D9);  // the pattern no longer matches
  EXPECT_EQ(kestrin_guest_set_text_instant(run.guest, 1), -1);
  EXPECT_EQ(kestrin_guest_text_instant_armed(run.guest), 0);
  EXPECT_EQ(kestrin_guest_text_instant(run.guest), 0);
  EXPECT_EQ(kestrin_guest_set_text_instant(nullptr, 1), -1);
  uint32_t presses = 7;
  kestrin_guest_text_instant_counts(nullptr, &presses, nullptr);
  EXPECT_EQ(presses, 0u);
}

}  // namespace text_serving
}  // namespace kestrin::test
