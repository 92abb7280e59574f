#!/usr/bin/env bash
# Checks the layering of src/: every #include "folder/..." of a file must name its own folder or a
# folder of a lower layer, and the core never includes Qt.
#   base                      < solar, model < pel < engine, netcdf  (the core: no Qt)
#   < web                                                            (the web site: plain C++, no Qt)
#   < comm, attendant, daysplit, processing                          (services: Qt Core)
#   < app                                                            (desktop: Qt Widgets)
# Within the services layer the folders may use one another.
# Within the desktop the folders are layered too: windows never include the shell that opens them.
#   config < kit (services every window uses) < ui (the windows) < shell (main window, explorer)
# and a family of windows (app/ui/<family>) includes no other family: it asks the window home
# (app/kit/WindowHome.h) for the windows of the others.
#   scripts/check-layers.sh [SRC-DIR]      exit 1 and one line per wrong include
#   scripts/check-layers.sh --self-test    shows that a wrong include is caught
set -euo pipefail

rank() {
    case "$1" in
    base) echo 0 ;;
    solar | model) echo 1 ;;
    pel) echo 2 ;;
    engine | netcdf) echo 3 ;;
    web) echo 4 ;;
    comm | attendant | daysplit | processing) echo 5 ;;
    app) echo 6 ;;
    *) echo -1 ;;
    esac
}

app_rank() {
    case "$1" in
    config) echo 0 ;;
    kit) echo 1 ;;
    ui) echo 2 ;;
    shell) echo 3 ;;
    *) echo -1 ;;
    esac
}

check() {
    local src=$1 bad=0 file folder sub sr r inc target tr tsub family tfamily
    while IFS= read -r -d '' file; do
        folder=${file#"$src"/}
        folder=${folder%%/*}
        r=$(rank "$folder")
        if [ "$r" -lt 0 ]; then
            echo "$file: folder '$folder' has no layer"
            bad=1
            continue
        fi
        sr=0
        if [ "$folder" = app ]; then
            sub=${file#"$src"/app/}
            sub=${sub%%/*}
            sr=$(app_rank "$sub")
            if [ "$sr" -lt 0 ]; then
                echo "$file: desktop folder '$sub' has no layer"
                bad=1
                continue
            fi
        fi
        while IFS= read -r inc; do
            case "$inc" in
            \<Q*)
                if [ "$r" -le 4 ]; then
                    echo "$file: the core includes Qt: $inc"
                    bad=1
                fi
                ;;
            \"*/*)
                target=${inc#\"}
                target=${target%%/*}
                tr=$(rank "$target")
                if [ "$target" = "$folder" ]; then
                    [ "$folder" = app ] || continue
                    tsub=${inc#\"app/}
                    tsub=${tsub%%/*}
                    if [ "$(app_rank "$tsub")" -lt 0 ] || [ "$(app_rank "$tsub")" -gt "$sr" ]; then
                        echo "$file: app/$sub may not include $inc"
                        bad=1
                    elif [ "$sub" = ui ] && [ "$tsub" = ui ]; then
                        family=${file#"$src"/app/ui/}
                        family=${family%%/*}
                        tfamily=${inc#\"app/ui/}
                        tfamily=${tfamily%%/*}
                        if [ "$tfamily" != "$family" ]; then
                            echo "$file: the $family windows may not include another family's $inc"
                            bad=1
                        fi
                    fi
                    continue
                fi
                if [ "$tr" -lt 0 ] || [ "$tr" -gt "$r" ] || { [ "$tr" -eq "$r" ] && [ "$r" -ne 5 ]; }; then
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
    mkdir -p "$tmp/src/base" "$tmp/src/engine" "$tmp/src/comm" "$tmp/src/solar" "$tmp/src/web" \
        "$tmp/src/app/kit" "$tmp/src/app/ui/session" "$tmp/src/app/shell"
    printf '#include "base/A.h"\n' >"$tmp/src/engine/Ok.cpp"
    printf '#include "app/kit/UserDialogs.h"\n#include "app/config/C.h"\n#include "app/ui/session/W.h"\n' \
        >"$tmp/src/app/ui/session/Ok.cpp"
    printf '#include "app/ui/session/W.h"\n#include "app/kit/K.h"\n#include "comm/Line.h"\n' >"$tmp/src/app/shell/Ok.cpp"
    printf '#include "comm/Line.h"\n#include <QString>\n#include "base/B.h"\n#include "web/W.h"\n' >"$tmp/src/comm/Ok.cpp"
    printf '#include "engine/E.h"\n#include "netcdf/N.h"\n' >"$tmp/src/web/Ok.cpp"
    check "$tmp/src" >/dev/null || { echo "self-test: a correct tree was refused"; exit 1; }
    for wrong in '#include "engine/Solvane.h"|base' '#include "comm/Line.h"|engine' '#include <QString>|solar' \
                 '#include "model/Network.h"|solar' '#include "app/shell/X.h"|comm' \
                 '#include "app/shell/Explorer.h"|app/ui/session' '#include "app/ui/session/W.h"|app/kit' \
                 '#include "app/shell/MainWindow.h"|app/kit' '#include "comm/Line.h"|web' '#include <QString>|web' \
                 '#include "web/W.h"|engine' '#include "app/ui/processing/W.h"|app/ui/session'; do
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
