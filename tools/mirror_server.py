#!/usr/bin/env python3
"""Loopback HTTP mirror of a folder, for tests and the offline demo.

Serves GET and HEAD of the files under --root on one or more loopback addresses, with single and
open byte ranges (206 + Content-Range), 404 for missing files, S3-style path-style list-objects-v2
listings (GET /{bucket}?list-type=2&prefix=...: Key, Size and LastModified per entry, pages of at
most max-keys and at most --max-keys-cap entries, opaque base64 continuation tokens, keys URL-encoded
with encoding-type=url), scripted faults per path and a JSON-lines request log (the raw query
included).

Faults come from a JSON file (--faults, re-read whenever it changes) mapping a URL path to a list
of rules; the first rule that still has uses left applies to a request and uses one:
  {"status": 503, "times": 2}                           answer with that status
  {"redirect": "absolute"|"rooted", "to": "/other/path", "status": 302, "times": 1}
  {"redirect": "relative", "location": "other.grib2"}   Location given verbatim
  {"redirect": "none", "status": 302}                   a redirect without Location
  {"ignore_range": true}                                answer 200 with the whole file
  {"short_body": 100}                                   announce the full length, send 100 bytes fewer
  {"delay_ms": 200}                                     wait before answering
  {"content_range": "bytes 0-9/100"}                    send this Content-Range with a 206
  {"body": "<html>...</html>"}                          answer 200 with this text, whatever the Range
                                                        (also in place of a listing page: with "times"
                                                        it scripts that many pages of a bucket path)
  {"content_range_total": 18446744073709551615}         a 206 whose Content-Range claims this total
  {"hang": true, "seconds": 60}                         accept the request and never answer
  {"continue_only": true, "seconds": 60}                send only "100 Continue" answers, never a final one
"times" absent means every request. A key ending in "*" is a prefix: its rules apply to every path
that begins with the text before the "*" ("*" alone: every path) and has no rule left of its own;
the longest such prefix comes first. A held connection ends when the client closes it or after
"seconds" (default 60). The server binds only to loopback addresses and stops by
itself after --lifetime seconds. On start it prints one JSON line: {"ports": {"127.0.0.1": P, ...}}.
"""
import argparse
import base64
import email.utils
import html
import json
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self, root, faults_path, log_path, max_keys_cap=None):
        self.root = os.path.realpath(root)
        self.max_keys_cap = max_keys_cap
        self.faults_path = faults_path
        self.log_path = log_path
        self.lock = threading.Lock()
        self.rules = {}
        self.used = {}
        self.faults_mtime = None

    def load_faults(self):
        if not self.faults_path:
            return
        try:
            st = os.stat(self.faults_path)
        except OSError:
            return
        key = (st.st_ino, st.st_mtime_ns, st.st_size)
        if key == self.faults_mtime:
            return
        try:
            with open(self.faults_path, encoding="utf-8") as f:
                rules = json.load(f)
        except (OSError, ValueError):
            return
        self.rules = rules
        self.used = {}
        self.faults_mtime = key

    def take_rule(self, path):
        with self.lock:
            self.load_faults()
            prefixes = sorted((k for k in self.rules if k.endswith("*") and path.startswith(k[:-1])),
                              key=len, reverse=True)
            for key in [path] + prefixes:
                for i, rule in enumerate(self.rules.get(key, [])):
                    times = rule.get("times")
                    used = self.used.get((key, i), 0)
                    if times is None or used < times:
                        self.used[(key, i)] = used + 1
                        return rule
        return None

    def log(self, record):
        if not self.log_path:
            return
        line = json.dumps(record, separators=(",", ":")) + "\n"
        with self.lock:
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(line)


def parse_range(header, size):
    """Returns (first, last) inclusive, or None for a header we do not serve, or 'bad'."""
    if not header or not header.startswith("bytes="):
        return None
    spec = header[len("bytes="):].strip()
    if "," in spec or "-" not in spec:
        return None
    a, b = spec.split("-", 1)
    try:
        if a == "":
            n = int(b)
            if n <= 0:
                return "bad"
            return (max(0, size - n), size - 1)
        first = int(a)
        last = int(b) if b else size - 1
    except ValueError:
        return None
    if first >= size or last < first:
        return "bad"
    return (first, min(last, size - 1))


# Continuation tokens are opaque to clients, as the object store's are: the last key of the page
# behind three marker bytes, base64-encoded and padded so that every token holds "+", "/" and "="
# (which a client must percent-encode when it sends the token back).
TOKEN_MARK = b"\xfb\xff\xbf"


def encode_token(last_key):
    raw = TOKEN_MARK + last_key.encode("utf-8")
    raw += b"\x00" * ((1 - len(raw)) % 3)  # a length of 1 (mod 3) ends the text in "=="
    return base64.b64encode(raw).decode("ascii")


def decode_token(token):
    try:
        raw = base64.b64decode(token.encode("ascii"), validate=True)
    except (ValueError, UnicodeEncodeError):
        return None
    if not raw.startswith(TOKEN_MARK):
        return None
    return raw[len(TOKEN_MARK):].rstrip(b"\x00").decode("utf-8", "replace")


def make_handler(state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "velmora-mirror"
        # Headers and body go out in separate writes: with Nagle's algorithm on, the body of a
        # second answer on a kept-alive connection would wait for the client's delayed ACK
        # (40 ms on Linux). Real file servers send without that wait.
        disable_nagle_algorithm = True

        def log_message(self, fmt, *args):  # quiet
            pass

        def _record(self, status, sent):
            state.log({
                "ts": time.time(),
                "host": self.server.server_address[0],
                "method": self.command,
                "path": urllib.parse.urlsplit(self.path).path,
                "query": urllib.parse.urlsplit(self.path).query,
                "range": self.headers.get("Range"),
                "status": status,
                "bytes": sent,
                "client_port": self.client_address[1],
            })

        def _send(self, status, headers, body, head_only, short=0):
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            payload = b"" if head_only else (body[:max(0, len(body) - short)] if short else body)
            # Logged before the headers go out, so a client that has its answer finds the record.
            self._record(status, len(payload))
            self.end_headers()
            if payload:
                try:
                    self.wfile.write(payload)
                except (BrokenPipeError, ConnectionResetError):
                    pass
            if short:
                self.close_connection = True

        def _hold(self, seconds, interim):
            """Keeps the connection without a final answer until the client closes it or the time
            is up; with `interim`, sends "100 Continue" every 0.2 s meanwhile."""
            self._record(100 if interim else None, 0)
            sock = self.connection
            sock.settimeout(0.2)
            deadline = time.monotonic() + seconds
            try:
                while time.monotonic() < deadline:
                    if interim:
                        self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
                        self.wfile.flush()
                    try:
                        if sock.recv(1, socket.MSG_PEEK) == b"":
                            break  # the client gave up
                    except socket.timeout:
                        continue
            except OSError:
                pass
            self.close_connection = True

        def _list_objects(self, folder_rel, query, head_only):
            prefix = query.get("prefix", [""])[0]
            token = query.get("continuation-token", [None])[0]
            url_keys = query.get("encoding-type", [""])[0] == "url"
            try:
                max_keys = int(query.get("max-keys", ["1000"])[0])
            except ValueError:
                return self._send(400, [], b"invalid max-keys", head_only)
            if state.max_keys_cap:
                max_keys = min(max_keys, state.max_keys_cap)
            base = os.path.realpath(os.path.join(state.root, folder_rel))
            if not (base == state.root or base.startswith(state.root + os.sep)) or not os.path.isdir(base):
                return self._send(404, [], b"no such bucket", head_only)
            keys = []
            for dirpath, _, files in os.walk(base):
                for name in files:
                    full = os.path.join(dirpath, name)
                    key = os.path.relpath(full, base).replace(os.sep, "/")
                    if key.startswith(prefix):
                        st = os.stat(full)
                        keys.append((key, st.st_size, st.st_mtime))
            keys.sort()
            start = 0
            if token is not None:
                after = decode_token(token)
                if after is None:
                    return self._send(400, [], b"invalid continuation token", head_only)
                start = next((i for i, k in enumerate(keys) if k[0] > after), len(keys))
            page = keys[start:start + max(max_keys, 0)]
            truncated = start + len(page) < len(keys)

            def text(value):
                return html.escape(urllib.parse.quote(value, safe="/") if url_keys else value)

            parts = ['<?xml version="1.0" encoding="UTF-8"?>',
                     '<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">',
                     f"<Name>{html.escape(folder_rel or 'mirror')}</Name>",
                     f"<Prefix>{text(prefix)}</Prefix>",
                     f"<KeyCount>{len(page)}</KeyCount>",
                     f"<MaxKeys>{max_keys}</MaxKeys>"]
            if url_keys:
                parts.append("<EncodingType>url</EncodingType>")
            if token is not None:
                parts.append(f"<ContinuationToken>{html.escape(token)}</ContinuationToken>")
            parts.append(f"<IsTruncated>{'true' if truncated else 'false'}</IsTruncated>")
            for key, size, mtime in page:
                modified = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(mtime)) + f".{int(mtime * 1000) % 1000:03d}Z"
                parts.append(f"<Contents><Key>{text(key)}</Key><LastModified>{modified}</LastModified>"
                             f"<Size>{size}</Size><StorageClass>STANDARD</StorageClass></Contents>")
            if truncated:
                parts.append(f"<NextContinuationToken>{html.escape(encode_token(page[-1][0]))}</NextContinuationToken>")
            parts.append("</ListBucketResult>")
            body = "".join(parts).encode("utf-8")
            self._send(200, [("Content-Type", "application/xml")], body, head_only)

        def _serve(self, head_only):
            url = urllib.parse.urlsplit(self.path)
            path = urllib.parse.unquote(url.path)
            query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            rule = state.take_rule(path)
            if rule and "delay_ms" in rule:
                time.sleep(rule["delay_ms"] / 1000.0)
            if rule and (rule.get("hang") or rule.get("continue_only")):
                return self._hold(float(rule.get("seconds", 60)), bool(rule.get("continue_only")))
            if rule and "body" in rule:
                return self._send(200, [("Content-Type", "text/html")], rule["body"].encode("utf-8"), head_only)
            if rule and "status" in rule and "redirect" not in rule:
                return self._send(int(rule["status"]), [], b"scripted failure", head_only)
            if rule and "redirect" in rule:
                status = int(rule.get("status", 302))
                kind = rule["redirect"]
                to = rule.get("to", path)
                headers = []
                if kind == "absolute":
                    host, port = self.server.server_address[:2]
                    headers.append(("Location", f"http://{host}:{port}{to}"))
                elif kind == "rooted":
                    headers.append(("Location", to))
                elif kind == "relative":
                    headers.append(("Location", rule["location"]))
                return self._send(status, headers, b"", head_only)
            if query.get("list-type", [""])[0] == "2":
                return self._list_objects(path.strip("/"), query, head_only)
            full = os.path.realpath(os.path.join(state.root, path.lstrip("/")))
            if not full.startswith(state.root + os.sep) or not os.path.isfile(full):
                return self._send(404, [], b"not found", head_only)
            size = os.path.getsize(full)
            short = int(rule.get("short_body", 0)) if rule else 0
            ignore_range = bool(rule and rule.get("ignore_range"))
            rng = None if ignore_range else parse_range(self.headers.get("Range"), size)
            common = [("Accept-Ranges", "bytes"),
                      ("Last-Modified", email.utils.formatdate(os.path.getmtime(full), usegmt=True))]
            if rng == "bad":
                return self._send(416, [("Content-Range", f"bytes */{size}")], b"", head_only)
            first, last = rng if rng else (0, size - 1)
            with open(full, "rb") as f:
                f.seek(first)
                body = f.read(max(0, last - first + 1))
            if rng:
                content_range = rule.get("content_range") if rule else None
                total = rule.get("content_range_total", size) if rule else size
                headers = common + [("Content-Range", content_range or f"bytes {first}-{last}/{total}")]
                return self._send(206, headers, body, head_only, short)
            return self._send(200, common, body, head_only, short)

        def do_GET(self):
            self._serve(False)

        def do_HEAD(self):
            self._serve(True)

    return Handler


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", required=True, help="folder to serve")
    ap.add_argument("--host", action="append", default=None,
                    help="loopback address to bind (repeatable; default 127.0.0.1)")
    ap.add_argument("--port", type=int, default=0, help="port (0: any free port, per address)")
    ap.add_argument("--faults", help="JSON file of scripted faults per path")
    ap.add_argument("--log", help="JSON-lines request log")
    ap.add_argument("--lifetime", type=float, default=600.0, help="seconds before the server stops itself")
    ap.add_argument("--max-keys-cap", type=int, default=None,
                    help="entries per listing page at most, whatever max-keys a client asks for")
    args = ap.parse_args()
    hosts = args.host or ["127.0.0.1"]
    for h in hosts:
        if not h.startswith("127."):
            ap.error(f"refusing to bind non-loopback address {h}")
    state = State(args.root, args.faults, args.log, args.max_keys_cap)
    servers = []
    class Server(ThreadingHTTPServer):
        request_queue_size = 128  # parallel ranged clients must not overflow the listen backlog

    for h in hosts:
        srv = Server((h, args.port), make_handler(state))
        srv.daemon_threads = True
        servers.append(srv)
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    print(json.dumps({"ports": {s.server_address[0]: s.server_address[1] for s in servers}}), flush=True)
    deadline = time.monotonic() + args.lifetime
    try:
        while time.monotonic() < deadline:
            time.sleep(min(0.5, max(0.0, deadline - time.monotonic())))
    except KeyboardInterrupt:
        pass
    for s in servers:
        s.shutdown()
        s.server_close()


if __name__ == "__main__":
    main()
