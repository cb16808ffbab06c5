# Sourced by the demo steps that talk to "tqserver serve": starting a
# server on a free port, registering it under a name, and stopping it.
# (Not a step itself: ./run demo runs demo/[0-9]*.sh only.)

demo_serve_pid=

# demo_serve_start DATA NAME PORTFILE LOG: serves the data directory on a
# free port (written to PORTFILE), registers it as NAME, exports
# QUELMARASERVER=NAME and stops the server when the step exits.  The
# server's messages are appended to LOG.
demo_serve_start() {
  local data=$1 name=$2 portfile=$3 log=$4
  rm -f "$portfile"
  tqserver serve --data "$data" --port-file "$portfile" --name "$name" 2>>"$log" &
  demo_serve_pid=$!
  trap demo_serve_stop EXIT
  local _
  for _ in $(seq 1 200); do
    [ -s "$portfile" ] && break
    sleep 0.05
  done
  if [ ! -s "$portfile" ]; then
    echo "demo: tqserver serve did not start (log: $log)" >&2
    return 1
  fi
  tqserver register --name "$name" --port "$(cat "$portfile")" >/dev/null
  export QUELMARASERVER=$name
}

# demo_serve_stop: SIGTERM to the server, then waits for it to end.
demo_serve_stop() {
  [ -n "$demo_serve_pid" ] || return 0
  kill -TERM "$demo_serve_pid" 2>/dev/null || true
  wait "$demo_serve_pid" 2>/dev/null || true
  demo_serve_pid=
}
