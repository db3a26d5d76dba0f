// The update check's one HTTPS GET (launcher/update_check.h), over libcurl: bounded in time and size, cancellable
// between reads, every failure told in one short text for the log. Certificates are always verified against the
// system's store. Runs on the update check's worker thread; the only datum it shares is the cancel flag.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Prepares libcurl for the whole process (once; later calls do nothing). On the main thread, before any fetch
// starts: libcurl's global set-up is not thread-safe. Never undone, since a worker may still fetch at exit.
void kestrin_update_fetch_init();

// GET of the address with the user agent "the-kestrin-project" and "Accept: application/vnd.github+json";
// https alone, for the address and for at most 5 redirects; timeout_ms to connect (resolving and the TLS
// handshake included) and as the longest stretch without data. A set cancel flag stops it at its next read
// ("cancelled").
// 1: the answer in a new buffer (freed with std::free) with one zero byte after its length bytes (a buffer of that
//    one byte for an empty answer), and the HTTP status whatever it is (a 404 is a successful fetch).
// 0: nothing returned, the reason in the message: "not an https:// address" (nothing is sent then), "cancelled",
//    "an answer larger than 1048576 bytes", "out of memory", or "libcurl, %s: error %d%s": the step ("open",
//    "connect" until the TLS handshake is done, "request" until the status line came, "read"), curl's code and
//    ", no connection", ", timed out", ", the name not resolved", ", the connection reset", ", the certificate
//    refused" or nothing. A failed allocation of an empty answer's byte leaves the message empty.
int kestrin_update_fetch(const char *address, int32_t timeout_ms, const std::atomic<int32_t> *cancel, uint8_t **answer,
                         size_t *length, int32_t *http_status, char *message, size_t size);

#if KESTRIN_TEST_SEAMS
// Certificates are then verified against this CA file alone (none: the system's store again): a test's loopback
// server signs with a certificate of its own. Set before a fetch starts.
void kestrin_update_fetch_test_ca(const char *ca_file);
#endif
