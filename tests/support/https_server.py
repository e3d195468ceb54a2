#!/usr/bin/env python3
"""A loopback HTTPS file server for tests, with scripted misbehaviour.

Serves files under --root. The first path segment may pick a behaviour:
  /plain/...        normal (HEAD, GET, Range -> 206, unsatisfiable Range -> 416)
  /ignore-range/... a Range request gets 200 and the whole file
  /fail-once/...    the first GET of each path answers 500, later ones are normal
  /cut/...          announces the full length, sends half, closes
  /no-length/...    200 without Content-Length, closes to end the body
  /status-NNN/...   answers NNN with an empty body
  /to-http/...      302 to the same path on http://
  /to-plain/...     302 to /plain/... on this server
  /to-slow/...      302 to /slow/... on this server
  /slow/...         sends the head, then stalls
  /stall-mid/...    sends the head and half the body, then stalls
  /trickle/...      sends the head, then the body one byte every 0.5 s
  /trickle-head/... sends the status line, then for 30 s short header lines one byte
                    every 0.5 s (each line well within any stall time), then the rest
Slow peers above a speed floor of 1 KiB/s: 256 bytes every 0.125 s (2 KiB/s), so a whole
range takes minutes; the endless ones give up and close after 60 s.
  /drip/...         sends the head, then the body
  /endless-head/... sends the status line, then header lines without end
  /endless-1xx/...  sends "102 Processing" answers without end
Writes the chosen port to --port-file once it listens. Stops after --lifetime seconds.

Appends what it does to --events, a line each, so that a test can wait for a phase:
  request METHOD PATH [RANGE]       a request's head has been read (RANGE as sent)
  enter PHASE METHOD PATH           a slow peer's long part begins: body (drip), head
                                    (endless-head), 1xx (endless-1xx)
  leave PHASE METHOD PATH closed    the client closed the connection during that part
  leave PHASE METHOD PATH done      that part ended on its own
"""
import argparse
import http.server
import os
import re
import ssl
import sys
import threading
import time

failed_once = set()
lock = threading.Lock()
events = None  # the --events file, opened for appending


def report(line):
    with lock:
        events.write(line + "\n")
        events.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, fmt, *args):
        pass

    def trickle(self, data):
        for i in range(len(data)):
            self.wfile.write(data[i:i + 1])
            self.wfile.flush()
            time.sleep(0.5)

    def drip(self, data):
        for i in range(0, len(data), 256):
            self.wfile.write(data[i:i + 256])
            self.wfile.flush()
            time.sleep(0.125)

    def drip_forever(self, piece):
        block = piece * max(1, 256 // len(piece))
        end = time.monotonic() + 60
        while time.monotonic() < end:
            self.drip(block)
        self.close_connection = True

    # Runs send() as the phase a test may wait for, and reports how it ended.
    def in_phase(self, phase, send):
        what = "%s %s %s" % (phase, self.command, self.path)
        report("enter " + what)
        try:
            send()
        except OSError:  # broken pipe, reset, or the TLS layer's word for them
            self.close_connection = True
            report("leave %s closed" % what)
            return
        report("leave %s done" % what)

    def flush_headers(self):
        if getattr(self, "trickle_head", False) and hasattr(self, "_headers_buffer"):
            head = b"".join(self._headers_buffer)
            self._headers_buffer = []
            status_end = head.index(b"\r\n") + 2
            self.wfile.write(head[:status_end])
            self.trickle(b"X:1\r\n" * 12)
            self.wfile.write(head[status_end:])
            return
        super().flush_headers()

    def split(self):
        path = self.path.split("?", 1)[0]
        parts = path.lstrip("/").split("/", 1)
        if len(parts) == 1:
            return "plain", parts[0]
        return parts[0], parts[1]

    def file_bytes(self, rel):
        root = os.path.realpath(self.root)
        full = os.path.realpath(os.path.join(root, rel))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def send_empty(self, status, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_HEAD(self):
        self.answer(head=True)

    def do_GET(self):
        self.answer(head=False)

    def answer(self, head):
        mode, rel = self.split()
        rng = self.headers.get("Range")
        report(" ".join(["request", self.command, self.path] + ([rng.strip()] if rng else [])))
        self.trickle_head = mode == "trickle-head"
        m = re.fullmatch(r"status-(\d{3})", mode)
        if m:
            return self.send_empty(int(m.group(1)))
        if mode in ("to-http", "to-plain", "to-slow"):
            host = self.headers.get("Host", "127.0.0.1")
            scheme = "http" if mode == "to-http" else "https"
            target = "slow" if mode == "to-slow" else "plain"
            return self.send_empty(302, [("Location", "%s://%s/%s/%s" % (scheme, host, target, rel))])
        data = self.file_bytes(rel)
        if data is None:
            return self.send_empty(404)
        if mode == "endless-1xx":
            piece = b"HTTP/1.1 102 Processing\r\n\r\n"
            return self.in_phase("1xx", lambda: self.drip_forever(piece))
        if mode == "endless-head":
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            piece = b"X-Pad: " + b"p" * 247 + b"\r\n"
            return self.in_phase("head", lambda: self.drip_forever(piece))
        if mode == "fail-once" and not head:
            with lock:
                first = self.path not in failed_once
                failed_once.add(self.path)
            if first:
                return self.send_empty(500)
        status, body, extra = 200, data, []
        if rng and mode != "ignore-range":
            m = re.fullmatch(r"bytes=(\d+)-(\d+)", rng.strip())
            if not m:
                return self.send_empty(416)
            first, last = int(m.group(1)), int(m.group(2))
            if first >= len(data) or last < first:
                return self.send_empty(416, [("Content-Range", "bytes */%d" % len(data))])
            last = min(last, len(data) - 1)
            status, body = 206, data[first:last + 1]
            extra.append(("Content-Range", "bytes %d-%d/%d" % (first, last, len(data))))
        self.send_response(status)
        for k, v in extra:
            self.send_header(k, v)
        if mode == "no-length":
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if head:
            return
        if mode == "slow":
            self.wfile.flush()
            time.sleep(30)
            return
        if mode == "stall-mid":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(30)
            return
        if mode == "trickle":
            return self.trickle(body)
        if mode == "drip":
            return self.in_phase("body", lambda: self.drip(body))
        if mode == "cut":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)
        if mode == "no-length":
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that stops reading (a refused answer, a cancel) is no error here.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError, ssl.SSLError)):
            super().handle_error(request, client_address)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--events", required=True)
    p.add_argument("--lifetime", type=float, default=300)
    a = p.parse_args()
    global events
    events = open(a.events, "a")
    Handler.root = a.root
    server = Server(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    stopper = threading.Timer(a.lifetime, server.shutdown)
    stopper.daemon = True
    stopper.start()
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, a.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
