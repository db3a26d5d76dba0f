// An HTTPS server on 127.0.0.1 for the update check's tests: python3's TLS server (tests/support/loopback_https.py,
// whose header lists the answers by path) with a self-signed certificate for 127.0.0.1 that openssl makes at the
// start. It serves a bounded number of connections and stops by itself; it is killed by its pid at the end in any
// case. Nothing here reaches beyond the loopback address.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace kestrin::test {

class loopback_https {
 public:
  // Runs the script (loopback_https.py of the kit's folder: the tests know the source folder); the certificate,
  // its key and the server's files go into folder, which must exist.
  loopback_https(const std::string &folder, const std::string &script);
  loopback_https(const loopback_https &) = delete;
  loopback_https &operator=(const loopback_https &) = delete;

  // Empty when the server runs; else why not.
  const std::string &failure() const { return failure_; }
  int port() const { return port_; }
  // "https://127.0.0.1:PORT" followed by path.
  std::string url(const std::string &path) const;
  // The certificate, which is its own CA.
  const std::string &ca_file() const { return cert_; }
  // Connections accepted so far (counted before any TLS).
  int connections() const;
  // The requests seen so far, one "GET PATH|User-Agent|Accept" each.
  std::vector<std::string> requests() const;

 private:
  std::string folder_, cert_, failure_;
  int port_ = 0;
  std::unique_ptr<child_process> server_;
};

// A loopback port that nothing listens on (bound, then closed at once); 0 when none could be had.
int closed_loopback_port();

}  // namespace kestrin::test
