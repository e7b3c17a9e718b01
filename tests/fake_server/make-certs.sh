#!/usr/bin/env bash
# Makes the fake server's certificate chains in DIR (kept when they are already there):
#   ca.pem/ca.key            the test root, which test builds embed as their only root
#   server.pem/server.key    localhost and 127.0.0.1, signed by that root
#   foreign/...              the same from another authority, which the program must refuse
set -euo pipefail
dir=${1:?usage: make-certs.sh DIR}
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9

make_chain() {
  local out=$1 name=$2
  if [[ -s $out/ca.pem && -s $out/server.pem && -s $out/server.key ]]; then return; fi
  mkdir -p "$out"
  local tmp
  tmp=$(mktemp -d "$out/.tmp.XXXXXX")
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
    -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -subj "/CN=$name test root" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$tmp/server.key" -out "$tmp/server.csr" -subj "/CN=localhost" 2>/dev/null
  cat >"$tmp/ext.cnf" <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
  openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial \
    -days 3650 -sha256 -extfile "$tmp/ext.cnf" -out "$tmp/server.pem" 2>/dev/null
  chmod 600 "$tmp/ca.key" "$tmp/server.key"
  mv -f "$tmp/ca.key" "$tmp/server.key" "$tmp/server.pem" "$out/"
  mv -f "$tmp/ca.pem" "$out/"   # last: its presence means the chain is complete
  rm -rf "$tmp"
}

make_chain "$dir" "Quorvel fake server"
make_chain "$dir/foreign" "Foreign"
