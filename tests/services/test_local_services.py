"""Tests of the local services' trickier parts: byte ranges, faults, the
token and storage checks and the error-tracking store's authentication."""

import base64
import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

import jwt
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

import local_services as ls

HERE = os.path.dirname(os.path.abspath(__file__))
SCOPE = ls.DEFAULT_SCOPE
EMAIL = "crash-upload@example.iam.gserviceaccount.com"
PUBLIC_KEY = "0123456789abcdef0123456789abcdef"
SECRET_KEY = "fedcba9876543210fedcba9876543210"
BUCKET = "dumps-bucket"


def make_pki():
    pki = os.environ.get("LZ_PKI_DIR")
    if pki and os.path.exists(os.path.join(pki, "sa_key.pem")):
        return pki, None
    made = tempfile.mkdtemp(prefix="lz_services_pki_")
    subprocess.run(["bash", os.path.join(HERE, "..", "..", "scripts", "local_pki.sh"), made],
                   check=True)
    return made, made


class ServicesCase(unittest.TestCase):
    """Runs one server in this process for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.pki, cls.own_pki = make_pki()
        cls.root = tempfile.mkdtemp(prefix="lz_services_root_")
        args = ls.parse_args(["--pki", cls.pki, "--root", cls.root,
                              "--sentry-public-key", PUBLIC_KEY, "--sentry-secret-key", SECRET_KEY,
                              "--bucket", BUCKET, "--sa-email", EMAIL,
                              "--token-url", "https://127.0.0.1:1/oauth2/v4/token"])
        cls.services = ls.Services(args)
        cls.token_url = args.token_url
        cls.tls = ssl.create_default_context(cafile=os.path.join(cls.pki, "ca.pem"))
        with open(os.path.join(cls.pki, "sa_key.pem"), "rb") as f:
            cls.sa_key = f.read()
        cls.data = bytes(range(256)) * 4096  # 1 MiB
        with open(os.path.join(cls.root, "data.bin"), "wb") as f:
            f.write(cls.data)

    @classmethod
    def tearDownClass(cls):
        cls.services.set_network_down(True)
        cls.services.control.close()
        shutil.rmtree(cls.root, ignore_errors=True)
        if cls.own_pki:
            shutil.rmtree(cls.own_pki, ignore_errors=True)

    def setUp(self):
        self.services.state.clear_faults()
        with self.services.state.lock:
            self.services.state.requests = []

    def connect(self, listener="https", timeout=10):
        if listener == "https":
            return http.client.HTTPSConnection("127.0.0.1", self.services.https.port,
                                               context=self.tls, timeout=timeout)
        return http.client.HTTPConnection("127.0.0.1", self.services.http.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, listener="https"):
        """(status, headers, body); body None when the connection was cut."""
        conn = self.connect(listener)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            response = conn.getresponse()
            try:
                data = response.read()
            except (http.client.IncompleteRead, ConnectionError, ssl.SSLError):
                data = None
            return response.status, response, data
        finally:
            conn.close()

    def fault(self, **spec):
        return self.services.state.add_fault(spec)


class RangeTest(ServicesCase):
    def test_parse_range_table(self):
        size = 1000
        cases = [
            (None, None),
            ("bytes=0-", (0, 999)),
            ("bytes=10-19", (10, 19)),
            ("bytes=990-5000", (990, 999)),
            ("bytes=-100", (900, 999)),
            ("bytes=-5000", (0, 999)),
            ("bytes=999-", (999, 999)),
            ("bytes=1000-", "unsatisfiable"),
            ("bytes=-0", "unsatisfiable"),
            ("bytes=20-10", None),
            ("bytes=0-1,5-6", None),
            ("items=0-1", None),
            ("bytes=a-", None),
            ("bytes=", None),
        ]
        for header, expected in cases:
            with self.subTest(header=header):
                self.assertEqual(ls.parse_range(header, size), expected)
        self.assertEqual(ls.parse_range("bytes=0-", 0), "unsatisfiable")

    def test_ranges_over_both_listeners(self):
        for listener in ("https", "http"):
            with self.subTest(listener=listener):
                status, response, body = self.request("GET", "/data.bin",
                                                      headers={"Range": "bytes=1000-"},
                                                      listener=listener)
                self.assertEqual(status, 206)
                self.assertEqual(body, self.data[1000:])
                self.assertEqual(response.getheader("Content-Range"),
                                 "bytes 1000-%d/%d" % (len(self.data) - 1, len(self.data)))
                status, response, body = self.request("GET", "/data.bin",
                                                      headers={"Range": "bytes=5-9"},
                                                      listener=listener)
                self.assertEqual((status, body), (206, self.data[5:10]))

    def test_unsatisfiable_range(self):
        status, response, body = self.request("GET", "/data.bin",
                                              headers={"Range": "bytes=%d-" % len(self.data)})
        self.assertEqual(status, 416)
        self.assertEqual(response.getheader("Content-Range"), "bytes */%d" % len(self.data))

    def test_if_range_honours_only_the_current_validator(self):
        status, response, body = self.request("GET", "/data.bin")
        self.assertEqual((status, body), (200, self.data))
        etag = response.getheader("ETag")
        modified = response.getheader("Last-Modified")
        self.assertTrue(etag and modified)
        cases = [(etag, 206), (modified, 206), ('"stale"', 200),
                 ("Mon, 01 Jan 2001 00:00:00 GMT", 200)]
        for validator, expected in cases:
            with self.subTest(validator=validator):
                status, _, body = self.request("GET", "/data.bin",
                                               headers={"Range": "bytes=100-", "If-Range": validator})
                self.assertEqual(status, expected)
                self.assertEqual(body, self.data[100:] if expected == 206 else self.data)

    def test_missing_file_and_escape_attempts_are_404(self):
        for path in ("/nope.bin", "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/data.bin%00"):
            with self.subTest(path=path):
                self.assertEqual(self.request("GET", path)[0], 404)

    def test_defaults_for_site_licence_and_game_list(self):
        self.assertEqual(self.request("GET", "/")[0], 200)
        self.assertIn(b"<html", self.request("GET", "/pages/eula", listener="https")[2])
        status, _, body = self.request("GET", "/launcher/production", listener="http")
        self.assertEqual(status, 200)
        self.assertIn("games", json.loads(body))


class FaultTest(ServicesCase):
    def test_drop_once_then_whole(self):
        self.fault(kind="drop", path="/data", after_bytes=1000)
        status, _, body = self.request("GET", "/data.bin")
        self.assertEqual(status, 200)
        self.assertIsNone(body)  # cut short: the declared length never arrives
        self.assertEqual(self.request("GET", "/data.bin")[2], self.data)

    def test_drop_always_cuts_every_response_at_the_same_count(self):
        self.fault(kind="drop", path="/data", after_bytes=5000, count="always")
        for offset in (0, 5000, 10000):
            conn = self.connect("http")
            conn.request("GET", "/data.bin", headers={"Range": "bytes=%d-" % offset})
            response = conn.getresponse()
            received = b""
            try:
                while True:
                    chunk = response.read1(65536)
                    if not chunk:
                        break
                    received += chunk
            except (http.client.IncompleteRead, ConnectionError):
                pass
            conn.close()
            self.assertEqual(received, self.data[offset:offset + 5000])

    def test_count_and_scope(self):
        self.fault(kind="status", status=404, path="/data", count=2, listener="http")
        self.assertEqual(self.request("GET", "/data.bin", listener="https")[0], 200)
        self.assertEqual(self.request("GET", "/data.bin", listener="http")[0], 404)
        self.assertEqual(self.request("GET", "/data.bin", listener="http")[0], 404)
        self.assertEqual(self.request("GET", "/data.bin", listener="http")[0], 200)
        self.assertEqual(len(self.services.state.requests), 4)  # faulted ones are recorded too

    def test_skip_lets_the_first_responses_pass_and_reset_answers_nothing(self):
        # Two faults of one kind: the skipped one applies once the first is used up.
        self.fault(kind="drop", path="/data", after_bytes=10)
        self.fault(kind="drop", path="/data", after_bytes=20, skip=1)
        self.fault(kind="reset", path="/data", skip=2)
        first = self.request("GET", "/data.bin")
        second = self.request("GET", "/data.bin")
        self.assertEqual((first[0], first[2]), (200, None))
        self.assertEqual((second[0], second[2]), (200, None))
        with self.assertRaises((ConnectionError, http.client.RemoteDisconnected, ssl.SSLError)):
            self.request("GET", "/data.bin")
        self.assertEqual(self.request("GET", "/data.bin")[2], self.data)
        self.assertEqual(len(self.services.state.requests), 4)

    def test_content_faults(self):
        cases = [
            ({"kind": "status", "status": 500}, 500, lambda b: b"<html" in b),
            ({"kind": "html_error"}, 200, lambda b: b"<html" in b and b != self.data),
            ({"kind": "oversized", "extra_bytes": 10}, 200,
             lambda b: b == self.data + b"X" * 10),
            ({"kind": "slow", "bytes_per_second": 4 << 20}, 200, lambda b: b == self.data),
        ]
        for spec, status, check in cases:
            with self.subTest(kind=spec["kind"]):
                self.fault(path="/data.bin", **spec)
                got_status, _, body = self.request("GET", "/data.bin")
                self.assertEqual(got_status, status)
                self.assertTrue(check(body))

    def test_undeclared_surplus_follows_the_body(self):
        self.fault(kind="oversized", path="/data.bin", extra_bytes=7, declared=False)
        sock = socket.create_connection(("127.0.0.1", self.services.http.port), timeout=10)
        sock.sendall(b"GET /data.bin HTTP/1.1\r\nHost: x\r\n\r\n")
        raw = b""
        while True:
            chunk = sock.recv(1 << 16)
            if not chunk:
                break
            raw += chunk
        sock.close()
        head, _, body = raw.partition(b"\r\n\r\n")
        self.assertIn(b"Content-Length: %d" % len(self.data), head)
        self.assertEqual(body, self.data + b"X" * 7)

    def test_range_faults(self):
        self.fault(kind="ignore_range", path="/data.bin")
        status, _, body = self.request("GET", "/data.bin", headers={"Range": "bytes=100-"})
        self.assertEqual((status, body), (200, self.data))

        for requested, claimed in (("bytes=100-", "bytes 0-"), ("bytes=0-9", "bytes 1-10/")):
            with self.subTest(requested=requested):
                self.fault(kind="wrong_content_range", path="/data.bin")
                status, response, body = self.request("GET", "/data.bin",
                                                      headers={"Range": requested})
                self.assertEqual(status, 206)
                self.assertTrue(response.getheader("Content-Range").startswith(claimed))
                start = int(requested[6:].split("-")[0])
                self.assertEqual(body[:10], self.data[start:start + 10])

    def test_stall_holds_the_body_until_cleared(self):
        self.fault(kind="stall", path="/data.bin", then="continue")
        conn = self.connect("http")
        conn.request("GET", "/data.bin")
        response = conn.getresponse()  # headers arrive
        self.assertEqual(response.status, 200)
        result = {}

        def read():
            result["body"] = response.read()

        reader = threading.Thread(target=read)
        reader.start()
        reader.join(0.5)
        self.assertTrue(reader.is_alive())
        self.services.state.clear_faults()
        reader.join(10)
        self.assertEqual(result.get("body"), self.data)
        conn.close()

    def test_stall_with_seconds_closes(self):
        self.fault(kind="stall", path="/data.bin", seconds=0.2)
        status, _, body = self.request("GET", "/data.bin")
        self.assertEqual(status, 200)
        self.assertIsNone(body)

    def test_invalid_faults_are_refused(self):
        for spec in ({"kind": "bogus"}, {"kind": "drop", "count": 0},
                     {"kind": "slow", "bytes_per_second": 0}, {"kind": "status", "status": 999},
                     {"kind": "drop", "listener": "ftp"}, {"kind": "drop", "skip": -1},
                     ["drop"]):
            with self.subTest(spec=spec):
                with self.assertRaises(ls.FaultError):
                    ls.Fault(1, spec)

    def test_network_down_refuses_then_reopens_the_same_ports(self):
        ports = (self.services.https.port, self.services.http.port)
        self.services.set_network_down(True)
        try:
            for port in ports:
                with self.assertRaises(ConnectionRefusedError):
                    socket.create_connection(("127.0.0.1", port), timeout=5).close()
            control = http.client.HTTPConnection("127.0.0.1", self.services.control.port, timeout=5)
            control.request("GET", "/network")
            self.assertEqual(json.loads(control.getresponse().read()), {"down": True})
            control.close()
        finally:
            self.services.set_network_down(False)
        self.assertEqual((self.services.https.port, self.services.http.port), ports)
        self.assertEqual(self.request("GET", "/data.bin")[2], self.data)

    def test_network_down_cuts_an_open_transfer(self):
        self.fault(kind="slow", path="/data.bin", bytes_per_second=100000)
        conn = self.connect("http")
        conn.request("GET", "/data.bin")
        response = conn.getresponse()
        response.read1(1000)
        self.services.set_network_down(True)
        try:
            with self.assertRaises((http.client.IncompleteRead, ConnectionError)):
                response.read()
        finally:
            conn.close()
            self.services.set_network_down(False)


class AuthTest(ServicesCase):
    def assertion(self, key=None, **overrides):
        now = int(time.time())
        claims = {"aud": self.token_url, "exp": now + 3500, "iat": now, "iss": EMAIL,
                  "scope": SCOPE}
        claims.update(overrides)
        claims = {k: v for k, v in claims.items() if v is not None}
        return jwt.encode(claims, key or self.sa_key, algorithm="RS256")

    def token_request(self, assertion, grant=ls.JWT_GRANT_TYPE):
        body = "grant_type=%s&assertion=%s" % (urllib.parse.quote(grant, safe=""), assertion)
        status, _, data = self.request("POST", "/oauth2/v4/token", body=body.encode(), headers={
            "Content-Type": "application/x-www-form-urlencoded"})
        return status, json.loads(data)

    def test_token_then_upload_then_download(self):
        status, answer = self.token_request(self.assertion())
        self.assertEqual(status, 200)
        self.assertEqual((answer["token_type"], answer["expires_in"]), ("Bearer", 3500))
        dump = bytes(range(256)) * 3
        status, _, data = self.request(
            "POST", "/v0/b/%s/o/1a2b.dmp" % BUCKET, body=dump,
            headers={"Authorization": "Bearer " + answer["access_token"],
                     "Content-Type": "application/octet-stream"})
        self.assertEqual(status, 200)
        stored = json.loads(data)
        self.assertEqual((stored["name"], stored["bucket"]), ("1a2b.dmp", BUCKET))
        url = "/v0/b/%s/o/1a2b.dmp?alt=media&token=%s" % (BUCKET, stored["downloadTokens"])
        self.assertEqual(self.request("GET", url)[2], dump)
        self.assertEqual(self.request("GET", url.replace("token=", "token=x"))[0], 403)
        record = self.services.state.requests[1]
        self.assertEqual(record["body_encoding"], "base64")
        self.assertEqual(base64.b64decode(record["body"]), dump)

    def test_bad_assertions(self):
        other_key = rsa.generate_private_key(public_exponent=65537, key_size=2048).private_bytes(
            serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
            serialization.NoEncryption())
        now = int(time.time())
        cases = [
            ("other key", self.assertion(key=other_key), 401, "invalid_client"),
            ("audience", self.assertion(aud="https://elsewhere/token"), 400, "invalid_grant"),
            ("issuer", self.assertion(iss="someone@else"), 400, "invalid_grant"),
            ("scope", self.assertion(scope="https://x/auth/other"), 400, "invalid_scope"),
            ("lifetime", self.assertion(exp=now + 3600), 400, "invalid_grant"),
            ("expired", self.assertion(iat=now - 4000, exp=now - 500), 400, "invalid_grant"),
            ("no iat", self.assertion(iat=None), 400, "invalid_grant"),
            ("garbage", "not.a.jwt", 400, "invalid_grant"),
            ("tampered", self.assertion()[:-4] + "AAAA", 401, "invalid_client"),
        ]
        for name, assertion, status, error in cases:
            with self.subTest(name):
                self.assertEqual(self.token_request(assertion)[0], status)
                self.assertEqual(self.token_request(assertion)[1]["error"], error)
        self.assertEqual(self.token_request(self.assertion(), grant="password"),
                         (400, self.token_request(self.assertion(), grant="password")[1]))

    def test_upload_needs_an_issued_token_and_the_bucket(self):
        _, answer = self.token_request(self.assertion())
        good = "Bearer " + answer["access_token"]
        cases = [({}, BUCKET, 401), ({"Authorization": "Bearer made-up"}, BUCKET, 401),
                 ({"Authorization": good}, "other-bucket", 404),
                 ({"Authorization": good}, BUCKET, 200)]
        for headers, bucket, status in cases:
            with self.subTest(headers=headers, bucket=bucket):
                self.assertEqual(self.request("POST", "/v0/b/%s/o/x.dmp" % bucket, body=b"d",
                                              headers=headers)[0], status)

    def test_sentry_store_checks_the_auth_header(self):
        def auth(version="7", key=PUBLIC_KEY, secret=SECRET_KEY):
            return ("Sentry sentry_version=%s,sentry_timestamp=1,sentry_key=%s,sentry_secret=%s,"
                    "sentry_client=launcherzelvo-setup/1.0" % (version, key, secret))
        event = json.dumps({"event_id": "ab" * 16}).encode()
        cases = [(auth(), event, 200), (auth(version="6"), event, 403), (auth(key="0" * 32), event, 403),
                 (auth(secret="0" * 32), event, 403), (None, event, 403), (auth(), b"{no json", 400)]
        for header, body, status in cases:
            with self.subTest(header=header, body=body):
                headers = {"Content-Type": "application/json"}
                if header:
                    headers["X-Sentry-Auth"] = header
                got, _, data = self.request("POST", "/api/50/store/", body=body, headers=headers)
                self.assertEqual(got, status)
                if status == 200:
                    self.assertEqual(json.loads(data), {"id": "ab" * 16})


class TakenPort(unittest.TestCase):
    def test_a_taken_port_ends_the_server_with_one_line_naming_it(self):
        pki, own_pki = make_pki()
        root = tempfile.mkdtemp(prefix="lz_services_root_")
        holder = socket.socket()
        try:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            port = holder.getsockname()[1]
            result = subprocess.run(
                ["/usr/bin/python3", os.path.join(HERE, "local_services.py"), "--pki", pki,
                 "--root", root, "--http-port", str(port)],
                capture_output=True, text=True, timeout=60)
        finally:
            holder.close()
            shutil.rmtree(root, ignore_errors=True)
            if own_pki:
                shutil.rmtree(own_pki, ignore_errors=True)
        self.assertEqual(result.returncode, ls.EXIT_PORT_IN_USE, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("port %d (http) is already in use" % port, lines[0])


if __name__ == "__main__":
    unittest.main()
