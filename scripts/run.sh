#!/bin/bash
# Installs what the emulator needs, builds it and its demo disc, and starts it
# in ./run/, the folder it works in (debug.txt, memory cards and save states go
# there); the disc, corvane-demo.bin, lies beside it, where the file requester
# opens.
#
#   scripts/run.sh [ARGS...]      (ARGS are passed to corvane)
set -euo pipefail
source "$(dirname "$0")/lib.sh"

install_packages "${host_packages[@]}"

build=$repo/build/run
cmake -S "$repo" -B "$build" -G Ninja -DCORVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target corvane corvane_demo_disc -j"$jobs"

mkdir -p "$repo/run"
cp "$build/corvane" "$repo/run/corvane"
cp "$build/demo/corvane-demo.bin" "$repo/run/corvane-demo.bin"
cd "$repo/run"
exec ./corvane "$@"
