#!/usr/bin/env bash
# Installs the third-party S7 peers of the interop tests into interop/:
# the npm packages node-snap7 and nodes7 as package-lock.json pins them,
# and the snap7 addon built from source against this machine's Node.js.
# Idempotent: does nothing when both peers are in place and load.
# Without Node.js it only says so; the interop tests then skip.
set -euo pipefail
cd "$(dirname "$0")/../interop"

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "setup-interop: Node.js or npm not found; the interop tests will be skipped"
  exit 0
fi

peers_load() {
  node -e "require('./node_modules/node-snap7'); require('./node_modules/nodes7')" >/dev/null 2>&1
}

stamp=node_modules/node-snap7/build/.kv-built-for
want="$(node -p 'process.version + " " + process.versions.modules')"
if peers_load && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ ! package-lock.json -nt "$stamp" ]; then
  echo "setup-interop: peers ready"
  exit 0
fi

# npm does not run the packages' install scripts here (and the prebuilt addon
# download cannot be reached), so the addon is built below.
if [ ! -f node_modules/node-snap7/package.json ] || [ ! -f node_modules/nodes7/package.json ] ||
   [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

# node-gyp needs the Node.js headers: beside the node binary for most
# installations, in /usr/include/node from libnode-dev for Debian's nodejs.
nodedir=""
for prefix in "$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")" /usr /usr/local; do
  if [ -f "$prefix/include/node/node.h" ]; then
    nodedir="$prefix"
    break
  fi
done
if [ -z "$nodedir" ]; then
  echo "setup-interop: Node.js headers (node.h) not found; install libnode-dev (Debian) or a Node.js" \
       "with headers. The snap7 interop tests will be skipped." >&2
  exit 0
fi

# npm bundles node-gyp; fall back to the registry's when it does not.
gyp=("$(npm root -g)/npm/node_modules/node-gyp/bin/node-gyp.js")
if [ -f "${gyp[0]}" ]; then
  gyp=(node "${gyp[0]}")
else
  gyp=(npx --yes node-gyp)
fi
(cd node_modules/node-snap7 && "${gyp[@]}" rebuild --nodedir="$nodedir")
echo "$want" > "$stamp"

if peers_load; then
  echo "setup-interop: peers ready"
else
  echo "setup-interop: the peers were installed but do not load" >&2
  exit 1
fi
