#!/usr/bin/python3
"""The real app as a screen reader sees it: its main window, the import window and the settings
walked over AT-SPI, on a private X server and session bus, with the data in a temporary home.

Fails on a control a user can reach that has no name, a row exposed twice, a control that lies
past the edge of its window (in a pane that scrolls up and down: one that shows and lies past the
window's side, or the pane itself past the window), a reminder row that does not read
"title，due…" or a list whose rows overflow it without a scroll bar exposed.

    accessibility-walk.py TAVRIX TAVRIX-CLI

The main window is walked at its default size (1120 x 720) and again at its smallest (880 x 580),
resized on the X server as a user's window manager would (xdotool).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The roles a user operates or reads as one item; each needs a name.
CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "combo box", "text", "entry",
    "password text", "spin button", "list item", "table cell", "menu item", "page tab", "slider",
}
ROW_ROLES = {"list item", "table cell"}
LIMIT = 5000  # objects per window: a bound on a tree gone wrong


def skip(why):
    print(f"[  SKIPPED ] {why}")
    sys.exit(0)


def outer(app, cli, size):
    """Checks what the walk needs, then runs it on its own X server and session bus."""
    missing = [tool for tool in ("Xvfb", "dbus-run-session", "xdotool") if not shutil.which(tool)]
    if missing:
        skip("needs " + " and ".join(missing) + " (scripts/install-deps installs them)")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        skip("needs at-spi2-core (scripts/install-deps installs it)")
    probe = subprocess.run([sys.executable, "-c", "import pyatspi"], capture_output=True)
    if probe.returncode != 0:
        skip("needs python3-pyatspi (scripts/install-deps installs it)")

    tmp = tempfile.mkdtemp(prefix="tavrix-a11y-")
    try:
        home = os.path.join(tmp, "home")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(tmp, "runtime"),
            "TZ": "Asia/Shanghai",
            "LANG": "zh_CN.UTF-8",
            "LC_ALL": "zh_CN.UTF-8",
        }
        for d in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(env[d], mode=0o700, exist_ok=True)
        seed(cli, env, home)

        # The X server says its display number once it is ready.
        read, write = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            display = f.readline().strip()
        if not display:
            xvfb.kill()
            skip("Xvfb did not start")
        env["DISPLAY"] = ":" + display
        try:
            inner = subprocess.run(
                ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inner", app, size],
                env=env, timeout=240)
            return inner.returncode
        finally:
            xvfb.terminate()
            xvfb.wait()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def seed(cli, env, home):
    """Enough reminders to overflow the list, one read aloud below; a chat log to import from."""
    def add(text):
        subprocess.run([cli, "add", "--tz", "Asia/Shanghai", text], env=env, check=True,
                       stdout=subprocess.DEVNULL)
    for i in range(1, 21):
        add(f"后天整理第 {i} 份资料")
    add("明天下午3点开评审会 !高")
    project = os.path.join(home, ".claude/projects/-home-dev-shop")
    os.makedirs(project)
    with open(os.path.join(project, "5f1e9a.jsonl"), "w", encoding="utf-8") as f:
        f.write('{"type":"summary","summary":"首页改版讨论"}\n'
                '{"type":"user","message":{"content":"明天下午3点和设计团队开评审会"}}\n'
                '{"type":"assistant","message":{"content":"好的，我记下了。"}}\n')


class Walk:
    def __init__(self, pyatspi):
        self.pyatspi = pyatspi
        self.problems = []

    def extents(self, acc):
        try:
            e = acc.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
            return (e.x, e.y, e.width, e.height)
        except Exception:
            return None

    def window(self, top, label):
        """Walks one window; returns its rows by role ("list item" …) as (name, parent) pairs."""
        pyatspi = self.pyatspi
        frame = self.extents(top)
        seen = set()
        rows = []
        count = 0

        def inside(e, box, slack=1):
            return (e[0] >= box[0] - slack and e[1] >= box[1] - slack
                    and e[0] + e[2] <= box[0] + box[2] + slack and e[1] + e[3] <= box[1] + box[3] + slack)

        def meets(e, box):
            return e[0] < box[0] + box[2] and box[0] < e[0] + e[2] and e[1] < box[1] + box[3] and box[1] < e[1] + e[3]

        def scrolled_box(acc, e, clip):
            """The box descendants show through when acc scrolls them vertically (it exposes a
            showing vertical scroll bar), narrowed by the box it shows through itself."""
            if not e:
                return clip
            # (Qt puts a scroll area's bar in a container of its own.)
            near = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
            near += [c.getChildAtIndex(j) for c in list(near) if c is not None and c.getRoleName() == "filler"
                     for j in range(c.childCount)]
            for c in near:
                if c is None or c.getRoleName() != "scroll bar" or not c.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                b = self.extents(c)
                # A vertical bar along the pane's right side.
                if b and b[3] > b[2] and abs(b[0] + b[2] - (e[0] + e[2])) <= 2:
                    if clip is None:
                        return e
                    x, y = max(e[0], clip[0]), max(e[1], clip[1])
                    return (x, y, max(0, min(e[0] + e[2], clip[0] + clip[2]) - x),
                            max(0, min(e[1] + e[3], clip[1] + clip[3]) - y))
            return clip

        def visit(acc, path, parent, clip):
            nonlocal count
            count += 1
            if count > LIMIT:
                return
            states = acc.getState()
            if not states.contains(pyatspi.STATE_SHOWING):
                return  # what the user cannot see is not walked (a hidden page, a closed popup)
            role = acc.getRoleName()
            name = acc.name or ""
            e = self.extents(acc)
            where = f"{label}: {path}/{role}「{name}」"
            if role in CONTROL_ROLES and not name.strip():
                self.problems.append(f"{where} has no name")
            if e and e[2] > 0 and e[3] > 0:
                if role in ROW_ROLES and parent is not None:
                    # A row scrolled half out of its list still shows: it must meet the list.
                    box = self.extents(parent)
                    if box and not meets(e, box):
                        self.problems.append(f"{where} at {e} is shown but lies outside its list {box}")
                elif (role in CONTROL_ROLES or role == "scroll bar") and frame:
                    if clip is None:
                        if not inside(e, frame):
                            self.problems.append(f"{where} at {e} extends past its window {frame}")
                    elif meets(e, clip):
                        # In a pane that scrolls up and down: what is scrolled out of view is no
                        # fault, what shows must lie inside the window from side to side.
                        if not inside((e[0], frame[1], e[2], 1), frame):
                            self.problems.append(f"{where} at {e} extends past its window {frame}")
            elif role == "scroll bar":
                self.problems.append(f"{where} is exposed as shown with empty extents {e}")
            if role in ROW_ROLES:
                key = (id_of(parent), name, e)
                if key in seen:
                    self.problems.append(f"{where} is exposed twice")
                seen.add(key)
                rows.append((name, parent))
            if role in ROW_ROLES:
                return  # a row's inner parts are the row
            inner = scrolled_box(acc, e, clip)
            if inner is not clip and frame and not inside(inner, frame):
                self.problems.append(f"{where} at {e} scrolls, and extends past its window {frame}")
            for i in range(acc.childCount):
                child = acc.getChildAtIndex(i)
                if child is not None:
                    visit(child, path + "/" + role, acc, inner)

        def id_of(acc):
            return None if acc is None else (acc.path if hasattr(acc, "path") else id(acc))

        visit(top, "", None, None)
        print(f"{label}: {count} objects, {len(rows)} rows")
        return rows

    def find(self, root, role, name=None, starts=None):
        """The first showing object of the role (and name) below root, breadth first."""
        queue = [root]
        n = 0
        while queue and n < LIMIT:
            acc = queue.pop(0)
            n += 1
            if acc is None:
                continue
            if acc.getRoleName() == role and (name is None or acc.name == name) and (
                    starts is None or (acc.name or "").startswith(starts)):
                if acc.getState().contains(self.pyatspi.STATE_SHOWING):
                    return acc
            for i in range(acc.childCount):
                queue.append(acc.getChildAtIndex(i))
        return None

    def scroll_bar_of(self, root, list_acc):
        """Whether a showing scroll bar is exposed beside the list (in its parent or itself)."""
        for holder in (list_acc, list_acc.parent):
            for i in range(holder.childCount):
                c = holder.getChildAtIndex(i)
                if c is not None and c.getRoleName() == "scroll bar" and c.getState().contains(
                        self.pyatspi.STATE_SHOWING):
                    return True
        return False


def press(acc):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "Toggle"):
            action.doAction(i)
            return
    action.doAction(0)


def wait_for(what, seconds=15.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = what()
        if found:
            return found
        time.sleep(0.1)
    return None


def inner(app, size):
    import pyatspi
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb")
    proc = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL)
    walk = Walk(pyatspi)
    try:
        def tavrix():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.name == "Tavrix" and a.childCount > 0:
                    return a
            return None
        application = wait_for(tavrix, 30)
        if application is None:
            print("FAIL: the app never showed on the accessibility bus")
            return 1

        def frame(title):
            for i in range(application.childCount):
                w = application.getChildAtIndex(i)
                if w is not None and (w.name or "").startswith(title) and w.getState().contains(pyatspi.STATE_SHOWING):
                    return w
            return None
        main = wait_for(lambda: frame("塔维备忘 Tavrix"))
        if main is None:
            print("FAIL: no main window")
            return 1

        # The main window with a reminder in the editor.
        rows = walk.window(main, "main window")
        reminders = walk.find(main, "list", "提醒事项")
        if reminders is None:
            walk.problems.append("main window: no list 提醒事项")
        else:
            meeting = [n for n, p in rows if n.startswith("开评审会，")]
            if not meeting:
                walk.problems.append("main window: no row reads 「开评审会，…」: " + ", ".join(n for n, _ in rows[:5]))
            elif "15:00" not in meeting[0] or "高" not in meeting[0]:
                walk.problems.append(f"main window: the row reads 「{meeting[0]}」, without its due time or priority")
            if not walk.scroll_bar_of(main, reminders):
                walk.problems.append("main window: the reminders overflow their list and no scroll bar is exposed")
            row = walk.find(reminders, "list item", starts="开评审会")
            if row is not None:
                press(row)  # its one action selects it, as a screen reader's user does
                if wait_for(lambda: walk.find(main, "push button", "删除此提醒"), 10) is None:
                    walk.problems.append("main window: selecting the row over AT-SPI does not open it in the editor")
            walk.window(main, "main window with the editor")

        # The import window: pasted chat text extracted into draft cards, then the AI chats.
        entry = walk.find(main, "push button", "粘贴聊天文字提取")
        if entry is None:
            walk.problems.append("main window: no button 粘贴聊天文字提取")
        else:
            press(entry)
            sheet = wait_for(lambda: frame("智能提取") or frame("智能导入") or dialog(application, pyatspi, main))
            if sheet is None:
                walk.problems.append("the import window did not open")
            else:
                sample = wait_for(lambda: walk.find(sheet, "push button", "填入示例"))
                extract = walk.find(sheet, "push button", "智能提取事项")
                if sample and extract:
                    press(sample)
                    time.sleep(0.3)
                    press(extract)
                    card = wait_for(lambda: walk.find(sheet, "check box", starts="选中："), 20)
                    if card is None or "，" not in card.name:
                        walk.problems.append("import window: no draft card reads 「选中：title，time…」")
                walk.window(sheet, "import window (chat text)")
                tab = walk.find(sheet, "radio button", "AI 聊天名字")
                if tab is None:
                    walk.problems.append("import window: no tab AI 聊天名字")
                else:
                    press(tab)
                    # (The rows of a hidden list say they show: the list itself must.)
                    chats = wait_for(lambda: walk.find(sheet, "list", "AI 对话"), 20)
                    chat = chats and wait_for(lambda: walk.find(chats, "list item", starts="首页改版讨论"), 20)
                    if chat is None or "条消息" not in chat.name:
                        walk.problems.append("import window: no row reads 「首页改版讨论，…，N 条消息…」")
                    walk.window(sheet, "import window (AI chats)")
                close = walk.find(sheet, "push button", "关闭")
                if close is not None:
                    press(close)
                    time.sleep(0.5)

        # The settings.
        gear = walk.find(main, "push button", starts="打开设置")
        if gear is None:
            walk.problems.append("main window: no settings button")
        else:
            press(gear)
            settings = wait_for(lambda: frame("设置") or dialog(application, pyatspi, main))
            if settings is None:
                walk.problems.append("the settings did not open")
            else:
                time.sleep(0.5)
                walk.window(settings, "settings")
                close = walk.find(settings, "push button", "关闭") or walk.find(settings, "push button", "完成")
                if close is not None:
                    press(close)
                    time.sleep(0.5)

        # The main window at its smallest, with the reminder still in the editor.
        if resize(main, pyatspi, walk, 880, 580):
            walk.window(main, "main window at 880×580")
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()

    for p in walk.problems:
        print("FAIL:", p)
    if walk.problems:
        return 1
    print("accessibility walk: main window, import window and settings named and inside their windows")
    return 0


def resize(main, pyatspi, walk, width, height):
    """Resizes the main window on the X server and waits until its frame says the new size."""
    def x_window():
        # Only mapped windows: a hidden one (the tray's panel) is titled with the app's name too.
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Tavrix"],
                               capture_output=True, text=True)
        for w in found.stdout.split():
            title = subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True)
            if title.stdout.strip() == "塔维备忘 Tavrix":
                return w
        return None
    win = wait_for(x_window, 10)
    if win is None:
        walk.problems.append("main window: not found on the X server to resize it")
        return False
    subprocess.run(["xdotool", "windowsize", win, str(width), str(height)], check=False)

    def resized():
        e = walk.extents(main)
        return e is not None and (e[2], e[3]) == (width, height)
    if not wait_for(resized, 10):
        walk.problems.append(f"main window: resized to {width}×{height} it has the extents {walk.extents(main)}")
        return False
    time.sleep(1.0)  # laid out at the new size
    return True


def dialog(application, pyatspi, main):
    """A showing window of the app other than the main one (a sheet)."""
    for i in range(application.childCount):
        w = application.getChildAtIndex(i)
        if w is not None and w != main and w.getState().contains(pyatspi.STATE_SHOWING) and w.childCount > 0:
            return w
    return None


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--inner":
        sys.exit(inner(sys.argv[2], sys.argv[3]))
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(outer(sys.argv[1], sys.argv[2], "1120x720"))
