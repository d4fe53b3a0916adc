#!/usr/bin/env python3
"""Whole-installation benchmark: the real setup program installing a large
demo distribution, against the peer `curl -o` + `7zz x` of the same archive
from the same local services, side by side in one run.

    bench_install.py --build BUILD_DIR [--rounds N] [--files N] [--megabytes M]
                     [--method SWITCHES] [--work DIR] [--rebuild] [--log]
                     [--rate BYTES_PER_SECOND]

Ours is timed from the Install click to the agent's start (the demo agent's
record file appearing); the peer from the start of curl to the end of 7zz.
The two alternate (which goes first changes every round) so that neither
always meets a warm or a cold page cache. Each round prints both times and
their phases (ours: preparing until the archive transfer starts, downloading,
unpacking until the temporary folder is gone, finishing; the peer: curl,
7zz), the processor time of each phase (ours with its window thread and the
display server apart, which is what drawing the progress costs) and the peak
memory, with the setup's resident memory at the click, while downloading
and while unpacking. The end prints the medians and the ratio ours / peer
(goals below). On a shared machine the wall times carry the others' load;
the processor times are the steadier comparison.

The setup unpacks while it downloads, so the report also sets ours against
`curl -o` alone. --rate limits every transfer of the archive (ours and
curl's) to that many bytes a second through the local services' "slow"
fault. On a limited link (100 Mbit/s, 12500000) the unpacking should hide
behind the download (goal: ours <= 1.05 x curl -o alone); on a fast one
(1 Gbit/s, 125000000: from 50 MB/s on) the download and the unpacking take
about as long as each other and unpacking while downloading pays most
(goal: ours <= 0.70 x curl + 7zz); on loopback the goal is ours <= 0.85 x
curl + 7zz. --table FILE appends the row for bench/run.sh's table.

The distribution is built once per payload setting and kept in the work
folder (default BUILD_DIR/bench_install); --rebuild makes it again (needed
after the stub programs change). Its "uninstall.exe" is the stub uninstaller
(never run here), so the archive is the payload's whatever the build type. The local services take the build's fixed ports: when another
run holds them, or another setup program runs on this machine (the setup
refuses to run beside one), the benchmark waits.
"""

import argparse
import glob
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import harness  # noqa: E402

SETUP_EXE = "game-center_setup.exe"
AGENT_RECORD = "launcherzelvo_agent.exe.record"
META_PATH = "/launcher_test/meta/"
ARCHIVE_PATH = "/archives/"
GOAL = 0.85          # ours / (curl + 7zz) on loopback
GOAL_FAST = 0.70     # ours / (curl + 7zz) on a fast link (1 Gbit/s)
GOAL_LIMITED = 1.05  # ours / curl alone on a limited link (100 Mbit/s)
FAST_LINK = 50_000_000  # bytes a second from which a link counts as fast


def cache_setting(build, name, default):
    """A value of the build folder's CMake cache, else `default`."""
    return harness.cmake_setting(build, name, "") or default


def port_in_use(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


def other_setups():
    """Pids of setup programs running anywhere on this machine."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.basename(os.readlink("/proc/%s/exe" % pid)) == SETUP_EXE:
                found.append(int(pid))
        except OSError:
            continue
    return found


def wait_until(predicate, what, timeout):
    """Waits (telling so once) until `predicate` holds; False after `timeout`."""
    if predicate():
        return True
    print("  waiting: %s" % what, flush=True)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(2)
        if predicate():
            return True
    return False


def run_measured(args):
    """Runs `args` to its end; raises when it fails. Returns (wall s, cpu s,
    peak RSS kB) with the processor time and peak memory of that process."""
    with tempfile.TemporaryFile() as err:
        started = time.time()
        proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.time() - started
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            err.seek(0)
            raise RuntimeError("%s failed (%d): %s" % (args[0], proc.returncode,
                                                       err.read().decode(errors="replace").strip()))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def process_cpu(pid):
    """Processor seconds (user + system) a process has used so far, 0 when gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, ValueError, IndexError):
        return 0.0


def tree_stats(folder):
    """(files, bytes) below `folder`."""
    files = size = 0
    for base, _, names in os.walk(folder):
        for name in names:
            files += 1
            size += os.lstat(os.path.join(base, name)).st_size
    return files, size


class Sample:
    __slots__ = ("time", "rss", "hwm", "archive", "cpu", "gui_cpu", "threads")

    def __init__(self, when, rss, hwm, archive, cpu, gui_cpu, threads):
        self.time = when          # wall clock, seconds
        self.rss = rss            # VmRSS, kB
        self.hwm = hwm            # VmHWM, kB
        self.archive = archive    # bytes of the downloaded archive so far, -1 before it exists
        self.cpu = cpu            # processor seconds of all threads so far
        self.gui_cpu = gui_cpu    # processor seconds of the main (GUI) thread so far
        self.threads = threads    # {thread id: processor seconds so far}


class Sampler(threading.Thread):
    """Polls one process every `interval` seconds until it ends: its resident
    memory, the processor time of its threads (the main thread, which runs
    the window, apart) and the size of the archive being downloaded: into the
    setup's download folder (the launcher's data folder, or the temporary
    folder when it runs as root), or into a temporary folder of its own."""

    TICK = os.sysconf("SC_CLK_TCK")

    def __init__(self, pid, sandbox, interval=0.05):
        super().__init__(daemon=True)
        self.pid = pid
        self.archive_patterns = [
            os.path.join(sandbox.launcher_data_dir, "setup_downloads", "*.7z"),
            os.path.join(sandbox.tmp, "zelvo_setup_downloads", "*.7z"),
            os.path.join(sandbox.tmp, "*", "launcher.tmp"),
        ]
        self.interval = interval
        self.samples = []
        self.stopped = threading.Event()

    def _memory(self):
        rss = hwm = None
        with open("/proc/%d/status" % self.pid, encoding="utf-8") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
                elif line.startswith("VmHWM:"):
                    hwm = int(line.split()[1])
        return rss, hwm

    def _thread_cpu(self, tid):
        with open("/proc/%d/task/%s/stat" % (self.pid, tid), encoding="utf-8") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / self.TICK  # utime + stime

    def _cpu(self):
        """(all threads, main thread, {thread: seconds}) processor seconds;
        ended threads are counted through the process's own total."""
        with open("/proc/%d/stat" % self.pid, encoding="utf-8") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total = (int(fields[11]) + int(fields[12])) / self.TICK
        threads = {}
        for tid in os.listdir("/proc/%d/task" % self.pid):
            try:
                threads[int(tid)] = self._thread_cpu(tid)
            except (OSError, ValueError, IndexError):
                pass  # ended meanwhile
        return total, threads.get(self.pid, 0.0), threads

    def run(self):
        archive = None
        while not self.stopped.is_set():
            try:
                rss, hwm = self._memory()
                cpu, gui_cpu, threads = self._cpu()
            except (OSError, ValueError, IndexError):
                break  # the process has ended
            if rss is None:
                break  # a zombie: no memory left to watch
            if archive is None:
                found = [f for pattern in self.archive_patterns for f in glob.glob(pattern)]
                archive = found[0] if found else None
            size = -1
            if archive is not None:
                try:
                    size = os.stat(archive).st_size
                except OSError:
                    size = -1
            self.samples.append(Sample(time.time(), rss, hwm, size, cpu, gui_cpu, threads))
            time.sleep(self.interval)

    def first(self, condition):
        """The first sample meeting `condition`, or None."""
        return next((s for s in self.samples if condition(s)), None)

    def last_before(self, when):
        """The last sample taken before `when`, or None."""
        found = None
        for sample in self.samples:
            if sample.time >= when:
                break
            found = sample
        return found

    def busiest_threads(self, start, end, count=3):
        """[(thread id, processor seconds)] of the `count` threads busiest
        between the samples `start` and `end` (the main thread shows as its
        process id)."""
        used = {tid: end.threads[tid] - start.threads.get(tid, 0.0) for tid in end.threads}
        return sorted(used.items(), key=lambda item: -item[1])[:count]

    def peak_between(self, start, end):
        """Highest VmRSS sampled in [start, end), in kB (0 without samples)."""
        values = [s.rss for s in self.samples if start <= s.time < end]
        return max(values) if values else 0


class RoundFailed(RuntimeError):
    """One run of the setup went wrong; the text carries the evidence."""


class Ended:
    """Reaps one child process without blocking, keeping its exit code and
    resource usage (processor time, peak memory) once it has ended."""

    def __init__(self, proc):
        self.proc = proc
        self.code = None
        self.usage = None
        self.at = None

    def since(self):
        """Seconds since the process was seen ended, -1 while it runs."""
        if self.at is None:
            pid, status, usage = os.wait4(self.proc.pid, os.WNOHANG)
            if pid != self.proc.pid:
                return -1
            self.code = os.waitstatus_to_exitcode(status)
            self.proc.returncode = self.code
            self.usage = usage
            self.at = time.monotonic()
        return time.monotonic() - self.at


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.https_port = int(cache_setting(self.build, "LZ_LOCAL_HTTPS_PORT", "27443"))
        self.http_port = int(cache_setting(self.build, "LZ_LOCAL_HTTP_PORT", "27480"))
        self.ports = [self.https_port, self.http_port]
        telemetry = cache_setting(self.build, "LZ_LOCAL_TELEMETRY_PORT", "")
        if telemetry:
            self.ports.append(int(telemetry))
        self.base_url = cache_setting(self.build, "LZ_CDN_URL",
                                      "https://127.0.0.1:%d" % self.https_port).rstrip("/")
        self.ca = os.path.join(self.build, "pki", "ca.pem")
        self.work = os.path.abspath(args.work or os.path.join(self.build, "bench_install"))
        os.makedirs(self.work, exist_ok=True)
        self.setup_program = os.path.join(self.build, "bin", SETUP_EXE)
        self.services = None
        self.display = None

    # -- the distribution ---------------------------------------------------

    def distribution(self):
        """The served root folder with the demo distribution, built when missing."""
        key = "dist_%df_%dmb_%s" % (self.args.files, self.args.megabytes,
                                   re.sub(r"[^A-Za-z0-9]+", "", self.args.method))
        root = os.path.join(self.work, key)
        if self.args.rebuild:
            shutil.rmtree(root, ignore_errors=True)
        if not os.path.isdir(root):
            print("building the demo distribution (%d files, ~%d MB, %s); this takes minutes"
                  % (self.args.files, self.args.megabytes, self.args.method), flush=True)
            partial = root + ".partial"
            shutil.rmtree(partial, ignore_errors=True)
            harness.build_distribution(
                self.build, partial,
                extra=["--payload-files", str(self.args.files), "--payload-mb",
                       str(self.args.megabytes), "--method", self.args.method])
            os.rename(partial, root)
        archives = glob.glob(os.path.join(root, "archives", "*.7z"))
        if len(archives) != 1:
            raise RuntimeError("expected one archive in %s" % root)
        self.root = root
        self.archive = archives[0]
        self.archive_size = os.stat(self.archive).st_size
        self.url = self.base_url + ARCHIVE_PATH + os.path.basename(self.archive)
        # The descriptor names the archive on this build's port (a kept
        # distribution may have been made for another build).
        descriptor_path = os.path.join(root, "game-center_en", "setup_desc.json")
        with open(descriptor_path, encoding="utf-8") as f:
            descriptor = json.load(f)
        if descriptor.get("url") != self.url:
            descriptor["url"] = self.url
            with open(descriptor_path, "w", encoding="utf-8") as f:
                json.dump(descriptor, f)
        # Signed again with this build's test key and a fresh expiry (a kept
        # distribution may be older than its expiry or another build's).
        key = harness.release_key(self.build)
        if key:
            subprocess.run([sys.executable, os.path.join(harness.REPO, "tools", "release",
                                                         "release.py"), "sign", "--release", root,
                            "--key", key[0], "--key-id", key[1], "--valid-days", "30"],
                           check=True, stdout=subprocess.DEVNULL)
        self.unpacked, self.archive_files = harness.archive_totals(self.archive)

    # -- the services and the display --------------------------------------

    def start_services(self):
        ports = "/".join(str(p) for p in self.ports)
        for _ in range(30):
            if not wait_until(lambda: not any(port_in_use(p) for p in self.ports),
                              "ports %s are in use (another run?)" % ports, 600):
                raise RuntimeError("ports %s stayed busy" % ports)
            try:
                self.services = harness.Services(self.build, self.root, self.work)
                return
            except subprocess.CalledProcessError:
                time.sleep(5)  # taken between the check and the start: try again
        raise RuntimeError("the local services did not start")

    def stop(self):
        if self.services is not None:
            self.services.stop()
        if self.display is not None:
            self.display.stop()

    # -- one run of each ----------------------------------------------------

    def run_ours(self):
        if not wait_until(lambda: not other_setups(), "another setup program is running", 900):
            raise RuntimeError("another setup program kept running")
        sandbox = harness.Sandbox(prefix="lz_bench_install_")
        setup = None
        try:
            metas = len(self.services.requests(META_PATH))
            setup = harness.Setup(self.build, sandbox, self.display)
            window = self.display.main_window(timeout=60)
            # The start page fetches the game's size first; Install waits for it.
            harness.wait_for(lambda: len(self.services.requests(META_PATH)) > metas, 30,
                             what="the start page's size check")
            time.sleep(0.5)
            sampler = Sampler(setup.proc.pid, sandbox)
            sampler.start()
            _, _, x, y, _, _ = window
            self.display.run("xdotool", "mousemove", str(x + harness.INSTALL_BUTTON[0]),
                             str(y + harness.INSTALL_BUTTON[1]))
            time.sleep(0.15)
            clicked = time.time()
            display_cpu = process_cpu(self.display.proc.pid)
            self.display.run("xdotool", "click", "1")
            # The agent writes its record itself, possibly after the setup has
            # ended; the record's time is the measurement, the polling only
            # notices it.
            record = os.path.join(sandbox.records, AGENT_RECORD)
            ended = Ended(setup.proc)
            harness.wait_for(lambda: os.path.exists(record) or ended.since() > 10,
                             self.args.timeout, interval=0.05, what="the agent's start")
            if not os.path.exists(record):
                raise RuntimeError("the setup ended (code %s) without starting the agent"
                                   % ended.code)
            agent_started = os.stat(record).st_mtime
            # The display server draws what the setup shows: its processor
            # time belongs to the progress display too.
            display_cpu = process_cpu(self.display.proc.pid) - display_cpu
            harness.wait_for(lambda: ended.since() >= 0, 60, what="the setup's end")
            code, usage = ended.code, ended.usage
            sampler.stopped.set()
            sampler.join()
            if code != 0:
                raise RuntimeError("the setup ended with code %d" % code)
            files, size = tree_stats(sandbox.launcher_dir)
            started = sampler.first(lambda s: s.archive >= 0)
            complete = sampler.first(lambda s: s.archive >= self.archive_size)
            if complete is None and started is not None:
                # Unpacked as it arrived, the archive can be removed within a
                # sampling interval of its last byte: complete at the latest
                # when it is gone.
                complete = sampler.first(lambda s: s.time > started.time and s.archive < 0)
            if started is None or complete is None:
                raise RuntimeError("the download was not seen (sampling too slow?)")
            # The temporary folder goes right after the unpacking.
            removed = sampler.first(lambda s: s.time > complete.time and s.archive < 0)
            unpacked = removed.time if removed is not None else agent_started
            last = sampler.samples[-1]
            cpu = usage.ru_utime + usage.ru_stime
            result = {
                "total": agent_started - clicked,
                "prepare": started.time - clicked,
                "download": complete.time - started.time,
                "rest": agent_started - complete.time,
                "unpack": unpacked - complete.time,
                "finish": agent_started - unpacked,
                "cpu": cpu,
                # Processor time by phase: the download (the transfer and its
                # progress display) and the rest (unpacking, its progress
                # display, the finishing steps); the window's thread apart.
                "cpu_download": complete.cpu - started.cpu,
                "cpu_rest": cpu - complete.cpu,
                "gui_download": complete.gui_cpu - started.gui_cpu,
                "gui_rest": last.gui_cpu - complete.gui_cpu,
                "display_cpu": display_cpu,
                "threads_unpack": [("main" if tid == setup.proc.pid else "thread %d" % tid, used)
                                   for tid, used in sampler.busiest_threads(complete, last)],
                "peak_kb": usage.ru_maxrss,
                "hwm_kb": max((s.hwm for s in sampler.samples), default=0),
                "rss_click_kb": (sampler.last_before(clicked) or sampler.samples[0]).rss,
                "rss_download_kb": sampler.peak_between(clicked, complete.time),
                "rss_unpack_kb": sampler.peak_between(complete.time, agent_started + 1),
                "files": files,
                "bytes": size,
            }
            if self.args.log:
                result["log"] = self._log_lines(sandbox)
            return result
        except Exception as e:
            raise RoundFailed("%s: %s%s" % (type(e).__name__, e, self._evidence(sandbox, setup))) from e
        finally:
            if setup is not None:
                setup.kill()
            harness.kill_sandbox_programs(sandbox)
            sandbox.remove()

    def _evidence(self, sandbox, setup):
        """What the setup left of a failed round: its exit, output, last log
        lines and the windows on the display."""
        parts = []
        if setup is not None:
            code = setup.proc.returncode
            if code is None:
                try:
                    pid, status, _ = os.wait4(setup.proc.pid, os.WNOHANG)
                    if pid == setup.proc.pid:
                        code = os.waitstatus_to_exitcode(status)
                        setup.proc.returncode = code
                except ChildProcessError:
                    pass
            parts.append("setup exit: %s" % ("still running" if code is None else code))
            try:
                with open(setup.log.name, "rb") as f:
                    parts.append("setup output: " + f.read()[-2000:].decode(errors="replace"))
            except OSError:
                pass
        parts += self._log_lines(sandbox, every=True)[-15:]
        try:
            parts.append("windows: %r" % [w[1] for w in self.display.windows()])
        except Exception:  # noqa: BLE001 - evidence only
            pass
        return "".join("\n    " + p for p in parts)

    @staticmethod
    def _log_lines(sandbox, every=False):
        path = os.path.join(sandbox.launcher_data_dir, "setup_log.txt")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return [line.rstrip("\n") for line in f if every or " INFO [" in line]
        except OSError:
            return []

    def run_ours_retried(self):
        """run_ours, once more after a failure that may be the shared
        machine's (a window that does not come up in time); the failure is
        printed, and a second one ends the benchmark."""
        try:
            return self.run_ours()
        except RoundFailed as e:
            print("  the setup's run failed, trying once more:\n    %s" % e, flush=True)
            return self.run_ours()

    def run_peer(self):
        folder = tempfile.mkdtemp(prefix="lz_bench_install_peer_")
        try:
            archive = os.path.join(folder, "launcher.7z")
            out = os.path.join(folder, "out")
            started = time.time()
            curl_wall, curl_cpu, curl_kb = run_measured(
                ["curl", "-sS", "--fail", "--cacert", self.ca, "-o", archive, self.url])
            unpack_wall, unpack_cpu, unpack_kb = run_measured(
                ["7zz", "x", "-bd", "-bso0", "-bsp0", "-y", "-o" + out, archive])
            total = time.time() - started
            files, size = tree_stats(out)
            return {"total": total, "download": curl_wall, "rest": unpack_wall,
                    "cpu": curl_cpu + unpack_cpu, "cpu_download": curl_cpu, "cpu_rest": unpack_cpu,
                    "peak_kb": max(curl_kb, unpack_kb), "files": files, "bytes": size}
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    # -- the whole run ------------------------------------------------------

    def run(self):
        self.distribution()
        print("archive: %s (%.1f MB packed, %.1f MB unpacked, %d files)"
              % (self.archive, self.archive_size / 1e6, self.unpacked / 1e6, self.archive_files))
        build_type = cache_setting(self.build, "CMAKE_BUILD_TYPE", "?")
        print("setup:   %s (build type %s%s)" % (
            self.setup_program, build_type,
            "" if build_type in ("Release", "RelWithDebInfo", "MinSizeRel")
            else "; not optimised: the figures say little"))
        try:
            load = os.getloadavg()[0]
            print("load:    %.1f on %d processors (wall times carry the others' load)"
                  % (load, os.cpu_count() or 0))
        except OSError:
            pass
        self.start_services()
        if self.args.rate:
            self.services.fault({"kind": "slow", "path": ARCHIVE_PATH, "count": "always",
                                 "bytes_per_second": self.args.rate})
            print("link:    the archive at %.1f Mbit/s (local services' slow rate)"
                  % (self.args.rate * 8 / 1e6))
        else:
            print("link:    loopback, unlimited")
        self.display = harness.Display()
        ours, peers = [], []
        print("wall and processor (cpu) seconds; ours: Install click to agent start, split into"
              " preparing, downloading, unpacking, finishing (after the temporary folder is gone); peer: curl, then 7zz x")
        for n in range(1, self.args.rounds + 1):
            if n % 2:
                a = self.run_ours_retried()
                b = self.run_peer()
            else:
                b = self.run_peer()
                a = self.run_ours_retried()
            for result in (a, b):
                if result["files"] < self.archive_files or result["bytes"] < self.unpacked:
                    raise RuntimeError("incomplete unpacking: %d of %d files, %d of %d bytes"
                                       % (result["files"], self.archive_files, result["bytes"],
                                          self.unpacked))
            ours.append(a)
            peers.append(b)
            print("round %d: ours %6.2f s (prepare %.2f, download %.2f, unpack %.2f, finish %.2f;"
                  " cpu %.2f) | peer %6.2f s (curl %.2f, 7zz %.2f; cpu %.2f) | ratio %.3f"
                  % (n, a["total"], a["prepare"], a["download"], a["unpack"], a["finish"], a["cpu"],
                     b["total"], b["download"], b["rest"], b["cpu"], a["total"] / b["total"]))
            print("         cpu ours: download %.2f (window thread %.2f), unpack %.2f (window thread"
                  " %.2f); display server %.2f | peer: curl %.2f, 7zz %.2f"
                  % (a["cpu_download"], a["gui_download"], a["cpu_rest"], a["gui_rest"],
                     a["display_cpu"], b["cpu_download"], b["cpu_rest"]))
            print("         busiest threads of ours while unpacking: "
                  + ", ".join("%s %.2f s" % t for t in a["threads_unpack"]))
            print("         memory ours: peak %.1f MB (VmHWM %.1f; VmRSS at the click %.1f, peak"
                  " downloading %.1f, unpacking %.1f) | peer peak %.1f MB"
                  % (a["peak_kb"] / 1024, a["hwm_kb"] / 1024, a["rss_click_kb"] / 1024,
                     a["rss_download_kb"] / 1024,
                     a["rss_unpack_kb"] / 1024, b["peak_kb"] / 1024), flush=True)
            for line in a.get("log", []):
                print("         | " + line)
        self.report(ours, peers)

    def report(self, ours, peers):
        def med(results, key):
            return statistics.median(r[key] for r in results)

        def line(label, a, peer_label, b):
            print("  %-34s %7.2f s | peer %-10s %7.2f s | ratio %.2f"
                  % (label, a, peer_label, b, a / b if b else float("nan")))
        print()
        print("medians over %d rounds:" % len(ours))
        line("Install click to agent start", med(ours, "total"), "curl + 7zz", med(peers, "total"))
        line("  preparing + downloading", med(ours, "prepare") + med(ours, "download"), "curl",
             med(peers, "download"))
        print("  %-34s %7.2f s" % ("    of which preparing", med(ours, "prepare")))
        line("  unpacking + finishing", med(ours, "rest"), "7zz x", med(peers, "rest"))
        print("  %-34s %7.2f s" % ("    of which finishing", med(ours, "finish")))
        line("processor time", med(ours, "cpu"), "curl + 7zz", med(peers, "cpu"))
        line("  while downloading", med(ours, "cpu_download"), "curl", med(peers, "cpu_download"))
        line("  while unpacking", med(ours, "cpu_rest"), "7zz x", med(peers, "cpu_rest"))
        print("  %-34s %7.2f s downloading, %.2f s unpacking"
              % ("    of which the window thread", med(ours, "gui_download"), med(ours, "gui_rest")))
        print("  %-34s %7.2f s (the display server, drawing the setup's window)"
              % ("  besides", med(ours, "display_cpu")))
        print("peak memory: setup %.1f MB (max over rounds; VmRSS at the click %.1f, downloading"
              " %.1f, unpacking %.1f), peer %.1f MB"
              % (max(r["peak_kb"] for r in ours) / 1024,
                 max(r["rss_click_kb"] for r in ours) / 1024,
                 max(r["rss_download_kb"] for r in ours) / 1024,
                 max(r["rss_unpack_kb"] for r in ours) / 1024,
                 max(r["peak_kb"] for r in peers) / 1024))
        ratio = med(ours, "total") / med(peers, "total")
        alone = med(ours, "total") / med(peers, "download")
        try:
            load_average = os.getloadavg()[0]
            load = " (load %.1f on %d processors)" % (load_average, os.cpu_count() or 0)
        except OSError:
            load_average, load = float("nan"), ""
        peak_ours = max(r["peak_kb"] for r in ours) / 1024
        peak_peer = max(r["peak_kb"] for r in peers) / 1024
        if self.args.rate and self.args.rate < FAST_LINK:
            print("ratio ours / peer (median wall): %.3f" % ratio + load)
            print("ratio ours / curl -o alone (median wall): %.3f (goal <= %.2f): %s"
                  % (alone, GOAL_LIMITED, "met" if alone <= GOAL_LIMITED else "MISSED"))
            row = (med(peers, "download"), "curl -o", alone, GOAL_LIMITED)
        else:
            goal = GOAL_FAST if self.args.rate else GOAL
            print("ratio ours / peer (median wall): %.3f (goal <= %.2f): %s%s"
                  % (ratio, goal, "met" if ratio <= goal else "MISSED", load))
            print("ratio ours / curl -o alone (median wall): %.3f" % alone)
            row = (med(peers, "total"), "curl + 7zz", ratio, goal)
        if self.args.table:
            link = ("%g Mbit/s" % (self.args.rate * 8 / 1e6)) if self.args.rate else "loopback"
            peer, peer_name, value, goal = row
            with open(self.args.table, "a", encoding="utf-8") as f:
                f.write("install %s / %s\t%.2f s\t%.2f s\t%.2f\t<= %.2f\t%s\t%.0f / %.0f MB\t%.1f\n"
                        % (link, peer_name, med(ours, "total"), peer, value, goal,
                           "met" if value <= goal else "NOT MET", peak_ours, peak_peer,
                           load_average))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--megabytes", type=int, default=420)
    parser.add_argument("--method", default="-m0=LZMA2 -mx=1")
    parser.add_argument("--work")
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--rebuild", action="store_true")
    parser.add_argument("--log", action="store_true", help="print the setup's breadcrumbs")
    parser.add_argument("--rate", type=int, default=0,
                        help="limit the archive's transfers to this many bytes a second")
    parser.add_argument("--table", help="append the row for bench/run.sh's table to this file")
    args = parser.parse_args()
    bench = Bench(args)
    try:
        bench.run()
    finally:
        bench.stop()


if __name__ == "__main__":
    main()
