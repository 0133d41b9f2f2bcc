#!/usr/bin/env bash
# Installs the other OPDS client library of the shelf server's tests: Readium's r2-opds-js from
# the npm registry, beside the test's script (its version is pinned in package.json). Its
# install script only tidies its own type files with a tool it does not bring, so scripts are
# not run. Skips the install when it is there. The test command runs this while it builds.
set -euo pipefail
opds_clients="$(dirname "$0")/../tests/serve/opds_clients"
if [ ! -d "$opds_clients/node_modules/r2-opds-js" ]; then
  echo "setup: installing the OPDS client library of the tests (npm)"
  npm install --prefix "$opds_clients" --no-audit --no-fund --ignore-scripts --no-package-lock
fi
