#!/usr/bin/env bash
# The README's console screenshots: the station against 1,000 simulated devices in ten sites on
# loopback (127.0.155.x - 127.0.158.x), a site in maintenance, acknowledged problems, a filter,
# and the desktop notification shown by a real notification daemon (dunst) on a private session
# bus, all on a private X display. Needs Xvfb, dbus-daemon, dunst, xdotool and ImageMagick.
#   scripts/readme-screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-docs/screenshots}")
display=${TRAMELON_SHOT_DISPLAY:-:98}
snmp_port=16455
delay_port=16456 # the simulator runs no delay responder (--delay-port 0): the monitor never asks it
trap_port=19173
mkdir -p "$out"
work=$(mktemp -d /tmp/tramelon-shots.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

sites=(NORTH SOUTH EAST WEST RIDGE COAST VALLEY HARBOUR FOREST MOOR)
# Device i (0..999): site i/100, address 127.0.(155 + i/250).(1 + i%250).
address() { echo "127.0.$((155 + $1 / 250)).$((1 + $1 % 250))"; }
mac() { IFS=. read -r _ b c d <<<"$(address "$1")"; printf '2E:8B:F2:%02X:%02X:%02X' "$b" "$c" "$d"; }
name() { printf 'TX-%s-%03d' "${sites[$(($1 / 100))]}" "$(($1 % 100 + 1))"; }
# HARBOUR (700..799) lost its mains: two of its devices do not answer (the others have batteries).
# Six more elsewhere are switched off, five have lost their audio.
down() { (($1 >= 700 && $1 < 702)) || [[ " 12 140 233 318 405 512 " == *" $1 "* ]]; }
audiolost() { [[ " 57 288 433 690 877 " == *" $1 "* ]]; }

values="type=0,multi=239.10.0.11,att=231,buf=12,sdl=37,sdt=43,sdm=0,sfn=0,llo=0,mask=255.0.0.0,gw=127.0.0.254,ver=4.12"
config="$work/devices.conf"
db="$work/nms.ini"
: >"$config"
: >"$db"
chmod 600 "$db" # it holds the communities
present=0
for i in $(seq 0 999); do
  addr=$(address "$i")
  if ! down "$i"; then
    extra=""
    audiolost "$i" && extra=",audiostop=1"
    echo "decoder@$addr,name=$(name "$i"),$values,sn=DE$(printf '%06d' "$i")$extra" >>"$config"
    present=$((present + 1))
  fi
  {
    echo "[$(mac "$i" | tr -d :)]"
    printf 'NAME=%-16.16s\n' "$(name "$i")"
    IFS=, read -ra pairs <<<"$values"
    for kv in "${pairs[@]}"; do echo "${kv%%=*}=${kv#*=}" | sed 's/^[a-z]*/\U&/'; done
    echo "SN=DE$(printf '%06d' "$i")"
    echo "IP=$addr"
    echo "ROLE=2"
    echo "SNMPIP=$addr"
    echo "SNMPRO=mossgate"
    echo "SNMPRW=wrenfold"
    echo "SNMPNM=255.0.0.0"
    echo "SNMPGW=127.0.0.254"
    echo "SNMPDN=127.0.0.254"
    echo "SNMPTR=0.0.0.0"
    echo "GROUP=Site ${sites[$((i / 100))]^}"
  } >>"$db"
done
# Site names as an operator writes them: "Site Harbour".
sed -i 's/^GROUP=Site \(.\)\(.*\)$/GROUP=Site \1\L\2/' "$db"

export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/Korvalin" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Tramelon%%20SNMP]\nNMS%%20IP%%20Address=127.0.0.1\nMonitor%%20Interval=3\nEULA1=1\n' >"$XDG_CONFIG_HOME/Korvalin/Korvalin.ini"

"$build/tools/devsim/tramelon-devsim" --snmp-port "$snmp_port" --delay-port 0 --trap-port "$trap_port" \
  --config "$config" >"$work/devsim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ "$(grep -c '^ready ' "$work/devsim.log" || true)" -ge "$present" ] && break
  sleep 0.2
done
[ "$(grep -c '^ready ' "$work/devsim.log")" -ge "$present" ] || { tail "$work/devsim.log" >&2; exit 1; }

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-address=3 3>"$work/bus" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
cat >"$work/dunstrc" <<'EOF'
[global]
origin = top-right
offset = 12x44
width = 380
font = DejaVu Sans 10
frame_width = 2
[urgency_critical]
background = "#fdf6f6"
foreground = "#202020"
frame_color = "#c03030"
timeout = 0
EOF
dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
pids+=($!)

tool="$build/tools/snmp/tramelon-snmp"
# Before the station starts: Site Harbour in maintenance for three hours, one switched-off
# device elsewhere acknowledged.
"$tool" maintenance --database "$db" --group "Site Harbour" --for 3h "mains cut, generator on the way" >/dev/null
"$tool" ack --database "$db" "$(mac 405)" "mast climbed tomorrow, Jo" >/dev/null

"$build/src/tramelon-nms" --database "$db" --snmp-port "$snmp_port" --delay-port "$delay_port" \
  --trap-port "$trap_port" >"$work/nms.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name 'Tramelon SNMP NMS' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { cat "$work/nms.log" >&2; exit 1; }
xdotool windowmove "$window" 0 0 windowsize "$window" 1280 800
# Rounds enough for the audio to count as lost, then one of those acknowledged from a shell.
sleep 14
"$tool" ack --database "$db" "$(mac 288)" "studio feed off for the match, back 18:00" >/dev/null
sleep 3

shot() {
  import -window root "$out/$1.png"
  echo "saved $out/$1.png"
}
# The problems dock scrolled to the problems seen to and to its last column: who saw to them.
xdotool mousemove 590 750 click --repeat 3 --delay 50 1
xdotool mousemove 572 764 click --repeat 4 --delay 50 1
sleep 0.5
shot console-fleet

# The find box: the sites holding matches open, the count beside the box.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+f
sleep 0.5
xdotool type --window "$window" --delay 60 "harbour"
sleep 1.5
shot console-filter
