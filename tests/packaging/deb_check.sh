#!/usr/bin/env bash
# The Debian package on this machine: built with cpack from <build dir>, installed with apt-get,
# started from its installed desktop entry under Xvfb with a tray, and removed again with nothing of it
# left behind. It installs into the system, so scripts/test runs it under CI only.
#
#   tests/packaging/deb_check.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
as_root=()
((EUID == 0)) || as_root=(sudo)

# A build that names no maintainer gets one for this check's package, which it throws away.
if [[ -z ${DEBEMAIL:-} ]] && ! grep -q '^SCENARA_MAINTAINER:STRING=.' "$build/CMakeCache.txt"; then
  export DEBFULLNAME="Scenara package check" DEBEMAIL=package-check@scenara.invalid
fi
(cd "$build" && rm -f scenara_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/scenara_*.deb)
echo "deb_check: $(basename "$deb")"
dpkg-deb -f "$deb" Depends

if dpkg-query -W -f='${db:Status-Status}' scenara 2>/dev/null | grep -qx installed; then
  echo "deb_check: scenara was installed already; removing it first"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q scenara >/dev/null
fi

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
files=$(dpkg -L scenara)
for f in /usr/bin/scenara /usr/lib/scenara/scenara-raster.so \
         /usr/lib/scenara/scenara-metafile.so /usr/lib/scenara/scenara-desktops.so /usr/share/applications/scenara.desktop \
         /usr/share/metainfo/org.scenara.scenara.metainfo.xml \
         /usr/share/man/man1/scenara.1.gz /usr/share/doc/scenara/changelog.gz \
         /usr/share/icons/hicolor/256x256/apps/scenara.png /usr/share/doc/scenara/copyright; do
  grep -qx "$f" <<<"$files" || { echo "deb_check: the package lacks $f" >&2; exit 1; }
done

status=0
python3 "$here/deb_smoke.py" /usr/share/applications/scenara.desktop || status=1

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q scenara >/dev/null
if dpkg-query -W -f='${db:Status-Status}' scenara 2>/dev/null | grep -qx installed; then
  echo "deb_check: scenara is still installed" >&2
  status=1
fi
while IFS= read -r f; do
  if [[ -f $f || -L $f ]]; then
    echo "deb_check: left behind: $f" >&2
    status=1
  fi
done <<<"$files"
((status == 0)) && echo "deb_check: installed, started with its tray icon, removed without a trace"
exit $status
