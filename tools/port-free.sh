#!/usr/bin/env bash
# tools/port-free.sh PORT: fails with one line when a program listens on 127.0.0.1:PORT, the
# sample server's port of make run and the end-to-end tests.
port=${1:?usage: port-free.sh PORT}
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "port $port is taken by another program; stop it or pick another port with SAMPLE_PORT=<port> (make test SAMPLE_PORT=18500)" >&2
  exit 1
fi
