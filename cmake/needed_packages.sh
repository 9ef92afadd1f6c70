#!/bin/sh
# The Debian packages that building and testing need, installed when any is
# missing: `build` for make run and make test, `ci` for the sanitizer,
# fuzzing and package runs and the report page's browser test as well,
# `arm` for the 64-bit ARM build run under emulation, `r` for the R
# package (make r-package, make r-check). As root it installs them with apt-get;
# otherwise through sudo when there is one, else it names them and fails.
set -eu

build="cmake g++ make pkg-config libgtest-dev nlohmann-json3-dev libedit-dev libeigen3-dev libcsv-dev libboost-dev nettle-dev python3 python3-numpy python3-scipy tmux"
ci="$build valgrind dpkg-dev clang libclang-rt-dev chromium"
r="$build r-base-core r-cran-rcpp r-cran-testthat r-cran-mass r-cran-knitr r-cran-markdown r-cran-roxygen2 r-cran-broom"
arm="g++-aarch64-linux-gnu qemu-user libedit-dev:arm64 libgtest-dev:arm64 libstdc++6:arm64 libcsv-dev:arm64 nettle-dev:arm64"

case "${1:-build}" in
  build) wanted=$build ;;
  ci) wanted=$ci ;;
  arm) wanted=$arm ;;
  r) wanted=$r ;;
  *) echo "usage: $0 [build|ci|arm|r]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "not a Debian system: make sure these (or their equivalents) are installed: $wanted" >&2
  exit 0
fi

# A name without an architecture means this machine's own (or an
# architecture-independent package): with arm64 packages beside the amd64
# ones, dpkg-query lists one line per architecture installed.
native=$(dpkg --print-architecture)
missing=""
for package in $wanted; do
  case "$package" in
    *:*) accepted="installed ${package#*:}" ;;
    *) accepted="installed $native|installed all" ;;
  esac
  dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$package" 2>/dev/null |
    grep -qxE "$accepted" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

echo "installing the missing packages:$missing" >&2
if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root=sudo
else
  echo "run as root: apt-get install$missing" >&2
  exit 1
fi
# The arm64 libraries install beside the amd64 ones.
case "$missing" in
  *:arm64*) dpkg --print-foreign-architectures | grep -qx arm64 || $as_root dpkg --add-architecture arm64 ;;
esac
$as_root apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq $missing >/dev/null
