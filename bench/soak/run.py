#!/usr/bin/env python3
"""Soak: many callers for a minute through the real browser host on the stress set.

    bench/soak/run.py [--build DIR] [--callers 32] [--seconds 60] [--scale 1] [--data-dir DIR] [--keep]
                      [--server]

Generates the stress set (bench/stress, about 20 s at scale 1) unless --data-dir already holds one
(it is then used as it is, and changed), starts build/tools/browser-host/velmora-browser-host on it,
signs in as the administrator, and runs the callers, each on its own keep-alive connection, over a
mix of every operation of the ledger, the dashboard, search and attachments. In the middle a
controller makes a backup, restores it, and makes a second backup. Prints calls, the service
messages seen, unexpected errors (a transport failure, a status other than 200, or a message that
reports a failure of the program rather than of the input), p50/p99 per operation, then stops the
host and checks the database with PRAGMA integrity_check and that every acknowledged write is
there: all of them made after the restore, and those acknowledged before the first backup began
(the restore brings those back); writes in between may have been undone by the restore.

Prints figures; never run by the tests. The workbook exports and a customer import (a small
workbook made from the program's own template with /usr/bin/python3's openpyxl) are in the mix.
Exports, imports and uploads also run as works that a second connection cancels at a random moment
(a cancelled export must leave no file), the controller cancels one more backup (it must leave no
package), and one page's event stream counts the progress reports that come for the works.

With --server the same mix runs against build/tools/server/velmora-server through TLS instead: each
caller is a browser session of its own (signed in as the administrator, who chooses a password of
the installation's own first), files go up as uploads and come back as downloads, and a caller
whose session the restore ended signs in again. The figures printed are the same.
"""
import argparse
import http.client
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STREAM = "soakstream1"  # the event stream's id; the works are named STREAM.N
ADMIN_PASSWORD = "tulip4Rx"  # the default installation settings' first password, kept by the stress set
# Messages that say the program failed, not that the input was refused.
UNEXPECTED = re.compile(r"失败|内部错误|locked|内存不足")
# The team server's answer to a session that has ended (the restore signs everyone out).
STALE = "请求已失效，请刷新页面"
SERVER_ADMIN_PASSWORD = "Soak-团队服务器-9Tq"
SERVER_PASSPHRASE = "长时间运行测试自己的备份密码-4Hd"
sys.path.insert(0, os.path.join(ROOT, "tools", "server", "tests"))


class Host:
    def __init__(self, exe, data_dir):
        self.proc = subprocess.Popen([exe, "--data-dir", data_dir], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        line = self.proc.stdout.readline().strip()
        m = re.fullmatch(r"READY http://127\.0\.0\.1:([0-9]+)/ ([0-9a-f]{32,})", line)
        if not m:
            self.proc.kill()
            raise SystemExit(f"soak: the host did not start: {line!r} {self.proc.stderr.read()[-2000:]}")
        self.port, self.token = int(m.group(1)), m.group(2)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Caller:
    """One keep-alive connection, as a page calls."""

    def __init__(self, host):
        self.host = host
        self.conn = None
        self.headers = {"X-Bridge-Token": host.token, "Origin": f"http://127.0.0.1:{host.port}",
                        "Content-Type": "application/json"}

    def call(self, name, *args):
        """Answers ("ok", result), ("message", text) or ("unexpected", what)."""
        body = json.dumps(list(args), ensure_ascii=False).encode()
        for attempt in range(2):
            try:
                if self.conn is None:
                    self.conn = http.client.HTTPConnection("127.0.0.1", self.host.port, timeout=120)
                self.conn.request("POST", "/bridge/" + name, body, self.headers)
                res = self.conn.getresponse()
                data = res.read()
                break
            except (ConnectionError, http.client.HTTPException, OSError) as e:
                self.conn = None
                if attempt == 1:
                    return "unexpected", f"{type(e).__name__}: {e}"
        if res.status != 200:
            return "unexpected", f"HTTP {res.status}: {data[:200]!r}"
        answer = json.loads(data)
        if "result" in answer:
            return "ok", answer["result"]
        text = answer.get("error", "")
        return ("unexpected" if UNEXPECTED.search(text) else "message"), text


class TeamHost:
    """velmora-server on the data directory, with a backup pass phrase of the installation's own."""
    server = True

    def __init__(self, exe, data_dir):
        from server_harness import Server
        settings_file = os.path.join(data_dir, "installation.json")
        settings = {}
        if os.path.exists(settings_file):
            with open(settings_file, encoding="utf-8") as f:
                settings = json.load(f)
        settings["backupPassphrase"] = SERVER_PASSPHRASE
        with open(settings_file, "w", encoding="utf-8") as f:
            json.dump(settings, f, ensure_ascii=False)
        self.server_process = Server(exe, data_dir=data_dir)
        self.port = self.server_process.port
        self.token = None

    def stop(self):
        self.server_process.stop(remove=False)


class SessionCaller:
    """One browser session on its own keep-alive TLS connection, with the Caller's answers."""

    def __init__(self, host, session_of=None):
        from server_harness import Client
        self.host = host
        self.client = Client(host.server_process)
        if session_of is not None:  # a second connection of the same browser
            self.client.cookie, self.client.csrf = session_of.client.cookie, session_of.client.csrf

    def sign_in(self):
        from server_harness import Client
        self.client.close()
        self.client = Client(self.host.server_process)
        r, answer = self.client.call_raw("Login", "admin", SERVER_ADMIN_PASSWORD)
        return answer

    def envelope(self, name, *args):
        """Answers ("ok", whole answer), ("message", text) or ("unexpected", what)."""
        try:
            r, answer = self.client.call_raw(name, *args)
        except (ConnectionError, http.client.HTTPException, OSError, ValueError) as e:
            return "unexpected", f"{type(e).__name__}: {e}"
        if r.status == 403 and answer.get("error") == STALE:
            self.sign_in()
            return "message", STALE
        if r.status != 200:
            return "unexpected", f"HTTP {r.status}: {answer!r:.200}"
        if "result" in answer:
            return "ok", answer
        text = answer.get("error", "")
        return ("unexpected" if UNEXPECTED.search(text) else "message"), text

    def call(self, name, *args):
        outcome, value = self.envelope(name, *args)
        return (outcome, value["result"]) if outcome == "ok" else (outcome, value)

    def upload(self, name, content):
        """Answers ("ok", handle) or the outcome of the refusal."""
        try:
            r, answer = self.client.upload(name, content)
        except (ConnectionError, http.client.HTTPException, OSError, ValueError) as e:
            return "unexpected", f"{type(e).__name__}: {e}"
        if r.status == 403:
            self.sign_in()
            return "message", STALE
        if r.status != 200 or not isinstance(answer, dict):
            return "unexpected", f"upload HTTP {r.status}: {answer!r:.200}"
        return "ok", answer["result"]

    def download(self, answer):
        """The bytes of a call's download, or None."""
        try:
            r, data = self.client.request("GET", answer["download"])
        except (ConnectionError, http.client.HTTPException, OSError):
            return None
        return data if r.status == 200 else None


def make_caller(host, session_of=None):
    return SessionCaller(host, session_of) if getattr(host, "server", False) else Caller(host)


class Ledger:
    """What the callers wrote and were told was done, for the check at the end."""

    def __init__(self):
        self.lock = threading.Lock()
        self.writes = []  # (table, id, column, value, started, acknowledged)
        self.deleted = set()  # (table, id)
        self.customers = []  # ids known to exist, to write under
        self.projects = []
        self.attachments = []  # (id, savePath)
        self.own = {"customer_follow": [], "customer_quote": [], "project_payment_plan": [],
                    "project_payment_record": [], "project_log": []}

    def wrote(self, table, row_id, column, value, started, keep_own=True):
        with self.lock:
            self.writes.append((table, row_id, column, value, started, time.monotonic()))
            if keep_own and table in self.own:
                self.own[table].append(row_id)

    def pick(self, name):
        with self.lock:
            items = getattr(self, name)
            return random.choice(items) if items else None

    def take_own(self, table):
        with self.lock:
            items = self.own[table]
            return items.pop(random.randrange(len(items))) if items else None


def operations(ledger, scratch, source, data_dir, on_server=False):
    """The mix: (weight, name, function(caller, n) -> (outcome, value)). Reads dominate, as at a desk."""
    uniq = iter(range(10**9))
    lock = threading.Lock()

    def tag():
        with lock:
            return f"soak-{next(uniq)}"

    def some_customer():
        return ledger.pick("customers") or random.randint(1, 200000)

    def some_project():
        return ledger.pick("projects") or random.randint(1, 50000)

    def write(c, table, column, value, name, *args):
        started = time.monotonic()
        outcome, result = c.call(name, *args)
        if outcome == "ok":
            ledger.wrote(table, result, column, value, started)
        return outcome, result

    def save_customer(c):
        t = tag()
        outcome, result = write(c, "customer", "name", t, "SaveCustomer",
                                {"name": t, "type": "工程客户", "level": random.choice("ABC"), "phone": "13800000000"})
        if outcome == "ok":
            with ledger.lock:
                ledger.customers.append(result)
        return outcome, result

    def save_project(c):
        t = tag()
        outcome, result = write(c, "project", "project_name", t, "SaveProject",
                                {"customerId": some_customer(), "projectName": t, "contractAmount": 1000,
                                 "signDate": "2025-03-01", "status": "执行中"})
        if outcome == "ok":
            with ledger.lock:
                ledger.projects.append(result)
        return outcome, result

    with open(source, "rb") as f:
        source_bytes = f.read()

    def chosen_file(c):
        """The source file as the call names it: its path, or on the team server an upload's handle."""
        if not on_server:
            return "ok", source
        return c.upload(os.path.basename(source), source_bytes)

    def upload(c):
        project = some_project()
        started = time.monotonic()
        outcome, handle = chosen_file(c)
        if outcome != "ok":
            return outcome, handle
        outcome, result = c.call("UploadProjectAttachment", project, handle)
        if outcome == "ok":
            ledger.wrote("project_attachment", None, "save_path", result["savePath"], started)
        return outcome, result

    def list_attachments(c):
        outcome, result = c.call("ListProjectAttachments", some_project())
        if outcome == "ok" and result:
            with ledger.lock:
                ledger.attachments.extend((a["id"], a["savePath"]) for a in result[:3])
                del ledger.attachments[:-200]
        return outcome, result

    def save_attachment_as(c):
        a = ledger.pick("attachments")
        if a is None:
            return list_attachments(c)
        if on_server:
            return fetched(c, "SaveAttachmentAs", a[1], f"download:{tag()}.bin")
        return c.call("SaveAttachmentAs", a[1], os.path.join(scratch, "copies", f"{tag()}.bin"))

    # Now and then a copy aimed at one of the ledger's own files, by one spelling or another: it
    # must be refused, or the data set would be overwritten under the running program.
    def save_onto_ledger(c):
        a = ledger.pick("attachments")
        if a is None:
            return list_attachments(c)
        target = random.choice([os.path.join(data_dir, "velmora.db"), os.path.join(data_dir, "velmora.db-wal"),
                                os.path.join(data_dir, "attachment", "..", "velmora.db"),
                                os.path.join(data_dir, "VELMORA.LOCK"),
                                os.path.join(data_dir, "attachment", "project", "copy.bin")])
        outcome, result = c.call("SaveAttachmentAs", a[1], target)
        if outcome == "ok":
            return "unexpected", f"a copy was written onto the ledger's own {target}"
        return outcome, result

    # A call whose file the team server offers as a download: fetched at once, as a browser does.
    def fetched(c, name, *args):
        outcome, answer = c.envelope(name, *args)
        if outcome != "ok":
            return outcome, answer
        if "download" not in answer:
            return "unexpected", f"{name} offered no download"
        if c.download(answer) is None:
            return "unexpected", f"{name}'s download could not be fetched"
        return outcome, answer["result"]

    def delete(c, table, name):
        row = ledger.take_own(table)
        if row is None:
            return c.call("GetDashboard")
        outcome, result = c.call(name, row)
        if outcome == "ok":
            with ledger.lock:
                ledger.deleted.add((table, row))
        return outcome, result

    # A long call as a work, cancelled from another connection after a random moment: it answers
    # as usual or "已取消" (an import "已导入 N 行，已取消"), and a cancelled export leaves no file.
    def cancelled(c, name, args, leaves=None):
        work_id = f"{STREAM}.{tag()}"
        delay = random.uniform(0, 0.5)

        def cancel_later():
            time.sleep(delay)
            make_caller(c.host, c).call("CancelWork", work_id)

        th = threading.Thread(target=cancel_later)
        th.start()
        outcome, result = c.call(name, *args, {"workId": work_id})
        th.join()
        if outcome == "message" and result.endswith("已取消"):
            if leaves is not None and os.path.exists(leaves):
                return "unexpected", f"a cancelled {name} left {leaves}"
            return "message", "已取消" if result == "已取消" else "已导入 N 行，已取消"
        return outcome, result

    def cancelled_export(c, name):
        if on_server:
            return cancelled(c, name, [f"download:cancelled_{name}.xlsx"])
        target = os.path.join(scratch, "exports", f"cancelled_{name}_{tag()}.xlsx")
        return cancelled(c, name, [target], leaves=target)

    def cancelled_upload(c):
        outcome, handle = chosen_file(c)
        if outcome != "ok":
            return outcome, handle
        return cancelled(c, "UploadProjectAttachment", [some_project(), handle])

    # A visit marked done or moved: the follow-up is taken from the caller's own, so no other caller
    # changes its date afterwards and the last answered date is the one to find at the end. With
    # none written yet, a follow-up of the stress set is picked by its id and not checked.
    def change_visit(c, name, date):
        own = ledger.take_own("customer_follow")
        row = own or random.randint(1, 1000000)
        started = time.monotonic()
        args = (row,) if date is None else (row, date)
        outcome, result = c.call(name, *args)
        if outcome == "ok" and own:
            # Not handed back: a second change by another caller would make this one stale.
            ledger.wrote("customer_follow", row, "next_visit_time", date or "", started, keep_own=False)
        return outcome, result

    # Workbooks are made as often as any other call: an export reads on a reader of its own, so
    # nothing waits for it.
    def export(c, name):
        if on_server:
            return fetched(c, name, f"download:{name}.xlsx")
        return c.call(name, os.path.join(scratch, "exports", f"{name}_{tag()}.xlsx"))

    def import_customers(c):
        book = os.path.join(scratch, "exports", f"import_{tag()}.xlsx")
        if on_server:
            outcome, answer = c.envelope("DownloadCustomerImportTemplate", "download:客户导入模板.xlsx")
            if outcome != "ok":
                return outcome, answer
            data = c.download(answer)
            if data is None:
                return "unexpected", "the import template's download could not be fetched"
            with open(book, "wb") as f:
                f.write(data)
        else:
            outcome, result = c.call("DownloadCustomerImportTemplate", book)
            if outcome != "ok":
                return outcome, result
        # Twenty rows under the template's own header, written by an independent writer.
        subprocess.run(["/usr/bin/python3", "-c", "import sys, openpyxl\n"
                        "b = openpyxl.load_workbook(sys.argv[1]); s = b.active\n"
                        "for i in range(20): s.append([f'soak导入客户{sys.argv[2]}-{i}'])\n"
                        "b.save(sys.argv[1])", book, tag()], check=True)
        if on_server:
            with open(book, "rb") as f:
                outcome, handle = c.upload("客户导入.xlsx", f.read())
            os.remove(book)
            if outcome != "ok":
                return outcome, handle
            return c.call("ImportCustomers", handle)
        return c.call("ImportCustomers", book)

    keyword = lambda: random.choice(["", "华", "建", "科技", "工程", "soak", "13800", "上海", "有限公司"])
    def run_mode(c):
        # The browser host is no team server: the page must keep its dialogs; the team server's
        # page must use uploads and downloads.
        outcome, value = c.call("GetRunMode")
        if outcome == "ok" and value != ("server" if on_server else "desktop"):
            return "unexpected", f"GetRunMode answered {value!r}"
        return outcome, value

    return [
        (10, "ListCustomers", lambda c: c.call("ListCustomers", {"Keyword": keyword(), "Page": random.randint(1, 50),
                                                                 "PageSize": 20})),
        (5, "ListCustomers sorted", lambda c: c.call("ListCustomers", {
            "Keyword": keyword(), "Page": random.randint(1, 50), "PageSize": random.choice([20, 50, 100]),
            "SortBy": random.choice(["name", "nextVisitTime"]), "SortOrder": random.choice(["asc", "desc"])})),
        (6, "GetCustomer", lambda c: c.call("GetCustomer", some_customer())),
        (6, "GetCustomerDetail", lambda c: c.call("GetCustomerDetail", some_customer())),
        (4, "SaveCustomer", save_customer),
        (3, "AddFollow", lambda c: write(c, "customer_follow", "content", (t := tag()), "AddFollow",
                                         {"customerId": some_customer(), "followType": "电话", "content": t,
                                          "followTime": "2025-03-01T09:30:00+08:00",
                                          "nextVisitTime": "2025-04-01"})),
        (1, "DeleteFollow", lambda c: delete(c, "customer_follow", "DeleteFollow")),
        (1, "MarkFollowVisited", lambda c: change_visit(c, "MarkFollowVisited", None)),
        (1, "RescheduleFollowVisit", lambda c: change_visit(c, "RescheduleFollowVisit",
                                                            f"2025-{random.randint(4, 12):02d}-15")),
        (2, "AddQuote", lambda c: write(c, "customer_quote", "quote_name", (t := tag()), "AddQuote",
                                        {"customerId": some_customer(), "quoteName": t, "quoteAmount": 88.5,
                                         "quoteDate": "2025-03-02", "version": "v1"})),
        (1, "DeleteQuote", lambda c: delete(c, "customer_quote", "DeleteQuote")),
        (8, "ListProjects", lambda c: c.call("ListProjects", {"Keyword": keyword(), "Page": random.randint(1, 20),
                                                              "PageSize": 20})),
        (4, "ListProjects sorted", lambda c: c.call("ListProjects", {
            "Keyword": keyword(), "Page": random.randint(1, 20), "PageSize": random.choice([20, 50, 100]),
            "SortBy": random.choice(["projectName", "contractAmount", "dueAmount"]),
            "SortOrder": random.choice(["asc", "desc"])})),
        (6, "GetProjectDetail", lambda c: c.call("GetProjectDetail", some_project())),
        (3, "SaveProject", save_project),
        (2, "AddPaymentPlan", lambda c: write(c, "project_payment_plan", "plan_date", "2025-05-01", "AddPaymentPlan",
                                              {"projectId": some_project(), "planDate": "2025-05-01",
                                               "planAmount": 10})),
        (1, "DeletePaymentPlan", lambda c: delete(c, "project_payment_plan", "DeletePaymentPlan")),
        (2, "AddPaymentRecord", lambda c: write(c, "project_payment_record", "remark", (t := tag()),
                                                "AddPaymentRecord", {"projectId": some_project(),
                                                                     "realDate": "2025-05-02", "realAmount": 10,
                                                                     "remark": t})),
        (1, "DeletePaymentRecord", lambda c: delete(c, "project_payment_record", "DeletePaymentRecord")),
        (2, "AddProjectLog", lambda c: write(c, "project_log", "content", (t := tag()), "AddProjectLog",
                                             {"projectId": some_project(), "content": t})),
        (1, "DeleteProjectLog", lambda c: delete(c, "project_log", "DeleteProjectLog")),
        (6, "GetDashboard", lambda c: c.call("GetDashboard")),
        (3, "GetReceivableCharts", lambda c: c.call("GetReceivableCharts")),
        (6, "GlobalSearch", lambda c: c.call("GlobalSearch", keyword() or "华")),
        (3, "ListProjectAttachments", list_attachments),
        (2, "UploadProjectAttachment", upload),
        (1, "SaveAttachmentAs", save_attachment_as),
        (1, "SaveAttachmentAsOntoLedger", save_onto_ledger),
        (1, "ExportCustomers", lambda c: export(c, "ExportCustomers")),
        (1, "ExportProjectSummary", lambda c: export(c, "ExportProjectSummary")),
        (1, "ImportCustomers", import_customers),
        (1, "ExportCustomersCancelled", lambda c: cancelled_export(c, "ExportCustomers")),
        (1, "ExportProjectSummaryCancelled", lambda c: cancelled_export(c, "ExportProjectSummary")),
        (1, "UploadCancelled", cancelled_upload),
        (1, "ListUsers", lambda c: c.call("ListUsers")),
        (1, "CurrentUserInfo", lambda c: c.call("CurrentUserInfo")),
        (1, "GetRunMode", run_mode),
    ]


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    # The callers are threads of one interpreter: a caller whose answer has come waits for the lock
    # they share, up to the interval between hand-overs (5 ms by default), and that wait was timed
    # as the program's. A short interval keeps the client's own share of each figure small.
    sys.setswitchinterval(0.0005)
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.environ.get("VELMORA_BUILD_DIR", os.path.join(ROOT, "build")))
    ap.add_argument("--callers", type=int, default=32)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--scale", default="1")
    ap.add_argument("--data-dir")
    ap.add_argument("--keep", action="store_true", help="keep the scratch directory (data, packages, copies)")
    ap.add_argument("--server", action="store_true", help="drive the team server through TLS, not the browser host")
    opts = ap.parse_args()

    scratch = tempfile.mkdtemp(prefix="velmora_soak_")
    os.makedirs(os.path.join(scratch, "copies"))
    os.makedirs(os.path.join(scratch, "exports"))
    data_dir = opts.data_dir or os.path.join(scratch, "data")
    if not os.path.exists(os.path.join(data_dir, "velmora.db")):
        t = time.monotonic()
        subprocess.run([os.path.join(opts.build, "bench", "stress", "stress_generate"), "--data-dir", data_dir,
                        "--scale", opts.scale], check=True, stdout=subprocess.DEVNULL)
        print(f"stress set (scale {opts.scale}) generated in {time.monotonic() - t:.1f} s")
    source = os.path.join(scratch, "现场照片 soak.jpg")
    with open(source, "wb") as f:
        f.write(os.urandom(200_000))

    if opts.server:
        host = TeamHost(os.path.join(opts.build, "tools", "server", "velmora-server"), data_dir)
        admin = make_caller(host)
        # The stress set keeps the first password, which a network does not accept for long.
        outcome, _ = admin.call("Login", "admin", ADMIN_PASSWORD)
        if outcome == "ok" and _.get("mustChangePassword"):
            outcome, _ = admin.call("ChangePassword", ADMIN_PASSWORD, SERVER_ADMIN_PASSWORD, SERVER_ADMIN_PASSWORD)
        elif outcome != "ok":
            outcome, _ = admin.call("Login", "admin", SERVER_ADMIN_PASSWORD)
        password = SERVER_ADMIN_PASSWORD
    else:
        host = Host(os.path.join(opts.build, "tools", "browser-host", "velmora-browser-host"), data_dir)
        admin = Caller(host)
        outcome, _ = admin.call("Login", "admin", ADMIN_PASSWORD)
        password = ADMIN_PASSWORD
    if outcome != "ok":
        raise SystemExit(f"soak: cannot sign in: {_}")

    ledger = Ledger()
    ops = operations(ledger, scratch, source, data_dir, opts.server)
    weights = [w for w, _, _ in ops]
    latencies = {name: [] for _, name, _ in ops}
    for extra in ("CreateBackup", "CreateBackupCancelled", "RestoreBackup", "Login", "SaveAutoBackupSettings",
                  "RunAutoBackup"):
        latencies[extra] = []
    messages, unexpected = {}, []
    counts_lock = threading.Lock()
    calls = [0]
    in_window = [0]  # answered before the callers were told to stop
    stop = threading.Event()
    marks = {}

    timeline = {}  # 5-second slot -> [answered, service messages, unexpected]

    def record(name, seconds, outcome, value):
        with counts_lock:
            calls[0] += 1
            if time.monotonic() - start <= opts.seconds:
                in_window[0] += 1
            slot = timeline.setdefault(int((time.monotonic() - start) // 5), [0, 0, 0])
            slot[{"ok": 0, "message": 1}.get(outcome, 2)] += 1
            latencies[name].append(seconds)
            if outcome == "message":
                messages[value] = messages.get(value, 0) + 1
            elif outcome == "unexpected":
                unexpected.append(f"{name}: {value}")

    def caller_loop(seed):
        rnd = random.Random(seed)
        c = signed_in[seed] if opts.server else Caller(host)
        while not stop.is_set():
            _, name, fn = rnd.choices(ops, weights)[0]
            t = time.monotonic()
            outcome, value = fn(c)
            record(name, time.monotonic() - t, outcome, value)

    def timed(name, *args):
        t = time.monotonic()
        outcome, value = admin.call(name, *args)
        record(name, time.monotonic() - t, outcome, value)
        return outcome, value, t

    def controller():
        third = opts.seconds / 4
        auto_folder = os.path.join(scratch, "auto-backups")
        os.makedirs(auto_folder, exist_ok=True)
        timed("SaveAutoBackupSettings", {"enabled": True, "folder": auto_folder, "keepCount": 2})
        time.sleep(third)
        marks["backup1_start"] = time.monotonic()
        backups = "download:" if opts.server else os.path.join(scratch, "backups")
        if opts.server:
            # Made, fetched, and sent back as an upload to restore from.
            t = time.monotonic()
            outcome, answer = admin.envelope("CreateBackup", backups)
            package = admin.download(answer) if outcome == "ok" else None
            if outcome == "ok" and package is None:
                outcome, answer = "unexpected", "the backup's download could not be fetched"
            record("CreateBackup", time.monotonic() - t, outcome, answer if outcome != "ok" else None)
        else:
            outcome, first, _ = timed("CreateBackup", backups)
        marks["backup1_end"] = time.monotonic()
        time.sleep(third)
        marks["restore_start"] = time.monotonic()
        if outcome == "ok":
            chosen = first["filePath"] if not opts.server else None
            if opts.server:
                uploaded, chosen = admin.upload(answer["result"]["filePath"], package)
                outcome = uploaded
            if outcome == "ok":
                outcome, value, _ = timed("RestoreBackup", chosen)
            marks["restored"] = outcome == "ok"
        marks["restore_end"] = time.monotonic()
        if opts.server:
            admin.sign_in()  # a restore signs every session out
        else:
            timed("Login", "admin", password)  # a restore signs everyone out
        time.sleep(third)
        timed("CreateBackup", backups)
        # One more backup, cancelled while it packs: no package may be left of it.
        cancelled_dir = os.path.join(scratch, "backups-cancelled")
        work_id = f"{STREAM}.backup"
        threading.Timer(0.5, lambda: make_caller(host, admin).call("CancelWork", work_id)).start()
        t = time.monotonic()
        outcome, value = admin.call("CreateBackup", "download:" if opts.server else cancelled_dir, {"workId": work_id})
        if outcome == "message" and value == "已取消" and os.path.isdir(cancelled_dir) and os.listdir(cancelled_dir):
            outcome, value = "unexpected", f"a cancelled backup left {os.listdir(cancelled_dir)}"
        record("CreateBackupCancelled", time.monotonic() - t, outcome, value)

        # The automatic backup on demand, with its package read back and checked, beside the writes.
        outcome, value, _ = timed("RunAutoBackup")
        marks["auto_backup"] = value.get("fileName") if outcome == "ok" else f"failed: {value}"

    # One page's event stream: the progress reports of every work above.
    reports = {"events": 0, "last": 0}

    def stream_reader():
        if opts.server:
            page = make_caller(host, admin).client
            conn = host.server_process.connection()
            conn.timeout = opts.seconds + 120
            conn.request("GET", f"/bridge/events?stream={STREAM}",
                         headers={"Host": host.server_process.host, "Cookie": "velmora_session=" + page.cookie,
                                  "X-CSRF-Token": page.csrf})
        else:
            conn = http.client.HTTPConnection("127.0.0.1", host.port, timeout=opts.seconds + 120)
            conn.request("GET", f"/bridge/events?stream={STREAM}", headers={"X-Bridge-Token": host.token})
        res = conn.getresponse()
        if res.status != 200:
            return
        try:
            for line in res:
                if line.startswith(b"data: "):
                    reports["events"] += 1
                    reports["last"] += json.loads(line[6:]).get("last", False)
        except (OSError, http.client.HTTPException, ValueError):
            pass

    threading.Thread(target=stream_reader, daemon=True).start()

    # Each team server session signs in before the clock starts: a sign-in's password check is slow
    # on purpose, and is not what the figures are about.
    signed_in = []
    if opts.server:
        for _ in range(opts.callers):
            signed_in.append(make_caller(host))
            signed_in[-1].sign_in()
    start = time.monotonic()
    threads = [threading.Thread(target=caller_loop, args=(i,)) for i in range(opts.callers)]
    ctl = threading.Thread(target=controller)
    for th in threads:
        th.start()
    ctl.start()
    time.sleep(opts.seconds)
    stop.set()
    for th in threads:
        th.join()
    ctl.join()
    elapsed = time.monotonic() - start
    host.stop()

    print(f"{opts.callers} callers ({'team server sessions through TLS' if opts.server else 'browser host'}) "
          f"for {elapsed:.1f} s: {calls[0]} calls ({calls[0] / elapsed:.0f}/s), "
          f"{len(unexpected)} unexpected errors")
    # The total above also waits for the calls under way at the stop (long exports), answered while
    # no new call starts; the window alone is the rate the callers saw.
    print(f"answered within the {opts.seconds:.0f} s of calling: {in_window[0]} ({in_window[0] / opts.seconds:.0f}/s)")
    busy = {name: sum(values) for name, values in latencies.items() if values}
    total_busy = sum(busy.values()) or 1
    print("callers' time by operation:", ", ".join(f"{name} {seconds / total_busy:.0%}" for name, seconds in
                                                   sorted(busy.items(), key=lambda x: -x[1])[:8]))
    for text in unexpected[:20]:
        print("  unexpected:", text)
    print("service messages:", ", ".join(f"{t} ×{n}" for t, n in sorted(messages.items(), key=lambda x: -x[1])) or "none")
    print(f"{'operation':26} {'calls':>7} {'p50 ms':>9} {'p99 ms':>9}")
    for name, values in sorted(latencies.items()):
        if values:
            print(f"{name:26} {len(values):7d} {percentile(values, 50) * 1000:9.1f} {percentile(values, 99) * 1000:9.1f}")
    print("calls per 5 s (answered/message/unexpected):",
          " ".join(f"{k * 5}s:{v[0]}/{v[1]}/{v[2]}" for k, v in sorted(timeline.items())))
    print(f"progress reports on the page's stream: {reports['events']}, {reports['last']} of them last ones")
    print(f"automatic backup: {marks.get('auto_backup', 'not run')}")
    print(f"backup 1 at {marks.get('backup1_start', 0) - start:.1f} s, restore "
          f"{'applied' if marks.get('restored') else 'NOT applied'} at {marks.get('restore_end', 0) - start:.1f} s")

    db = sqlite3.connect(os.path.join(data_dir, "velmora.db"))
    integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
    must = missing = maybe = undone = 0
    for table, row_id, column, value, started, acked in ledger.writes:
        if (table, row_id) in ledger.deleted:
            continue
        if table == "project_attachment":
            found = db.execute("SELECT COUNT(*) FROM project_attachment WHERE save_path = ?", (value,)).fetchone()[0]
            found = found and os.path.exists(os.path.join(data_dir, value.replace("\\", "/")))
        else:
            found = db.execute(f"SELECT COUNT(*) FROM {table} WHERE id = ? AND {column} = ?",
                               (row_id, value)).fetchone()[0]
        required = acked < marks.get("backup1_start", float("inf")) or started > marks.get("restore_end", float("inf"))
        if required:
            must += 1
            missing += not found
        else:
            maybe += 1
            undone += not found
    print(f"PRAGMA integrity_check: {integrity}")
    print(f"acknowledged writes: {must} that must be there, {missing} missing; {maybe} made around the restore, "
          f"{undone} of them undone by it")
    db.close()
    if opts.keep:
        print(f"(data and packages in {scratch})")
    else:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0 if integrity == "ok" and missing == 0 and not unexpected else 1


if __name__ == "__main__":
    sys.exit(main())
