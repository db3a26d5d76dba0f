/*
 * Starts a python3 HTTPS server with a fresh certificate and follows it through files in one
 * folder. The constructor makes the key and certificate, starts the script and waits for its port
 * file; a missing program, a failed openssl run or a server that gives no port sets failure_.
 * Afterwards connections() and requests() read the server's files anew on each call.
 */
#include "support/loopback_https.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/xvfb.h"

namespace kestrin::test {
namespace {

// A file that does not exist yet gives no lines, which the wait for the port and the connection
// count rely on.
std::vector<std::string> lines_of(const std::string &path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

loopback_https::loopback_https(const std::string &folder, const std::string &script)
    : folder_(folder), cert_(folder + "/cert.pem") {
  const std::string openssl = find_program("openssl"), python = find_program("python3");
  if (openssl.empty() || python.empty()) {
    failure_ = "openssl and python3 are needed (scripts/deps.sh installs them)";
    return;
  }
  const std::string key = folder + "/key.pem";
  // With -nodes the key has no passphrase, so the server can load it unattended; the
  // subjectAltName is what clients match an IP address against.
  const program_result made = run_program(
      {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
       "-out", cert_, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
      {}, folder + "/openssl.log");
  if (made.status != 0) {
    failure_ = "openssl made no certificate: " + made.output;
    return;
  }
  server_ = std::make_unique<child_process>(std::vector<std::string>{python, script, cert_, key, folder},
                                            std::vector<std::string>{}, folder + "/server.log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The wait ends early when the server dies, so its log is reported without sitting out the 20
  // seconds.
  while (std::chrono::steady_clock::now() < deadline && server_->running()) {
    const std::vector<std::string> port = lines_of(folder + "/port");
    if (!port.empty()) {
      port_ = std::stoi(port[0]);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  failure_ = "the server did not start:";
  for (const std::string &line : lines_of(folder + "/server.log")) failure_ += " " + line;
}

std::string loopback_https::url(const std::string &path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

int loopback_https::connections() const { return static_cast<int>(lines_of(folder_ + "/connections").size()); }

std::vector<std::string> loopback_https::requests() const { return lines_of(folder_ + "/requests"); }

int closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname() reads back.
  if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

}  // namespace kestrin::test
