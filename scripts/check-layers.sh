#!/usr/bin/env bash
# Checks the layering of src/: every #include "folder/..." of a file must name its own folder or a
# folder of a lower layer, and the core never includes Qt.
#   base                      < solar, model < pel < engine          (the core: no Qt)
#   < comm, attendant, daysplit, processing                          (services: Qt Core)
#   < app                                                            (desktop: Qt Widgets)
# Within the services layer the folders may use one another.
#   scripts/check-layers.sh [SRC-DIR]      exit 1 and one line per wrong include
#   scripts/check-layers.sh --self-test    shows that a wrong include is caught
set -euo pipefail

rank() {
    case "$1" in
    base) echo 0 ;;
    solar | model) echo 1 ;;
    pel) echo 2 ;;
    engine) echo 3 ;;
    comm | attendant | daysplit | processing) echo 4 ;;
    app) echo 5 ;;
    *) echo -1 ;;
    esac
}

check() {
    local src=$1 bad=0 file folder r inc target tr
    while IFS= read -r -d '' file; do
        folder=${file#"$src"/}
        folder=${folder%%/*}
        r=$(rank "$folder")
        if [ "$r" -lt 0 ]; then
            echo "$file: folder '$folder' has no layer"
            bad=1
            continue
        fi
        while IFS= read -r inc; do
            case "$inc" in
            \<Q*)
                if [ "$r" -le 3 ]; then
                    echo "$file: the core includes Qt: $inc"
                    bad=1
                fi
                ;;
            \"*/*)
                target=${inc#\"}
                target=${target%%/*}
                tr=$(rank "$target")
                [ "$target" = "$folder" ] && continue
                if [ "$tr" -lt 0 ] || [ "$tr" -gt "$r" ] || { [ "$tr" -eq "$r" ] && [ "$r" -ne 4 ]; }; then
                    echo "$file: $folder may not include $inc"
                    bad=1
                fi
                ;;
            esac
        done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+([<"][^>"]*[>"]).*/\1/p' "$file")
    done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
    return $bad
}

if [ "${1:-}" = "--self-test" ]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    mkdir -p "$tmp/src/base" "$tmp/src/engine" "$tmp/src/comm" "$tmp/src/solar"
    printf '#include "base/A.h"\n' >"$tmp/src/engine/Ok.cpp"
    printf '#include "comm/Line.h"\n#include <QString>\n#include "base/B.h"\n' >"$tmp/src/comm/Ok.cpp"
    check "$tmp/src" >/dev/null || { echo "self-test: a correct tree was refused"; exit 1; }
    for wrong in '#include "engine/Solvane.h"|base' '#include "comm/Line.h"|engine' '#include <QString>|solar' \
                 '#include "model/Network.h"|solar' '#include "app/shell/X.h"|comm'; do
        line=${wrong%|*}
        dir=${wrong#*|}
        printf '%s\n' "$line" >"$tmp/src/$dir/Wrong.cpp"
        if check "$tmp/src" >/dev/null; then
            echo "self-test: not caught: $line in $dir/"
            exit 1
        fi
        rm "$tmp/src/$dir/Wrong.cpp"
    done
    echo "self-test: every wrong include was caught"
    exit 0
fi

src=${1:-$(dirname "$0")/../src}
if check "$src"; then
    echo "layers: every include follows the layers"
else
    exit 1
fi
