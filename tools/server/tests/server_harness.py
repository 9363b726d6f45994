"""Starts velmora-server on a data directory of its own and talks to it through real TLS."""
import http.client
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import tempfile
import time

READY = re.compile(r"^READY https://([^/]+)/ SHA256:([0-9A-F:]{95})$")


class Server:
    def __init__(self, exe, *extra, data_dir=None, settings=None):
        self.own_dir = data_dir is None
        self.data_dir = data_dir or tempfile.mkdtemp(prefix="h-server-test-")
        if settings is not None:
            with open(os.path.join(self.data_dir, "installation.json"), "w") as f:
                json.dump(settings, f, ensure_ascii=False)
        self.proc = subprocess.Popen(
            [exe, "--data-dir", self.data_dir, "--listen", "127.0.0.1", "--port", "0", *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = []
        deadline = time.monotonic() + 60
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("server ended before READY: " + self.proc.stderr.read())
            self.lines.append(line.rstrip("\n"))
            m = READY.match(line.rstrip("\n"))
            if m:
                break
            if time.monotonic() > deadline:
                raise RuntimeError("no READY line")
        self.host = m.group(1)
        self.port = int(self.host.rsplit(":", 1)[1])
        self.fingerprint = m.group(2)
        self.context = ssl.create_default_context(cafile=os.path.join(self.data_dir, "server-cert.pem"))

    def stop(self, remove=True):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        if remove and self.own_dir:
            shutil.rmtree(self.data_dir, ignore_errors=True)

    def connection(self):
        return http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context, timeout=60)


class Client:
    """One browser: its own cookie jar (the session cookie) and the CSRF token the script keeps."""

    def __init__(self, server):
        self.server = server
        self.conn = server.connection()
        self.cookie = None
        self.csrf = None

    def request(self, method, path, body=None, headers=None):
        h = {"Host": self.server.host}
        if self.cookie:
            h["Cookie"] = "velmora_session=" + self.cookie
        h.update(headers or {})
        for attempt in range(2):
            try:
                self.conn.request(method, path, body=body, headers=h)
                r = self.conn.getresponse()
                data = r.read()
                break
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError, ssl.SSLEOFError):
                # The server closes a connection after refusing a request whose body it did not read.
                self.conn.close()
                self.conn = self.server.connection()
                if attempt == 1:
                    raise
        for name, value in r.getheaders():
            if name.lower() == "set-cookie" and value.startswith("velmora_session="):
                self.cookie = value.split(";", 1)[0].split("=", 1)[1]
            if name.lower() == "x-csrf-token":
                self.csrf = value
        if r.getheader("Connection", "").lower() == "close":
            self.conn.close()
            self.conn = self.server.connection()
        return r, data

    def open_session(self):
        r, data = self.request("GET", "/session")
        assert r.status == 200, (r.status, data)
        self.csrf = json.loads(data)["csrfToken"]
        return r

    def call_raw(self, name, *args, csrf=True):
        if self.csrf is None and csrf:
            self.open_session()
        headers = {"Content-Type": "application/json"}
        if csrf:
            headers["X-CSRF-Token"] = self.csrf
        r, data = self.request("POST", "/bridge/" + name, json.dumps(list(args)), headers)
        return r, json.loads(data)

    def call(self, name, *args):
        r, answer = self.call_raw(name, *args)
        if "error" in answer:
            raise CallError(answer["error"], r.status)
        return answer["result"]

    def error_of(self, name, *args):
        r, answer = self.call_raw(name, *args)
        return answer.get("error", "")

    def upload(self, name, content):
        from urllib.parse import quote
        if self.csrf is None:
            self.open_session()
        r, data = self.request("POST", "/upload?name=" + quote(name, safe=""), content,
                               {"Content-Type": "application/octet-stream", "X-CSRF-Token": self.csrf})
        return r, json.loads(data) if data.startswith(b"{") else data

    def close(self):
        self.conn.close()


class CallError(Exception):
    def __init__(self, text, status):
        super().__init__(text)
        self.text = text
        self.status = status
