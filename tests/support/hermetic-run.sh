#!/bin/sh
# Runs one test program in a fixed surrounding, whatever the machine: a private font configuration
# with only the fonts scripts/install-deps.sh installs (the DejaVu core faces) and its generic
# families bound to them, the C.UTF-8 locale, UTC, and the XDG folders (configuration, data,
# cache, state, runtime) in a temporary folder of its own that is removed after the program ends.
#   hermetic-run.sh PROGRAM [ARGUMENTS...]
set -u
here=$(dirname "$0")
work=$(mktemp -d "${TMPDIR:-/tmp}/lumlog-env-XXXXXX") || exit 1
mkdir -p "$work/config" "$work/data" "$work/cache" "$work/state" "$work/runtime" || exit 1
chmod 700 "$work/runtime"
sed "s|@CACHE@|$work/cache/fontconfig|" "$here/fonts.conf.in" >"$work/fonts.conf" || exit 1

export FONTCONFIG_FILE="$work/fonts.conf"
unset FONTCONFIG_PATH FONTCONFIG_SYSROOT LANGUAGE LC_ALL LC_CTYPE LC_NUMERIC LC_TIME LC_COLLATE \
  LC_MONETARY LC_MESSAGES LC_PAPER LC_NAME LC_ADDRESS LC_TELEPHONE LC_MEASUREMENT LC_IDENTIFICATION
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_DIRS=/etc/xdg XDG_DATA_DIRS=/usr/local/share:/usr/share

# The test program takes this process's place, so that CTest's timeout stops the program itself; a
# watcher with no hold on the output removes the temporary folder once the program has ended. The
# watcher is started through a subshell that ends at once, so that it is not a child of the test
# program (a test that waits for all its children would otherwise wait for the watcher forever).
pid=$$
( (while kill -0 "$pid" 2>/dev/null; do sleep 1; done; rm -rf "$work") </dev/null >/dev/null 2>&1 &)
exec "$@"
