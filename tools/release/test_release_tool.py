"""The release tool's commands on a small launcher folder: keys, a signed
release, renewal with another key, a key on a PKCS#11 token (SoftHSM), and
what `verify` refuses. Needs 7zz, python3-cryptography, softhsm2 and
python3-pykcs11, no network.

    python3 tools/release/test_release_tool.py
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "release.py")


SOFTHSM = "/usr/lib/softhsm/libsofthsm2.so"


def run(*args, env=None):
    done = subprocess.run([sys.executable, TOOL] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env=env)
    return done.returncode, done.stdout.decode("utf-8", "replace")


class ReleaseToolTest(unittest.TestCase):

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="lz_release_tool_")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.launcher = os.path.join(self.work, "launcher")
        os.makedirs(os.path.join(self.launcher, "data"))
        with open(os.path.join(self.launcher, "launcherzelvo.exe"), "wb") as f:
            f.write(os.urandom(50000))
        with open(os.path.join(self.launcher, "data", "Лаунчер.txt"), "w", encoding="utf-8") as f:
            f.write("text\n" * 1000)
        self.keys = {}
        for name in ("old", "new"):
            private = os.path.join(self.work, name + ".key")
            public = os.path.join(self.work, name + ".pub")
            status, out = run("keygen", "--private", private, "--public", public)
            self.assertEqual(status, 0, out)
            self.keys[name] = (private, "%s=%s" % (name, public))
        self.release = os.path.join(self.work, "release")

    def make(self, *extra):
        return run("make", "--from", self.launcher, "--version", "3.2.0", "--out", self.release,
                   "--base-url", "https://cdn.example/", *extra)

    def verify(self, *keys, unsigned_ok=False):
        args = ["verify", self.release]
        for key in keys:
            args += ["--public-key", self.keys[key][1]]
        if unsigned_ok:
            args.append("--unsigned-ok")
        return run(*args)

    def test_keygen_keeps_the_private_key_to_its_owner(self):
        mode = stat.S_IMODE(os.stat(self.keys["old"][0]).st_mode)
        self.assertEqual(mode, 0o600)
        # Never over an existing key.
        status, _ = run("keygen", "--private", self.keys["old"][0], "--public",
                        os.path.join(self.work, "x.pub"))
        self.assertEqual(status, 1)

    def test_signed_release_through_a_key_rotation(self):
        status, out = self.make("--key", self.keys["old"][0], "--key-id", "old")
        self.assertEqual(status, 0, out)
        descriptor = os.path.join(self.release, "game-center_en", "setup_desc.json")
        with open(descriptor, encoding="utf-8") as f:
            fields = json.load(f)
        self.assertEqual(fields["url"], "https://cdn.example/archives/launcherzelvo_3.2.0.7z")
        self.assertEqual(sorted(fields), ["expires", "sha256", "size", "url", "version"])
        self.assertEqual(self.verify("old"), (0, "OK %s\n" % descriptor))
        self.assertEqual(self.verify("new")[0], 1)  # a key the checker does not trust

        # Signed again with the new key: setups trusting both take it.
        status, out = run("sign", "--release", self.release, "--key", self.keys["new"][0],
                          "--key-id", "new", "--valid-days", "7")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.verify("old", "new")[0], 0)
        status, out = self.verify("old")
        self.assertIn("key 'new' is none of the keys given", out)

    def test_key_on_a_pkcs11_token_signs_without_leaving_it(self):
        # A SoftHSM token of this test's own, holding the "old" key.
        tokens = os.path.join(self.work, "tokens")
        os.makedirs(tokens)
        conf = os.path.join(self.work, "softhsm2.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write("directories.tokendir = %s\nobjectstore.backend = file\n" % tokens)
        env = dict(os.environ, SOFTHSM2_CONF=conf, LZ_PKCS11_PIN="2468")
        for command in (["--init-token", "--free", "--label", "release", "--pin", "2468",
                         "--so-pin", "1357"],
                        ["--import", self.keys["old"][0], "--token", "release", "--label",
                         "release-key", "--id", "0a1b", "--pin", "2468"]):
            subprocess.run(["softhsm2-util"] + command, env=env, check=True,
                           stdout=subprocess.DEVNULL)
        status, out = run("make", "--from", self.launcher, "--version", "3.2.0", "--out",
                          self.release, "--base-url", "https://cdn.example", "--pkcs11-module",
                          SOFTHSM, "--pkcs11-id", "0a1b", "--pkcs11-token", "release",
                          "--key-id", "old", env=env)
        self.assertEqual(status, 0, out)
        self.assertEqual(self.verify("old")[0], 0)
        # A wrong PIN or key id signs nothing.
        for changes, reason in (({"LZ_PKCS11_PIN": "0000"}, "PKCS#11"),
                                ({}, "no private key with id 0c")):
            status, out = run("sign", "--release", self.release, "--pkcs11-module", SOFTHSM,
                              "--pkcs11-id", "0c" if not changes else "0a1b", "--key-id", "old",
                              env=dict(env, **changes))
            self.assertEqual(status, 1, out)
            self.assertIn(reason, out)

    def test_verify_names_every_problem(self):
        status, out = self.make("--key", self.keys["old"][0], "--key-id", "old",
                                "--expires", "2001-02-03T04:05:06Z")
        self.assertEqual(status, 0, out)
        status, out = self.verify("old")
        self.assertEqual(status, 1)
        self.assertIn("expired on 2001-02-03T04:05:06Z", out)

        status, out = self.make("--unsigned")
        self.assertEqual(status, 0, out)
        self.assertFalse(os.path.exists(os.path.join(self.release, "game-center_en",
                                                     "setup_desc.json.sig")))
        self.assertIn("signature: missing", self.verify("old")[1])
        self.assertEqual(self.verify(unsigned_ok=True)[0], 0)

    def test_refuses_what_no_setup_would_take(self):
        for extra, reason in ((["--base-url", "http://cdn.example"], "HTTPS"),
                              (["--version", "3.2.0; rm"], "--version")):
            args = ["make", "--from", self.launcher, "--version", "3.2.0", "--out",
                    self.release, "--base-url", "https://cdn.example", "--unsigned"] + extra
            status, out = run(*args)
            self.assertEqual(status, 1, out)
            self.assertIn(reason, out)
        status, out = run("make", "--from", self.launcher, "--version", "3.2.0", "--out",
                          self.release, "--base-url", "https://cdn.example")
        self.assertEqual(status, 2, out)  # no key and not --unsigned
        self.assertEqual(run("--help")[0], 0)


if __name__ == "__main__":
    unittest.main()
