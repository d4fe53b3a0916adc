"""Any user name, any folder: the engine of the setup (the engine driver of
tests/windows, built natively) installs and removes the demo distribution for
a user whose home folder is named in Cyrillic with a blank, into the default
folder and into a chosen folder named the same way, in the C locale and in
C.UTF-8, against the local services on the build's fixed ports.

    python3 tests/e2e/test_names.py --build BUILD_DIR [unittest arguments]

Every name the program makes must reach the file system, the registry store,
the desktop entry, the log and the agent's command line exactly as meant.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import wait_for  # noqa: E402

BUILD = None
USER = "Иван Петров"
CHOSEN = os.path.join("Игры и приложения", "Zelvo")
GAMES = os.path.join("Игры и приложения", "Игры")
# An archive item named outside ASCII: unpacked under its own name.
ITEM = "Лаунчер — справка.txt"
LOCALES = ("C", "C.UTF-8")
_distributions = {}


def distribution(with_item):
    """The demo distribution, with ITEM beside the programs or without."""
    if with_item not in _distributions:
        folder = tempfile.mkdtemp(prefix="lz_names_dist_")
        _distributions[with_item] = folder
        extra = []
        if with_item:
            item = os.path.join(folder, ITEM)
            with open(item, "w", encoding="utf-8") as f:
                f.write("справка\n")
            extra = ["--extra", item]
        harness.build_distribution(BUILD, os.path.join(folder, "root"),
                                   os.path.join(BUILD, "bin", "game-center_setup.exe"), extra=extra)
    return os.path.join(_distributions[with_item], "root")


class EngineRun(unittest.TestCase):
    """A sandbox whose home folder is named USER, the local services serving
    the demo distribution, and the engine driver named as a downloaded setup."""

    # Whether the archive holds ITEM.
    with_item = False

    def setUp(self):
        self.sandbox = harness.Sandbox(prefix="lz_names_", home_name=USER)
        self.addCleanup(self.sandbox.remove)
        root = os.path.join(self.sandbox.dir, "served")
        shutil.copytree(distribution(self.with_item), root)
        self.services = harness.Services(BUILD, root, self.sandbox.dir)
        self.addCleanup(self.services.stop)
        self.addCleanup(harness.kill_sandbox_programs, self.sandbox)
        self.driver = os.path.join(self.sandbox.downloads, harness.SETUP_NAME)
        shutil.copy2(os.path.join(BUILD, "bin", "engine_driver"), self.driver)

    def engine(self, locale, *args):
        env = self.sandbox.env("")
        env.update(LANG=locale, LC_ALL=locale)
        done = subprocess.run([self.driver] + list(args), cwd=self.sandbox.downloads, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        out = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, out)
        return out

    def install_and_remove(self, locale, folder=None, games=None):
        expected = folder or os.path.join(self.sandbox.data_home, harness.PRODUCT)
        for record in glob.glob(os.path.join(self.sandbox.records, "*")):
            os.remove(record)
        out = self.engine(locale, "install", *([folder, games] if folder else []))
        self.assertIn("launcher folder: %s\n" % expected, out)
        if games:
            self.assertIn("games folder: %s\n" % games, out)
        else:  # the drive with the most free space: printed, not predicted
            games = re.search(r"^games folder: (.*)$", out, re.M).group(1)
        self.assertIn("agent started", out)

        names = ["launcherzelvo.exe", "launcherzelvo_agent.exe", "uninstall.exe"]
        for name in names + ([ITEM] if self.with_item else []):
            self.assertTrue(os.path.isfile(os.path.join(expected, name)), name)

        entry = self.sandbox.product_entry()
        self.assertIsNotNone(entry, out)
        self.assertEqual(entry["InstallLocation"], expected)
        self.assertEqual(entry["UninstallString"],
                         '"%s"' % os.path.join(expected, "uninstall.exe"))
        self.assertEqual(entry["DisplayIcon"], os.path.join(expected, "launcherzelvo.exe"))

        links = glob.glob(os.path.join(self.sandbox.desktop, "*.desktop"))
        self.assertEqual(len(links), 1, links)
        with open(links[0], encoding="utf-8") as f:
            link = f.read()
        self.assertIn("Path=%s\n" % expected, link)
        self.assertIn(os.path.join(expected, "launcherzelvo.exe"), link)

        with open(os.path.join(self.sandbox.launcher_data_dir, "setup_log.txt"),
                  encoding="utf-8") as f:
            self.assertIn("INFO [Installer]", f.read())

        agent = wait_for(lambda: self.sandbox.record("launcherzelvo_agent.exe"), 10,
                         what="the agent")
        self.assertEqual(agent["cwd"], expected)
        self.assertEqual(agent["arg0"], os.path.join(expected, "launcherzelvo_agent.exe"))
        self.assertEqual(agent["arg1"], "send")
        self.assertIn(";install_path=%s;" % games, agent["arg2"])
        self.assertEqual(harness.mangled_names(self.sandbox.dir), [])

        out = self.engine(locale, "uninstall")
        self.assertIn("uninstalled", out)
        self.assertFalse(os.path.exists(expected))
        self.assertIsNone(self.sandbox.product_entry())
        self.assertEqual(glob.glob(os.path.join(self.sandbox.desktop, "*")), [])
        self.assertEqual(harness.mangled_names(self.sandbox.dir), [])


class FolderNamesTest(EngineRun):

    def test_default_folder_in_a_home_named_in_cyrillic(self):
        for locale in LOCALES:
            with self.subTest(locale=locale):
                self.install_and_remove(locale)

    def test_chosen_folder_named_in_cyrillic(self):
        for locale in LOCALES:
            with self.subTest(locale=locale):
                self.install_and_remove(locale, os.path.join(self.sandbox.dir, CHOSEN),
                                        os.path.join(self.sandbox.dir, GAMES))


class ArchiveItemNamesTest(EngineRun):
    with_item = True

    def test_item_named_outside_ascii_is_unpacked_under_its_name(self):
        for locale in LOCALES:
            with self.subTest(locale=locale):
                self.install_and_remove(locale)


def main():
    global BUILD
    args, BUILD = harness.take_build_argument(os.path.join(harness.REPO, "build", "native"))
    try:
        result = unittest.main(argv=[sys.argv[0]] + args, exit=False, verbosity=2).result
    finally:
        for folder in _distributions.values():
            shutil.rmtree(folder, ignore_errors=True)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
