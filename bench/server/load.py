#!/usr/bin/python3
"""Load on the team server through TLS on loopback: many browser sessions of mixed users at once.

  bench/server/load.py --server build/tools/server/velmora-server [--sessions 50] [--seconds 60]
                       [--data-dir DIR] [--processes 5]

Each session is a client of its own (its own TLS connection, cookie and CSRF token) signed in as
the administrator or one of eight staff users, calling a mix of reads and writes as fast as it is
answered. Prints calls per second, p50 and p99 of every kind of call and of all, the count of
unexpected errors (any refusal or error answer), and checks after the run, in the database itself,
that every write the server acknowledged is there. A figure, not a test: it always exits 0 unless
the server cannot be started, and prints the machine's load beside the figures.
"""
import argparse
import json
import multiprocessing
import os
import random
import shutil
import sqlite3
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "server", "tests"))
from server_harness import Client, Server  # noqa: E402
from server_tls_test import sign_in_admin  # noqa: E402

STAFF = ["load_staff_%d" % i for i in range(8)]
STAFF_PASSWORD = "load-pass-1"
# (name, weight): reads outnumber writes as at a desk.
MIX = [("ListCustomers", 30), ("GetDashboard", 10), ("ListProjects", 15), ("CurrentUserInfo", 10),
       ("GlobalSearch", 10), ("SaveCustomer", 20), ("AddFollow", 5)]


def percentile(sorted_values, p):
    if not sorted_values:
        return 0.0
    k = min(len(sorted_values) - 1, int(round(p / 100.0 * (len(sorted_values) - 1))))
    return sorted_values[k]


class Connection:
    """The harness's client wants a Server; this is the part of it a worker process needs."""

    def __init__(self, host, port, cafile, admin_password):
        import ssl
        self.admin_password = admin_password
        self.host = host
        self.port = port
        self.context = ssl.create_default_context(cafile=cafile)

    def connection(self):
        import http.client
        return http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context, timeout=120)


def session_loop(conn, user, tag, signed_in, go, until, out):
    client = Client(conn)
    rng = random.Random(tag)
    latencies = {name: [] for name, _ in MIX}
    errors = []
    acked = []
    try:
        try:
            if user == "admin":
                sign_in_admin(client)
            else:
                client.call("Login", user, STAFF_PASSWORD)
        finally:
            signed_in.wait()  # the others wait for this one, signed in or not
        go.wait()
        own_customer = client.call("SaveCustomer", {"id": 0, "name": "负载客户-%s-起点" % tag})
        acked.append((own_customer, "负载客户-%s-起点" % tag))
        names = [n for n, _ in MIX]
        weights = [w for _, w in MIX]
        n = 0
        while time.monotonic() < until.value:
            op = rng.choices(names, weights)[0]
            n += 1
            if op == "ListCustomers":
                args = [{"page": 1 + rng.randrange(3), "pageSize": 20}]
            elif op == "ListProjects":
                args = [{"page": 1, "pageSize": 20}]
            elif op == "GlobalSearch":
                args = ["负载"]
            elif op == "SaveCustomer":
                name = "负载客户-%s-%d" % (tag, n)
                args = [{"id": 0, "name": name, "contactName": "联系人" + str(n)}]
            elif op == "AddFollow":
                args = [{"id": 0, "customerId": own_customer, "content": "负载跟进记录 %d" % n}]
            else:
                args = []
            started = time.perf_counter()
            r, answer = client.call_raw(op, *args)
            latencies[op].append(time.perf_counter() - started)
            if r.status != 200 or "error" in answer:
                errors.append("%s: %s %s" % (op, r.status, answer.get("error")))
            elif op == "SaveCustomer":
                acked.append((answer["result"], args[0]["name"]))
    except Exception as e:  # counted as unexpected
        errors.append("%s: %r" % (user, e))
    finally:
        client.close()
    out.append((latencies, errors, acked))


def worker(host, port, cafile, admin_password, sessions, ready, go, until, queue):
    conn = Connection(host, port, cafile, admin_password)
    out = []
    signed_in = threading.Barrier(len(sessions) + 1)
    threads = [threading.Thread(target=session_loop, args=(conn, user, tag, signed_in, go, until, out))
               for user, tag in sessions]
    for t in threads:
        t.start()
    signed_in.wait()
    ready.put(True)
    for t in threads:
        t.join()
    queue.put(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--sessions", type=int, default=50)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--processes", type=int, default=5)
    ap.add_argument("--data-dir", help="a data directory to run on (a copy is used); default: a new one")
    args = ap.parse_args()

    data_dir = tempfile.mkdtemp(prefix="h-server-load-")
    if args.data_dir:
        shutil.rmtree(data_dir)
        shutil.copytree(args.data_dir, data_dir)
    with open(os.path.join(data_dir, "installation.json"), "w") as f:
        json.dump({"backupPassphrase": "load-bench-own-phrase"}, f)
    server = Server(args.server, data_dir=data_dir)
    try:
        admin = Client(server)
        sign_in_admin(admin)
        existing = {u["username"] for u in admin.call("ListUsers")}
        for user in STAFF:
            if user not in existing:
                admin.call("CreateUser", user, STAFF_PASSWORD, "staff")
        admin.close()

        # One in five sessions is the administrator's, the rest spread over the staff users.
        users = ["admin" if i % 5 == 0 else STAFF[i % len(STAFF)] for i in range(args.sessions)]
        plan = [[] for _ in range(args.processes)]
        for i, user in enumerate(users):
            plan[i % args.processes].append((user, "s%02d" % i))
        ready = multiprocessing.Queue()
        go = multiprocessing.Event()
        until = multiprocessing.Value("d", 0.0)
        queue = multiprocessing.Queue()
        cafile = os.path.join(data_dir, "server-cert.pem")
        procs = [multiprocessing.Process(target=worker, args=(server.host, server.port, cafile, server.admin_password,
                                                              p, ready, go, until, queue))
                 for p in plan if p]
        sign_in_started = time.monotonic()
        for p in procs:
            p.start()
        for _ in procs:
            ready.get()
        sign_in_time = time.monotonic() - sign_in_started
        # Every session signed in at once: the figures are of the work that follows.
        load_before = os.getloadavg()
        started = time.monotonic()
        until.value = started + args.seconds
        go.set()
        results = [item for _ in procs for item in queue.get()]
        for p in procs:
            p.join()
        elapsed = time.monotonic() - started
        load_after = os.getloadavg()
    finally:
        server.stop(remove=False)

    all_latencies = []
    per_op = {name: [] for name, _ in MIX}
    errors = []
    acked = []
    for latencies, errs, ack in results:
        for name, values in latencies.items():
            per_op[name].extend(values)
            all_latencies.extend(values)
        errors.extend(errs)
        acked.extend(ack)

    db = sqlite3.connect(os.path.join(data_dir, "velmora.db"))
    stored = dict(db.execute("SELECT id, name FROM customer"))
    db.close()
    missing = [(i, n) for i, n in acked if stored.get(i) != n]
    shutil.rmtree(data_dir, ignore_errors=True)

    calls = len(all_latencies)
    print("team server load: %d sessions (%d administrator, %d staff over %d accounts), %.1f s, TLS on loopback"
          % (len(users), users.count("admin"), len(users) - users.count("admin"), len(STAFF), elapsed))
    print("all %d sessions signed in at once (the sign-in throttle spaces simultaneous sign-ins from one address) in %.1f s"
          % (len(users), sign_in_time))
    print("load average before %.2f %.2f %.2f, after %.2f %.2f %.2f, %d cores"
          % (load_before + load_after + (os.cpu_count(),)))
    all_latencies.sort()
    print("all calls      %8d  %8.1f calls/s  p50 %7.2f ms  p99 %7.2f ms"
          % (calls, calls / elapsed, percentile(all_latencies, 50) * 1000, percentile(all_latencies, 99) * 1000))
    for name, _ in MIX:
        v = sorted(per_op[name])
        print("%-15s%8d  %8.1f calls/s  p50 %7.2f ms  p99 %7.2f ms"
              % (name, len(v), len(v) / elapsed, percentile(v, 50) * 1000, percentile(v, 99) * 1000))
    print("unexpected errors: %d" % len(errors))
    for e in errors[:10]:
        print("  " + e)
    print("acknowledged writes: %d, present in the database: %d, missing: %d"
          % (len(acked), len(acked) - len(missing), len(missing)))


if __name__ == "__main__":
    main()
