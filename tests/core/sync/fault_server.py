#!/usr/bin/python3
"""A CalDAV server's misbehaviours, in front of a real one: forwards to UPSTREAM unless told otherwise.

  fault_server.py DIR PORT ELSEWHERE_PORT UPSTREAM [CERT KEY]

DIR/mode, read at each request, says what to do:
  pass                  forward everything
  status CODE [METHOD]  answer CODE (to METHOD only, when given) with an empty body
  race                  before the first conditional PUT, change that resource upstream (the
                        other device was quicker): the PUT then meets a 412 from the server
  slow                  answer nothing for 5 s
  garbage               PROPFIND/REPORT: a 207 whose XML breaks off
  huge                  PROPFIND/REPORT: a 207 of 100 MB
  redirect-same         REPORT: 307 to the same path under /r/ on this host (forwarded from there)
  redirect-away         REPORT: 307 to the same path on http://localhost:ELSEWHERE_PORT
Each request is logged to DIR/requests.log ("METHOD PATH auth|noauth"); whatever reaches
ELSEWHERE_PORT to DIR/elsewhere.log. With CERT and KEY it speaks https.
"""
import http.client
import http.server
import os
import ssl
import sys
import threading
import time

DIR, PORT, ELSEWHERE, UPSTREAM = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
UP_HOST, UP_PORT = UPSTREAM.split("//")[1].strip("/").split(":")
lock = threading.Lock()
raced = {"mode": None}


def mode():
    try:
        with open(os.path.join(DIR, "mode")) as f:
            return f.read().split()
    except FileNotFoundError:
        return ["pass"]


def log(name, line):
    with lock, open(os.path.join(DIR, name), "a") as f:
        f.write(line + "\n")


def upstream(method, path, headers, body):
    conn = http.client.HTTPConnection(UP_HOST, int(UP_PORT), timeout=30)
    conn.request(method, path, body=body, headers=headers)
    r = conn.getresponse()
    data = r.read()
    conn.close()
    return r.status, r.getheaders(), data


def changed_elsewhere(path, auth):
    status, _, data = upstream("GET", path, {"Authorization": auth}, None)
    if status != 200:
        return
    lines = []
    for line in data.decode().replace("\r\n", "\n").split("\n"):
        if line.startswith("SUMMARY"):
            line = "SUMMARY:另一台设备改的"
        elif line.startswith("LAST-MODIFIED") or line.startswith("DTSTAMP"):
            line = line.split(":")[0] + ":20300101T000000Z"
        lines.append(line)
    upstream("PUT", path, {"Authorization": auth, "Content-Type": "text/calendar"}, "\r\n".join(lines).encode())


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.handle_any
        raise AttributeError(name)

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        auth = self.headers.get("Authorization")
        log("requests.log", f"{self.command} {self.path} {'auth' if auth else 'noauth'}")
        m = mode()
        what = m[0]
        dav = self.command in ("PROPFIND", "REPORT")
        if what == "status" and (len(m) < 3 or m[2] == self.command):
            extra = [("WWW-Authenticate", 'Basic realm="x"')] if m[1] == "401" else []
            return self.answer(int(m[1]), b"", extra)
        if what == "slow":
            time.sleep(5)
            return self.answer(503)
        if what == "garbage" and dav:
            return self.answer(207, b'<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"><D:response><D:href>/x',
                               [("Content-Type", "application/xml")])
        if what == "huge" and dav:
            size = 100 << 20
            self.send_response(207)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"<D:x>" + b"a" * 65531
            try:
                for _ in range(size // len(chunk)):
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return
        path = self.path
        if what == "redirect-same" and self.command == "REPORT":
            if not path.startswith("/r/"):
                return self.answer(307, b"", [("Location", "/r" + path)])
            path = path[2:]
        if what == "redirect-away" and self.command == "REPORT":
            return self.answer(307, b"", [("Location", f"http://localhost:{ELSEWHERE}{path}")])
        if what == "race" and self.command == "PUT" and self.headers.get("If-Match"):
            with lock:
                first = raced["mode"] != m
                raced["mode"] = m
            if first:
                changed_elsewhere(path, auth)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection")}
        status, answer_headers, data = upstream(self.command, path, headers, body)
        keep = [(k, v) for k, v in answer_headers
                if k.lower() not in ("content-length", "transfer-encoding", "connection")]
        self.answer(status, data, keep)


class Elsewhere(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.record
        raise AttributeError(name)

    def record(self):
        log("elsewhere.log", f"{self.command} {self.path} {self.headers.get('Authorization')}")
        self.send_response(500)
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
    server.daemon_threads = True
    if len(sys.argv) > 6:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[5], sys.argv[6])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    away = http.server.ThreadingHTTPServer(("127.0.0.1", ELSEWHERE), Elsewhere)
    away.daemon_threads = True
    threading.Thread(target=away.serve_forever, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
