#!/usr/bin/env bash
# Runs the page tests: the built-in pages and the bridge script in headless
# Chromium, filled by the program's own render_page tool.
#   bash tests/pages/run.sh <linux-build-dir>
# Installs what is missing first: Chromium, node and npm from Debian (as
# root, or through sudo), and the npm packages of this folder.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?usage: run.sh <linux-build-dir>}"
build="$(cd "$build" && pwd)"

render="$build/tests/pages/render_page"
if [[ ! -x "$render" ]]; then
  echo "run.sh: $render is missing; build the linux preset first" >&2
  exit 1
fi

# Only what is missing: an npm from Debian conflicts with a node that
# brings its own.
missing=()
[[ -x /usr/bin/chromium ]] || missing+=(chromium)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if (( ${#missing[@]} )); then
  # As root, or through sudo for a user who may install packages.
  sudo=
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

cd "$here"
# Installed afresh whenever the lock file is newer than the last install.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  # npm's download cache in the build folder, not in the user's home.
  npm_config_cache="$build/npm-cache" PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 \
    npm ci --no-audit --no-fund
fi

# Chromium's and the toolkit's own files (crash report settings, caches) in
# the build folder, not in the user's home.
session="$build/pages-session"
rm -rf "$session"
mkdir -p "$session"
mkdir -m 700 "$session/config" "$session/cache" "$session/runtime"
export XDG_CONFIG_HOME="$session/config" XDG_CACHE_HOME="$session/cache"
export XDG_RUNTIME_DIR="$session/runtime"

export TARVENA_RENDER_PAGE="$render"
export CHROMIUM=/usr/bin/chromium
exec node --test setup.test.mjs offline.test.mjs bridge.test.mjs look.test.mjs access.test.mjs
