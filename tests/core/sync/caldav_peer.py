#!/usr/bin/python3
"""The other device in the sync tests: runs a CalDAV server, or acts on its to-dos with python3-caldav.

  caldav_peer.py serve radicale|xandikos DIR PORT
  caldav_peer.py todos CAL_URL                       JSON list of the to-dos
  caldav_peer.py add CAL_URL UID SUMMARY [LINES]     LINES: extra content lines, '\\n' separated
  caldav_peer.py edit CAL_URL UID SUMMARY [LAST_MODIFIED]
  caldav_peer.py complete CAL_URL UID [LAST_MODIFIED]
  caldav_peer.py delete CAL_URL UID
User "alice", password "secret".
"""
import json
import os
import sys

USER, PASSWORD = "alice", "secret"


def serve(kind, directory, port):
    os.makedirs(directory, exist_ok=True)
    if kind == "radicale":
        users = os.path.join(directory, "users")
        with open(users, "w") as f:
            f.write(f"{USER}:{PASSWORD}\n")
        config = os.path.join(directory, "config")
        with open(config, "w") as f:
            f.write(f"[server]\nhosts = 127.0.0.1:{port}\n[auth]\ntype = htpasswd\nhtpasswd_filename = {users}\n"
                    f"htpasswd_encryption = plain\n[storage]\nfilesystem_folder = {directory}/collections\n"
                    "[logging]\nlevel = warning\n")
        os.execv("/usr/bin/python3", ["/usr/bin/python3", "-m", "radicale", "--config", config])
    os.execv("/usr/bin/xandikos", ["/usr/bin/xandikos", "-d", directory, "-l", "127.0.0.1", "-p", str(port),
                                   "--defaults", "--current-user-principal", f"/{USER}/"])


def calendar(url):
    import caldav
    client = caldav.DAVClient(url, username=USER, password=PASSWORD)
    return client.calendar(url=url)


def find(cal, uid):
    for t in cal.todos(include_completed=True):
        if uid in t.data:
            return t
    raise SystemExit(f"no to-do {uid}")


def replaced(data, name, value):
    out, inside = [], False
    for line in data.replace("\r\n", "\n").split("\n"):
        if line == "BEGIN:VTODO":
            inside = True
        if inside and (line.startswith(name + ":") or line.startswith(name + ";")):
            continue
        if inside and line == "END:VTODO" and value is not None:
            out.append(f"{name}:{value}")
        if line == "END:VTODO":
            inside = False
        out.append(line)
    return "\n".join(out)


def main():
    cmd = sys.argv[1]
    if cmd == "serve":
        serve(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return
    cal = calendar(sys.argv[2])
    if cmd == "todos":
        out = []
        for t in cal.todos(include_completed=True):
            out.append({"data": t.data.replace("\r\n", "\n")})
        print(json.dumps(out))
    elif cmd == "add":
        uid, summary = sys.argv[3], sys.argv[4]
        extra = sys.argv[5].replace("\\n", "\n") + "\n" if len(sys.argv) > 5 and sys.argv[5] else ""
        cal.save_todo("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//peer//EN\nBEGIN:VTODO\n"
                      f"UID:{uid}\nDTSTAMP:20250101T000000Z\nSUMMARY:{summary}\n{extra}END:VTODO\nEND:VCALENDAR\n")
    elif cmd in ("edit", "complete"):
        t = find(cal, sys.argv[3])
        data = t.data
        if cmd == "edit":
            data = replaced(data, "SUMMARY", sys.argv[4])
            stamp = sys.argv[5] if len(sys.argv) > 5 else None
        else:
            data = replaced(replaced(data, "STATUS", "COMPLETED"), "COMPLETED", "20250102T000000Z")
            stamp = sys.argv[4] if len(sys.argv) > 4 else None
        if stamp:
            data = replaced(data, "LAST-MODIFIED", stamp)
        t.data = data
        t.save()
    elif cmd == "delete":
        find(cal, sys.argv[3]).delete()


if __name__ == "__main__":
    main()
