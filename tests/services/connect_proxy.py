#!/usr/bin/python3
"""A small forwarding HTTP proxy on 127.0.0.1 for the tests that check a
setup reaches its services through the user's proxy.

    connect_proxy.py --log FILE --port-file FILE [--port N]

It serves CONNECT tunnels (HTTPS) and plain-HTTP requests given with an
absolute URL, and appends each request line it receives ("CONNECT
127.0.0.1:27443 HTTP/1.1", "GET http://127.0.0.1:27480/... HTTP/1.1") to the
log, one line each, before forwarding. The port it listens on (a free one
unless --port is given) is written to the port file once it accepts
connections. Only the standard library; ends on SIGTERM or SIGINT.
"""

import argparse
import os
import select
import signal
import socket
import socketserver
import sys
import threading
import urllib.parse

LOOPBACK = "127.0.0.1"
HEADER_LIMIT = 64 * 1024


def relay(a, b):
    """Copies both ways between two sockets until either side closes."""
    sockets = [a, b]
    try:
        while True:
            ready, _, _ = select.select(sockets, [], [], 300)
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        client = self.request
        head = b""
        while b"\r\n\r\n" not in head:
            data = client.recv(4096)
            if not data:
                return
            head += data
            if len(head) > HEADER_LIMIT:
                return
        head, rest = head.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        request_line = lines[0]
        self.server.log(request_line)
        parts = request_line.split(" ")
        if len(parts) != 3:
            client.sendall(b"HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n")
            return
        method, target, version = parts
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            try:
                upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=30)
            except (OSError, ValueError):
                client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n")
                return
            with upstream:
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                if rest:
                    upstream.sendall(rest)
                relay(client, upstream)
            return
        url = urllib.parse.urlsplit(target)
        if url.scheme != "http" or not url.hostname:
            client.sendall(b"HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n")
            return
        path = url.path or "/"
        if url.query:
            path += "?" + url.query
        # One request a connection: the origin sees a plain request that
        # closes the connection after its answer.
        headers = [h for h in lines[1:]
                   if h.split(":", 1)[0].strip().lower() not in ("connection", "proxy-connection",
                                                                 "keep-alive")]
        forwarded = "\r\n".join(["%s %s %s" % (method, path, version)] + headers +
                                ["Connection: close", "", ""]).encode("latin-1")
        try:
            upstream = socket.create_connection((url.hostname, url.port or 80), timeout=30)
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n")
            return
        with upstream:
            upstream.sendall(forwarded + rest)
            relay(client, upstream)


class Proxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, log_path):
        super().__init__((LOOPBACK, port), Handler)
        self.log_path = log_path
        self.log_lock = threading.Lock()

    def log(self, line):
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(line + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    proxy = Proxy(args.port, args.log)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=proxy.shutdown).start())
    signal.signal(signal.SIGINT, lambda *_: threading.Thread(target=proxy.shutdown).start())
    temp = args.port_file + ".tmp"
    with open(temp, "w", encoding="utf-8") as f:
        f.write("%d\n" % proxy.server_address[1])
    os.replace(temp, args.port_file)
    proxy.serve_forever()
    proxy.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
