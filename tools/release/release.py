#!/usr/bin/python3
"""Makes, signs and checks a release of the launcher for the setup.

A release folder is laid out as the CDN serves it:

  <out>/archives/launcherzelvo_<version>.7z     the launcher archive
  <out>/game-center_en/setup_desc.json          the setup descriptor
  <out>/game-center_en/setup_desc.json.sig      its detached signature

The descriptor names the archive's address, size, SHA-256 and version and the
time it expires; the signature is ECDSA P-256 over SHA-256 of the
descriptor's exact bytes, {"key_id": ID, "signature": base64 of r || s}. The
setup trusts the keys its build names (LZ_RELEASE_KEYS) and refuses an
unsigned, altered, expired or unknown-key descriptor. docs/publishing.md
says how to make keys, serve a release and rotate keys.

  release.py make --from DIR --version V --out DIR --base-url URL
                  (--key FILE --key-id ID | --pkcs11-module LIB --pkcs11-id HEX
                   [--pkcs11-token LABEL] --key-id ID | --unsigned)
                  [--valid-days N | --expires TIME]
  release.py sign --release DIR (--key ... | --pkcs11-...) --key-id ID
                  [--valid-days N | --expires TIME]
  release.py verify DIR [--public-key ID=FILE]... [--unsigned-ok]
  release.py keygen --private FILE --public FILE

Needs Debian's python3-cryptography and 7zz (package 7zip); a key on a
PKCS#11 token also needs python3-pykcs11.
"""
import argparse
import base64
import datetime
import hashlib
import json
import os
import posixpath
import re
import subprocess
import sys
import tempfile
import urllib.parse

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import (decode_dss_signature,
                                                             encode_dss_signature)

DESCRIPTOR_PATH = "game-center_en/setup_desc.json"
SIGNATURE_SUFFIX = ".sig"
ARCHIVE_DIR = "archives"
# The archive's layout: LZMA2 in solid blocks of at most 16 MB, so that the
# setup's readers each take whole blocks, on several processors, also while
# the archive still arrives (one solid block is read by one reader only);
# docs/publishing.md gives the measurement behind it.
DEFAULT_COMPRESSION = ["-m0=LZMA2", "-mx=5", "-ms=16m"]
DEFAULT_VALID_DAYS = 30
KEY_ID = re.compile(r"^[A-Za-z0-9._-]+$")


class ReleaseError(Exception):
    pass


def utc_text(moment):
    return moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def parse_utc(text):
    if not re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$", text, re.I):
        raise ReleaseError("%r is no UTC time of the form 2027-01-31T00:00:00Z" % text)
    return datetime.datetime.strptime(text.upper(), "%Y-%m-%dT%H:%M:%SZ").replace(
        tzinfo=datetime.timezone.utc)


def expiry(args):
    if args.expires:
        parse_utc(args.expires)
        return args.expires.upper()
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    return utc_text(now + datetime.timedelta(days=args.valid_days))


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


# Signing ---------------------------------------------------------------------

def sign_with_file(data, key_file):
    with open(key_file, "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)
    if not isinstance(key, ec.EllipticCurvePrivateKey) or key.curve.name != "secp256r1":
        raise ReleaseError("%s is no ECDSA P-256 private key" % key_file)
    r, s = decode_dss_signature(key.sign(data, ec.ECDSA(hashes.SHA256())))
    return r.to_bytes(32, "big") + s.to_bytes(32, "big")


def sign_with_pkcs11(data, module, key_object_id, token_label=None):
    """ECDSA by the token (CKM_ECDSA over the SHA-256 computed here, which
    gives r || s) with the private key whose CKA_ID is `key_object_id` (hex),
    on the token labelled `token_label` or the first one present. The PIN
    comes from the environment variable LZ_PKCS11_PIN, never the command
    line. The key never leaves the token."""
    try:
        import PyKCS11
    except ImportError:
        raise ReleaseError("PyKCS11 not found (Debian package python3-pykcs11)")
    try:
        object_id = bytes.fromhex(key_object_id)
    except ValueError:
        raise ReleaseError("--pkcs11-id %r is not hexadecimal" % key_object_id)
    library = PyKCS11.PyKCS11Lib()
    try:
        library.load(module)
        slots = library.getSlotList(tokenPresent=True)
        if token_label is not None:
            slots = [s for s in slots
                     if library.getTokenInfo(s).label.strip() == token_label]
        if not slots:
            raise ReleaseError("no token%s in %s" % (
                " labelled %r" % token_label if token_label else "", module))
        session = library.openSession(slots[0], PyKCS11.CKF_SERIAL_SESSION)
        try:
            if "LZ_PKCS11_PIN" in os.environ:
                session.login(os.environ["LZ_PKCS11_PIN"])
            keys = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY),
                                        (PyKCS11.CKA_ID, object_id)])
            if not keys:
                raise ReleaseError("no private key with id %s on the token" % key_object_id)
            signature = bytes(session.sign(keys[0], hashlib.sha256(data).digest(),
                                           PyKCS11.Mechanism(PyKCS11.CKM_ECDSA)))
        finally:
            try:
                session.logout()
            except PyKCS11.PyKCS11Error:
                pass
            session.closeSession()
    except PyKCS11.PyKCS11Error as e:
        raise ReleaseError("PKCS#11: %s" % e)
    if len(signature) != 64:
        raise ReleaseError("the token gave a signature of %d bytes, not 64 (no P-256 key?)"
                           % len(signature))
    return signature


def signature_file_text(data, args):
    if not KEY_ID.match(args.key_id or ""):
        raise ReleaseError("--key-id: letters, digits, '.', '_' and '-' only")
    if args.key:
        raw = sign_with_file(data, args.key)
    else:
        raw = sign_with_pkcs11(data, args.pkcs11_module, args.pkcs11_id, args.pkcs11_token)
    return json.dumps({"key_id": args.key_id,
                       "signature": base64.b64encode(raw).decode("ascii")}) + "\n"


def write_signature(descriptor_file, args):
    with open(descriptor_file, "rb") as f:
        data = f.read()
    with open(descriptor_file + SIGNATURE_SUFFIX, "w", encoding="utf-8") as f:
        f.write(signature_file_text(data, args))


def check_signer(args, parser):
    chosen = [bool(args.key), bool(args.pkcs11_module), bool(getattr(args, "unsigned", False))]
    if sum(chosen) != 1:
        parser.error("give one of --key FILE, --pkcs11-module LIB or --unsigned")
    if args.pkcs11_module and not args.pkcs11_id:
        parser.error("--pkcs11-module needs --pkcs11-id")
    if (args.key or args.pkcs11_module) and not args.key_id:
        parser.error("a signature needs --key-id")


# make, sign ------------------------------------------------------------------

def pack(source, archive, compression, threads):
    """The archive of everything in `source`, file names read as UTF-8."""
    os.makedirs(os.path.dirname(archive), exist_ok=True)
    partial = archive + ".partial"
    if os.path.exists(partial):
        os.remove(partial)
    command = ["7zz", "a", "-t7z", "-bd", "-bso0", "-bsp0"] + compression
    if threads:
        command.append("-mmt=%d" % threads)
    command += [partial, "."]
    done = subprocess.run(command, cwd=source, env=dict(os.environ, LC_ALL="C.UTF-8"),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise ReleaseError("7zz failed: " + done.stdout.decode("utf-8", "replace"))
    os.replace(partial, archive)


def command_make(args, parser):
    check_signer(args, parser)
    if not os.path.isdir(args.source):
        raise ReleaseError("%s is no folder" % args.source)
    if not re.match(r"^[A-Za-z0-9._-]+$", args.version):
        raise ReleaseError("--version: letters, digits, '.', '_' and '-' only")
    base = args.base_url.rstrip("/")
    if not base.lower().startswith("https://"):
        raise ReleaseError("--base-url must be an HTTPS address: the setup fetches nothing else")
    name = args.archive_name or "launcherzelvo_%s.7z" % args.version
    archive = os.path.join(args.out, ARCHIVE_DIR, name)
    compression = args.compression.split() if args.compression else DEFAULT_COMPRESSION
    pack(args.source, archive, compression, args.threads)
    descriptor = {
        "url": "%s/%s/%s" % (base, ARCHIVE_DIR, urllib.parse.quote(name)),
        "size": os.path.getsize(archive),
        "version": args.version,
        "sha256": sha256_of(archive),
        "expires": expiry(args),
    }
    if descriptor["size"] >= 1 << 32:
        raise ReleaseError("the archive is 4 GB or larger: the descriptor's size cannot hold it")
    descriptor_file = os.path.join(args.out, DESCRIPTOR_PATH)
    os.makedirs(os.path.dirname(descriptor_file), exist_ok=True)
    with open(descriptor_file, "w", encoding="utf-8") as f:
        f.write(json.dumps(descriptor) + "\n")
    signature = descriptor_file + SIGNATURE_SUFFIX
    if args.unsigned:
        if os.path.exists(signature):
            os.remove(signature)
    else:
        write_signature(descriptor_file, args)
    print("%s (%d bytes, version %s, expires %s%s)" % (
        archive, descriptor["size"], args.version, descriptor["expires"],
        "" if args.unsigned else ", signed by " + args.key_id))
    return 0


def command_sign(args, parser):
    check_signer(args, parser)
    descriptor_file = os.path.join(args.release, DESCRIPTOR_PATH)
    if args.expires or args.valid_days is not None:
        with open(descriptor_file, encoding="utf-8") as f:
            descriptor = json.load(f)
        if args.valid_days is None:
            args.valid_days = DEFAULT_VALID_DAYS
        descriptor["expires"] = expiry(args)
        with open(descriptor_file, "w", encoding="utf-8") as f:
            f.write(json.dumps(descriptor) + "\n")
    write_signature(descriptor_file, args)
    print("signed %s with %s" % (descriptor_file, args.key_id))
    return 0


# verify ----------------------------------------------------------------------

def load_public_keys(entries):
    keys = {}
    for entry in entries:
        key_id, sep, path = entry.partition("=")
        if not sep or not KEY_ID.match(key_id):
            raise ReleaseError("--public-key %r is not ID=FILE" % entry)
        with open(path, "rb") as f:
            key = serialization.load_pem_public_key(f.read())
        if not isinstance(key, ec.EllipticCurvePublicKey) or key.curve.name != "secp256r1":
            raise ReleaseError("%s is no ECDSA P-256 public key" % path)
        keys[key_id] = key
    return keys


def verify_release(folder, keys, unsigned_ok=False, now=None):
    """The problems of a release folder, [] when there are none."""
    problems = []
    descriptor_file = os.path.join(folder, DESCRIPTOR_PATH)
    try:
        with open(descriptor_file, "rb") as f:
            data = f.read()
    except OSError as e:
        return ["descriptor: %s" % e]

    signature_file = descriptor_file + SIGNATURE_SUFFIX
    if os.path.exists(signature_file):
        try:
            with open(signature_file, encoding="utf-8") as f:
                signature = json.load(f)
            key_id = signature["key_id"]
            raw = base64.b64decode(signature["signature"], validate=True)
            if len(raw) != 64:
                raise ValueError("not 64 bytes")
        except (OSError, ValueError, KeyError, TypeError) as e:
            problems.append("signature: does not read (%s)" % e)
        else:
            if key_id not in keys:
                problems.append("signature: key %r is none of the keys given" % key_id)
            else:
                der = encode_dss_signature(int.from_bytes(raw[:32], "big"),
                                           int.from_bytes(raw[32:], "big"))
                try:
                    keys[key_id].verify(der, data, ec.ECDSA(hashes.SHA256()))
                except InvalidSignature:
                    problems.append("signature: does not match the descriptor (altered?)")
    elif keys or not unsigned_ok:
        problems.append("signature: missing (%s)" % signature_file)

    try:
        descriptor = json.loads(data.decode("utf-8"))
        url, size, version = descriptor["url"], descriptor["size"], descriptor["version"]
        sha = descriptor.get("sha256")
    except (ValueError, KeyError, TypeError) as e:
        return problems + ["descriptor: not a setup descriptor (%s)" % e]
    if not isinstance(url, str) or not url.lower().startswith("https://"):
        problems.append("descriptor: url is no HTTPS address")
    if not isinstance(sha, str) or not re.match(r"^[0-9a-fA-F]{64}$", sha):
        problems.append("descriptor: sha256 missing or malformed")
    expires = descriptor.get("expires")
    if not isinstance(expires, str):
        problems.append("descriptor: expires missing")
    else:
        try:
            if parse_utc(expires) <= (now or datetime.datetime.now(datetime.timezone.utc)):
                problems.append("descriptor: expired on %s" % expires)
        except ReleaseError as e:
            problems.append("descriptor: %s" % e)

    path = urllib.parse.unquote(urllib.parse.urlsplit(url if isinstance(url, str) else "").path)
    archive = os.path.join(folder, posixpath.normpath("/" + path).lstrip("/"))
    if not os.path.isfile(archive):
        return problems + ["archive: %s not found in the release folder" % path]
    if os.path.getsize(archive) != size:
        problems.append("archive: %d bytes, the descriptor says %s"
                        % (os.path.getsize(archive), size))
    elif isinstance(sha, str) and sha256_of(archive) != sha.lower():
        problems.append("archive: its SHA-256 is not the descriptor's")
    else:
        done = subprocess.run(["7zz", "t", "-bd", "-bso0", "-bsp0", archive],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            problems.append("archive: 7zz t fails: "
                            + done.stdout.decode("utf-8", "replace").strip())
    if not isinstance(version, str) or not version:
        problems.append("descriptor: version missing")
    return problems


def command_verify(args, parser):
    keys = load_public_keys(args.public_key)
    if not keys and not args.unsigned_ok:
        parser.error("give the trusted keys (--public-key ID=FILE) or --unsigned-ok")
    problems = verify_release(args.release, keys, args.unsigned_ok)
    for problem in problems:
        print("FAIL " + problem)
    if not problems:
        print("OK " + os.path.join(args.release, DESCRIPTOR_PATH))
    return 1 if problems else 0


def command_keygen(args, parser):
    key = ec.generate_private_key(ec.SECP256R1())
    fd = os.open(args.private, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    with open(args.public, "wb") as f:
        f.write(key.public_key().public_bytes(serialization.Encoding.PEM,
                                              serialization.PublicFormat.SubjectPublicKeyInfo))
    print("private key %s (keep it secret), public key %s" % (args.private, args.public))
    return 0


def add_signer(parser, unsigned):
    group = parser.add_argument_group("signing key (one of)")
    group.add_argument("--key", metavar="FILE", help="ECDSA P-256 private key, PEM")
    group.add_argument("--pkcs11-module", metavar="LIB",
                       help="PKCS#11 module of the token holding the key (PIN from $LZ_PKCS11_PIN)")
    group.add_argument("--pkcs11-id", metavar="HEX", help="the key's object id on the token")
    group.add_argument("--pkcs11-token", metavar="LABEL",
                       help="the token's label (default: the first token present)")
    if unsigned:
        group.add_argument("--unsigned", action="store_true",
                           help="no signature (only a build without keys takes it)")
    parser.add_argument("--key-id", metavar="ID",
                        help="the key's name as the setup's build knows it (LZ_RELEASE_KEYS)")


def add_expiry(parser, default_days):
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--valid-days", type=int, default=default_days, metavar="N",
                       help="the descriptor expires N days from now (default %s)" % default_days)
    group.add_argument("--expires", metavar="TIME", help="expiry, UTC: 2027-01-31T00:00:00Z")


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="release.py", description="Makes, signs and checks a launcher release for the setup.",
        epilog="See docs/publishing.md.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    make = commands.add_parser("make", help="pack a launcher folder into a signed release",
                               description="Packs DIR into the 7z archive, writes the descriptor "
                               "(url, size, sha256, version, expires) and signs it.")
    make.add_argument("--from", dest="source", required=True, metavar="DIR",
                      help="the launcher folder to pack")
    make.add_argument("--version", required=True, help="the launcher version")
    make.add_argument("--out", required=True, metavar="DIR", help="the release folder to write")
    make.add_argument("--base-url", required=True, metavar="URL",
                      help="HTTPS address the release folder is served at")
    make.add_argument("--archive-name", metavar="NAME",
                      help="archive file name (default launcherzelvo_<version>.7z)")
    make.add_argument("--compression", metavar="SWITCHES",
                      help="7zz switches instead of the default layout (%s)"
                      % " ".join(DEFAULT_COMPRESSION))
    make.add_argument("--threads", type=int, metavar="N", help="7zz -mmt (default: its own)")
    add_signer(make, unsigned=True)
    add_expiry(make, DEFAULT_VALID_DAYS)
    make.set_defaults(run=command_make)

    sign = commands.add_parser("sign", help="sign (and renew) a release's descriptor",
                               description="Signs the descriptor of a release folder again, "
                               "with a new expiry when --valid-days or --expires is given.")
    sign.add_argument("--release", required=True, metavar="DIR")
    add_signer(sign, unsigned=False)
    add_expiry(sign, None)
    sign.set_defaults(run=command_sign)

    verify = commands.add_parser("verify", help="check a release folder",
                                 description="Checks the signature with the given keys, the "
                                 "expiry, the archive's size and SHA-256, and tests the archive.")
    verify.add_argument("release", metavar="DIR")
    verify.add_argument("--public-key", action="append", default=[], metavar="ID=FILE",
                        help="a trusted public key (PEM); repeat for several")
    verify.add_argument("--unsigned-ok", action="store_true",
                        help="accept an unsigned release (a build without keys)")
    verify.set_defaults(run=command_verify)

    keygen = commands.add_parser("keygen", help="make an ECDSA P-256 signing key pair")
    keygen.add_argument("--private", required=True, metavar="FILE",
                        help="the private key (created with mode 0600; never overwritten)")
    keygen.add_argument("--public", required=True, metavar="FILE")
    keygen.set_defaults(run=command_keygen)

    args = parser.parse_args(argv)
    try:
        return args.run(args, parser)
    except (ReleaseError, OSError) as e:
        print("release.py: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
