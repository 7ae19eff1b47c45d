#!/usr/bin/env bash
# `make package`: the .deb holds the programs under /usr, the desktop entry,
# icons, units and manual pages, depends on what the programs link, and its
# qova-cli runs from a throwaway root.
source "$(dirname "$0")/lib.sh"

(cd "$QOVA_BUILD" && cpack -G DEB -B "$E2E_TMP/package") >"$E2E_TMP/cpack.out" 2>&1 ||
    { cat "$E2E_TMP/cpack.out"; exit 1; }
deb=$(ls "$E2E_TMP"/package/qova_*.deb)

check "files" "./usr/bin/qova
./usr/bin/qova-cli
./usr/lib/systemd/system/qova-monitor.service
./usr/lib/systemd/user/qova-monitor.service
./usr/lib/sysusers.d/qova.conf
./usr/share/applications/qova.desktop
./usr/share/icons/hicolor/128x128/apps/qova.png
./usr/share/icons/hicolor/16x16/apps/qova.png
./usr/share/icons/hicolor/256x256/apps/qova.png
./usr/share/icons/hicolor/32x32/apps/qova.png
./usr/share/icons/hicolor/48x48/apps/qova.png
./usr/share/icons/hicolor/64x64/apps/qova.png
./usr/share/man/man1/qova-cli.1.gz
./usr/share/man/man1/qova.1.gz" "$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libssl3 libsqlite3-0 libmicrohttpd12 libqt6widgets6 qt6-qpa-plugins; do
    check "depends on $library" yes "$(tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -Fxq "$library" && echo yes || echo "no: $depends")"
done
check "package name and section" "qova net" "$(dpkg-deb -f "$deb" Package Section | awk '{print $2}' | xargs)"

root="$E2E_TMP/root"
dpkg -x "$deb" "$root"
check "units run the packaged qova-cli" "2" \
    "$(grep -c '^ExecStart=/usr/bin/qova-cli monitor --sites ' "$root"/usr/lib/systemd/*/qova-monitor.service | awk -F: '{s+=$2} END {print s}')"
check "manual page readable" "qova-cli - QOVA's website monitor for terminals and servers" \
    "$(zcat "$root/usr/share/man/man1/qova-cli.1.gz" | grep -A1 '^\.SH NAME' | tail -n1 | sed 's/\\-/-/')"
expect "packaged qova-cli runs" 0 "^usage: qova-cli COMMAND" -- "$root/usr/bin/qova-cli" --help
start_site
expect "packaged qova-cli probes" 0 "^200 [0-9]+ms http://127.0.0.1:$SITE_PORT/\$" \
    -- "$root/usr/bin/qova-cli" probe "http://127.0.0.1:$SITE_PORT/"
finish
