# Shared helpers of scripts/run.sh and scripts/test.sh (sourced, not run).

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${CORVANE_JOBS:-8}

# What the host build needs, and on top of it what the target build needs.
# The host build compiles guest programs (the demo disc's, the tests') with
# the mipsel cross compiler.
host_packages=(cmake ninja-build g++ libsdl1.2-dev zlib1g-dev gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu)
test_packages=(googletest libgtest-dev libgmock-dev libbenchmark-dev libpng-dev)
target_packages=(g++-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user)

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# Installs the packages that are missing, without questions; does nothing
# (and needs neither root nor the network) when all are there.
install_packages() {
  local missing=() p
  for p in "$@"; do
    if [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) != "install ok installed" ]]; then
      missing+=("$p")
    fi
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
