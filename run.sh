#!/usr/bin/env bash
# Builds Plotkit, makes a demo database in demo/ (kept between runs) and starts
# Plotkit on it. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
plotkit_install_deps

build=${PLOTKIT_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target plotkit plotkit-tables

case "$build" in
  /*) ;;
  *) build="$(pwd)/$build" ;;
esac
program="$build/app/plotkit"
tables="$build/tools/plotkit-tables"

if [ ! -e demo/STORY.DBF ]; then
  mkdir -p demo
  "$tables" create demo
  "$tables" sample demo --stories 3 --scenes 8
  echo "Made a demo database in demo/"
fi

cd demo
exec "$program" "$@"
