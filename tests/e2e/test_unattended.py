"""End-to-end tests of the runs nobody attends: the setup's switches (/S,
/PASSIVE, /D=, /GAMEDIR=, /NOLINK, /NORUN, /LOG=, /LAYOUT=, /SOURCE=, /?),
its exit codes and the uninstaller's /S, against the local services under
Xvfb, each run in a sandbox of its own.

    python3 tests/e2e/test_unattended.py --build BUILD_DIR [unittest arguments]
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_flows as flows  # noqa: E402
from harness import wait_for  # noqa: E402
from test_flows import with_payload  # noqa: E402

# The exit codes a deployment tool reads. A POSIX parent sees their low
# eight bits only (1602 arrives as 66).
INSTALLED, BAD_SWITCH, NO_SPACE, CANCELLED, FAILED, ANOTHER_SETUP = 0, 87, 112, 1602, 1603, 1618


def seen_as(code):
    """`code` as the parent of a program that exited with it reads it."""
    return code & 0xFF


class UnattendedTest(flows.FlowTest):
    """A setup started with switches, and the display watched for windows."""

    def run_setup(self, args, timeout=120, **where):
        """Starts the setup with `args` (`where`: Setup's name, program and
        folder), asserts that no window (neither the wizard nor a message
        box) appears on the display while it runs, and returns its exit code
        and what it wrote."""
        setup = self.start(args=args, **where)
        seen = self.watch_windows(setup, timeout)
        self.assertEqual(seen, [], "a run with /S showed a window")
        return setup.proc.returncode, self.output(setup)

    def watch_windows(self, setup, timeout):
        """The names of the windows seen while `setup` runs, until it ends."""
        seen = set()
        deadline = time.monotonic() + timeout
        while setup.proc.poll() is None:
            if time.monotonic() > deadline:
                raise harness.timed_out("the setup to end", timeout)
            seen.update(w[1] for w in self.display.windows() if w[1])
            time.sleep(0.1)
        return sorted(seen)

    @staticmethod
    def output(setup):
        setup.log.flush()
        with open(setup.log.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def uninstall_silently(self, launcher_dir):
        """The uninstaller's /S as the system's list of programs runs it;
        waits until every program of the sandbox has ended."""
        installed = os.path.join(launcher_dir, "uninstall.exe")
        code, out = self.run_setup(["/S"], name="uninstall.exe", program=installed)
        wait_for(lambda: not harness.sandbox_programs(self.sandbox), 60,
                 what="the silent removal to end")
        self.assertEqual([w for w in self.display.windows() if w[1]], [])
        return code, out

    def assert_installed(self, launcher_dir, link=True, agent=True):
        for name in ("launcherzelvo.exe", "launcherzelvo_agent.exe", "uninstall.exe"):
            self.assertTrue(os.path.isfile(os.path.join(launcher_dir, name)), name)
        entry = self.sandbox.product_entry()
        self.assertIsNotNone(entry)
        self.assertEqual(entry["InstallLocation"], launcher_dir)
        self.assertEqual(entry["Version"], "3.1.0")
        links = glob.glob(os.path.join(self.sandbox.desktop, "*.desktop"))
        self.assertEqual(len(links), 1 if link else 0, links)
        if agent:
            record = wait_for(lambda: self.sandbox.record("launcherzelvo_agent.exe"), 10,
                              what="the agent")
            self.assertEqual(record["cwd"], launcher_dir)
        else:
            time.sleep(1)
            self.assertIsNone(self.sandbox.record("launcherzelvo_agent.exe"))
        return entry


class SilentInstallTest(UnattendedTest):
    def test_silent_install_into_a_named_folder_then_silent_uninstall(self):
        top = os.path.join(self.sandbox.dir, "Мои программы")
        launcher = os.path.join(top, "Zelvo Vizo Центр")
        games = os.path.join(top, "Игры и всё")
        log_copy = os.path.join(self.sandbox.dir, "deploy logs", "setup.log")
        # As a deployment script writes it: the folders unquoted, split at
        # their blanks, each running up to the next switch.
        args = (["/s", "/D=" + launcher.split(" ")[0]] + launcher.split(" ")[1:] +
                ["/GameDir=" + games.split(" ")[0]] + games.split(" ")[1:] +
                ["/LOG=" + log_copy])
        code, out = self.run_setup(args)
        self.assertEqual(code, seen_as(INSTALLED), out)
        entry = self.assert_installed(launcher)
        # The games folder goes to the launcher through its agent.
        agent = self.sandbox.record("launcherzelvo_agent.exe")
        self.assertIn(";install_path=" + games + ";", agent["arg2"])
        with open(log_copy, encoding="utf-8") as f:
            copy = f.read()
        self.assertIn("Silent install", copy)
        self.assertIn("Exit code 0", copy)
        self.assertNotIn(harness.USER_TOKEN, copy)
        self.assertIn(" /S", entry["QuietUninstallString"])

        # Started again: that version is installed already, which is success.
        code, out = self.run_setup(["/S"])
        self.assertEqual(code, seen_as(INSTALLED), out)
        self.assertIn("Already installed", self.log_text())

        harness.kill_sandbox_programs(self.sandbox)
        code, out = self.uninstall_silently(launcher)
        self.assertEqual(code, seen_as(INSTALLED), out)
        self.assertFalse(os.path.exists(launcher))
        self.assertIsNone(self.sandbox.product_entry())
        self.assertEqual(glob.glob(os.path.join(self.sandbox.desktop, "*")), [])

    def test_passive_install_shows_progress_only_and_ends_itself(self):
        setup = self.start(args=["/PASSIVE", "/NOLINK", "/NORUN"])
        self.main_window()
        self.shot("passive")
        seen = self.watch_windows(setup, 120)
        self.assertEqual(setup.proc.returncode, INSTALLED, self.output(setup))
        self.assertNotIn(harness.DIALOG_TITLE, seen, "a passive run asked or told something")
        self.assert_installed(self.sandbox.launcher_dir, link=False, agent=False)

        # The passive removal: its progress, no question, no closing message.
        installed = os.path.join(self.sandbox.launcher_dir, "uninstall.exe")
        remover = self.start(name="uninstall.exe", program=installed, args=["/PASSIVE"])
        remover.wait(30)
        seen = set()

        def ended():
            seen.update(w[1] for w in self.display.windows() if w[1])
            return not harness.sandbox_programs(self.sandbox)
        wait_for(ended, 60, what="the passive removal to end")
        self.assertNotIn(harness.DIALOG_TITLE, seen, "a passive removal asked or told something")
        self.assertFalse(os.path.exists(self.sandbox.launcher_dir))
        self.assertIsNone(self.sandbox.product_entry())

    def test_the_window_starts_with_the_folders_and_options_of_the_switches(self):
        launcher = os.path.join(self.sandbox.dir, "Zelvo Vizo")
        setup = self.start(args=["/D=" + launcher, "/NOLINK", "/NORUN"])
        self.install(setup)
        self.assertEqual(setup.wait(120), 0, self.output(setup))
        self.assert_installed(launcher, link=False, agent=False)

    def test_help_lists_the_switches_and_exit_codes(self):
        code, out = self.run_setup(["/?"], timeout=30)
        self.assertEqual(code, 0)
        for word in ("/S", "/PASSIVE", "/D=", "/GAMEDIR=", "/NOLINK", "/NORUN", "/LOG=",
                     "/LAYOUT=", "/SOURCE=", "1602", "1603", "1618", "87", "112"):
            self.assertIn(word, out)


class ExitCodeTest(UnattendedTest):
    """Each exit code of the table, provoked once in a silent run that shows
    no window and says why on standard error."""

    def test_bad_switches_end_with_87_before_anything_happens(self):
        for args, reason in ((["/S", "/BOGUS"], "Unknown switch /BOGUS"),
                             (["/S", "/D="], "The switch /D= needs a value"),
                             (["/S", "/PASSIVE"], "cannot be used together")):
            code, out = self.run_setup(args, timeout=30)
            self.assertEqual(code, seen_as(BAD_SWITCH), out)
            self.assertIn(reason, out)
        self.assertEqual(self.services.requests("/game-center_en/"), [])
        self.assertNotIn("Version", self.sandbox.product_entry() or {})

    def test_a_second_setup_ends_with_1618(self):
        first = self.start(name=harness.PLAIN_SETUP_NAME)
        self.main_window()
        second = self.start(name=harness.PLAIN_SETUP_NAME, program=first.path, args=["/S"])
        self.assertEqual(second.wait(30), seen_as(ANOTHER_SETUP), self.output(second))
        self.assertIn("already running", self.output(second))
        self.assertEqual([w[1] for w in self.display.windows() if w[1] == harness.PRODUCT], [])
        self.assertIsNone(first.proc.poll())

    @with_payload
    def test_termination_request_cancels_and_ends_with_1602(self):
        self.slow_archive()
        setup = self.start(args=["/S"])
        self.wait_for_archive_bytes(flows.UNDER_WAY)
        os.kill(setup.proc.pid, signal.SIGTERM)
        self.assertEqual(setup.wait(60), seen_as(CANCELLED), self.output(setup))
        self.assertIn("Installation cancelled", self.output(setup))
        self.assertFalse(os.path.exists(self.sandbox.launcher_dir))
        self.assertNotIn("Version", self.sandbox.product_entry() or {})
        self.assertEqual(self.temp_dirs(), [])

    def test_passive_run_closed_ends_with_1602(self):
        self.slow_archive(20000)
        setup = self.start(args=["/PASSIVE"])
        window = self.main_window()
        self.wait_for_event("launcher-install-start")
        self.display.click(window, harness.CLOSE_BUTTON)
        self.assertEqual(setup.wait(60), seen_as(CANCELLED), self.output(setup))
        self.assertFalse(os.path.exists(self.sandbox.launcher_dir))

    def test_a_failing_server_ends_with_1603_and_the_reason(self):
        self.services.fault({"kind": "status", "status": 503, "count": "always",
                             "path": "/game-center_en/setup_desc.json"})
        code, out = self.run_setup(["/S"])
        self.assertEqual(code, seen_as(FAILED), out)
        self.assertIn("Install error: ", out)
        self.assertIn("Install error: ", self.log_text())
        self.assertFalse(os.path.exists(self.sandbox.launcher_dir))

    def test_a_drive_too_small_ends_with_112(self):
        if not flows.private_mount_namespace():
            self.skipTest("needs root and a mount namespace of its own")
        drive = os.path.join(self.sandbox.dir, "small drive")
        os.makedirs(drive)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", drive], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", drive], check=False)
        code, out = self.run_setup(["/S", "/D=" + os.path.join(drive, "Zelvo")])
        self.assertEqual(code, seen_as(NO_SPACE), out)
        self.assertEqual(os.listdir(drive), [])


class OfflinePackageTest(UnattendedTest):
    """A package made with the services up, installed with them down."""

    def make_layout(self):
        package = os.path.join(self.sandbox.dir, "share", "Zelvo пакет")
        code, out = self.run_setup(["/S", "/LAYOUT=" + package])
        self.assertEqual(code, seen_as(INSTALLED), out)
        names = sorted(os.listdir(package))
        self.assertIn("setup_desc.json", names)
        self.assertIn(harness.PLAIN_SETUP_NAME, names)
        self.assertEqual(len([n for n in names if n.endswith(".7z")]), 1, names)
        # Nothing was installed by making it.
        self.assertFalse(os.path.exists(self.sandbox.launcher_dir))
        self.services.stop()
        return package

    def test_layout_then_install_without_the_network(self):
        package = self.make_layout()
        # Started from the package's folder: installs from it.
        code, out = self.run_setup(["/S"], name=harness.PLAIN_SETUP_NAME, folder=package,
                                   program=os.path.join(package, harness.PLAIN_SETUP_NAME))
        self.assertEqual(code, seen_as(INSTALLED), out)
        self.assert_installed(self.sandbox.launcher_dir)
        self.assertIn("offline package", self.log_text())

    def test_tampered_package_files_are_refused(self):
        package = self.make_layout()
        archive = glob.glob(os.path.join(package, "*.7z"))[0]
        descriptor = os.path.join(package, "setup_desc.json")
        with open(archive, "rb") as f:
            archive_bytes = f.read()
        with open(descriptor, encoding="utf-8") as f:
            descriptor_text = f.read()

        def flip_archive_byte():
            with open(archive, "r+b") as f:
                f.seek(len(archive_bytes) // 2)
                f.write(bytes([archive_bytes[len(archive_bytes) // 2] ^ 0xFF]))

        def shorten_archive():
            with open(archive, "r+b") as f:
                f.truncate(len(archive_bytes) - 1)

        def alter_descriptor():
            with open(descriptor, "w", encoding="utf-8") as f:
                f.write(descriptor_text.replace("3.1.0", "3.1.1"))

        def remove_archive():
            os.remove(archive)

        for tamper, reason in ((flip_archive_byte, "damaged or belongs to another release"),
                               (shorten_archive, "damaged or belongs to another release"),
                               (alter_descriptor, "Install error: "),
                               (remove_archive, "the offline package has no file")):
            tamper()
            code, out = self.run_setup(["/S", "/SOURCE=" + package])
            self.assertEqual(code, seen_as(FAILED), (tamper.__name__, out))
            self.assertIn(reason, out, tamper.__name__)
            self.assertFalse(os.path.exists(self.sandbox.launcher_dir), tamper.__name__)
            self.assertNotIn("Version", self.sandbox.product_entry() or {}, tamper.__name__)
            with open(archive, "wb") as f:
                f.write(archive_bytes)
            with open(descriptor, "w", encoding="utf-8") as f:
                f.write(descriptor_text)

        # Whole again: it installs.
        code, out = self.run_setup(["/S", "/SOURCE=" + package, "/NORUN"])
        self.assertEqual(code, seen_as(INSTALLED), out)
        self.assert_installed(self.sandbox.launcher_dir, agent=False)


def main():
    args, flows.BUILD = harness.take_build_argument(os.path.join(harness.REPO, "build", "native"))
    try:
        unittest.main(argv=[sys.argv[0]] + args, verbosity=2)
    finally:
        for folder in [flows._distribution] + list(flows._payload_distributions.values()):
            if folder is not None:
                shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
