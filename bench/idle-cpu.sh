#!/bin/bash
# CPU time a running Orlune spends per minute while nobody touches the desktop, against the
# floor of an idle X client on the same private server (Xvfb and openbox), with the machine's
# load. Every thread counts (/proc/PID/task/*/schedstat, nanoseconds on the CPU).
#
#   bench/idle-cpu.sh [-s SECONDS] [-m] [-c SETTINGS.conf] PROGRAM...
#
#   -s SECONDS   how long each program is watched (default 60)
#   -m           keep the pointer moving (xdotool, about 50 moves a second) instead of still
#   -c FILE      start with these settings (a copy of an Orlune .conf file); default: none
#   PROGRAM      one or more builds of orlune, each measured on a fresh desktop in turn
#
# Needs Xvfb, openbox, xclip and xdotool. Uses temporary XDG folders; the real home folder
# and display are never touched; everything started is stopped and removed at the end.
set -euo pipefail

seconds=60
moving=0
settings=""
while getopts "s:mc:" option; do
    case $option in
    s) seconds=$OPTARG ;;
    m) moving=1 ;;
    c) settings=$(realpath "$OPTARG") ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '2,15p' "$0"; exit 2; }
for tool in Xvfb openbox xclip xdotool; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

started=()
work=""
stop_all() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
    started=()
    [ -n "$work" ] && rm -rf "$work"
    work=""
}
trap stop_all EXIT

# Nanoseconds on the CPU of each thread of a process, one "tid ns" line each.
thread_ns() {
    local task ns
    for task in /proc/"$1"/task/*; do
        read -r ns _ < "$task/schedstat" 2>/dev/null || continue
        echo "${task##*/} $ns"
    done
}

# CPU spent between two snapshots: threads seen in both count their difference, threads
# born in between all of theirs (a thread that ended in between is lost, with its share).
spent_ns() {
    awk 'NR == FNR { before[$1] = $2; next } { total += $2 - ($1 in before ? before[$1] : 0) } END { printf "%d", total }' "$1" "$2"
}

per_minute() { awk -v ns="$1" -v s="$2" 'BEGIN { printf "%.4f", ns / 1e9 * 60 / s }'; }

wait_for() {
    local i
    for i in $(seq 1 200); do
        if eval "$1"; then return 0; fi
        sleep 0.1
    done
    echo "timed out: $1" >&2
    return 1
}

measure() {
    local program=$1
    work=$(mktemp -d)
    mkdir -p "$work"/{home,config,data,cache,run}
    chmod 700 "$work/run"
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
        XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb
    if [ -n "$settings" ]; then
        mkdir -p "$XDG_CONFIG_HOME/BrimvaleOrlune"
        cp "$settings" "$XDG_CONFIG_HOME/BrimvaleOrlune/"
    fi
    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    export DISPLAY=":$n"
    Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    started+=("$xvfb")
    wait_for "[ -e /tmp/.X11-unix/X$n ]"
    openbox >/dev/null 2>&1 &
    started+=($!)
    # The floor: a client that holds a selection and waits, as an idle X client does.
    echo floor | xclip -quiet -selection secondary -i >/dev/null 2>&1 &
    local floor=$!
    started+=("$floor")
    xdotool mousemove 640 400
    "$program" >"$work/orlune.log" 2>&1 &
    local app=$!
    started+=("$app")
    wait_for "grep -q ' started' '$work/orlune.log'"
    sleep 5
    local mover=""
    if [ "$moving" = 1 ]; then
        # Through the synthetic pointer device, as a hand moves it (a warp reports no motion).
        (while :; do
            for step in 3 -3; do
                for _ in $(seq 25); do xdotool mousemove_relative -- "$step" 0; sleep 0.02; done
            done
        done) >/dev/null 2>&1 &
        mover=$!
        started+=("$mover")
        sleep 1
    fi
    local t0 load0 t1 load1
    read -r load0 _ < /proc/loadavg
    local p
    for p in app floor xvfb; do thread_ns "${!p}" > "$work/$p.0"; done
    t0=$(date +%s.%N)
    sleep "$seconds"
    for p in app floor xvfb; do thread_ns "${!p}" > "$work/$p.1"; done
    t1=$(date +%s.%N)
    read -r load1 _ < /proc/loadavg
    local wall
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
    local a f x
    a=$(per_minute "$(spent_ns "$work/app.0" "$work/app.1")" "$wall")
    f=$(per_minute "$(spent_ns "$work/floor.0" "$work/floor.1")" "$wall")
    x=$(per_minute "$(spent_ns "$work/xvfb.0" "$work/xvfb.1")" "$wall")
    printf '%s\n  watched %s s%s; load %s -> %s (%s cores)\n' "$program" "$wall" \
        "$([ "$moving" = 1 ] && echo ', pointer moving' || echo ', nothing moving')" "$load0" "$load1" "$(nproc)"
    printf '  orlune      %s s CPU per minute\n' "$a"
    printf '  floor       %s s CPU per minute (idle X client)\n' "$f"
    printf '  Xvfb        %s s CPU per minute\n' "$x"
    awk -v a="$a" -v f="$f" 'BEGIN { printf "  over floor  %.4f s per minute", a - f; if (f > 0) printf ", ratio %.1f", a / f; print "" }'
    stop_all
}

for program in "$@"; do
    measure "$(realpath "$program")"
done
