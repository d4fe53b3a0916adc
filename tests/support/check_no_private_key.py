#!/usr/bin/env python3
"""Checks that a program file carries no private key: no PEM private-key
block (a header followed by key data; the header alone is the key reader's
own text), and none of the bytes of the private keys in a PKI folder (the test service
account's and the release signing keys), neither as their PEM text nor as
their DER bytes.

    check_no_private_key.py PROGRAM PKI_DIR

Exits 1 and names what it found.
"""
import base64
import glob
import os
import re
import sys


def key_forms(path):
    """(name, bytes) the key file could leave in a program."""
    with open(path, "rb") as f:
        text = f.read()
    forms = []
    for block in re.findall(rb"-----BEGIN [A-Z ]+-----(.*?)-----END", text, re.S):
        body = b"".join(block.split())
        forms.append(("base64 of " + os.path.basename(path), body[:48]))
        der = base64.b64decode(body)
        # A piece from the middle of the key: the secret numbers, not the
        # header every key of its kind shares.
        forms.append(("DER of " + os.path.basename(path), der[len(der) // 2:len(der) // 2 + 32]))
    return forms


def main():
    program, pki = sys.argv[1], sys.argv[2]
    with open(program, "rb") as f:
        data = f.read()
    found = []
    block = rb"-----BEGIN [A-Z ]*PRIVATE KEY-----\s*[A-Za-z0-9+/]{16}"
    if re.search(block, data):
        found.append("a PEM private key block")
    keys = [p for p in glob.glob(os.path.join(pki, "*")) if p.endswith(("_key.pem", ".key"))]
    if not keys:
        print("no private keys in %s to look for" % pki)
        return 1
    for key in keys:
        for name, piece in key_forms(key):
            if piece and piece in data:
                found.append(name)
    for item in found:
        print("%s carries %s" % (program, item))
    if not found:
        print("%s: no private key (%d key files looked for)" % (program, len(keys)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
