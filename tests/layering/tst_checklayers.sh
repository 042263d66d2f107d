#!/usr/bin/env bash
# The layering check itself, against small planted trees: one row per case, each tree holding a
# single file with a single include. A row names the file, its include and whether the check passes.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
row() { # name file include expected-exit
  local name=$1 file=$2 include=$3 expected=$4 tree="$work/$1"
  mkdir -p "$tree/$(dirname "$file")"
  printf '#pragma once\n\n%s\n\nint planted();\n' "$include" >"$tree/$file"
  local output rc
  output=$("$check" "$tree" 2>&1)
  rc=$?
  if [ "$rc" -ne "$expected" ]; then
    echo "FAIL $name: exit $rc, expected $expected"; echo "$output" | sed 's/^/    /'
    failures=$((failures + 1)); return
  fi
  # A refusal names the file and line, so the developer can go straight to it.
  if [ "$expected" -eq 1 ] && ! grep -q "^layering: $file:3 includes " <<<"$output"; then
    echo "FAIL $name: refusal does not name $file:3"; echo "$output" | sed 's/^/    /'
    failures=$((failures + 1)); return
  fi
  echo "PASS $name"
}

row snmp_includes_station      src/snmp/planted.h        '#include "station/station.h"'            1
row store_includes_snmp        src/store/planted.h       '#include "snmp/catalogue.h"'             1
row platform_includes_store    src/platform/planted.cpp  '#include "store/inistore.h"'             1
row station_includes_window    src/station/planted.cpp   '#include "mainwindow/mainwindow.h"'      1
row station_includes_dialogs   src/station/planted.h     '#include "dialogs/dialogs.h"'            1
row dialogs_includes_mainwindow src/dialogs/planted.cpp  '#include "mainwindow/mainwindow.h"'      1
row dialogs_includes_diagnostics src/dialogs/planted.cpp '#include "diagnostics/frmadjust.h"'      1
row diagnostics_includes_dialogs src/diagnostics/planted.h '#include "dialogs/frmaddnewsnmp.h"'    1
row widgets_includes_window    src/widgets/planted.h     '#include "mainwindow/propertiespanel.h"' 1
row station_includes_widgets   src/station/planted.cpp   '#include "widgets/valuescrollbar.h"'     1
row tool_includes_window       tools/snmp/planted.cpp    '#include "diagnostics/diagnostics.h"'    1
row angle_brackets_count_too   src/snmp/planted.cpp      '#include <station/elementprobe.h>'       1
row spaced_directive           src/store/planted.cpp     '  #  include "station/station.h"'        1
row fleet_includes_station     src/fleet/planted.cpp     '#include "station/station.h"'            1
row station_includes_provisioning src/station/planted.h   '#include "provisioning/pushplan.h"'      1
row provisioning_includes_measurement src/provisioning/planted.cpp '#include "measurement/delaysession.h"' 1
row measurement_includes_provisioning src/measurement/planted.h '#include "provisioning/panelrules.h"' 1
row fleet_includes_measurement src/fleet/planted.cpp     '#include "measurement/statisticsplan.h"' 1
row measurement_includes_station src/measurement/planted.cpp '#include "station/station.h"'        0
row provisioning_includes_fleet src/provisioning/planted.cpp '#include "fleet/eventlog.h"'         0
row snmp_includes_store        src/snmp/planted.cpp      '#include "store/elementrecord.h"'        0
row station_includes_snmp      src/station/planted.cpp   '#include "snmp/snmpengine.h"'            0
row diagnostics_includes_widgets src/diagnostics/planted.cpp '#include "widgets/valuescrollbar.h"' 0
row mainwindow_includes_dialogs src/mainwindow/planted.cpp '#include "dialogs/dialogs.h"'          0
row tool_includes_station      tools/snmp/planted.cpp    '#include "provisioning/elementprobe.h"'       0
row qt_header_ignored          src/platform/planted.cpp  '#include <QtCore/QString>'               0
row own_folder                 src/platform/planted.cpp  '#include "platform/timing.h"'            0
row commented_out_include      src/snmp/planted.cpp      '// #include "station/station.h"'         0

# No sources at all is a wrong root, never a pass.
mkdir -p "$work/empty"
if "$check" "$work/empty" >/dev/null 2>&1; then
  echo "FAIL empty_tree: passed"; failures=$((failures + 1))
else
  echo "PASS empty_tree"
fi

[ "$failures" -eq 0 ]
