#!/usr/bin/env bash
# tools/port-free.sh PORT: fails with one line when something listens on 127.0.0.1:PORT, the
# sample server's port of make run and the end-to-end tests.
port=${1:?usage: port-free.sh PORT}
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "port $port is taken: the sample server runs there; stop what listens on it or pick another with SAMPLE_PORT=<port> (make test SAMPLE_PORT=18500)" >&2
  exit 1
fi
