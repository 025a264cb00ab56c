#!/usr/bin/python3
"""The face-search window on a virtual X display (Xvfb, a session D-Bus, software GL).

Starts the tool in mode face-window with a generated session of three photos and checks what only
a real window shows:
  - a probe page (copied into a bundle of its own) asks the bridge and the lrface scheme and paints
    one column per check green or red; the colours are read off the screen;
  - the page's confirm and prompt panels and the file and folder choosers, answered from the keyboard;
  - the thumbnail it loaded left its cache file;
  - closing by Control-W, by Control-Q and by the window manager each leave "closed" in
    window_closed.flag, no temporary reference folder and status 0;
  - two windows at once get two temporary reference folders;
  - a screenshot of the real page is kept in the artefacts folder for a person to look at.
Re-runs itself under xvfb-run and dbus-run-session unless VELTRIM_XVFB_INNER is set.
"""
import argparse
import json
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

CHECKS = ["session", "thumb", "uiInside", "uiEscape", "fileInside", "fileOutside", "unknownMethod"]
# The probe page's panels and choosers, each answered from the keyboard.
PANELS = ["confirmAccept", "confirmCancel", "promptAccept", "promptCancel", "pickFile", "pickCancel", "pickFolder"]
SOURCES = [
    "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
    "/usr/share/doc/facedetect/examples/grace_hopper_512x512.jpg",
    "/usr/share/darknet/data/person.jpg",
]
TITLE = "Lọc Khuôn Mặt AI"
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def fnv_key(text):
    """The cache files' stable key: 64-bit FNV-1a of the UTF-8 bytes in lower-case base 36."""
    h = 0xCBF29CE484222325
    for b in text.encode("utf-8"):
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"
    out = ""
    while True:
        h, r = divmod(h, 36)
        out = digits[r] + out
        if h == 0:
            return out


def write_png(path, width, height, rgb):
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    return width, height, parts[4][: width * height * 3]


class Window:
    def __init__(self, args, env, bundle_cli, session, ipc):
        self.args, self.ipc = args, ipc
        self.proc = subprocess.Popen([bundle_cli, "--mode", "face-window", "--input", session, "--ipc-dir", ipc],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.window = self._find()

    def _find(self):
        deadline = time.time() + 60
        while time.time() < deadline:
            if self.proc.poll() is not None:
                return None
            found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid), "--name", TITLE],
                                   capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            time.sleep(0.2)
        return None

    def shot(self, path):
        subprocess.run([self.args.x11_tool, "shot", self.window, path], check=True, capture_output=True)
        return read_ppm(path)

    def windows(self):
        return subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid), "--name", ""],
                              capture_output=True, text=True).stdout.split()

    def keys(self, combo, window=None):
        window = window or self.window
        subprocess.run(["xdotool", "windowfocus", window], capture_output=True)
        subprocess.run(["xdotool", "mousemove", "--window", window, "20", "20"], capture_output=True)
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "--clearmodifiers"] + combo.split(), check=True)

    def wait_for_dialog(self):
        """The newest second window of the process (a panel or chooser) once it has the
        keyboard, or None when none comes within 20 s."""
        deadline = time.time() + 20
        while time.time() < deadline:
            others = [w for w in self.windows() if w != self.window]
            if others:
                time.sleep(0.8)  # let it take the keyboard
                return others[-1]
            time.sleep(0.2)
        return None

    def answer_dialog(self, actions):
        """Waits for a second window of the process (a panel or chooser) and answers it."""
        dialog = self.wait_for_dialog()
        if dialog is None:
            return False
        for kind, value in actions:
            if kind == "key":
                self.keys(value, dialog)
            else:
                # All at once: the chooser completes names while they are typed, and a completion
                # that comes in mid-word garbles the path; keys that arrive together are handled
                # before it looks.
                subprocess.run(["xdotool", "type", "--delay", "0", value], check=True)
                time.sleep(0.6)
        deadline = time.time() + 20
        while time.time() < deadline and dialog in self.windows():
            time.sleep(0.2)
        return True

    def columns(self, path, names):
        width, height, rgb = self.shot(path)
        y = int(height * 0.6)
        colours = {}
        for i, name in enumerate(names):
            x = int((i + 0.5) * width / len(names))
            r, g, b = rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]
            colours[name] = "green" if g > 200 > r else "red" if r > 200 > g else "blue" if b > 200 else "none"
        return colours

    def close_by_window_manager(self):
        subprocess.run([self.args.x11_tool, "close", self.window], check=True)

    def finish(self, how):
        try:
            out, err = self.proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            check(False, how + ": the process ended")
            return
        check(self.proc.returncode == 0, how + ": status 0 (got %s; %s)" % (self.proc.returncode, err.decode()[-300:]))
        flag = os.path.join(self.ipc, "window_closed.flag")
        content = open(flag, "rb").read() if os.path.exists(flag) else None
        check(content == b"closed", how + ": window_closed.flag holds 'closed' (got %r)" % content)


def private_base(env):
    return env["XDG_RUNTIME_DIR"]


def ref_folder(env, pid):
    return os.path.join(private_base(env), "lr_face_refs_%d" % pid)


def make_photos(folder):
    import cv2
    paths = []
    for i, source in enumerate(SOURCES):
        image = cv2.imread(source)
        scale = 1600.0 / max(image.shape[:2])
        image = cv2.resize(image, None, fx=scale, fy=scale, interpolation=cv2.INTER_CUBIC)
        path = os.path.join(folder, "photo_%d.jpg" % (i + 1))
        cv2.imwrite(path, image, [cv2.IMWRITE_JPEG_QUALITY, 90])
        paths.append(path)
    return paths


def make_bundle(root, cli, page_folder):
    """A bundle of its own: the tool (a hard link or a copy, not a symbolic link) and a page."""
    os.makedirs(os.path.join(root, "bin"))
    target = os.path.join(root, "bin", "veltrim-cli")
    try:
        os.link(cli, target)
    except OSError:
        shutil.copy2(cli, target)
    shutil.copytree(page_folder, os.path.join(root, "Resources", "FaceWindowUI"))
    return target


def probe_run(args, env, work, session, photos):
    import cv2
    bundle = os.path.join(work, "probe", "Veltrim.lrplugin")
    cli = make_bundle(bundle, args.cli, args.probe_page)
    # A picture on either side of the page folder's edge: inside it is served, beyond it is not.
    tiny = cv2.resize(cv2.imread(photos[0]), (32, 32))
    cv2.imwrite(os.path.join(bundle, "Resources", "FaceWindowUI", "inside.png"), tiny)
    cv2.imwrite(os.path.join(bundle, "Resources", "secret.png"), tiny)
    ipc = os.path.join(work, "ipc-probe")
    w = Window(args, env, cli, session, ipc)
    check(w.window is not None, "probe: the window appears")
    if w.window is None:
        return
    check(os.path.isdir(ref_folder(env, w.proc.pid)), "probe: its temporary reference folder exists")
    shot = os.path.join(work, "probe.ppm")
    colours = {}
    deadline = time.time() + 60
    while time.time() < deadline:
        colours = w.columns(shot, CHECKS + PANELS)
        if all(colours[name] in ("green", "red") for name in CHECKS):
            break
        time.sleep(0.3)
    for name in CHECKS:
        check(colours.get(name) == "green", "probe: %s (%s)" % (name, colours.get(name)))
    folder = os.path.dirname(photos[0])
    answers = [[("key", "Return")], [("key", "Escape")],
               [("key", "ctrl+a"), ("type", "Minh"), ("key", "Return")], [("key", "Escape")],
               [("key", "ctrl+l"), ("type", photos[0]), ("key", "Return")], [("key", "Escape")],
               [("key", "ctrl+l"), ("type", folder), ("key", "Return"), ("key", "Return")]]
    for name, actions in zip(PANELS, answers):
        check(w.answer_dialog(actions), "probe: the panel or chooser for %s appears" % name)
    deadline = time.time() + 20
    while time.time() < deadline:
        colours = w.columns(shot, CHECKS + PANELS)
        if all(colours[name] in ("green", "red") for name in PANELS):
            break
        time.sleep(0.3)
    for name in PANELS:
        check(colours.get(name) == "green", "probe: %s (%s)" % (name, colours.get(name)))
    if any(colours.get(name) != "green" for name in PANELS):
        os.makedirs(args.artefacts, exist_ok=True)
        subprocess.run([args.x11_tool, "shot", "root", shot], capture_output=True)
        write_png(os.path.join(args.artefacts, "probe-panels.png"), *read_ppm(shot))
    thumb = os.path.join(env["XDG_CACHE_HOME"], "com.morvane.lr.veltrim", "FaceIndex", "thumbs",
                         "th_" + fnv_key(photos[0]) + ".jpg")
    check(os.path.isfile(thumb), "probe: the thumbnail's cache file " + os.path.basename(thumb) + " exists")
    pid = w.proc.pid
    w.keys("ctrl+w")
    w.finish("Control-W")
    check(not os.path.exists(ref_folder(env, pid)), "Control-W: no temporary reference folder")


def wait_for(path, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline and not os.path.exists(path):
        time.sleep(0.3)
    return os.path.exists(path)


def real_page_run(args, env, work, session, photos, reference):
    ipc = os.path.join(work, "ipc-page")
    w = Window(args, env, args.cli, session, ipc)
    check(w.window is not None, "page: the window appears")
    if w.window is None:
        return
    time.sleep(3)  # the page loads its session
    if not args.with_models:
        print("no face model in the bundle: the screenshot shows the page without a search", flush=True)
    else:
        # A search as a person makes it: the photo Lightroom has selected as the reference (the
        # page offers it first), a name, save, search.
        w.keys("Return")
        crop = os.path.join(ref_folder(env, w.proc.pid))
        time.sleep(1)
        deadline = time.time() + 60
        while time.time() < deadline and len(os.listdir(crop)) < 2:  # the preview and the face's crop
            time.sleep(0.5)
        time.sleep(1.5)
        subprocess.run(["xdotool", "type", "--delay", "0", "Grace"], check=True)
        w.keys("Return")
        time.sleep(2)
        w.keys("Return")
        # The crop of the reference person's face in their own photo is rendered for the results.
        face = os.path.join(env["XDG_CACHE_HOME"], "com.morvane.lr.veltrim", "FaceIndex", "thumbs",
                            "fc_" + fnv_key(photos[1]) + "_0.jpg")
        check(wait_for(face, 90), "page: after the search the face crop %s exists" % os.path.basename(face))
        time.sleep(2)
    os.makedirs(args.artefacts, exist_ok=True)
    width, height, rgb = w.shot(os.path.join(work, "page.ppm"))
    shot = os.path.join(args.artefacts, "face-window.png")
    write_png(shot, width, height, rgb)
    print("screenshot: " + shot, flush=True)
    background = rgb[((height - 10) * width + 10) * 3:((height - 10) * width + 10) * 3 + 3]
    check(max(background) < 60, "page: the page is dark (%s)" % list(background))
    pid = w.proc.pid
    w.keys("ctrl+q")
    w.finish("Control-Q")
    check(not os.path.exists(ref_folder(env, pid)), "Control-Q: no temporary reference folder")


def two_windows_run(args, env, work, session):
    a = Window(args, env, args.cli, session, os.path.join(work, "ipc-a"))
    b = Window(args, env, args.cli, session, os.path.join(work, "ipc-b"))
    check(a.window is not None and b.window is not None, "two windows: both appear")
    if a.window is None or b.window is None:
        return
    folders = [ref_folder(env, a.proc.pid), ref_folder(env, b.proc.pid)]
    check(folders[0] != folders[1] and all(os.path.isdir(f) for f in folders), "two windows: two folders")
    check(all(stat.S_IMODE(os.stat(f).st_mode) == 0o700 for f in folders if os.path.isdir(f)),
          "two windows: both folders are 0700")
    for w, folder in ((a, folders[0]), (b, folders[1])):
        w.close_by_window_manager()
        w.finish("window manager")
        check(not os.path.exists(folder), "window manager: no temporary reference folder")


def inner(args):
    work = tempfile.mkdtemp(prefix="veltrim-window-")
    try:
        env = dict(os.environ)
        for name in ("home", "cache", "data", "config/gtk-3.0", "runtime", "tmp", "photos", "outside"):
            os.makedirs(os.path.join(work, name), mode=0o700)
        # Without recent files the choosers open on a folder, where a typed path is followed.
        with open(os.path.join(work, "config", "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-recent-files-enabled=false\n")
        env.update({"HOME": os.path.join(work, "home"), "XDG_CACHE_HOME": os.path.join(work, "cache"),
                    "XDG_DATA_HOME": os.path.join(work, "data"),
                    "XDG_CONFIG_HOME": os.path.join(work, "config"), "XDG_RUNTIME_DIR": os.path.join(work, "runtime"), "TMPDIR": os.path.join(work, "tmp"),
                    "LIBGL_ALWAYS_SOFTWARE": "1", "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
                    "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"})
        photos = make_photos(os.path.join(work, "photos"))
        outside = os.path.join(work, "outside", "outside.jpg")
        inside = os.path.join(env["TMPDIR"], "inside.jpg")
        shutil.copy(photos[1], outside)
        shutil.copy(photos[1], inside)
        session = os.path.join(work, "session.json")
        with open(session, "w") as f:
            json.dump({"photos": [{"id": "p%d" % (i + 1), "path": p, "fileName": os.path.basename(p)}
                                  for i, p in enumerate(photos)],
                       "activePhotoPath": outside, "selectedRefPaths": [inside]}, f)
        probe_run(args, env, work, session, photos)
        real_page_run(args, env, work, session, photos, inside)
        two_windows_run(args, env, work, session)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % len(failures), flush=True)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--x11-tool", required=True)
    parser.add_argument("--probe-page", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    # The search needs the face model of the model pack (tools/modelpack) in the bundle.
    args.with_models = os.path.isdir(os.path.join(os.path.dirname(os.path.dirname(args.cli)), "Resources",
                                                  "FaceRecognizer.mlmodelc"))
    return run_on_virtual_display(inner, args)


def run_on_virtual_display(inner, args):
    """inner(args) when already on the virtual display, else this script again under xvfb-run and
    a session D-Bus; the status of either."""
    if os.environ.get("VELTRIM_XVFB_INNER") == "1":
        return inner(args)
    env = dict(os.environ, VELTRIM_XVFB_INNER="1")
    command = ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp", "dbus-run-session", "--",
               sys.executable] + sys.argv
    return subprocess.run(command, env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
