#!/usr/bin/env bash
# Builds the station and opens it on a demo database of simulated devices on loopback.
# The simulator runs on unprivileged ports and stops when the station closes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja "${launcher[@]}" >/dev/null
cmake --build build --parallel "${TRAMELON_JOBS:-$(nproc)}" --target tramelon-nms tramelon-devsim tramelon-snmp

snmp_port=${TRAMELON_DEMO_SNMP_PORT:-16161}
delay_port=${TRAMELON_DEMO_DELAY_PORT:-12978}
# Traps on an unprivileged port: the simulator sends there, the station listens there.
trap_port=${TRAMELON_DEMO_TRAP_PORT:-16162}
demo_dir="${XDG_DATA_HOME:-$HOME/.local/share}/tramelon-demo"
mkdir -p "$demo_dir/config/Korvalin"

# Each device: role, address, the values both the simulator and the database start from, and
# optionally what only the simulator knows: its faults, or "absent" for a device that is enrolled
# but does not answer. TX-VALLEY has lost its audio; TX-ISLAND is switched off.
devices=(
  "encoder 127.0.0.11 name=STUDIO-A,input=1,type=0,tx=1,multi=239.10.0.11,mask=255.0.0.0,gw=127.0.0.254,ver=4.12,sn=EN240011"
  "encoder 127.0.0.12 name=STUDIO-B,input=0,type=1,tx=0,remote=127.0.0.21,multi=239.10.0.12,mask=255.0.0.0,gw=127.0.0.254,ver=4.12,sn=EN240012"
  "decoder 127.0.0.21 name=TX-HILLTOP,type=0,multi=239.10.0.11,att=231,buf=12,sdl=37,sdt=43,sdm=0,sfn=1,llo=0,mask=255.0.0.0,gw=127.0.0.254,ver=4.12,sn=DE240021"
  "decoder 127.0.0.22 name=TX-VALLEY,type=0,multi=239.10.0.11,att=205,buf=8,sdl=60,sdt=120,sdm=1,sfn=0,llo=0,mask=255.0.0.0,gw=127.0.0.254,ver=4.12,sn=DE240022 audiostop=1"
  "decoder 127.0.0.23 name=TX-COAST,type=1,multi=239.10.0.12,att=255,buf=20,sdl=37,sdt=43,sdm=0,sfn=0,llo=1,mask=255.0.0.0,gw=127.0.0.254,ver=4.12,sn=DE240023"
  "decoder 127.0.0.24 name=TX-ISLAND,type=0,multi=239.10.0.11,att=220,buf=10,sdl=37,sdt=43,sdm=0,sfn=0,llo=0,mask=255.0.0.0,gw=127.0.0.254,ver=4.12,sn=DE240024 absent"
)

sim_args=()
present=0
for d in "${devices[@]}"; do
  read -r role addr values extra <<<"$d"
  [ "${extra:-}" = absent ] && continue
  sim_args+=("$role@$addr,$values${extra:+,$extra}")
  present=$((present + 1))
done

ready_log="$demo_dir/devsim.log"
./build/tools/devsim/tramelon-devsim --snmp-port "$snmp_port" --delay-port "$delay_port" --trap-port "$trap_port" "${sim_args[@]}" >"$ready_log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT

for _ in $(seq 50); do
  [ "$(grep -c '^ready ' "$ready_log" || true)" -ge "$present" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$ready_log" >&2; exit 1; }
  sleep 0.1
done

# The database, written directly in the form enrolment leaves it: one section per device.
db="$demo_dir/nms.ini"
: >"$db"
chmod 600 "$db" # it holds the devices' read-write communities
for d in "${devices[@]}"; do
  read -r role addr values extra <<<"$d"
  mac=$(awk -v a="$addr" '$1 == "ready" && $3 == a { print $4 }' "$ready_log")
  # An absent device gets the MAC the simulator would give it: 2E:8B:F2 and its address's last three bytes.
  [ "${extra:-}" = absent ] && mac=$(IFS=. read -r _ b c d <<<"$addr"; printf '2E:8B:F2:%02X:%02X:%02X' "$b" "$c" "$d")
  [ -n "$mac" ] || { echo "run-demo: the simulator did not start $addr" >&2; cat "$ready_log" >&2; exit 1; }
  {
    echo "[${mac//:/}]"
    IFS=, read -ra pairs <<<"$values"
    for kv in "${pairs[@]}"; do
      k=${kv%%=*}; v=${kv#*=}
      [ "$k" = name ] && v=$(printf '%-16.16s' "${v^^}")
      echo "${k^^}=$v"
    done
    echo "IP=$addr"
    echo "ROLE=$([ "$role" = encoder ] && echo 1 || echo 2)"
    echo "SNMPIP=$addr"
    echo "SNMPRO=mossgate"
    echo "SNMPRW=wrenfold"
    # The agent's settings as enrolment reads them from the simulator: its mask, gateway and DNS
    # in force, and no trap destination yet (the agent settings' "This station" button sets one).
    echo "SNMPNM=255.0.0.0"
    echo "SNMPGW=${addr%.*}.254"
    echo "SNMPDN=${addr%.*}.254"
    echo "SNMPTR=0.0.0.0"
  } >>"$db"
done

# The demo keeps its own settings, talking from the loopback interface; the operator's own stay untouched.
settings="$demo_dir/config/Korvalin/Korvalin.ini"
[ -f "$settings" ] || printf '[Tramelon%%20SNMP]\nNMS%%20IP%%20Address=127.0.0.1\n' >"$settings"
# The fleet monitor polls every 3 s here (10 s by default), so the states show within seconds.
grep -q '^Monitor%20Interval=' "$settings" || sed -i 's/^\[Tramelon%20SNMP\]$/&\nMonitor%20Interval=3/' "$settings"

echo "Simulated devices:"; sed 's/^/  /' "$ready_log"
echo "Database: $db"
echo "Event log: $demo_dir/state/tramelon-nms/events.jsonl"
# The same devices again, for a newcomer who stopped them to watch the states change.
restart="$demo_dir/start-devices.sh"
{
  echo '#!/bin/sh'
  printf 'exec %q' "$PWD/build/tools/devsim/tramelon-devsim"
  printf ' %q' --snmp-port "$snmp_port" --delay-port "$delay_port" --trap-port "$trap_port" "${sim_args[@]}"
  echo
} >"$restart"
chmod 755 "$restart"
echo "To watch the monitor: 'kill $sim_pid' stops every device (all DOWN within two polls);"
echo "'$restart' starts them again."
XDG_CONFIG_HOME="$demo_dir/config" XDG_STATE_HOME="$demo_dir/state" ./build/src/tramelon-nms --database "$db" \
  --snmp-port "$snmp_port" --delay-port "$delay_port" --trap-port "$trap_port" "$@"
