#include "launcher/update_fetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/message.h"
#include "launcher/update_check.h"

namespace {

constexpr size_t kFirstCapacity = 16384;

#if KESTRIN_TEST_SEAMS
const char *test_ca_file = nullptr;
#endif

// Why the write callback stopped the transfer.
enum class refusal { none, cancelled, too_large, out_of_memory };

// The answer as it arrives: a buffer doubling from 16384 bytes, always with a zero byte after the data.
struct transfer {
  const std::atomic<int32_t> *cancel;
  uint8_t *bytes = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  refusal stopped = refusal::none;

  ~transfer() { std::free(bytes); }

  bool cancelled() {
    if (cancel == nullptr || cancel->load() == 0) return false;
    stopped = refusal::cancelled;
    return true;
  }
  // Room for length + more bytes and the zero byte.
  bool reserve(size_t more) {
    size_t wanted = capacity == 0 ? kFirstCapacity : capacity;
    while (wanted < length + more + 1) wanted *= 2;
    if (wanted == capacity) return true;
    auto *grown = static_cast<uint8_t *>(std::realloc(bytes, wanted));
    if (grown == nullptr) return false;
    bytes = grown;
    capacity = wanted;
    return true;
  }
};

// libcurl's write callback: a short count stops the transfer (CURLE_WRITE_ERROR).
size_t take_data(char *data, size_t one, size_t count, void *user) {
  auto *t = static_cast<transfer *>(user);
  const size_t n = one * count;
  if (t->cancelled()) return 0;
  if (n > kestrin_update_answer_max - t->length) {
    t->stopped = refusal::too_large;
    return 0;
  }
  if (!t->reserve(n)) {
    t->stopped = refusal::out_of_memory;
    return 0;
  }
  std::memcpy(t->bytes + t->length, data, n);
  t->length += n;
  t->bytes[t->length] = 0;
  return n;
}

// libcurl's progress callback, called while the transfer waits as well: nonzero stops it.
int check_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<transfer *>(user)->cancelled() ? 1 : 0;
}

// 1 when address is an https:// address (the only scheme fetched).
bool https_address(const char *address) {
  if (address == nullptr || std::strlen(address) > kestrin_update_address_max) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address, 0) != CURLUE_OK) return false;
  char *scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const bool https = std::strcmp(scheme, "https") == 0;
  curl_free(scheme);
  return https;
}

const char *suffix_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return ", no connection";
    case CURLE_OPERATION_TIMEDOUT:
      return ", timed out";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ", the name not resolved";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return ", the connection reset";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CIPHER:
      return ", the certificate refused";
    default:
      return "";
  }
}

// Where a failed transfer stopped: "connect" until the TLS handshake is done (resolving and connecting
// included), "request" until the response's status line came, "read" after.
const char *failed_step(CURL *curl) {
  curl_off_t handshake = 0;
  long status = 0;
  if (curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &handshake) != CURLE_OK || handshake <= 0) return "connect";
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) return "request";
  return "read";
}

// The request as the update check makes it; false when libcurl refuses an option.
bool set_request(CURL *curl, const char *address, int32_t timeout_ms, curl_slist *headers, transfer *t) {
  const long timeout = timeout_ms > 0 ? timeout_ms : 0;
  const long seconds_without_data = timeout > 0 ? (timeout + 999) / 1000 : 1;
  bool ok = curl_easy_setopt(curl, CURLOPT_URL, address) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_USERAGENT, "the-kestrin-project") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  // A worker thread: no signals (libcurl's resolver would otherwise time out with SIGALRM).
  ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout) == CURLE_OK;
  // The receive time-out: less than one byte a second over that many seconds is no data at all.
  ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds_without_data) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_data) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, t) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_progress) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, t) == CURLE_OK;
#if KESTRIN_TEST_SEAMS
  if (test_ca_file != nullptr) ok = ok && curl_easy_setopt(curl, CURLOPT_CAINFO, test_ca_file) == CURLE_OK;
#endif
  return ok;
}

// A transfer that did not complete: the message, from what stopped it.
void say_failure(CURL *curl, CURLcode code, const transfer &t, char *message, size_t size) {
  switch (t.stopped) {
    case refusal::cancelled:
      kestrin_message_set(message, size, "cancelled");
      return;
    case refusal::too_large:
      kestrin_message_set(message, size, "an answer larger than %zu bytes", kestrin_update_answer_max);
      return;
    case refusal::out_of_memory:
      kestrin_message_set(message, size, "out of memory");
      return;
    case refusal::none:
      break;
  }
  kestrin_message_set(message, size, "libcurl, %s: error %d%s", failed_step(curl), static_cast<int>(code),
                      suffix_of(code));
}

}  // namespace

void kestrin_update_fetch_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int kestrin_update_fetch(const char *address, int32_t timeout_ms, const std::atomic<int32_t> *cancel, uint8_t **answer,
                         size_t *length, int32_t *http_status, char *message, size_t size) {
  *answer = nullptr;
  *length = 0;
  *http_status = 0;
  kestrin_message_set(message, size, "%s", "");
  if (!https_address(address)) {
    kestrin_message_set(message, size, "not an https:// address");
    return 0;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Accept: application/vnd.github+json"), curl_slist_free_all);
  transfer t{cancel};
  if (!curl || !headers || !set_request(curl.get(), address, timeout_ms, headers.get(), &t)) {
    kestrin_message_set(message, size, "libcurl, open: error %d", static_cast<int>(CURLE_FAILED_INIT));
    return 0;
  }
  if (t.cancelled()) {
    kestrin_message_set(message, size, "cancelled");
    return 0;
  }
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    say_failure(curl.get(), code, t, message, size);
    return 0;
  }
  long status = 0;
  if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
    kestrin_message_set(message, size, "libcurl, status: error %d", static_cast<int>(CURLE_BAD_FUNCTION_ARGUMENT));
    return 0;
  }
  // An empty answer is one zero byte; when even that cannot be had the message stays empty.
  if (t.bytes == nullptr) {
    t.bytes = static_cast<uint8_t *>(std::malloc(1));
    if (t.bytes == nullptr) return 0;
    t.bytes[0] = 0;
  }
  *answer = t.bytes;
  *length = t.length;
  *http_status = static_cast<int32_t>(status);
  t.bytes = nullptr;
  return 1;
}

#if KESTRIN_TEST_SEAMS
void kestrin_update_fetch_test_ca(const char *ca_file) { test_ca_file = ca_file; }
#endif
