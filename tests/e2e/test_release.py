"""The release tool end to end: a launcher folder of 3,000 files made into a
signed release (tools/release/release.py), served by a real nginx with byte
ranges on the build's CDN port, and installed by the setup's engine (the
engine driver of tests/windows, built natively); `release.py verify` passes
the release and catches an altered archive and an altered descriptor.

    python3 tests/e2e/test_release.py --build BUILD_DIR [unittest arguments]

Runs in a network of its own (tests/support/private_network.sh): nginx takes
the build's HTTPS port, the local services the others.
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import wait_for  # noqa: E402

BUILD = None
RELEASE = os.path.join(harness.REPO, "tools", "release", "release.py")
FILES = 3000
VERSION = "3.4.0"

NGINX_CONF = """\
{user}
worker_processes 2;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log {work}/access.log;
    client_body_temp_path {work}/body;
    proxy_temp_path {work}/proxy;
    fastcgi_temp_path {work}/fastcgi;
    uwsgi_temp_path {work}/uwsgi;
    scgi_temp_path {work}/scgi;
    types {{ application/json json; application/x-7z-compressed 7z; }}
    default_type application/octet-stream;
    server {{
        listen 127.0.0.1:{port} ssl;
        ssl_certificate {pki}/server.pem;
        ssl_certificate_key {pki}/server.key;
        root {root};
        location / {{ }}
    }}
}}
"""


class Nginx:
    """nginx serving `root` over HTTPS on 127.0.0.1:`port`, run from `work`."""

    def __init__(self, root, port, work):
        self.work = work
        os.makedirs(work, exist_ok=True)
        # Run by root, the workers would drop to a user that cannot read the
        # test's folders: they keep the test's own user.
        user = "user %s;" % pwd.getpwuid(os.geteuid()).pw_name if os.geteuid() == 0 else ""
        conf = os.path.join(work, "nginx.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write(NGINX_CONF.format(user=user, work=work, port=port, root=root,
                                      pki=os.path.join(BUILD, "pki")))
        self.proc = subprocess.Popen(["/usr/sbin/nginx", "-c", conf, "-p", work, "-g",
                                      "daemon off;"], stderr=subprocess.PIPE)
        wait_for(lambda: os.path.exists(os.path.join(work, "nginx.pid"))
                 or self.proc.poll() is not None, 20, what="nginx to start")
        if self.proc.poll() is not None:
            raise RuntimeError("nginx did not start: %s" % self.proc.stderr.read().decode())

    def access_log(self):
        with open(os.path.join(self.work, "access.log"), encoding="utf-8") as f:
            return f.read().splitlines()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(20)
        self.proc.stderr.close()


def release(*args):
    done = subprocess.run([sys.executable, RELEASE] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    return done.returncode, done.stdout.decode("utf-8", "replace")


class ReleaseToolTest(unittest.TestCase):

    def setUp(self):
        self.sandbox = harness.Sandbox(prefix="lz_release_")
        self.addCleanup(self.sandbox.remove)
        self.addCleanup(harness.kill_sandbox_programs, self.sandbox)
        self.work = self.sandbox.dir
        self.pki = os.path.join(BUILD, "pki")
        self.public_key = "test-a=" + os.path.join(self.pki, "release_a_pub.pem")

    def make_release(self):
        """The launcher folder: the stub programs and FILES files of payload
        in nested folders; its release in work/root."""
        launcher = os.path.join(self.work, "launcher")
        subprocess.run([sys.executable, os.path.join(harness.REPO, "tools", "demo_dist",
                                                     "make_payload.py"),
                        os.path.join(launcher, "data"), "--files", str(FILES),
                        "--megabytes", "24"], check=True, stdout=subprocess.DEVNULL)
        stubs = os.path.join(BUILD, "demo_stubs")
        for name, packed in (("launcherzelvo.exe", "launcherzelvo.exe"),
                             ("launcherzelvo_agent.exe", "launcherzelvo_agent.exe"),
                             ("uninstall_stub.exe", "uninstall.exe")):
            shutil.copy2(os.path.join(stubs, name), os.path.join(launcher, packed))
        root = os.path.join(self.work, "root")
        status, out = release("make", "--from", launcher, "--version", VERSION, "--out", root,
                              "--base-url", harness.cmake_setting(BUILD, "LZ_CDN_URL"),
                              "--key", os.path.join(self.pki, "release_a_key.pem"),
                              "--key-id", "test-a")
        self.assertEqual(status, 0, out)
        return launcher, root

    def test_release_served_by_nginx_installs_and_verify_catches_changes(self):
        launcher, root = self.make_release()
        status, out = release("verify", root, "--public-key", self.public_key)
        self.assertEqual(status, 0, out)

        # nginx on the CDN's port; the local services (game list, metadata,
        # error reports) on the others.
        port = int(harness.cmake_setting(BUILD, "LZ_LOCAL_HTTPS_PORT", "27443"))
        services = harness.Services(BUILD, root, self.work, extra=["--https-port", "0"])
        self.addCleanup(services.stop)
        nginx = Nginx(root, port, os.path.join(self.work, "nginx"))
        self.addCleanup(nginx.stop)

        driver = os.path.join(self.sandbox.downloads, harness.SETUP_NAME)
        shutil.copy2(os.path.join(BUILD, "bin", "engine_driver"), driver)
        done = subprocess.run([driver, "install"], cwd=self.sandbox.downloads,
                              env=self.sandbox.env(""), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=600)
        out = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, out)
        self.assertIn("agent started", out)

        # Every file arrived, byte for byte.
        installed = self.sandbox.launcher_dir
        for folder, _, names in os.walk(launcher):
            for name in names:
                source = os.path.join(folder, name)
                target = os.path.join(installed, os.path.relpath(source, launcher))
                with open(source, "rb") as a, open(target, "rb") as b:
                    self.assertEqual(a.read(), b.read(), target)
        self.assertEqual(sum(len(n) for _, _, n in os.walk(os.path.join(installed, "data"))),
                         FILES)
        # The descriptor, its signature and the archive came from nginx, the
        # archive in byte ranges (unpacked while it arrived).
        log = nginx.access_log()
        self.assertTrue(any("/game-center_en/setup_desc.json.sig HTTP" in l and '" 200 ' in l
                            for l in log), log)
        self.assertTrue(any("/archives/launcherzelvo_%s.7z" % VERSION in l and '" 206 ' in l
                            for l in log), log)

        # verify catches one changed byte of the archive, and of the descriptor.
        archive = os.path.join(root, "archives", "launcherzelvo_%s.7z" % VERSION)
        descriptor = os.path.join(root, "game-center_en", "setup_desc.json")
        for path, at, expected in ((archive, os.path.getsize(archive) // 2, "SHA-256"),
                                   (descriptor, 3, "does not match")):
            with self.subTest(os.path.basename(path)):
                with open(path, "rb") as f:
                    original = f.read()
                changed = bytearray(original)
                changed[at] ^= 0x01
                with open(path, "wb") as f:
                    f.write(changed)
                status, out = release("verify", root, "--public-key", self.public_key)
                with open(path, "wb") as f:
                    f.write(original)
                self.assertEqual(status, 1, out)
                self.assertIn(expected, out)
        status, out = release("verify", root, "--public-key",
                              "test-a=" + os.path.join(self.pki, "release_b_pub.pem"))
        self.assertEqual(status, 1, out)


def main():
    global BUILD
    args, BUILD = harness.take_build_argument(os.path.join(harness.REPO, "build", "native"))
    unittest.main(argv=[sys.argv[0]] + args)


if __name__ == "__main__":
    main()
