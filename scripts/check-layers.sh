#!/usr/bin/env bash
# Fails when a folder includes a header from a folder above it. Usage: check-layers.sh [ROOT]
# Each folder may include only the folders listed for it (itself included); see docs/architecture.md.
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2

# Layers from the bottom up. store sits under snmp: the catalogue maps device parameters onto the
# element record's keys, and the record never needs the protocol.
declare -A allowed=(
  [src/platform]="platform"
  [src/store]="platform store"
  [src/snmp]="platform store snmp"
  [src/fleet]="platform store snmp fleet"
  [src/station]="platform store snmp fleet station"
  [src/provisioning]="platform store snmp fleet station provisioning"
  [src/measurement]="platform store snmp fleet station measurement"
  [src/widgets]="platform store snmp fleet station provisioning measurement widgets"
  [src/dialogs]="platform store snmp fleet station provisioning measurement widgets dialogs"
  [src/diagnostics]="platform store snmp fleet station provisioning measurement widgets diagnostics"
  [src/mainwindow]="platform store snmp fleet station provisioning measurement widgets dialogs diagnostics mainwindow"
  [src/app]="platform store snmp fleet station provisioning measurement widgets dialogs diagnostics mainwindow"
  [tools]="platform store snmp fleet station provisioning measurement"
)
# Folders of src/ a path in an #include can name.
known="platform store snmp fleet station provisioning measurement widgets dialogs diagnostics mainwindow app"

status=0
checked=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    lineno=0
    while IFS= read -r line; do
      lineno=$((lineno + 1))
      [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]([A-Za-z0-9_]+)/ ]] || continue
      target="${BASH_REMATCH[1]}"
      [[ " $known " == *" $target "* ]] || continue # Qt's and the system's own folders
      if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
        echo "layering: $file:$lineno includes $target/ (${folder#src/} may include: ${allowed[$folder]})"
        status=1
      fi
    done <"$file"
  done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' \) -print0)
done
for dir in src/*/; do
  name=$(basename "$dir")
  [ -n "${allowed[src/$name]+set}" ] || [ "$name" = resources ] \
    || echo "layering: note: src/$name/ has no place in the layers yet; add it to $0 and docs/architecture.md"
done
if [ "$checked" -eq 0 ]; then
  echo "layering: no sources found under $root"
  exit 2
fi
[ "$status" -eq 0 ] && echo "layering: $checked files, no include reaches upward"
exit "$status"
