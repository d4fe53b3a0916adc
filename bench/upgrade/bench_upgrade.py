#!/usr/bin/env python3
"""An upgrade next to a first install: the setup's engine (the engine driver,
no window) installs version 3.1.0 of a demo distribution of FILES files into
an empty launcher folder, then upgrades it to 3.2.0 (the same file names,
every content changed), against the local services; the swap's own cost is
read from the engine's log lines. Peer, in the same rounds: curl -o of the 3.2.0
archive, 7zz x of it into a folder beside the installed one, and the same
swap by hand (two renames, then rm -rf of the old folder).

    bench_upgrade.py --build BUILD [--rounds N] [--files N] [--megabytes M]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "e2e"))
import harness  # noqa: E402

LINE = re.compile(r"^(\d\d:\d\d:\d\d) \w+ \[(\w+)\] (.*)$")


def log_times(text):
    """(time, category, message) of each log line of the engine's output."""
    lines = []
    for line in text.splitlines():
        m = LINE.match(line.rstrip("\r"))
        if m:
            lines.append((m.group(1), m.group(2), m.group(3)))
    return lines


def took(lines, prefix):
    """Seconds of the last "<prefix><N> ms" breadcrumb of the engine."""
    found = [text for _, _, text in lines if text.startswith(prefix)]
    return int(found[-1][len(prefix):].split()[0]) / 1000.0 if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--megabytes", type=int, default=60)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="lz_bench_upgrade_")
    try:
        dists = {}
        for version, mb in (("3.1.0", args.megabytes), ("3.2.0", args.megabytes + 4)):
            dists[version] = os.path.join(work, version)
            harness.build_distribution(build, dists[version], version=version,
                                       extra=["--payload-files", str(args.files),
                                              "--payload-mb", str(mb),
                                              "--method", "-m0=LZMA2 -mx=1"])
        archive = [os.path.join(dists["3.2.0"], "archives", n)
                   for n in os.listdir(os.path.join(dists["3.2.0"], "archives"))][0]
        rows = []
        for round_number in range(args.rounds):
            sandbox = harness.Sandbox(prefix="lz_bench_upgrade_run_")
            root = os.path.join(sandbox.dir, "served")
            shutil.copytree(dists["3.1.0"], root)
            services = harness.Services(build, root, sandbox.dir)
            try:
                driver = os.path.join(sandbox.downloads, harness.SETUP_NAME)
                shutil.copy2(os.path.join(build, "bin", "engine_driver"), driver)

                def engine():
                    started = time.monotonic()
                    done = subprocess.run([driver, "install"], cwd=sandbox.downloads,
                                          env=sandbox.env(""), stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, timeout=1200)
                    output = done.stdout.decode("utf-8", "replace")
                    if done.returncode != 0:
                        raise RuntimeError(output[-3000:])
                    harness.kill_sandbox_programs(sandbox)
                    return time.monotonic() - started, output

                first, _ = engine()
                for part in ("game-center_en", "archives"):
                    shutil.copytree(os.path.join(dists["3.2.0"], part), os.path.join(root, part),
                                    dirs_exist_ok=True)
                upgrade, _ = engine()
                with open(os.path.join(sandbox.launcher_data_dir, "setup_log.txt"),
                          encoding="utf-8", errors="replace") as f:
                    lines = log_times(f.read())
                swap = took(lines, "Swapped in ")
                plan = took(lines, "Installed folder checked in ")
                remove_old = took(lines, "Committed in ")

                # The peer: the same staged upgrade by hand.
                peer_dir = os.path.join(sandbox.dir, "peer")
                os.makedirs(peer_dir)
                installed = os.path.join(peer_dir, "launcher")
                shutil.copytree(sandbox.launcher_dir, installed, symlinks=True)
                url = "https://127.0.0.1:%s/archives/%s" % (
                    harness.cmake_setting(build, "LZ_LOCAL_HTTPS_PORT", "27443"),
                    os.path.basename(archive))
                started = time.monotonic()
                subprocess.run(["curl", "-s", "-k", "-o", os.path.join(peer_dir, "a.7z"), url],
                               check=True)
                subprocess.run(["7zz", "x", "-bd", "-y", "-o" + installed + ".new",
                                os.path.join(peer_dir, "a.7z")], check=True,
                               stdout=subprocess.DEVNULL)
                swap_started = time.monotonic()
                os.rename(installed, installed + ".old")
                os.rename(installed + ".new", installed)
                peer_swap = time.monotonic() - swap_started
                shutil.rmtree(installed + ".old")
                peer = time.monotonic() - started
                rows.append((first, upgrade, swap, plan, remove_old, peer, peer_swap))
                print("round %d: first install %.2f s, upgrade %.2f s (installed folder checked %.3f s, "
                      "swap %.3f s, commit: old version removed %.3f s); peer upgrade %.2f s (swap %.3f s)"
                      % ((round_number + 1, first, upgrade, -1 if plan is None else plan,
                          -1 if swap is None else swap, -1 if remove_old is None else remove_old,
                          peer, peer_swap)), flush=True)
            finally:
                services.stop()
                harness.kill_sandbox_programs(sandbox)
                sandbox.remove()
        med = [statistics.median(col) for col in zip(*[[v if v is not None else -1 for v in r]
                                                       for r in rows])]
        print("median of %d rounds, %d files: first install %.2f s, upgrade %.2f s "
              "(upgrade / first install %.2f); swap %.3f s (goal < 1 s); peer upgrade %.2f s, "
              "ours / peer %.2f; load %s"
              % (len(rows), args.files, med[0], med[1], med[1] / med[0], med[2], med[5],
                 med[1] / med[5], open("/proc/loadavg").read().split()[:3]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
