#!/usr/bin/env bash
# Throughput of the FTP control (download and upload) against the curl command-line tool,
# side by side in one run, on the pyftpdlib test server at 127.0.0.1.
#
# Each repetition runs both tools back to back on the same file, alternating which goes
# first; each run is timed from outside as a whole process (start-up, connect, login,
# transfer, quit), the same way for both. Prints every run, the median throughput of each
# side and the ratios control / curl (target: 0.95 or more both ways). Files live in
# /dev/shm when there is one, so that disk write-back does not drown the figures.
#
#   bench/ftp/run_bench.sh              # 256 MiB, 7 repetitions
#   SIZE_MIB=64 REPS=3 BENCH_DIR=/tmp bench/ftp/run_bench.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR=${BUILD_DIR:-build}
SIZE_MIB=${SIZE_MIB:-256}
REPS=${REPS:-7}
PY=/usr/bin/python3  # Debian's, the one with pyftpdlib

cmake --build "$BUILD_DIR" --target ftp_bench >/dev/null
DRIVER=$BUILD_DIR/bench/ftp/ftp_bench

base=${BENCH_DIR:-/dev/shm}
[[ -d "$base" && -w "$base" ]] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/ftpbench.XXXXXX")
server_pid=""
cleanup() {
    if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root" "$work/local"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom >"$work/root/big.bin"
cp "$work/root/big.bin" "$work/local/up.bin"

"$PY" tests/servers/ftp_server.py --root "$work/root" --user bench --password benchpw \
    --max-seconds 3600 >"$work/server.out" 2>"$work/server.err" </dev/null &
server_pid=$!
port=""
for _ in $(seq 100); do
    port=$(awk '/^PORT /{print $2; exit}' "$work/server.out")
    [[ -n "$port" ]] && break
    sleep 0.1
done
[[ -n "$port" ]] || { echo "test server did not start" >&2; cat "$work/server.err" >&2; exit 1; }

url="ftp://bench:benchpw@127.0.0.1:$port"
results="$work/results.txt"

# Wall-clock seconds of one command; fails the benchmark when the command fails.
timed() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}

run() {  # side direction
    local side=$1 dir=$2 t
    case "$side/$dir" in
        control/download) t=$(timed "$DRIVER" download "$port" bench benchpw /big.bin "$work/dl-control.bin") ;;
        curl/download) t=$(timed curl -sS -o "$work/dl-curl.bin" "$url/big.bin") ;;
        control/upload) t=$(timed "$DRIVER" upload "$port" bench benchpw /up-control.bin "$work/local/up.bin") ;;
        curl/upload) t=$(timed curl -sS -T "$work/local/up.bin" "$url/up-curl.bin") ;;
    esac
    echo "$side $dir $t" >>"$results"
    printf '  %-7s %-8s %7.3f s\n' "$side" "$dir" "$t"
}

echo "File: $SIZE_MIB MiB in $base, $REPS repetitions, server pyftpdlib on 127.0.0.1:$port"
for rep in $(seq "$REPS"); do
    echo "Repetition $rep"
    for dir in download upload; do
        if ((rep % 2)); then run control "$dir"; run curl "$dir"; else run curl "$dir"; run control "$dir"; fi
    done
done

# Every copy must be complete and identical, or the figures mean nothing.
for f in "$work/dl-control.bin" "$work/dl-curl.bin" "$work/root/up-control.bin" "$work/root/up-curl.bin"; do
    cmp -s "$f" "$work/root/big.bin" || { echo "MISMATCH: $f" >&2; exit 1; }
done

"$PY" - "$results" "$SIZE_MIB" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
mib = float(sys.argv[2])
def rates(side, direction):
    return [mib / float(t) for s, d, t in rows if s == side and d == direction]
# Loopback runs on a shared machine vary a lot from one repetition to the next: the median
# shows the typical run, the best shows what each side can do when nothing disturbs it.
print()
print("%-9s %14s %14s %8s   %14s %14s %8s" % ("", "control median", "curl median", "ratio",
                                              "control best", "curl best", "ratio"))
for direction in ("download", "upload"):
    c, k = rates("control", direction), rates("curl", direction)
    cm, km, cb, kb = statistics.median(c), statistics.median(k), max(c), max(k)
    print("%-9s %14.1f %14.1f %8.3f   %14.1f %14.1f %8.3f" % (direction, cm, km, cm / km,
                                                              cb, kb, cb / kb))
EOF
