#!/usr/bin/env bash
# Lists the files of an Ondrel Debian package and checks that they land in the standard
# folders: the VST3 bundle in /usr/lib/vst3, the LV2 bundle in /usr/lib/lv2, ondrel-render in
# /usr/bin, nothing anywhere else, every file owned by root, and a control record that names
# the package, its version and its dependencies.
# Usage: tools/check-package.sh <package.deb>
set -euo pipefail
deb="${1:?usage: check-package.sh <package.deb>}"
fail=0
problem() {
  echo "check-package: $*" >&2
  fail=1
}

listing="$(dpkg-deb -c "$deb")"
echo "$listing"
files="$(awk '$1 !~ /^d/ {print $6}' <<<"$listing")"

for f in ./usr/bin/ondrel-render \
         ./usr/lib/vst3/Ondrel.vst3/Contents/x86_64-linux/Ondrel.so \
         ./usr/lib/vst3/Ondrel.vst3/Contents/Resources/moduleinfo.json \
         ./usr/lib/lv2/Ondrel.lv2/manifest.ttl \
         ./usr/lib/lv2/Ondrel.lv2/Ondrel.ttl \
         ./usr/lib/lv2/Ondrel.lv2/Ondrel.so; do
  grep -qxF "$f" <<<"$files" || problem "missing $f"
done
while read -r f; do
  [ -z "$f" ] && continue
  case "$f" in
    ./usr/bin/ondrel-render | ./usr/lib/vst3/Ondrel.vst3/* | ./usr/lib/lv2/Ondrel.lv2/*) ;;
    *) problem "outside the standard folders: $f" ;;
  esac
done <<<"$files"
if awk '{print $2}' <<<"$listing" | grep -vqx 'root/root'; then
  problem "files not owned by root"
fi
for field in Package Version Architecture Maintainer Depends; do
  value="$(dpkg-deb -f "$deb" "$field")"
  [ -n "$value" ] || problem "no $field in the control record"
done
[ "$(dpkg-deb -f "$deb" Package)" = "ondrel" ] || problem "the package is not named ondrel"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || problem "Depends does not name libc6"

if [ "$fail" -ne 0 ]; then
  exit 1
fi
echo "check-package: $(wc -l <<<"$files") files, all in /usr/lib/vst3, /usr/lib/lv2 and /usr/bin"
