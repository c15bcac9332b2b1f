#!/usr/bin/env bash
# Installs the Debian packages of the named groups (default: all of them):
#   run       build and run the program (make run)
#   test      the tests: GoogleTest, clang-format and the tools the tests call (make test)
#   bench     the benchmarks and the tools they compare against (make test builds them, make bench runs them)
#   sanitize  clang, its sanitizer runtimes and clang-tidy (make asan-test, make fuzz, make tsan-test, make tidy)
# Does nothing when all of them are present; uses sudo when not run as root.
set -euo pipefail

run=(
  build-essential cmake ninja-build ccache pkg-config lld
  libboost-regex-dev zlib1g-dev libbz2-dev lzma-dev libgc-dev libxml2-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  fonts-liberation2 fonts-noto-cjk shared-mime-info
)
test=(
  libgtest-dev libgmock-dev googletest clang-format
  ntfs-3g dosfstools mtools e2fsprogs fdisk xz-utils util-linux procps
  sleuthkit pigz ewf-tools bzip2 gzip parted btrfs-progs faketime
  xvfb xauth xdotool x11-apps imagemagick openbox python3 testdisk
  zip p7zip-full libtiff-tools libheif-examples libjpeg-turbo-progs libarchive-tools
)
bench=(
  libbenchmark-dev testdisk ntfs-3g sleuthkit linux-perf strace
)
sanitize=(
  clang clang-tidy libclang-rt-14-dev
)

groups=("$@")
[[ ${#groups[@]} -gt 0 ]] || groups=(run test bench sanitize)
packages=()
for g in "${groups[@]}"; do
  case "$g" in
  run) packages+=("${run[@]}") ;;
  test) packages+=("${test[@]}") ;;
  bench) packages+=("${bench[@]}") ;;
  sanitize) packages+=("${sanitize[@]}") ;;
  *)
    echo "setup: unknown group '$g' (run, test, bench, sanitize)" >&2
    exit 2
    ;;
  esac
done

# One query for all of them: every make target runs this, and a query per package took 20 s on a busy machine.
declare -A installed=()
while IFS=$'\t' read -r p status; do
  if [[ "$status" == "install ok installed" ]]; then installed[$p]=1; fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
