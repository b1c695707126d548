#!/bin/bash
# Builds and runs the fuzz targets (tests/fuzz) with clang's libFuzzer.
#
#   scripts/fuzz.sh build                 configure and build build/fuzz, make the seeds
#   scripts/fuzz.sh check [SECONDS]       every target: its kept reproducers once, then
#                                         SECONDS (default 20) on seeds + reproducers;
#                                         all targets at once; fails on any finding
#   scripts/fuzz.sh run SECONDS CORES [TARGET...]
#                                         a long run of each target, CORES fuzzers sharing
#                                         build/fuzz/corpus/<target>; new
#                                         crashes are kept in tests/fuzz/regressions/<target>/
#   scripts/fuzz.sh rerun DIR TARGET      runs every file of DIR once through TARGET
#   scripts/fuzz.sh coverage [TARGET...]  source coverage of each target's corpus
#                                         (build/fuzz-coverage, clang's llvm-cov)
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

# The sources each target exercises, for its coverage report.
surface() {
  case $1 in
  fuzz_disc_reader) echo src/cdr ;;
  fuzz_boot | fuzz_exe) echo src/misc.cpp ;;
  fuzz_save_state) echo src/misc.cpp src/cdrom.cpp src/mdec.cpp src/sio.cpp src/hw.cpp src/counters_new.cpp src/bios.cpp src/gpuAPI/newGPU/newGPU.cpp ;;
  fuzz_gpu) echo src/gpuAPI ;;
  fuzz_io) echo src/cdrom.cpp src/decode_xa.cpp src/mdec.cpp src/sio.cpp src/dma.cpp src/hw.cpp src/counters_new.cpp ;;
  fuzz_memcard) echo src/sio.cpp ;;
  fuzz_hle) echo src/bios.cpp src/hle.cpp ;;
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
  rm -f "$work"/fuzz-*.log
  local args=(-max_total_time="$secs" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 -close_fd_mask=1)
  # Parallel runs are independent fuzzers sharing the corpus directory (each
  # reloads what the others add). Fork mode was tried and merged far less: a
  # 30-minute fork run of the disc reader covered less than one fuzzer's minute.
  [[ $workers -gt 1 ]] && args+=(-jobs="$workers" -workers="$workers")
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

# The figures of a long run: executions summed over its fuzzers, and each
# fuzzer's last coverage line.
summarize() {
  local work=$build/work/$1 logs
  logs=("$work"/fuzz-*.log)
  [[ -e ${logs[0]} ]] || logs=("$work/log")
  echo "fuzz: $1: $(cat "${logs[@]}" | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{n += $1} END {print n + 0}') executions"
  local l
  for l in "${logs[@]}"; do grep -E '^#[0-9]+' "$l" | tail -n 1; done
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

# Source coverage of each target's corpus (the long runs' corpus, else the
# seeds), replayed through a build with clang's coverage mapping.
do_coverage() {
  local cov=$repo/build/fuzz-coverage flags="-fprofile-instr-generate -fcoverage-mapping" t
  install_packages "${host_packages[@]}" "${fuzz_packages[@]}" llvm-14 || return 1
  CC=clang CXX=clang++ cmake -S "$repo" -B "$cov" -G Ninja -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >"$cov.configure.log" 2>&1 || { cat "$cov.configure.log"; return 1; }
  cmake --build "$cov" -j"$jobs" || return 1
  [[ -d $build/seeds ]] || do_build || return 1
  for t in "$@"; do
    local corpus=$build/corpus/$t profiles=$cov/profiles/$t
    [[ -d $corpus ]] || corpus=$build/seeds/$t
    rm -rf "$profiles" && mkdir -p "$profiles" "$cov/work"
    (cd "$cov/work" && LLVM_PROFILE_FILE="$profiles/%p.profraw" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
      "$cov/tests/fuzz/$t" -runs=0 -close_fd_mask=3 -rss_limit_mb=2048 "$corpus") >/dev/null 2>&1
    llvm-profdata-14 merge -o "$profiles.profdata" "$profiles"/*.profraw || return 1
    echo "fuzz: $t: coverage of the $(find "$corpus" -type f | wc -l) inputs in $corpus"
    local sources=()
    for f in $(surface "$t"); do sources+=("$repo/$f"); done
    llvm-cov-14 report "$cov/tests/fuzz/$t" -instr-profile="$profiles.profdata" "${sources[@]}" | sed "s|$repo/||"
  done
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
    summarize "$t"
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
coverage)
  list=("$@")
  [[ ${#list[@]} -eq 0 ]] && mapfile -t list < <(targets)
  do_coverage "${list[@]}"
  ;;
*)
  echo "usage: $0 build | check [SECONDS] | run SECONDS CORES [TARGET...] | rerun DIR TARGET | coverage [TARGET...]" >&2
  exit 2
  ;;
esac
