#!/bin/bash
# MIPS32 instructions per work item of the target build, counted under qemu:
# each kind runs at two repeat counts and the difference, divided by the
# units of the extra items (pixels, triangles, frames), leaves the start-up
# out. Builds the target (build/mipsel, as scripts/test.sh mipsel does) and
# the log counter (tools/qemu_icount.cpp) when needed.
#
#   scripts/bench-target.sh [--functions K] [KIND...]     (default: every kind)
#
# --functions K also prints, per kind, the K functions that cost the most
# instructions per unit.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

top=0
if [[ ${1:-} == --functions ]]; then
  top=$2
  shift 2
fi
kinds=("$@")
[[ ${#kinds[@]} -eq 0 ]] && kinds=(gt4-pixel gt4grey-pixel gt8-pixel t4-pixel g-pixel sprite4-pixel sprite4-16 sprite4-8
  sprite15-pixel gt4-tri153 gt4-tri36 display15
  gte-poly demo-frame demo-frame-rec vblank-frame-rec mixed-loop-rec)

build=$repo/build/mipsel
sysroot=$repo/sysroot
work=$repo/build/bench-target
mkdir -p "$work"
if [[ ! -f $build/build.ninja ]]; then
  "$repo/scripts/make-sysroot.sh" && "$repo/scripts/build-target-gtest.sh"
  cmake -S "$repo" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mipsel-linux-gnu.cmake" >/dev/null
fi
cmake --build "$build" --target corvane-bench-target corvane_demo_disc -j"$jobs" >/dev/null
counter=$work/qemu-icount
if [[ ! -x $counter || $repo/tools/qemu_icount.cpp -nt $counter ]]; then
  c++ -O2 -o "$counter" "$repo/tools/qemu_icount.cpp"
fi
prog=$build/tools/corvane-bench-target
disc=$build/demo/corvane-demo.bin
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# Repeat counts per kind: small and large.
sizes() {
  case $1 in
  *-pixel) echo "1 3" ;;
  gt4-tri* | sprite4-16 | sprite4-8) echo "50 250" ;;
  gte-poly) echo "50 250" ;;
  display15) echo "2 6" ;;
  demo-frame | demo-frame-rec | vblank-frame-rec) echo "1 3" ;;
  mixed-loop-rec) echo "2 6" ;;
  *) echo "1 3" ;;
  esac
}

# count KIND N OUT: instruction count (all functions) into OUT, units printed.
count() {
  local fifo=$work/log.fifo
  rm -f "$fifo"
  mkfifo "$fifo"
  "$counter" --functions 1000000 <"$fifo" >"$3" &
  local cpid=$!
  (cd "$work" && QEMU_LD_PREFIX=$sysroot qemu-mipsel -d nochain,exec,in_asm -D "$fifo" "$prog" "$1" "$2" "$disc") \
    >"$work/out.txt"
  wait $cpid
  rm -f "$fifo"
  sed -n 's/^units=\([0-9]*\).*/\1/p' "$work/out.txt"
}

printf '%-14s %14s\n' kind instructions/unit
for k in "${kinds[@]}"; do
  read -r n1 n2 < <(sizes "$k")
  count "$k" "$n1" "$work/$k.1" >/dev/null
  units=$(count "$k" "$n2" "$work/$k.2")
  printf '%-14s %14s\n' "$k" "$(awk -v a="$(head -1 "$work/$k.1")" -v b="$(head -1 "$work/$k.2")" \
    -v d=$(((n2 - n1) * units)) 'BEGIN { printf "%.1f", (b - a) / d }')"
  if [[ $top -gt 0 ]]; then
    awk -v d=$(((n2 - n1) * units)) 'FNR == 1 { next }
      FNR == NR { a[$2] = $1; next }
      { c[$2] = $1 - a[$2] }
      END { for (f in c) if (c[f] > 0) printf "    %12.2f  %s\n", c[f] / d, f }' \
      "$work/$k.1" "$work/$k.2" | sort -rn | head -n "$top"
  fi
done
