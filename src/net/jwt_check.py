#!/usr/bin/python3
"""Checks a service-account assertion on its own, with PyJWT: the RS256
signature against the public key, the claim values, exp - iat = 3500, and the
exact compact text of header and claims (keys in alphabetical order).

usage: jwt_check.py PUBLIC_KEY_PEM AUDIENCE ISSUER SCOPE < token
Prints "ok" and exits 0, or prints the problem and exits 1.
"""

import base64
import json
import sys

import jwt


def segment(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def main():
    public_key_file, audience, issuer, scope = sys.argv[1:5]
    token = sys.stdin.read().strip()
    with open(public_key_file, "rb") as f:
        public_key = f.read()
    claims = jwt.decode(token, public_key, algorithms=["RS256"], audience=audience, issuer=issuer,
                        options={"require": ["aud", "exp", "iat", "iss", "scope"]})
    header_text, claims_text, _ = token.split(".")
    if "=" in token:
        return "padding in the token"
    header_raw = segment(header_text).decode()
    claims_raw = segment(claims_text).decode()
    if header_raw != '{"alg":"RS256","typ":"JWT"}':
        return "header is %s" % header_raw
    pairs = json.loads(claims_raw, object_pairs_hook=lambda p: p)
    keys = [k for k, _ in pairs]
    if keys != ["aud", "exp", "iat", "iss", "scope"]:
        return "claim keys are %s" % keys
    if json.dumps(dict(pairs), separators=(",", ":")) != claims_raw:
        return "claims are not compact: %s" % claims_raw
    if claims["scope"] != scope:
        return "scope is %s" % claims["scope"]
    if not isinstance(claims["iat"], int) or claims["exp"] - claims["iat"] != 3500:
        return "exp - iat is %s" % (claims["exp"] - claims["iat"])
    return None


if __name__ == "__main__":
    try:
        problem = main()
    except Exception as e:  # a failed decode names itself
        problem = "%s: %s" % (type(e).__name__, e)
    print(problem or "ok")
    sys.exit(1 if problem else 0)
