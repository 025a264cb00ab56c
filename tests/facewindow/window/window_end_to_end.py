#!/usr/bin/python3
"""The face window end to end on a virtual X display, with its real page and the model pack.

A bundle of its own in a temporary folder (the built tool, the page with a driver script added,
the model pack, a stand-in Info.lua), HOME and the XDG folders in that temporary place, three
generated photos, and a helper thread that plays the plug-in in the exchange folder. The driver
(end_to_end/driver.js) clicks the page's controls in order and paints one cell per step along the
bottom edge; this script reads them off the screen and answers the page's chooser and panel from
the keyboard.

First window: a reference inspection, a profile, a search (done == total), a live selection and
a batch of two photos, a forced sync that the helper answers with a new batch, an export into a
temporary folder, and an apply that closes the window: the process ends 0 about 0.35 s after the
helper's ack, with "closed" in window_closed.flag and no temporary reference folder.
Second window: an update from a loopback HTTP server (named to the tool by the environment's
VELTRIM_RELEASE_SERVER_URL, or the build's own address when that is http on 127.0.0.1 with a
port), which installs a marker into the temporary bundle with rising percents up to 100
"Cập nhật hoàn tất!".

Screenshots of the search results, the export and the update go to the artefacts folder.
Re-runs itself under xvfb-run and dbus-run-session unless VELTRIM_XVFB_INNER is set.
Exits 77 (skipped) without the model pack beside the tool.
"""
import argparse
import hashlib
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_under_xvfb as base  # noqa: E402  (the window helpers and check())

check = base.check
SKIPPED = 77
PAGE_STEPS = ["session", "inspect", "profile", "search", "selection", "batch", "forceSync", "export", "apply"]
UPDATE_STEPS = ["session", "checkUpdate", "performUpdate"]
ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"
OTHER_PERSON = "/usr/share/doc/facedetect/examples/grace_hopper_512x512.jpg"
BATCH_SOURCE = ["Bộ sưu tập A", "Bộ sưu tập B"]
NEW_VERSION = "1.3.1"
MARKER = "e2e_update_marker.txt"
TOOL_TRAILER = b"\0veltrim end-to-end package 1.3.1\n"  # bytes after the ELF image change nothing it runs


def say(text):
    print(text, flush=True)


def write_atomically(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


# ---- the photos and the bundle ----

def make_photos(folder):
    """The astronaut, the astronaut re-framed (cropped closer, larger, a little darker) and
    someone else, all public-domain pictures of Debian packages."""
    import cv2
    astronaut = cv2.imread(ASTRONAUT)
    other = cv2.imread(OTHER_PERSON)
    closer = cv2.convertScaleAbs(astronaut[10:400, 90:430], alpha=0.9, beta=-8)
    pictures = [cv2.resize(astronaut, (1600, 1600), interpolation=cv2.INTER_CUBIC),
                cv2.resize(closer, None, fx=3.6, fy=3.6, interpolation=cv2.INTER_CUBIC),
                cv2.resize(other, (1400, 1400), interpolation=cv2.INTER_CUBIC)]
    paths = []
    for i, picture in enumerate(pictures):
        path = os.path.join(folder, "photo_%d.jpg" % (i + 1))
        cv2.imwrite(path, picture, [cv2.IMWRITE_JPEG_QUALITY, 90])
        paths.append(path)
    return paths


def pack_items(resources):
    """The model pack's items in the build's Resources (everything but the page)."""
    return sorted(name for name in os.listdir(resources) if name != "FaceWindowUI")


def make_bundle(root, args, resources):
    """Veltrim.lrplugin: the tool (a hard link or a copy, so that it finds the bundle from its
    own path), Info.lua, the page with the driver, and the model pack's items as links."""
    os.makedirs(os.path.join(root, "bin"))
    tool = os.path.join(root, "bin", "veltrim-cli")
    try:
        os.link(args.cli, tool)
    except OSError:
        shutil.copy2(args.cli, tool)
    with open(os.path.join(root, "Info.lua"), "w") as f:
        f.write('return { LrSdkVersion = 10.0, LrToolkitIdentifier = "com.morvane.lr.veltrim", '
                'VERSION = { major = 1, minor = 3, revision = 0 } }\n')
    page = os.path.join(root, "Resources", "FaceWindowUI")
    shutil.copytree(args.page, page)
    shutil.copy(args.driver, os.path.join(page, "e2e_driver.js"))
    index = os.path.join(page, "index.html")
    html = open(index, encoding="utf-8").read()
    tag = '<script src="app.js"></script>'
    if tag not in html:
        raise SystemExit("the page's index.html has no %s to add the driver after" % tag)
    with open(index, "w", encoding="utf-8") as f:
        f.write(html.replace(tag, tag + '\n<script src="e2e_driver.js"></script>'))
    for name in pack_items(resources):
        os.symlink(os.path.join(resources, name), os.path.join(root, "Resources", name))
    return tool


def photo_records(photos, ids, prefix="p"):
    return [{"id": prefix + str(i), "path": photos[i - 1], "fileName": os.path.basename(photos[i - 1])} for i in ids]


# ---- the plug-in's side ----

class PluginHelper(threading.Thread):
    """Plays the plug-in in the exchange folder: answers force_sync.flag with a new batch and each
    apply_N.json with ack_N.json, the way the plug-in's Lightroom side does; the live files of the
    first selection and batch are written when the test asks."""

    def __init__(self, ipc, photos):
        super().__init__(daemon=True)
        self.ipc, self.photos = ipc, photos
        self.batch_version = 0
        self.force_flags = []   # the bytes of each force_sync.flag seen
        self.commands = []      # decoded apply commands
        self.ack_time = None
        self.stopping = threading.Event()

    def path(self, name):
        return os.path.join(self.ipc, name)

    def write_selection(self, version, paths):
        record = {"version": version, "activePhotoId": "p2", "activePhotoPath": paths[0],
                  "activePhotoName": os.path.basename(paths[0]), "selectedRefPaths": paths, "selectedCount": len(paths)}
        write_atomically(self.path("live_selection.json"), json.dumps(record, ensure_ascii=False).encode("utf-8"))

    def write_batch(self, ids, prefix="p"):
        self.batch_version += 1
        record = {"version": self.batch_version, "sourceName": BATCH_SOURCE[self.batch_version - 1],
                  "photos": photo_records(self.photos, ids, prefix)}
        write_atomically(self.path("live_batch.json"), json.dumps(record, ensure_ascii=False).encode("utf-8"))

    def run(self):
        next_apply = 1
        while not self.stopping.is_set():
            flag = self.path("force_sync.flag")
            if os.path.exists(flag):
                self.force_flags.append(open(flag, "rb").read())
                os.remove(flag)  # the plug-in takes the request away once it has seen it
                self.write_batch([1, 2, 3])
            command = self.path("apply_%d.json" % next_apply)
            if os.path.exists(command):
                try:
                    decoded = json.loads(open(command, "rb").read().decode("utf-8"))
                except ValueError:
                    decoded = None  # not written whole yet
                if decoded is not None:
                    self.commands.append(decoded)
                    ack = {"seq": next_apply, "ok": True, "updatedCount": 3, "collectionCount": 1,
                           "message": "Đã áp dụng cho 3 ảnh."}
                    write_atomically(self.path("ack_%d.json" % next_apply), json.dumps(ack, ensure_ascii=False).encode())
                    self.ack_time = time.monotonic()
                    next_apply += 1
            time.sleep(0.02)


# ---- the page's cells ----

class Cells:
    """Reads the driver's cells along the window's bottom edge."""

    def __init__(self, window, names, work, artefacts, label):
        self.window, self.names, self.artefacts, self.label = window, names, artefacts, label
        self.shot_path = os.path.join(work, label + ".ppm")
        self.reported = set()

    def colours(self):
        width, height, rgb = self.window.shot(self.shot_path)
        y = height - 5
        out = {}
        for i, name in enumerate(self.names):
            x = int((i + 0.5) * width / len(self.names))
            r, g, b = rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]
            out[name] = "green" if g > 200 > r else "red" if r > 200 > g else "blue" if b > 200 > g else "none"
        return out

    def wait_through(self, last, seconds):
        """Waits until every step up to `last` is green; False (and a screenshot) at the first red
        step or when time runs out."""
        wanted = self.names[:self.names.index(last) + 1]
        deadline = time.monotonic() + seconds
        colours = {}
        while time.monotonic() < deadline:
            if self.window.proc.poll() is not None:
                break
            try:
                colours = self.colours()
            except subprocess.CalledProcessError:
                break  # the window has gone
            for name in wanted:
                if colours[name] == "green" and name not in self.reported:
                    self.reported.add(name)
                    check(True, "%s: step %s" % (self.label, name))
            failed = [name for name in wanted if colours[name] == "red"]
            if failed:
                check(False, "%s: step %s (the note in %s says why)" % (self.label, failed[0], self.keep("failure")))
                return False
            if all(colours[name] == "green" for name in wanted):
                return True
            time.sleep(0.25)
        waiting = next((name for name in wanted if colours.get(name) != "green"), last)
        where = self.keep("failure") if self.window.proc.poll() is None else "the window has gone"
        check(False, "%s: step %s in time (%s; %s)" % (self.label, waiting, colours.get(waiting), where))
        return False

    def keep(self, what):
        os.makedirs(self.artefacts, exist_ok=True)
        target = os.path.join(self.artefacts, "end-to-end-%s-%s.png" % (self.label, what))
        try:
            base.write_png(target, *self.window.shot(self.shot_path))
        except (subprocess.CalledProcessError, OSError):
            return "no screenshot"
        say("screenshot: " + target)
        return target


class Window(base.Window):
    """The window process with its output in a log file (a full pipe would stall it)."""

    def __init__(self, args, env, cli, session, ipc, log):
        self.args, self.ipc = args, ipc
        self.log_path = log
        with open(log, "wb") as out:
            self.proc = subprocess.Popen([cli, "--mode", "face-window", "--input", session, "--ipc-dir", ipc],
                                         env=env, stdout=out, stderr=subprocess.STDOUT)
        self.window = self._find()

    def log_tail(self):
        return open(self.log_path, "rb").read().decode("utf-8", "replace")[-600:]

    def end(self, how, seconds=30):
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            check(False, how + ": the process ended")
            return
        check(self.proc.returncode == 0, how + ": status 0 (got %s; %s)" % (self.proc.returncode, self.log_tail()))
        flag = os.path.join(self.ipc, "window_closed.flag")
        content = open(flag, "rb").read() if os.path.exists(flag) else None
        check(content == b"closed", how + ": window_closed.flag holds 'closed' (got %r)" % content)


def answer_folder_chooser(w, folder):
    """Types the folder into the chooser's location and confirms it. Return either chooses the
    typed folder at once or first opens it, and then a second Return chooses it; one too many
    would reach the page."""
    dialog = w.wait_for_dialog()
    if dialog is None:
        return False
    w.keys("ctrl+l", dialog)
    subprocess.run(["xdotool", "type", "--delay", "0", folder], check=True)
    time.sleep(0.6)
    for _ in range(2):
        w.keys("Return", dialog)
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and dialog in w.windows():
            time.sleep(0.2)
        if dialog not in w.windows():
            return True
    return False


def write_session(path, photos, prefs):
    session = {"photos": photo_records(photos, [1, 2, 3]), "activePhotoPath": photos[0], "activePhotoId": "p1",
               "activePhotoName": os.path.basename(photos[0]), "selectedRefPaths": [photos[0]], "initialPrefs": prefs}
    with open(path, "w") as f:
        json.dump(session, f, ensure_ascii=False)


# ---- first window: the page's whole flow ----

def page_run(args, env, work, tool, photos):
    ipc = os.path.join(work, "ipc-page")
    destination = os.path.join(work, "export")
    os.makedirs(ipc)
    os.makedirs(destination)
    session = os.path.join(work, "session-page.json")
    write_session(session, photos, {"e2eFlow": "page"})
    helper = PluginHelper(ipc, photos)
    helper.start()
    w = Window(args, env, tool, session, ipc, os.path.join(work, "window-page.log"))
    check(w.window is not None, "page: the window appears (%s)" % ("" if w.window else w.log_tail()))
    if w.window is None:
        helper.stopping.set()
        if w.proc.poll() is None:
            w.proc.kill()
        return
    pid = w.proc.pid
    cells = Cells(w, PAGE_STEPS, work, args.artefacts, "page")
    try:
        if not cells.wait_through("search", 150):
            return
        cells.keep("search-results")

        helper.write_selection(1, [photos[1], photos[2]])
        # Ids the session never had: their thumbnails load only once the window has taken the batch over.
        helper.write_batch([2, 3], prefix="lr-")
        if not cells.wait_through("forceSync", 40):
            return
        check(helper.force_flags == [b"1"], "page: force_sync.flag held '1', once (%r)" % helper.force_flags)

        check(answer_folder_chooser(w, destination), "page: the export's folder chooser appears")
        if not cells.wait_through("export", 90):
            return
        cells.keep("export")
        exported = sorted(os.listdir(destination))
        check(exported == ["photo_1.jpg", "photo_2.jpg"], "page: the export holds the astronaut's photos (%s)" % exported)
        check(all(open(os.path.join(destination, name), "rb").read() == open(photos[int(name[6]) - 1], "rb").read()
                  for name in exported), "page: the exported files are copies of the photos")

        # The apply: the helper acknowledges, the window closes by itself.
        deadline = time.monotonic() + 60
        flag = os.path.join(ipc, "window_closed.flag")
        flag_time = None
        while time.monotonic() < deadline and w.proc.poll() is None:
            if flag_time is None and os.path.exists(flag):
                flag_time = time.monotonic()
            time.sleep(0.005)
        exit_time = time.monotonic()
        if flag_time is None and os.path.exists(flag):
            flag_time = exit_time
        check(helper.ack_time is not None, "page: the helper acknowledged an apply command")
        if helper.ack_time is None:
            return
        check(w.proc.poll() is not None, "page: the window closed after the ack")
        say("apply: the closed flag %.3f s and the exit %.3f s after the ack" %
            ((flag_time or exit_time) - helper.ack_time, exit_time - helper.ack_time))
        check(flag_time is not None and 0.3 <= flag_time - helper.ack_time <= 1.5,
              "page: window_closed.flag about 0.35 s after the ack")
        check(exit_time - helper.ack_time <= 3.0, "page: the process ended soon after the flag")
        command = helper.commands[0] if helper.commands else {}
        groups = command.get("applyGroups", [])
        check(command.get("seq") == 1 and command.get("closeWindow") is True, "page: apply_1.json asks to close")
        check(len(groups) == 1 and groups[0]["personName"] == "Astronaut" and
              sorted(groups[0]["surePhotoIds"] + groups[0]["midPhotoIds"]) == ["p1", "p2"],
              "page: the command carries the search's result (%s)" % groups)
        # Grace Hopper is no match of the astronaut's; a stranger may still come back as a doubtful
        # one (about one pair of strangers in ten reaches the search's floor), and then she is
        # matched, not unclassified.
        check(command.get("unclassifiedPhotoIds") in (["p3"], []),
              "page: of the newest batch only p3 may be unclassified (%s)" % command.get("unclassifiedPhotoIds"))
        check((command.get("colorLabelSure"), command.get("pickSure"), command.get("ratingSure"),
               command.get("collectionSetName")) == ("purple", "pick", -1, "Lọc Khuôn Mặt AI"),
              "page: the page's own settings reach the command")
    finally:
        helper.stopping.set()
        if w.proc.poll() is None:
            w.keys("ctrl+w")
        w.end("page")
        check(not os.path.exists(base.ref_folder(env, pid)), "page: no temporary reference folder")


# ---- second window: the update ----

def make_package(path, tool):
    """An update package: Veltrim.lrplugin with Info.lua, the tool and a marker in Resources."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("Veltrim.lrplugin/Info.lua", 'return { VERSION = { major = 1, minor = 3, revision = 1 } }\n')
        # The built tool with a trailer that tells the installed copy from the one before.
        entry = zipfile.ZipInfo("Veltrim.lrplugin/bin/veltrim-cli")
        entry.external_attr = 0o755 << 16
        z.writestr(entry, open(tool, "rb").read() + TOOL_TRAILER)
        z.writestr("Veltrim.lrplugin/Resources/" + MARKER, NEW_VERSION + "\n")
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


class ReleaseServer(threading.Thread):
    """The release server on the loopback: the release information and the packages, the latter
    sent in small pieces so that the download reports its percents."""

    def __init__(self, port, prefix, package):
        super().__init__(daemon=True)
        self.requests = []
        self.package = open(package, "rb").read()
        digest = hashlib.sha256(self.package).hexdigest()
        origin = "http://127.0.0.1:%d" % port
        self.release = {"latestVersion": NEW_VERSION, "minVersion": "1.0.0",
                        "patchUrl": origin + "/packages/patch.zip", "patchSha256": digest,
                        "fullUrl": origin + "/packages/full.zip", "fullSha256": digest.upper(),
                        "requiresFull": False, "notes": "Bản thử cho kiểm thử"}
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *_):
                pass

            def do_GET(self):
                server.requests.append((self.path, self.headers.get("User-Agent")))
                if self.path == prefix + "/api/v1/release":
                    body = json.dumps(server.release, ensure_ascii=False).encode("utf-8")
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                elif self.path in ("/packages/patch.zip", "/packages/full.zip"):
                    self.send_response(200)
                    self.send_header("Content-Type", "application/zip")
                    self.send_header("Content-Length", str(len(server.package)))
                    self.end_headers()
                    piece = len(server.package) // 50 + 1
                    for start in range(0, len(server.package), piece):
                        self.wfile.write(server.package[start:start + piece])
                        self.wfile.flush()
                        time.sleep(0.02)
                else:
                    self.send_error(404)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)

    def run(self):
        self.httpd.serve_forever()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def loopback_release_server(url):
    """(port, path prefix) of an http address on 127.0.0.1 with a port, else None."""
    parsed = urllib.parse.urlsplit(url.strip().strip("/"))
    if parsed.scheme != "http" or parsed.hostname != "127.0.0.1" or not parsed.port:
        return None
    return parsed.port, parsed.path.rstrip("/")


def update_run(args, env, work, bundle, photos):
    where = loopback_release_server(args.release_server)
    if where is None:
        # The build asks a real server: this window is sent to a free loopback port instead.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            probe.bind(("127.0.0.1", 0))
            where = (probe.getsockname()[1], "/veltrim")
        env = dict(env, VELTRIM_RELEASE_SERVER_URL="http://127.0.0.1:%d%s" % where)
    port, prefix = where
    tool = os.path.join(bundle, "bin", "veltrim-cli")
    package = os.path.join(work, "update.zip")
    make_package(package, args.cli)
    required = ["FaceRecognizer.mlmodelc", "SportsDetector.mlmodelc", "SportsPose.mlmodelc",
                "FaceMeshBlendshapes.mlmodelc", "EyeStateOCEC.mlmodelc", "FaceExpression.mlmodelc"]
    expect_patch = all(os.path.isfile(os.path.join(bundle, "Resources", name, "model.onnx")) for name in required)
    try:
        server = ReleaseServer(port, prefix, package)
    except OSError as e:
        check(False, "update: the release server listens on port %d (%s)" % (port, e))
        return
    server.start()
    ipc = os.path.join(work, "ipc-update")
    session = os.path.join(work, "session-update.json")
    write_session(session, photos, {"e2eFlow": "update", "expectPatch": "true" if expect_patch else "false"})
    w = Window(args, env, tool, session, ipc, os.path.join(work, "window-update.log"))
    check(w.window is not None, "update: the window appears (%s)" % ("" if w.window else w.log_tail()))
    if w.window is None:
        if w.proc.poll() is None:
            w.proc.kill()
        server.stop()
        return
    cells = Cells(w, UPDATE_STEPS, work, args.artefacts, "update")
    try:
        if not cells.wait_through("session", 30):
            return
        # "Cập nhật lên 1.3.1?": the page's confirm panel, accepted.
        check(w.answer_dialog([("key", "Return")]), "update: the page asks to confirm the update")
        if not cells.wait_through("performUpdate", 120):
            return
        cells.keep("update")
        marker = os.path.join(bundle, "Resources", MARKER)
        check(os.path.isfile(marker) and open(marker).read() == NEW_VERSION + "\n",
              "update: the marker is installed in the temporary bundle")
        check(open(tool, "rb").read().endswith(TOOL_TRAILER) and os.access(tool, os.X_OK),
              "update: the bundle's tool is the package's, executable")
        check(all(os.path.exists(os.path.join(bundle, "Resources", name)) for name in pack_items(args.resources))
              and os.path.isfile(os.path.join(bundle, "Resources", "FaceWindowUI", "index.html")),
              "update: the models and the page the package lacks stay")
        paths = [path for path, _ in server.requests]
        wanted = "/packages/patch.zip" if expect_patch else "/packages/full.zip"
        check(paths == [prefix + "/api/v1/release"] * 2 + [wanted],
              "update: two release requests, then the %s package (%s)" % ("patch" if expect_patch else "full", paths))
        check(all(agent == "KestivaTool/1.3.0" for _, agent in server.requests), "update: the User-Agent names the tool")
        leftovers = [name for name in os.listdir(env["TMPDIR"]) if name.startswith("vt_upd_")]
        check(not leftovers, "update: no temporary update items left (%s)" % leftovers)
    finally:
        if w.proc.poll() is None:
            w.keys("ctrl+w")
        w.end("update")
        server.stop()


def inner(args):
    started = time.monotonic()
    if os.path.isdir(args.artefacts):  # screenshots of an earlier run would pass for this one's
        for name in os.listdir(args.artefacts):
            if name.startswith("end-to-end-"):
                os.remove(os.path.join(args.artefacts, name))
    work = tempfile.mkdtemp(prefix="veltrim-e2e-")
    try:
        env = dict(os.environ)
        for name in ("home", "cache", "data", "config/gtk-3.0", "runtime", "tmp", "photos"):
            os.makedirs(os.path.join(work, name), mode=0o700)
        # Without recent files the chooser opens on a folder, where a typed path is followed.
        with open(os.path.join(work, "config", "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-recent-files-enabled=false\n")
        env.update({"HOME": os.path.join(work, "home"), "XDG_CACHE_HOME": os.path.join(work, "cache"),
                    "XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                    "XDG_RUNTIME_DIR": os.path.join(work, "runtime"), "TMPDIR": os.path.join(work, "tmp"),
                    "LIBGL_ALWAYS_SOFTWARE": "1", "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
                    "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"})
        photos = make_photos(os.path.join(work, "photos"))
        bundle = os.path.join(work, "bundle", "Veltrim.lrplugin")
        tool = make_bundle(bundle, args, args.resources)
        page_run(args, env, work, tool, photos)
        update_run(args, env, work, bundle, photos)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    say("%d failure(s) in %.0f s" % (len(base.failures), time.monotonic() - started))
    return 1 if base.failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--x11-tool", required=True)
    parser.add_argument("--page", required=True, help="the page's folder (Resources/FaceWindowUI)")
    parser.add_argument("--driver", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--release-server", default="", help="the build's release server address")
    args = parser.parse_args()
    args.resources = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.cli))), "Resources")
    if not os.path.isfile(os.path.join(args.resources, "FaceRecognizer.mlmodelc", "model.onnx")):
        say("SKIP: no model pack in %s (tools/modelpack/build_pack.py --resources %s)" % (args.resources, args.resources))
        return SKIPPED
    return base.run_on_virtual_display(inner, args)


if __name__ == "__main__":
    sys.exit(main())
