/*
 * Drives a language session from its start to its attachment to a guest, on synthetic ROM images
 * built for each fixture test. A session comes either from a language code, which takes a pack or
 * extracts one from a European ROM, or from a text layout alone; a layout can also be added to a
 * session already started. The fixture lays out the files and pins the table of exceptions, which
 * outlives a test and so must be released again. Sentences, identities and reports are compared
 * word for word, with digests, paths and readers' messages worked out at run time. Composition
 * then swaps a heap image through its address, and attachment compares language codes.
 */
#include "engine/language/language_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/language_pack.h"
#include "engine/language/language_table.h"
#include "game/rom.h"
#include "guest/guest_text_box.h"
#include "support/fake_guest.h"
#include "support/language_pack_kit.h"
#include "support/language_roms.h"
#include "support/temp_dir.h"

namespace language_session_test {
namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::GameImage;
using kestrin::test::LanguagePair;
using kestrin::test::temp_dir;
using kestrin::test::zero_ended;

// Lets unique_ptr end a session through its own stop function, so a test that leaves early at a
// failed ASSERT still releases it.
struct session_deleter {
  void operator()(kestrin_language_session *session) const { kestrin_language_session_stop(session); }
};
using session_ptr = std::unique_ptr<kestrin_language_session, session_deleter>;

// The null buffer of size 0 means no sentence is wanted. A failed identification is recorded by
// EXPECT, and the caller still gets the identity as far as it was filled, zeroes otherwise.
kestrin_rom_identity identify(const bytes &image) {
  kestrin_rom_identity identity{};
  EXPECT_EQ(kestrin_rom_identify(image.data(), image.size(), &identity, nullptr, 0), 0);
  return identity;
}

// What a report writes.
std::string report_of(const kestrin_language_session *session) {
  // open_memstream allocates the text itself and updates both variables only at a flush or close,
  // so they may be read only after fclose, and the text must be freed here.
  char *text = nullptr;
  size_t length = 0;
  FILE *stream = open_memstream(&text, &length);
  // No second argument is given, and the game's lookups accordingly stand as 0 in the reports the
  // tests expect.
  kestrin_language_session_report(session, nullptr, "kestrin: ", stream);
  std::fclose(stream);
  std::string out(text, length);
  std::free(text);
  return out;
}

// An Ages pair whose European image lies in a folder: its US image is the played one, the program's table of
// exceptions pinned to the built European image.
class LanguageSessionTest : public testing::Test {
 protected:
  // Order matters: the texts must be set before build, and the digest, the file and the identity
  // are taken from what build made.
  void SetUp() override {
    pair.us_texts.texts[0x0300] = zero_ended("Hello there");
    pair.us_texts.texts[0x0301] = zero_ended("World");
    // Each language's text carries its number, so a text read back tells which language it came
    // from: "Salut 2" is that of language 2, French.
    for (uint32_t n = 1; n <= 5; ++n) {
      pair.eu_texts[n].texts[0x0300] = zero_ended("Salut " + std::to_string(n));
      pair.eu_texts[n].texts[0x0301] = zero_ended("Monde");
    }
    // ASSERT stops the setup here, since an unbuilt pair has no usable digest or image for the
    // lines below.
    ASSERT_TRUE(pair.build()) << pair.error;
    // The setting belongs to no object, so it lasts beyond this fixture until TearDown passes
    // null.
    kestrin_language_seam_table_rom(pair.european_digest.c_str());
    std::filesystem::create_directories(dir.path / "eu");
    // Keeps the full path of the file. Tests pass either this path or its folder, and the source
    // notes name the file in both cases.
    european = dir.write("eu/europe.gbc", pair.european);
    us = identify(pair.us);
  }
  void TearDown() override { kestrin_language_seam_table_rom(nullptr); }

  // The usual case: the played image is the pair's US one. Tests with another identity or image
  // call start_on directly.
  int start(session_ptr &session, const char *code, const char *european_path, const char *pack_path,
            const char *us_path = nullptr) {
    return start_on(session, code, european_path, pack_path, us_path, us, pair.us);
  }
  // Starts a session and hands it to the caller's pointer. The five paths and codes go through
  // unchanged, a null path meaning that the file is not offered.
  int start_on(session_ptr &session, const char *code, const char *european_path, const char *pack_path,
               const char *us_path, const kestrin_rom_identity &identity, const bytes &image) {
    // Starts as null, so a start that makes no session leaves null in the caller's pointer,
    // whatever its result.
    kestrin_language_session *made = nullptr;
    // Cleared at each start, so a sentence left by an earlier one in the same test cannot satisfy
    // a comparison.
    message[0] = '\0';
    const int result = kestrin_language_session_start(&made, code, european_path, pack_path, us_path, &identity,
                                                      image.data(), image.size(), message, sizeof message);
    // Drops the session the pointer held before. A test can therefore reuse one pointer for
    // several starts, and after a refusal it is null.
    session.reset(made);
    return result;
  }

  LanguagePair pair{1};
  temp_dir dir{"language-session"};
  std::string european;
  kestrin_rom_identity us{};
  // Its size is part of one test: sentences that do not fit in 256 bytes are expected in their cut
  // form.
  char message[256] = "";
};

// English returns 0 and yet gives no session, so a result of 0 alone does not mean that there is a
// session to use.
TEST_F(LanguageSessionTest, EnglishStartsNoSessionAndACodeMustBeALanguage) {
  session_ptr session;
  EXPECT_EQ(start(session, "en", european.c_str(), nullptr), 0);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(start(session, "xx", european.c_str(), nullptr), -1);
  EXPECT_STREQ(message, "--language xx: not a language (en, en-eu, fr, de, it, es)");
  EXPECT_EQ(session, nullptr);
}

TEST_F(LanguageSessionTest, RefusalsOfTheStart) {
  kestrin_rom_identity unknown = us;  // an image accepted by its header alone
  // Only these two fields are cleared. The image passed along is still the pair's real one, so the
  // refusal rests on the identity and not on the bytes.
  unknown.kind = unknown.known = 0;
  const std::string empty_folder = (dir.path / "none").string();
  std::filesystem::create_directories(empty_folder);
  // Makes a directory with a ROM's name. Reading it as a file fails whatever the permissions are,
  // which gives an unreadable ROM on any account, root included.
  std::filesystem::create_directories(dir.path / "broken" / "bad.gbc");
  const std::string broken = (dir.path / "broken").string();
  char reader[256] = "";
  size_t size = 0;
  // Asks the reader directly for its sentence, which depends on the system, so that the expected
  // refusal can quote it instead of spelling it out.
  EXPECT_EQ(kestrin_rom_read_file((broken + "/bad.gbc").c_str(), &size, reader, sizeof reader), nullptr);
  // An empty European path stands for none and is passed as null. The sentence is the full one,
  // before any cut to the buffer.
  struct Case {
    const char *what;
    const kestrin_rom_identity *identity;
    std::string european;
    std::string sentence;
  };
  const Case cases[] = {
      {"a header-road image", &unknown, european,
       "--language fr plays on the US ROM of Ages or Seasons, or a fan game made on it, which this ROM is not"},
      {"neither a European ROM nor a pack", &us, "",
       "--language fr needs the European ROM of Oracle of Ages (--eu-rom) or the language pack of Synthetic game "
       "(--language-pack)"},
      {"a folder without a European ROM", &us, empty_folder,
       "--eu-rom " + empty_folder + ": no European ROM of Oracle of Ages there"},
      {"an unreadable ROM in the folder", &us, broken,
       "--eu-rom " + broken + ": no European ROM of Oracle of Ages there: bad.gbc: " + reader},
      {"the US ROM as the European one", &us, dir.write("us.gbc", pair.us),
       "--eu-rom " + dir.file("us.gbc") + ": no European ROM of Oracle of Ages there"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    session_ptr session;
    EXPECT_EQ(start_on(session, "fr", c.european.empty() ? nullptr : c.european.c_str(), nullptr, nullptr,
                       *c.identity, pair.us),
              -1);
    EXPECT_EQ(session, nullptr);
    // The temporary folder's path is long: a sentence longer than the buffer is cut, and marked so.
    const std::string said =
        c.sentence.size() < sizeof message ? c.sentence : c.sentence.substr(0, sizeof message - 4) + "\u2026";
    // The cut form is 252 bytes of the sentence and the ellipsis, which takes 3 bytes in UTF-8:
    // 255 bytes, and the terminator fills the 256.
    EXPECT_EQ(message, said);
  }
}


// The pack is extracted from the folder's European ROM and written to the pack path; the next start reads it.
TEST_F(LanguageSessionTest, ExtractsWritesBackAndReadsThePackAgain) {
  const std::string folder = (dir.path / "eu").string(), pack = dir.file("language-ages.pack");
  session_ptr session;
  // Given the folder, not the file, so the start has to find europe.gbc in it; the source note
  // below shows which file was taken.
  ASSERT_EQ(start(session, "fr", folder.c_str(), pack.c_str()), 0) << message;
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->language, 2u);
  EXPECT_EQ(std::string(session->source_note), "extracted from " + european + ", written to " + pack);
  EXPECT_STREQ(kestrin_language_session_note(session.get()), "");
  EXPECT_EQ(kestrin_language_session_translated(session.get()), 1);
  // Room for 40 characters and the terminator.
  char digest[41];
  kestrin_language_pack_digest(session->pack, digest);
  EXPECT_EQ(std::string(kestrin_language_session_identity(session.get())), std::string("language-fr@") + digest);
  // Without a layout the session's identity is the language's alone, with no comma and an empty
  // layout identity.
  EXPECT_STREQ(kestrin_language_session_language_identity(session.get()),
               kestrin_language_session_identity(session.get()));
  EXPECT_STREQ(kestrin_language_session_layout_identity(session.get()), "");
  ASSERT_TRUE(std::filesystem::exists(pack));

  session_ptr again;
  // Another language from a pack that was written by a French start, and no European ROM to fall
  // back on: one pack serves the other languages too, and its digest stays the same.
  ASSERT_EQ(start(again, "de", nullptr, pack.c_str()), 0) << message;
  EXPECT_EQ(std::string(again->source_note), "read from " + pack);
  char digest_again[41];
  kestrin_language_pack_digest(again->pack, digest_again);
  EXPECT_STREQ(digest_again, digest);
  EXPECT_EQ(std::string(kestrin_language_session_identity(again.get())), std::string("language-de@") + digest);
}

// A pack of another image at the path is dropped: extracted again with the reason in the source note, or, without
// a European ROM, the start fails with the reason.
TEST_F(LanguageSessionTest, APackOfAnotherGameIsExtractedAgain) {
  // A second US image whose text differs from the pair's, so its digest differs from that of the
  // played image.
  GameImage other(1, 1);
  other.texts.texts[0x0300] = zero_ended("Other");
  ASSERT_TRUE(other.build()) << other.error;
  // Names the pair's own European digest but the other image's US digest, so the US image is the
  // only mismatch between this pack and the game.
  kestrin::test::language_pack_ptr foreign(
      language_pack_new(1, pair.european_digest.c_str(), other.game.digest.c_str()));
  const bytes text = zero_ended("Autre");
  ASSERT_EQ(language_pack_add(foreign.get(), 2, 0x0300, 0, text.data(), text.size()), 0);
  const std::string pack = dir.file("other.pack");
  // Written as a proper pack, so that reading it succeeds and the refusal comes from the
  // comparison with the played game.
  ASSERT_EQ(kestrin_language_pack_write(foreign.get(), pack.c_str(), message, sizeof message), 0) << message;

  session_ptr session;
  // No European ROM is offered, so there is nothing to extract from and the reason becomes the
  // error.
  EXPECT_EQ(start(session, "fr", nullptr, pack.c_str()), -1);
  EXPECT_EQ(std::string(message), pack + " is the language pack of another game");
  const std::string folder = (dir.path / "eu").string();
  // The same pack path again, now with a source: the reason moves into the note in brackets, and
  // the foreign pack is overwritten.
  ASSERT_EQ(start(session, "fr", folder.c_str(), pack.c_str()), 0) << message;
  EXPECT_EQ(std::string(session->source_note), "extracted from " + european + " (" + pack +
                                                   " is the language pack of another game), written to " + pack);
  // Nothing has been composed or looked up yet, so each count is 0, and 0 takes the plural
  // "texts". Without a layout the report is this single line.
  EXPECT_EQ(report_of(session.get()),
            "kestrin: language fr, from the pack of the European ROM " + pair.european_digest + ", " +
                session->source_note +
                ": 0 texts composed, 0 kept in English, 0 it lacks, 0 graphics composed; the game looked up 0 texts "
                "in the language, 0 kept in English, 0 it lacks\n");

  // A file that is no pack at all: its reader's sentence is the reason.
  const std::string junk = dir.write("junk.pack", bytes(64, 0x55));
  char reason[256] = "";
  // Takes the reader's own sentence for the same file; the start must pass it on unchanged.
  EXPECT_EQ(kestrin_language_pack_read(junk.c_str(), reason, sizeof reason), nullptr);
  EXPECT_EQ(start(session, "fr", nullptr, junk.c_str()), -1);
  EXPECT_STREQ(message, reason);
}

TEST_F(LanguageSessionTest, APackThatCannotBeWrittenIsToldAndTheGamePlays) {
  // The folder is never created, so the write fails while the extraction itself succeeds, and the
  // start still returns 0.
  const std::string pack = dir.file("missing-folder/language-ages.pack");
  session_ptr session;
  ASSERT_EQ(start(session, "it", european.c_str(), pack.c_str()), 0) << message;
  char write_message[256] = "";
  // Repeats the failing write on the session's pack to learn the sentence that the note has to
  // quote in its brackets.
  EXPECT_EQ(kestrin_language_pack_write(session->pack, pack.c_str(), write_message, sizeof write_message), -1);
  EXPECT_EQ(std::string(kestrin_language_session_note(session.get())),
            std::string("The language pack could not be written (") + write_message +
                "): it is extracted again at each start.");
  // The failure changes only the end of the source note, "not written to" for "written to"; its
  // cause stands in the session's note.
  EXPECT_EQ(std::string(session->source_note), "extracted from " + european + ", not written to " + pack);
}

// A fan game's pack is derived from its base game's: the US ROM from --rom with the patch, or found beside the
// European ROM.
TEST_F(LanguageSessionTest, AFanGameFindsItsUsRom) {
  // Text 0x0300 has the same English as the base game and 0x0301 a new one. The test reads back
  // the French of the unchanged text.
  GameImage fan(1, 3);
  fan.texts.texts[0x0300] = zero_ended("Hello there");
  fan.texts.texts[0x0301] = zero_ended("Brand new");
  ASSERT_TRUE(fan.build()) << fan.error;
  const kestrin_rom_identity played = identify(fan.image);
  const std::string us_path = dir.write("us.gbc", pair.us), folder = (dir.path / "eu").string();

  session_ptr session;
  // The folder holds only the European image at this point, and no US path is given, so the base
  // game cannot be found.
  EXPECT_EQ(start_on(session, "fr", folder.c_str(), nullptr, nullptr, played, fan.image), -1);
  EXPECT_STREQ(message,
               "a fan game's language needs the US ROM of Oracle of Ages it is made on, with its patch (--patch) or "
               "beside its European ROM");
  ASSERT_EQ(start_on(session, "fr", folder.c_str(), nullptr, us_path.c_str(), played, fan.image), 0) << message;
  size_t length = 0;
  const uint8_t *text = kestrin_language_pack_text(session->pack, 2, 0x0300, &length);
  ASSERT_NE(text, nullptr);
  // The length counts the ending zero, so the comparison covers the terminator as well.
  EXPECT_EQ(bytes(text, text + length), zero_ended("Salut 2"));
  // The derived pack names the fan game's image, not the US ROM it was derived from.
  EXPECT_STREQ(kestrin_language_pack_image(session->pack), fan.game.digest.c_str());

  dir.write("eu/us.gbc", pair.us);
  // The European path is now the file itself, and no US path is given: the US ROM just written
  // must be found in that file's folder.
  ASSERT_EQ(start_on(session, "fr", european.c_str(), nullptr, nullptr, played, fan.image), 0) << message;
  EXPECT_STREQ(kestrin_language_pack_image(session->pack), fan.game.digest.c_str());
  EXPECT_EQ(std::string(session->source_note), "extracted from " + european);

  // A layout lays out a fan game's English alone.
  const kestrin_text_layout compact{128, 0, 2, nullptr};
  // A plain copy of the pointer, because the call takes its address. The unique_ptr remains the
  // owner, and the copy must not be stopped.
  kestrin_language_session *s = session.get();
  EXPECT_EQ(kestrin_language_session_lay_out(&s, &played, &compact, message, sizeof message), -1);
  EXPECT_STREQ(message, "the compact text lays out a fan game's texts in its English alone, not in a language");
}

// The layout words: the short form for the compact text of 128 pixels and 2 lines, the long form otherwise.
TEST_F(LanguageSessionTest, LayoutIdentitiesAndRefusals) {
  // The layout's values are the pixels of a line, the classic flag, the lines of a box and the
  // pages, which the cases leave null.
  struct Case {
    kestrin_text_layout layout;
    const char *form;  // before the digest; none: refused
    const char *sentence;
  };
  // A line count of 0 stands for 2: {192, 1, 0} gives "text-classic-192x2@", and the refusal of
  // {100, 0, 0} speaks of 2 lines. The classic form is written long even at 128 pixels and 2
  // lines.
  const Case cases[] = {
      {{128, 0, 2, nullptr}, "text-compact@", ""},
      {{128, 0, 0, nullptr}, "text-compact@", ""},
      {{192, 0, 2, nullptr}, "text-compact-192x2@", ""},
      {{192, 1, 0, nullptr}, "text-classic-192x2@", ""},
      {{128, 1, 2, nullptr}, "text-classic-128x2@", ""},
      {{128, 0, 3, nullptr}, nullptr, "the texts cannot be laid out on 128 pixels a line and 3 lines a box"},
      {{100, 0, 0, nullptr}, nullptr, "the texts cannot be laid out on 100 pixels a line and 2 lines a box"},
      {{264, 0, 2, nullptr}, nullptr, "the texts cannot be laid out on 264 pixels a line and 2 lines a box"},
      {{0, 0, 2, nullptr}, nullptr, "the texts cannot be laid out on 0 pixels a line and 2 lines a box"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout.pixels << "x" << c.layout.lines << " classic " << c.layout.classic);
    // Null on entry asks the call to make a session for the layout alone; with an existing one it
    // adds the layout to that.
    kestrin_language_session *made = nullptr;
    const int result = kestrin_language_session_lay_out(&made, &us, &c.layout, message, sizeof message);
    // Takes ownership before the checks, so a failed ASSERT further down does not leak the
    // session.
    session_ptr session(made);
    if (!c.form) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(made, nullptr);
      EXPECT_STREQ(message, c.sentence);
      continue;
    }
    ASSERT_EQ(result, 0) << message;
    char digest[41];
    // The digest is worked out from the case's layout and the game's kind, so only the words
    // before it are fixed in the table.
    kestrin_language_layout_digest(&c.layout, us.kind, digest);
    const std::string word = c.form + std::string(digest);
    EXPECT_EQ(kestrin_language_session_layout_identity(made), word);
    EXPECT_EQ(kestrin_language_session_identity(made), word);
    EXPECT_STREQ(kestrin_language_session_language_identity(made), "");
    EXPECT_EQ(kestrin_language_session_translated(made), 0);
    // Language 0 is English, so a session made by a layout alone counts as not translated.
    EXPECT_EQ(made->language, 0u);
    // The case passed null pages; the session's copy of the layout points at its own page record.
    // That pointer leads into the session itself, so it holds only while the session lives.
    EXPECT_EQ(made->layout.pages, &made->pages);
    EXPECT_EQ(made->pages.capacity, kestrin_laid_pages_capacity);
    char out[80];
    // The result is the word's length without the terminator, and the word is the same as the
    // session's layout identity.
    EXPECT_EQ(kestrin_language_layout_word(&c.layout, us.kind, out, sizeof out), static_cast<int>(word.size()));
    EXPECT_EQ(out, word);
  }
  kestrin_rom_identity unknown = us;
  unknown.kind = unknown.known = 0;
  kestrin_language_session *none = nullptr;
  const kestrin_text_layout compact{128, 0, 2, nullptr};
  EXPECT_EQ(kestrin_language_session_lay_out(&none, &unknown, &compact, message, sizeof message), -1);
  EXPECT_STREQ(message,
               "the compact text lays out the texts of the US ROM of Ages or Seasons, or of a fan game made on it");
}

// French with a layout: the session identity is the language identity, a comma and the layout identity; the
// report's three line forms.
TEST_F(LanguageSessionTest, ALanguageWithALayoutAndTheReport) {
  const std::string pack = dir.file("fr.pack");
  session_ptr session;
  ASSERT_EQ(start(session, "fr", european.c_str(), pack.c_str()), 0) << message;
  kestrin_language_session *s = session.get();
  const kestrin_text_layout wide{192, 0, 0, nullptr};
  // The session exists already, so the layout is added to it in place.
  ASSERT_EQ(kestrin_language_session_lay_out(&s, &us, &wide, message, sizeof message), 0) << message;
  // The pointer must not change: the unique_ptr still owns the old address and would otherwise
  // stop the wrong session.
  ASSERT_EQ(s, session.get());
  EXPECT_EQ(std::string(kestrin_language_session_identity(s)),
            std::string(kestrin_language_session_language_identity(s)) + "," +
                kestrin_language_session_layout_identity(s));
  // Searching backwards from position 0 can match only at the start, so this tests the prefix. The
  // 0 lines of the layout again become 2.
  EXPECT_EQ(std::string(kestrin_language_session_layout_identity(s)).rfind("text-compact-192x2@", 0), 0u);

  // Each count gets its own number, so a swapped field shows in the report. The 4 and the 6 are
  // not printed, 11 comes before 10, and the 1 checks the singular "1 text".
  s->counts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Pages dropped are what the third line tells of, with this 12 as its number.
  s->pages.dropped = 12;
  EXPECT_EQ(report_of(s),
            "kestrin: language fr, from the pack of the European ROM " + pair.european_digest + ", extracted from " +
                european + ", written to " + pack +
                ": 1 text composed, 2 kept in English, 3 it lacks, 5 graphics composed; the game looked up 0 texts "
                "in the language, 0 kept in English, 0 it lacks\n"
                "kestrin: compact text: the fr texts laid out again on 192 pixels a line, 7 of them, 8 kept by their "
                "table or a call, 9 that did not hold; 11 boxes for the game's 10; the game looked up 0 texts laid "
                "out again\n"
                "kestrin: 12 pages laid out again past the 16384 whose place is kept: the wide box centres them as "
                "kept pages\n");
  EXPECT_EQ(kestrin_language_session_graphics(s), 5u);
  // The answer is the address of the session's own counts, not a copy, so it follows later changes
  // and ends with the session.
  EXPECT_EQ(kestrin_language_session_composed(s), &s->counts);
}

TEST(LanguageSessionNoneTest, EveryAnswerWithoutASession) {
  EXPECT_STREQ(kestrin_language_session_identity(nullptr), "");
  EXPECT_STREQ(kestrin_language_session_language_identity(nullptr), "");
  EXPECT_STREQ(kestrin_language_session_layout_identity(nullptr), "");
  EXPECT_STREQ(kestrin_language_session_note(nullptr), "");
  EXPECT_EQ(kestrin_language_session_translated(nullptr), 0);
  EXPECT_EQ(kestrin_language_session_graphics(nullptr), 0u);
  EXPECT_EQ(kestrin_language_session_composed(nullptr), nullptr);
  // Starts at 7 so that the check below shows the call writing 0, and not merely leaving the
  // variable alone.
  uint32_t count = 7;
  EXPECT_EQ(kestrin_language_session_laid_pages(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(report_of(nullptr), "");
  char message[256] = "";
  // Both session and guest are null, and the refusal is an ordinary error with a sentence.
  EXPECT_EQ(kestrin_language_session_attach(nullptr, nullptr, message, sizeof message), -1);
  EXPECT_STREQ(message, "the language cannot be served: the text's hook cannot be armed");
  // Stopping no session must be harmless, as callers may hold null after an English start.
  kestrin_language_session_stop(nullptr);
}

// The composition through the session: the English laid out again, or the language; the image replaced only on
// success.
TEST_F(LanguageSessionTest, ComposesIntoTheImageOrLeavesItAsItWas) {
  const kestrin_text_layout compact{128, 0, 2, nullptr};
  kestrin_language_session *english = nullptr;
  ASSERT_EQ(kestrin_language_session_lay_out(&english, &us, &compact, message, sizeof message), 0) << message;
  session_ptr owned(english);
  size_t size = pair.us.size();
  // The image has to come from malloc: compose takes its address and may put another buffer in its
  // place, and the test frees whatever the pointer holds afterwards.
  auto *image = static_cast<uint8_t *>(std::malloc(size));
  std::memcpy(image, pair.us.data(), size);
  ASSERT_EQ(kestrin_language_session_compose(english, &image, &size, message, sizeof message), 0) << message;
  // 2 << 20 is 2097152 bytes, the size of the image after composition.
  EXPECT_EQ(size, size_t{2} << 20);
  char code[8];
  EXPECT_EQ(kestrin_guest_language_header(std::span<const uint8_t>(image, size), 0x70, code), 1);
  EXPECT_STREQ(code, "en");
  // Composed once: the language bank is taken now, and the image stays as it is.
  uint8_t *before = image;
  // Passes the already composed image back in. The failure must leave both the pointer and the
  // size as they were, so the caller still owns the same buffer.
  EXPECT_EQ(kestrin_language_session_compose(english, &image, &size, message, sizeof message), -1);
  EXPECT_STREQ(message, "the image's language banks are taken");
  EXPECT_EQ(image, before);
  EXPECT_EQ(size, size_t{2} << 20);
  std::free(image);

  session_ptr french;
  ASSERT_EQ(start(french, "fr", european.c_str(), nullptr), 0) << message;
  // The size is set back and a fresh copy made, since the English composition changed the size and
  // took the banks of the first image.
  size = pair.us.size();
  image = static_cast<uint8_t *>(std::malloc(size));
  std::memcpy(image, pair.us.data(), size);
  ASSERT_EQ(kestrin_language_session_compose(french.get(), &image, &size, message, sizeof message), 0) << message;
  EXPECT_EQ(kestrin_guest_language_header(std::span<const uint8_t>(image, size), 0x70, code), 1);
  EXPECT_STREQ(code, "fr");
  EXPECT_GT(french->counts.texts_composed, 0u);
  std::free(image);
}

// The guest arms the language hook on an image without a language bank and reads no code: only the comparison
// with the session's code refuses it.
TEST_F(LanguageSessionTest, AttachComparesTheCodeTheGuestReads) {
  kestrin::test::FakeGuest fake(true);
  ASSERT_NE(fake.guest, nullptr);
  const kestrin_text_layout compact{128, 0, 2, nullptr};
  kestrin_language_session *english = nullptr;
  ASSERT_EQ(kestrin_language_session_lay_out(&english, &us, &compact, message, sizeof message), 0) << message;
  session_ptr owned(english);
  // Arming succeeds by itself here, which rules it out as the cause of the refusal below, although
  // the sentence speaks of a hook that cannot be armed.
  EXPECT_EQ(kestrin_guest_arm_language(fake.guest), 0);
  EXPECT_STREQ(kestrin_guest_language(fake.guest), "");
  // The session's code is "en" and the guest's is empty, so the two differ and the attachment
  // fails with the same sentence as without a session.
  EXPECT_EQ(kestrin_language_session_attach(english, fake.guest, message, sizeof message), -1);
  EXPECT_STREQ(message, "the language cannot be served: the text's hook cannot be armed");
}

}  // namespace
}  // namespace language_session_test
