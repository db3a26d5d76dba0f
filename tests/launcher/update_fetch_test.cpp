/*
 * Runs kestrin_update_fetch, and the background check built on it, against a loopback HTTPS server
 * and compares results, messages, timing and connection counts. The suite starts one server in a
 * temporary folder; the fixture makes the fetch trust that server's CA before each test and
 * withdraws it afterwards. The fetch tests go through the helper fetch(), which makes the call,
 * copies the answer and frees the buffer. The worker tests start a check, wait for it and then
 * read its status and its lines on stderr. That check keeps its state between calls, so it is
 * reset before and after each of them.
 */
#include "launcher/update_fetch.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/update_check.h"
#include "support/loopback_https.h"

namespace update_fetch_test {

using kestrin::test::loopback_https;

const char kScript[] = KESTRIN_SOURCE_DIR "/tests/support/loopback_https.py";

// The defaults of -1 match neither a result of 0 or 1 nor an HTTP status, so a field that is never
// written fails its comparison.
struct fetched {
  int result = -1;
  std::vector<uint8_t> answer;  // with the zero byte after it
  size_t length = 0;
  int32_t status = -1;
  std::string message;
  std::chrono::milliseconds took{0};
};

// Makes one call and gathers its out-parameters into a value that the tests can compare. Without a
// cancel flag it passes a local one that stays 0. The answer pointer and the message start with
// contents no test expects, so a call that leaves them alone is noticed.
fetched fetch(const std::string &address, const std::atomic<int32_t> *cancel = nullptr, int32_t timeout_ms = 8000) {
  std::atomic<int32_t> none{0};
  fetched f;
  uint8_t *answer = reinterpret_cast<uint8_t *>(&f);  // must be replaced
  char message[256] = "untouched";
  const auto start = std::chrono::steady_clock::now();
  f.result = kestrin_update_fetch(address.c_str(), timeout_ms, cancel != nullptr ? cancel : &none, &answer, &f.length,
                                  &f.status, message, sizeof message);
  f.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  f.message = message;
  if (f.result == 1 && answer != nullptr) {
    // The caller owns the buffer and ends it with free. One byte past length is copied too, so an
    // answer of length 0 gives a vector of one element.
    f.answer.assign(answer, answer + f.length + 1);
    std::free(answer);
  } else {
    EXPECT_EQ(answer, nullptr) << address << ": nothing returned on a failure";
  }
  return f;
}

// One server for the suite; the certificate's CA is trusted through the test setter for each test but the one
// that needs it untrusted.
class UpdateFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kestrin_update_fetch_init();
    std::string folder = (std::filesystem::temp_directory_path() / "kestrin-https-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside folder itself, so folder holds the real path after the
    // call. On failure folder_ stays empty, and TearDownTestSuite then has nothing to remove.
    folder_ = ::mkdtemp(folder.data()) != nullptr ? folder : std::string();
    server_ = new loopback_https(folder_, kScript);
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it was given. The error_code overload below keeps a failed
    // removal from throwing out of the teardown.
    delete server_;
    server_ = nullptr;
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a server that did not start
    // shows its own text instead of a row of connection errors.
    ASSERT_EQ(server_->failure(), "");
    kestrin_update_fetch_test_ca(server_->ca_file().c_str());
  }
  void TearDown() override { kestrin_update_fetch_test_ca(nullptr); }
  static loopback_https &server() { return *server_; }

 private:
  static std::string folder_;
  static loopback_https *server_;
};

std::string UpdateFetch::folder_;
loopback_https *UpdateFetch::server_ = nullptr;

// Must equal byte for byte what the server sends for /release. Its tag, v1.4.1, is newer than the
// 1.4.0 that the worker tests pass as the running version.
const std::string kRelease = R"({"tag_name": "v1.4.1", "html_url": "https://127.0.0.1/releases/tag/v1.4.1", )"
                             R"("draft": false, "prerelease": false})";

TEST_F(UpdateFetch, AReleaseComesWholeWithItsZeroByteAndTheRequestIsAsTheCodeHostWantsIt) {
  const fetched f = fetch(server().url("/release"));
  ASSERT_EQ(f.result, 1) << f.message;
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.message, "");
  ASSERT_EQ(f.length, kRelease.size());
  // The vector has length + 1 elements, so end() - 1 leaves the zero byte out of the text.
  EXPECT_EQ(std::string(f.answer.begin(), f.answer.end() - 1), kRelease);
  EXPECT_EQ(f.answer.back(), 0);
  const std::vector<std::string> requests = server().requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), "GET /release|the-kestrin-project|application/vnd.github+json");
}

// Pins both sides of the limit. With 1048576 bytes the last one is at index 1048575 and the added
// zero byte at 1048576, so the buffer is one byte larger than the limit.
TEST_F(UpdateFetch, AnAnswerOf1048576BytesComesWholeAndOneMoreIsRefused) {
  const fetched exact = fetch(server().url("/exact"));
  ASSERT_EQ(exact.result, 1) << exact.message;
  ASSERT_EQ(exact.length, 1048576u);
  EXPECT_EQ(exact.answer[0], 'x');
  EXPECT_EQ(exact.answer[1048575], 'x');
  EXPECT_EQ(exact.answer[1048576], 0);

  const fetched over = fetch(server().url("/over"));
  EXPECT_EQ(over.result, 0);
  EXPECT_EQ(over.message, "an answer larger than 1048576 bytes");
}

TEST_F(UpdateFetch, AnEmptyAnswerIsOneZeroByte) {
  const fetched f = fetch(server().url("/empty"));
  ASSERT_EQ(f.result, 1) << f.message;
  EXPECT_EQ(f.status, 204);
  EXPECT_EQ(f.length, 0u);
  EXPECT_EQ(f.answer, std::vector<uint8_t>{0});
}

// A result of 1 says only that an HTTP answer arrived. Whether it is useful is decided by
// kestrin_update_evaluate, which turns the 404 into status 4 and a text.
TEST_F(UpdateFetch, AnyHttpStatusIsAFetchedAnswer) {
  const fetched f = fetch(server().url("/missing"));
  ASSERT_EQ(f.result, 1) << f.message;
  EXPECT_EQ(f.status, 404);
  kestrin_update_status out;
  char text[256];
  EXPECT_EQ(
      kestrin_update_evaluate("1.4.0", f.status, f.message.c_str(), f.answer.data(), f.length, &out, text, sizeof text),
      4);
  EXPECT_STREQ(text, "no release published (HTTP 404)");
}

TEST_F(UpdateFetch, FiveRedirectsAreFollowedOverHttpsOnly) {
  const fetched five = fetch(server().url("/redirect/4"));  // 4, 3, 2, 1, 0, then the release
  ASSERT_EQ(five.result, 1) << five.message;
  EXPECT_EQ(five.status, 200);
  EXPECT_EQ(five.length, kRelease.size());

  // Counting down from 5 to 0 makes six redirects, one more than is followed.
  const fetched six = fetch(server().url("/redirect/5"));
  EXPECT_EQ(six.result, 0);
  EXPECT_EQ(six.message.rfind("libcurl, ", 0), 0u) << six.message;
  EXPECT_NE(six.message.find(": error 47"), std::string::npos) << six.message;  // too many redirects

  const fetched plain = fetch(server().url("/to-http"));
  EXPECT_EQ(plain.result, 0);
  EXPECT_NE(plain.message.find(": error 1"), std::string::npos) << plain.message;  // a protocol refused
}

TEST_F(UpdateFetch, AStalledAnswerIsCancelledPromptly) {
  std::atomic<int32_t> cancel{0};
  // The flag is set 300 ms into the stall. The bound of 2500 ms is far below fetch's timeout of
  // 8000 ms, so only a fetch that watches the flag while it waits can meet it.
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.store(1);
  });
  const fetched f = fetch(server().url("/stall"), &cancel);
  canceller.join();
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.message, "cancelled");
  EXPECT_LT(f.took, std::chrono::milliseconds(2500));
}

TEST_F(UpdateFetch, AStalledAnswerEndsAtTheReceiveTimeout) {
  const fetched f = fetch(server().url("/stall"), nullptr, 1000);
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.message, "libcurl, request: error 28, timed out");
  // The lower bound sits 100 ms under the timeout to allow for timer rounding; it shows that the
  // fetch really waited and did not fail at once.
  EXPECT_GE(f.took, std::chrono::milliseconds(900));
  EXPECT_LT(f.took, std::chrono::milliseconds(5000));
}

TEST_F(UpdateFetch, ACancellationBeforeTheFirstReadConnectsNowhere) {
  std::atomic<int32_t> cancel{1};
  // The server is shared by the suite, so its count is compared with the value before the call and
  // not with 0.
  const int before = server().connections();
  const fetched f = fetch(server().url("/release"), &cancel);
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.message, "cancelled");
  EXPECT_EQ(server().connections(), before);
}

TEST_F(UpdateFetch, AnUntrustedCertificateIsRefused) {
  // Undoes what SetUp did for this one test; the next SetUp sets the CA again.
  kestrin_update_fetch_test_ca(nullptr);  // the system's store, which knows nothing of the test's certificate
  const fetched f = fetch(server().url("/release"));
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.message, "libcurl, connect: error 60, the certificate refused");
}

TEST_F(UpdateFetch, AClosedPortIsNoConnection) {
  const int port = kestrin::test::closed_loopback_port();
  ASSERT_GT(port, 0);
  const fetched f = fetch("https://127.0.0.1:" + std::to_string(port) + "/release");
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.message, "libcurl, connect: error 7, no connection");
}

TEST_F(UpdateFetch, OnlyHttpsAddressesAreFetchedAndNothingElseConnects) {
  const int before = server().connections();
  const std::string port = std::to_string(server().port());
  const std::string addresses[] = {
      "http://127.0.0.1:" + port + "/release",
      "ftp://127.0.0.1:" + port + "/release",
      "127.0.0.1:" + port + "/release",
      "//127.0.0.1:" + port + "/release",
      "https//127.0.0.1:" + port + "/release",
      "https:",
      "https://",
      "",
      "not an address",
      "https://127.0.0.1:" + port + "/" + std::string(2048, 'a'),  // longer than 2047 bytes
  };
  for (const std::string &address : addresses) {
    const fetched f = fetch(address);
    EXPECT_EQ(f.result, 0) << address;
    EXPECT_EQ(f.message, "not an https:// address") << address;
  }
  uint8_t *answer = nullptr;
  size_t length = 1;
  int32_t status = 1;
  char message[64];
  // Called directly because fetch() takes a std::string, which cannot carry a null address. The
  // cancel flag is null here as well.
  EXPECT_EQ(kestrin_update_fetch(nullptr, 8000, nullptr, &answer, &length, &status, message, sizeof message), 0);
  EXPECT_STREQ(message, "not an https:// address");
  EXPECT_EQ(server().connections(), before) << "the listener saw no connection";
}

// The whole check over HTTPS: the worker fetches, judges and publishes a newer version.
class UpdateFetchWorker : public UpdateFetch {
 protected:
  void SetUp() override {
    // A failed ASSERT in the base SetUp returns only from that function, so the reset below still
    // runs.
    UpdateFetch::SetUp();
    kestrin_update_check_test_reset();
  }
  void TearDown() override {
    kestrin_update_check_test_reset();
    UpdateFetch::TearDown();
  }
};

TEST_F(UpdateFetchWorker, ANewerReleaseOverHttpsIsStatus3) {
  testing::internal::CaptureStderr();
  kestrin_update_check_start(server().url("/release").c_str(), "1.4.0");
  // The wait returns 1 once the check has ended. Reading stderr only after it makes sure that the
  // worker's last line is in the capture.
  EXPECT_EQ(kestrin_update_check_wait(10000), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrin: update check: asking for the latest release, version 1.4.0 running\n"
            "kestrin: update check: version 1.4.1 available\n");
  kestrin_update_status s;
  kestrin_update_check_status(&s);
  EXPECT_EQ(s.status, 3);
  EXPECT_STREQ(s.version, "1.4.1");
  EXPECT_STREQ(s.page, "https://127.0.0.1/releases/tag/v1.4.1");
}

TEST_F(UpdateFetchWorker, EveryOtherAnswerOverHttpsEndsAtStatus4WithItsLine) {
  const int port = kestrin::test::closed_loopback_port();
  const struct {
    std::string address;
    std::string line;
  } cases[] = {
      {server().url("/missing"), "no release published (HTTP 404)"},
      {server().url("/empty"), "HTTP 204"},
      {server().url("/over"), "no answer (an answer larger than 1048576 bytes)"},
      {"https://127.0.0.1:" + std::to_string(port) + "/release",
       "no answer (libcurl, connect: error 7, no connection)"},
  };
  for (const auto &c : cases) {
    // The loop runs several checks within one test, so each needs the reset that SetUp gives only
    // to the first.
    kestrin_update_check_test_reset();
    testing::internal::CaptureStderr();
    kestrin_update_check_start(c.address.c_str(), "1.4.0");
    EXPECT_EQ(kestrin_update_check_wait(10000), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestrin: update check: asking for the latest release, version 1.4.0 running\n"
              "kestrin: update check: nothing shown, " +
                  c.line + "\n");
    kestrin_update_status s;
    kestrin_update_check_status(&s);
    EXPECT_EQ(s.status, 4) << c.address;
  }
}

TEST_F(UpdateFetchWorker, ClosingDuringAStallCancelsTheFetch) {
  testing::internal::CaptureStderr();
  kestrin_update_check_start(server().url("/stall").c_str(), "1.4.0");
  // 0 means that the check is still running after 200 ms, so the close below really meets a fetch
  // in progress.
  EXPECT_EQ(kestrin_update_check_wait(200), 0);
  const auto start = std::chrono::steady_clock::now();
  kestrin_update_check_close();
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1300));
  // Close has its own bound of 1300 ms; the worker's end is waited for separately, and the log is
  // read after that so that the cancelled line is in it.
  EXPECT_EQ(kestrin_update_check_wait(5000), 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("kestrin: update check: nothing shown, no answer (cancelled)\n"), std::string::npos) << log;
  kestrin_update_status s;
  kestrin_update_check_status(&s);
  EXPECT_EQ(s.status, 4);
}

}  // namespace update_fetch_test
