/*
 * Asks at most once, on a detached worker thread, whether a newer release exists, and holds the
 * answer for the main thread. The start copies the address and the running version into one shared
 * state; the worker fetches or reads the answer, a small JSON reader picks the release's members
 * out of it, the evaluation compares versions, and the result is published under the state's lock.
 * The main thread then polls, waits or gets an SDL event, and may open the release page. Event
 * posting may be switched on before the start; closing switches it off, cancels the fetch and
 * waits a bounded time.
 */
#include "launcher/update_check.h"
#include "core/log.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/message.h"
#include "game/whole_file.h"
#include "launcher/update_fetch.h"
#include "platform/sdl_backend.h"


namespace {

constexpr std::string_view kHttps = "https://";

// ---- Reading the answer ----

// Containers may nest this deep, the release object being the first level.
constexpr int kMaxDepth = 64;

// Where a string's bytes go: the first room bytes are kept, every byte is counted.
struct text_sink {
  char *out;  // room + 1 bytes, or none to drop the text
  size_t room;
  size_t length;

  void put(uint32_t byte) {
    // Bytes past the room are counted but not stored, so a caller finds an overlong text by length
    // > room, with no overrun.
    if (out != nullptr && length < room) out[length] = static_cast<char>(byte);
    ++length;
  }
  void finish() {
    // The terminator goes after the last byte kept: at out[room] when the text was longer, which
    // is why out needs room + 1 bytes.
    if (out != nullptr) out[length < room ? length : room] = '\0';
  }
};

// A cursor over bytes that need no terminator: each read checks against end first. A take or word
// that fails leaves the cursor where it was, so callers can try one alternative after another.
struct json_reader {
  const uint8_t *at;
  const uint8_t *end;

  void space() {
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
  }
  bool take(uint8_t c) {
    if (at >= end || *at != c) return false;
    ++at;
    return true;
  }
  bool word(std::string_view w) {
    if (static_cast<size_t>(end - at) < w.size() || std::memcmp(at, w.data(), w.size()) != 0) return false;
    at += w.size();
    return true;
  }
};

// Reads exactly four hex digits of either case; *value is set only when all four are valid. 16
// marks a byte that is no hex digit.
bool hex4(json_reader &r, uint32_t *value) {
  if (r.end - r.at < 4) return false;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = *r.at++;
    const uint32_t d = c >= '0' && c <= '9'   ? c - '0'
                       : c >= 'a' && c <= 'f' ? c - 'a' + 10u
                       : c >= 'A' && c <= 'F' ? c - 'A' + 10u
                                              : 16u;
    if (d > 15) return false;
    v = v * 16 + d;
  }
  *value = v;
  return true;
}

// Writes a code point as 1 to 4 bytes of UTF-8: 0xE9 gives C3 A9, 0x1F600 gives F0 9F 98 80. It
// checks no range itself; unicode_escape keeps lone surrogates out and cannot pass 0x10FFFF.
void put_utf8(text_sink &sink, uint32_t cp) {
  if (cp < 0x80) {
    sink.put(cp);
  } else if (cp < 0x800) {
    sink.put(0xC0 | cp >> 6);
    sink.put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    sink.put(0xE0 | cp >> 12);
    sink.put(0x80 | (cp >> 6 & 0x3F));
    sink.put(0x80 | (cp & 0x3F));
  } else {
    sink.put(0xF0 | cp >> 18);
    sink.put(0x80 | (cp >> 12 & 0x3F));
    sink.put(0x80 | (cp >> 6 & 0x3F));
    sink.put(0x80 | (cp & 0x3F));
  }
}

// After "\u": one escaped character, a surrogate pair as one.
bool unicode_escape(json_reader &r, text_sink &sink) {
  uint32_t high = 0;
  // A low surrogate cannot come first, so it refuses the whole string.
  if (!hex4(r, &high) || (high >= 0xDC00 && high <= 0xDFFF)) return false;
  if (high < 0xD800 || high > 0xDBFF) {
    put_utf8(sink, high);
    return true;
  }
  uint32_t low = 0;
  if (!r.take('\\') || !r.take('u') || !hex4(r, &low) || low < 0xDC00 || low > 0xDFFF) return false;
  put_utf8(sink, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
  return true;
}

// The one-letter escapes, each followed by the byte it stands for.
constexpr char kEscapes[] = "\"\"\\\\//b\bf\fn\nr\rt\t";

bool simple_escape(uint8_t e, text_sink &sink) {
  // Steps over the pairs; the bound i + 1 stops before the array's closing NUL, which would
  // otherwise match a backslash followed by a zero byte.
  for (size_t i = 0; i + 1 < sizeof kEscapes; i += 2) {
    if (static_cast<uint8_t>(kEscapes[i]) == e) {
      sink.put(static_cast<uint8_t>(kEscapes[i + 1]));
      return true;
    }
  }
  return false;
}

// Reads a quoted string and sends its decoded bytes to the sink. The sink is finished only at the
// closing quote; on a failure the text is not to be used. Bytes from 0x80 up pass as they are,
// without a check that they form valid UTF-8.
bool string_value(json_reader &r, text_sink &sink) {
  if (!r.take('"')) return false;
  for (;;) {
    if (r.at >= r.end) return false;
    const uint8_t c = *r.at++;
    if (c == '"') break;
    // JSON allows control bytes in a string only as escapes, so a raw line break or NUL refuses
    // the answer.
    if (c < 0x20) return false;
    if (c != '\\') {
      sink.put(c);
      continue;
    }
    if (r.at >= r.end) return false;
    const uint8_t e = *r.at++;
    if (e == 'u' ? !unicode_escape(r, sink) : !simple_escape(e, sink)) return false;
  }
  sink.finish();
  return true;
}

bool number_byte(uint8_t c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// A number, loosely: an optional "-", then at least one of "+-.0123456789Ee".
bool number_value(json_reader &r) {
  r.take('-');
  const uint8_t *start = r.at;
  while (r.at < r.end && number_byte(*r.at)) ++r.at;
  // The count starts after the sign, so a lone "-" fails. So does a byte that starts no JSON
  // value, since dropped_value sends whatever it does not know here.
  return r.at > start;
}

bool dropped_value(json_reader &r, int depth);

// After "[" or "{" at this depth: the rest of the container, its values dropped.
bool dropped_container(json_reader &r, int depth, uint8_t close, bool keys) {
  // The two dropping functions call each other, so this limit is what bounds the stack on a deeply
  // nested answer. A container directly in the release object is level 2.
  if (depth > kMaxDepth) return false;
  r.space();
  if (r.take(close)) return true;
  for (;;) {
    r.space();
    if (keys) {
      text_sink none{nullptr, 0, 0};
      if (!string_value(r, none)) return false;
      r.space();
      if (!r.take(':')) return false;
      r.space();
    }
    // After a comma a value must follow: in "[1,]" the "]" arrives here and is refused as a
    // number.
    if (!dropped_value(r, depth)) return false;
    r.space();
    if (r.take(close)) return true;
    if (!r.take(',')) return false;
  }
}

// One value read and dropped; depth is the level of the container holding it.
bool dropped_value(json_reader &r, int depth) {
  if (r.at >= r.end) return false;
  switch (*r.at) {
    case '"': {
      text_sink none{nullptr, 0, 0};
      return string_value(r, none);
    }
    case '{':
      ++r.at;
      return dropped_container(r, depth + 1, '}', true);
    case '[':
      ++r.at;
      return dropped_container(r, depth + 1, ']', false);
    case 't':
      return r.word("true");
    case 'f':
      return r.word("false");
    case 'n':
      return r.word("null");
    default:
      return number_value(r);
  }
}

// Accepts only true or false. Anything else, null included, fails and with it the whole parse.
bool flag_value(json_reader &r, int32_t *flag) {
  if (r.word("true")) {
    *flag = 1;
    return true;
  }
  *flag = 0;
  return r.word("false");
}

// A text member of at most room bytes.
bool text_member(json_reader &r, char *out, size_t room, uint32_t *length, int32_t *present) {
  text_sink sink{out, room, 0};
  // A text too long for its field refuses the answer rather than being cut: a shortened tag or
  // page could pass for another one.
  if (!string_value(r, sink) || sink.length > room) return false;
  *length = static_cast<uint32_t>(sink.length);
  *present = 1;
  return true;
}

// Reads one "key: value" of the release object. Keys are compared after their escapes are decoded,
// and a key that comes twice leaves the later value in place.
bool member(json_reader &r, kestrin_update_release *release) {
  char key[32];
  text_sink sink{key, sizeof key - 1, 0};
  if (!string_value(r, sink)) return false;
  r.space();
  if (!r.take(':')) return false;
  r.space();
  // A key of 32 bytes or more did not fit the buffer; it becomes the empty name, which matches no
  // member below, so its value is dropped.
  const std::string_view name = sink.length < sizeof key ? std::string_view(key, sink.length) : std::string_view();
  if (name == "tag_name")
    return text_member(r, release->tag, sizeof release->tag - 1, &release->tag_length, &release->has_tag);
  if (name == "html_url")
    return text_member(r, release->page, sizeof release->page - 1, &release->page_length, &release->has_page);
  if (name == "draft") return flag_value(r, &release->draft);
  if (name == "prerelease") return flag_value(r, &release->prerelease);
  // Unknown members are still parsed in full, so broken JSON anywhere in the answer is noticed.
  // The 1 is the release object's own level.
  return dropped_value(r, 1);
}

// ---- Versions and the evaluation ----

bool digit(char c) { return c >= '0' && c <= '9'; }

// One number of a version: decimal, no leading zero, at most 6 digits; none when it is not one.
const char *version_number(const char *p, uint32_t *value) {
  if (!digit(*p) || (*p == '0' && digit(p[1]))) return nullptr;
  uint32_t v = 0;
  for (; digit(*p); ++p) {
    // Checked before each digit is added: 99999 may still grow to 999999, but a seventh digit
    // finds v at 100000 or more and is refused. This also keeps v far from overflowing.
    if (v > 99999) return nullptr;
    v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  *value = v;
  return p;
}

// The tag as the log shows it: control bytes (which a \u escape can put in it) become "?".
struct shown_tag {
  // Holds at most 63 bytes of the tag; a longer one is cut, for display only.
  char text[64];
  explicit shown_tag(const kestrin_update_release &release) {
    size_t i = 0;
    for (; i < release.tag_length && i + 1 < sizeof text; ++i) {
      const auto c = static_cast<uint8_t>(release.tag[i]);
      text[i] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    text[i] = '\0';
  }
};

// The page may go to the system's URL opener: "https://" and no byte of white space or control.
bool secure_page(const kestrin_update_release &release) {
  if (!release.has_page || std::string_view(release.page, release.page_length).substr(0, kHttps.size()) != kHttps)
    return false;
  for (uint32_t i = 0; i < release.page_length; ++i) {
    const auto c = static_cast<uint8_t>(release.page[i]);
    // This refuses a NUL too, so judge_release's "%s" copy of the page does not end early.
    if (c < 0x21 || c == 0x7F) return false;
  }
  return true;
}

// An answer of HTTP 200: the status it gives, with the text.
int32_t judge_release(const char *running_version, const uint8_t *answer, size_t length, kestrin_update_status *out,
                      char *text, size_t size) {
  kestrin_update_release release;
  if (answer == nullptr || length == 0 || !kestrin_update_parse_release(answer, length, &release)) {
    kestrin_message_set(text, size, "a malformed answer");
    return kestrin_update_nothing;
  }
  if (!release.has_tag) {
    kestrin_message_set(text, size, "an answer without tag_name");
    return kestrin_update_nothing;
  }
  // Made before the messages below, which all show this form and not the raw tag.
  const shown_tag tag(release);
  if (release.draft || release.prerelease) {
    kestrin_message_set(text, size, "the latest release, %s, is a %s: ignored", tag.text,
                        release.draft ? "draft" : "pre-release");
    return kestrin_update_nothing;
  }
  uint32_t latest[3] = {};
  const int read =
      std::strlen(release.tag) == release.tag_length ? kestrin_update_parse_version(release.tag, latest) : 0;
  if (read != 1) {
    kestrin_message_set(text, size,
                        read < 0 ? "the latest release's tag, %s, is a pre-release's: ignored"
                                 : "the latest release's tag, %s, is not a version",
                        tag.text);
    return kestrin_update_nothing;
  }
  uint32_t running[3] = {};
  if (kestrin_update_parse_version(running_version, running) != 1) {
    kestrin_message_set(text, size, "the running version, %s, is not one", running_version ? running_version : "");
    return kestrin_update_nothing;
  }
  // Judged before the page is looked at: an up-to-date program is reported as such even when the
  // release has no usable page.
  if (kestrin_update_compare(latest, running) <= 0) {
    kestrin_message_set(text, size, "up to date, the latest release is %s", tag.text);
    return kestrin_update_up_to_date;
  }
  if (!secure_page(release)) {
    kestrin_message_set(text, size, "the latest release, %s, has no https:// page", tag.text);
    return kestrin_update_nothing;
  }
  // Rebuilt from the numbers, so a leading "v" and any "+build" part are gone: "v1.4.0+7" is
  // offered as "1.4.0".
  std::snprintf(out->version, sizeof out->version, "%u.%u.%u", latest[0], latest[1], latest[2]);
  std::snprintf(out->page, sizeof out->page, "%s", release.page);
  return kestrin_update_newer;
}

// ---- The check ----

// The check's state, one per process. Made on the first start and never destroyed: a worker may still run when
// the process ends.
struct check_state {
  // Guards status, busy and wake, which the main thread and the worker both use.
  std::mutex lock;
  std::condition_variable published;  // broadcast once, when the worker publishes
  kestrin_update_status status{};     // guarded
  bool busy = false;                  // guarded: the worker has not published yet
  bool wake = false;                  // guarded: post the event when publishing
  // Set by the start before the worker exists, so it is read without the lock. 0 means there is no
  // event to post.
  uint32_t event_type = 0;
  // Atomic because the fetch is handed its address and runs without the lock while the main thread
  // sets it.
  std::atomic<int32_t> cancel{0};
  // Written before the worker starts, then only read by it.
  char address[kestrin_update_address_max + 1] = {};
  char running_version[24] = {};
};

// Creates the state on first use, whichever function comes first. When memory runs out the null is
// kept, and every caller checks for it.
check_state *shared_state() {
  static check_state *const state = new (std::nothrow) check_state();
  return state;
}

// Main thread only.
bool started = false;
#if KESTRIN_TEST_SEAMS
bool (*test_opener)(const char *page) = nullptr;
// Called on the worker thread and read without the lock, so it has to be set before the start.
void (*test_before_read)(const char *path) = nullptr;
#endif

// The state once a start made it; none before.
check_state *live_state() { return started ? shared_state() : nullptr; }

// A local answer: HTTP 200 with the file's bytes, or 0 with the reason naming the file. Bounded by the answer's
// cap and opened without blocking: a FIFO or a device is refused as not a plain file.
int32_t read_local(const char *path, uint8_t **answer, size_t *length, char *reason, size_t size) {
#if KESTRIN_TEST_SEAMS
  if (test_before_read != nullptr) test_before_read(path);
#endif
  int error = 0;
  // The bytes read are handed up to work, which frees them.
  if (kestrin_file_read_bounded(path, kestrin_update_answer_max, answer, length, &error)) return 200;
  if (error == EFBIG)
    kestrin_message_set(reason, size, "the file %s is larger than %zu bytes", path, kestrin_update_answer_max);
  else
    kestrin_message_set(reason, size, "the file %s cannot be read: %s", path, kestrin_file_read_reason(error));
  return 0;
}

// Stores the result and clears busy in one hold of the lock, so a waiter that sees busy cleared
// also sees the final status.
void publish(check_state *s, const kestrin_update_status &result) {
  const std::lock_guard<std::mutex> held(s->lock);
  s->status = result;
  s->busy = false;
  // Posted with the lock held: once kestrin_update_check_close has cleared wake under the same
  // lock, no event can follow. SDL gives type 0 when it has no event numbers left; then only
  // waiting or polling tells of the result.
  if (s->wake && s->event_type != 0) {
    SDL_Event event;
    SDL_zero(event);
    event.type = s->event_type;
    kestrin_sdl_push_event(&event);
  }
  s->published.notify_all();
}

// The worker's whole life: get the answer, judge it, log one line, publish. The line is logged
// before publishing, so it is there when a waiter wakes.
void work(check_state *s) {
  uint8_t *answer = nullptr;
  size_t length = 0;
  int32_t http_status = 0;
  char reason[kestrin_update_address_max + 256] = "";  // room for a local file's path
  if (std::string_view(s->address).substr(0, kHttps.size()) == kHttps) {
    if (!kestrin_update_fetch(s->address, kestrin_update_timeout_ms, &s->cancel, &answer, &length, &http_status, reason,
                              sizeof reason))
      http_status = 0;
  } else {
    http_status = read_local(s->address, &answer, &length, reason, sizeof reason);
  }
  kestrin_update_status result{};
  // Larger than reason, since the evaluation wraps the reason in words of its own.
  char text[sizeof reason + 256] = "";
  kestrin_update_evaluate(s->running_version, http_status, reason, answer, length, &result, text, sizeof text);
  // The result holds copies of the version and the page, so the answer can go now.
  std::free(answer);
  if (result.status == kestrin_update_newer)
    kestrin_log("kestrin: update check: version %s available\n", result.version);
  else
    kestrin_log("kestrin: update check: %s%s\n", result.status == kestrin_update_up_to_date ? "" : "nothing shown, ",
                text);
  publish(s, result);
}

// Copies text into a buffer of size bytes; false when it does not fit.
bool copy_whole(char *out, size_t size, const char *text) {
  if (text == nullptr || std::strlen(text) >= size) return false;
  std::memcpy(out, text, std::strlen(text) + 1);
  return true;
}

bool open_page(const char *page) {
#if KESTRIN_TEST_SEAMS
  if (test_opener != nullptr) return test_opener(page);
#endif
  return SDL_OpenURL(page);
}

}  // namespace

// Answers 1 only when the whole input is one JSON object with nothing but white space after it. An
// empty object is accepted with has_tag 0. On 0, out may already hold the members read before the
// failure.
int kestrin_update_parse_release(const uint8_t *answer, size_t length, kestrin_update_release *out) {
  *out = kestrin_update_release{};
  if (answer == nullptr) return 0;
  json_reader r{answer, answer + length};
  r.space();
  if (!r.take('{')) return 0;
  r.space();
  if (!r.take('}')) {
    for (;;) {
      r.space();
      if (!member(r, out)) return 0;
      r.space();
      if (r.take('}')) break;
      if (!r.take(',')) return 0;
    }
  }
  r.space();
  return r.at == r.end ? 1 : 0;
}

// Reads "1.2.3" with an optional "v": 1 for a release, "+build" allowed; -1 for a pre-release such
// as "1.2.3-rc1"; 0 for anything else, "1.2" and "1.2.3-" included. The numbers reach out only
// when the answer is not 0.
int kestrin_update_parse_version(const char *text, uint32_t out[3]) {
  if (text == nullptr) return 0;
  const char *p = text[0] == 'v' ? text + 1 : text;
  uint32_t numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    // When the text ends early, the NUL differs from "." and the loop returns at once, so the
    // pointer stepped past it is never read.
    if (i > 0 && *p++ != '.') return 0;
    p = version_number(p, &numbers[i]);
    if (p == nullptr) return 0;
  }
  const int read = *p == '\0' ? 1 : (*p == '+' && p[1] != '\0') ? 1 : (*p == '-' && p[1] != '\0') ? -1 : 0;
  if (read != 0 && out != nullptr) std::memcpy(out, numbers, sizeof numbers);
  return read;
}

// Answers -1, 0 or 1 by the first number that differs. They compare as numbers, so 1.10.0 is above
// 1.9.0, which a text comparison would get the other way round.
int kestrin_update_compare(const uint32_t a[3], const uint32_t b[3]) {
  for (int i = 0; i < 3; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

int32_t kestrin_update_evaluate(const char *running_version, int32_t http_status, const char *reason,
                                const uint8_t *answer, size_t length, kestrin_update_status *out, char *text,
                                size_t size) {
  // Built locally and copied out at the end, so a status other than newer leaves version and page
  // empty in out. The text stays empty for a newer release; work logs the version instead.
  kestrin_update_status result{};
  result.status = kestrin_update_nothing;
  kestrin_message_set(text, size, "%s", "");
  if (http_status == 0)
    kestrin_message_set(text, size, "no answer (%s)", reason != nullptr && reason[0] != 0 ? reason : "unknown");
  else if (http_status == 200)
    result.status = judge_release(running_version, answer, length, &result, text, size);
  else if (http_status == 403 || http_status == 429)
    kestrin_message_set(text, size, "refused, the rate limit reached (HTTP %d)", http_status);
  else if (http_status == 404)
    kestrin_message_set(text, size, "no release published (HTTP 404)");
  else
    kestrin_message_set(text, size, "HTTP %d", http_status);
  if (out != nullptr) *out = result;
  return result.status;
}

void kestrin_update_check_start(const char *address, const char *running_version) {
  if (started) return;
  // Set before anything can fail: a start that failed is not tried again, and the status then
  // answers nothing.
  started = true;
  check_state *s = shared_state();
  if (s == nullptr) {
    kestrin_log("kestrin: update check: nothing shown, it cannot start\n");
    return;
  }
  {
    const std::lock_guard<std::mutex> held(s->lock);
    s->status = kestrin_update_status{};
    // The answer for the early returns below: a null or overlong address or version leaves the
    // status at nothing and starts no worker.
    s->status.status = kestrin_update_nothing;
  }
  if (!copy_whole(s->address, sizeof s->address, address) ||
      !copy_whole(s->running_version, sizeof s->running_version, running_version)) {
    kestrin_log("kestrin: update check: nothing shown, it cannot start\n");
    return;
  }
  s->event_type = SDL_RegisterEvents(1);
  s->cancel.store(0);
  {
    const std::lock_guard<std::mutex> held(s->lock);
    s->status.status = kestrin_update_asking;
    // Set before the thread exists. Set later, it could overwrite the worker's own clearing, and a
    // wait right after the start could return too early.
    s->busy = true;
  }
  kestrin_log("kestrin: update check: asking for the latest release, version %s running\n", s->running_version);
  if (std::string_view(s->address).substr(0, kHttps.size()) == kHttps) kestrin_update_fetch_init();
  try {
    // Detached, so nobody joins it; it may outlive the close, and it touches only the state that
    // is never destroyed.
    std::thread(work, s).detach();
  } catch (const std::system_error &e) {
    {
      const std::lock_guard<std::mutex> held(s->lock);
      s->status.status = kestrin_update_nothing;
      // No worker will publish, so busy is cleared here; otherwise each wait would last its full
      // time.
      s->busy = false;
    }
    kestrin_log("kestrin: update check: nothing shown, its thread cannot start: %s\n", e.what());
  }
}

// Before a start, out is all zero; after one, it is a copy taken under the lock, so the version
// and the page belong to the same result.
void kestrin_update_check_status(kestrin_update_status *out) {
  *out = kestrin_update_status{};
  if (!started) return;
  check_state *s = shared_state();
  if (s == nullptr) {
    out->status = kestrin_update_nothing;
    return;
  }
  const std::lock_guard<std::mutex> held(s->lock);
  *out = s->status;
}

int kestrin_update_check_newer(char *out, size_t size) {
  kestrin_update_status status{};
  kestrin_update_check_status(&status);
  if (status.status != kestrin_update_newer || out == nullptr || size == 0) return 0;
  std::snprintf(out, size, "%s", status.version);
  return 1;
}

// Answers 1 when no answer is pending, also when nothing was started, and 0 when the time runs
// out. Zero or a negative time only looks at busy.
int kestrin_update_check_wait(int32_t milliseconds) {
  check_state *s = live_state();
  if (s == nullptr) return 1;
  std::unique_lock<std::mutex> held(s->lock);
  return s->published.wait_for(held, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                               [s] { return !s->busy; })
             ? 1
             : 0;
}

uint32_t kestrin_update_check_event() {
  check_state *s = live_state();
  return s != nullptr ? s->event_type : 0;
}

// Uses the state itself and not live_state, so it works before the start, which leaves wake as it
// is. Switching it on after the worker published posts nothing.
void kestrin_update_check_events(int on) {
  check_state *s = shared_state();
  if (s == nullptr) return;
  const std::lock_guard<std::mutex> held(s->lock);
  s->wake = on != 0;
}

void kestrin_update_check_close() {
  check_state *s = shared_state();
  if (s == nullptr) return;
  {
    const std::lock_guard<std::mutex> held(s->lock);
    // Cleared before the cancel, so the worker that the cancel ends does not post an event into a
    // program that is closing.
    s->wake = false;
  }
  s->cancel.store(1);
  // The wait is bounded, so a worker that is slow to notice the cancel cannot hold up the exit; it
  // may then still be running.
  kestrin_update_check_wait(kestrin_update_close_ms);
}

void kestrin_update_open_failed(const char *page, char *message, size_t size) {
  const char *shown = page != nullptr ? page : "";
  if (std::string_view(shown).substr(0, kHttps.size()) == kHttps) shown += kHttps.size();
  kestrin_message_set(message, size, "No browser opened the release page: %s", shown);
}

// Answers 1 when the opener took the page. A 0 with an empty message means there is no newer
// release to show; a 0 with a message means the opening failed.
int kestrin_update_check_open(char *message, size_t size) {
  kestrin_message_set(message, size, "%s", "");
  kestrin_update_status status;
  kestrin_update_check_status(&status);
  if (status.status != kestrin_update_newer) return 0;
  if (open_page(status.page)) {
    kestrin_log("kestrin: update check: the release page opened\n");
    return 1;
  }
  kestrin_log("kestrin: update check: the release page cannot be opened: %s\n", SDL_GetError());
  kestrin_update_open_failed(status.page, message, size);
  return 0;
}

#if KESTRIN_TEST_SEAMS
void kestrin_update_check_test_reset() {
  if (check_state *s = shared_state(); s != nullptr) {
    std::unique_lock<std::mutex> held(s->lock);
    // Waits without a time limit for the worker to publish, since it uses the state and the read
    // hook until then. A test that holds the worker in that hook must release it first.
    s->published.wait(held, [s] { return !s->busy; });
    s->status = kestrin_update_status{};
    s->wake = false;
    s->event_type = 0;
    s->cancel.store(0);
  }
  started = false;
  test_opener = nullptr;
  test_before_read = nullptr;
}

void kestrin_update_check_test_opener(bool (*open)(const char *page)) { test_opener = open; }

void kestrin_update_check_test_before_read(void (*hold)(const char *path)) { test_before_read = hold; }
#endif
