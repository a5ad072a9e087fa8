#!/usr/bin/env python3
"""Starts the real program under a real X server (Xvfb), once without a D-Bus session bus
and once with one, and checks each time that the main window maps, draws the demo project
and quits on Ctrl+Q, leaving nothing it made in its temporary folder; then once more to check that the print composer's dialogs and menus
paint (its View menu, the SVG warning and the export file dialog, each wholly over the
composer's window). Every step is bounded in time; every process started here is ended.

The screen is read by the X server's GetImage of the root window (through the toolkit):
xwd reads a window that lies wholly inside another window of a visual other than the
root's (the toolkit's windows have one) as solid black, although the window is painted.

Usage: x11smoke.py SKERRY_BINARY PROJECT_FILE
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

WINDOW_TIMEOUT = 90      # a first start on a slow machine copies the user database
DRAW_TIMEOUT = 60
QUIT_TIMEOUT = 20
QUIT_ATTEMPTS = 3


class SmokeError(Exception):
    pass


def need(program):
    path = shutil.which(program)
    if not path:
        raise SmokeError(f"{program} is not installed (scripts/install-deps installs it)")
    return path


def stop(process, name):
    """Ends a process we started: politely, then firmly."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(5)
    print(f"  stopped {name}")


def start_xvfb(tmp):
    """An X server on a display number of its own choosing (no clash with other runs)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen([need("Xvfb"), "-displayfd", str(write_end), "-screen", "0", "1440x900x24",
                             "-nolisten", "tcp", "-noreset", "-auth", os.path.join(tmp, "xauth-none")],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    deadline = time.monotonic() + 20
    number = b""
    os.set_blocking(read_end, False)
    while time.monotonic() < deadline:
        try:
            chunk = os.read(read_end, 64)
        except BlockingIOError:
            chunk = None
        if chunk:
            number += chunk
            if number.endswith(b"\n"):
                break
        elif chunk == b"" or xvfb.poll() is not None:
            break
        time.sleep(0.05)
    os.close(read_end)
    if not number.strip():
        stop(xvfb, "Xvfb")
        raise SmokeError("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def start_session_bus(tmp):
    address = "unix:path=" + os.path.join(tmp, "session-bus")
    bus = subprocess.Popen([need("dbus-daemon"), "--session", "--nofork", "--nopidfile",
                            "--address=" + address, "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and not os.path.exists(os.path.join(tmp, "session-bus")):
        if bus.poll() is not None:
            raise SmokeError("dbus-daemon ended at start")
        time.sleep(0.05)
    if not os.path.exists(os.path.join(tmp, "session-bus")):
        stop(bus, "dbus-daemon")
        raise SmokeError("dbus-daemon did not open its socket")
    return bus, address


def x_env(display, bus_address, runtime_dir):
    env = dict(os.environ)
    for key in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"):
        env.pop(key, None)
    env["DISPLAY"] = display
    env["QT_QPA_PLATFORM"] = "xcb"
    # a runtime folder of our own: no user bus socket found there by chance
    env["XDG_RUNTIME_DIR"] = runtime_dir
    if bus_address:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
    return env


def run(args, env, timeout=10):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=timeout)


def find_main_window(env, pid):
    """The program's visible top-level window, or None."""
    try:
        found = run([need("xdotool"), "search", "--onlyvisible", "--pid", str(pid), "--name", "Skerry"], env)
    except subprocess.TimeoutExpired:
        return None
    for line in found.stdout.split():
        info = run([need("xwininfo"), "-id", line], env)
        width = height = 0
        for row in info.stdout.splitlines():
            row = row.strip()
            if row.startswith("Width:"):
                width = int(row.split()[1])
            elif row.startswith("Height:"):
                height = int(row.split()[1])
        if "IsViewable" in info.stdout and width >= 400 and height >= 300:
            return line, width, height
    return None


def visible_windows(env, pid):
    """The names of the program's visible windows (a dialog left open explains a missed quit)."""
    try:
        found = run([need("xdotool"), "search", "--onlyvisible", "--pid", str(pid), "--name", "."], env)
        names = [run([need("xdotool"), "getwindowname", w], env).stdout.strip() for w in found.stdout.split()]
    except subprocess.TimeoutExpired:
        return "(xdotool did not answer)"
    return ", ".join(repr(n) for n in names) or "(none)"


def screenshot_colours(env, tmp):
    """The number of distinct colours on the screen (the root window through xwd)."""
    path = os.path.join(tmp, "screen.xwd")
    with open(path, "wb") as out:
        subprocess.run([need("xwd"), "-root", "-silent"], env=env, stdout=out, check=True, timeout=20)
    data = open(path, "rb").read()
    # XWD: a header of 25 big-endian 32-bit fields, the window name, the colour map, the pixels
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    bits_per_pixel, bytes_per_line, ncolors = fields[11], fields[12], fields[19]
    if bits_per_pixel not in (24, 32):
        raise SmokeError(f"unexpected screenshot depth {bits_per_pixel}")
    stride = bits_per_pixel // 8
    offset = header_size + ncolors * 12
    colours = set()
    for y in range(0, height, 3):
        row = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * stride]
        colours.update(row[x:x + 3] for x in range(0, len(row), 3 * stride))
    return len(colours), width, height


GRAB_SCRIPT = r"""
import sys
from PyQt5.QtGui import QGuiApplication
app = QGuiApplication(["grab"])
x, y, w, h = (int(v) for v in sys.argv[1:5])
image = app.primaryScreen().grabWindow(0, x, y, w, h).toImage()
colours = set()
black = total = 0
for j in range(0, image.height(), 3):
    for i in range(0, image.width(), 3):
        rgb = image.pixel(i, j) & 0xffffff
        colours.add(rgb)
        black += rgb == 0
        total += 1
print(len(colours), black, total)
"""


def region_colours(env, x, y, width, height):
    """The distinct colours and the share of black pixels in a region of the screen, as the
    X server's GetImage of the root window reads them (not xwd: see the module's text)."""
    grab_env = dict(env)
    grab_env["QT_QPA_PLATFORM"] = "xcb"
    result = subprocess.run(["/usr/bin/python3", "-c", GRAB_SCRIPT, str(x), str(y), str(width), str(height)],
                            env=grab_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)
    fields = result.stdout.split()
    if result.returncode != 0 or len(fields) != 3:
        raise SmokeError("the screen could not be read: " + result.stderr[-500:])
    colours, black, total = (int(v) for v in fields)
    return colours, black / max(total, 1)


def window_geometry(env, window):
    info = run([need("xwininfo"), "-id", str(window)], env).stdout
    values = {}
    for row in info.splitlines():
        row = row.strip()
        for key in ("Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"):
            if row.startswith(key):
                values[key] = int(row.split(":")[1])
    return (values.get("Absolute upper-left X:", 0), values.get("Absolute upper-left Y:", 0),
            values.get("Width:", 0), values.get("Height:", 0))


def wait_for_window(env, name, timeout=30):
    """The first mapped top-level window whose name matches the expression \a name, or None."""
    pattern = re.compile(name)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            tree = run([need("xwininfo"), "-root", "-children"], env).stdout
        except subprocess.TimeoutExpired:
            tree = ""
        for row in tree.splitlines():
            match = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', row)
            if match and pattern.search(match.group(2)) and "IsViewable" in run([need("xwininfo"), "-id", match.group(1)], env).stdout:
                return match.group(1)
        time.sleep(0.2)
    return None


def popups(env):
    """The override-redirect windows (menus) mapped on the screen: {id: (x, y, width, height)}."""
    tree = run([need("xwininfo"), "-root", "-children"], env).stdout
    found = {}
    for row in tree.splitlines():
        row = row.strip()
        if not row.startswith("0x"):
            continue
        window = row.split()[0]
        info = run([need("xwininfo"), "-id", window], env).stdout
        if "IsViewable" in info and "Override Redirect State: yes" in info:
            found[window] = window_geometry(env, window)
    return found


def expect_painted(env, what, geometry):
    x, y, width, height = geometry
    if width < 20 or height < 20:
        raise SmokeError(f"{what} has no size ({width}x{height})")
    colours, black = region_colours(env, x + 2, y + 2, width - 4, height - 4)
    if colours < 3 or black > 0.5:
        raise SmokeError(f"{what} is not painted: {colours} colours, {black:.0%} black")
    print(f"  {what} painted: {colours} colours, {black:.0%} black")


def composer_dialogs(binary, project):
    """The print composer's View menu, SVG warning and export file dialog paint."""
    print("== the print composer's dialogs")
    tmp = tempfile.mkdtemp(prefix="skerry-x11-")
    os.chmod(tmp, 0o700)
    xvfb = program = None
    try:
        xvfb, display = start_xvfb(tmp)
        env = x_env(display, None, tmp)
        os.makedirs(os.path.join(tmp, "config", "Skerry"), exist_ok=True)
        with open(os.path.join(tmp, "config", "Skerry", "SKERRY.ini"), "w") as ini:
            ini.write("[skerry]\nshowTips=false\n")
        log = open(os.path.join(tmp, "skerry.log"), "w")
        program = subprocess.Popen([binary, "--nologo", "--noplugins", "--configpath", os.path.join(tmp, "config"),
                                    "--project", project], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=tmp)
        deadline = time.monotonic() + WINDOW_TIMEOUT
        window = None
        while time.monotonic() < deadline and program.poll() is None and not window:
            window = find_main_window(env, program.pid)
            time.sleep(0.2)
        if not window:
            raise SmokeError("no main window; log:\n" + open(os.path.join(tmp, "skerry.log")).read()[-3000:])
        # a new composer (Ctrl+P), which maps over the main window
        composer = None
        for attempt in range(QUIT_ATTEMPTS):
            run([need("xdotool"), "windowfocus", "--sync", window[0]], env)
            run([need("xdotool"), "key", "--clearmodifiers", "ctrl+p"], env)
            composer = wait_for_window(env, "^Composer", 10)
            if composer:
                break
        if not composer:
            raise SmokeError("no composer window after Ctrl+P")
        cx, cy, cw, ch = window_geometry(env, composer)
        print(f"  composer {cw}x{ch} at {cx},{cy}")
        time.sleep(1)
        expect_painted(env, "the composer", (cx, cy, cw, ch))

        # its View menu (the second of its menu bar)
        before = popups(env)
        run([need("xdotool"), "mousemove", str(cx + 60), str(cy + 10), "click", "1"], env)
        menu = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not menu:
            time.sleep(0.5)
            new = {w: g for w, g in popups(env).items() if w not in before}
            menu = next(iter(new.values()), None)
        if not menu:
            raise SmokeError("no menu opened from the composer's menu bar")
        expect_painted(env, "the composer's View menu", menu)
        run([need("xdotool"), "key", "Escape"], env)
        time.sleep(0.5)

        # File > Export as SVG: the warning, then the file dialog, each over the composer
        run([need("xdotool"), "mousemove", str(cx + 20), str(cy + 10), "click", "1"], env)
        time.sleep(1)
        run([need("xdotool"), "key", "Down", "Down", "Down", "Down", "Down", "Return"], env)
        warning = wait_for_window(env, "^SVG warning$")
        if not warning:
            raise SmokeError("File > Export as SVG showed no warning")
        time.sleep(1)
        expect_painted(env, "the SVG warning", window_geometry(env, warning))
        run([need("xdotool"), "key", "Escape"], env)
        files = wait_for_window(env, "^Choose a file name")
        if not files:
            raise SmokeError("the SVG export asked for no file name")
        time.sleep(1)
        expect_painted(env, "the export file dialog", window_geometry(env, files))
        run([need("xdotool"), "key", "Escape"], env)
    finally:
        stop(program, "skerry")
        stop(xvfb, "Xvfb")
        shutil.rmtree(tmp, ignore_errors=True)


def smoke(binary, project, with_bus):
    label = "with a session bus" if with_bus else "without a session bus"
    print(f"== {label}")
    tmp = tempfile.mkdtemp(prefix="skerry-x11-")
    os.chmod(tmp, 0o700)
    xvfb = bus = program = None
    try:
        xvfb, display = start_xvfb(tmp)
        print(f"  Xvfb on {display}")
        address = None
        if with_bus:
            bus, address = start_session_bus(tmp)
            print("  session bus started")
        env = x_env(display, address, tmp)
        # a temporary folder of the program's own, where it leaves nothing it made once it quit
        temporary = os.path.join(tmp, "tmp")
        os.makedirs(temporary)
        env["TMPDIR"] = temporary
        log = open(os.path.join(tmp, "skerry.log"), "w")
        # a first start shows the tip of the day, modally, before the project is opened: off here
        os.makedirs(os.path.join(tmp, "config", "Skerry"), exist_ok=True)
        with open(os.path.join(tmp, "config", "Skerry", "SKERRY.ini"), "w") as ini:
            ini.write("[skerry]\nshowTips=false\n")
        started = time.monotonic()
        program = subprocess.Popen([binary, "--nologo", "--noplugins", "--configpath", os.path.join(tmp, "config"),
                                    "--project", project], env=env, stdout=log, stderr=subprocess.STDOUT)
        window = None
        deadline = started + WINDOW_TIMEOUT
        while time.monotonic() < deadline and program.poll() is None:
            window = find_main_window(env, program.pid)
            if window:
                break
            time.sleep(0.2)
        if not window:
            state = "ended with status %s" % program.returncode if program.poll() is not None else "still running"
            raise SmokeError(f"no main window within {WINDOW_TIMEOUT} s ({state}); log:\n"
                             + open(os.path.join(tmp, "skerry.log")).read()[-3000:])
        print(f"  main window {window[0]} ({window[1]}x{window[2]}) mapped after {time.monotonic() - started:.1f} s")

        # the map is drawn once the project's layers are read: many colours, not a blank screen
        deadline = time.monotonic() + DRAW_TIMEOUT
        colours = 0
        while time.monotonic() < deadline:
            colours, width, height = screenshot_colours(env, tmp)
            if colours >= 50:
                break
            time.sleep(0.5)
        if colours < 50:
            raise SmokeError(f"the screen stays nearly blank ({colours} colours)")
        print(f"  screenshot {width}x{height}: {colours} colours")

        # Ctrl+Q goes to the focused window; on a loaded machine the first key press can come
        # before the window has taken the focus, so it is sent again a few times
        status = None
        for attempt in range(QUIT_ATTEMPTS):
            try:
                run([need("xdotool"), "windowfocus", "--sync", window[0]], env)
                run([need("xdotool"), "key", "--clearmodifiers", "ctrl+q"], env)
            except subprocess.TimeoutExpired:
                pass
            try:
                status = program.wait(QUIT_TIMEOUT)
                break
            except subprocess.TimeoutExpired:
                print(f"  still running {QUIT_TIMEOUT} s after Ctrl+Q (attempt {attempt + 1}); windows: "
                      + visible_windows(env, program.pid))
        if status is None:
            raise SmokeError(f"the program did not quit on Ctrl+Q ({QUIT_ATTEMPTS} attempts); log:\n"
                             + open(os.path.join(tmp, "skerry.log")).read()[-3000:])
        if status != 0:
            raise SmokeError(f"the program quit with status {status}")
        print("  quit on Ctrl+Q")
        left = [name for name in os.listdir(temporary) if name.startswith("skerry-")]
        if left:
            raise SmokeError(f"the program left in its temporary folder: {' '.join(left)}")
    finally:
        stop(program, "skerry")
        stop(bus, "dbus-daemon")
        stop(xvfb, "Xvfb")
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, project = sys.argv[1], sys.argv[2]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    failures = 0
    for with_bus in (False, True):
        try:
            smoke(binary, project, with_bus)
        except (SmokeError, subprocess.SubprocessError, OSError) as error:
            print(f"  FAILED: {error}")
            failures += 1
    try:
        composer_dialogs(binary, project)
    except (SmokeError, subprocess.SubprocessError, OSError) as error:
        print(f"  FAILED: {error}")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
