#!/usr/bin/env bash
# Starts the packaged Firebird server on 127.0.0.1:3050 for the ledger's TCP test and exports
# ZELMORA_TEST_FB_HOST, _PORT, _USER, _PASSWORD and _DIR (a folder the server can create databases in).
# Meant to be sourced (scripts/test.sh does); sourcing it again reuses a server it started before.
# The SYSDBA password is made up per start and kept only in a root-only file under the state folder,
# so a later run can reuse the running server.

zelmora_start_firebird() {
  local state=${ZELMORA_FB_STATE:-/tmp/zelmora-firebird}
  local host=127.0.0.1 port=3050 user=SYSDBA
  local security=/var/lib/firebird/3.0/system/security3.fdb
  local pwfile=$state/sysdba.password

  port_open() { (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; }

  if [[ ! -x /usr/sbin/fbguard || ! -x /usr/bin/isql-fb ]]; then
    echo "start-firebird: firebird3.0-server is not installed; the TCP test will be skipped" >&2
    return 0
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "start-firebird: run as root (the server runs as user firebird); the TCP test will be skipped" >&2
    return 0
  fi

  mkdir -p "$state"
  chmod 711 "$state"
  install -d -o firebird -g firebird -m 770 "$state/lock" "$state/db" "$state/run"

  if port_open; then
    if [[ ! -s $pwfile ]]; then
      echo "start-firebird: $host:$port is taken by a server this script did not start" >&2
      return 1
    fi
  else
    local password
    password=$(openssl rand -hex 16) || return 1
    # Set the password through the embedded engine while no server holds the security database.
    # The statement goes in on stdin so the password never shows in a process list.
    if ! printf "create or alter user %s password '%s' using plugin Srp;\ncommit;\n" "$user" "$password" |
      FIREBIRD_LOCK=$state/lock runuser -u firebird -- /usr/bin/isql-fb -q -user "$user" "$security" >/dev/null; then
      echo "start-firebird: could not set the $user password" >&2
      return 1
    fi
    (umask 077 && printf '%s' "$password" >"$pwfile")

    # The packaged firebird.conf binds the remote listener to localhost only (RemoteBindAddress).
    FIREBIRD_LOCK=$state/lock runuser -u firebird -- \
      /usr/sbin/fbguard -daemon -forever -pidfile "$state/run/fbguard.pid" || return 1
    local i
    for ((i = 0; i < 100; i++)); do
      port_open && break
      sleep 0.2
    done
    if ! port_open; then
      echo "start-firebird: the server did not answer on $host:$port" >&2
      return 1
    fi
  fi

  export ZELMORA_TEST_FB_HOST=$host
  export ZELMORA_TEST_FB_PORT=$port
  export ZELMORA_TEST_FB_USER=$user
  ZELMORA_TEST_FB_PASSWORD=$(<"$pwfile")
  export ZELMORA_TEST_FB_PASSWORD
  export ZELMORA_TEST_FB_DIR=$state/db
  echo "start-firebird: Firebird listening on $host:$port"
}

zelmora_start_firebird
zelmora_fb_status=$?
unset -f zelmora_start_firebird port_open
# Sourced: hand the status back without ending the caller's shell; run directly: exit with it.
return $zelmora_fb_status 2>/dev/null || exit $zelmora_fb_status
