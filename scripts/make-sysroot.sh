#!/bin/bash
# Unpacks Debian's mipsel SDL 1.2 and zlib, with everything SDL needs at run
# time, into a sysroot for the cross build and for qemu-mipsel.
#
# The packages are only unpacked (dpkg -x), never installed: their versions
# clash with the host's own copies and apt would refuse them as multiarch.
#
#   scripts/make-sysroot.sh [SYSROOT]      (default: <repo>/sysroot)
#
# Re-running is cheap: a complete sysroot (stamp file) is left alone. Set
# CORVANE_SYSROOT_FORCE=1 to unpack again.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
sysroot=${1:-${CORVANE_SYSROOT:-$repo/sysroot}}
arch=mipsel
triplet=mipsel-linux-gnu
stamp=$sysroot/.corvane-sysroot

# Headers and link-time files, then the run-time closure of these roots. The
# program itself needs libstdc++ and libgcc_s at run time, and libc6 brings
# the dynamic loader that qemu starts through QEMU_LD_PREFIX.
dev_packages=(libsdl1.2-dev zlib1g-dev)
runtime_roots=(libsdl1.2debian zlib1g libstdc++6 libgcc-s1 libc6)
# apt-cache follows every alternative of a dependency; these are second
# choices that conflict with the first (libsystemd0) and are left out.
excluded=(libelogind0)

if [[ -f $stamp && -z ${CORVANE_SYSROOT_FORCE:-} ]]; then
  echo "sysroot: $sysroot is complete"
  exit 0
fi

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  as_root dpkg --add-architecture "$arch"
fi
as_root apt-get update -qq

# Dependency closure, target architecture only (arch-all data packages and the
# host's own packages are of no use here). Virtual names appear as <name> and
# are resolved through their providers, which apt-cache lists as well.
roots=()
for p in "${runtime_roots[@]}"; do roots+=("$p:$arch"); done
mapfile -t closure < <(
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "${roots[@]}" |
    grep -E "^[^ <].*:$arch\$" | grep -vxF -f <(printf '%s:'"$arch"'\n' "${excluded[@]}") |
    sort -u)
for p in "${dev_packages[@]}"; do closure+=("$p:$arch"); done
mapfile -t closure < <(printf '%s\n' "${closure[@]}" | sort -u)
echo "sysroot: ${#closure[@]} packages for $arch"

debs=$repo/build/debs-$arch
mkdir -p "$debs"
# apt-get download runs as the _apt user where it can; a folder it may write
# to keeps it quiet.
chmod 0777 "$debs" 2>/dev/null || true
if [[ ${#closure[@]} -le ${#dev_packages[@]} ]] ||
  ! (cd "$debs" && apt-get download -q "${closure[@]}"); then
  echo "sysroot: cannot download Debian's $arch packages (does this release carry $arch?)" >&2
  exit 1
fi

rm -rf "$sysroot"
mkdir -p "$sysroot"
for p in "${closure[@]}"; do
  name=${p%:*}
  deb=$(ls "$debs"/"${name}"_*_"$arch".deb 2>/dev/null | head -n1 || true)
  if [[ -z $deb ]]; then
    echo "sysroot: no download for $p" >&2
    exit 1
  fi
  dpkg -x "$deb" "$sysroot"
done

# libpulse.so.0 finds libpulsecommon through a RUNPATH; the cross linker's
# -rpath-link and a plain library search need it beside the others.
libdir=$sysroot/usr/lib/$triplet
for f in "$libdir"/pulseaudio/*.so; do
  [[ -e $f ]] && ln -sf "pulseaudio/$(basename "$f")" "$libdir/$(basename "$f")"
done

# Absolute symlinks inside the sysroot (e.g. lib -> /usr/lib/...) would point
# at the host: make them relative to the sysroot.
while IFS= read -r -d '' link; do
  target=$(readlink "$link")
  if [[ $target == /* ]]; then
    rel=$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")
    ln -sfn "$rel" "$link"
  fi
done < <(find "$sysroot" -type l -print0)

printf '%s\n' "${closure[@]}" >"$stamp"
echo "sysroot: ready in $sysroot"
