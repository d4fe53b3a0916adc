#!/usr/bin/env bash
# Makes the key material of the local services and the test builds in DIR
# (once; existing files are kept), never anything for the repository:
#   ca.pem ca.key server.pem server.key  a test CA and a server certificate
#                                        for 127.0.0.1 and localhost
#   sa_key.pem (PKCS#8) sa_pub.pem       the RSA key pair of a test service account
#   release_a_key.pem release_a_pub.pem  two ECDSA P-256 release signing keys
#   release_b_key.pem release_b_pub.pem  (a key rotation needs two)
#   codesign.pem codesign.key            a code-signing certificate for the
#                                        Windows setup, issued by the test CA
set -euo pipefail
dir=${1:?usage: local_pki.sh DIR}
mkdir -p "$dir"
cd "$dir"
if [ ! -s ca.pem ] || [ ! -s server.pem ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Local Services Test CA" \
    -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
  # "127.0.0.1" also as a DNS name: curl's Schannel backend (Windows) matches
  # the host against the certificate's DNS names only, IP entries unread.
  printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
    -extfile server.ext -out server.pem 2>/dev/null
  rm -f server.csr server.ext ca.srl
fi
if [ ! -s sa_key.pem ]; then
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out sa_key.pem 2>/dev/null
  openssl pkey -in sa_key.pem -pubout -out sa_pub.pem
fi
for name in release_a release_b; do
  if [ ! -s "${name}_key.pem" ]; then
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "${name}_key.pem" 2>/dev/null
    openssl pkey -in "${name}_key.pem" -pubout -out "${name}_pub.pem"
  fi
done
if [ ! -s codesign.pem ]; then
  openssl req -newkey rsa:2048 -nodes -subj "/CN=Zelvo Test Publisher" -keyout codesign.key \
    -out codesign.csr 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > codesign.ext
  openssl x509 -req -in codesign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
    -extfile codesign.ext -out codesign.pem 2>/dev/null
  rm -f codesign.csr codesign.ext ca.srl
fi
