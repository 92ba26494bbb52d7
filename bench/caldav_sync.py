#!/usr/bin/python3
"""CalDAV sync bench: Tavrix against Radicale on loopback, python3-caldav's time for the same requests beside it.

  bench/caldav_sync.py [--cli build/cli/tavrix-cli] [--count 10000]

1. the first sync of COUNT reminders (imported from an .ics) into a new calendar;
2. an incremental sync after one change here (a new reminder) and one on the server (an edited
   to-do): with sync tokens only the changed resource is fetched.
Requests are counted from Radicale's own log. The floor: python3-caldav's DAVClient sending the
same kind of requests (COUNT PUTs; a sync-collection REPORT, a one-href multiget and one PUT) to
a second calendar of the same server.

Radicale's cost of one PUT grows with the size of the collection (the total is quadratic): 300
reminders take about 5 s a side, 2000 about 150 s, 10 000 most of an hour; --count sets the size.
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import uuid

USER, PASSWORD = "alice", "secret"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def todo(uid, n):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VTODO\r\n"
            f"UID:{uid}\r\nDTSTAMP:20250301T000000Z\r\nCREATED:20250301T000000Z\r\n"
            f"LAST-MODIFIED:20250301T000000Z\r\nSUMMARY:任务 {n}\r\nDESCRIPTION:第 {n} 条的备注\r\n"
            f"DUE:202504{1 + n % 28:02d}T0{n % 10}0000Z\r\nPRIORITY:{n % 10}\r\n"
            "END:VTODO\r\nEND:VCALENDAR\r\n")


class Radicale:
    def __init__(self, directory):
        os.makedirs(directory, exist_ok=True)
        self.port = free_port()
        users = os.path.join(directory, "users")
        with open(users, "w") as f:
            f.write(f"{USER}:{PASSWORD}\n")
        config = os.path.join(directory, "config")
        with open(config, "w") as f:
            f.write(f"[server]\nhosts = 127.0.0.1:{self.port}\n[auth]\ntype = htpasswd\n"
                    f"htpasswd_filename = {users}\nhtpasswd_encryption = plain\n"
                    f"[storage]\nfilesystem_folder = {directory}/collections\n[logging]\nlevel = info\n")
        self.log = os.path.join(directory, "radicale.log")
        self.process = subprocess.Popen(["/usr/bin/python3", "-m", "radicale", "--config", config],
                                        stdout=subprocess.DEVNULL, stderr=open(self.log, "w"))
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise SystemExit("Radicale did not start")

    def url(self):
        return f"http://127.0.0.1:{self.port}/"

    def requests(self):
        with open(self.log, errors="replace") as f:
            return len(re.findall(r" request for ", f.read()))

    def stop(self):
        self.process.kill()
        self.process.wait()


def timed(f):
    start = time.perf_counter()
    out = f()
    return time.perf_counter() - start, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default="build/cli/tavrix-cli")
    parser.add_argument("--count", type=int, default=10000)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent", TZ="Asia/Shanghai")

    import caldav

    with tempfile.TemporaryDirectory() as tmp:
        server = Radicale(os.path.join(tmp, "server"))
        data = os.path.join(tmp, "data")
        os.makedirs(data)

        def run(*argv, stdin=""):
            r = subprocess.run([cli, *argv, "--data-dir", data], input=stdin, capture_output=True, text=True,
                               env=env)
            if r.returncode != 0:
                raise SystemExit(f"tavrix-cli {' '.join(argv)}: {r.stdout}{r.stderr}")
            return r.stdout.strip()

        try:
            uids = [str(uuid.uuid4()).upper() for _ in range(args.count)]
            ics = os.path.join(tmp, "many.ics")
            with open(ics, "w") as f:
                f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n")
                for n, uid in enumerate(uids):
                    f.write(todo(uid, n).split("PRODID:-//bench//EN\r\n")[1].replace("END:VCALENDAR\r\n", ""))
                f.write("END:VCALENDAR\r\n")
            run("import", ics)
            run("sync", "setup", server.url(), "--user", USER, stdin=PASSWORD + "\n")

            before = server.requests()
            first_time, first_out = timed(lambda: run("sync"))
            first_requests = server.requests() - before

            client = caldav.DAVClient(server.url(), username=USER, password=PASSWORD)
            calendar = [c for c in client.principal().calendars() if c.name == "塔维备忘"][0]
            edited = calendar.todo_by_uid(uids[0])
            edited.data = edited.data.replace("SUMMARY:任务 0", "SUMMARY:任务 0（手机上改的）").replace(
                "LAST-MODIFIED:", "X-EDITED:")
            edited.save()
            run("add", "刚加的一条")
            before = server.requests()
            incremental_time, incremental_out = timed(lambda: run("sync"))
            incremental_requests = server.requests() - before

            # The floor: the same requests from python3-caldav to a second calendar.
            floor_calendar = client.principal().make_calendar(name="floor", supported_calendar_component_set=["VTODO"])
            base = str(floor_calendar.url)
            bodies = [(f"{base}{uid}.ics", todo(uid, n)) for n, uid in enumerate(uids)]
            headers = {"Content-Type": "text/calendar; charset=utf-8", "If-None-Match": "*"}

            def put_all():
                for url, body in bodies:
                    client.put(url, body, headers)

            floor_first, _ = timed(put_all)
            token_body = ('<?xml version="1.0" encoding="utf-8"?><D:sync-collection xmlns:D="DAV:"><D:sync-token>'
                          "</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop>"
                          "</D:sync-collection>")
            answer = client.report(base, token_body, depth=1)
            token = re.search(r"<[^>]*sync-token>([^<]+)<", answer.raw.decode() if isinstance(answer.raw, bytes) else answer.raw).group(1)
            client.put(bodies[1][0], todo(uids[1], 1).replace("任务 1", "任务 1 改"), {"Content-Type": "text/calendar"})
            delta_body = token_body.replace("<D:sync-token></D:sync-token>", f"<D:sync-token>{token}</D:sync-token>")
            path = bodies[1][0].split(str(server.port), 1)[1]
            multiget = ('<?xml version="1.0" encoding="utf-8"?><C:calendar-multiget xmlns:D="DAV:" '
                        'xmlns:C="urn:ietf:params:xml:ns:caldav"><D:prop><D:getetag/><C:calendar-data/></D:prop>'
                        f"<D:href>{path}</D:href></C:calendar-multiget>")
            fresh = str(uuid.uuid4()).upper()

            def incremental():
                client.report(base, delta_body, depth=1)
                client.report(base, multiget, depth=1)
                client.put(f"{base}{fresh}.ics", todo(fresh, 99999), headers)

            floor_incremental, _ = timed(incremental)
        finally:
            server.stop()

    print(f"CalDAV sync against Radicale on loopback, {args.count} reminders")
    print(f"{'':28}{'tavrix-cli sync':>18}{'requests':>10}{'python3-caldav floor':>24}")
    print(f"{'first sync':28}{first_time:>17.2f}s{first_requests:>10}{floor_first:>23.2f}s  ({args.count} PUTs)")
    print(f"{'incremental, 1 + 1 change':28}{incremental_time * 1000:>16.0f}ms{incremental_requests:>10}"
          f"{floor_incremental * 1000:>22.0f}ms  (sync-collection, multiget of 1, 1 PUT)")
    print(f"first:       {first_out}")
    print(f"incremental: {incremental_out}")


if __name__ == "__main__":
    sys.exit(main())
