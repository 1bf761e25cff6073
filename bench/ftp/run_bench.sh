#!/usr/bin/env bash
# Throughput of the FTP control (download and upload) against the curl command-line tool,
# side by side in one run, on the pyftpdlib test server at 127.0.0.1: plain FTP, then FTPS
# (explicit TLS required on control and data, a certificate made here for 127.0.0.1). Both
# sides read the system's trust store once per run, as in real use: the control finds no CA
# for the certificate and checks it by its pin in a known_certs file; curl (--ssl-reqd, and
# like the control TLS 1.2) gets the store with the certificate added (--cacert).
#
# Each repetition runs both tools back to back on the same file, alternating which goes
# first; each run is timed from outside as a whole process (start-up, connect, login,
# transfer, quit), the same way for both. Prints every run, the median throughput of each
# side and the ratios control / curl (target: 0.95 or more both ways). Files live in
# /dev/shm when there is one, so that disk write-back does not drown the figures.
#
#   bench/ftp/run_bench.sh              # 256 MiB, 7 repetitions, FTP then FTPS
#   SIZE_MIB=64 REPS=3 BENCH_DIR=/tmp PROTOCOLS=ftps bench/ftp/run_bench.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR=${BUILD_DIR:-build}
SIZE_MIB=${SIZE_MIB:-256}
REPS=${REPS:-7}
PROTOCOLS=${PROTOCOLS:-ftp ftps}
PY=/usr/bin/python3  # Debian's, the one with pyftpdlib

cmake --build "$BUILD_DIR" --target ftp_bench >/dev/null
DRIVER=$BUILD_DIR/bench/ftp/ftp_bench

base=${BENCH_DIR:-/dev/shm}
[[ -d "$base" && -w "$base" ]] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/ftpbench.XXXXXX")
server_pids=()
cleanup() {
    for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root" "$work/local"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom >"$work/root/big.bin"
cp "$work/root/big.bin" "$work/local/up.bin"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$work/cert.pem" >"$work/trusted.pem" 2>/dev/null || true

# Starts a test server (its name, then extra switches); sets $port.
start_server() {
    "$PY" tests/servers/ftp_server.py --root "$work/root" --user bench --password benchpw \
        --max-seconds 3600 "${@:2}" >"$work/$1.out" 2>"$work/$1.err" </dev/null &
    server_pids+=($!)
    port=""
    for _ in $(seq 100); do
        port=$(awk '/^PORT /{print $2; exit}' "$work/$1.out")
        [[ -n "$port" ]] && break
        sleep 0.1
    done
    [[ -n "$port" ]] || { echo "test server did not start" >&2; cat "$work/$1.err" >&2; exit 1; }
}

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
        control/download) t=$(timed "$DRIVER" download "$port" bench benchpw /big.bin "$work/dl-control.bin" "${tls[@]}") ;;
        curl/download) t=$(timed curl -sS "${curl_tls[@]}" -o "$work/dl-curl.bin" "$url/big.bin") ;;
        control/upload) t=$(timed "$DRIVER" upload "$port" bench benchpw /up-control.bin "$work/local/up.bin" "${tls[@]}") ;;
        curl/upload) t=$(timed curl -sS "${curl_tls[@]}" -T "$work/local/up.bin" "$url/up-curl.bin") ;;
    esac
    echo "$side $dir $t" >>"$results"
    printf '  %-7s %-8s %7.3f s\n' "$side" "$dir" "$t"
}

for protocol in $PROTOCOLS; do
    tls=() curl_tls=()
    if [[ $protocol == ftps ]]; then
        start_server ftps --tls explicit --cert "$work/cert.pem" "$work/key.pem"
        tls=(explicit "$work/known_certs")
        curl_tls=(--ssl-reqd --cacert "$work/trusted.pem" --tls-max 1.2)
    else
        start_server ftp
    fi
    url="ftp://bench:benchpw@127.0.0.1:$port"
    results="$work/results-$protocol.txt"
    echo "$protocol: $SIZE_MIB MiB in $base, $REPS repetitions, pyftpdlib on 127.0.0.1:$port"
    for rep in $(seq "$REPS"); do
        echo "Repetition $rep"
        for dir in download upload; do
            if ((rep % 2)); then run control "$dir"; run curl "$dir"; else run curl "$dir"; run control "$dir"; fi
        done
    done

    # Every copy must be complete and identical, or the figures mean nothing.
    for f in "$work/dl-control.bin" "$work/dl-curl.bin" "$work/root/up-control.bin" "$work/root/up-curl.bin"; do
        cmp -s "$f" "$work/root/big.bin" || { echo "MISMATCH: $f" >&2; exit 1; }
        rm "$f"
    done

    "$PY" - "$results" "$SIZE_MIB" "$protocol" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
mib = float(sys.argv[2])
def rates(side, direction):
    return [mib / float(t) for s, d, t in rows if s == side and d == direction]
# Loopback runs on a shared machine vary a lot from one repetition to the next: the median
# shows the typical run, the best what each side can do when nothing disturbs it, and the
# range (slowest to fastest run, MiB/s) how far one run can be trusted.
print()
print("%-6s %-9s %14s %14s %8s   %14s %14s %8s   %-11s %-11s" % (
    sys.argv[3], "", "control median", "curl median", "ratio", "control best", "curl best",
    "ratio", "control", "curl"))
for direction in ("download", "upload"):
    c, k = rates("control", direction), rates("curl", direction)
    cm, km, cb, kb = statistics.median(c), statistics.median(k), max(c), max(k)
    print("%-6s %-9s %14.1f %14.1f %8.3f   %14.1f %14.1f %8.3f   %4.0f-%-6.0f %4.0f-%-6.0f" % (
        "", direction, cm, km, cm / km, cb, kb, cb / kb, min(c), max(c), min(k), max(k)))
print()
EOF
done
