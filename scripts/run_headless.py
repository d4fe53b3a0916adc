"""The run command on a machine without a display: installs the demo
launcher with the real setup under Xvfb, then removes it with the installed
uninstaller, clicking through the window like a user and saving a screenshot
of every step.

    run_headless.py --build BUILD_DIR
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "e2e"))
import harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    shots = os.path.join(build, "run-screenshots")
    os.makedirs(shots, exist_ok=True)

    sandbox = harness.Sandbox(prefix="lz_run_")
    display = harness.Display()
    services = harness.Services(build, os.path.join(build, "demo_dist", "root"), sandbox.dir)
    try:
        def shot(name):
            display.screenshot(os.path.join(shots, name + ".png"))
            print("  screenshot:", os.path.join(shots, name + ".png"))

        print("Installing as a sandbox user in", sandbox.dir)
        setup = harness.Setup(build, sandbox, display)
        window = display.main_window()
        time.sleep(0.5)
        shot("1-start")
        display.click(window, harness.PARAMS_BUTTON)
        time.sleep(0.5)
        shot("2-extra-parameters")
        display.click(window, harness.RETURN_BUTTON)
        time.sleep(0.3)
        display.click(window, harness.INSTALL_BUTTON)
        time.sleep(0.4)
        shot("3-installing")
        code = setup.wait(180)
        agent = sandbox.record("launcherzelvo_agent.exe")
        print("Setup ended with exit code", code)
        print("Installed into:", sandbox.launcher_dir)
        print("Launcher agent started with:", agent.get("arg1"), agent.get("arg2") if agent else None)
        harness.kill_sandbox_programs(sandbox)

        print("Removing it with the installed uninstaller")
        first = harness.Setup(build, sandbox, display, name="uninstall.exe",
                              program=os.path.join(sandbox.launcher_dir, "uninstall.exe"))
        first.wait(60)
        window = display.main_window()
        time.sleep(0.5)
        shot("4-uninstall")
        display.click(window, harness.START_UNINSTALL_BUTTON)
        dialog = display.dialog(120)
        shot("5-uninstalled")
        display.answer(dialog, "Return")
        time.sleep(0.5)
        left = os.path.exists(sandbox.launcher_dir)
        print("Launcher folder after removal:", "still there" if left else "gone")
        print("Screenshots are in", shots)
        return 0 if code == 0 and not left else 1
    finally:
        harness.kill_sandbox_programs(sandbox)
        services.stop()
        display.stop()
        sandbox.remove()


if __name__ == "__main__":
    sys.exit(main())
