#!/bin/bash
# Builds and runs the fuzz targets (tests/fuzz) with clang's libFuzzer.
#
#   scripts/fuzz.sh build                 configure and build build/fuzz, make the seeds
#   scripts/fuzz.sh check [SECONDS]       every target: its kept reproducers once, then
#                                         SECONDS (default 20) on seeds + reproducers;
#                                         all targets at once; fails on any finding
#   scripts/fuzz.sh run SECONDS CORES [TARGET...]
#                                         a long run of each target on CORES processes,
#                                         growing build/fuzz/corpus/<target>; new
#                                         crashes are kept in tests/fuzz/regressions/<target>/
#   scripts/fuzz.sh rerun DIR TARGET      runs every file of DIR once through TARGET
#
# Each target runs in a directory of its own under build/fuzz/work (it writes
# its scratch files and debug.txt there). The targets' own standard output
# (the emulator's console messages) is closed; findings go to standard error.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

build=$repo/build/fuzz
regressions=$repo/tests/fuzz/regressions
fuzz_packages=(clang libclang-rt-14-dev)

# Per-target input limits: room for the seeds' size and some growth.
max_len() {
  case $1 in
  fuzz_disc_reader) echo 262144 ;;
  fuzz_boot) echo 131072 ;;
  fuzz_save_state) echo 262144 ;;
  fuzz_exe) echo 65536 ;;
  *) echo 16384 ;;
  esac
}

targets() {
  sed -n 's/^set(CORVANE_FUZZ_TARGETS \(.*\)$/\1/p' "$repo/tests/fuzz/CMakeLists.txt" | tr ' ' '\n' | grep '^fuzz_'
}

do_build() {
  install_packages "${host_packages[@]}" "${fuzz_packages[@]}" || return 1
  mkdir -p "$repo/build"
  CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; return 1; }
  cmake --build "$build" -j"$jobs" || return 1
  rm -rf "$build/seeds" "$build/work/seeds"
  mkdir -p "$build/work/seeds"
  (cd "$build/work/seeds" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$build/tests/fuzz/corvane-fuzz-seeds" "$build/seeds") || return 1
}

# run_target TARGET SECONDS WORKERS CORPUS...: fuzzes, keeping crashes in the
# target's work directory; returns non-zero on a finding.
run_target() {
  local t=$1 secs=$2 workers=$3
  shift 3
  local work=$build/work/$t
  mkdir -p "$work/artifacts"
  local args=(-max_total_time="$secs" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 -close_fd_mask=1)
  [[ $workers -gt 1 ]] && args+=(-fork="$workers" -ignore_crashes=0)
  (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/$t" "${args[@]}" "$@") >"$work/log" 2>&1
}

# Runs the kept reproducers of a target once each.
rerun_dir() {
  local t=$1 dir=$2 work=$build/work/$1
  [[ -d $dir ]] || return 0
  local files=("$dir"/*)
  [[ -e ${files[0]} ]] || return 0
  mkdir -p "$work"
  (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/$t" -timeout=10 -rss_limit_mb=2048 "${files[@]}") >"$work/rerun.log" 2>&1
}

keep_crashes() {
  local t=$1 kept=0 f
  for f in "$build/work/$t/artifacts"/*; do
    [[ -e $f ]] || continue
    mkdir -p "$regressions/$t"
    cp "$f" "$regressions/$t/"
    echo "fuzz: $t: kept $(basename "$f") in tests/fuzz/regressions/$t/"
    kept=1
  done
  return $kept
}

cmd=${1:-check}
shift || true
case $cmd in
build)
  do_build
  ;;
check)
  secs=${1:-20}
  do_build || exit 1
  pids=() names=()
  for t in $(targets); do
    rm -rf "$build/work/$t"
    (
      rerun_dir "$t" "$regressions/$t" || { echo "fuzz: $t: a kept reproducer fails again"; exit 1; }
      corpus=$build/work/$t/corpus
      mkdir -p "$corpus"
      cp "$build/seeds/$t"/* "$corpus/" 2>/dev/null
      [[ -d $regressions/$t ]] && cp "$regressions/$t"/* "$corpus/"
      run_target "$t" "$secs" 1 "$corpus"
    ) &
    pids+=($!)
    names+=("$t")
  done
  status=0
  for i in "${!pids[@]}"; do
    t=${names[$i]}
    if wait "${pids[$i]}"; then
      echo "fuzz: $t: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/work/$t/log" | grep -o '[0-9]*$') runs)"
    else
      echo "fuzz: $t: FAILED"
      tail -n 40 "$build/work/$t/log" "$build/work/$t/rerun.log" 2>/dev/null
      status=1
    fi
  done
  exit $status
  ;;
run)
  secs=${1:?seconds}
  cores=${2:?cores}
  shift 2
  list=("$@")
  [[ ${#list[@]} -eq 0 ]] && mapfile -t list < <(targets)
  [[ -x $build/tests/fuzz/${list[0]} ]] || do_build || exit 1
  status=0
  for t in "${list[@]}"; do
    corpus=$build/corpus/$t
    mkdir -p "$corpus"
    cp -n "$build/seeds/$t"/* "$corpus/" 2>/dev/null
    [[ -d $regressions/$t ]] && cp -n "$regressions/$t"/* "$corpus/"
    echo "fuzz: $t: $secs s on $cores cores"
    run_target "$t" "$secs" "$cores" "$corpus"
    grep -E 'stat::|#[0-9]+.*(DONE|pulse)' "$build/work/$t/log" | tail -n 6
    keep_crashes "$t" || status=1
  done
  exit $status
  ;;
rerun)
  dir=${1:?directory}
  t=${2:?target}
  rerun_dir "$t" "$dir" && echo "fuzz: $t: every input of $dir runs clean" || {
    cat "$build/work/$t/rerun.log"
    exit 1
  }
  ;;
*)
  echo "usage: $0 build | check [SECONDS] | run SECONDS CORES [TARGET...] | rerun DIR TARGET" >&2
  exit 2
  ;;
esac
