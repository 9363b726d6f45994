#!/usr/bin/python3
"""The team server killed with SIGKILL at unlucky moments and started again on the same data.

Several browsers (the administrator and two staff accounts) write records, an upload is under way
or staged, a download is prepared but not fetched, and then the process is killed without warning.
Every restart must: start, find the database intact, hold every write that was answered, have
nothing left in the staging folder, show the same certificate, and refuse the sessions of before
(sessions live in memory only, so a restart ends them all).

  server_crash_loop_test.py VELMORA_SERVER_EXE [rounds]
"""
import hashlib
import http.client
import json
import os
import random
import shutil
import signal
import sqlite3
import ssl
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_harness import CallError, Client, Server  # noqa: E402
from server_tls_test import sign_in_admin  # noqa: E402
from server_files_test import staged_files  # noqa: E402

STALE = "请求已失效，请刷新页面"
STAFF = (("crash_staff_甲", "pass1234"), ("crash_staff_乙", "pass5678"))
LONG_NAME = "华东区域二〇二五年第三季度设备采购与安装工程客户"
# Kill points: while records are being written, with an upload's body half sent, and with a
# download written to the staging folder but not yet fetched.
KILL_POINTS = ("writes", "upload", "download")
CONNECTION_LOST = (OSError, http.client.HTTPException, ssl.SSLError, ValueError)


class Failure(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


class Writer(threading.Thread):
    """One browser saving customers until the server goes away; remembers the answered saves."""

    def __init__(self, server, sign_in, tag):
        super().__init__(daemon=True)
        self.client = Client(server)
        self.sign_in = sign_in
        self.tag = tag
        self.acknowledged = []
        self.refusal = None  # a save the running server refused: a fault, not the kill
        self.first_answer = threading.Event()

    def run(self):
        try:
            self.sign_in(self.client)
            n = 0
            while True:
                name = "%s-%s-%d" % (LONG_NAME, self.tag, n)
                self.client.call("SaveCustomer", {"id": 0, "name": name})
                self.acknowledged.append(name)
                self.first_answer.set()
                n += 1
        except CONNECTION_LOST:
            pass  # the kill
        except CallError as e:
            self.refusal = e.text
        finally:
            self.first_answer.set()


def half_sent_upload(server, client, size):
    """Sends the headers and half the body of an upload, leaving the connection open."""
    conn = server.connection()
    conn.putrequest("POST", "/upload?name=half.bin", skip_host=True)
    conn.putheader("Host", server.host)
    conn.putheader("Cookie", "velmora_session=" + client.cookie)
    conn.putheader("X-CSRF-Token", client.csrf)
    conn.putheader("Content-Type", "application/octet-stream")
    conn.putheader("Content-Length", str(size))
    conn.endheaders()
    chunk = b"\x5a" * 65536
    for _ in range(size // 2 // len(chunk)):
        conn.send(chunk)
    return conn


def wait_for_staged(data_dir, minimum_bytes):
    """Waits (by polling, bounded by the file growing) until a staged file holds minimum_bytes."""
    for _ in range(1000):
        sizes = [os.path.getsize(f) for f in staged_files(data_dir) if os.path.exists(f)]
        if sizes and max(sizes) >= minimum_bytes:
            return
        threading.Event().wait(0.01)
    raise Failure("the half-sent upload never reached the staging folder")


class CrashLoop:
    def __init__(self, exe, rounds, seed):
        self.exe = exe
        self.rounds = rounds
        self.random = random.Random(seed)
        self.data_dir = tempfile.mkdtemp(prefix="h-server-crash-")
        with open(os.path.join(self.data_dir, "installation.json"), "w") as f:
            json.dump({"backupPassphrase": "崩溃测试自己的备份密码-8Kp"}, f, ensure_ascii=False)
        self.acknowledged = set()
        self.users_made = set()
        self.admin_password = None
        self.fingerprint = None
        self.certificate = None

    def start(self):
        server = Server(self.exe, "--upload-limit-mb", "8", data_dir=self.data_dir)
        if self.admin_password:
            server.admin_password = self.admin_password
        return server

    def sign_in_admin(self, client):
        sign_in_admin(client)
        self.admin_password = getattr(client.server, "admin_password", None) or self.admin_password

    def sign_in_staff(self, index):
        username, password = STAFF[index]

        def sign_in(client):
            client.call("Login", username, password)
        return sign_in

    def check_after_restart(self, server, old_sessions, round_no):
        where = "round %d: " % round_no
        expect(staged_files(self.data_dir) == [], where + "staging folder not emptied: %r" % staged_files(self.data_dir))
        expect(server.fingerprint == self.fingerprint, where + "fingerprint changed")
        with open(os.path.join(self.data_dir, "server-cert.pem"), "rb") as f:
            cert = f.read()
        with open(os.path.join(self.data_dir, "server-key.pem"), "rb") as f:
            key = hashlib.sha256(f.read()).hexdigest()
        expect((cert, key) == self.certificate, where + "certificate or key files changed")

        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.data_dir, "velmora.db"), uri=True)
        try:
            expect(db.execute("PRAGMA integrity_check").fetchall() == [("ok",)], where + "integrity_check failed")
            names = {row[0] for row in db.execute("SELECT name FROM customer WHERE is_delete = 0")}
        finally:
            db.close()
        missing = self.acknowledged - names
        expect(not missing, where + "%d answered saves missing, e.g. %r" % (len(missing), sorted(missing)[:3]))

        for client in old_sessions:
            # The same browser, cookie and CSRF token, reaching the new process (a new port).
            client.conn.close()
            client.server = server
            client.conn = server.connection()
            r, answer = client.call_raw("CurrentUserInfo")
            expect((r.status, answer) == (403, {"error": STALE}),
                   where + "a session of before the kill still answers: %r" % ((r.status, answer),))

    def prepare_kill_point(self, server, point, admin):
        """Leaves the server at the kill point; answers what must not survive it."""
        if point == "upload":
            # A finished upload the session has not used yet, and one whose body is half sent.
            r, answer = admin.upload("已上传未使用.txt", ("未使用的上传\n" * 500).encode())
            expect(r.status == 200, "upload refused: %r" % (answer,))
            size = 4 << 20
            held = half_sent_upload(server, admin, size)
            wait_for_staged(self.data_dir, size // 4)
            return held
        if point == "download":
            op, args = self.random.choice((("ExportCustomers", ("download:客户清单.xlsx",)),
                                           ("CreateBackup", ("download:",))))
            if self.random.random() < 0.5:
                # Offered and not fetched yet.
                r, answer = admin.call_raw(op, *args)
                expect("download" in answer, "%s gave no download: %r" % (op, answer))
                return answer["download"]
            # Still being written when the kill comes (or, on a fast day, just offered).
            preparing = Client(server)
            preparing.operation = op
            preparing.cookie, preparing.csrf = admin.cookie, admin.csrf
            preparing.answered = threading.Event()

            def prepare():
                self.ignore_kill(preparing.call_raw, op, *args)
                preparing.answered.set()
            threading.Thread(target=prepare, daemon=True).start()
            for _ in range(1000):
                if staged_files(self.data_dir):
                    break
                threading.Event().wait(0.005)
            return preparing
        return None

    @staticmethod
    def ignore_kill(call, *args):
        try:
            call(*args)
        except CONNECTION_LOST:
            pass

    def round(self, round_no):
        server = self.start()
        try:
            if self.fingerprint is None:
                self.fingerprint = server.fingerprint
                with open(os.path.join(self.data_dir, "server-cert.pem"), "rb") as f:
                    cert = f.read()
                with open(os.path.join(self.data_dir, "server-key.pem"), "rb") as f:
                    self.certificate = (cert, hashlib.sha256(f.read()).hexdigest())
            else:
                self.check_after_restart(server, self.old_sessions, round_no)
            for c in self.old_sessions:
                c.close()

            admin = Client(server)
            self.sign_in_admin(admin)
            for username, password in STAFF:
                if username not in self.users_made:
                    admin.call("CreateUser", username, password, "staff")
                    self.users_made.add(username)
            writers = [Writer(server, self.sign_in_admin, "管理员%d" % round_no)] + [
                Writer(server, self.sign_in_staff(i), "员工%d-%d" % (i, round_no)) for i in range(len(STAFF))]
            for w in writers:
                w.start()
            for w in writers:
                w.first_answer.wait(60)
            point = KILL_POINTS[round_no % len(KILL_POINTS)]
            held = self.prepare_kill_point(server, point, admin)
            if point != "writes":
                expect(staged_files(self.data_dir) != [], "round %d: nothing staged before the kill" % round_no)
            # Let the writers run on for a random moment, then kill in the middle of whatever runs.
            if isinstance(held, Client):
                pass  # the file is being written now: no time to lose
            elif point == "download":
                threading.Event().wait(self.random.uniform(0.0, 0.1))
            else:
                threading.Event().wait(self.random.uniform(0.05, 0.6))
            what = point
            if isinstance(held, Client):
                what += " (%s %s)" % (held.operation, "answered" if held.answered.is_set() else "still being written")
            server.proc.send_signal(signal.SIGKILL)
            server.proc.wait()
            for w in writers:
                w.join(60)
                expect(not w.is_alive(), "a writer did not notice the kill")
                expect(w.refusal is None, "round %d: a save was refused: %s" % (round_no, w.refusal))
            if isinstance(held, (http.client.HTTPConnection, Client)):
                held.close()
            written = sum(len(w.acknowledged) for w in writers)
            expect(written > 0, "round %d: no save was answered" % round_no)
            for w in writers:
                self.acknowledged.update(w.acknowledged)
            self.old_sessions = [admin] + [w.client for w in writers]
            print("round %d: killed during %s after %d answered saves" % (round_no, what, written), flush=True)
        finally:
            server.stop(remove=False)

    def run(self):
        self.old_sessions = []
        try:
            for n in range(self.rounds):
                self.round(n)
            # The last kill is checked by one more start.
            server = self.start()
            try:
                self.check_after_restart(server, self.old_sessions, self.rounds)
                admin = Client(server)
                self.sign_in_admin(admin)
                listed = admin.call("ListCustomers", {"page": 1, "pageSize": 20})
                expect(listed["total"] >= len(self.acknowledged), "the ledger lists fewer customers than were saved")
                admin.close()
            finally:
                server.stop(remove=False)
            for c in self.old_sessions:
                c.close()
        finally:
            shutil.rmtree(self.data_dir, ignore_errors=True)
        print("%d kills survived, %d answered saves all present" % (self.rounds, len(self.acknowledged)))


def main():
    exe = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    seed = int(os.environ.get("VELMORA_CRASH_SEED", random.SystemRandom().randrange(1 << 30)))
    print("seed %d (VELMORA_CRASH_SEED repeats it)" % seed, flush=True)
    try:
        CrashLoop(exe, rounds, seed).run()
    except (Failure, CallError) as e:
        print("FAIL: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
