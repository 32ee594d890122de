#!/usr/bin/env bash
# Starts and stops the node reader's server for one test run (ctest runs
# "start" before the first test and "stop" after the last): every test asks
# it rather than starting node for each answer.
#   server.sh start SOCKET    the tests find SOCKET in NODE_READER_SOCKET
#   server.sh stop SOCKET
# Without node or its module nothing starts and the tests skip as before; a
# server that does not start leaves each test program to start its own. A
# server left behind by a killed run ends by itself after 15 idle minutes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 2 ] || { echo "usage: $0 start|stop SOCKET" >&2; exit 2; }
action=$1 socket=$2

stop() {
    if [ -f "$socket.pid" ]; then
        pid=$(cat "$socket.pid")
        # Only our own server: the pid may have been reused since.
        if grep -qa "dump.mjs" "/proc/$pid/cmdline" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
        fi
        rm -f "$socket.pid"
    fi
    rm -f "$socket"
}

case $action in
start)
    stop
    node=$(command -v node || command -v nodejs || true)
    if [ -z "$node" ] || [ ! -f "$here/node_modules/mdb-reader/package.json" ]; then
        echo "the node reader is not installed: the tests that use it skip"
        exit 0
    fi
    mkdir -p "$(dirname "$socket")"
    "$node" "$here/dump.mjs" --serve "$socket" --idle-exit 900 </dev/null >"$socket.log" 2>&1 &
    echo $! >"$socket.pid"
    for _ in $(seq 300); do
        [ -S "$socket" ] && { echo "the node reader answers on $socket"; exit 0; }
        kill -0 "$(cat "$socket.pid")" 2>/dev/null || break
        sleep 0.1
    done
    echo "the node reader's server did not start; each test program starts its own:"
    cat "$socket.log"
    ;;
stop)
    stop
    ;;
*)
    echo "usage: $0 start|stop SOCKET" >&2
    exit 2
    ;;
esac
