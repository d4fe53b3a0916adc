"""Drives the real setup program in a sandbox: its own home, desktop,
temporary and registry folders, an Xvfb display, the local services on the
build's fixed ports and a demo distribution built for the run.

Used by the end-to-end tests (test_flows.py) and by the run command
(scripts/run_setup.sh) on a machine without a display.
"""

import glob
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Window geometry (window coordinates) of the widgets the tests press.
INSTALL_BUTTON = (450, 383)
CANCEL_BUTTON = (450, 383)
CLOSE_BUTTON = (671, 14)
PARAMS_BUTTON = (300, 274)
RETURN_BUTTON = (441, 381)
START_UNINSTALL_BUTTON = (563, 348)
# The start page's installed-version row (the descriptor's version installed).
REPAIR_BUTTON = (567, 305)
UNINSTALL_INSTALLED_BUTTON = (634, 305)
DIALOG_TITLE = "Zelvo Vizo Zezori"
# A setup as handed to a user: its file name carries the user id, the user's
# token, the client id and the campaign number.
USER_TOKEN = "Tok3nSecret9"
SETUP_NAME = "game-center_setup_ID42_%s_1524.5678_7.exe" % USER_TOKEN
# The canonical name, the one the single-instance check looks for.
PLAIN_SETUP_NAME = "game-center_setup.exe"
PRODUCT = "Zelvo Vizo Zezori EN"


# Called when a wait times out, for a few lines on the state of the run
# that the failure adds after the moment that never came (the end-to-end
# tests say there what the download had done by then); None: nothing.
describe_on_timeout = None


def wait_for(predicate, timeout, interval=0.1, what="condition", describe=True):
    """Polls `predicate` every `interval` seconds until it returns a true
    value, which it returns. After `timeout` seconds raises TimeoutError
    naming `what` and the seconds waited, followed by describe_on_timeout's
    text unless `describe` is false (a wait that is only a retry's step)."""
    started = time.monotonic()
    while True:
        value = predicate()
        if value:
            return value
        waited = time.monotonic() - started
        if waited > timeout:
            raise timed_out(what, waited, describe)
        time.sleep(interval)


def timed_out(what, waited, describe=True):
    """The TimeoutError of a wait for `what` that lasted `waited` seconds."""
    message = "timed out after %.1f s waiting for %s" % (waited, what)
    if describe and describe_on_timeout is not None:
        message += "\n" + describe_on_timeout()
    return TimeoutError(message)


class Sandbox:
    """A user of its own: every per-user folder below one folder, a new
    temporary one unless `folder` names it (made when missing, kept as it
    is otherwise); the home folder is named `home_name`."""

    def __init__(self, prefix="lz_e2e_", folder=None, home_name="home"):
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.dir = os.path.abspath(folder)
        else:
            self.dir = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.dir, home_name)
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.desktop = os.path.join(self.home, "Desktop")
        self.tmp = os.path.join(self.dir, "tmp")
        self.registry_root = os.path.join(self.dir, "registry")
        self.records = os.path.join(self.dir, "records")
        self.downloads = os.path.join(self.dir, "downloads")
        for d in (self.data_home, self.config_home, self.desktop, self.tmp, self.registry_root,
                  self.records, self.downloads):
            os.makedirs(d, exist_ok=True)
        self.launcher_dir = os.path.join(self.data_home, PRODUCT)
        self.launcher_data_dir = os.path.join(self.data_home, "zelvo", "launcher_en")

    def env(self, display):
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "DISPLAY": display,
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DESKTOP_DIR": self.desktop,
            "TMPDIR": self.tmp,
            "LZELVO_REGISTRY_ROOT": self.registry_root,
            "LZ_DEMO_RECORD_DIR": self.records,
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    def registry(self):
        path = os.path.join(self.registry_root, "store.json")
        if not os.path.exists(path):
            return {}
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("keys", {})

    def product_entry(self):
        """The values of the product's uninstall entry, or None."""
        for name, key in self.registry().items():
            if name.lower().endswith("\\uninstall\\" + PRODUCT.lower()):
                return {val["name"]: self._decode(val) for val in key.get("values", {}).values()}
        return None

    @staticmethod
    def _decode(value):
        data = bytes.fromhex(value.get("data", ""))
        if value.get("type") == 4:  # a 32-bit number
            return int.from_bytes(data[:4], "little")
        text = data.decode("utf-16-le", errors="replace")  # strings are stored as UTF-16
        return text.split("\0", 1)[0]

    def record(self, program):
        """The record a stub program of the demo distribution left, as a dict."""
        path = os.path.join(self.records, program + ".record")
        if not os.path.exists(path):
            return None
        record = {}
        with open(path, encoding="utf-8") as f:
            for line in f.read().splitlines():
                key, _, value = line.partition("=")
                record[key] = value
        return record

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Display:
    """An Xvfb server of its own.

    The display number is picked at random from a high range, not by Xvfb's
    -displayfd (which hands out the lowest free number): a server that another
    test is stopping at that moment removes its socket by name, and a new
    server that took over the same number would lose its socket with it.
    The screen is `size` pixels ("WIDTHxHEIGHT").
    """

    def __init__(self, attempts=20, size="1280x800"):
        import random
        for _ in range(attempts):
            number = random.randint(100, 899)
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.proc = subprocess.Popen(
                # -noreset: without it the server resets whenever its last
                # client (an xdotool call) leaves, and a program connecting
                # at that moment is refused.
                ["Xvfb", ":%d" % number, "-screen", "0", size + "x24", "-nolisten", "tcp",
                 "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.name = ":%d" % number
            if self._wait_ready():
                return
            self.stop()
        raise RuntimeError("Xvfb did not start")

    def _wait_ready(self, timeout=15):
        env = dict(os.environ, DISPLAY=self.name)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            if subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return True
            time.sleep(0.1)
        return False

    def run(self, *args, check=True):
        env = dict(os.environ, DISPLAY=self.name)
        result = subprocess.run(list(args), env=env, capture_output=True, text=True, check=False)
        if check and result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(args), result.stderr))
        return result.stdout

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.run("import", "-window", "root", path)

    def windows(self):
        """(id, name, x, y, width, height) of every visible top-level window."""
        out = self.run("xdotool", "search", "--onlyvisible", "--name", "", check=False)
        found = []
        for wid in out.split():
            name = self.run("xdotool", "getwindowname", wid, check=False).strip()
            geometry = self.run("xdotool", "getwindowgeometry", "--shell", wid, check=False)
            values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            if "WIDTH" not in values:
                continue
            found.append((wid, name, int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                          int(values["HEIGHT"])))
        return found

    def window_named(self, name, timeout=20):
        def find():
            for w in self.windows():
                if w[1] == name:
                    return w
            return None
        return wait_for(find, timeout, what="window " + repr(name))

    def main_window(self, timeout=30):
        def find():
            for w in self.windows():
                if w[1].startswith("Installing ") or w[1].endswith(" 3.0.2"):
                    return w
            return None
        return wait_for(find, timeout, what="the setup window")

    def click(self, window, point):
        wid, _, x, y, _, _ = window
        self.run("xdotool", "mousemove", str(x + point[0]), str(y + point[1]))
        time.sleep(0.15)
        self.run("xdotool", "click", "1")

    def keys(self, window, *keys):
        """Gives `window` the keyboard focus and presses `keys` (xdotool's key
        names) one after the other through the XTEST extension, as a person
        at the keyboard would; nothing is clicked."""
        self.run("xdotool", "windowfocus", "--sync", window[0], check=False)
        self.run("xdotool", "key", "--delay", "150", *keys)
        time.sleep(0.3)

    def dialog(self, timeout=20):
        return self.window_named(DIALOG_TITLE, timeout)

    def answer(self, dialog, key, timeout=10):
        """Presses `key` in a toolkit dialog: Return for its default button
        (Yes, Close), Escape for the first one (No). The key goes through the
        XTEST extension to the focused window (a modal dialog takes the focus);
        it is pressed again while the dialog is still there."""
        started = time.monotonic()
        while True:
            self.run("xdotool", "windowfocus", dialog[0], check=False)
            self.run("xdotool", "key", key, check=False)
            try:
                wait_for(lambda: all(w[0] != dialog[0] for w in self.windows()), 1.5,
                         what="the dialog to close", describe=False)
                return
            except TimeoutError:
                if time.monotonic() - started > timeout:
                    raise timed_out("the dialog %r to close on %s" % (dialog[1], key),
                                    time.monotonic() - started) from None

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Services:
    """The local services on the build's fixed ports, serving `root`."""

    def __init__(self, build, root, work, extra=()):
        """`extra`: more arguments of local_services.py (the last of a
        repeated one holds, so "--https-port", "0" frees the HTTPS port)."""
        self.build = build
        self.pid_file = os.path.join(work, "services.pid")
        port_file = os.path.join(work, "services.ports")
        subprocess.run(
            ["bash", os.path.join(REPO, "scripts", "services.sh"), "--root", root, "--build", build,
             "--control-port", "0", "--port-file", port_file, "--background", "--pid-file",
             self.pid_file, "--"] + list(extra), check=True, stdout=subprocess.DEVNULL)
        with open(port_file, encoding="utf-8") as f:
            ports = json.load(f)
        self.control = "http://127.0.0.1:%d" % ports["control"]

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.control + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as response:
            text = response.read().decode()
        return json.loads(text) if text else None

    def requests(self, path=""):
        query = "?path=" + urllib.request.quote(path) if path else ""
        answer = self._call("GET", "/requests" + query)
        return answer["requests"] if isinstance(answer, dict) else answer

    def events(self):
        """Analytics event types posted so far, in order."""
        found = []
        for r in self.requests("/events"):
            body = r.get("body", "")
            for part in body.split("&"):
                key, _, value = part.partition("=")
                if key == "event_type":
                    found.append(urllib.request.unquote(value.replace("+", " ")))
        return found

    def error_events(self):
        """Messages of the error events posted to the store."""
        found = []
        for r in self.requests("/api/50/store/"):
            try:
                event = json.loads(r.get("body", "{}"))
                found.append(event.get("sentry.interfaces.Message", {}).get("message", ""))
            except ValueError:
                pass
        return found

    def clear_requests(self):
        self._call("DELETE", "/requests")

    def fault(self, fault):
        return self._call("POST", "/faults", fault)

    def clear_faults(self):
        self._call("DELETE", "/faults")

    def network(self, down):
        self._call("POST", "/network", {"down": down})

    def objects(self):
        """The objects the storage service holds (a list of dicts)."""
        return self._call("GET", "/objects")

    def minidumps(self, dump_path=None):
        """The dumps the minidump endpoint received (dicts with event_id,
        filename, size, fields, body_base64), those named after `dump_path`
        when given."""
        found = self._call("GET", "/minidumps")
        if dump_path is not None:
            found = [d for d in found if d["filename"] == os.path.basename(dump_path)]
        return found

    def dump_reports(self):
        """The messages of the "Dump report: " error events."""
        return [m for m in self.error_events() if m.startswith("Dump report: ")]

    def stop(self):
        """Stops the services; nothing when they were stopped before."""
        if not os.path.exists(self.pid_file):
            return
        subprocess.run(["bash", os.path.join(REPO, "scripts", "services.sh"), "--stop", "--build",
                        self.build, "--pid-file", self.pid_file], check=False)


class Proxy:
    """The forwarding proxy of tests/services/connect_proxy.py on a free
    port, logging each request line it receives to `work`/proxy.log."""

    def __init__(self, work):
        self.log_path = os.path.join(work, "proxy.log")
        port_file = os.path.join(work, "proxy.port")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(REPO, "tests", "services", "connect_proxy.py"),
             "--log", self.log_path, "--port-file", port_file])
        wait_for(lambda: os.path.exists(port_file), 15, what="the proxy's port")
        with open(port_file, encoding="utf-8") as f:
            self.port = int(f.read())
        self.address = "127.0.0.1:%d" % self.port

    def requests(self):
        """The request lines received so far."""
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return f.read().splitlines()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def misread(text):
    """True when `text` looks like UTF-8 read in a single-byte code page
    ("Ð˜Ð²Ð°Ð½" for "Иван") or carries the marks of a failed conversion."""
    if "?" in text or "\ufffd" in text:
        return True
    for codec in ("cp1252", "latin-1"):
        try:
            again = text.encode(codec).decode("utf-8")
        except (UnicodeEncodeError, UnicodeDecodeError):
            continue
        if again != text:
            return True
    return False


def mangled_names(*roots):
    """Paths below `roots` whose name is not the text the program meant: no
    UTF-8 at all, or misread."""
    found = []
    for root in roots:
        for folder, dirs, files in os.walk(os.fsencode(root)):
            for name in dirs + files:
                try:
                    bad = misread(name.decode("utf-8"))
                except UnicodeDecodeError:
                    bad = True
                if bad:
                    found.append(os.fsdecode(os.path.join(folder, name)))
    return found


def cmake_setting(build, name, default=""):
    """A value of the build folder's CMake cache."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                if key.split(":", 1)[0] == name:
                    return value
    except OSError:
        pass
    return default


def release_key(build):
    """(private key file, key id) of the first key the build trusts whose
    private half scripts/local_pki.sh left beside it, or None (a build
    without release keys takes unsigned descriptors)."""
    for entry in cmake_setting(build, "LZ_RELEASE_KEYS").split(";"):
        key_id, _, public = entry.partition("=")
        if public.endswith("_pub.pem"):
            private = public[:-len("_pub.pem")] + "_key.pem"
            if os.path.exists(private):
                return private, key_id
    return None


def sign_release(build, root):
    """Signs the descriptor below `root` again with the build's test key
    (after a test changed it on purpose)."""
    key = release_key(build)
    if key:
        subprocess.run([sys.executable, os.path.join(REPO, "tools", "release", "release.py"),
                        "sign", "--release", root, "--key", key[0], "--key-id", key[1]],
                       check=True, stdout=subprocess.DEVNULL)


def build_distribution(build, out, setup=None, version="3.1.0", extra=()):
    """Packs the demo distribution into `out`, its archive addressed on the
    build's CDN and its descriptor signed with the build's test key, with the
    program `setup` as its uninstaller; None packs the stub uninstaller
    instead, which keeps the archive's size apart from the build type (the
    setup program is many times larger with debug information than without)."""
    base_url = cmake_setting(build, "LZ_CDN_URL", "https://127.0.0.1:27443")
    key = release_key(build)
    signing = ["--key", key[0], "--key-id", key[1]] if key else []
    subprocess.run(
        ["bash", os.path.join(REPO, "tools", "demo_dist", "build_demo_dist.sh"), "--stubs",
         os.path.join(build, "demo_stubs"), "--out", out, "--version", version,
         "--base-url", base_url] + (["--setup", setup] if setup else []) + signing + list(extra),
        check=True, stdout=subprocess.DEVNULL)


def archive_totals(archive):
    """(bytes unpacked, files) of a 7z archive, from the summary line of
    `7zz l`: date, time, unpacked, packed, "N files[, M folders]"."""
    listing = subprocess.run(["7zz", "l", archive], capture_output=True, text=True,
                             check=True).stdout.strip().splitlines()[-1].split()
    words = [w.rstrip(",") for w in listing]
    return int(listing[2]), int(words[words.index("files") - 1]) if "files" in words else 0


class Setup:
    """One run of the setup program from the sandbox's downloads folder (or
    from `folder`), with the command-line words `args` and the environment
    variables `env` beside the sandbox's."""

    def __init__(self, build, sandbox, display, name=SETUP_NAME, program=None, args=(),
                 folder=None, env=None):
        program = program or os.path.join(build, "bin", "game-center_setup.exe")
        self.path = os.path.join(folder or sandbox.downloads, name)
        if program != self.path:
            shutil.copy2(program, self.path)
        self.log = open(os.path.join(sandbox.dir, name + ".out"), "ab")
        self.proc = subprocess.Popen([self.path] + list(args), cwd=os.path.dirname(self.path),
                                     env=dict(sandbox.env(display.name), **(env or {})),
                                     stdout=self.log, stderr=subprocess.STDOUT)

    def wait(self, timeout=60):
        return self.proc.wait(timeout)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def tree(folder):
    """Every file below `folder`: relative path -> SHA-256."""
    files = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return files


def largest_file(pattern):
    """The size of the largest file matching the glob `pattern`, 0 when
    there is none (a file that goes meanwhile counts as none)."""
    sizes = [0]
    for path in glob.glob(pattern, recursive=True):
        try:
            sizes.append(os.path.getsize(path))
        except OSError:
            pass
    return max(sizes)


def describe_download(services, on_disk, size, programs=()):
    """A few lines on what the archive's download had done by now, for a
    failure's message: each request for the archive (how long ago, which
    range), the `on_disk` bytes of `size` with the time since the first
    request, the events posted, and how each of `programs` ((name, Popen)
    pairs) stands."""
    try:
        requests = services.requests("/archives/")
        events = services.events()
    except Exception as e:  # noqa: BLE001 (the report of a failure must not fail)
        return "by then: the local services did not answer (%s)" % e
    now = time.time()
    lines = ["by then:"]
    for r in requests:
        where = " " + r["headers"]["range"] if "range" in r["headers"] else ""
        lines.append("  %s %s%s, %.1f s ago" % (r["method"], r["path"], where, now - r["time"]))
    if not requests:
        lines.append("  no request for the archive (of %d bytes)" % size)
    elif on_disk:
        lines.append("  archive on disk: %d of %d bytes, %.1f s after the first request"
                     % (on_disk, size, now - requests[0]["time"]))
    else:
        lines.append("  archive on disk: none of %d bytes (not written yet, or removed once "
                     "unpacked)" % size)
    lines.append("  events: " + (", ".join(events) or "none"))
    for name, proc in programs:
        code = proc.poll()
        lines.append("  %s: %s" % (name, "running" if code is None else "ended with %d" % code))
    return "\n".join(lines)


def sandbox_programs(sandbox):
    """(pid, program file) of every process whose program file lies inside
    the sandbox (the setup, its temporary copies, the installed stub launcher
    and agent)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % pid)
        except OSError:
            continue
        if exe.startswith(sandbox.dir + os.sep):
            found.append((int(pid), exe))
    return found


def kill_sandbox_programs(sandbox):
    """Ends every process of sandbox_programs."""
    for pid, _ in sandbox_programs(sandbox):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def take_build_argument(default=None):
    """Removes "--build DIR" from the command line and returns DIR made
    absolute (`default` when it is not given), leaving the rest for unittest."""
    args = sys.argv[1:]
    if "--build" not in args:
        return args, default
    i = args.index("--build")
    build = os.path.abspath(args[i + 1])
    del args[i:i + 2]
    return args, build
