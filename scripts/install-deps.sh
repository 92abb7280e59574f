#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Idempotent.
set -euo pipefail
# fonts-dejavu-core holds DejaVu Sans Mono, the session terminal's fixed-pitch face; the tests see
# only its faces (tests/support/fonts.conf.in; fontconfig's fc-list checks that).
# libmicrohttpd-dev: the web server's HTTP library; curl and chromium fetch its pages in the tests;
# wrk and nginx-light measure it beside a static-file server (bench/web).
# systemd: systemd-analyze checks the user service units (tests/attendant/UserServicesTest.cpp).
# python3-xarray and python3-netcdf4: a reader's view of the netCDF files (CF time decoding, the
# chunks one day of one variable touches: bench/netcdf and tests/cli).
# libcurl4-gnutls-dev: the GnuTLS build of libcurl, the one the netCDF library uses too, so that a
# process never holds two builds of libcurl.
# graphviz: dot draws the picture of the layers in docs/HACKING.md from its text (docs/layers.dot).
PKGS=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-serialport-dev qt6-svg-dev
  libjpeg-dev libcurl4-gnutls-dev libcli11-dev libvterm-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  socat lrzsz xinetd python3-aiosmtpd xvfb xauth qt6-qpa-plugins fonts-dejavu-core fontconfig
  dpkg-dev shared-mime-info
  python3-numpy mawk hyperfine time
  libnetcdf-dev netcdf-bin python3-xarray python3-netcdf4
  libmicrohttpd-dev curl chromium wrk nginx-light
  systemd
  graphviz
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update
  $SUDO apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi
