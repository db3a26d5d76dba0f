// The update check: once per run, in the background, the program asks for its latest published release and
// compares that release's version with the running one. The answer comes over HTTPS from the code host's REST
// address of the latest release (launcher/update_fetch.h), or from a local file holding such an answer (any
// address that does not begin with "https://"). One detached worker thread does the asking; the launcher reads a
// status snapshot under the check's lock, is woken by one SDL event of a type the check registered, and may open
// the newer release's page in a browser.
//
// Nothing fails loudly: every failure ends at status 4 ("nothing shown") with one line "kestrin: update check:
// ..." on the standard error stream. The check's lock, condition and status live for the whole process: the
// worker may still run after the launcher closed the check and after SDL_Quit; it then touches nothing SDL frees
// and posts no event. Every operation but the readers below (parse, compare, evaluate) is for the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/version.h"

// Status values of the snapshot.
inline constexpr int32_t kestrin_update_none = 0;        // never started
inline constexpr int32_t kestrin_update_asking = 1;      // the worker has not published yet
inline constexpr int32_t kestrin_update_up_to_date = 2;  // the latest release is not newer
inline constexpr int32_t kestrin_update_newer = 3;       // a newer release with an https:// page
inline constexpr int32_t kestrin_update_nothing = 4;     // nothing shown: a failure, a refusal or a cancellation

// The snapshot the launcher reads.
struct kestrin_update_status {
  int32_t status;    // one of the values above
  char version[24];  // the newer version, "%u.%u.%u" (status 3 only, else empty)
  char page[256];    // the release page, an "https://" address of printable bytes (status 3 only, else empty)
};

// A release as the answer describes it. A \u0000 escape puts a zero byte inside a text: its length counts every
// byte the answer gave.
struct kestrin_update_release {
  char tag[64];          // tag_name (at most 63 bytes), zero-terminated
  char page[256];        // html_url (at most 255 bytes), zero-terminated
  uint32_t tag_length;   // bytes of tag_name
  uint32_t page_length;  // bytes of html_url
  int32_t draft;         // draft: true
  int32_t prerelease;    // prerelease: true
  int32_t has_tag;       // tag_name was present
  int32_t has_page;      // html_url was present
};

// Longest address the check takes, and the answer's cap (a longer answer or local file is refused).
inline constexpr size_t kestrin_update_address_max = 2047;
inline constexpr size_t kestrin_update_answer_max = 1048576;
// How long the HTTPS fetch may take to connect and how long it may go without data.
inline constexpr int32_t kestrin_update_timeout_ms = 8000;
// How long closing waits for the worker.
inline constexpr int32_t kestrin_update_close_ms = 1000;

// The check's default address and whether the build has a check of its own: core/version.h.

// Starts the check once per process with the address (at most 2047 bytes) and the running version ("1.4.0");
// every later call does nothing. "kestrin: update check: asking for the latest release, version %s running" when
// the worker starts; a failure to start leaves the status at 4 with its line.
void kestrin_update_check_start(const char *address, const char *running_version);

// Copies the snapshot under the lock: all zero before a start.
void kestrin_update_check_status(kestrin_update_status *out);
// The newer version the check found (status 3) into out, cut to fit: 1, or 0 with out untouched.
int kestrin_update_check_newer(char *out, size_t size);

// Waits at most that many milliseconds (negative counts as 0) for the worker to publish. 1 when it has published
// or the check was never started, else 0.
int kestrin_update_check_wait(int32_t milliseconds);

// The SDL event type the worker posts once when it publishes (0 when none could be registered or before a
// start). The event carries nothing else: the launcher then reads the snapshot.
uint32_t kestrin_update_check_event();

// Whether the worker posts that event when it publishes (off until the launcher asks).
void kestrin_update_check_events(int on);

// Before SDL quits: no event is posted from now on, the worker is told to stop at its next read ("cancelled"),
// and this waits at most 1000 ms for it as kestrin_update_check_wait does. Nothing is destroyed.
void kestrin_update_check_close();

// With status 3, asks the system to open the release page: 1 when it opened ("kestrin: update check: the release
// page opened"); 0 with "No browser opened the release page: %s" (the page without its "https://") in the
// message when it did not. With any other status 0 and an empty message.
int kestrin_update_check_open(char *message, size_t size);

// Writes "No browser opened the release page: %s" for that page (without its "https://").
void kestrin_update_open_failed(const char *page, char *message, size_t size);

// Reads an answer: white space, one JSON object, white space. 1 with the release filled (absent members zero), 0
// when the bytes are not such an answer (strict JSON; tag_name a string of at most 63 bytes, html_url of at most
// 255, draft and prerelease true or false; values nest at most 64 levels counting the object itself).
int kestrin_update_parse_release(const uint8_t *answer, size_t length, kestrin_update_release *out);

// Reads a version: an optional "v", three numbers joined by "." (decimal, no leading zero, at most 6 digits), then
// the end or "+" and a build text: 1; "-" and a pre-release text: -1; anything else: 0. The numbers go to out
// (major, minor, patch) for 1 and -1.
int kestrin_update_parse_version(const char *text, uint32_t out[3]);

// -1, 0 or 1: a against b by major, then minor, then patch.
int kestrin_update_compare(const uint32_t a[3], const uint32_t b[3]);

// Judges what the worker got: the HTTP status (0: no answer, with the reason, "" for unknown) and the answer's
// bytes, against the running version. Fills out (status 3: the version and the page; otherwise both empty) and a
// text for the log (empty for status 3); returns the status, 2, 3 or 4.
int32_t kestrin_update_evaluate(const char *running_version, int32_t http_status, const char *reason,
                                const uint8_t *answer, size_t length, kestrin_update_status *out, char *text,
                                size_t size);

#if KESTRIN_TEST_SEAMS
// Waits until no worker runs (it has published and let go of everything), then makes the check as if never
// started, so that one test process may start it again. The opener and the events setting go back to SDL's
// and off.
void kestrin_update_check_test_reset();
// Replaces SDL's URL opener (none: SDL's again). It answers true when the page opened, or false with its reason
// in SDL's error.
void kestrin_update_check_test_opener(bool (*open)(const char *page));
// Called by the worker with a local answer's path before it reads it (none: nothing), so that a test can hold
// the worker busy as a slow disk would.
void kestrin_update_check_test_before_read(void (*hold)(const char *path));
#endif
