"""End-to-end tests: the real setup program under Xvfb, driven with xdotool
against the local services, each run in a sandbox of its own.

    python3 tests/e2e/test_flows.py --build BUILD_DIR [unittest arguments]

Screenshots of every run land in BUILD_DIR/e2e-screenshots/.
"""

import base64
import glob
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import wait_for  # noqa: E402

BUILD = None
ARCHIVE = "/archives/"
# The payload of the distribution for the tests whose moment comes while the
# archive downloads or unpacks, or whose disk fills: 300 files of text, 16 MB
# unpacked, about 3.5 MB packed at the fastest level (packing is part of
# every run). Beside it the stub uninstaller, not the setup program, whose
# size follows the build type: so the archive is the same in every build.
PAYLOAD = ("--payload-files", "300", "--payload-mb", "16", "--payload-text-only",
           "--method", "-m0=LZMA2 -mx=1")
# Bytes of the archive on disk that show its download under way: the setup
# writes the archive a mebibyte at a time (and unpacks what is written).
UNDER_WAY = 1 << 20
# The least the payload distribution's archive holds: after UNDER_WAY, the
# rest lasts over 5 s at 400 KB/s, the fastest rate of the tests that wait
# for a byte count in it.
PAYLOAD_ARCHIVE_MIN = 3 << 20
_distribution = None
_payload_distributions = {}
_upgrade_distributions = None
_private_mounts = None


def private_mount_namespace():
    """Moves this process, and the programs it starts from now on, into a
    mount namespace of its own, so a test can mount a small file system
    without anyone else seeing it. False when that is not possible (not
    root, no namespaces)."""
    global _private_mounts
    if _private_mounts is None:
        import ctypes
        clone_newns = 0x00020000
        libc = ctypes.CDLL(None, use_errno=True)
        _private_mounts = (os.geteuid() == 0 and libc.unshare(clone_newns) == 0 and
                           subprocess.run(["mount", "--make-rprivate", "/"]).returncode == 0)
    return _private_mounts


def resume_across_runs():
    """Whether this build's downloader goes on from an earlier run's bytes."""
    with open(os.path.join(harness.REPO, "src", "net", "downloader.h"), encoding="utf-8") as f:
        return "ValidatorFile" in f.read()


def distribution():
    """The demo distribution of this build, with the setup program as its
    uninstaller, packed once per run."""
    global _distribution
    if _distribution is None:
        _distribution = tempfile.mkdtemp(prefix="lz_e2e_dist_")
        harness.build_distribution(BUILD, os.path.join(_distribution, "root"),
                                   os.path.join(BUILD, "bin", "game-center_setup.exe"))
    return os.path.join(_distribution, "root")


def payload_distribution(version="3.1.0"):
    """The demo distribution of `version` with PAYLOAD and the stub
    uninstaller, packed once per run."""
    if version not in _payload_distributions:
        folder = tempfile.mkdtemp(prefix="lz_e2e_payload_dist_")
        _payload_distributions[version] = folder
        root = os.path.join(folder, "root")
        harness.build_distribution(BUILD, root, version=version, extra=PAYLOAD)
        with open(os.path.join(root, "game-center_en", "setup_desc.json"), encoding="utf-8") as f:
            size = json.load(f)["size"]
        if size < PAYLOAD_ARCHIVE_MIN:
            raise RuntimeError("the payload distribution's archive holds %d bytes, fewer than "
                               "the %d its tests' moments need" % (size, PAYLOAD_ARCHIVE_MIN))
    return os.path.join(_payload_distributions[version], "root")


def with_payload(test):
    """Marks a test served the payload distribution (see PAYLOAD)."""
    test.payload = True
    return test


def upgrade_distributions():
    """3.1.0 and 3.2.0 with other file sets (a payload of 300 files, then 200
    of which names are the first 200 of the 300 but the content differs),
    packed once per run: (3.1.0's root, 3.2.0's root)."""
    global _upgrade_distributions
    if _upgrade_distributions is None:
        work = tempfile.mkdtemp(prefix="lz_e2e_upgrade_")
        old, new = os.path.join(work, "old"), os.path.join(work, "new")
        harness.build_distribution(BUILD, old, version="3.1.0",
                                   extra=["--payload-files", "300", "--payload-mb", "6"])
        harness.build_distribution(BUILD, new, version="3.2.0",
                                   extra=["--payload-files", "200", "--payload-mb", "5"])
        _upgrade_distributions = (work, old, new)
    return _upgrade_distributions[1], _upgrade_distributions[2]


class FlowTest(unittest.TestCase):
    """A sandbox, a display, a demo distribution and the local services. A
    wait that times out says what the archive's download had done by then."""

    # The name of the sandbox user's home folder.
    home_name = "home"

    def setUp(self):
        self.sandbox = harness.Sandbox(home_name=self.home_name)
        self.addCleanup(self.sandbox.remove)
        self.display = harness.Display()
        self.addCleanup(self.display.stop)
        self.root = os.path.join(self.sandbox.dir, "served")
        payload = getattr(getattr(self, self._testMethodName), "payload", False)
        shutil.copytree(payload_distribution() if payload else distribution(), self.root)
        self.services = harness.Services(BUILD, self.root, self.sandbox.dir)
        self.addCleanup(self.services.stop)
        self.addCleanup(harness.kill_sandbox_programs, self.sandbox)
        self.setups = []
        harness.describe_on_timeout = self.download_report
        self.addCleanup(setattr, harness, "describe_on_timeout", None)
        self.shots = os.path.join(BUILD, "e2e-screenshots", self.id().split(".")[-1])

    def main_window(self, timeout=90):
        """The setup's window; when it does not appear, the failure says what
        the programs of the sandbox wrote."""
        try:
            return self.display.main_window(timeout)
        except TimeoutError as e:
            raise self.explained(e)

    def explained(self, error):
        """`error` followed by the windows open and what the programs of the
        sandbox wrote."""
        return TimeoutError("%s\nwindows: %s\n%s" % (error, self.display.windows(), self.outputs()))

    def output(self, name):
        """What the program `name` of the sandbox wrote so far."""
        path = os.path.join(self.sandbox.dir, name + ".out")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def outputs(self):
        """What the programs of the sandbox wrote, the end of each."""
        outputs = []
        for path in sorted(glob.glob(os.path.join(self.sandbox.dir, "*.out"))):
            name = os.path.basename(path)[:-len(".out")]
            outputs.append("--- %s.out\n%s" % (name, self.output(name)[-3000:]))
        return "\n".join(outputs)

    def shot(self, name):
        self.display.screenshot(os.path.join(self.shots, name + ".png"))

    def start(self, **kwargs):
        setup = harness.Setup(BUILD, self.sandbox, self.display, **kwargs)
        self.addCleanup(setup.kill)
        self.setups.append(setup)
        return setup

    def slow_archive(self, bytes_per_second=400000):
        self.services.fault({"kind": "slow", "path": ARCHIVE, "bytes_per_second": bytes_per_second,
                             "count": "always"})

    def install(self, setup):
        window = self.main_window()
        self.shot("start")
        self.display.click(window, harness.INSTALL_BUTTON)
        return window

    def wait_for_event(self, name, timeout=30):
        return wait_for(lambda: name in self.services.events(), timeout, what="event " + name)

    def temp_dirs(self):
        return glob.glob(os.path.join(self.sandbox.tmp, "launcherzelvo_setup_*"))

    def download_dir(self):
        # Run by root, the setup is an elevated one: it downloads into a
        # folder of its staging root (TMPDIR) that only root can change.
        if os.geteuid() == 0:
            return os.path.join(self.sandbox.tmp, "zelvo_setup_downloads")
        return os.path.join(self.sandbox.launcher_data_dir, "setup_downloads")

    def descriptor(self):
        with open(os.path.join(self.root, "game-center_en", "setup_desc.json"), encoding="utf-8") as f:
            return json.load(f)

    def answer_dialog(self, key="Return", timeout=60):
        dialog = self.display.dialog(timeout)
        self.display.answer(dialog, key)
        wait_for(lambda: not any(w[1] == harness.DIALOG_TITLE for w in self.display.windows()), 10,
                 what="the question to close")

    def install_errors(self):
        return [m for m in self.services.error_events() if m.startswith("Install error: ")]

    def kill_when(self, setup, predicate, what, timeout=120):
        """SIGKILL to the setup as soon as `predicate` holds (polled often);
        `what` names that moment."""
        wait_for(predicate, timeout, interval=0.002, what=what)
        os.kill(setup.proc.pid, signal.SIGKILL)
        setup.wait(10)

    def archive_on_disk(self):
        """Bytes of the archive in the download folder (0 when there is
        none: before the download, or once an installation removed it)."""
        return harness.largest_file(os.path.join(self.download_dir(), "*.7z"))

    def wait_for_archive_bytes(self, count, timeout=60):
        """Waits until the archive's download has `count` bytes on disk."""
        wait_for(lambda: self.archive_on_disk() >= count, timeout, interval=0.01,
                 what="the archive's first %d bytes on disk" % count)

    def download_report(self):
        """What the archive's download had done by now (harness.describe_download)."""
        try:
            size = self.descriptor()["size"]
        except (OSError, ValueError, KeyError):
            size = 0
        return harness.describe_download(
            self.services, self.archive_on_disk(), size,
            [(os.path.basename(s.path), s.proc) for s in self.setups])

    def log_text(self):
        path = os.path.join(self.sandbox.launcher_data_dir, "setup_log.txt")
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def run_uninstaller(self):
        installed = os.path.join(self.sandbox.launcher_dir, "uninstall.exe")
        first = harness.Setup(BUILD, self.sandbox, self.display, name="uninstall.exe", program=installed)
        first.path = installed
        self.addCleanup(first.kill)
        self.assertEqual(first.wait(30), 0, "the installed uninstaller restarts from a copy and ends")
        return first


class InstallTest(FlowTest):
    def test_full_installation(self):
        setup = self.start()
        self.install(setup)
        self.assertEqual(setup.wait(90), 0)

        launcher = self.sandbox.launcher_dir
        for name in ("launcherzelvo.exe", "launcherzelvo_agent.exe", "uninstall.exe"):
            self.assertTrue(os.path.isfile(os.path.join(launcher, name)), name)

        entry = self.sandbox.product_entry()
        self.assertIsNotNone(entry, "no product entry in the registry store")
        self.assertEqual(entry["Version"], "3.1.0")
        self.assertEqual(entry["InstallLocation"], launcher)
        self.assertIn(os.path.join(launcher, "uninstall.exe"), entry["UninstallString"])
        self.assertTrue(entry["UninstallString"].startswith('"'), "UninstallString is quoted")
        self.assertEqual(entry["DisplayName"], harness.PRODUCT)
        self.assertEqual(entry["DisplayIcon"], os.path.join(launcher, "launcherzelvo.exe"))
        self.assertEqual(entry["Publisher"], "Zelvo")
        self.assertEqual((entry["NoModify"], entry["NoRepair"]), (1, 1))

        links = glob.glob(os.path.join(self.sandbox.desktop, "*.desktop"))
        self.assertEqual(len(links), 1, links)
        with open(links[0], encoding="utf-8") as f:
            link = f.read()
        self.assertIn("launcherzelvo.exe", link)
        self.assertIn("Path=" + launcher, link)

        with open(os.path.join(self.sandbox.launcher_data_dir, "settings.json"), encoding="utf-8") as f:
            self.assertIn('"client_gui"', f.read())

        agent = wait_for(lambda: self.sandbox.record("launcherzelvo_agent.exe"), 10, what="the agent")
        self.assertEqual(agent["cwd"], launcher)
        self.assertEqual(agent["arg1"], "send")
        self.assertTrue(agent["arg2"].startswith("show=8619CA4D34D52;install_path="), agent)

        self.assertTrue(agent["arg2"].endswith(";user_token=" + harness.USER_TOKEN), agent)
        self.assertEqual(entry["gcid"], "1524.5678")
        self.assertEqual(entry["userid"], "42")

        events = self.services.events()
        self.assertLess(events.index("launcher-install-start"), events.index("launcher-install-finish"))
        log = self.log_text()
        for line in ("INFO [Main] Init: 3.0.2", "INFO [Wizard] Install", "INFO [Installer]"):
            self.assertIn(line, log)
        # The token reaches the launcher and nothing else.
        self.assertNotIn(harness.USER_TOKEN, log)
        for request in self.services.requests():
            self.assertNotIn(harness.USER_TOKEN, request.get("body", ""), request["path"])

    @with_payload
    def test_connection_lost_and_restored_mid_download(self):
        self.slow_archive()
        setup = self.start()
        self.install(setup)
        self.wait_for_archive_bytes(UNDER_WAY)
        self.services.network(True)
        self.wait_for_event("launcher-install-connection-failed")
        time.sleep(0.5)
        self.shot("connection-lost")
        self.services.network(False)
        self.services.clear_faults()
        self.assertEqual(setup.wait(120), 0)
        self.shot("after")

        events = self.services.events()
        failed = events.index("launcher-install-connection-failed")
        restored = events.index("launcher-install-connection-restored")
        self.assertLess(failed, restored)
        self.assertLess(restored, events.index("launcher-install-finish"))
        self.assertIsNotNone(self.sandbox.record("launcherzelvo_agent.exe"))
        self.assertTrue(os.path.isfile(os.path.join(self.sandbox.launcher_dir, "uninstall.exe")))

    @with_payload
    def test_cancel_during_download_returns_to_start_page(self):
        self.slow_archive(200000)
        setup = self.start()
        window = self.install(setup)
        self.wait_for_archive_bytes(UNDER_WAY)
        self.shot("downloading")
        self.display.click(window, harness.CANCEL_BUTTON)
        temp_dirs = lambda: glob.glob(os.path.join(self.sandbox.tmp, "launcherzelvo_setup_*"))
        wait_for(lambda: not temp_dirs() and not os.path.exists(self.sandbox.launcher_dir), 60,
                 what="the clean-up after cancel")
        time.sleep(0.5)
        self.shot("after-cancel")
        self.assertIsNone(setup.proc.poll(), "the setup stays open on the start page")
        self.assertNotIn("InstallLocation", self.sandbox.product_entry() or {})
        self.assertNotIn("launcher-install-finish", self.services.events())

        # A new attempt after the cancel installs normally.
        self.services.clear_faults()
        self.display.click(window, harness.INSTALL_BUTTON)
        self.assertEqual(setup.wait(120), 0)
        self.assertIsNotNone(self.sandbox.record("launcherzelvo_agent.exe"))

    @with_payload
    def test_exit_while_connection_lost(self):
        self.slow_archive()
        setup = self.start()
        window = self.install(setup)
        self.wait_for_archive_bytes(UNDER_WAY)
        self.services.network(True)
        self.wait_for_event("launcher-install-connection-failed")
        self.display.click(window, harness.CLOSE_BUTTON)
        dialog = self.display.dialog()
        self.shot("exit-question")
        self.display.answer(dialog, "Return")
        self.services.network(False)
        self.assertEqual(setup.wait(30), 0)
        self.assertIn("launcher-installer-exit-after-disconnect", self.services.events())

    def test_failed_installation_offers_retry(self):
        # A descriptor whose checksum the archive does not match.
        descriptor = os.path.join(self.root, "game-center_en", "setup_desc.json")
        with open(descriptor, encoding="utf-8") as f:
            text = f.read()
        data = json.loads(text)
        data["sha256"] = "0" * 64
        with open(descriptor, "w", encoding="utf-8") as f:
            json.dump(data, f)
        harness.sign_release(BUILD, self.root)
        setup = self.start()
        self.install(setup)
        dialog = self.display.dialog(60)
        self.shot("retry-question")
        self.assertTrue(any(m.startswith("Install error: ") for m in self.services.error_events()))
        self.display.answer(dialog, "Return")
        wait_for(lambda: not any(w[1] == harness.DIALOG_TITLE for w in self.display.windows()), 10,
                 what="the question to close")
        self.shot("start-again")
        self.assertIsNone(setup.proc.poll(), "Yes returns to the start page")
        self.assertFalse(os.path.exists(os.path.join(self.sandbox.launcher_dir, "launcherzelvo.exe")))

    def test_altered_descriptor_is_refused_before_any_download(self):
        # One byte more after signing: the setup says why in the player's
        # words, reports it, and asks for no byte of the archive.
        descriptor = os.path.join(self.root, "game-center_en", "setup_desc.json")
        with open(descriptor, "a", encoding="utf-8") as f:
            f.write(" ")
        setup = self.start()
        self.install(setup)
        self.display.dialog(60)
        self.shot("release-refused")
        errors = self.install_errors()
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("The Vizo Zezori release was refused: its signature does not match", errors[0])
        self.assertIn("Error code: 101", errors[0])
        self.assertEqual(self.services.requests(ARCHIVE), [])
        self.assertIn("Release keys: ", self.log_text())

    def test_unreadable_stored_game_metadata_is_fetched_again(self):
        # What a first start without a network used to leave behind.
        os.makedirs(self.sandbox.launcher_data_dir, exist_ok=True)
        meta = os.path.join(self.sandbox.launcher_data_dir, "Amber_VALE_EN.json")
        with open(meta, "w") as f:
            f.write("<html>offline</html>")
        setup = self.start()
        self.main_window()
        self.assertIsNone(setup.proc.poll())

        def fetched_again():
            with open(meta, encoding="utf-8") as f:
                return "size_install" in f.read()
        wait_for(fetched_again, 30, what="the metadata fetched again")
        self.assertIsNone(setup.proc.poll())

    def test_window_stays_live_while_the_game_size_is_fetched(self):
        # The game's metadata held back: the window comes up, measuring,
        # answers the mouse, and Install waits for the size.
        meta = "/launcher_test/meta/"
        self.services.fault({"kind": "stall", "path": meta, "then": "continue"})
        setup = self.start()
        window = self.main_window(timeout=30)
        wait_for(lambda: self.services.requests(meta), 30, what="the metadata request")
        time.sleep(1)
        self.shot("measuring")
        start = self.window_image(window)
        self.display.click(window, harness.PARAMS_BUTTON)
        wait_for(lambda: self.window_image(window) != start, 10,
                 what="the extra parameters page drawn while the fetch stalls")
        options = self.window_image(window)
        self.display.click(window, harness.RETURN_BUTTON)
        wait_for(lambda: self.window_image(window) != options, 10, what="the start page again")
        self.display.click(window, harness.INSTALL_BUTTON)
        time.sleep(2)
        self.assertEqual(self.services.requests("/game-center_en/"), [],
                         "Install waits for the game's size")
        self.assertIsNone(setup.proc.poll())

        measuring = self.window_image(window)
        self.services.clear_faults()
        wait_for(lambda: self.window_image(window) != measuring, 30,
                 what="the size line once the metadata arrives")
        self.shot("measured")
        self.display.click(window, harness.INSTALL_BUTTON)
        self.assertEqual(setup.wait(90), 0)
        self.assertTrue(os.path.isfile(os.path.join(self.sandbox.launcher_dir, "uninstall.exe")))

    def window_image(self, window):
        """The window's pixels as they are on the screen now."""
        wid, _, x, y, w, h = window
        return subprocess.run(
            ["import", "-display", self.display.name, "-window", "root", "-crop",
             "%dx%d+%d+%d" % (w, h, x, y), "rgb:-"], capture_output=True, check=True).stdout

    def test_second_instance_ends_with_code_9(self):
        first = self.start(name=harness.PLAIN_SETUP_NAME)
        self.main_window()
        second = harness.Setup(BUILD, self.sandbox, self.display, name=harness.PLAIN_SETUP_NAME,
                               program=first.path)
        self.addCleanup(second.kill)
        dialog = self.display.window_named(harness.PRODUCT)  # the application error box
        self.shot("already-running")
        self.display.answer(dialog, "Return")
        self.assertEqual(second.wait(30), 9)
        self.assertIsNone(first.proc.poll())

    def test_two_setups_started_together_exactly_one_runs(self):
        first = self.start(name=harness.PLAIN_SETUP_NAME)
        second = harness.Setup(BUILD, self.sandbox, self.display, name=harness.PLAIN_SETUP_NAME,
                               program=first.path)
        self.addCleanup(second.kill)
        dialog = self.display.window_named(harness.PRODUCT, timeout=60)
        # The winner's window first: appearing later, it could take the focus
        # and the key meant for the error box (Return would start an install).
        self.main_window()
        self.shot("started-together")
        self.display.answer(dialog, "Return")
        setups = (first, second)
        wait_for(lambda: any(s.proc.poll() is not None for s in setups), 30,
                 what="one setup ending")
        self.main_window()
        time.sleep(1)
        ended = [s.proc.poll() for s in setups if s.proc.poll() is not None]
        self.assertEqual(ended, [9], self.outputs())
        self.assertEqual(sorted(s.proc.poll() is None for s in setups), [False, True])

    def test_crash_uploads_dump_and_reports_it(self):
        setup = self.start()
        self.main_window()
        os.kill(setup.proc.pid, signal.SIGSEGV)
        setup.wait(60)
        dumps = glob.glob(os.path.join(self.sandbox.launcher_data_dir, "*.dmp"))
        self.assertEqual(len(dumps), 1, dumps)
        # A build without a service-account key sends the dump to the
        # error-tracking service's minidump endpoint, nothing to storage.
        uploaded = self.services.minidumps(dumps[0])
        self.assertEqual(len(uploaded), 1, self.services.minidumps())
        self.assertEqual(self.services.objects(), [])
        # The program's path in the backtrace and the module map carries the
        # user token in its file name: neither the upload nor the kept file
        # may hold it.
        with open(dumps[0], "rb") as f:
            kept = f.read()
        for data in (base64.b64decode(uploaded[0]["body_base64"]), kept):
            self.assertIn(b"game-center_setup_ID42_", data)
            self.assertNotIn(harness.USER_TOKEN.lower().encode(), data.lower())
        reports = self.services.dump_reports()
        self.assertEqual(reports, ["Dump report: minidump " + uploaded[0]["event_id"]])


class CyrillicHomeTest(FlowTest):
    """The real setup, in the C locale of the test run (no LANG), for a user
    whose home folder is named in Cyrillic with a blank."""

    home_name = "Иван Петров"

    def test_installs_under_the_home_named_in_cyrillic(self):
        setup = self.start()
        self.install(setup)
        self.assertEqual(setup.wait(90), 0)
        launcher = self.sandbox.launcher_dir
        self.assertIn("Иван Петров", launcher)
        self.assertTrue(os.path.isfile(os.path.join(launcher, "launcherzelvo.exe")))
        self.assertEqual(self.sandbox.product_entry()["InstallLocation"], launcher)
        self.assertIn("INFO [Main] Init: 3.0.2", self.log_text())
        agent = wait_for(lambda: self.sandbox.record("launcherzelvo_agent.exe"), 10, what="the agent")
        self.assertEqual(agent["cwd"], launcher)
        self.assertEqual(harness.mangled_names(self.sandbox.dir), [])


class RecoveryTest(FlowTest):
    """Interrupted installations: whatever stops an attempt, the next one
    installs, and nothing half-done is registered or left behind."""

    def launcher_files(self):
        launcher = self.sandbox.launcher_dir
        return os.listdir(launcher) if os.path.isdir(launcher) else []

    def staged_files(self):
        """The files unpacked so far, beside the launcher folder until the
        swap."""
        staging = self.sandbox.launcher_dir + ".setup-new"
        return os.listdir(staging) if os.path.isdir(staging) else []

    @with_payload
    def test_disk_full_then_retry(self):
        if not private_mount_namespace():
            self.skipTest("needs root and a mount namespace of its own")
        launcher = self.sandbox.launcher_dir
        # The launcher folder's drive, where the new version is unpacked
        # beside it first: room for the space check (the archive twice), not
        # for the unpacked files (the payload's text packs about fivefold).
        drive = os.path.dirname(launcher)
        room = self.descriptor()["size"] * 2 + (1 << 20)
        archive = glob.glob(os.path.join(self.root, "archives", "*.7z"))[0]
        unpacked, _ = harness.archive_totals(archive)
        self.assertGreater(unpacked, room + (2 << 20), "the payload must outgrow the room of the space check")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % room, "tmpfs", drive],
                       check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", drive], check=False)

        setup = self.start()
        window = self.install(setup)
        dialog = self.display.dialog(120)
        self.shot("disk-full")
        errors = wait_for(self.install_errors, 20, what="the error event")
        self.assertTrue("No space left" in errors[-1] or "Insufficient disk space" in errors[-1],
                        errors)
        # Nothing of the attempt stays registered or on disk.
        self.assertNotIn("Version", self.sandbox.product_entry() or {})
        self.assertEqual(self.launcher_files(), [])
        self.assertEqual(self.staged_files(), [])
        self.assertEqual(glob.glob(os.path.join(self.sandbox.desktop, "*")), [])
        self.assertEqual(self.temp_dirs(), [])

        # Space freed, "Yes" and Install again: a normal installation.
        subprocess.run(["mount", "-o", "remount,size=512m", drive], check=True)
        self.display.answer(dialog, "Return")
        wait_for(lambda: not any(w[1] == harness.DIALOG_TITLE for w in self.display.windows()), 10,
                 what="the question to close")
        self.display.click(window, harness.INSTALL_BUTTON)
        self.assertEqual(setup.wait(120), 0)
        self.assertEqual(self.sandbox.product_entry()["Version"], "3.1.0")
        self.assertIsNotNone(self.sandbox.record("launcherzelvo_agent.exe"))

    @with_payload
    def test_kill_during_unpacking_then_a_new_start_installs(self):
        # The setup unpacks what has arrived, a mebibyte at a time: a slowed
        # download keeps it unpacking for seconds.
        self.slow_archive(1000000)
        setup = self.start()
        self.install(setup)
        self.kill_when(setup, self.staged_files, "the first staged file")
        self.shot("killed")
        entry = self.sandbox.product_entry() or {}
        self.assertNotIn("Version", entry, "a half installation is never registered as complete")

        # The new start installs over the half-filled folder; an "already
        # installed" question would keep it from ending.
        self.services.clear_faults()
        again = self.start()
        self.install(again)
        self.assertEqual(again.wait(120), 0)
        self.assertEqual(self.sandbox.product_entry()["Version"], "3.1.0")
        self.assertIsNotNone(self.sandbox.record("launcherzelvo_agent.exe"))
        self.assertEqual(self.temp_dirs(), [])

    @with_payload
    def test_cancel_during_unpacking_leaves_no_link(self):
        # The setup unpacks what has arrived, a mebibyte at a time: a slowed
        # download keeps it unpacking for seconds.
        self.slow_archive(1000000)
        setup = self.start()
        window = self.install(setup)
        # The pointer waits on Cancel, so the click comes the moment the first
        # file is unpacked.
        wid, _, x, y, _, _ = window
        self.display.run("xdotool", "mousemove", str(x + harness.CANCEL_BUTTON[0]),
                         str(y + harness.CANCEL_BUTTON[1]))
        wait_for(self.staged_files, 120, interval=0.002, what="the first staged file")
        self.display.run("xdotool", "click", "1")
        wait_for(lambda: not os.path.exists(self.sandbox.launcher_dir) and not self.temp_dirs()
                 and not self.staged_files(), 60, what="the clean-up after cancel")
        time.sleep(1)
        self.shot("after-cancel")
        self.assertIsNone(setup.proc.poll(), "the setup stays open on the start page")
        self.assertEqual(glob.glob(os.path.join(self.sandbox.desktop, "*")), [])
        entry = self.sandbox.product_entry() or {}
        self.assertNotIn("Version", entry)
        self.assertNotIn("InstallLocation", entry)

    @with_payload
    def test_failed_attempts_leave_no_temp_folder_and_a_killed_download_resumes(self):
        setup = self.start()
        window = self.main_window()
        for _ in range(10):
            self.services.fault({"kind": "status", "status": 404,
                                 "path": "/game-center_en/setup_desc.json"})
            self.display.click(window, harness.INSTALL_BUTTON)
            self.answer_dialog()
        self.assertEqual(len(self.install_errors()), 10)
        self.assertEqual(self.temp_dirs(), [])

        if not resume_across_runs():
            return
        # A download killed halfway: the next start asks for the rest only.
        self.slow_archive(300000)
        self.display.click(window, harness.INSTALL_BUTTON)
        self.kill_when(setup, lambda: self.archive_on_disk() >= UNDER_WAY,
                       "the archive's first %d bytes on disk" % UNDER_WAY, timeout=60)
        on_disk = self.archive_on_disk()
        self.services.clear_faults()
        again = self.start()
        self.install(again)
        self.assertEqual(again.wait(120), 0)
        last = self.services.requests(ARCHIVE)[-1]
        self.assertTrue(last["headers"].get("range", "").startswith("bytes="), last["headers"])
        self.assertGreaterEqual(int(last["headers"]["range"][6:].split("-")[0]), on_disk // 2)
        # Nothing of the download stays after the installation.
        self.assertFalse(os.path.exists(self.download_dir()))


class InstalledTest(FlowTest):
    """Runs that start from a completed installation."""

    def setUp(self):
        super().setUp()
        setup = self.start()
        self.install(setup)
        self.assertEqual(setup.wait(90), 0)
        harness.kill_sandbox_programs(self.sandbox)

    def test_same_version_offers_repair_and_starts_the_uninstaller(self):
        descriptors = len(self.services.requests("/game-center_en/"))
        setup = self.start()
        window = self.install(setup)
        # Back on the start page with the installed version's row.
        wait_for(lambda: len(self.services.requests("/game-center_en/")) > descriptors, 60,
                 what="the descriptor")
        time.sleep(3)
        self.shot("already-installed")
        self.assertIsNone(setup.proc.poll(), "the setup stays open on the start page")
        # A deleted file comes back from the archive, fetched by byte ranges.
        files = sorted(os.listdir(self.sandbox.launcher_dir))
        lost = os.path.join(self.sandbox.launcher_dir, files[0])
        with open(lost, "rb") as f:
            content = f.read()
        os.remove(lost)
        archives = len(self.services.requests(ARCHIVE))
        self.display.click(window, harness.REPAIR_BUTTON)
        wait_for(lambda: os.path.exists(lost), 60, what="the repaired file")
        time.sleep(2)
        self.shot("repaired")
        with open(lost, "rb") as f:
            self.assertEqual(f.read(), content)
        for request in self.services.requests(ARCHIVE)[archives:]:
            self.assertIn("range", request["headers"])
        # Repair of an intact installation changes nothing.
        before = {name: os.stat(os.path.join(self.sandbox.launcher_dir, name)).st_mtime_ns
                  for name in os.listdir(self.sandbox.launcher_dir)}
        self.display.click(window, harness.REPAIR_BUTTON)
        time.sleep(3)
        self.shot("repaired-intact")
        after = {name: os.stat(os.path.join(self.sandbox.launcher_dir, name)).st_mtime_ns
                 for name in os.listdir(self.sandbox.launcher_dir)}
        self.assertEqual(before, after)
        self.display.click(window, harness.UNINSTALL_INSTALLED_BUTTON)
        self.assertEqual(setup.wait(30), 0)
        copies = lambda: glob.glob(os.path.join(self.sandbox.tmp, "launcherzelvo_setup_*", "uninstall.exe"))
        wait_for(copies, 30, what="the uninstaller's temporary copy")
        window = self.main_window()
        self.shot("uninstaller-started")
        self.assertTrue(window)

    def test_cancelled_upgrade_keeps_the_old_installation(self):
        newer = payload_distribution("3.2.0")
        for part in ("game-center_en", "archives"):
            shutil.copytree(os.path.join(newer, part), os.path.join(self.root, part),
                            dirs_exist_ok=True)
        self.slow_archive(200000)
        links = glob.glob(os.path.join(self.sandbox.desktop, "*.desktop"))
        self.assertEqual(len(links), 1)

        setup = self.start()
        window = self.install(setup)
        self.wait_for_archive_bytes(UNDER_WAY)
        self.display.click(window, harness.CANCEL_BUTTON)
        wait_for(lambda: not self.temp_dirs(), 60, what="the clean-up after cancel")
        time.sleep(1)
        self.shot("after-cancel")
        self.assertIsNone(setup.proc.poll(), "the setup stays open on the start page")
        entry = self.sandbox.product_entry()
        self.assertEqual(entry["Version"], "3.1.0")
        self.assertEqual(entry["InstallLocation"], self.sandbox.launcher_dir)
        self.assertEqual(glob.glob(os.path.join(self.sandbox.desktop, "*.desktop")), links)
        harness.kill_sandbox_programs(self.sandbox)

        # The old launcher still starts.
        launcher = os.path.join(self.sandbox.launcher_dir, "launcherzelvo.exe")
        subprocess.run([launcher], env=self.sandbox.env(self.display.name), timeout=30,
                       check=True, cwd=self.sandbox.launcher_dir)
        self.assertIsNotNone(self.sandbox.record("launcherzelvo.exe"))

    def test_uninstaller_removes_everything_of_ours(self):
        sentinel = os.path.join(self.sandbox.data_home, "not-ours.txt")
        with open(sentinel, "w") as f:
            f.write("keep me")
        self.run_uninstaller()
        window = self.main_window()
        self.shot("uninstall-page")
        self.display.click(window, harness.START_UNINSTALL_BUTTON)
        dialog = self.display.dialog(60)
        self.shot("uninstalled")
        self.display.answer(dialog, "Return")
        wait_for(lambda: not any(w[1] == harness.DIALOG_TITLE for w in self.display.windows()), 20,
                 what="the uninstaller to end")
        self.assertFalse(os.path.exists(self.sandbox.launcher_dir))
        self.assertIsNone(self.sandbox.product_entry())
        self.assertEqual(glob.glob(os.path.join(self.sandbox.desktop, "*.desktop")), [])
        self.assertFalse(os.path.exists(os.path.join(self.sandbox.data_home, "zelvo-launcher")))
        self.assertTrue(os.path.exists(sentinel))


class UpgradeTest(FlowTest):
    """3.1.0 installed, 3.2.0 offered with another file set: the upgrade is
    unpacked beside the installed folder and swapped in."""

    ENTRY_VALUES = ("DisplayName", "DisplayIcon", "InstallLocation", "NoModify", "NoRepair",
                    "Publisher", "UninstallString", "QuietUninstallString", "DisplayVersion",
                    "EstimatedSize", "InstallDate", "Version")

    def setUp(self):
        super().setUp()
        old, self.new = upgrade_distributions()
        self.serve(old)
        setup = self.start()
        self.install(setup)
        self.assertEqual(setup.wait(120), 0)
        harness.kill_sandbox_programs(self.sandbox)
        # What the launcher writes into its folder itself.
        os.makedirs(os.path.join(self.sandbox.launcher_dir, "logs"))
        with open(os.path.join(self.sandbox.launcher_dir, "logs", "launcher.log"), "w") as f:
            f.write("the launcher's own")
        self.before = harness.tree(self.sandbox.launcher_dir)
        self.entry_before = self.sandbox.product_entry()
        self.assertEqual(sorted(v for v in self.ENTRY_VALUES if v in self.entry_before),
                         sorted(self.ENTRY_VALUES))
        self.serve(self.new)

    def serve(self, root):
        for part in ("game-center_en", "archives"):
            shutil.copytree(os.path.join(root, part), os.path.join(self.root, part),
                            dirs_exist_ok=True)

    def staging(self):
        return self.sandbox.launcher_dir + ".setup-new"

    def staged_payload(self):
        return glob.glob(os.path.join(self.staging(), "payload", "*", "*", "*"))

    def new_version_files(self):
        """3.2.0's archive unpacked by 7zz, as a tree."""
        out = os.path.join(self.sandbox.dir, "expected")
        archive = glob.glob(os.path.join(self.new, "archives", "*.7z"))[0]
        subprocess.run(["7zz", "x", "-bd", "-y", "-o" + out, archive], check=True,
                       stdout=subprocess.DEVNULL)
        return harness.tree(out)

    def assert_old_installation_intact(self):
        self.assertEqual(harness.tree(self.sandbox.launcher_dir), self.before)
        entry = self.sandbox.product_entry()
        for name in self.ENTRY_VALUES:
            self.assertEqual(entry.get(name), self.entry_before[name], name)
        self.assertEqual(entry, self.entry_before)
        self.assertFalse(os.path.exists(self.staging()))
        self.assertFalse(os.path.exists(self.sandbox.launcher_dir + ".setup-old"))

    def test_cancel_while_the_new_version_unpacks_keeps_the_old_one(self):
        # Slow enough that the unpacking outlasts the screenshot and the
        # click on a loaded machine (at 1.5 MB/s it could end first).
        self.slow_archive(400000)
        setup = self.start()
        window = self.install(setup)
        wait_for(self.staged_payload, 120, interval=0.01, what="the new version's unpacking")
        self.shot("unpacking")
        self.display.click(window, harness.CANCEL_BUTTON)
        wait_for(lambda: not os.path.exists(self.staging()) and not self.temp_dirs(), 60,
                 what="the clean-up after cancel")
        time.sleep(1)
        self.shot("after-cancel")
        self.assertIsNone(setup.proc.poll(), "the setup stays open on the start page")
        self.assert_old_installation_intact()

    def test_kill_while_the_new_version_unpacks_then_a_new_run_installs_it_exactly(self):
        self.slow_archive(1500000)
        setup = self.start()
        self.install(setup)
        self.kill_when(setup, self.staged_payload, "the new version's first staged file")
        self.assertEqual(self.sandbox.product_entry()["Version"], "3.1.0")
        self.assertEqual(harness.tree(self.sandbox.launcher_dir), self.before)
        self.services.clear_faults()

        again = self.start()
        self.install(again)
        self.assertEqual(again.wait(120), 0)
        self.assertEqual(self.sandbox.product_entry()["Version"], "3.2.0")
        installed = harness.tree(self.sandbox.launcher_dir)
        manifest = installed.pop("setup_manifest.json")
        self.assertTrue(manifest)
        expected = self.new_version_files()
        expected["logs/launcher.log"] = self.before["logs/launcher.log"]
        # Exactly 3.2.0's files, none of 3.1.0's left, the launcher's own kept.
        self.assertEqual(installed, expected)
        self.assertFalse(os.path.exists(self.staging()))
        self.assertFalse(os.path.exists(self.sandbox.launcher_dir + ".setup-old"))

    def test_upgrade_failing_after_the_entry_was_written_puts_every_value_back(self):
        # The desktop is gone (a link to nothing): the link, made after the
        # entry's values, cannot be written.
        shutil.rmtree(self.sandbox.desktop)
        os.symlink(os.path.join(self.sandbox.dir, "no-such-desktop"), self.sandbox.desktop)
        setup = self.start()
        self.install(setup)
        dialog = self.display.dialog(120)
        self.shot("link-error")
        errors = wait_for(self.install_errors, 20, what="the error event")
        self.assertIn("CreateLink", errors[-1])
        self.assertIn("Add to ", self.log_text(), "the entry had been written")
        self.display.answer(dialog, "Escape")
        self.assert_old_installation_intact()


class NothingLeftTest(FlowTest):
    """An install and then an uninstall leave the sandbox user as it was:
    files and folders of the home (desktop, data, settings) and of the
    temporary folder, and the registry store's keys and values."""

    def snapshot(self):
        entries = set()
        for top in (self.sandbox.home, self.sandbox.tmp):
            for folder, dirs, files in os.walk(top):
                for name in dirs + files:
                    entries.add(os.path.relpath(os.path.join(folder, name), self.sandbox.dir))
        keys = {}
        for key in self.sandbox.registry().values():
            keys[key["name"]] = sorted((v["name"], v.get("data", ""))
                                       for v in key.get("values", {}).values())
        return entries, keys

    def sandbox_processes(self):
        """The programs still running from inside the sandbox."""
        return [exe for _, exe in harness.sandbox_programs(self.sandbox)]

    def assert_as_before(self, before):
        entries, keys = self.snapshot()
        self.assertEqual(sorted(entries - before[0]), [], "left behind")
        self.assertEqual(sorted(before[0] - entries), [], "removed although not ours")
        self.assertEqual(keys, before[1], "registry store")

    def install_then_kill_launcher(self):
        setup = self.start()
        self.install(setup)
        self.assertEqual(setup.wait(90), 0)
        wait_for(lambda: self.sandbox.record("launcherzelvo_agent.exe"), 10, what="the agent")
        harness.kill_sandbox_programs(self.sandbox)
        entry = self.sandbox.product_entry()
        self.assertIsNotNone(entry)
        return entry

    def test_install_then_uninstall_leaves_nothing(self):
        before = self.snapshot()
        entry = self.install_then_kill_launcher()
        self.assertEqual(entry["DisplayVersion"], "3.1.0")
        self.assertRegex(str(entry["InstallDate"]), r"^20\d{6}$")
        self.assertGreater(entry["EstimatedSize"], 0)
        self.assertEqual(entry["QuietUninstallString"], entry["UninstallString"] + " /S")

        self.run_uninstaller()
        window = self.main_window()
        self.display.click(window, harness.START_UNINSTALL_BUTTON)
        dialog = self.display.dialog(60)
        self.display.answer(dialog, "Return")
        wait_for(lambda: not self.sandbox_processes(), 30, what="the uninstaller to end")
        self.assert_as_before(before)

    def test_quiet_uninstall_leaves_nothing(self):
        before = self.snapshot()
        entry = self.install_then_kill_launcher()
        # The command as the system's list of programs would run it.
        command = shlex.split(entry["QuietUninstallString"])
        log = open(os.path.join(self.sandbox.dir, "quiet.out"), "ab")
        self.addCleanup(log.close)
        first = subprocess.run(command, env=self.sandbox.env(self.display.name), stdout=log,
                               stderr=subprocess.STDOUT, timeout=30)
        self.assertEqual(first.returncode, 0)
        wait_for(lambda: not self.sandbox_processes(), 60, what="the quiet uninstaller to end")
        self.assertEqual([w for w in self.display.windows() if w[1]], [],
                         "the quiet removal shows no window")
        self.assert_as_before(before)


class KeyboardTest(FlowTest):
    """A player without a mouse: every step by key presses alone."""

    def test_installs_and_uninstalls_with_keys_only(self):
        setup = self.start()
        window = self.main_window()
        # Start page: the folder field, Change, the extra parameters (Space
        # opens them); there: the folder field, Change, the launcher's link
        # (Space unchecks it), the game's link, playing at the end, Return.
        self.display.keys(window, "Tab", "Tab", "Tab")
        self.shot("keys-extra-parameters-focused")
        self.display.keys(window, "space")
        self.display.keys(window, "Tab", "Tab", "Tab", "space")
        self.shot("keys-launcher-link-unchecked")
        self.display.keys(window, "Tab", "Tab", "Tab", "Return")
        # Back on the start page: on to the acceptance box, where Enter
        # installs once the size check lets Install be pressed.
        self.display.keys(window, "Tab", "Tab", "Tab", "Tab")
        self.shot("keys-acceptance-focused")

        def press_enter():
            self.display.keys(window, "Return")
            return "launcher-install-start" in self.services.events()
        try:
            wait_for(press_enter, 60, interval=1, what="the installation started by Enter",
                     describe=False)
        except TimeoutError as e:
            # Which windows stood open (a dialog takes the keys) and what the
            # setup had done by then.
            self.shot("keys-enter-ignored")
            raise self.explained(e)
        self.assertEqual(setup.wait(90), 0)
        self.assertTrue(os.path.isfile(os.path.join(self.sandbox.launcher_dir, "launcherzelvo.exe")))
        self.assertEqual(self.sandbox.product_entry()["Version"], "3.1.0")
        self.assertEqual(glob.glob(os.path.join(self.sandbox.desktop, "*.desktop")), [],
                         "the launcher's link was unchecked by Space")
        wait_for(lambda: self.sandbox.record("launcherzelvo_agent.exe"), 10, what="the agent")
        harness.kill_sandbox_programs(self.sandbox)

        self.run_uninstaller()
        window = self.main_window()
        # The uninstall page: Start is its first control once the walk of the
        # folder has let it be pressed (until then Tab passes it by).
        wait_for(lambda: "Ready to remove" in self.output("uninstall.exe"), 60,
                 what="the removal's plan")
        self.display.keys(window, "Tab")
        self.shot("keys-start-uninstall-focused")
        self.display.keys(window, "Return")
        self.answer_dialog("Return")
        self.assertFalse(os.path.exists(self.sandbox.launcher_dir))
        self.assertIsNone(self.sandbox.product_entry())


class DisplayScaleTest(FlowTest):
    """The window at the X server's scale (FLTK_SCALING_FACTOR stands in for
    the server's Xft.dpi): its size, its rounded outline and its pictures
    follow the scale, the pictures from the set drawn for it."""

    def setUp(self):
        super().setUp()
        # Room for the window at 200 %.
        self.display.stop()
        self.display = harness.Display(size="1920x1200")
        self.addCleanup(self.display.stop)

    def shot_at(self, factor):
        """The start page's window at scale `factor` (a text), a screenshot of
        the screen and what the setup wrote, the setup ended again."""
        written = len(self.output(harness.SETUP_NAME))  # by earlier runs
        setup = self.start(env={"FLTK_SCALING_FACTOR": factor})
        window = self.main_window()
        path = os.path.join(self.shots, "start_%s.png" % factor.replace(".", "_"))
        # Drawn once the size check has run and the window is still.
        time.sleep(2)
        self.display.screenshot(path)
        setup.kill()
        wait_for(lambda: all(w[0] != window[0] for w in self.display.windows()), 20,
                 what="the window to close")
        return window, path, self.output(harness.SETUP_NAME)[written:]

    def test_window_pictures_and_outline_follow_the_scale(self):
        from PIL import Image, ImageChops, ImageStat

        artwork = {}
        for factor, percent in (("1", 100), ("1.5", 150), ("2", 200)):
            with self.subTest(scale=percent):
                window, path, log = self.shot_at(factor)
                _, _, x, y, w, h = window
                s = percent / 100

                def px(units):
                    return int(units * s)  # the toolkit drops the fraction

                self.assertEqual((w, h), (px(692), px(423)))
                self.assertIn("Window: display scale %.2f" % s, log)
                self.assertIn("Pictures: the %d %% set for display scale %.2f" % (percent, s), log)
                for other in (100, 150, 200):
                    if other != percent:
                        self.assertNotIn("Pictures: the %d %% set" % other, log)
                screen = Image.open(path).convert("RGB")
                # The rounded outline in the scale's pixels: the corners show
                # the (black) root window, just inside them the window's colour.
                for cx, cy in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
                    self.assertEqual(screen.getpixel((x + cx, y + cy)), (0, 0, 0), (cx, cy))
                self.assertEqual(screen.getpixel((x + px(680), y + px(415))), (0x27, 0x27, 0x3F))
                # The artwork's middle, in units 30..170 x 60..360.
                artwork[percent] = screen.crop((x + px(30), y + px(60), x + px(170), y + px(360)))

        def detail(img):
            """Mean difference between neighbouring pixels: what blurring takes."""
            grey = img.convert("L")
            shifted = grey.crop((1, 0, grey.width, grey.height))
            return ImageStat.Stat(ImageChops.difference(
                grey.crop((0, 0, grey.width - 1, grey.height)), shifted)).mean[0]

        # Drawn from its own set, the artwork keeps its fine detail at 200 %:
        # much more than the 100 % picture scaled up, which is what a blurred
        # (stretched) window shows.
        stretched = artwork[100].resize(artwork[200].size, Image.BICUBIC)
        self.assertGreater(detail(artwork[200]), 1.4 * detail(stretched),
                           (detail(artwork[200]), detail(stretched)))


def main():
    global BUILD
    args, BUILD = harness.take_build_argument(os.path.join(harness.REPO, "build", "native"))
    try:
        unittest.main(argv=[sys.argv[0]] + args, verbosity=2)
    finally:
        for folder in [_distribution] + list(_payload_distributions.values()):
            if folder is not None:
                shutil.rmtree(folder, ignore_errors=True)
        if _upgrade_distributions is not None:
            shutil.rmtree(_upgrade_distributions[0], ignore_errors=True)


if __name__ == "__main__":
    main()
