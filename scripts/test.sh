#!/bin/bash
# Installs what is needed, then builds and runs every test of
#   host    the x86_64 build,
#   asan    the x86_64 build with AddressSanitizer and UBSan,
#   mipsel  the MIPS32 target build, its tests under qemu-mipsel,
#   fuzz    every fuzz target: its kept reproducers, then a short run on its
#           seeds (scripts/fuzz.sh check; CORVANE_FUZZ_SECONDS, default 20).
# Exits non-zero if any build or test fails.
#
#   scripts/test.sh [SUITE...]     (default: host asan mipsel)
#
# CORVANE_JOBS sets build and test parallelism (default 8).
set -uo pipefail
source "$(dirname "$0")/lib.sh"

suites=("$@")
[[ ${#suites[@]} -eq 0 ]] && suites=(host asan mipsel fuzz)
for s in "${suites[@]}"; do
  case $s in host | asan | mipsel | fuzz) ;; *) echo "test: unknown suite '$s'" >&2; exit 2 ;; esac
done

# The cross toolchain for every suite: host tests may assemble guest
# programs with it.
install_packages "${host_packages[@]}" "${test_packages[@]}" "${target_packages[@]}" || exit 1

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

summary=()
total_passed=0
total_failed=0
status=0

# run_suite NAME BUILD_DIR CMAKE_ARGS...
run_suite() {
  local name=$1 dir=$2
  shift 2
  local t0 t1 t2 log=$dir.ctest.log
  echo "=== $name: configure and build ($dir)"
  t0=$(date +%s)
  if ! cmake -S "$repo" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"
    summary+=("$name: configure FAILED")
    status=1
    return
  fi
  if ! cmake --build "$dir" -j"$jobs"; then
    summary+=("$name: build FAILED")
    status=1
    return
  fi
  t1=$(date +%s)
  echo "=== $name: test"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --no-tests=error 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  t2=$(date +%s)
  # "100% tests passed, 0 tests failed out of 7"
  local line failed=0 total=0
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1)
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=${BASH_REMATCH[1]}
    total=${BASH_REMATCH[2]}
  fi
  total_passed=$((total_passed + total - failed))
  total_failed=$((total_failed + failed))
  if [[ $rc -ne 0 || $total -eq 0 ]]; then
    status=1
    summary+=("$name: FAILED, $((total - failed)) passed, $failed failed (build $((t1 - t0)) s, tests $((t2 - t1)) s)")
  else
    summary+=("$name: ok, $total passed (build $((t1 - t0)) s, tests $((t2 - t1)) s)")
  fi
}

start=$(date +%s)
mkdir -p "$repo/build"
for s in "${suites[@]}"; do
  case $s in
  host)
    # Benchmarks are built here so that they keep compiling; never run.
    run_suite host "$repo/build/host" -DCORVANE_WERROR=ON -DCORVANE_BENCHMARKS=ON
    ;;
  asan)
    run_suite asan "$repo/build/asan" -DCORVANE_WERROR=ON -DCORVANE_SANITIZE=ON
    ;;
  mipsel)
    echo "=== mipsel: sysroot and GoogleTest"
    t=$(date +%s)
    if "$repo/scripts/make-sysroot.sh" && "$repo/scripts/build-target-gtest.sh"; then
      summary+=("mipsel: sysroot and GoogleTest ready ($(($(date +%s) - t)) s)")
      run_suite mipsel "$repo/build/mipsel" \
        -DCORVANE_WERROR=ON -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mipsel-linux-gnu.cmake"
    else
      summary+=("mipsel: sysroot FAILED")
      status=1
    fi
    ;;
  fuzz)
    echo "=== fuzz: build and short runs"
    t=$(date +%s)
    if "$repo/scripts/fuzz.sh" check "${CORVANE_FUZZ_SECONDS:-20}"; then
      summary+=("fuzz: ok, every target clean ($(($(date +%s) - t)) s)")
    else
      summary+=("fuzz: FAILED ($(($(date +%s) - t)) s)")
      status=1
    fi
    ;;
  esac
done

echo
echo "=== summary ($(($(date +%s) - start)) s)"
printf '%s\n' "${summary[@]}"
echo "tests: $total_passed passed, $total_failed failed"
exit $status
