#!/usr/bin/env python3
"""A small HTTP/1.0 server for the discovery tests, on a loopback port only.

Usage: test_http_peer.py <folder>

It writes the port it listens on to <folder>/port and serves each path from the
file named after it with '/' replaced by '_' ("/qb/version/" -> "_qb_version_").
A file "<name>.status" holding "302 2" answers the first two requests for that
path with 302 instead; a third field delays those answers by that many seconds. Every request is logged to <folder>/requests.log as
"<path> <Host header>". Two paths are built in: /drip answers one byte every
20 ms, /big answers a 5 MiB body.
"""
import http.server
import os
import sys
import threading
import time

folder = sys.argv[1]
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with lock:
            with open(os.path.join(folder, "requests.log"), "a") as log:
                log.write("%s %s\n" % (self.path, self.headers.get("Host", "-")))
        if self.path == "/drip":
            reply = b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + b"drip" * 5
            for i in range(len(reply)):
                self.wfile.write(reply[i:i + 1])
                self.wfile.flush()
                time.sleep(0.02)
            return
        if self.path == "/big":
            self.send_response(200)
            self.end_headers()
            chunk = b"x" * 65536
            for _ in range(80):
                self.wfile.write(chunk)
            return
        name = os.path.join(folder, self.path.replace("/", "_"))
        status_file = name + ".status"
        answer = None
        with lock:
            if os.path.exists(status_file):
                fields = open(status_file).read().split()
                code, count = fields[0], int(fields[1])
                delay = fields[2] if len(fields) > 2 else "0"
                if count > 0:
                    open(status_file, "w").write("%s %d %s" % (code, count - 1, delay))
                    answer = (int(code), float(delay))
        if answer:
            time.sleep(answer[1])
            self.send_response(answer[0])
            self.send_header("Location", "http://127.0.0.1/elsewhere")
            self.end_headers()
            return
        if not os.path.exists(name):
            self.send_response(404)
            self.end_headers()
            return
        body = open(name, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
# The tests stop the peer; the deadline only guards against a forgotten one.
deadline = threading.Timer(300, server.shutdown)
deadline.daemon = True
deadline.start()
server.serve_forever()
