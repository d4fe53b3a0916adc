#!/usr/bin/python3
"""Local stand-in for every remote service the setup talks to.

One process, three listeners on 127.0.0.1:
  * HTTPS and plain HTTP, serving the same routes: files below --root (CDN),
    the launcher's game list, the web site root and licence page, the event
    collection, the error-tracking store, the OAuth token endpoint and cloud
    storage;
  * a plain-HTTP control listener (faults, network down/up, the request
    record, stored objects). It stays up while the network is "down".

The control protocol is described in README.md beside this file.
Only the standard library plus python3-jwt and python3-cryptography.
"""

import argparse
import base64
import email.parser
import email.policy
import errno
import json
import os
import posixpath
import secrets
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


LOOPBACK = "127.0.0.1"
CHUNK = 1 << 20
JWT_GRANT_TYPE = "urn:ietf:params:oauth:grant-type:jwt-bearer"
TOKEN_LIFETIME = 3500
DEFAULT_SCOPE = "https://www.googleapis.com/auth/devstorage.read_write"

DEFAULT_GAME_LIST = {
    "games": [
        {"id": "8619CA4D34D52", "game_id": "Amber_VALE_EN", "title": "Amber Vale"},
    ]
}
SITE_PAGE = (b"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Zelvo</title></head>"
             b"<body><h1>Zelvo</h1></body></html>\n")
EULA_PAGE = (b"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>User agreement</title>"
             b"</head><body><h1>User agreement</h1><p>Local test copy.</p></body></html>\n")
ERROR_PAGE = (b"<!DOCTYPE html>\n<html><head><title>Error</title></head><body>"
              b"<h1>Service temporarily unavailable</h1><p>Please try again later.</p>"
              b"</body></html>\n")

FAULT_KINDS = {
    "drop",                 # after_bytes, reset
    "stall",                # seconds (absent: until cleared), then ("close" | "continue")
    "ignore_range",
    "wrong_content_range",  # content_range (optional literal value)
    "status",               # status, body (optional)
    "html_error",
    "slow",                 # bytes_per_second
    "oversized",            # extra_bytes, declared (default true)
    "reset",                # no answer: the connection is reset once the request is read
}


class FaultError(ValueError):
    pass


class Fault:
    """One injected fault: a kind, a scope (path prefix, listener, method) and
    how many more responses it applies to (None = always)."""

    def __init__(self, fault_id, spec):
        if not isinstance(spec, dict):
            raise FaultError("a fault is a JSON object")
        kind = spec.get("kind")
        if kind not in FAULT_KINDS:
            raise FaultError("unknown fault kind: %r" % (kind,))
        self.id = fault_id
        self.kind = kind
        self.spec = spec
        self.path = spec.get("path", "/")
        if not isinstance(self.path, str):
            raise FaultError("path must be a string")
        self.listener = spec.get("listener")
        if self.listener not in (None, "https", "http"):
            raise FaultError("listener must be \"https\" or \"http\"")
        self.method = spec.get("method")
        count = spec.get("count", 1)
        if count == "always":
            self.remaining = None
        elif isinstance(count, int) and not isinstance(count, bool) and count >= 1:
            self.remaining = count
        else:
            raise FaultError("count must be a positive integer or \"always\"")
        skip = spec.get("skip", 0)
        if not isinstance(skip, int) or isinstance(skip, bool) or skip < 0:
            raise FaultError("skip must be an integer >= 0")
        self.skip = skip
        self.hits = 0
        self._check_parameters()

    def _int(self, name, default=None, minimum=0):
        value = self.spec.get(name, default)
        if value is None:
            return None
        if not isinstance(value, (int, float)) or isinstance(value, bool) or value < minimum:
            raise FaultError("%s must be a number >= %d" % (name, minimum))
        return value

    def _check_parameters(self):
        if self.kind == "drop":
            self.after_bytes = int(self._int("after_bytes", 0))
            self.reset = bool(self.spec.get("reset", False))
        elif self.kind == "stall":
            self.seconds = self._int("seconds", None)
            self.then = self.spec.get("then", "close")
            if self.then not in ("close", "continue"):
                raise FaultError("then must be \"close\" or \"continue\"")
        elif self.kind == "status":
            self.status = int(self._int("status", 500, 100))
            if self.status > 599:
                raise FaultError("status must be 100..599")
            body = self.spec.get("body")
            self.body = body.encode() if isinstance(body, str) else None
        elif self.kind == "slow":
            self.rate = int(self._int("bytes_per_second", 0, 1))
        elif self.kind == "oversized":
            self.extra = int(self._int("extra_bytes", 1 << 20, 1))
            self.declared = bool(self.spec.get("declared", True))
        elif self.kind == "wrong_content_range":
            value = self.spec.get("content_range")
            if value is not None and not isinstance(value, str):
                raise FaultError("content_range must be a string")
            self.content_range = value

    def matches(self, listener, method, path):
        if self.remaining is not None and self.remaining <= 0:
            return False
        if self.listener is not None and self.listener != listener:
            return False
        if self.method is not None and self.method.upper() != method:
            return False
        return path.startswith(self.path)

    def describe(self):
        out = dict(self.spec)
        out["id"] = self.id
        out["hits"] = self.hits
        out["remaining"] = "always" if self.remaining is None else self.remaining
        out["skip"] = self.skip
        return out


class State:
    """Everything the listeners share. One lock guards it all."""

    def __init__(self, args):
        self.args = args
        self.lock = threading.Condition()
        self.faults = []
        self.next_fault_id = 1
        self.fault_epoch = 0       # bumped by clear and network down: releases stalls
        self.requests = []
        self.objects = {}          # (bucket, name) -> dict(body, token, content_type, ...)
        self.minidumps = []        # dict(event_id, filename, body, fields) in arrival order
        self.tokens = {}           # access token -> expiry (epoch seconds)
        self.network_down = False
        self.connections = set()   # open connections of the HTTPS and HTTP listeners
        with open(os.path.join(args.pki, "sa_pub.pem"), "rb") as f:
            self.sa_public_key = f.read()

    # Faults -------------------------------------------------------------
    def add_fault(self, spec):
        with self.lock:
            fault = Fault(self.next_fault_id, spec)
            self.next_fault_id += 1
            self.faults.append(fault)
            return fault.id

    def clear_faults(self):
        with self.lock:
            self.faults = []
            self.fault_epoch += 1
            self.lock.notify_all()

    def take_faults(self, listener, method, path):
        """Returns ({kind: Fault}, epoch): the faults that apply to this
        response, each counted as used (the first matching fault of each
        kind), and the release epoch a stall among them waits on."""
        taken = {}
        with self.lock:
            for fault in self.faults:
                if not fault.matches(listener, method, path):
                    continue
                if fault.skip > 0:  # lets this response pass untouched
                    fault.skip -= 1
                    continue
                if fault.kind in taken:
                    continue
                fault.hits += 1
                if fault.remaining is not None:
                    fault.remaining -= 1
                taken[fault.kind] = fault
            return taken, self.fault_epoch

    def wait_released(self, epoch, seconds):
        """Waits until faults are cleared, the network goes down, or `seconds`
        pass (None: no limit). True when released early."""
        deadline = None if seconds is None else time.monotonic() + seconds
        with self.lock:
            while self.fault_epoch == epoch:
                if deadline is None:
                    self.lock.wait(1.0)
                    continue
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
            return True

    # Requests -----------------------------------------------------------
    def record(self, entry):
        with self.lock:
            entry["seq"] = len(self.requests) + 1
            self.requests.append(entry)


def encode_body(data):
    try:
        return data.decode("utf-8"), "text"
    except UnicodeDecodeError:
        return base64.b64encode(data).decode("ascii"), "base64"


def http_date(seconds):
    """An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT")."""
    t = time.gmtime(seconds)
    return "%s, %02d %s %04d %02d:%02d:%02d GMT" % (
        ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")[t.tm_wday], t.tm_mday,
        ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
         "Dec")[t.tm_mon - 1], t.tm_year, t.tm_hour, t.tm_min, t.tm_sec)


def parse_range(value, size):
    """Parses a single-range "bytes=" header. Returns (start, end) inclusive,
    "unsatisfiable", or None when the header is to be ignored (absent,
    malformed, several ranges)."""
    if not value:
        return None
    value = value.strip()
    if not value.startswith("bytes="):
        return None
    spec = value[len("bytes="):].strip()
    if "," in spec or "-" not in spec:
        return None
    first, last = (part.strip() for part in spec.split("-", 1))
    try:
        if first == "":
            if not last.isdigit():
                return None
            suffix = int(last)
            if suffix == 0:
                return "unsatisfiable"
            return (max(0, size - suffix), size - 1) if size > 0 else "unsatisfiable"
        if not first.isdigit() or (last and not last.isdigit()):
            return None
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if last and end < start:
        return None
    if start >= size:
        return "unsatisfiable"
    return start, min(end, size - 1)


class Body:
    """A response body: bytes in memory or a byte span of a file on disk."""

    def __init__(self, data=b"", path=None, offset=0, length=None):
        self.data = data
        self.path = path
        self.offset = offset
        self.length = len(data) if path is None else length


class ServiceHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LocalServices/1.0"
    sys_version = ""

    # Plumbing -------------------------------------------------------------
    @property
    def state(self):
        return self.server.state

    def log_message(self, fmt, *args):
        if self.state.args.verbose:
            sys.stderr.write("%s %s %s\n" % (self.server.listener_name, self.address_string(),
                                             fmt % args))

    def version_string(self):
        return self.server_version

    def setup(self):
        super().setup()
        # The control and telemetry listeners stay up while the network is down.
        if self.server.listener_name not in ("control", "telemetry"):
            with self.state.lock:
                self.state.connections.add(self.connection)
                down = self.state.network_down
            if down:  # accepted just before the listener closed
                self.cut()

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass
        with self.state.lock:
            self.state.connections.discard(self.connection)

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            parts = []
            while True:
                line = self.rfile.readline(65537)
                size = int(line.split(b";", 1)[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(parts)
                parts.append(self.rfile.read(size))
                self.rfile.readline(65537)
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def cut(self, reset=False):
        """Ends the connection at once, without a TLS close_notify."""
        self.close_connection = True
        try:
            if reset:
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           b"\x01\x00\x00\x00\x00\x00\x00\x00")
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    # Dispatch ---------------------------------------------------------------
    def do_GET(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def dispatch(self):
        split = urllib.parse.urlsplit(self.path)
        self.url_path = split.path or "/"
        self.query = split.query
        self.params = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        try:
            body = self.read_body()
        except (ValueError, OSError):
            self.close_connection = True
            return
        self.request_body = body
        self.on_request(body)

    def on_request(self, body):
        raise NotImplementedError

    # Responses --------------------------------------------------------------
    def send_simple(self, status, data, content_type="application/json", headers=()):
        if isinstance(data, (dict, list)):
            data = json.dumps(data).encode()
        elif isinstance(data, str):
            data = data.encode()
        self.respond(status, [("Content-Type", content_type)] + list(headers), Body(data),
                     getattr(self, "faults", None))

    def send_json(self, status, obj, headers=()):
        self.send_simple(status, obj, "application/json; charset=utf-8", headers)

    def respond(self, status, headers, body, faults=None):
        """Sends status, headers and body, applying the faults of this
        response (see Fault)."""
        faults = faults or {}
        extra = 0
        declared = body.length
        oversized = faults.get("oversized")
        if oversized is not None:
            extra = oversized.extra
            if oversized.declared:
                declared += extra
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(declared))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

        stall = faults.get("stall")
        if stall is not None:
            self.state.wait_released(self.fault_epoch, stall.seconds)
            if stall.then == "close":
                self.cut()
                return
        if self.command == "HEAD":
            return
        drop = faults.get("drop")
        limit = drop.after_bytes if drop is not None else None
        slow = faults.get("slow")
        sent = self.send_span(body, limit, slow.rate if slow else None)
        if drop is not None and sent >= limit:
            self.cut(drop.reset)
            return
        if extra:
            filler = b"X" * min(extra, CHUNK)
            left = extra
            while left > 0:
                n = min(left, len(filler))
                self.connection.sendall(filler[:n])
                left -= n
            if not oversized.declared:
                self.cut()

    def send_span(self, body, limit, rate):
        """Sends the body, at most `limit` bytes (None: all) and at most `rate`
        bytes a second (None: as fast as possible). Returns the bytes sent."""
        total = body.length if limit is None else min(limit, body.length)
        if total <= 0:
            return 0
        if body.path is None:
            return self.send_paced(memoryview(body.data)[:total], rate)
        with open(body.path, "rb") as f:
            if rate is None and not isinstance(self.connection, ssl.SSLSocket):
                return self.connection.sendfile(f, body.offset, total)
            f.seek(body.offset)
            buffer = bytearray(CHUNK if rate is None else max(1, min(CHUNK, rate // 10 or 1)))
            view = memoryview(buffer)
            sent = 0
            while sent < total:
                n = f.readinto(view[:min(len(buffer), total - sent)])
                if not n:
                    break
                sent += self.send_paced(view[:n], rate)
            return sent

    def send_paced(self, view, rate):
        if rate is None:
            self.connection.sendall(view)
            return len(view)
        step = max(1, rate // 10)
        sent = 0
        while sent < len(view):
            n = min(step, len(view) - sent)
            started = time.monotonic()
            self.connection.sendall(view[sent:sent + n])
            sent += n
            pause = n / rate - (time.monotonic() - started)
            if pause > 0:
                time.sleep(pause)
        return sent


class ServiceRequestHandler(ServiceHandler):
    """The routes of the HTTPS and plain HTTP listeners."""

    def on_request(self, body):
        headers = {}
        for name, value in self.headers.items():
            key = name.lower()
            headers[key] = value if key not in headers else headers[key] + ", " + value
        text, encoding = encode_body(body)
        self.state.record({
            "listener": self.server.listener_name,
            "method": self.command,
            "path": self.url_path,
            "query": self.query,
            "headers": headers,
            "body": text,
            "body_encoding": encoding,
            "time": time.time(),
        })
        faults, self.fault_epoch = self.state.take_faults(self.server.listener_name,
                                                          self.command, self.url_path)
        if "reset" in faults:
            self.cut(reset=True)
            return
        if "status" in faults:
            fault = faults["status"]
            data = fault.body if fault.body is not None else ERROR_PAGE
            self.respond(fault.status, [("Content-Type", "text/html; charset=utf-8")], Body(data),
                         faults)
            return
        if "html_error" in faults:
            self.respond(200, [("Content-Type", "text/html; charset=utf-8")], Body(ERROR_PAGE),
                         faults)
            return
        self.faults = faults
        try:
            self.route(body)
        except (ConnectionError, ssl.SSLError, BrokenPipeError):
            self.close_connection = True

    def route(self, body):
        path = self.url_path
        method = self.command
        if method == "POST":
            if path == "/events":
                return self.respond(200, [("Content-Type", "text/plain")], Body(b"OK"), self.faults)
            if path == "/api/50/store/":
                return self.sentry_store(body)
            if path == "/api/50/minidump/":
                return self.sentry_minidump(body)
            if path == "/oauth2/v4/token":
                return self.oauth_token(body)
            if path.startswith("/v0/b/"):
                return self.storage_upload(body)
            return self.send_json(405, {"error": "method not allowed"})
        if method not in ("GET", "HEAD"):
            return self.send_json(405, {"error": "method not allowed"})
        if path.startswith("/v0/b/"):
            return self.storage_download()
        if path == "/launcher/production":
            return self.game_list()
        if path == "/":
            return self.file_or_default("/index.html", SITE_PAGE, "text/html; charset=utf-8")
        if path == "/pages/eula":
            return self.file_or_default("/pages/eula", EULA_PAGE, "text/html; charset=utf-8")
        return self.serve_file(path)

    # Files ------------------------------------------------------------------
    def local_path(self, url_path):
        """Maps a URL path to a regular file below the root, or None. Dot
        segments are resolved first, so no path climbs out of the root;
        symbolic links placed in the root are followed."""
        decoded = urllib.parse.unquote(url_path)
        if "\x00" in decoded:
            return None
        normal = posixpath.normpath("/" + decoded.lstrip("/")).lstrip("/")
        full = os.path.join(self.state.args.root, normal)
        return full if normal and os.path.isfile(full) else None

    def file_or_default(self, file_path, default, content_type):
        if self.local_path(file_path):
            return self.serve_file(file_path)
        return self.respond(200, [("Content-Type", content_type)], Body(default), self.faults)

    def game_list(self):
        if self.state.args.game_list:
            return self.serve_file(None, self.state.args.game_list)
        if self.local_path("/launcher/production"):
            return self.serve_file("/launcher/production")
        data = json.dumps(DEFAULT_GAME_LIST).encode()
        return self.respond(200, [("Content-Type", "application/json")], Body(data), self.faults)

    def serve_file(self, url_path, full=None):
        full = full or self.local_path(url_path)
        if full is None:
            return self.respond(404, [("Content-Type", "text/plain")], Body(b"Not Found\n"),
                                self.faults)
        st = os.stat(full)
        size = st.st_size
        etag = '"%x-%x"' % (size, st.st_mtime_ns)
        last_modified = http_date(st.st_mtime)
        headers = [
            ("Content-Type", guess_type(full)),
            ("Accept-Ranges", "bytes"),
            ("ETag", etag),
            ("Last-Modified", last_modified),
        ]
        wanted = parse_range(self.headers.get("Range"), size)
        if_range = self.headers.get("If-Range")
        if wanted is not None and if_range is not None:
            if_range = if_range.strip()
            if if_range.startswith('"') or if_range.startswith("W/"):
                fresh = if_range == etag
            else:
                fresh = if_range == last_modified
            if not fresh:
                wanted = None
        if wanted is not None and "ignore_range" in self.faults:
            wanted = None
        if wanted == "unsatisfiable":
            headers = [("Content-Range", "bytes */%d" % size)]
            return self.respond(416, headers, Body(b""), self.faults)
        if wanted is None:
            return self.respond(200, headers, Body(path=full, offset=0, length=size), self.faults)
        start, end = wanted
        content_range = "bytes %d-%d/%d" % (start, end, size)
        wrong = self.faults.get("wrong_content_range")
        if wrong is not None:
            if wrong.content_range is not None:
                content_range = wrong.content_range
            else:
                shift = -start if start > 0 else 1
                content_range = "bytes %d-%d/%d" % (start + shift, end + shift, size)
        headers.append(("Content-Range", content_range))
        return self.respond(206, headers, Body(path=full, offset=start, length=end - start + 1),
                            self.faults)

    # Error-tracking store ---------------------------------------------------
    def sentry_store(self, body):
        auth = self.headers.get("X-Sentry-Auth", "")
        fields = {}
        if auth.startswith("Sentry "):
            for item in auth[len("Sentry "):].split(","):
                name, _, value = item.strip().partition("=")
                fields[name] = value
        args = self.state.args
        if (fields.get("sentry_version") != "7"
                or not secrets.compare_digest(fields.get("sentry_key", ""), args.sentry_public_key)
                or not secrets.compare_digest(fields.get("sentry_secret", ""),
                                              args.sentry_secret_key)):
            return self.send_json(403, {"error": "invalid X-Sentry-Auth"})
        try:
            event = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return self.send_json(400, {"error": "event is not JSON"})
        event_id = event.get("event_id") if isinstance(event, dict) else None
        if not isinstance(event_id, str) or not event_id:
            event_id = uuid.uuid4().hex
        return self.respond(200, [("Content-Type", "application/json")],
                            Body(json.dumps({"id": event_id}).encode()), self.faults)

    def sentry_minidump(self, body):
        """The minidump endpoint: the public key in the query (no secret, as
        an SDK sends it), a multipart/form-data body whose part
        "upload_file_minidump" is the dump; other parts are kept as fields."""
        key = self.params.get("sentry_key", [""])[0]
        if not secrets.compare_digest(key, self.state.args.sentry_public_key):
            return self.send_json(403, {"error": "invalid sentry_key"})
        content_type = self.headers.get("Content-Type", "")
        if not content_type.startswith("multipart/form-data"):
            return self.send_json(400, {"error": "not multipart/form-data"})
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
        dump, filename, fields = None, None, {}
        for part in message.iter_parts() if message.is_multipart() else []:
            name = part.get_param("name", header="content-disposition")
            if name == "upload_file_minidump":
                dump = part.get_payload(decode=True) or b""
                filename = part.get_filename()
            elif name:
                fields[name] = (part.get_payload(decode=True) or b"").decode("utf-8", "replace")
        if dump is None:
            return self.send_json(400, {"error": "no upload_file_minidump part"})
        event_id = uuid.uuid4().hex
        with self.state.lock:
            self.state.minidumps.append({"event_id": event_id, "filename": filename,
                                         "body": dump, "fields": fields})
        return self.send_json(200, {"id": event_id})

    # OAuth token ------------------------------------------------------------
    def oauth_token(self, body):
        form = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
        grant = form.get("grant_type", [""])[0]
        assertion = form.get("assertion", [""])[0]
        if grant != JWT_GRANT_TYPE:
            return self.send_json(400, {"error": "unsupported_grant_type",
                                        "error_description": "Invalid grant_type: " + grant})
        if not assertion:
            return self.send_json(400, {"error": "invalid_request",
                                        "error_description": "Missing required parameter: assertion"})
        error = verify_assertion(assertion, self.state.sa_public_key, self.state.args)
        if error is not None:
            status, code, text = error
            return self.send_json(status, {"error": code, "error_description": text})
        token = "ya29.local-" + secrets.token_urlsafe(32)
        with self.state.lock:
            self.state.tokens[token] = time.time() + TOKEN_LIFETIME
        answer = {"access_token": token, "token_type": "Bearer", "expires_in": TOKEN_LIFETIME}
        return self.respond(200, [("Content-Type", "application/json; charset=utf-8")],
                            Body(json.dumps(answer).encode()), self.faults)

    # Cloud storage ----------------------------------------------------------
    def storage_target(self):
        """(bucket, object name) of a /v0/b/<bucket>/o/<name> or
        /v0/b/<bucket>/o?name=<name> path; name is percent-decoded."""
        rest = self.url_path[len("/v0/b/"):]
        bucket, _, tail = rest.partition("/")
        if tail == "o":
            name = self.params.get("name", [""])[0]
        elif tail.startswith("o/"):
            name = urllib.parse.unquote(tail[2:])
        else:
            return urllib.parse.unquote(bucket), None
        return urllib.parse.unquote(bucket), name or None

    def storage_upload(self, body):
        auth = self.headers.get("Authorization", "")
        token = auth[len("Bearer "):].strip() if auth.startswith("Bearer ") else ""
        with self.state.lock:
            expiry = self.state.tokens.get(token)
        if not token or expiry is None or expiry < time.time():
            return self.send_json(401, {"error": {"code": 401, "message": "Invalid credentials"}})
        bucket, name = self.storage_target()
        if bucket != self.state.args.bucket:
            return self.send_json(404, {"error": {"code": 404, "message": "Bucket not found"}})
        if name is None:
            return self.send_json(400, {"error": {"code": 400, "message": "Missing object name"}})
        content_type = self.headers.get("Content-Type", "application/octet-stream")
        download_token = str(uuid.uuid4())
        now = time.time()
        generation = str(time.time_ns() // 1000)
        with self.state.lock:
            self.state.objects[(bucket, name)] = {
                "body": body, "token": download_token, "content_type": content_type,
                "generation": generation, "time": now,
            }
        answer = {
            "name": name,
            "bucket": bucket,
            "generation": generation,
            "metageneration": "1",
            "contentType": content_type,
            "timeCreated": time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(now)),
            "size": str(len(body)),
            "downloadTokens": download_token,
        }
        return self.respond(200, [("Content-Type", "application/json; charset=utf-8")],
                            Body(json.dumps(answer).encode()), self.faults)

    def storage_download(self):
        bucket, name = self.storage_target()
        with self.state.lock:
            stored = self.state.objects.get((bucket, name)) if name else None
        if stored is None:
            return self.send_json(404, {"error": {"code": 404, "message": "Not Found."}})
        token = self.params.get("token", [""])[0]
        if self.params.get("alt", [""])[0] != "media":
            answer = {"name": name, "bucket": bucket, "size": str(len(stored["body"])),
                      "contentType": stored["content_type"], "downloadTokens": stored["token"]}
            if not secrets.compare_digest(token, stored["token"]):
                answer.pop("downloadTokens")
            return self.send_json(200, answer)
        if not secrets.compare_digest(token, stored["token"]):
            return self.send_json(403, {"error": {"code": 403, "message": "Permission denied."}})
        return self.respond(200, [("Content-Type", stored["content_type"])],
                            Body(stored["body"]), self.faults)


def verify_assertion(assertion, public_key, args):
    """Checks a service-account JWT. Returns None when it is good, otherwise
    (HTTP status, OAuth error code, description)."""
    import jwt  # slow to import; loaded in the background after start-up
    try:
        header = jwt.get_unverified_header(assertion)
    except jwt.PyJWTError as e:
        return 400, "invalid_grant", "Invalid JWT: %s" % e
    if header.get("alg") != "RS256" or header.get("typ") != "JWT":
        return 400, "invalid_grant", "Invalid JWT header: %s" % json.dumps(header, sort_keys=True)
    try:
        claims = jwt.decode(assertion, public_key, algorithms=["RS256"], audience=args.token_url,
                            issuer=args.sa_email,
                            options={"require": ["aud", "exp", "iat", "iss", "scope"]})
    except jwt.InvalidSignatureError:
        return 401, "invalid_client", "Invalid JWT Signature."
    except jwt.ExpiredSignatureError:
        return 400, "invalid_grant", "Invalid JWT: Token must be a short-lived token and in a " \
                                     "reasonable timeframe"
    except jwt.PyJWTError as e:
        return 400, "invalid_grant", "Invalid JWT: %s" % e
    if claims.get("scope") != args.scope:
        return 400, "invalid_scope", "Invalid OAuth scope: %r" % (claims.get("scope"),)
    exp, iat = claims.get("exp"), claims.get("iat")
    if not isinstance(exp, int) or not isinstance(iat, int) or exp - iat != TOKEN_LIFETIME:
        return 400, "invalid_grant", "Invalid JWT: exp - iat must be %d" % TOKEN_LIFETIME
    if iat > time.time() + 60:
        return 400, "invalid_grant", "Invalid JWT: iat is in the future"
    return None


def guess_type(path):
    ext = os.path.splitext(path)[1].lower()
    return {
        ".json": "application/json",
        ".html": "text/html; charset=utf-8",
        ".txt": "text/plain; charset=utf-8",
        ".7z": "application/x-7z-compressed",
        ".zip": "application/zip",
        ".exe": "application/octet-stream",
        ".jpg": "image/jpeg",
        ".png": "image/png",
    }.get(ext, "application/octet-stream")


class ControlHandler(ServiceHandler):
    """The control listener: JSON in, JSON out."""

    def on_request(self, body):
        state = self.state
        path, method = self.url_path.rstrip("/") or "/", self.command
        try:
            if path == "/ports" and method == "GET":
                return self.send_json(200, self.server.owner.ports())
            if path == "/faults":
                if method == "POST":
                    return self.send_json(200, {"id": state.add_fault(parse_json(body))})
                if method == "GET":
                    with state.lock:
                        return self.send_json(200, [f.describe() for f in state.faults])
                if method == "DELETE":
                    state.clear_faults()
                    return self.send_json(200, {"ok": True})
            if path == "/faults/clear" and method == "POST":
                state.clear_faults()
                return self.send_json(200, {"ok": True})
            if path == "/network" and method in ("POST", "GET"):
                if method == "POST":
                    request = parse_json(body)
                    if not isinstance(request, dict) or not isinstance(request.get("down"), bool):
                        raise FaultError("expected {\"down\": true|false}")
                    self.server.owner.set_network_down(request["down"])
                return self.send_json(200, {"down": state.network_down})
            if path == "/requests":
                if method == "GET":
                    prefix = self.params.get("path", [""])[0]
                    listener = self.params.get("listener", [None])[0]
                    with state.lock:
                        selected = [r for r in state.requests if r["path"].startswith(prefix)
                                    and (listener is None or r["listener"] == listener)]
                    return self.send_json(200, selected)
                if method == "DELETE":
                    with state.lock:
                        state.requests = []
                    return self.send_json(200, {"ok": True})
            if path == "/requests/clear" and method == "POST":
                with state.lock:
                    state.requests = []
                return self.send_json(200, {"ok": True})
            if path == "/objects" and method == "GET":
                with state.lock:
                    listing = [{"bucket": b, "name": n, "size": len(o["body"]),
                                "content_type": o["content_type"], "download_token": o["token"],
                                "body_base64": base64.b64encode(o["body"]).decode("ascii")}
                               for (b, n), o in state.objects.items()]
                return self.send_json(200, listing)
            if path == "/minidumps" and method == "GET":
                with state.lock:
                    listing = [{"event_id": d["event_id"], "filename": d["filename"],
                                "size": len(d["body"]), "fields": d["fields"],
                                "body_base64": base64.b64encode(d["body"]).decode("ascii")}
                               for d in state.minidumps]
                return self.send_json(200, listing)
            if path == "/shutdown" and method == "POST":
                self.send_json(200, {"ok": True})
                threading.Thread(target=self.server.owner.stop, daemon=True).start()
                return
            return self.send_json(404, {"error": "unknown control call %s %s" % (method, path)})
        except FaultError as e:
            return self.send_json(400, {"error": str(e)})


def parse_json(body):
    try:
        return json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        raise FaultError("body is not JSON: %s" % e)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, port, handler, state, listener_name, owner, tls_context=None):
        self.state = state
        self.listener_name = listener_name
        self.owner = owner
        self.tls_context = tls_context
        super().__init__((LOOPBACK, port), handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a client
        # that never completes it holds up no one else.
        if self.tls_context is not None:
            try:
                request.settimeout(30)
                request = self.tls_context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError):
                return
            try:
                self.RequestHandlerClass(request, client_address, self)
            finally:
                # The wrapper owns the descriptor now; shutdown_request only
                # sees the detached plain socket.
                self.shutdown_request(request)
            return
        self.RequestHandlerClass(request, client_address, self)

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, ssl.SSLError, BrokenPipeError, TimeoutError)):
            return
        super().handle_error(request, client_address)


class PortInUse(Exception):
    """A listener's port is held by another program."""

    def __init__(self, name, port):
        super().__init__("%s port %d is in use" % (name, port))
        self.name = name
        self.port = port


class Listener:
    """A listening server that can be closed and reopened on the same port."""

    def __init__(self, name, port, handler, state, owner, tls_context=None):
        self.name = name
        self.handler = handler
        self.state = state
        self.owner = owner
        self.tls_context = tls_context
        self.server = None
        self.thread = None
        self.port = port
        self.open()

    def open(self):
        if self.server is not None:
            return
        try:
            self.server = Server(self.port, self.handler, self.state, self.name, self.owner,
                                 self.tls_context)
        except OSError as e:
            if e.errno == errno.EADDRINUSE:
                raise PortInUse(self.name, self.port) from None
            raise
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1},
                                       name="listener-" + self.name, daemon=True)
        self.thread.start()

    def close(self):
        if self.server is None:
            return
        self.server.shutdown()
        self.server.server_close()
        self.server = None
        self.thread = None


class Services:
    def __init__(self, args):
        self.args = args
        self.state = State(args)
        self.stopped = threading.Event()
        self.network_lock = threading.Lock()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(args.pki, "server.pem"),
                                os.path.join(args.pki, "server.key"))
        self.https = Listener("https", args.https_port, ServiceRequestHandler, self.state, self,
                              context)
        self.http = Listener("http", args.http_port, ServiceRequestHandler, self.state, self)
        # The event and error-report services live on a host of their own, so
        # "network down" (the CDN and the web site unreachable) leaves them up.
        self.telemetry = None
        if args.telemetry_port is not None:
            self.telemetry = Listener("telemetry", args.telemetry_port, ServiceRequestHandler,
                                      self.state, self, context)
        self.control = Listener("control", args.control_port, ControlHandler, self.state, self)

    def ports(self):
        ports = {"https": self.https.port, "http": self.http.port, "control": self.control.port,
                 "pid": os.getpid()}
        if self.telemetry is not None:
            ports["telemetry"] = self.telemetry.port
        return ports

    def set_network_down(self, down):
        with self.network_lock:
            if down == self.state.network_down:
                return
            if down:
                self.https.close()
                self.http.close()
                with self.state.lock:
                    self.state.network_down = True
                    self.state.fault_epoch += 1
                    self.state.lock.notify_all()
                    open_connections = list(self.state.connections)
                for connection in open_connections:
                    try:
                        connection.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
            else:
                self.https.open()
                self.http.open()
                with self.state.lock:
                    self.state.network_down = False

    def stop(self):
        self.stopped.set()


# The exit code when a port is taken (scripts/services.sh shows the one line
# the server wrote then, and nothing else).
EXIT_PORT_IN_USE = 3


def write_port_file(path, ports):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(ports, f)
    os.replace(tmp, path)


def watch_parent(pid, services):
    while not services.stopped.wait(0.5):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            services.stop()
        except PermissionError:
            pass


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--https-port", type=int, default=0)
    p.add_argument("--http-port", type=int, default=0)
    p.add_argument("--control-port", type=int, default=0)
    p.add_argument("--telemetry-port", type=int, default=None,
                   help="an extra HTTPS listener with the same routes that stays up while the "
                        "network is down (the event and error-report services)")
    p.add_argument("--port-file", help="write the chosen ports here (JSON) once listening")
    p.add_argument("--root", default=os.getcwd(), help="folder of the served files")
    p.add_argument("--pki", required=True,
                   help="folder made by scripts/local_pki.sh (server.pem, server.key, sa_pub.pem)")
    p.add_argument("--game-list", help="file served as /launcher/production")
    p.add_argument("--sentry-public-key", default="c2f09a17e4b35d8c7e1b0f92b7d43c58")
    p.add_argument("--sentry-secret-key", default="4d1a8c03f6e27b95a0c3d8e1f47b2a6c")
    p.add_argument("--bucket", default="lzelvo-setup-dumps")
    p.add_argument("--sa-email", default="crash-upload@lzelvo-setup.iam.gserviceaccount.com")
    p.add_argument("--token-url", default=None,
                   help="expected JWT audience (default: this server's HTTPS token URL)")
    p.add_argument("--scope", default=DEFAULT_SCOPE)
    p.add_argument("--parent-pid", type=int, help="exit when this process is gone")
    p.add_argument("--verbose", action="store_true", help="log every request to stderr")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    args.root = os.path.abspath(args.root)
    try:
        services = Services(args)
    except PortInUse as e:
        sys.stderr.write(
            "local services: port %d (%s) is already in use: another run command, benchmark or "
            "test run holds it; end that program (ss -ltnp 'sport = :%d' names it) and start "
            "again\n" % (e.port, e.name, e.port))
        return EXIT_PORT_IN_USE
    if args.token_url is None:
        args.token_url = "https://%s:%d/oauth2/v4/token" % (LOOPBACK, services.https.port)
    signal.signal(signal.SIGTERM, lambda *_: services.stop())
    signal.signal(signal.SIGINT, lambda *_: services.stop())
    if args.parent_pid:
        threading.Thread(target=watch_parent, args=(args.parent_pid, services), daemon=True).start()
    ports = services.ports()
    threading.Thread(target=lambda: __import__("jwt"), daemon=True).start()
    if args.port_file:
        write_port_file(args.port_file, ports)
    sys.stderr.write("local services: https %d, http %d, control %d, root %s\n"
                     % (ports["https"], ports["http"], ports["control"], args.root))
    sys.stderr.flush()
    while not services.stopped.wait(1.0):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
