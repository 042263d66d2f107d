#!/usr/bin/env bash
# Makes the three Debian packages from a build tree, unpacks each into a scratch root and checks
# them with Debian's own tools: where the files are, that the programs run from there, the manual
# pages, the service unit, the desktop entry, the AppStream data, the bash completion and lintian.
# Usage: check-packages.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
build=$1
source=$2
version=$3
work=$build/packaging-test
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

for tool in cpack dpkg-deb dpkg-shlibdeps man systemd-analyze desktop-file-validate appstreamcli lintian; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (./scripts/install-deps.sh installs it)"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/root"
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi

deb() { echo "$work/cpack/${1}_${version}-1_$(dpkg --print-architecture).deb"; }
for package in tramelon-nms tramelon-snmp tramelon-devsim; do
  file=$(deb "$package")
  if [ ! -f "$file" ]; then
    fail "no package $(basename "$file") (made: $(cd "$work/cpack" && echo *.deb))"
    continue
  fi
  dpkg-deb -x "$file" "$work/root"
  [ "$(dpkg-deb -f "$file" Package)" = "$package" ] || fail "$package: Package field"
  [ "$(dpkg-deb -f "$file" Version)" = "$version-1" ] || fail "$package: version $(dpkg-deb -f "$file" Version), not $version-1"
  # shlibdeps: the Qt libraries the program links come from their packages.
  dpkg-deb -f "$file" Depends | grep -q 'libqt6core6' || fail "$package: Depends lacks Qt: $(dpkg-deb -f "$file" Depends)"
  [ -n "$(dpkg-deb -f "$file" Maintainer)" ] || fail "$package: no Maintainer"
  dpkg-deb -f "$file" Description | sed -n 2p | grep -q . || fail "$package: no long description"
  dpkg-deb -c "$file" | awk '{print $6}' | sed 's|^\./||; /\/$/d' | sort >"$work/$package.files"
done
[ $failures -eq 0 ] || exit 1
root=$work/root

# Every file where its package says, and no file in two packages.
expect() {
  local package=$1
  shift
  for path in "$@"; do
    grep -qxF "$path" "$work/$package.files" || fail "$package does not hold $path"
  done
}
sizes=(16x16 24x24 32x32 48x48 64x64 128x128 256x256)
expect tramelon-nms usr/bin/tramelon-nms usr/share/applications/tramelon-nms.desktop \
  usr/share/icons/hicolor/scalable/apps/tramelon-nms.svg \
  usr/share/metainfo/com.korvalin.TramelonNMS.metainfo.xml usr/share/man/man1/tramelon-nms.1.gz \
  usr/share/man/man5/nms.ini.5.gz usr/share/doc/tramelon-nms/copyright usr/share/doc/tramelon-nms/changelog.Debian.gz
for size in "${sizes[@]}"; do
  expect tramelon-nms "usr/share/icons/hicolor/$size/apps/tramelon-nms.png"
done
expect tramelon-snmp usr/bin/tramelon-snmp usr/share/man/man1/tramelon-snmp.1.gz \
  usr/share/bash-completion/completions/tramelon-snmp lib/systemd/system/tramelon-snmp-serve.service \
  etc/default/tramelon-snmp-serve usr/lib/sysusers.d/tramelon-snmp.conf \
  usr/share/tramelon-nms/prometheus/tramelon-rules.yml usr/share/tramelon-nms/grafana/tramelon.json \
  usr/share/doc/tramelon-snmp/copyright usr/share/doc/tramelon-snmp/changelog.Debian.gz
expect tramelon-devsim usr/bin/tramelon-devsim usr/share/man/man1/tramelon-devsim.1.gz \
  usr/share/doc/tramelon-devsim/copyright usr/share/doc/tramelon-devsim/changelog.Debian.gz
shared=$(sort "$work"/tramelon-*.files | uniq -d)
[ -z "$shared" ] || fail "files in two packages: $shared"
dpkg-deb -I "$(deb tramelon-snmp)" conffiles 2>/dev/null | grep -qx /etc/default/tramelon-snmp-serve ||
  fail "tramelon-snmp: /etc/default/tramelon-snmp-serve is not a conffile"
pass "files"

# The programs run from the unpacked tree and say their version.
for program in tramelon-nms tramelon-snmp tramelon-devsim; do
  out=$("$root/usr/bin/$program" --version 2>&1)
  [ "$out" = "$program $version" ] || fail "$program --version said: $out"
  "$root/usr/bin/$program" --help | grep -q -- --version || fail "$program --help does not list --version"
done
pass "--version and --help"

# Manual pages render, and man has nothing to say about them.
for page in man1/tramelon-nms.1 man1/tramelon-snmp.1 man1/tramelon-devsim.1 man5/nms.ini.5; do
  file=$root/usr/share/man/$page.gz
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >"$work/page.txt")
  [ -z "$warnings" ] || fail "$page: $warnings"
  grep -q '^NAME' "$work/page.txt" && grep -q '^SYNOPSIS\|^DESCRIPTION' "$work/page.txt" || fail "$page did not render"
done
# Every subcommand and option the program's help names is in its manual page.
snmp_help=$("$root/usr/bin/tramelon-snmp" --help; "$root/usr/bin/tramelon-snmp" status --help)
MANWIDTH=200 man -l "$root/usr/share/man/man1/tramelon-snmp.1.gz" 2>/dev/null >"$work/snmp-page.txt"
for word in $(echo "$snmp_help" | grep -o -- '--[a-z-]*' | sort -u) get set probe status serve; do
  grep -q -- "$word" "$work/snmp-page.txt" || fail "tramelon-snmp(1) does not mention $word"
done
for program in tramelon-nms tramelon-devsim; do
  MANWIDTH=200 man -l "$root/usr/share/man/man1/$program.1.gz" 2>/dev/null >"$work/$program-page.txt"
  for word in $("$root/usr/bin/$program" --help | grep -o -- '--[a-z-]*' | sort -u); do
    grep -q -- "$word" "$work/$program-page.txt" || fail "$program(1) does not mention $word"
  done
done
pass "manual pages"

# The service: systemd's own checks, on the unit as unpacked. verify needs the system's units
# beside it (the targets it orders against) and finds the program and the manual pages it names.
unit=$root/lib/systemd/system/tramelon-snmp-serve.service
verify_root=$work/verify-root
mkdir -p "$verify_root/usr/lib/systemd" "$verify_root/usr/bin"
ln -s usr/lib "$verify_root/lib"
cp -a /lib/systemd/system "$verify_root/usr/lib/systemd/system"
cp "$unit" "$verify_root/usr/lib/systemd/system/"
cp "$root/usr/bin/tramelon-snmp" "$verify_root/usr/bin/"
if out=$(MANPATH=$root/usr/share/man systemd-analyze verify --root="$verify_root" \
  "$verify_root/usr/lib/systemd/system/tramelon-snmp-serve.service" 2>&1) && [ -z "$out" ]; then
  pass "systemd-analyze verify"
else
  fail "systemd-analyze verify: $out"
fi
# Hardened: systemd rates the unit's exposure; above "OK" (5.0) someone took the hardening away.
security=$(systemd-analyze security --offline=true --root="$root" --threshold=50 "$unit" 2>&1)
status=$?
echo "$security" | grep 'Overall exposure'
[ $status -eq 0 ] || fail "systemd-analyze security: $(echo "$security" | grep -i 'exposure\|error')"
grep -q '^ExecStart=/usr/bin/tramelon-snmp serve ' "$unit" || fail "the unit does not run tramelon-snmp serve"

# Desktop entry and AppStream data.
out=$(desktop-file-validate "$root/usr/share/applications/tramelon-nms.desktop" 2>&1)
[ -z "$out" ] && pass "desktop-file-validate" || fail "desktop-file-validate: $out"
metainfo=$root/usr/share/metainfo/com.korvalin.TramelonNMS.metainfo.xml
if out=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1); then
  pass "appstreamcli validate"
else
  fail "appstreamcli validate: $out"
fi
grep -q "<release version=\"$version\"" "$metainfo" || fail "AppStream release is not $version"

# bash completion, with the two helpers bash-completion provides reduced to what it needs here.
completion=$root/usr/share/bash-completion/completions/tramelon-snmp
complete_words() {
  bash -c '
    _init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
    _filedir() { COMPREPLY=("FILES:$1"); }
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _tramelon_snmp
    echo "${COMPREPLY[*]}"' _ "$completion" "$@"
}
while IFS='|' read -r line expected; do
  read -r -a words <<<"$line"
  [ "${line: -1}" = " " ] && words+=("")
  got=$(complete_words "${words[@]}")
  [ "$got" = "$expected" ] || fail "completion of '$line': '$got', not '$expected'"
done <<'EOF'
tramelon-snmp s|set status serve
tramelon-snmp --database |FILES:ini
tramelon-snmp status --format |text json prometheus
tramelon-snmp status --f|--format
tramelon-snmp serve --l|--local --listen
tramelon-snmp --port 161 p|probe
tramelon-snmp get |
tramelon-snmp --t|
tramelon-snmp a|ack
tramelon-snmp maintenance --c|--clear
tramelon-snmp maintenance 2E:8B:F2:00:00:01 --until |
tramelon-snmp status --i|--interval --ignore-acknowledged
tramelon-snmp d|discover
tramelon-snmp --local 127.0.0.1 discover 192.0.2.0/24 mossgate --e|--enrol
tramelon-snmp list --format |csv json
tramelon-snmp list --f|--format
EOF
pass "bash completion"

# lintian: no errors; the warnings are printed for the record.
lintian --tag-display-limit 0 "$(deb tramelon-nms)" "$(deb tramelon-snmp)" "$(deb tramelon-devsim)" >"$work/lintian.txt" 2>&1
cat "$work/lintian.txt"
if grep -q '^E:' "$work/lintian.txt"; then
  fail "lintian reports errors"
else
  pass "lintian: no errors"
fi

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "all package checks passed"
