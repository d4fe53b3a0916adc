"""End-to-end tests: the real setup program under Xvfb, driven with xdotool
against the local services, each run in a sandbox of its own.

    python3 tests/e2e/test_flows.py --build BUILD_DIR [unittest arguments]

Screenshots of every run land in BUILD_DIR/e2e-screenshots/.
"""

import base64
import glob
import json
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import wait_for  # noqa: E402

BUILD = None
ARCHIVE = "/archives/"
_distribution = None


def distribution():
    """The demo distribution of this build, packed once per run."""
    global _distribution
    if _distribution is None:
        _distribution = tempfile.mkdtemp(prefix="lz_e2e_dist_")
        harness.build_distribution(BUILD, os.path.join(_distribution, "root"),
                                   os.path.join(BUILD, "bin", "game-center_setup.exe"))
    return os.path.join(_distribution, "root")


class FlowTest(unittest.TestCase):
    """A sandbox, a display, a demo distribution and the local services."""

    def setUp(self):
        self.sandbox = harness.Sandbox()
        self.addCleanup(self.sandbox.remove)
        self.display = harness.Display()
        self.addCleanup(self.display.stop)
        self.root = os.path.join(self.sandbox.dir, "served")
        shutil.copytree(distribution(), self.root)
        self.services = harness.Services(BUILD, self.root, self.sandbox.dir)
        self.addCleanup(self.services.stop)
        self.addCleanup(harness.kill_sandbox_programs, self.sandbox)
        self.shots = os.path.join(BUILD, "e2e-screenshots", self.id().split(".")[-1])

    def main_window(self, timeout=90):
        """The setup's window; when it does not appear, the failure says what
        the programs of the sandbox wrote."""
        try:
            return self.display.main_window(timeout)
        except TimeoutError as e:
            outputs = []
            for path in sorted(glob.glob(os.path.join(self.sandbox.dir, "*.out"))):
                with open(path, encoding="utf-8", errors="replace") as f:
                    outputs.append("--- %s\n%s" % (os.path.basename(path), f.read()[-3000:]))
            raise TimeoutError("%s\nwindows: %s\n%s" % (e, self.display.windows(), "\n".join(outputs)))

    def shot(self, name):
        self.display.screenshot(os.path.join(self.shots, name + ".png"))

    def start(self, **kwargs):
        setup = harness.Setup(BUILD, self.sandbox, self.display, **kwargs)
        self.addCleanup(setup.kill)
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

    def log_text(self):
        path = os.path.join(self.sandbox.launcher_data_dir, "setup_log.txt")
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()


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

    def test_connection_lost_and_restored_mid_download(self):
        self.slow_archive()
        setup = self.start()
        self.install(setup)
        wait_for(lambda: self.services.requests(ARCHIVE), 30, what="the archive download")
        time.sleep(2)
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

    def test_cancel_during_download_returns_to_start_page(self):
        self.slow_archive(200000)
        setup = self.start()
        window = self.install(setup)
        wait_for(lambda: self.services.requests(ARCHIVE), 30, what="the archive download")
        time.sleep(1)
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

    def test_exit_while_connection_lost(self):
        self.slow_archive()
        setup = self.start()
        window = self.install(setup)
        wait_for(lambda: self.services.requests(ARCHIVE), 30, what="the archive download")
        time.sleep(1)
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

    def test_unreadable_stored_game_metadata_is_fetched_again(self):
        # What a first start without a network used to leave behind.
        os.makedirs(self.sandbox.launcher_data_dir, exist_ok=True)
        meta = os.path.join(self.sandbox.launcher_data_dir, "Amber_VALE_EN.json")
        with open(meta, "w") as f:
            f.write("<html>offline</html>")
        setup = self.start()
        self.main_window()
        self.assertIsNone(setup.proc.poll())
        with open(meta, encoding="utf-8") as f:
            self.assertIn("size_install", f.read())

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
        self.shot("started-together")
        self.display.answer(dialog, "Return")
        setups = (first, second)
        wait_for(lambda: any(s.proc.poll() is not None for s in setups), 30,
                 what="one setup ending")
        self.main_window()
        time.sleep(1)
        self.assertEqual(sorted(s.proc.poll() is None for s in setups), [False, True])
        self.assertEqual([s.proc.poll() for s in setups if s.proc.poll() is not None], [9])

    def test_crash_uploads_dump_and_reports_it(self):
        setup = self.start()
        self.main_window()
        os.kill(setup.proc.pid, signal.SIGSEGV)
        setup.wait(60)
        dumps = glob.glob(os.path.join(self.sandbox.launcher_data_dir, "*.dmp"))
        self.assertEqual(len(dumps), 1, dumps)
        uploaded = self.services.uploaded_dumps(dumps[0])
        self.assertTrue(uploaded, self.services.objects())
        # The program's path in the backtrace and the module map carries the
        # user token in its file name: neither the upload nor the kept file
        # may hold it.
        with open(dumps[0], "rb") as f:
            kept = f.read()
        for data in (base64.b64decode(uploaded[0]["body_base64"]), kept):
            self.assertIn(b"game-center_setup_ID42_", data)
            self.assertNotIn(harness.USER_TOKEN.lower().encode(), data.lower())
        reports = self.services.dump_reports()
        self.assertEqual(len(reports), 1, reports)
        self.assertIn("alt=media&token=", reports[0])


class InstalledTest(FlowTest):
    """Runs that start from a completed installation."""

    def setUp(self):
        super().setUp()
        setup = self.start()
        self.install(setup)
        self.assertEqual(setup.wait(90), 0)
        harness.kill_sandbox_programs(self.sandbox)

    def run_uninstaller(self):
        installed = os.path.join(self.sandbox.launcher_dir, "uninstall.exe")
        first = harness.Setup(BUILD, self.sandbox, self.display, name="uninstall.exe", program=installed)
        first.path = installed
        self.addCleanup(first.kill)
        self.assertEqual(first.wait(30), 0, "the installed uninstaller restarts from a copy and ends")
        return first

    def test_same_version_asks_and_starts_the_uninstaller(self):
        setup = self.start()
        self.install(setup)
        dialog = self.display.dialog(60)
        self.shot("already-installed")
        self.display.answer(dialog, "Return")
        self.assertEqual(setup.wait(30), 0)
        copies = lambda: glob.glob(os.path.join(self.sandbox.tmp, "launcherzelvo_setup_*", "uninstall.exe"))
        wait_for(copies, 30, what="the uninstaller's temporary copy")
        window = self.main_window()
        self.shot("uninstaller-started")
        self.assertTrue(window)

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


def main():
    global BUILD
    args = sys.argv[1:]
    if "--build" in args:
        i = args.index("--build")
        BUILD = os.path.abspath(args[i + 1])
        del args[i:i + 2]
    else:
        BUILD = os.path.join(harness.REPO, "build", "native")
    try:
        unittest.main(argv=[sys.argv[0]] + args, verbosity=2)
    finally:
        if _distribution is not None:
            shutil.rmtree(_distribution, ignore_errors=True)


if __name__ == "__main__":
    main()
