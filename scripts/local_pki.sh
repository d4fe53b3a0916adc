#!/usr/bin/env bash
# Makes the key material of the local services in DIR (once; existing files
# are kept): a test CA, a server certificate for 127.0.0.1 and localhost
# signed by it, and the RSA key pair of a test service account.
#   ca.pem ca.key server.pem server.key sa_key.pem (PKCS#8) sa_pub.pem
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
