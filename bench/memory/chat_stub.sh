# Sourced by the memory benchmarks: starts chat_stub.py, the local HTTPS stand-in for the service, on
# a certificate of its own in $work (which the caller made and removes), answering ANSWER_KB kilobytes
# (the stub's default when not given). Sets $port, and $stub_pid for the caller's clean-up.
start_chat_stub() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  python3 bench/memory/chat_stub.py "$work/cert.pem" "$work/key.pem" "$@" >"$work/port" &
  stub_pid=$!
  for _ in $(seq 50); do [[ -s $work/port ]] && break; sleep 0.1; done
  port=$(head -1 "$work/port")
}
