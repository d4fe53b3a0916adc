"""End-to-end runs of the Windows build under Wine against the local services.

    python3 tests/windows/test_wine.py --build BUILD_DIR [unittest arguments]

BUILD_DIR is the 32-bit Windows build. The engine runs without its window
(bin/engine_driver.exe): install, checked through the 64-bit registry view,
the shortcut (lnkinfo), the files and the agent's recorded command line; then
the uninstall. A forced crash uploads its dump and reports it. A descriptor
the setup cannot trust is refused before any download. The setup executable
is signed by the build's certificate and carries no private key. With the
user's proxy set in the prefix's Internet settings, the install goes through
a local forwarding proxy (tests/services/connect_proxy.py), and around it for
a host of the bypass list. The setup installs silently into a folder named in
Cyrillic with blanks (/S /D=) and its uninstaller removes it again (/S). The real setup
program opens its window on Xvfb and installs through it, driven with xdotool:
once by clicks, once by key presses alone.
A screen reader's view of the real setup, asked from another process
(bin/accessibility_probe.exe), lists its pages, starts the install and the
removal, and hears the progress (in the texts of the build's language).
Each test has a Wine prefix of its own.
"""

import base64
import glob
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "release"))
import harness  # noqa: E402
import release  # noqa: E402
from harness import wait_for  # noqa: E402

BUILD = None
WINE_RUN = os.path.join(harness.REPO, "scripts", "windows", "wine_run.sh")
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + harness.PRODUCT
WOW_UNINSTALL_KEY = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" \
    + harness.PRODUCT
_distribution = None
_upgrade = None


def distribution():
    """The demo distribution of the Windows build (Windows stubs, the Windows
    setup as uninstall.exe), packed once per run."""
    global _distribution
    if _distribution is None:
        _distribution = tempfile.mkdtemp(prefix="lz_wine_dist_")
        harness.build_distribution(BUILD, os.path.join(_distribution, "root"),
                                   os.path.join(BUILD, "bin", "game-center_setup.exe"))
    return os.path.join(_distribution, "root")


def upgrade_distribution():
    """3.2.0 of the Windows build with a payload of other files, packed once
    per run."""
    global _upgrade
    if _upgrade is None:
        _upgrade = tempfile.mkdtemp(prefix="lz_wine_upgrade_")
        harness.build_distribution(BUILD, os.path.join(_upgrade, "root"),
                                   os.path.join(BUILD, "bin", "game-center_setup.exe"), "3.2.0",
                                   ["--payload-files", "40", "--payload-mb", "1"])
    return os.path.join(_upgrade, "root")


def windows_path(unix_path):
    """The path under Wine's Z: drive, which maps the whole Unix tree."""
    return "Z:" + unix_path.replace("/", "\\")


class WineTest(unittest.TestCase):
    """A Wine prefix, the demo distribution and the local services. A wait
    that times out says what the archive's download had done by then."""

    # The Windows user of the prefix (wine_run.sh's LZ_WINE_USER); None: the
    # default one.
    wine_user = None

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="lz_wine_")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.run_dir = os.path.join(self.work, "wine")
        self.addCleanup(self.stop_wine)
        self.records = os.path.join(self.work, "records")
        self.downloads = os.path.join(self.work, "downloads")
        os.makedirs(self.records)
        os.makedirs(self.downloads)
        self.root = os.path.join(self.work, "served")
        shutil.copytree(distribution(), self.root)
        self.services = harness.Services(BUILD, self.root, self.work)
        self.addCleanup(self.services.stop)
        harness.describe_on_timeout = self.download_report
        self.addCleanup(setattr, harness, "describe_on_timeout", None)

    def download_report(self):
        """What the archive's download had done by now (harness.describe_download):
        the archive's bytes in either download folder of the prefix's users."""
        with open(os.path.join(self.root, "game-center_en", "setup_desc.json"),
                  encoding="utf-8") as f:
            size = json.load(f)["size"]
        on_disk = harness.largest_file(os.path.join(self.prefix, "drive_c", "users", "**",
                                                    "*setup_downloads", "*.7z"))
        return harness.describe_download(self.services, on_disk, size)

    @property
    def prefix(self):
        return os.path.join(self.run_dir, "prefix")

    def env(self, display=None):
        env = dict(os.environ)
        env["LZ_WINE_RUN_DIR"] = self.run_dir
        env["LZ_DEMO_RECORD_DIR"] = windows_path(self.records)
        if self.wine_user:
            env["LZ_WINE_USER"] = self.wine_user
        if display:
            env["LZ_WINE_DISPLAY"] = display
        return env

    def stop_wine(self):
        if os.path.isdir(self.prefix):
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.prefix,
                                                          HOME=os.path.join(self.run_dir, "home")),
                           check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def program(self, name, source):
        """A copy of a program of the build under `name` in the downloads
        folder (the setup reads its parameters from its file name)."""
        path = os.path.join(self.downloads, name)
        shutil.copy2(source, path)
        return path

    def wine(self, *args, timeout=600, display=None):
        """Runs a Windows program in this test's prefix; (exit code, output)."""
        done = subprocess.run(["bash", WINE_RUN] + list(args), cwd=self.downloads,
                              env=self.env(display), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def reg_query(self, key):
        """The values of a key under HKEY_LOCAL_MACHINE as the 64-bit registry
        view shows them ({name: (type, data)}), or None when it is missing."""
        env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", LC_ALL="C.UTF-8",
                   HOME=os.path.join(self.run_dir, "home"))
        if self.wine_user:
            env.update(USER=self.wine_user, LOGNAME=self.wine_user, USERNAME=self.wine_user)
        done = subprocess.run(["/usr/lib/wine/wine64", "reg", "query", "HKLM\\" + key], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            m = re.match(r"^\s{4}(.+?)\s{4}(REG_\w+)\s{4}(.*)$", line.rstrip("\r"))
            if m:
                values[m.group(1)] = (m.group(2), m.group(3))
        return values

    def entry(self, *names):
        """The product entry's values as stored, read back with
        RegQueryValueExW ({name: text}, None for a missing value); `reg
        query` would show them through the console's code page."""
        probe = self.program("engine_driver.exe", os.path.join(BUILD, "bin", "engine_driver.exe"))
        status, out = self.wine(probe, "entry", *names)
        self.assertEqual(status, 0, out)
        values = {}
        for line in out.splitlines():
            parts = line.rstrip("\r").split(" ")
            if len(parts) == 3 and parts[0] == "value":
                values[parts[1]] = None if parts[2] == "missing" else \
                    bytes.fromhex(parts[2]).decode("utf-16-le").split("\0", 1)[0]
        return values

    def unix_path(self, path):
        """The file of a Windows path on drive C: of this prefix."""
        self.assertRegex(path, r"^[Cc]:\\")
        return os.path.join(self.prefix, "drive_c", *path[3:].split("\\"))

    def uninstall(self, driver, installed):
        """Runs the driver's uninstall: it ends well, and the files at
        `installed`, the desktop link and the product entry are gone."""
        status, out = self.wine(driver, "uninstall")
        self.assertEqual(status, 0, out)
        self.assertIn("uninstall 100", out)
        self.assertFalse(os.path.exists(installed))
        self.assertEqual(self.desktop_links(), [])
        self.assertIsNone(self.reg_query(WOW_UNINSTALL_KEY))

    def desktop_links(self):
        return sorted(glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "Desktop",
                                             "*.lnk")))

    def record(self, program):
        path = os.path.join(self.records, program + ".record")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return dict(line.partition("=")[::2] for line in f.read().splitlines())


class EngineTest(WineTest):

    def test_install_then_uninstall_round_trip(self):
        driver = self.program(harness.SETUP_NAME, os.path.join(BUILD, "bin", "engine_driver.exe"))
        status, out = self.wine(driver, "install")
        self.assertEqual(status, 0, out)
        self.assertIn("agent started", out)
        folder = re.search(r"^launcher folder: (.*?)\r?$", out, re.M).group(1)
        games = re.search(r"^games folder: (.*?)\r?$", out, re.M).group(1)

        # The product entry: a 32-bit program's key lands in the 32-bit view.
        entry = self.reg_query(WOW_UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no product entry under Wow6432Node")
        self.assertEqual(entry["DisplayName"], ("REG_SZ", harness.PRODUCT))
        self.assertEqual(entry["InstallLocation"], ("REG_SZ", folder))
        self.assertEqual(entry["Version"], ("REG_SZ", "3.1.0"))
        self.assertEqual(entry["UninstallString"], ("REG_SZ", '"%s\\uninstall.exe"' % folder))
        self.assertEqual(entry["NoModify"], ("REG_DWORD", "0x1"))
        self.assertEqual(entry["NoRepair"], ("REG_DWORD", "0x1"))
        self.assertEqual(entry["DisplayVersion"], ("REG_SZ", "3.1.0"))
        self.assertEqual(entry["QuietUninstallString"],
                         ("REG_SZ", '"%s\\uninstall.exe" /S' % folder))
        self.assertRegex(entry["InstallDate"][1], r"^20\d{6}$")
        self.assertEqual(entry["EstimatedSize"][0], "REG_DWORD")
        self.assertIsNone(self.reg_query(UNINSTALL_KEY))

        # The files and the launcher's settings.
        installed = self.unix_path(folder)
        for name in ("launcherzelvo.exe", "launcherzelvo_agent.exe", "uninstall.exe"):
            self.assertTrue(os.path.isfile(os.path.join(installed, name)), name)
        settings = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "AppData", "*",
                                          "zelvo", "launcher_en", "settings.json"))
        self.assertEqual(len(settings), 1, settings)

        # The desktop link: target and working folder (lnkinfo).
        links = self.desktop_links()
        self.assertEqual(len(links), 1, links)
        info = subprocess.run(["lnkinfo", links[0]], stdout=subprocess.PIPE, check=True)
        info = info.stdout.decode("utf-8", "replace")
        self.assertRegex(info, r"Local path\s*:\s*%s" % re.escape(folder + "\\launcherzelvo.exe"))
        self.assertRegex(info, r"(?m)Working directory\s*:\s*%s$" % re.escape(folder))

        # The agent got the show command, the token from the file name in it.
        record = self.record("launcherzelvo_agent.exe")
        self.assertIsNotNone(record, out)
        self.assertEqual(record["cwd"].rstrip("\\").lower(), folder.lower())
        self.assertEqual(record["arg1"], "send")
        self.assertEqual(record["arg2"],
                         "show=%s;install_path=%s;create_link=1;auto_play=0;user_token=%s"
                         % (record["arg2"].split(";")[0][5:], games, harness.USER_TOKEN))

        # Uninstall: files, link and entry go; nothing else is touched, the
        # system's Uninstall key above the entry included.
        self.uninstall(driver, installed)
        self.assertIsNotNone(self.reg_query(WOW_UNINSTALL_KEY.rsplit("\\", 1)[0]))
        self.assertTrue(os.path.isdir(os.path.dirname(installed)))

    def test_crash_uploads_dump_and_reports_it(self):
        # Named like a setup carrying a user token: the minidump's module list
        # holds the program's path, in UTF-16.
        driver = self.program("engine_driver_ID42_%s_1524.5678_7.exe" % harness.USER_TOKEN,
                              os.path.join(BUILD, "bin", "engine_driver.exe"))
        # Neither the exit code nor the kind of fault is checked: Wine ends a
        # process whose fault nothing handled through its debugger, not with
        # the exception's code, and where 32-bit code is emulated the store to
        # address 0 arrives as an illegal instruction.
        _, out = self.wine(driver, "crash")
        self.assertIn("faulting", out)
        dumps = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "AppData", "*",
                                       "zelvo", "launcher_en", "*.dmp"))
        self.assertEqual(len(dumps), 1, out)
        # The error-tracking service's minidump endpoint, nothing to storage.
        uploaded = self.services.minidumps(dumps[0])
        self.assertEqual(len(uploaded), 1, self.services.minidumps())
        self.assertEqual(self.services.objects(), [])
        body = base64.b64decode(uploaded[0]["body_base64"])
        self.assertEqual(body[:4], b"MDMP")
        with open(dumps[0], "rb") as f:
            kept = f.read()
        token = harness.USER_TOKEN.lower()
        # Windows puts the program's path (with the token) into the dump's
        # module list; Wine's dumps here carry no module names, so the masking
        # itself is shown by the Linux crash test and the masking's unit test,
        # and this one checks that no form of the token leaves the machine.
        for data in (body, kept):
            for form in (token.encode(), token.encode("utf-16-le")):
                self.assertNotIn(form, data.lower())
        reports = self.services.dump_reports()
        self.assertEqual(reports, ["Dump report: minidump " + uploaded[0]["event_id"]])


class ReleaseTrustTest(WineTest):
    """The engine's refusals through the system's own cryptography (CNG)."""

    def descriptor_file(self):
        return os.path.join(self.root, "game-center_en", "setup_desc.json")

    def serve(self, descriptor, key=None, key_id="test-a"):
        """Serves `descriptor` (a dict), signed with the private key file
        `key` under `key_id`, or unsigned when `key` is None."""
        data = (json.dumps(descriptor) + "\n").encode()
        with open(self.descriptor_file(), "wb") as f:
            f.write(data)
        signature = self.descriptor_file() + ".sig"
        if os.path.exists(signature):
            os.remove(signature)
        if key:
            raw = release.sign_with_file(data, key)
            with open(signature, "w", encoding="utf-8") as f:
                json.dump({"key_id": key_id, "signature": base64.b64encode(raw).decode()}, f)
        return data

    def test_refuses_what_it_cannot_trust_and_downloads_nothing(self):
        driver = self.program(harness.SETUP_NAME, os.path.join(BUILD, "bin", "engine_driver.exe"))
        with open(self.descriptor_file(), encoding="utf-8") as f:
            good = json.load(f)
        trusted = os.path.join(BUILD, "pki", "release_a_key.pem")
        untrusted = os.path.join(BUILD, "pki", "release_b_key.pem")
        expired = dict(good, expires="2001-02-03T04:05:06Z")
        older = dict(good, version="3.0.9")

        def altered():
            data = self.serve(good, trusted)
            with open(self.descriptor_file(), "wb") as f:
                f.write(data.replace(b'"3.1.0"', b'"3.1.1"'))

        cases = [
            ("unsigned", lambda: self.serve(good), "the server has no signature for it"),
            ("unknown key", lambda: self.serve(good, untrusted, "test-b"),
             "it is signed with an unknown key (test-b)"),
            ("another key under the trusted id", lambda: self.serve(good, untrusted),
             "its signature does not match"),
            ("altered", altered, "its signature does not match"),
            ("expired", lambda: self.serve(expired, trusted),
             "it expired on 2001-02-03T04:05:06Z"),
        ]
        for name, arrange, reason in cases:
            with self.subTest(name):
                arrange()
                self.services.clear_requests()
                status, out = self.wine(driver, "install")
                self.assertEqual(status, 101, out)
                self.assertIn(reason, out)
                self.assertEqual(self.services.requests("/archives/"), [])
                self.assertTrue(any(reason in m for m in self.services.error_events()))

        # Installed 3.1.0; a signed 3.0.9 is refused as older.
        self.serve(good, trusted)
        status, out = self.wine(driver, "install")
        self.assertEqual(status, 0, out)
        self.serve(older, trusted)
        self.services.clear_requests()
        status, out = self.wine(driver, "install")
        self.assertEqual(status, 101, out)
        self.assertIn("its version 3.0.9 is older than the installed version 3.1.0", out)
        self.assertEqual(self.services.requests("/archives/"), [])


class SignedSetupTest(unittest.TestCase):
    """The setup executable as the build leaves it: signed, without keys."""

    def setup_program(self):
        return os.path.join(BUILD, "bin", "game-center_setup.exe")

    def verify(self, program):
        done = subprocess.run(["osslsigncode", "verify", "-CAfile",
                               os.path.join(BUILD, "pki", "ca.pem"), "-in", program],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def test_setup_is_signed_by_the_builds_certificate(self):
        status, out = self.verify(self.setup_program())
        self.assertEqual(status, 0, out)
        self.assertIn("Signature verification: ok", out)
        self.assertIn("Zelvo Test Publisher", out)
        # One byte of the code changed after signing: the check fails.
        changed = os.path.join(tempfile.mkdtemp(prefix="lz_signed_"), "changed.exe")
        self.addCleanup(shutil.rmtree, os.path.dirname(changed), True)
        shutil.copy2(self.setup_program(), changed)
        with open(changed, "r+b") as f:
            f.seek(0x1000)
            byte = f.read(1)
            f.seek(0x1000)
            f.write(bytes([byte[0] ^ 0xFF]))
        status, out = self.verify(changed)
        self.assertNotEqual(status, 0, out)

    def test_setup_carries_no_private_key(self):
        done = subprocess.run([sys.executable, os.path.join(harness.REPO, "tests", "support",
                                                            "check_no_private_key.py"),
                               self.setup_program(), os.path.join(BUILD, "pki")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(done.returncode, 0, done.stdout.decode("utf-8", "replace"))


class ProxyTest(WineTest):
    """The user's proxy set in the prefix's Internet settings (the record
    Wine's WinHTTP reads, and the plain values beside it): the engine's
    requests go through a local forwarding proxy, HTTPS as CONNECT tunnels."""

    CONNECTIONS = ("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"
                   "\\Connections")
    SETTINGS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"

    def set_user_proxy(self, server, bypass=""):
        record = struct.pack("<III", 0x46, 1, 0x3)
        for text in (server, bypass, ""):
            record += struct.pack("<I", len(text)) + text.encode("ascii")
        record += bytes(32)
        for args in (
                [self.CONNECTIONS, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
                 record.hex()],
                [self.SETTINGS, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1"],
                [self.SETTINGS, "/v", "ProxyServer", "/t", "REG_SZ", "/d", server]):
            status, out = self.wine("reg", "add", *args, "/f")
            self.assertEqual(status, 0, out)

    def test_install_goes_through_the_users_proxy(self):
        proxy = harness.Proxy(self.work)
        self.addCleanup(proxy.stop)
        self.set_user_proxy(proxy.address)
        driver = self.program(harness.SETUP_NAME, os.path.join(BUILD, "bin", "engine_driver.exe"))
        status, out = self.wine(driver, "install")
        self.assertEqual(status, 0, out)
        self.assertIn("agent started", out)
        lines = proxy.requests()
        https_port = harness.cmake_setting(BUILD, "LZ_LOCAL_HTTPS_PORT", "27443")
        http_port = harness.cmake_setting(BUILD, "LZ_LOCAL_HTTP_PORT", "27480")
        self.assertIn("CONNECT 127.0.0.1:%s HTTP/1.1" % https_port, lines)
        self.assertTrue([l for l in lines if l.startswith("GET http://127.0.0.1:%s/" % http_port)],
                        lines)
        folder = re.search(r"^launcher folder: (.*?)\r?$", out, re.M).group(1)
        self.uninstall(driver, self.unix_path(folder))

    def test_bypass_list_sends_requests_direct(self):
        proxy = harness.Proxy(self.work)
        self.addCleanup(proxy.stop)
        self.set_user_proxy(proxy.address, "<local>;127.0.0.1")
        driver = self.program(harness.SETUP_NAME, os.path.join(BUILD, "bin", "engine_driver.exe"))
        status, out = self.wine(driver, "install")
        self.assertEqual(status, 0, out)
        self.assertEqual(proxy.requests(), [])
        folder = re.search(r"^launcher folder: (.*?)\r?$", out, re.M).group(1)
        self.uninstall(driver, self.unix_path(folder))


class NamesTest(WineTest):
    """A Windows user named in Cyrillic with a blank, in a prefix made for that
    user (so its profile, Desktop, Temp and AppData folders carry the name):
    the default folder and a chosen folder named the same way."""

    wine_user = "Иван Петров"

    def install_and_remove(self, folder=None, games=None):
        user = "C:\\users\\" + self.wine_user
        expected = folder or user + "\\AppData\\Roaming\\" + harness.PRODUCT
        driver = self.program(harness.SETUP_NAME, os.path.join(BUILD, "bin", "engine_driver.exe"))
        status, out = self.wine(driver, "install", *([folder, games] if folder else []))
        self.assertEqual(status, 0, out)
        self.assertRegex(out, r"(?m)^launcher folder: %s\r?$" % re.escape(expected))
        games = games or re.search(r"^games folder: (.*?)\r?$", out, re.M).group(1)
        self.assertIn("agent started", out)
        installed = self.unix_path(expected)
        for name in ("launcherzelvo.exe", "launcherzelvo_agent.exe", "uninstall.exe"):
            self.assertTrue(os.path.isfile(os.path.join(installed, name)), name)

        self.assertIsNotNone(self.reg_query(WOW_UNINSTALL_KEY), "no product entry")
        self.assertEqual(self.entry("InstallLocation", "UninstallString", "DisplayIcon"), {
            "InstallLocation": expected,
            "UninstallString": '"%s\\uninstall.exe"' % expected,
            "DisplayIcon": expected + "\\launcherzelvo.exe"})

        log = self.unix_path(user + "\\AppData\\Local\\zelvo\\launcher_en\\setup_log.txt")
        with open(log, encoding="utf-8", errors="replace") as f:
            self.assertIn("INFO [Installer]", f.read())

        links = self.desktop_links()
        self.assertEqual([os.path.dirname(l) for l in links],
                         [self.unix_path(user + "\\Desktop")])
        info = subprocess.run(["lnkinfo", links[0]], stdout=subprocess.PIPE, check=True,
                              env=dict(os.environ, LC_ALL="C.UTF-8"))
        info = info.stdout.decode("utf-8", "replace")
        # The link's target: Wine writes the ANSI form of the link information's
        # local path only ("?" for every character outside the code page), so
        # the target is checked in its Unicode forms: the working directory
        # string and the long names of the target's shell items.
        self.assertRegex(info, r"Local path\s*:\s*C:\\.*\\launcherzelvo\.exe")
        with open(links[0], "rb") as f:
            raw = f.read()
        for name in (expected + "\\launcherzelvo.exe").split("\\")[1:]:
            self.assertIn(name.encode("utf-16-le"), raw, name)
        self.assertRegex(info, r"(?m)Working directory\s*:\s*%s$" % re.escape(expected))

        record = self.record("launcherzelvo_agent.exe")
        self.assertIsNotNone(record, out)
        self.assertEqual(record["cwd"].rstrip("\\").lower(), expected.lower())
        self.assertEqual(record["arg0"].lower(), (expected + "\\launcherzelvo_agent.exe").lower())
        self.assertEqual(record["arg1"], "send")
        self.assertIn(";install_path=%s;" % games, record["arg2"])

        self.uninstall(driver, installed)
        self.assertTrue(os.path.isfile(self.unix_path(
            user + "\\Temp\\zelvo_uninstall\\log.txt")))  # Wine's %TEMP%

        # Nothing anywhere under a name read in another code page.
        drive = os.path.join(self.prefix, "drive_c")
        self.assertEqual(harness.mangled_names(os.path.join(drive, "users"), self.records), [])
        self.assertEqual([n for n in os.listdir(drive) if harness.misread(n)], [])
        if folder:
            self.assertEqual(harness.mangled_names(self.unix_path(folder.rsplit("\\", 1)[0])), [])

    def test_default_folder_of_a_user_named_in_cyrillic(self):
        self.install_and_remove()

    def test_chosen_folder_named_in_cyrillic(self):
        self.install_and_remove("C:\\Игры и приложения\\Zelvo", "C:\\Игры и приложения\\Игры")


class UpgradeTest(WineTest):
    """3.1.0 installed, 3.2.0 (with a payload of its own) offered: unpacked
    beside the installed folder and swapped in; a program running from the
    installed folder stops the upgrade with an error naming it."""

    def test_running_program_stops_the_upgrade_then_the_swap_installs_exactly_the_new_files(self):
        driver = self.program(harness.SETUP_NAME, os.path.join(BUILD, "bin", "engine_driver.exe"))
        status, out = self.wine(driver, "install")
        self.assertEqual(status, 0, out)
        folder = re.search(r"^launcher folder: (.*?)\r?$", out, re.M).group(1)
        installed = self.unix_path(folder)
        before = harness.tree(installed)
        entry_before = self.reg_query(WOW_UNINSTALL_KEY)
        for part in ("game-center_en", "archives"):
            shutil.copytree(os.path.join(upgrade_distribution(), part),
                            os.path.join(self.root, part), dirs_exist_ok=True)

        # The agent of 3.1.0 keeps running from the installed folder (the
        # setup stops only the launcher itself).
        env = dict(self.env(), LZ_DEMO_STUB_STAY="1")
        agent = subprocess.Popen(["bash", WINE_RUN, os.path.join(installed,
                                                                 "launcherzelvo_agent.exe")],
                                 cwd=self.downloads, env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.STDOUT, start_new_session=True)

        def stop_agent():
            if agent.poll() is None:
                os.killpg(agent.pid, signal.SIGKILL)
                agent.wait(60)
        self.addCleanup(stop_agent)
        wait_for(lambda: self.record("launcherzelvo_agent.exe") is not None and
                 self.record("launcherzelvo_agent.exe").get("argc") == "1", 120, 0.5,
                 "the running agent")
        status, out = self.wine(driver, "install")
        self.assertEqual(status, 15, out)
        self.assertIn(folder + "\\launcherzelvo_agent.exe", out)
        self.assertEqual(harness.tree(installed), before)
        self.assertEqual(self.reg_query(WOW_UNINSTALL_KEY), entry_before)
        self.assertFalse(os.path.exists(installed + ".setup-new"))
        self.assertFalse(os.path.exists(installed + ".setup-old"))

        # The agent gone, the upgrade goes through: exactly 3.2.0's files.
        stop_agent()
        status, out = self.wine(driver, "install")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.reg_query(WOW_UNINSTALL_KEY)["Version"], ("REG_SZ", "3.2.0"))
        expected = os.path.join(self.work, "expected")
        archive = glob.glob(os.path.join(upgrade_distribution(), "archives", "*.7z"))[0]
        subprocess.run(["7zz", "x", "-bd", "-y", "-o" + expected, archive], check=True,
                       stdout=subprocess.DEVNULL)
        files = harness.tree(installed)
        self.assertIn("setup_manifest.json", files)
        del files["setup_manifest.json"]
        self.assertEqual(files, harness.tree(expected))
        self.assertFalse(os.path.exists(installed + ".setup-new"))
        self.assertFalse(os.path.exists(installed + ".setup-old"))
        self.uninstall(driver, installed)


class SilentTest(WineTest):
    """The setup's switches as a deployment tool uses them, without a
    display: a run that tried to show anything could not."""

    def test_silent_install_into_a_cyrillic_folder_with_blanks_then_silent_uninstall(self):
        setup = self.program(harness.SETUP_NAME, os.path.join(BUILD, "bin",
                                                              "game-center_setup.exe"))
        status, out = self.wine(setup, "/S", "/NOSUCH")
        self.assertEqual(status, 87, out)

        folder = "C:\\Игры Zelvo\\Vizo Zezori"
        log_copy = os.path.join(self.work, "deploy logs", "setup.log")
        # Unquoted, as NSIS users write it: the folder runs up to the next switch.
        status, out = self.wine(setup, "/s", "/D=C:\\Игры", "Zelvo\\Vizo", "Zezori",
                                "/LOG=" + windows_path(log_copy))
        self.assertEqual(status, 0, out)
        self.assertIsNotNone(self.reg_query(WOW_UNINSTALL_KEY), out)
        self.assertEqual(self.entry("InstallLocation", "QuietUninstallString"), {
            "InstallLocation": folder,
            "QuietUninstallString": '"%s\\uninstall.exe" /S' % folder})
        installed = self.unix_path(folder)
        for name in ("launcherzelvo.exe", "launcherzelvo_agent.exe", "uninstall.exe"):
            self.assertTrue(os.path.isfile(os.path.join(installed, name)), name)
        links = self.desktop_links()
        self.assertEqual(len(links), 1, links)
        # Wine writes the link's local path in the ANSI code page only: its
        # working directory is the Unicode form.
        info = subprocess.run(["lnkinfo", links[0]], stdout=subprocess.PIPE, check=True,
                              env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertRegex(info.stdout.decode("utf-8", "replace"),
                         r"(?m)Working directory\s*:\s*%s$" % re.escape(folder))
        self.assertIsNotNone(self.record("launcherzelvo_agent.exe"))
        with open(log_copy, encoding="utf-8", errors="replace") as f:
            self.assertIn("Exit code 0", f.read())

        # The entry's quiet command: the uninstaller goes on in a copy of
        # itself, so the removal is awaited by what it removes.
        status, out = self.wine(os.path.join(installed, "uninstall.exe"), "/S")
        self.assertEqual(status, 0, out)
        wait_for(lambda: not os.path.exists(os.path.join(installed, "launcherzelvo.exe")), 300, 1,
                 "the silent removal")
        wait_for(lambda: self.reg_query(WOW_UNINSTALL_KEY) is None, 120, 2, "the entry's removal")
        self.assertEqual(self.desktop_links(), [])


class ShownWindowTest(WineTest):
    """The real setup program with its window on Xvfb."""

    def setUp(self):
        super().setUp()
        self.display = harness.Display()
        self.addCleanup(self.display.stop)
        self.shots = os.path.join(BUILD, "wine-screenshots")
        os.makedirs(self.shots, exist_ok=True)
        self.setup_out = os.path.join(self.work, "setup.out")

    def show_setup(self, shot):
        """Starts the setup, waits until its start page shows the game's size
        and saves a screenshot as `shot`; (the process, its window)."""
        setup = self.program(harness.SETUP_NAME, os.path.join(BUILD, "bin",
                                                              "game-center_setup.exe"))
        log = open(self.setup_out, "wb")
        self.addCleanup(log.close)
        proc = subprocess.Popen(["bash", WINE_RUN, setup], cwd=self.downloads,
                                env=self.env(self.display.name), stdout=log,
                                stderr=subprocess.STDOUT)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        window = self.display.main_window(300)
        # Install waits for the game's size, fetched once the window is up.
        wait_for(lambda: self.services.requests("/launcher_test/meta/"), 120, 1,
                 "the game's metadata")
        time.sleep(3)  # the artwork and the fonts are drawn, the size is shown
        self.display.screenshot(os.path.join(self.shots, shot))
        return proc, window


class WindowTest(ShownWindowTest):
    """The real setup program installs through its window: once by clicks,
    once by key presses alone."""

    def assert_installed(self, proc, shot):
        """Waits for the installation's end; `shot` names the screenshot taken
        when the agent has started."""
        wait_for(lambda: self.record("launcherzelvo_agent.exe") is not None, 600, 1,
                 "the agent's start")
        self.display.screenshot(os.path.join(self.shots, shot))
        self.assertEqual(proc.wait(120), 0)
        entry = self.reg_query(WOW_UNINSTALL_KEY)
        self.assertIsNotNone(entry)
        self.assertEqual(entry["Version"], ("REG_SZ", "3.1.0"))
        self.assertEqual(len(self.desktop_links()), 1)
        self.assertIn("user_token=" + harness.USER_TOKEN,
                      self.record("launcherzelvo_agent.exe")["arg2"])

    def test_window_installs_through_clicks(self):
        proc, window = self.show_setup("start.png")
        # Install with the proposed folders.
        self.display.click(window, harness.INSTALL_BUTTON)
        self.assert_installed(proc, "after-install.png")

    def test_window_installs_through_keys(self):
        """Key presses alone, through XTEST into Wine's X window, which xdotool
        gives the focus first."""
        proc, window = self.show_setup("keys-start.png")
        # The folder field, Change, the extra parameters, the acceptance box.
        self.display.keys(window, "Tab", "Tab", "Tab", "Tab")
        time.sleep(1)
        self.display.screenshot(os.path.join(self.shots, "keys-acceptance-focused.png"))

        # Enter on the box installs (once Install may be pressed).
        def press_enter():
            if "launcher-install-start" in self.services.events():
                return True
            self.display.keys(window, "Return")
            return False
        wait_for(press_enter, 120, 3, "the installation started by Enter")
        self.assert_installed(proc, "keys-after-install.png")


def setup_version():
    """The setup's own version (its window class ends with it)."""
    with open(os.path.join(harness.REPO, "src", "base", "build_constants.h"),
              encoding="utf-8") as f:
        return re.search(r'kSetupVersion\[\] = "([^"]+)"', f.read()).group(1)


class AccessibilityTest(WineTest):
    """What a screen reader gets from the real setup, asked from another
    process (bin/accessibility_probe.exe): every control of the start page,
    the progress page and the uninstall page with role, name and state; the
    install started and the removal too through the default action of their
    buttons; the progress bar's value changes seen through a WinEvent hook.
    The texts are those of the build's language."""

    def setUp(self):
        super().setUp()
        self.display = harness.Display()
        self.addCleanup(self.display.stop)
        self.probe_exe = os.path.join(BUILD, "bin", "accessibility_probe.exe")
        self.window_class = " " + setup_version()

    def probe(self, *args, timeout=300):
        """Runs the probe in this test's Windows: (exit code, output lines)."""
        status, out = self.wine(self.probe_exe, *args, timeout=timeout, display=self.display.name)
        return status, [line.rstrip("\r") for line in out.splitlines()]

    def controls(self):
        """The probe's listing: [(role, name, value, states, action)]."""
        status, lines = self.probe("list", self.window_class)
        self.assertEqual(status, 0, "\n".join(lines))
        return [tuple(line[len("control "):].split("\t")) for line in lines
                if line.startswith("control ")]

    def control(self, controls, role, name):
        found = [c for c in controls if c[0] == role and c[1] == name]
        self.assertEqual(len(found), 1, "%s %r in %s" % (role, name, controls))
        return found[0]

    def start_setup(self, setup):
        log = open(os.path.join(self.work, os.path.basename(setup) + ".out"), "wb")
        self.addCleanup(log.close)
        proc = subprocess.Popen(["bash", WINE_RUN, setup], cwd=self.downloads,
                                env=self.env(self.display.name), stdout=log,
                                stderr=subprocess.STDOUT)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.display.main_window(300)
        return proc

    def test_reader_lists_each_page_presses_install_and_hears_the_progress(self):
        text = release_texts()
        # The archive comes slowly, so the progress page stays a while.
        self.services.fault({"kind": "slow", "path": "/archives/", "bytes_per_second": 300000,
                             "count": "always"})
        proc = self.start_setup(self.program(harness.SETUP_NAME, os.path.join(
            BUILD, "bin", "game-center_setup.exe")))
        # Install waits for the game's size.
        wait_for(lambda: "unavailable" not in self.control(
            self.controls(), "push button", text["TextStartInstall"])[3], 180, 2,
            "the game's size")

        start = self.controls()
        with open(os.path.join(BUILD, "wine-accessibility-start.txt"), "w",
                  encoding="utf-8") as f:
            f.write("\n".join("\t".join(c) for c in start) + "\n")
        install = self.control(start, "push button", text["TextStartInstall"])
        self.assertEqual((install[3], install[4]), ("focusable", text["TextActionPress"]))
        box = self.control(start, "check box", text["TextUserAccept"])
        self.assertIn("checked", box[3].split())
        self.control(start, "link", text["TextLicense"])
        field = self.control(start, "editable text", text["TextSelectDirLabel"])
        self.assertRegex(field[2], r"^[A-Z]:\\")
        self.control(start, "push button", text["TextChangeDir"])
        self.control(start, "push button", text["TextAdditionalParams"])
        self.control(start, "push button", text["TextClose"])
        self.control(start, "push button", text["TextMinimize"])
        self.assertEqual(start[-1][1], text["TextClose"])

        # Events of the setup's process, then Install through its default action.
        watch_out = open(os.path.join(self.work, "watch.out"), "wb")
        self.addCleanup(watch_out.close)
        watcher = subprocess.Popen(["bash", WINE_RUN, self.probe_exe, "watch", self.window_class,
                                    "600"], cwd=self.downloads, env=self.env(self.display.name),
                                   stdout=watch_out, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: watcher.poll() is None and watcher.kill())
        wait_for(lambda: b"watching" in read_bytes(watch_out.name), 120, 1, "the probe's hook")
        status, lines = self.probe("press", self.window_class, text["TextStartInstall"])
        self.assertEqual(status, 0, "\n".join(lines))

        def progress_page():
            listing = self.controls()
            return listing if any(c[0] == "progress bar" for c in listing) else None
        progress = wait_for(progress_page, 120, 1, "the progress page")
        bar = self.control(progress, "progress bar", "")
        self.assertRegex(bar[2], r"^\d{1,3} %$")
        self.assertEqual(bar[3], "readonly")
        self.control(progress, "push button", text["TextCancel"])
        self.assertFalse(any(c[1] == text["TextStartInstall"] for c in progress))

        heard_bytes = watcher.wait(600), read_bytes(watch_out.name)
        heard = heard_bytes[1].decode("utf-8", "replace")
        self.assertEqual(heard_bytes[0], 0, heard)
        self.assertRegex(heard, r"event reorder ")
        self.assertRegex(heard, r"event value progress bar\t\t\d{1,3} %")

        self.services.clear_faults()
        wait_for(lambda: self.record("launcherzelvo_agent.exe") is not None, 600, 1,
                 "the agent's start")
        self.assertEqual(proc.wait(120), 0)

        # The installed uninstaller's page, and the removal through Start.
        entry = self.reg_query(WOW_UNINSTALL_KEY)
        folder = self.unix_path(entry["InstallLocation"][1])
        self.start_setup(os.path.join(folder, "uninstall.exe"))
        def uninstall_page():
            listing = self.controls()
            return listing if any(c[1] == text["TextStartUninstall"] for c in listing) else None
        page = wait_for(uninstall_page, 120, 2, "the uninstall page")
        self.control(page, "static text", text["TextUninstallDescription"])
        wait_for(lambda: "unavailable" not in self.control(
            self.controls(), "push button", text["TextStartUninstall"])[3], 120, 2,
            "what the removal takes away")
        status, lines = self.probe("press", self.window_class, text["TextStartUninstall"])
        self.assertEqual(status, 0, "\n".join(lines))
        wait_for(lambda: self.reg_query(WOW_UNINSTALL_KEY) is None, 300, 2, "the removal")


def release_texts():
    """The texts of the build's language by their key ({"TextClose": ...}),
    read from the text table."""
    with open(os.path.join(harness.REPO, "src", "texts", "text_rows.inc"),
              encoding="utf-8") as f:
        rows = f.read()
    literal = r'(?:"(?:[^"\\]|\\.)*"\s*)+'
    column = 2 if language() == "EN" else 1
    texts = {}
    for m in re.finditer(r"LZ_TEXT\((\w+),\s*(%s),\s*(%s)\)" % (literal, literal), rows):
        texts[m.group(1)] = c_string(m.group(column + 1))
    return texts


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def c_string(source):
    """The UTF-8 text of adjacent C++ string literals ("\\xNN" a byte,
    "\\uNNNN" a character)."""
    out = bytearray()
    for body in re.findall(r'"((?:[^"\\]|\\.)*)"', source):
        i = 0
        while i < len(body):
            c = body[i]
            if c != "\\":
                out += c.encode("utf-8")
                i += 1
            elif body[i + 1] == "x":
                hex_digits = re.match(r"[0-9A-Fa-f]+", body[i + 2:]).group(0)
                out.append(int(hex_digits, 16))
                i += 2 + len(hex_digits)
            elif body[i + 1] == "u":
                out += chr(int(body[i + 2:i + 6], 16)).encode("utf-8")
                i += 6
            else:
                out += {"n": b"\n", "t": b"\t"}.get(body[i + 1], body[i + 1].encode())
                i += 2
    return out.decode("utf-8")


def language():
    """The build's language edition (LZ_LANGUAGE in its cache)."""
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        m = re.search(r"^LZ_LANGUAGE:\w+=(\w+)$", f.read(), re.M)
    return m.group(1) if m else "EN"



class WindowScaleTest(ShownWindowTest):
    """The window at 150 %: Wine's display-scale setting (the LogPixels value,
    144 dpi) makes the per-monitor aware window 1.5 times larger, drawn from
    the 150 % picture set."""

    def test_window_takes_the_display_scale(self):
        status, out = self.wine("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                                "/t", "REG_DWORD", "/d", "144", "/f")
        self.assertEqual(status, 0, out)
        _, window = self.show_setup("start-150.png")
        self.assertEqual(window[4:], (1038, 634))
        with open(self.setup_out, encoding="utf-8", errors="replace") as f:
            text = f.read()
        self.assertIn("Window: display scale 1.50", text)
        self.assertIn("Pictures: the 150 % set for display scale 1.50", text)
        self.assertNotIn("Pictures: the 100 % set", text)

def main():
    global BUILD
    args, BUILD = harness.take_build_argument(BUILD)
    if BUILD is None:
        print(__doc__)
        return 2
    try:
        result = unittest.main(argv=[sys.argv[0]] + args, exit=False, verbosity=2).result
    finally:
        if _distribution:
            shutil.rmtree(_distribution, ignore_errors=True)
        if _upgrade:
            shutil.rmtree(_upgrade, ignore_errors=True)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
