"""The run command on a machine without a display: the real setup under
Xvfb against the local services, clicked through like a user, with a
screenshot of every step. The setup runs as a sandbox user whose home,
desktop, temporary and registry folders lie in the sandbox folder.

    run_headless.py --build BUILD_DIR --sandbox DIR [--keep | --uninstall]

Without options it installs the demo launcher and removes it again with the
installed uninstaller, and deletes the sandbox. --keep installs and keeps it
(and the sandbox); --uninstall removes a launcher kept that way.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "e2e"))
import harness  # noqa: E402

RUN_COMMAND = "bash scripts/run.sh"


class Run:
    def __init__(self, build, sandbox_dir, shots):
        self.build = build
        self.shots = shots
        shutil.rmtree(shots, ignore_errors=True)
        os.makedirs(shots)
        self.sandbox = harness.Sandbox(folder=sandbox_dir)
        self.display = None
        self.services = None

    def start(self):
        """Xvfb and the local services; False (the reason printed) when the
        services cannot start."""
        self.display = harness.Display()
        try:
            self.services = harness.Services(self.build, os.path.join(self.build, "demo_dist", "root"),
                                             self.sandbox.dir)
        except subprocess.CalledProcessError:
            return False  # services.sh said why (a taken port: which one)
        return True

    def shot(self, name):
        path = os.path.join(self.shots, name + ".png")
        self.display.screenshot(path)
        print("  screenshot:", path)

    def install(self):
        print("Installing as the sandbox user in", self.sandbox.dir)
        setup = harness.Setup(self.build, self.sandbox, self.display)
        window = self.display.main_window()
        time.sleep(0.5)
        self.shot("1-start")
        self.display.click(window, harness.PARAMS_BUTTON)
        time.sleep(0.5)
        self.shot("2-extra-parameters")
        self.display.click(window, harness.RETURN_BUTTON)
        time.sleep(0.3)
        self.display.click(window, harness.INSTALL_BUTTON)
        time.sleep(0.4)
        self.shot("3-installing")
        code = setup.wait(180)
        agent = self.sandbox.record("launcherzelvo_agent.exe")
        print("Setup ended with exit code", code)
        if agent:
            print("Launcher agent started with:", agent.get("arg1"), agent.get("arg2"))
        harness.kill_sandbox_programs(self.sandbox)
        return code == 0 and self.installed()

    def uninstall(self, first_shot):
        print("Removing it with the installed uninstaller")
        first = harness.Setup(self.build, self.sandbox, self.display, name="uninstall.exe",
                              program=os.path.join(self.sandbox.launcher_dir, "uninstall.exe"))
        first.wait(60)  # it restarts itself from a temporary copy
        window = self.display.main_window()
        time.sleep(0.5)
        self.shot("%d-uninstall" % first_shot)
        self.display.click(window, harness.START_UNINSTALL_BUTTON)
        dialog = self.display.dialog(120)
        self.shot("%d-uninstalled" % (first_shot + 1))
        self.display.answer(dialog, "Return")
        time.sleep(0.5)
        harness.kill_sandbox_programs(self.sandbox)
        return not os.path.exists(self.sandbox.launcher_dir)

    def installed(self):
        return os.path.exists(os.path.join(self.sandbox.launcher_dir, "uninstall.exe"))

    def stop(self):
        harness.kill_sandbox_programs(self.sandbox)
        if self.services:
            self.services.stop()
        if self.display:
            self.display.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--sandbox", required=True, help="the sandbox user's folder")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--keep", action="store_true", help="install and keep the launcher")
    mode.add_argument("--uninstall", action="store_true", help="remove a kept launcher")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sandbox_dir = os.path.abspath(args.sandbox)
    launcher_dir = os.path.join(sandbox_dir, "home", ".local", "share", harness.PRODUCT)
    kept = os.path.exists(os.path.join(launcher_dir, "uninstall.exe"))

    if args.uninstall and not kept:
        print("Nothing to remove: no launcher is installed in %s (a headless run removes what "
              "it installs unless started with --keep)." % launcher_dir, file=sys.stderr)
        return 1
    if not args.uninstall and kept:
        print("A launcher installed by an earlier run is in %s; remove it first: %s "
              "--uninstall" % (launcher_dir, RUN_COMMAND), file=sys.stderr)
        return 1
    if not args.uninstall:
        shutil.rmtree(sandbox_dir, ignore_errors=True)  # leftovers of an earlier run

    shots = os.path.join(build, "screenshots", "uninstall" if args.uninstall else "install")
    run = Run(build, sandbox_dir, shots)
    removed = False
    try:
        if not run.start():
            return 1
        if args.uninstall:
            ok = removed = run.uninstall(1)
        else:
            ok = run.install()
            if not ok:
                print("The setup did not install the launcher.")
            elif args.keep:
                print("Installed into:", run.sandbox.launcher_dir)
            else:
                print("Installed into: %s; now removing it again (--keep keeps it)" %
                      run.sandbox.launcher_dir)
            if ok and not args.keep:
                ok = removed = run.uninstall(4)
    finally:
        run.stop()

    print()
    print("What this run left:")
    print("  screenshots:", shots)
    if removed:
        run.sandbox.remove()
        print("  nothing else: the uninstaller removed the launcher and the sandbox %s is "
              "deleted." % sandbox_dir)
    elif args.keep and run.installed():
        print("  the installed launcher: %s" % run.sandbox.launcher_dir)
        print("  the sandbox user's home, desktop and registry store: %s" % sandbox_dir)
        print("  to remove it: %s --uninstall" % RUN_COMMAND)
    elif run.installed():
        print("  the sandbox %s with the launcher still installed in %s; to remove it: %s "
              "--uninstall" % (sandbox_dir, run.sandbox.launcher_dir, RUN_COMMAND))
    else:
        print("  the sandbox %s, for a look; the next run starts afresh." % sandbox_dir)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
