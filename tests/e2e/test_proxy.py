"""The setup's engine behind a proxy: the engine driver (tests/windows,
built natively) installs and removes the demo distribution with the proxy
variables of the environment pointing at a local forwarding proxy
(tests/services/connect_proxy.py), against the local services on the build's
fixed ports.

    python3 tests/e2e/test_proxy.py --build BUILD_DIR [unittest arguments]

Every request must reach the proxy (HTTPS as CONNECT tunnels, plain HTTP as
absolute URLs), and none when no_proxy names the services' host.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BUILD = None
_distribution = []


def distribution():
    if not _distribution:
        folder = tempfile.mkdtemp(prefix="lz_proxy_dist_")
        _distribution.append(folder)
        harness.build_distribution(BUILD, os.path.join(folder, "root"),
                                   os.path.join(BUILD, "bin", "game-center_setup.exe"))
    return os.path.join(_distribution[0], "root")


class ProxyTest(unittest.TestCase):

    def setUp(self):
        self.sandbox = harness.Sandbox(prefix="lz_proxy_")
        self.addCleanup(self.sandbox.remove)
        root = os.path.join(self.sandbox.dir, "served")
        shutil.copytree(distribution(), root)
        self.services = harness.Services(BUILD, root, self.sandbox.dir)
        self.addCleanup(self.services.stop)
        self.proxy = harness.Proxy(self.sandbox.dir)
        self.addCleanup(self.proxy.stop)
        self.addCleanup(harness.kill_sandbox_programs, self.sandbox)
        self.driver = os.path.join(self.sandbox.downloads, harness.SETUP_NAME)
        shutil.copy2(os.path.join(BUILD, "bin", "engine_driver"), self.driver)

    def engine(self, env, *args):
        done = subprocess.run([self.driver] + list(args), cwd=self.sandbox.downloads, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        out = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, out)
        return out

    def proxied_env(self, **extra):
        env = self.sandbox.env("")
        url = "http://" + self.proxy.address
        env.update(https_proxy=url, http_proxy=url, **extra)
        return env

    def test_every_request_goes_through_the_proxy(self):
        env = self.proxied_env()
        out = self.engine(env, "install")
        self.assertIn("agent started", out)
        self.assertIsNotNone(self.sandbox.product_entry(), out)
        lines = self.proxy.requests()
        https_port = harness.cmake_setting(BUILD, "LZ_LOCAL_HTTPS_PORT", "27443")
        http_port = harness.cmake_setting(BUILD, "LZ_LOCAL_HTTP_PORT", "27480")
        # The game list (launcher API, plain HTTP), then the descriptor and
        # the archive (CDN, HTTPS; the archive's start header and directory
        # come first as byte ranges): one tunnel per request.
        self.assertEqual(lines[0], "GET http://127.0.0.1:%s/launcher/production HTTP/1.1" % http_port)
        self.assertGreaterEqual(len(lines), 3, lines)
        self.assertEqual(set(lines[1:]), {"CONNECT 127.0.0.1:%s HTTP/1.1" % https_port}, lines)
        self.assertEqual(len(self.services.requests()), len(lines))

        out = self.engine(env, "uninstall")
        self.assertIn("uninstalled", out)
        self.assertIsNone(self.sandbox.product_entry())

    def test_no_proxy_sends_requests_direct(self):
        out = self.engine(self.proxied_env(no_proxy="127.0.0.1"), "install")
        self.assertIn("agent started", out)
        self.assertEqual(self.proxy.requests(), [])
        self.engine(self.proxied_env(no_proxy="127.0.0.1"), "uninstall")


def main():
    global BUILD
    args, BUILD = harness.take_build_argument(os.path.join(harness.REPO, "build", "native"))
    try:
        result = unittest.main(argv=[sys.argv[0]] + args, exit=False, verbosity=2).result
    finally:
        for folder in _distribution:
            shutil.rmtree(folder, ignore_errors=True)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
