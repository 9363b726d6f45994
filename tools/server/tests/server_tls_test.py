#!/usr/bin/python3
"""The team server through real TLS, as browsers on the network reach it.

  server_tls_test.py VELMORA_SERVER_EXE [unittest options]
"""
import json
import os
import socket
import ssl
import stat
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_harness import Client, Server  # noqa: E402

EXE = None
STALE = "请求已失效，请刷新页面"
ADMIN_PASSWORD = "Adm1n-新密码"


def sign_in_admin(client):
    """Signs in as the administrator, choosing a password of its own on the first sign-in when asked.
    The server remembers which password is in force, so no sign-in is refused (refusals are slowed)."""
    server = client.server
    password = getattr(server, "admin_password", "tulip4Rx")
    answer = client.call_raw("Login", "admin", password)[1]
    assert "error" not in answer, answer
    if answer["result"].get("mustChangePassword"):
        client.call("ChangePassword", password, ADMIN_PASSWORD, ADMIN_PASSWORD)
        server.admin_password = ADMIN_PASSWORD
    return answer


class ServerTest(unittest.TestCase):
    extra = ()
    settings = None

    @classmethod
    def setUpClass(cls):
        cls.server = Server(EXE, *cls.extra, settings=cls.settings)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def client(self):
        c = Client(self.server)
        self.addCleanup(c.close)
        return c

    def admin(self):
        c = self.client()
        sign_in_admin(c)
        return c

    def staff(self, username, password="pass1234"):
        admin = self.admin()
        if username not in [u["username"] for u in admin.call("ListUsers")]:
            admin.call("CreateUser", username, password, "staff")
        c = self.client()
        c.call("Login", username, password)
        return c


class Certificate(ServerTest):
    def test_generated_certificate_is_kept_with_a_private_key_and_its_fingerprint_printed(self):
        key = os.path.join(self.server.data_dir, "server-key.pem")
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        with open(os.path.join(self.server.data_dir, "server-cert.pem")) as f:
            der = ssl.PEM_cert_to_DER_cert(f.read())
        import hashlib
        digest = hashlib.sha256(der).hexdigest().upper()
        self.assertEqual(self.server.fingerprint, ":".join(digest[i:i + 2] for i in range(0, 64, 2)))
        # What a browser is shown is that certificate.
        with socket.create_connection(("127.0.0.1", self.server.port)) as raw:
            with self.server.context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                self.assertEqual(tls.getpeercert(binary_form=True), der)

    def test_a_restart_keeps_the_same_certificate(self):
        os.mkdir(self.server.data_dir + "-copy")
        again = Server(EXE, data_dir=self.server.data_dir + "-copy")
        try:
            first = again.fingerprint
        finally:
            again.stop(remove=False)
        again = Server(EXE, data_dir=self.server.data_dir + "-copy")
        try:
            self.assertEqual(again.fingerprint, first)
            self.assertFalse(any(line.startswith("已生成") for line in again.lines))
        finally:
            again.stop(remove=False)
            import shutil
            shutil.rmtree(self.server.data_dir + "-copy", ignore_errors=True)

    def test_plain_http_gets_no_answer(self):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=30) as raw:
            raw.sendall(b"GET / HTTP/1.1\r\nHost: " + self.server.host.encode() + b"\r\n\r\n")
            received = b""
            try:
                while True:
                    chunk = raw.recv(4096)
                    if not chunk:
                        break
                    received += chunk
            except ConnectionResetError:
                pass  # a reset is a refusal too
        self.assertNotIn(b"HTTP/1.", received)
        self.assertNotIn(b"<html", received.lower())

class Lifecycle(ServerTest):
    def run_server(self, *args):
        import subprocess
        return subprocess.run([EXE, *args], capture_output=True, text=True, timeout=60)

    def test_help_and_refusals_at_start(self):
        helped = self.run_server("--help")
        self.assertEqual(helped.returncode, 0)
        self.assertIn("--listen", helped.stdout)
        cases = [
            (["--data-dir", self.server.data_dir, "--listen", "127.0.0.1", "--port", "0"], "另一个墨衡簿程序"),
            (["--data-dir", self.server.data_dir + "-missing", "--listen", "127.0.0.1"], "数据目录不存在"),
            (["--data-dir", self.server.data_dir, "--listen", "0.0.0.0"], "不能是 0.0.0.0"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                run = self.run_server(*args)
                self.assertEqual(run.returncode, 1)
                self.assertIn(text, run.stderr)
                self.assertEqual(run.stderr.count("\n"), 1)
        # The running one still answers.
        self.assertEqual(self.client().open_session().status, 200)

    def test_sigterm_ends_it_with_status_zero(self):
        other = Server(EXE)
        try:
            import signal
            other.proc.send_signal(signal.SIGTERM)
            self.assertEqual(other.proc.wait(timeout=60), 0)
        finally:
            other.stop()


class CookiesAndHeaders(ServerTest):
    def test_session_cookie_flags(self):
        c = self.client()
        r = c.open_session()
        cookie = r.getheader("Set-Cookie")
        parts = [p.strip() for p in cookie.split(";")]
        self.assertTrue(parts[0].startswith("velmora_session="))
        self.assertEqual(len(parts[0].split("=", 1)[1]), 64)
        for flag in ("HttpOnly", "Secure", "SameSite=Strict", "Path=/"):
            self.assertIn(flag, parts[1:])
        self.assertNotIn(c.csrf, cookie)

    def test_sign_in_replaces_both_tokens_and_the_old_ones_name_nothing(self):
        c = self.client()
        c.open_session()
        old_cookie, old_csrf = c.cookie, c.csrf
        sign_in_admin(c)
        self.assertNotEqual(c.cookie, old_cookie)
        self.assertNotEqual(c.csrf, old_csrf)
        self.assertEqual(c.call("CurrentUserInfo")["username"], "admin")
        planted = self.client()
        planted.cookie, planted.csrf = old_cookie, old_csrf
        r, answer = planted.call_raw("CurrentUserInfo")
        self.assertEqual((r.status, answer), (403, {"error": STALE}))

    def test_page_and_bridge_headers(self):
        c = self.client()
        r, page = c.request("GET", "/")
        self.assertEqual(r.status, 200)
        csp = r.getheader("Content-Security-Policy")
        self.assertIn("default-src 'self'", csp)
        self.assertIn("frame-ancestors 'none'", csp)
        nonce = csp.split("'nonce-", 1)[1].split("'", 1)[0]
        self.assertIn(('<script nonce="' + nonce + '">').encode(), page)
        self.assertIn(b"window.go.service.Service", page)
        self.assertEqual(r.getheader("X-Content-Type-Options"), "nosniff")
        self.assertEqual(r.getheader("Referrer-Policy"), "no-referrer")
        r, answer = c.call_raw("CurrentUserInfo")
        self.assertEqual(r.getheader("Cache-Control"), "no-store")
        self.assertEqual(r.getheader("X-Content-Type-Options"), "nosniff")
        self.assertEqual(r.getheader("Referrer-Policy"), "no-referrer")

    def test_no_token_appears_in_the_page(self):
        c = self.client()
        c.open_session()
        _, page = c.request("GET", "/")
        self.assertNotIn(c.csrf.encode(), page)
        self.assertNotIn(c.cookie.encode(), page)


class InjectedScript(ServerTest):
    def test_the_page_script_works_against_the_server(self):
        import re
        import subprocess
        import tempfile
        c = self.client()
        _, page = c.request("GET", "/")
        script = re.search(rb'<script nonce="[0-9a-f]+">\n(.*?)</script>', page, re.S).group(1)
        with tempfile.NamedTemporaryFile("wb", suffix=".js", delete=False) as f:
            f.write(script)
        self.addCleanup(os.unlink, f.name)
        env = dict(os.environ, NODE_EXTRA_CA_CERTS=os.path.join(self.server.data_dir, "server-cert.pem"))
        check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "server_script_check.mjs")
        run = subprocess.run(["node", check, "https://" + self.server.host, f.name], env=env,
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("all server script checks passed", run.stdout)


class Csrf(ServerTest):
    def test_calls_without_the_token_or_with_a_wrong_one_are_refused_before_they_run(self):
        c = self.admin()
        before = c.call("ListCustomers", {"page": 1, "pageSize": 10})["total"]
        cases = [
            ("no token", None),
            ("wrong token", "0" * 64),
            ("token cut short", c.csrf[:-1]),
            ("session cookie as token", c.cookie),
        ]
        for label, token in cases:
            with self.subTest(label):
                headers = {"Content-Type": "application/json"}
                if token is not None:
                    headers["X-CSRF-Token"] = token
                r, data = c.request("POST", "/bridge/SaveCustomer", json.dumps([{"id": 0, "name": "伪造请求"}]), headers)
                self.assertEqual(r.status, 403)
                self.assertEqual(json.loads(data), {"error": STALE})
        self.assertEqual(c.call("ListCustomers", {"page": 1, "pageSize": 10})["total"], before)

    def test_a_refused_call_is_answered_before_its_body_is_read(self):
        # 60 MiB announced, none of it sent: the refusal comes from the head alone.
        head = ("POST /bridge/SaveCustomer HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n"
                "Content-Length: %d\r\n\r\n" % (self.server.host, 60 << 20)).encode()
        self.assertIn(b" 403 ", self.raw_exchange(head).split(b"\r\n", 1)[0])

    def test_a_call_may_not_come_in_chunks(self):
        c = self.client()
        c.open_session()
        head = ("POST /bridge/CurrentUserInfo HTTP/1.1\r\nHost: %s\r\nCookie: velmora_session=%s\r\n"
                "X-CSRF-Token: %s\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n\r\n"
                % (self.server.host, c.cookie, c.csrf)).encode()
        self.assertIn(b" 411 ", self.raw_exchange(head).split(b"\r\n", 1)[0])

    def raw_exchange(self, data):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=30) as raw:
            with self.server.context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                tls.sendall(data)
                answer = b""
                while b"\r\n\r\n" not in answer:
                    chunk = tls.recv(4096)
                    if not chunk:
                        break
                    answer += chunk
                return answer

    def test_a_call_without_a_session_cookie_is_refused(self):
        c = self.client()
        c.open_session()
        c.cookie = None
        r, answer = c.call_raw("CurrentUserInfo")
        self.assertEqual((r.status, answer), (403, {"error": STALE}))

    def test_progress_stream_and_upload_need_the_token_too(self):
        c = self.admin()
        r, _ = c.request("GET", "/bridge/events?stream=abcdefgh12")
        self.assertEqual(r.status, 403)
        r, answer = c.request("POST", "/upload?name=a.txt", b"abc", {"Content-Type": "application/octet-stream"})
        self.assertEqual(r.status, 403)
        self.assertEqual(json.loads(answer), {"error": STALE})


class HostAndOrigin(ServerTest):
    def test_wrong_host_or_origin_is_refused(self):
        c = self.client()
        c.open_session()
        good = "https://" + self.server.host
        cases = [
            ({"Host": "evil.example:%d" % self.server.port}, 403),
            ({"Host": "localhost:%d" % self.server.port}, 403),
            ({"Origin": "https://evil.example"}, 403),
            ({"Origin": "http://" + self.server.host}, 403),
            ({"Origin": good}, 200),
        ]
        for headers, status in cases:
            with self.subTest(headers):
                h = {"Content-Type": "application/json", "X-CSRF-Token": c.csrf}
                h.update(headers)
                r, _ = c.request("POST", "/bridge/CurrentUserInfo", "[]", h)
                self.assertEqual(r.status, status)


class SessionsAcrossClients(ServerTest):
    def test_a_session_token_works_from_another_client_only_with_its_csrf_token_and_sign_out_ends_it(self):
        a = self.admin()
        b = self.client()
        b.cookie = a.cookie
        r, answer = b.call_raw("CurrentUserInfo", csrf=False)
        self.assertEqual((r.status, answer), (403, {"error": STALE}))
        b.csrf = a.csrf
        self.assertEqual(b.call("CurrentUserInfo")["username"], "admin")
        a.call("Logout")
        r, answer = b.call_raw("CurrentUserInfo")
        self.assertEqual((r.status, answer), (403, {"error": STALE}))
        # The client that signed out goes on under a new session, signed out.
        self.assertEqual(a.error_of("CurrentUserInfo"), "尚未登录")

    def test_signing_out_one_session_leaves_the_others_of_the_account(self):
        a = self.admin()
        b = self.admin()
        a.call("Logout")
        self.assertEqual(b.call("CurrentUserInfo")["username"], "admin")

    def test_staff_see_only_their_own_records_beside_an_administrator(self):
        zhang = self.staff("zhang_san")
        li = self.staff("li_si")
        admin = self.admin()
        names = {"zhang": "张三的客户·华东精密机械制造有限公司", "li": "李四的客户·西南新能源科技股份有限公司"}
        errors = []

        def work(client, name):
            try:
                for i in range(10):
                    client.call("SaveCustomer", {"id": 0, "name": "%s%d" % (name, i)})
            except Exception as e:  # reported below
                errors.append(e)

        threads = [threading.Thread(target=work, args=(zhang, names["zhang"])),
                   threading.Thread(target=work, args=(li, names["li"]))]
        for t in threads:
            t.start()
        for _ in range(20):
            self.assertEqual(admin.call("CurrentUserInfo")["username"], "admin")
        for t in threads:
            t.join()
        self.assertEqual(errors, [])

        def listed(client):
            return {row["name"] for row in client.call("ListCustomers", {"page": 1, "pageSize": 100})["list"]}

        zhang_sees, li_sees, admin_sees = listed(zhang), listed(li), listed(admin)
        self.assertEqual(zhang_sees, {names["zhang"] + str(i) for i in range(10)})
        self.assertEqual(li_sees, {names["li"] + str(i) for i in range(10)})
        self.assertTrue(zhang_sees | li_sees <= admin_sees)
        self.assertEqual(zhang.call("CurrentUserInfo")["username"], "zhang_san")
        self.assertEqual(li.call("CurrentUserInfo")["username"], "li_si")


class IdleExpiry(ServerTest):
    extra = ("--idle-minutes", "0.1")  # six seconds

    def test_a_session_unused_past_the_idle_time_ends_and_one_in_use_does_not(self):
        idle = self.admin()
        busy = self.admin()
        # Nine seconds without a call for one, a call every half second (well inside six) for the other.
        for _ in range(18):
            time.sleep(0.5)
            self.assertEqual(busy.call("CurrentUserInfo")["username"], "admin")
        r, answer = idle.call_raw("CurrentUserInfo")
        self.assertEqual((r.status, answer), (403, {"error": STALE}))
        idle.open_session()
        self.assertEqual(idle.error_of("CurrentUserInfo"), "尚未登录")


class AccountEvents(ServerTest):
    def test_disabling_an_account_ends_each_of_its_sessions_at_once(self):
        first = self.staff("wang_wu")
        second = self.client()
        second.call("Login", "wang_wu", "pass1234")
        bystander = self.staff("zhao_liu")
        admin = self.admin()
        user_id = next(u["id"] for u in admin.call("ListUsers") if u["username"] == "wang_wu")
        admin.call("ToggleUserEnable", user_id)
        for client in (first, second):
            r, answer = client.call_raw("ListCustomers", {"page": 1, "pageSize": 10})
            self.assertEqual((r.status, answer), (403, {"error": STALE}))
        self.assertEqual(bystander.call("CurrentUserInfo")["username"], "zhao_liu")
        self.assertEqual(admin.call("CurrentUserInfo")["username"], "admin")
        admin.call("ToggleUserEnable", user_id)  # enabled again for the other tests

    def test_resetting_a_password_ends_the_accounts_sessions(self):
        staff = self.staff("sun_qi")
        admin = self.admin()
        user_id = next(u["id"] for u in admin.call("ListUsers") if u["username"] == "sun_qi")
        admin.call("ResetUserPassword", user_id, "newpass99")
        r, answer = staff.call_raw("CurrentUserInfo")
        self.assertEqual((r.status, answer), (403, {"error": STALE}))
        staff.open_session()
        self.assertEqual(staff.call("Login", "sun_qi", "newpass99")["username"], "sun_qi")


class BuiltInBackupPassphrase(ServerTest):
    def test_a_backup_is_refused_while_the_installation_keeps_the_built_in_pass_phrase(self):
        admin = self.admin()
        self.assertEqual(admin.error_of("CreateBackup", "download:"),
                         "服务器模式下不能使用内置的备份密码，请先在 installation.json 中设置本机的备份密码")
        staged = [f for _, _, files in os.walk(os.path.join(self.server.data_dir, "server-staging")) for f in files]
        self.assertEqual(staged, [])


class SignInThrottle(ServerTest):
    settings = {"signInThrottle": {"delaySeconds": 1, "longestDelaySeconds": 2, "accountLockFailures": 3,
                                   "addressLockFailures": 1000, "lockMinutes": 1}}

    def timed_login(self, client, username, password):
        started = time.monotonic()
        answer = client.call_raw("Login", username, password)[1]
        return time.monotonic() - started, answer.get("error", "")

    def test_refused_sign_ins_are_slowed_then_locked_and_recorded_without_the_password(self):
        self.staff("zhou_ba")
        guesser = self.client()
        first, error = self.timed_login(guesser, "zhou_ba", "猜的密码-1")
        self.assertNotEqual(error, "")
        # Each refusal makes the next attempt wait at least the delay before it is even tried.
        second, error = self.timed_login(guesser, "zhou_ba", "猜的密码-2")
        self.assertNotEqual(error, "")
        self.assertGreaterEqual(second, 1.0)
        third, error = self.timed_login(guesser, "zhou_ba", "猜的密码-3")
        self.assertGreaterEqual(third, 2.0)
        # Locked now: even the right password is refused, and another client fares no better.
        for client in (guesser, self.client()):
            _, error = self.timed_login(client, "zhou_ba", "pass1234")
            self.assertEqual(error, "登录失败次数过多，请 1 分钟后再试")
        # Another account is not locked by them.
        self.assertEqual(self.client().call("Login", "admin", self.server.admin_password)["username"], "admin")

        import sqlite3
        db = sqlite3.connect(os.path.join(self.server.data_dir, "velmora.db"))
        rows = db.execute("SELECT username, address, reason FROM sign_in_refusal WHERE username = 'zhou_ba'").fetchall()
        everything = repr(db.execute("SELECT * FROM sign_in_refusal").fetchall())
        db.close()
        self.assertEqual(len(rows), 5)
        self.assertTrue(all(address == "127.0.0.1" for _, address, _ in rows))
        self.assertIn("登录失败次数过多，请 1 分钟后再试", [reason for _, _, reason in rows])
        for secret in ("猜的密码", "pass1234"):
            self.assertNotIn(secret, everything)


class FirstPasswordChange(ServerTest):
    def test_the_initial_password_must_be_changed_before_any_other_call(self):
        c = self.client()
        answer = c.call("Login", "admin", "tulip4Rx")
        self.assertTrue(answer["mustChangePassword"])
        self.assertEqual(c.error_of("ListCustomers", {"page": 1, "pageSize": 10}), "请先修改初始密码")
        self.assertEqual(c.error_of("ListUsers"), "请先修改初始密码")
        self.assertEqual(c.call("CurrentUserInfo")["username"], "admin")
        self.assertEqual(c.call("GetRunMode"), "server")
        # A second session of the same account is held to it as well.
        other = self.client()
        other.call("Login", "admin", "tulip4Rx")
        c.call("ChangePassword", "tulip4Rx", ADMIN_PASSWORD, ADMIN_PASSWORD)
        self.server.admin_password = ADMIN_PASSWORD
        self.assertEqual(c.call("ListCustomers", {"page": 1, "pageSize": 10})["total"], 0)
        self.assertEqual(other.error_of("ListUsers"), "请先修改初始密码")
        fresh = self.client()
        self.assertFalse(fresh.call("Login", "admin", ADMIN_PASSWORD)["mustChangePassword"])
        self.assertEqual(fresh.error_of("ListUsers"), "")


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main()
