#!/bin/sh
# Bounded sipp load runs against the harness's stack instance on 127.0.0.1 (not part of the
# test suite). Usage: run_load.sh <build dir> [quick] [tcp]
#   uac_call.xml at 20, 50 and 100 calls/s with 1000, 3000 and 6000 calls (about 60 s each),
#   OPTIONS at 500 requests/s for 20 s, and a burst of 200 OPTIONS in one second.
#   "tcp" instead: uac_call.xml over one TCP connection (sipp -t t1) at 20 calls/s with 1000
#   calls.
# Each run prints sipp's failed calls and retransmissions, INVITE->200 latency percentiles
# and, after 40 s idle, what the server reports (event-list overflows, live calls, RSS,
# wake-ups per minute). "quick" divides the call counts by 10 and idles 5 s.
set -eu
build=${1:?build directory}
shift
quick= transport=udp
for option in "$@"; do
    case $option in
        quick) quick=quick ;;
        tcp) transport=tcp ;;
        *) echo "run_load.sh: unknown option $option" >&2; exit 2 ;;
    esac
done
sipp_transport=u1
if [ "$transport" = tcp ]; then sipp_transport=t1; fi
here=$(cd "$(dirname "$0")/.." && pwd)
server="$build/tests/wire/udp/udp_load_server"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
idle=40
scale=1
if [ "$quick" = quick ]; then idle=5; scale=10; fi

run() { # name scenario rate calls
    name=$1 scenario=$2 rate=$3 calls=$(( $4 / scale ))
    [ "$calls" -gt 0 ] || calls=1
    mkfifo "$work/$name.in"
    "$server" "$idle" "$transport" < "$work/$name.in" > "$work/$name.server" &
    server_pid=$!
    exec 3> "$work/$name.in"
    while ! grep -q '^port ' "$work/$name.server" 2>/dev/null; do sleep 0.1; done
    port=$(sed -n 's/^port //p' "$work/$name.server")
    (cd "$work" && sipp 127.0.0.1:"$port" -sf "$here/$scenario" -t "$sipp_transport" -i 127.0.0.1 -r "$rate" -m "$calls" \
        -l 2000 -bg -trace_stat -stf "$name.csv" -trace_rtt -rtt_freq 1 -nostdin > /dev/null 2>&1) || true
    sipp_pid=$(pgrep -n -f "sipp 127.0.0.1:$port" || true)
    while [ -n "$sipp_pid" ] && kill -0 "$sipp_pid" 2>/dev/null; do sleep 0.5; done
    exec 3>&-
    wait "$server_pid" || true
    echo "== $name: $scenario over $transport at $rate/s, $calls calls"
    awk -F';' 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i }
               END { print "failed calls: " $col["FailedCall(C)"] ", retransmissions: " $col["Retransmissions(C)"] }' \
        "$work/$name.csv"
    if ls "$work"/*_rtt.csv > /dev/null 2>&1; then
        # Columns of the file: Date_ms;response_time_ms;rtd_no.
        cat "$work"/*_rtt.csv | awk -F';' 'NR > 1 && $2 != "" { print $2 }' | sort -n > "$work/$name.rtt"
        awk 'function at(p,  i) { i = int(NR * p) + 1; if (i > NR) i = NR; return v[i] }
             { v[NR] = $1 }
             END { if (NR) printf "INVITE->200 ms: p50 %s p90 %s p99 %s max %s\n", at(0.5), at(0.9), at(0.99), v[NR] }' \
            "$work/$name.rtt"
        rm -f "$work"/*_rtt.csv
    fi
    grep -v '^port ' "$work/$name.server"
}

if [ "$transport" = tcp ]; then
    run tcp_calls20 uac_call.xml 20 1000
    exit 0
fi
run calls20 uac_call.xml 20 1000
run calls50 uac_call.xml 50 3000
run calls100 uac_call.xml 100 6000
run options500 options.xml 500 10000
run burst200 options.xml 200 200
