/*
 * Exercises the update check from its innermost step outwards: a version text, the JSON answer,
 * the verdict drawn from HTTP status plus answer, then the background worker that runs them. The
 * pure steps run from tables, mostly with junk put in their output first so that an unwritten
 * field shows. The worker tests put a local file where the address goes; it is read on the worker
 * thread, and the verdict shows in the stderr log, the polled status and an SDL event. One check
 * serves the whole process and starts once, so a reset must come between two starts.
 */
#include "launcher/update_check.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl_test_kit.h"
#include "support/temp_dir.h"

namespace update_check_test {

using kestrin::test::temp_dir;

std::vector<uint8_t> bytes_of(const std::string &text) { return {text.begin(), text.end()}; }

// ---- Versions ----

struct version_case {
  const char *text;
  // 1 for a version, -1 for a pre-release, whose numbers are still written, and 0 for a text that
  // is no version. A caller that tests for non-zero alone would take 1.4.0-rc1 for a release.
  int read;
  uint32_t numbers[3];
};

TEST(UpdateVersion, ReadsThreeNumbersWithAnOptionalVAndSuffix) {
  const version_case cases[] = {
      {"1.4.0", 1, {1, 4, 0}},
      {"v1.4.1", 1, {1, 4, 1}},
      {"0.0.0", 1, {0, 0, 0}},
      {"v10.20.30", 1, {10, 20, 30}},
      {"999999.0.1", 1, {999999, 0, 1}},
      {"1.4.0+7", 1, {1, 4, 0}},
      {"1.4.0+build.5", 1, {1, 4, 0}},
      {"1.4.0-rc1", -1, {1, 4, 0}},
      {"v2.0.0-beta", -1, {2, 0, 0}},
      {"1.4.0+", 0, {}},
      {"1.4.0-", 0, {}},
      {"1.4", 0, {}},
      {"01.4.0", 0, {}},
      {"1.04.0", 0, {}},
      {"1.4.00", 0, {}},
      {"1000000.0.0", 0, {}},
      {"1.4.0.1", 0, {}},
      {"1.4.0 ", 0, {}},
      {" 1.4.0", 0, {}},
      {"V1.4.0", 0, {}},
      {"vv1.4.0", 0, {}},
      {"1..4", 0, {}},
      {"1.4.x", 0, {}},
      {"-1.4.0", 0, {}},
      {"v", 0, {}},
      {"", 0, {}},
  };
  for (const version_case &c : cases) {
    uint32_t numbers[3] = {77, 77, 77};
    EXPECT_EQ(kestrin_update_parse_version(c.text, numbers), c.read) << c.text;
    if (c.read != 0) {
      EXPECT_EQ(numbers[0], c.numbers[0]) << c.text;
      EXPECT_EQ(numbers[1], c.numbers[1]) << c.text;
      EXPECT_EQ(numbers[2], c.numbers[2]) << c.text;
    } else {
      EXPECT_EQ(numbers[0], 77u) << c.text << ": nothing written for a text that is no version";
    }
  }
  // The null text has to be refused before the null output is touched.
  EXPECT_EQ(kestrin_update_parse_version(nullptr, nullptr), 0);
}

// Numbers are compared, not text: 1.10.0 is above 1.9.99 although "10" sorts before "9". The first
// number that differs decides.
TEST(UpdateVersion, ComparesMajorThenMinorThenPatch) {
  struct compare_case {
    uint32_t a[3], b[3];
    int result;
  };
  const compare_case cases[] = {
      {{1, 4, 0}, {1, 4, 0}, 0},      {{1, 4, 1}, {1, 4, 0}, 1},   {{1, 3, 9}, {1, 4, 0}, -1},
      {{2, 0, 0}, {1, 9, 9}, 1},      {{1, 10, 0}, {1, 9, 99}, 1}, {{0, 0, 1}, {0, 0, 2}, -1},
      {{999999, 0, 0}, {1, 0, 0}, 1},
  };
  for (const compare_case &c : cases) {
    EXPECT_EQ(kestrin_update_compare(c.a, c.b), c.result) << c.a[0] << "." << c.a[1] << "." << c.a[2];
    // Swapping the sides must flip the sign, and equal versions stay 0 both ways.
    EXPECT_EQ(kestrin_update_compare(c.b, c.a), -c.result);
  }
}

// ---- The answer reader ----

kestrin_update_release parsed(const std::string &answer, int *result) {
  kestrin_update_release release;
  // The junk makes the test for absent members mean something: a zero there can come from the
  // reader alone, not from memory that happened to be clear.
  std::memset(&release, 0x5A, sizeof release);
  *result = kestrin_update_parse_release(reinterpret_cast<const uint8_t *>(answer.data()), answer.size(), &release);
  return release;
}

// nested(2) is "[[]]". The brackets balance, so depth is the one thing such a value can be refused
// for.
std::string nested(int levels) {  // a value of that many arrays inside each other
  return std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']');
}

TEST(UpdateAnswer, AcceptsOneObjectOfStrictJsonAndRefusesTheRest) {
  struct answer_case {
    std::string answer;
    int result;
  };
  // Depth counts objects and arrays together, up to 64. In the last two cases the text before
  // nested() opens object, array, object, array, object, which is 5 levels: with 59 more that
  // makes 64 and passes, with 60 it makes 65 and fails. The type of a known member is checked as
  // strictly as the syntax, while an unknown member may hold any well-formed value.
  const answer_case cases[] = {
      {"{}", 1},
      {" \t\r\n{ \t\r\n} \t\r\n", 1},
      {R"({"tag_name":"v1.4.1","html_url":"https://h/p","draft":false,"prerelease":false})", 1},
      {R"({"a":1,"b":-2.5e+10,"c":true,"d":false,"e":null,"f":"x","g":[1,"2",{"h":[]}],"i":{}})", 1},
      {R"({"n":+1})", 1},  // numbers are read loosely
      {R"({"n":--})", 1},
      {R"({"n":-})", 0},
      {R"({"n":.})", 1},
      {"", 0},
      {"   ", 0},
      {"[]", 0},
      {R"("tag_name")", 0},
      {"{", 0},
      {"{}{}", 0},
      {"{} x", 0},
      {R"({"a":1,})", 0},  // trailing comma
      {R"({,})", 0},
      {R"({"a":[1,]})", 0},
      {R"({"a" 1})", 0},
      {R"({a:1})", 0},
      {R"({"a":1 "b":2})", 0},
      {R"({"a":tru})", 0},
      {R"({"a":True})", 0},
      {R"({"a":nul})", 0},
      {R"({"a":undefined})", 0},
      {R"({"draft":"true"})", 0},  // draft must be a literal
      {R"({"draft":null})", 0},
      {R"({"prerelease":1})", 0},
      {R"({"tag_name":1})", 0},
      {R"({"tag_name":null})", 0},
      {R"({"html_url":["https://h"]})", 0},
      {R"({"a":"\x"})", 0},
      {R"({"a":"\u12"})", 0},
      {R"({"a":"\u12G4"})", 0},
      {R"({"a":"\udc00"})", 0},        // a lone low surrogate
      {R"({"a":"\ud800"})", 0},        // a high one alone
      {R"({"a":"\ud800\u0041"})", 0},  // not followed by a low one
      {R"({"a":"\ud800x"})", 0},
      {R"({"a":"\ud83d\ude00"})", 1},
      {"{\"a\":\"\x01\"}", 0},  // a control byte
      {"{\"a\":\"\x7F\xC3\xA9\"}", 1},
      {R"({"a":"unterminated)", 0},
      {R"({"a":"ends in \)", 0},
      {std::string("{}\0", 3), 0},         // a zero byte after the object is not white space
      {R"({"x":)" + nested(63) + "}", 1},  // 64 levels with the release object
      {R"({"x":)" + nested(64) + "}", 0},
      {R"({"x":[{"y":[{"z":)" + nested(59) + "}]}]}", 1},
      {R"({"x":[{"y":[{"z":)" + nested(60) + "}]}]}", 0},
  };
  for (const answer_case &c : cases) {
    int result = -1;
    parsed(c.answer, &result);
    EXPECT_EQ(result, c.result) << c.answer;
  }
  kestrin_update_release release;
  EXPECT_EQ(kestrin_update_parse_release(nullptr, 0, &release), 0);
}

// The tag_name inside assets stands after the real one. As a repeated member replaces the earlier
// value, a reader that ignored depth would end up with v9.9.9 here.
TEST(UpdateAnswer, ReadsTheReleaseMembers) {
  int result = 0;
  kestrin_update_release r = parsed(R"({"url":"x","tag_name":"v1.4.1","assets":[{"tag_name":"v9.9.9"}],)"
                                    R"("html_url":"https://h/r","draft":true,"prerelease":false})",
                                    &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(r.has_tag, 1);
  EXPECT_STREQ(r.tag, "v1.4.1");
  EXPECT_EQ(r.tag_length, 6u);
  EXPECT_EQ(r.has_page, 1);
  EXPECT_STREQ(r.page, "https://h/r");
  EXPECT_EQ(r.page_length, 11u);
  EXPECT_EQ(r.draft, 1);
  EXPECT_EQ(r.prerelease, 0);

  r = parsed(R"({"name":"no tag"})", &result);  // absent members are zero
  ASSERT_EQ(result, 1);
  EXPECT_EQ(r.has_tag, 0);
  EXPECT_EQ(r.has_page, 0);
  EXPECT_EQ(r.draft, 0);
  EXPECT_EQ(r.prerelease, 0);
  EXPECT_STREQ(r.tag, "");

  r = parsed(R"({"tag_name":"v1.0.0","tag_name":"v2.0.0"})", &result);  // the last one counts
  ASSERT_EQ(result, 1);
  EXPECT_STREQ(r.tag, "v2.0.0");
}

TEST(UpdateAnswer, WritesEscapesOutAsUtf8) {
  int result = 0;
  kestrin_update_release r = parsed(R"({"tag_name":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\uFFFF"})", &result);
  ASSERT_EQ(result, 1);
  // Built from pointer and length, so the comparison does not stop at a zero byte the way a C
  // string would.
  EXPECT_EQ(std::string(r.tag, r.tag_length), "\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF");
  r = parsed(R"({"tag\u005fname":"v1.4.1"})", &result);  // a key's escapes count too
  ASSERT_EQ(result, 1);
  EXPECT_STREQ(r.tag, "v1.4.1");
  r = parsed(R"({"tag_name":"v1.4.1\u0000x"})", &result);  // a zero byte inside: the length says so
  ASSERT_EQ(result, 1);
  // Six bytes of version, the zero byte and the x. Read as a C string the tag would look like a
  // valid v1.4.1, so code that judges it has to go by the length.
  EXPECT_EQ(r.tag_length, 8u);
  EXPECT_EQ(std::string(r.tag, r.tag_length), std::string("v1.4.1\0x", 8));
}

TEST(UpdateAnswer, BoundsTheTagThePageAndTheKeys) {
  int result = 0;
  const std::string tag63(63, 't'), page255 = "https://" + std::string(247, 'p');
  kestrin_update_release r = parsed(R"({"tag_name":")" + tag63 + R"(","html_url":")" + page255 + R"("})", &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(std::string(r.tag), tag63);
  EXPECT_EQ(std::string(r.page), page255);
  // One byte too many fails the whole answer; the tag is not cut, since a shortened tag could read
  // as another version.
  parsed(R"({"tag_name":")" + tag63 + R"(t"})", &result);
  EXPECT_EQ(result, 0) << "a tag of 64 bytes";
  parsed(R"({"html_url":")" + page255 + R"(p"})", &result);
  EXPECT_EQ(result, 0) << "a page of 256 bytes";
  // The limit applies to the decoded bytes: the escape takes six characters in the answer but two
  // in the tag, and 2 + 62 = 64 is one over.
  parsed(R"({"tag_name":"\u00e9)" + std::string(62, 't') + R"("})", &result);
  EXPECT_EQ(result, 0) << "64 bytes once written out";

  // A key longer than 31 bytes is read through and its value dropped, whatever it is.
  const std::string long_key = "tag_name" + std::string(24, '_');
  // The key is 8 + 24 = 32 bytes and begins with tag_name, so a reader that cut it to fit or
  // compared only its beginning would mistake it for the real member. Its value is an object,
  // which would fail the answer if it were taken for a tag.
  r = parsed(R"({")" + long_key + R"(":{"deep":[1,2]},"tag_name":"v1.4.1"})", &result);
  ASSERT_EQ(result, 1);
  EXPECT_STREQ(r.tag, "v1.4.1");
  r = parsed(R"({")" + long_key + R"(":"v9.9.9"})", &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(r.has_tag, 0);
  // 8 + 23 = 31 bytes, the longest key still compared in full; the spaces in it make it a
  // different name.
  r = parsed(R"({"tag_name)" + std::string(23, ' ') + R"(":"v9.9.9"})", &result);  // 31 bytes: a plain other key
  ASSERT_EQ(result, 1);
  EXPECT_EQ(r.has_tag, 0);
}

// ---- The evaluation ----

struct evaluation {
  // The returned status. The same number is expected in out.status, and the table test checks the
  // two separately.
  int32_t status;
  kestrin_update_status out;
  std::string text;
};

// Both outputs are filled with non-zero bytes first. An empty version or page afterwards was
// therefore cleared by the evaluation, and text can be read as a C string only because the
// evaluation ends it with a zero.
evaluation evaluate(int32_t http, const std::string &answer, const char *running = "1.4.0", const char *reason = "") {
  evaluation e{};
  std::memset(&e.out, 0x5A, sizeof e.out);
  char text[512];
  std::memset(text, 'z', sizeof text);
  e.status = kestrin_update_evaluate(running, http, reason, reinterpret_cast<const uint8_t *>(answer.data()),
                                     answer.size(), &e.out, text, sizeof text);
  e.text = text;
  return e;
}

// Tag and page are pasted into the JSON as they are, so a case can pass an escape through: "\\n"
// in C++ is \n in the JSON and a line feed once read. The text in more follows the page and has to
// bring its own leading comma.
std::string release(const std::string &tag, const std::string &page = "https://h/r", const std::string &more = "") {
  return R"({"tag_name":")" + tag + R"(","html_url":")" + page + R"(")" + more + "}";
}

// The status is 2 for up to date, 3 for a newer release and 4 when there is nothing to offer, with
// the reason in the text. The HTTP status is judged before the answer: 404 with a good release in
// the body is still 4. Draft is reported ahead of pre-release when both are set.
TEST(UpdateEvaluate, EveryHttpStatusAndEveryOutcome) {
  struct evaluate_case {
    int32_t http;
    std::string answer;
    const char *running;
    const char *reason;
    int32_t status;
    std::string text;
  };
  const std::string v141 = release("v1.4.1");
  const evaluate_case cases[] = {
      {0, "", "1.4.0", "", 4, "no answer (unknown)"},
      {0, "", "1.4.0", "cancelled", 4, "no answer (cancelled)"},
      {0, v141, "1.4.0", "x", 4, "no answer (x)"},
      {403, v141, "1.4.0", "", 4, "refused, the rate limit reached (HTTP 403)"},
      {429, v141, "1.4.0", "", 4, "refused, the rate limit reached (HTTP 429)"},
      {404, v141, "1.4.0", "", 4, "no release published (HTTP 404)"},
      {500, v141, "1.4.0", "", 4, "HTTP 500"},
      {201, v141, "1.4.0", "", 4, "HTTP 201"},
      {204, "", "1.4.0", "", 4, "HTTP 204"},
      {302, v141, "1.4.0", "", 4, "HTTP 302"},
      {-1, v141, "1.4.0", "", 4, "HTTP -1"},
      {200, "", "1.4.0", "", 4, "a malformed answer"},
      {200, "{", "1.4.0", "", 4, "a malformed answer"},
      {200, R"({"tag_name":"v1.4.1","draft":"false"})", "1.4.0", "", 4, "a malformed answer"},
      {200, "{}", "1.4.0", "", 4, "an answer without tag_name"},
      {200, release("v1.4.1", "https://h", R"(,"draft":true)"), "1.4.0", "", 4,
       "the latest release, v1.4.1, is a draft: ignored"},
      {200, release("v1.4.1", "https://h", R"(,"prerelease":true)"), "1.4.0", "", 4,
       "the latest release, v1.4.1, is a pre-release: ignored"},
      {200, release("v1.4.1", "https://h", R"(,"draft":true,"prerelease":true)"), "1.4.0", "", 4,
       "the latest release, v1.4.1, is a draft: ignored"},
      {200, release("1.4.0-rc1"), "1.4.0", "", 4, "the latest release's tag, 1.4.0-rc1, is a pre-release's: ignored"},
      {200, release("1.4"), "1.4.0", "", 4, "the latest release's tag, 1.4, is not a version"},
      {200, release("01.4.0"), "1.4.0", "", 4, "the latest release's tag, 01.4.0, is not a version"},
      {200, release(""), "1.4.0", "", 4, "the latest release's tag, , is not a version"},
      {200, release("v1.4.1\\n"), "1.4.0", "", 4, "the latest release's tag, v1.4.1?, is not a version"},
      {200, release("v1.4.1\\u0000"), "1.4.0", "", 4, "the latest release's tag, v1.4.1?, is not a version"},
      {200, release("v1.4.1"), "1.4", "", 4, "the running version, 1.4, is not one"},
      {200, release("v1.4.1"), "1.4.0-rc1", "", 4, "the running version, 1.4.0-rc1, is not one"},
      {200, release("1.4.0"), "1.4.0", "", 2, "up to date, the latest release is 1.4.0"},
      {200, release("1.3.9"), "1.4.0", "", 2, "up to date, the latest release is 1.3.9"},
      {200, release("v1.4.0+7"), "1.4.0", "", 2, "up to date, the latest release is v1.4.0+7"},
      {200, release("v0.99.99", "http://h"), "1.4.0", "", 2, "up to date, the latest release is v0.99.99"},
      {200, release("v1.4.1"), "1.4.0", "", 3, ""},
      {200, release("v1.4.1+build"), "1.4.0", "", 3, ""},
      {200, release("v1.4.1", "http://h/r"), "1.4.0", "", 4, "the latest release, v1.4.1, has no https:// page"},
      {200, R"({"tag_name":"v1.4.1"})", "1.4.0", "", 4, "the latest release, v1.4.1, has no https:// page"},
      {200, release("v1.4.1", "HTTPS://h/r"), "1.4.0", "", 4, "the latest release, v1.4.1, has no https:// page"},
      {200, release("v1.4.1", "https:/h"), "1.4.0", "", 4, "the latest release, v1.4.1, has no https:// page"},
      // The page goes to the system's URL opener: no white space or control byte, however escaped.
      {200, release("v1.4.1", "https://h/a b"), "1.4.0", "", 4, "the latest release, v1.4.1, has no https:// page"},
      {200, release("v1.4.1", "https://h/\\u0020x"), "1.4.0", "", 4,
       "the latest release, v1.4.1, has no https:// page"},
      {200, release("v1.4.1", "https://h/\\u0000"), "1.4.0", "", 4, "the latest release, v1.4.1, has no https:// page"},
      {200, release("v1.4.1", "https://h/\\n--open"), "1.4.0", "", 4,
       "the latest release, v1.4.1, has no https:// page"},
      {200, release("v1.4.1", "https://h/\\u007f"), "1.4.0", "", 4, "the latest release, v1.4.1, has no https:// page"},
      {200, release("v1.4.1", "https://h/\\t"), "1.4.0", "", 4, "the latest release, v1.4.1, has no https:// page"},
      {200, release("v1.4.1", "https://h/\\u00e9"), "1.4.0", "", 3, ""},
      {200, release("v1.4.1", "https://h/!~"), "1.4.0", "", 3, ""},
  };
  for (const evaluate_case &c : cases) {
    const evaluation e = evaluate(c.http, c.answer, c.running, c.reason);
    const std::string what = std::to_string(c.http) + " " + c.answer;
    EXPECT_EQ(e.status, c.status) << what;
    EXPECT_EQ(e.out.status, c.status) << what;
    EXPECT_EQ(e.text, c.text) << what;
    // Version and page are filled for status 3 alone. For the others they must be empty, so that a
    // caller that skips the status finds no page to open.
    if (c.status != 3) {
      EXPECT_STREQ(e.out.version, "") << what;
      EXPECT_STREQ(e.out.page, "") << what;
    }
  }
  // A null reason counts as an empty one.
  EXPECT_EQ(evaluate(0, "", "1.4.0", nullptr).text, "no answer (unknown)");
}

// The version is given without its v and build suffix, v2.0.0+abc becoming 2.0.0, while the page
// is passed on unchanged. Three numbers of six digits and two dots make 20 characters, the longest
// version there is.
TEST(UpdateEvaluate, ANewerReleaseGivesItsVersionAndPage) {
  const struct {
    std::string tag;
    const char *version;
  } cases[] = {{"v1.4.1", "1.4.1"},
               {"1.5.0", "1.5.0"},
               {"v2.0.0+abc", "2.0.0"},
               {"v999999.999999.999999", "999999.999999.999999"}};
  for (const auto &c : cases) {
    const evaluation e = evaluate(200, release(c.tag, "https://example.invalid/r/" + c.tag));
    ASSERT_EQ(e.status, 3) << c.tag;
    EXPECT_STREQ(e.out.version, c.version);
    EXPECT_EQ(std::string(e.out.page), "https://example.invalid/r/" + c.tag);
    EXPECT_EQ(e.text, "");
  }
  // The longest page the reader accepts, 255 bytes, must also fit the status without being cut.
  const std::string page255 = "https://" + std::string(247, 'p');
  const evaluation longest = evaluate(200, release("v1.4.1", page255));
  ASSERT_EQ(longest.status, 3);
  EXPECT_EQ(std::string(longest.out.page), page255);
}

TEST(UpdateEvaluate, ATextBufferOfAnySizeIsCutNotOverrun) {
  char text[8];
  std::memset(text, 'z', sizeof text);
  kestrin_update_status out;
  const std::string answer = release("1.3.9");
  // The size given is 5 although the buffer has 8 bytes. The ellipsis takes three bytes in UTF-8
  // and the terminator one, which leaves room for a single letter of "up to date".
  EXPECT_EQ(kestrin_update_evaluate("1.4.0", 200, "", reinterpret_cast<const uint8_t *>(answer.data()), answer.size(),
                                    &out, text, 5),
            2);
  EXPECT_STREQ(text, "u\u2026");  // cut, and marked so
  // The first byte past the given size still has its filling, so nothing was written beyond it.
  EXPECT_EQ(text[5], 'z');
  // A caller that wants the status alone may pass no text buffer. The answer may be null as well,
  // because 404 is settled without it.
  EXPECT_EQ(kestrin_update_evaluate("1.4.0", 404, "", nullptr, 0, &out, nullptr, 0), 4);
}

TEST(UpdateOpen, TheFailureMessageNamesThePageWithoutItsScheme) {
  char message[128];
  kestrin_update_open_failed("https://example.invalid/r/v1.4.1", message, sizeof message);
  EXPECT_STREQ(message, "No browser opened the release page: example.invalid/r/v1.4.1");
  kestrin_update_open_failed("http://x", message, sizeof message);
  EXPECT_STREQ(message, "No browser opened the release page: http://x");
  kestrin_update_open_failed(nullptr, message, sizeof message);
  EXPECT_STREQ(message, "No browser opened the release page: ");
}

// The tests' build has no release address, so no update check of its own; the answer file the tests point the
// check at names a newer version.
TEST(UpdateDefault, TheTestBuildHasNoAddressAndTheTestsAnswerNamesANewerVersion) {
  EXPECT_STREQ(kestrin_update_default_url(), "");
  EXPECT_EQ(kestrin_update_check_built(), 0);
  const std::vector<uint8_t> answer = kestrin::test::read_bytes(KESTRIN_UPDATE_TEST_ANSWER);
  // An empty answer would evaluate to 4 as malformed; stopping here names the path instead.
  ASSERT_FALSE(answer.empty()) << KESTRIN_UPDATE_TEST_ANSWER;
  kestrin_update_status out;
  char text[256];
  EXPECT_EQ(kestrin_update_evaluate("1.4.0", 200, "", answer.data(), answer.size(), &out, text, sizeof text), 3)
      << text;
  EXPECT_STREQ(out.version, "1.5.0");
}

// ---- The check and its worker ----

// Each test starts from a check never started, with SDL's events running so that the worker can post its own.
class UpdateCheckWorker : public ::testing::Test {
 protected:
  // The reset drops whatever an earlier test left in the process-wide check, and SDL must be up
  // before a start because the worker may post to its queue.
  void SetUp() override {
    kestrin_update_check_test_reset();
    sdl_test::keep_input_libraries();
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
  }
  // The check is reset while SDL is still running, as its worker uses SDL's event queue.
  void TearDown() override {
    kestrin_update_check_test_reset();
    SDL_Quit();
  }
  // The events of the check's type waiting in SDL's queue, taken out.
  static int take_events() {
    const uint32_t type = kestrin_update_check_event();
    // Zero means that the check has no event type yet. It must not be used as a filter, so the
    // queue is left alone.
    if (type == 0) return 0;
    SDL_PumpEvents();
    // Room for more than the one event expected, so that a second one would show in the count.
    SDL_Event events[8];
    // The type is both the lower and the upper bound, which leaves SDL's other events in the
    // queue.
    const int count = SDL_PeepEvents(events, 8, SDL_GETEVENT, type, type);
    for (int i = 0; i < count; ++i) EXPECT_EQ(events[i].user.code, 0);
    return count;
  }
  static kestrin_update_status status() {
    kestrin_update_status s;
    kestrin_update_check_status(&s);
    return s;
  }
  // Starts the check on that address and waits for its answer; the check's log lines.
  static std::string run(const std::string &address, const char *version = "1.4.0") {
    // The capture spans start and wait, so it holds the lines of both threads. GoogleTest allows
    // one stderr capture at a time: a test must not call run while its own is open.
    testing::internal::CaptureStderr();
    kestrin_update_check_start(address.c_str(), version);
    // Wait returns 1 once no worker is busy and 0 when the time runs out. The 10000 ms are an
    // upper bound, not a delay.
    EXPECT_EQ(kestrin_update_check_wait(10000), 1);
    return testing::internal::GetCapturedStderr();
  }
  std::string answer_file(const std::string &name, const std::string &answer) {
    return dir_.write(name, bytes_of(answer));
  }
  // GoogleTest makes a new fixture object for each test, so names such as latest.json can be used
  // again from test to test.
  temp_dir dir_{"kestrin-update"};
};

// The first line of every check that gets as far as its worker. It contains 1.4.0, so it fits runs
// with the default version only.
const char kAsking[] = "kestrin: update check: asking for the latest release, version 1.4.0 running\n";

TEST_F(UpdateCheckWorker, BeforeAStartNothingIsThere) {
  const kestrin_update_status s = status();
  EXPECT_EQ(s.status, 0);
  EXPECT_STREQ(s.version, "");
  EXPECT_STREQ(s.page, "");
  // With no worker there is nothing to wait for, which counts as done even with a time of 0.
  EXPECT_EQ(kestrin_update_check_wait(0), 1);
  EXPECT_EQ(kestrin_update_check_event(), 0u);
  char message[64] = "untouched";
  EXPECT_EQ(kestrin_update_check_open(message, sizeof message), 0);
  // Having no page to open is not an error to show: the result is 0 and the message is emptied,
  // not left as it was.
  EXPECT_STREQ(message, "");
  const auto start = std::chrono::steady_clock::now();
  kestrin_update_check_close();
  // Close waits for a busy worker only; the limit is far below the 1000 ms it may take then.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// Goes the whole way from file to status. The log and the status name the version without its v,
// and the page arrives as the answer gave it.
TEST_F(UpdateCheckWorker, ALocalAnswerOfANewerReleaseIsShown) {
  const std::string log = run(answer_file("latest.json", release("v1.4.1", "https://example.invalid/r/v1.4.1")));
  EXPECT_EQ(log, std::string(kAsking) + "kestrin: update check: version 1.4.1 available\n");
  const kestrin_update_status s = status();
  EXPECT_EQ(s.status, 3);
  EXPECT_STREQ(s.version, "1.4.1");
  EXPECT_STREQ(s.page, "https://example.invalid/r/v1.4.1");
}

TEST_F(UpdateCheckWorker, EveryOtherEndIsOneLogLine) {
  struct end_case {
    std::string answer;  // none: no file at all
    // Tells an empty file, which is read and found malformed, from a missing one, which gives no
    // answer at all.
    bool file;
    int32_t status;
    std::string line;
  };
  const end_case cases[] = {
      {release("v1.4.0"), true, 2, "kestrin: update check: up to date, the latest release is v1.4.0\n"},
      {release("v1.4.1", "http://h"), true, 4,
       "kestrin: update check: nothing shown, the latest release, v1.4.1, has no https:// page\n"},
      {"", true, 4, "kestrin: update check: nothing shown, a malformed answer\n"},
      {"", false, 4,
       "kestrin: update check: nothing shown, no answer (the file MISSING cannot be read: No such file or "
       "directory)\n"},
  };
  for (const end_case &c : cases) {
    // Without the reset the second case would find the check already started, and its start would
    // do nothing.
    kestrin_update_check_test_reset();
    const std::string path = c.file ? answer_file("answer.json", c.answer) : dir_.file("missing.json");
    std::string line = c.line;
    // The path is known only at run time, so the table holds the word MISSING, 7 characters long,
    // in its place.
    if (const size_t at = line.find("MISSING"); at != std::string::npos) line.replace(at, 7, path);
    EXPECT_EQ(run(path), kAsking + line) << c.answer;
    EXPECT_EQ(status().status, c.status) << c.answer;
  }
}

// A JSON answer of exactly size bytes naming a newer release.
std::string padded_answer(size_t size) {
  std::string answer = R"({"tag_name":"v1.4.1","html_url":"https://h/r","pad":"")";
  // The x's go in before the closing quote of pad. The text so far has 54 bytes, so a size of
  // 1048576 takes 1048521 of them, and the brace added next makes the total exact. A size below 55
  // would wrap the unsigned subtraction.
  answer.insert(answer.size() - 1, size - answer.size() - 1, 'x');
  answer += "}";
  return answer;
}

TEST_F(UpdateCheckWorker, ALocalFileOf1048576BytesIsReadAndOneMoreIsNot) {
  const std::string exact = padded_answer(1048576);
  ASSERT_EQ(exact.size(), 1048576u);
  run(answer_file("exact.json", exact));
  EXPECT_EQ(status().status, 3);

  kestrin_update_check_test_reset();
  // This answer is valid JSON and names a newer release, so its size is the only ground for
  // refusing it.
  const std::string over = answer_file("over.json", padded_answer(1048577));
  EXPECT_EQ(run(over), std::string(kAsking) + "kestrin: update check: nothing shown, no answer (the file " + over +
                           " is larger than 1048576 bytes)\n");
  EXPECT_EQ(status().status, 4);
}

TEST_F(UpdateCheckWorker, AnAddressOf2048BytesEndsAtOnceWithoutAThread) {
  // The 1 taken off is for the slash between directory and name, which makes the whole path 2048
  // bytes. No such file is created, as the length alone is being tested.
  const std::string address = dir_.file(std::string(2048 - dir_.path.string().size() - 1, 'a'));
  ASSERT_EQ(address.size(), 2048u);
  testing::internal::CaptureStderr();
  kestrin_update_check_start(address.c_str(), "1.4.0");
  // The usual asking line is missing too: the start gives up before it says that it asks.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestrin: update check: nothing shown, it cannot start\n");
  EXPECT_EQ(status().status, 4) << "no worker: the status never was 1";
  EXPECT_EQ(kestrin_update_check_wait(0), 1);
  EXPECT_EQ(kestrin_update_check_event(), 0u);

  // A start after a failed one does nothing either.
  testing::internal::CaptureStderr();
  // A failed start uses up the one start as well. Another attempt needs a reset first, even with a
  // good address.
  kestrin_update_check_start(answer_file("latest.json", release("v1.4.1")).c_str(), "1.4.0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(status().status, 4);
}

// One byte shorter and the worker runs. The file does not exist, so the status is 4 here too; what
// sets this case apart is the asking line at the head of the log.
TEST_F(UpdateCheckWorker, AnAddressOf2047BytesStarts) {
  const std::string address = dir_.file(std::string(2047 - dir_.path.string().size() - 1, 'a'));
  ASSERT_EQ(address.size(), 2047u);
  const std::string log = run(address);
  EXPECT_EQ(log.rfind(kAsking, 0), 0u) << log;
  EXPECT_EQ(status().status, 4);
}

TEST_F(UpdateCheckWorker, ASecondStartDoesNothing) {
  run(answer_file("newer.json", release("v1.4.1")));
  testing::internal::CaptureStderr();
  // This file would give status 2 and a log line of its own if it were read; neither shows up.
  kestrin_update_check_start(answer_file("same.json", release("v1.4.0")).c_str(), "1.4.0");
  EXPECT_EQ(kestrin_update_check_wait(1000), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(status().status, 3);
}

TEST_F(UpdateCheckWorker, TheEventIsPostedOnceWhenAsked) {
  // Set before the start, since the worker may publish at any moment after it.
  kestrin_update_check_events(1);
  run(answer_file("latest.json", release("v1.4.1")));
  EXPECT_NE(kestrin_update_check_event(), 0u);
  // Counted directly after the wait, so the event has to be in the queue by the time wait returns
  // 1.
  EXPECT_EQ(take_events(), 1);
  EXPECT_EQ(kestrin_update_check_wait(100), 1);
  EXPECT_EQ(take_events(), 0);
}

// Events are off until asked for, and a request made by an earlier test must not outlive the
// reset.
TEST_F(UpdateCheckWorker, NoEventUnlessAsked) {
  run(answer_file("latest.json", release("v1.4.1")));
  EXPECT_EQ(status().status, 3);
  EXPECT_EQ(take_events(), 0);
}

// The worker is held before its read (as on a slow disk) until the test lets it go: closing the check before it
// publishes returns after its 1000 ms, and the worker, once let go, publishes without an event.
std::atomic<bool> reader_held{false};
// Set on the worker's thread and read on the test's, hence atomic. It proves that the worker
// really reached the hook and was not just slow to start.
std::atomic<bool> reader_entered{false};
// Runs on the worker thread and polls every 5 ms until reader_held is cleared.
void hold_reader(const char *) {
  reader_entered.store(true);
  while (reader_held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST_F(UpdateCheckWorker, CloseBeforeTheWorkerPublishesReturnsWithinASecondAndNoEventFollows) {
  reader_held.store(true);
  reader_entered.store(false);
  // The hook and the flags it reads are in place before the start; otherwise the worker could pass
  // the read unheld.
  kestrin_update_check_test_before_read(hold_reader);
  kestrin_update_check_events(1);
  testing::internal::CaptureStderr();
  // The path is a temporary that is gone after this statement while the worker is still held, so
  // the check cannot lean on the caller's pointer once start has returned.
  kestrin_update_check_start(answer_file("latest.json", release("v1.4.1")).c_str(), "1.4.0");
  // Timing out gives 0 and leaves the worker running, with the status at 1 for a check in
  // progress.
  EXPECT_EQ(kestrin_update_check_wait(50), 0);
  EXPECT_EQ(status().status, 1);

  const auto start = std::chrono::steady_clock::now();
  kestrin_update_check_close();
  const auto took = std::chrono::steady_clock::now() - start;
  // The 10 ms below the full second allow for timer rounding, the 300 ms above it for a busy
  // machine.
  EXPECT_GE(took, std::chrono::milliseconds(990));
  EXPECT_LE(took, std::chrono::milliseconds(1300));
  // Close gives up waiting but does not end the worker or change the status.
  EXPECT_EQ(status().status, 1);

  EXPECT_TRUE(reader_entered.load()) << "the worker never came to its read";
  // The checks since the start are EXPECT_ ones, which carry on after a failure. An ASSERT_ among
  // them would leave the test with the worker still held.
  reader_held.store(false);
  // Waiting still works after a close, and the late result reaches the log and the status; only
  // the event is dropped.
  EXPECT_EQ(kestrin_update_check_wait(10000), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(kAsking) + "kestrin: update check: version 1.4.1 available\n");
  EXPECT_EQ(status().status, 3);
  EXPECT_EQ(take_events(), 0) << "closed: no event";
}

// A FIFO with no writer, a device and a sparse file of a GiB at the local address: each refused at once, by what
// it is or its size, with the file named; nothing waits for a writer and nothing is read whole.
TEST_F(UpdateCheckWorker, ALocalFifoDeviceOrHugeFileIsRefusedAtOnceNamingIt) {
  const std::string fifo = dir_.file("answer.fifo"), device = dir_.file("zero.json"), huge = dir_.file("huge.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A link with an ordinary name: what counts is the kind of file it leads to, not the name or the
  // link itself.
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  // truncate does not create a file, so an empty one is written first and then stretched to
  // 1073741824 bytes that take up almost no disk space.
  ASSERT_FALSE(answer_file("huge.json", "").empty());
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 30), 0);
  const std::pair<std::string, std::string> cases[] = {
      {fifo, "the file " + fifo + " cannot be read: it is not a plain file"},
      {device, "the file " + device + " cannot be read: it is not a plain file"},
      {huge, "the file " + huge + " is larger than 1048576 bytes"},
  };
  for (const auto &[path, reason] : cases) {
    kestrin_update_check_test_reset();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(path), std::string(kAsking) + "kestrin: update check: nothing shown, no answer (" + reason + ")\n");
    // Opening a FIFO for reading normally blocks until a writer comes. The bound is well below the
    // 10000 ms of run, so a worker stuck there would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << path;
    EXPECT_EQ(status().status, 4) << path;
  }
}

TEST_F(UpdateCheckWorker, CloseAfterTheAnswerReturnsAtOnce) {
  run(answer_file("latest.json", release("v1.4.1")));
  const auto start = std::chrono::steady_clock::now();
  // The worker has published, so close has nothing to wait for, and the result can still be read
  // afterwards.
  kestrin_update_check_close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(status().status, 3);
}

// The URL opener, replaced: what it was asked to open and what it answers.
std::string opened;
bool opens(const char *page) {
  opened = page;
  return true;
}
// SDL_SetError returns false, so this one line both reports the failure and leaves the text that
// the log is expected to quote.
bool refuses(const char *page) {
  opened = page;
  return SDL_SetError("no browser here");
}

TEST_F(UpdateCheckWorker, TheReleasePageOpensOnlyForANewerVersion) {
  kestrin_update_check_test_opener(opens);
  opened.clear();
  run(answer_file("same.json", release("v1.4.0")));
  char message[128] = "untouched";
  // Up to date means no page: the opener is not called and the message comes back empty.
  EXPECT_EQ(kestrin_update_check_open(message, sizeof message), 0);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(opened, "");

  kestrin_update_check_test_reset();
  // Set again after the reset, so the test does not depend on whether a reset keeps the opener.
  kestrin_update_check_test_opener(opens);
  run(answer_file("newer.json", release("v1.4.1", "https://example.invalid/r/v1.4.1")));
  // Begun after run has closed its own capture, so it holds the lines of the opening alone.
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrin_update_check_open(message, sizeof message), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestrin: update check: the release page opened\n");
  EXPECT_STREQ(message, "");
  EXPECT_EQ(opened, "https://example.invalid/r/v1.4.1");

  // No new check is needed: the finished one can be opened again, now with an opener that fails.
  kestrin_update_check_test_opener(refuses);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrin_update_check_open(message, sizeof message), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrin: update check: the release page cannot be opened: no browser here\n");
  // The reason goes to the log, while the message for the user gives the address to open by hand.
  EXPECT_STREQ(message, "No browser opened the release page: example.invalid/r/v1.4.1");
}

}  // namespace update_check_test
