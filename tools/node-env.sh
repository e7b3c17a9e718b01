# Sourced wherever node or npm runs: the page's tools (Vite 8, vitest 4) need Node.js 20.19 or later
# (Vite: ^20.19 or 22.12 and later). When the node on PATH is missing or older, the one that
# make deps fetches (tools/fetch-node.sh) goes first on PATH; a machine with a good node keeps its own.
QUORVEL_NODE_VERSION=24.24.0
QUORVEL_NODE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node

# node_is_good [NODE]: whether NODE (default: the node on PATH) is one the page's tools run on.
node_is_good() {
  local version major minor
  version=$("${1:-node}" --version 2>/dev/null) || return 1
  [[ $version =~ ^v([0-9]+)\.([0-9]+)\. ]] || return 1
  major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
  ((major >= 23 || (major == 22 && minor >= 12) || (major == 20 && minor >= 19)))
}

node_is_good || PATH="$QUORVEL_NODE_DIR/bin:$PATH"
