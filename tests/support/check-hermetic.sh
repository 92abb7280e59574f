#!/bin/sh
# Run by hermetic-run.sh: checks the surrounding it gives every test program. A font put into the
# user's own font folders is not seen; the generic families are the DejaVu core faces.
set -u
fail() { echo "FAIL: $*"; exit 1; }
[ "$LANG" = C.UTF-8 ] && [ "$LC_ALL" = C.UTF-8 ] || fail "locale $LANG/$LC_ALL"
[ "$TZ" = UTC ] || fail "time zone $TZ"
for d in "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"; do
  case "$d" in "${TMPDIR:-/tmp}"/lumlog-env-*) ;; *) fail "XDG folder $d is not private" ;; esac
  [ -d "$d" ] || fail "missing $d"
done
# A font in the user's data folder (where desktop installs put them) stays out.
mkdir -p "$XDG_DATA_HOME/fonts"
cp /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$XDG_DATA_HOME/fonts/Extra.ttf"
fc-list : file | grep -q Extra.ttf && fail "a font outside the private configuration is listed"
families=$(fc-list : family | sort -u | tr '\n' '|')
[ "$families" = "DejaVu Sans Mono|DejaVu Sans|DejaVu Serif|" ] || [ "$families" = "DejaVu Sans|DejaVu Sans Mono|DejaVu Serif|" ] ||
  fail "fonts: $families"
for pair in "monospace:DejaVu Sans Mono" "sans-serif:DejaVu Sans" "serif:DejaVu Serif"; do
  want=${pair#*:}
  got=$(fc-match -f '%{family}' "${pair%%:*}")
  [ "$got" = "$want" ] || fail "${pair%%:*} is $got, not $want"
done
echo "hermetic surrounding: ok"
