#!/usr/bin/env python3
"""The tests' HTTPS server: 127.0.0.1 only, a certificate the test made, a bounded number of connections.

Usage: loopback_https.py CERT KEY FOLDER [CONNECTIONS [SECONDS]]

It binds a free port on 127.0.0.1 and writes it to FOLDER/port (whole, by a rename). Every connection it accepts
adds a line to FOLDER/connections before any TLS, and every request a line "METHOD PATH|User-Agent|Accept" to
FOLDER/requests. It stops by itself after CONNECTIONS connections (64) or SECONDS seconds (60), whichever comes
first. The answers, by path:

  /release       200, a release newer than 1.4.0 (v1.4.1) with an https:// page
  /exact         200, exactly 1048576 bytes
  /over          200, 1048577 bytes
  /empty         204, no body
  /missing       404
  /stall         the request is read, then nothing is sent until the server stops
  /redirect/N    302 to /redirect/N-1; /redirect/0 goes to /release
  /to-http       302 to the same server's /release over http://
  anything else  404
"""
import http.server
import os
import ssl
import sys
import threading
import time

RELEASE = (b'{"tag_name": "v1.4.1", "html_url": "https://127.0.0.1/releases/tag/v1.4.1", '
           b'"draft": false, "prerelease": false}')
CAP = 1048576


def append(path, line):
    with open(path, "a", encoding="utf-8") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", location=None):
        self.send_response(status)
        if location is not None:
            self.send_header("Location", location)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        server = self.server
        append(os.path.join(server.folder, "requests"),
               "GET %s|%s|%s" % (self.path, self.headers.get("User-Agent", ""), self.headers.get("Accept", "")))
        path = self.path
        if path == "/release":
            self.answer(200, RELEASE)
        elif path == "/exact":
            self.answer(200, b"x" * CAP)
        elif path == "/over":
            self.answer(200, b"x" * (CAP + 1))
        elif path == "/empty":
            self.answer(204)
        elif path == "/stall":
            server.stopped.wait()
        elif path.startswith("/redirect/") and path[len("/redirect/"):].isdigit():
            n = int(path[len("/redirect/"):])
            self.answer(302, location="/release" if n == 0 else "/redirect/%d" % (n - 1))
        elif path == "/to-http":
            self.answer(302, location="http://127.0.0.1:%d/release" % server.server_address[1])
        else:
            self.answer(404, b'{"message": "Not Found"}')


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context, folder):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context
        self.folder = folder
        self.accepted = 0
        self.stopped = threading.Event()

    def get_request(self):
        sock, address = self.socket.accept()
        self.accepted += 1
        append(os.path.join(self.folder, "connections"), str(self.accepted))
        return sock, address

    # TLS on the connection's own thread: a client that never finishes its handshake holds up no other.
    def finish_request(self, request, client_address):
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except OSError:
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        except OSError:
            pass
        finally:
            tls.close()


def main():
    cert, key, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    connections = int(sys.argv[4]) if len(sys.argv) > 4 else 64
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 60.0
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(context, folder)
    server.timeout = 0.1
    with open(os.path.join(folder, "port.tmp"), "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    deadline = time.monotonic() + seconds
    while server.accepted < connections and time.monotonic() < deadline:
        server.handle_request()
    # Lets the last connections' answers go out before the stalled ones are let go.
    time.sleep(0.5)
    server.stopped.set()
    server.server_close()


if __name__ == "__main__":
    main()
