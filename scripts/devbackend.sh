#!/usr/bin/env bash
# Local backend for development and tests: a throw-away PostgreSQL cluster
# with the migrations applied, and marlevo-devbackend on 127.0.0.1.
#
#   scripts/devbackend.sh [options]
#       Starts everything in the foreground, prints the base URL and the
#       publishable key, and stops everything on Ctrl-C or exit.
#         --server PATH             marlevo-devbackend binary (default: build/default/...)
#         --port N                  server port (default 54321, 0 for any free port)
#         --publishable-key KEY     key the app must send (default: the local development key)
#         --legacy                  create the legacy table layout instead of the current one
#         --confirm-email           new accounts must be confirmed before signing in
#                                   (POST /dev/v1/confirm {"email": ...} confirms one)
#         --jwt-expiry-seconds N    access token lifetime (default 3600; 0 or less issues
#                                   tokens that have already expired)
#       Every server also takes POST /dev/v1/expire {"email": ...}: the access
#       tokens issued to that account so far count as expired from then on.
#
#   scripts/devbackend.sh fixture-start STATE_DIR SERVER
#   scripts/devbackend.sh fixture-stop STATE_DIR
#       Used by the CTest fixture: starts one cluster with both layouts and
#       several servers in the background and writes STATE_DIR/devbackend.env;
#       fixture-stop stops them and removes the cluster.
#
# The servers connect as "authenticator", a login role that can only switch
# to the API roles and to the accounts role; the superuser only sets the
# database up. PostgreSQL logs no statement text and no error details, so
# password hashes and tokens never reach its log.
#
# PostgreSQL refuses to run as root: under root the cluster runs as the
# user "postgres" (or $MARLEVO_PG_USER).
set -euo pipefail

root_dir="$(cd "$(dirname "$0")/.." && pwd)"
pg_bin="${PG_BINDIR:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}"
if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ]; then
    echo "devbackend: PostgreSQL server binaries not found (install the postgresql package)" >&2
    exit 1
fi

random_text() { # length
    head -c 256 /dev/urandom | base64 -w0 | tr -dc 'A-Za-z0-9' | cut -c "1-$1"
}

as_pg() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "${MARLEVO_PG_USER:-postgres}" -- "$@"
    else
        "$@"
    fi
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Creates and starts a cluster in a new temporary directory; sets pg_dir,
# pg_port, pg_password (superuser) and api_password (the servers' login role).
start_postgres() {
    pg_dir="$(mktemp -d -t marlevo-pg.XXXXXX)"
    pg_password="$(random_text 32)"
    api_password="$(random_text 32)"
    printf '%s\n' "$pg_password" >"$pg_dir/pwfile"
    chmod 600 "$pg_dir/pwfile"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R "${MARLEVO_PG_USER:-postgres}" "$pg_dir"
    fi
    chmod 700 "$pg_dir"
    as_pg "$pg_bin/initdb" -D "$pg_dir/data" -U postgres --auth=scram-sha-256 --pwfile="$pg_dir/pwfile" \
        -E UTF8 --locale=C -N >"$pg_dir/initdb.log" 2>&1 || {
        cat "$pg_dir/initdb.log" >&2
        return 1
    }
    rm -f "$pg_dir/pwfile"
    local attempt
    for attempt in $(seq 1 20); do
        pg_port=$((20000 + RANDOM % 40000))
        port_in_use "$pg_port" && continue
        if as_pg "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/postgres.log" -w -t 60 \
            -o "-c listen_addresses=127.0.0.1 -p $pg_port -c unix_socket_directories=$pg_dir -c fsync=off -c log_min_error_statement=panic -c log_error_verbosity=terse -c log_statement=none" \
            start >/dev/null; then
            return 0
        fi
    done
    echo "devbackend: PostgreSQL did not start (attempt $attempt); log:" >&2
    cat "$pg_dir/postgres.log" >&2 || true
    return 1
}

stop_postgres() { # dir
    [ -n "${1:-}" ] && [ -d "$1" ] || return 0
    as_pg "$pg_bin/pg_ctl" -D "$1/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$1"
}

psql_run() { # database, psql arguments...
    local db="$1"
    shift
    PGPASSWORD="$pg_password" PGOPTIONS="-c client_min_messages=warning" "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U postgres -d "$db" "$@"
}

# Every file is applied twice: they must stay safe to run again on a project.
create_database() { # name, layout (current|legacy)
    psql_run postgres -c "create database $1" >/dev/null
    local files=("$root_dir/supabase/devbackend/0000_local_auth.sql") file round
    if [ "$2" = legacy ]; then
        files+=("$root_dir/supabase/legacy/0001_user_tables_legacy.sql")
    else
        files+=("$root_dir"/supabase/migrations/*.sql)
    fi
    for round in 1 2; do
        for file in "${files[@]}"; do
            psql_run "$1" -f "$file" >/dev/null || {
                echo "devbackend: $(basename "$file") failed (run $round)" >&2
                return 1
            }
        done
    done
    # Roles belong to the cluster: the login role's password is set once.
    psql_run "$1" -v "password=$api_password" >/dev/null <<'SQL'
alter role authenticator with password :'password';
SQL
}

# Starts a server in the background; sets server_pid and server_port.
start_server() { # binary, state dir, name, database, port, extra options...
    local binary="$1" state="$2" name="$3" db="$4" port="$5"
    shift 5
    rm -f "$state/$name.port"
    MARLEVO_DEVBACKEND_JWT_SECRET="$jwt_secret" MARLEVO_DEVBACKEND_PUBLISHABLE_KEY="$publishable_key" \
        MARLEVO_DEVBACKEND_DB_PASSWORD="$api_password" \
        setsid "$binary" --port "$port" --port-file "$state/$name.port" --db-port "$pg_port" --db-name "$db" \
        --db-user authenticator "$@" \
        </dev/null >"$state/$name.log" 2>&1 &
    server_pid=$!
    echo "$server_pid" >"$state/$name.pid"
    local i
    for i in $(seq 1 300); do
        if [ -s "$state/$name.port" ]; then
            server_port="$(cat "$state/$name.port")"
            return 0
        fi
        if ! kill -0 "$server_pid" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "devbackend: server $name did not start; log:" >&2
    cat "$state/$name.log" >&2 || true
    return 1
}

running() { # pid; a zombie (parent gone, not reaped yet) counts as stopped
    kill -0 "$1" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

stop_servers() { # state dir
    local pidfile pid
    for pidfile in "$1"/*.pid; do
        [ -e "$pidfile" ] || continue
        pid="$(cat "$pidfile")"
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            running "$pid" || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$pidfile"
    done
}

fixture_stop() { # state dir
    local state="$1"
    [ -d "$state" ] || return 0
    stop_servers "$state"
    if [ -f "$state/cluster" ]; then
        stop_postgres "$(cat "$state/cluster")"
        rm -f "$state/cluster"
    fi
    rm -f "$state/devbackend.env"
}

fixture_start() { # state dir, server binary
    local state="$1" binary="$2"
    mkdir -p "$state"
    fixture_stop "$state"
    trap 'fixture_stop "$state"' ERR
    jwt_secret="$(random_text 48)"
    publishable_key="sb_publishable_$(random_text 31)"
    start_postgres
    echo "$pg_dir" >"$state/cluster"
    create_database marlevo current
    create_database marlevo_legacy legacy

    # One server per setting the tests need, all on the same cluster, with
    # limits the tests can reach quickly.
    local max_connections=24 header_timeout=2 request_timeout=3
    local limits=(--max-connections "$max_connections" --header-timeout-seconds "$header_timeout"
        --request-timeout-seconds "$request_timeout")
    start_server "$binary" "$state" main marlevo 0 "${limits[@]}"
    local main_url="http://127.0.0.1:$server_port"
    start_server "$binary" "$state" confirm marlevo 0 --confirm-email "${limits[@]}"
    local confirm_url="http://127.0.0.1:$server_port"
    start_server "$binary" "$state" short marlevo 0 --jwt-expiry-seconds 2 --jwt-leeway-seconds 0 --refresh-reuse-seconds 0 "${limits[@]}"
    local short_url="http://127.0.0.1:$server_port"
    start_server "$binary" "$state" legacy marlevo_legacy 0 "${limits[@]}"
    local legacy_url="http://127.0.0.1:$server_port"
    trap - ERR

    # The file holds the login role's password: readable by its owner only.
    (umask 077 && : >"$state/devbackend.env.tmp")
    cat >"$state/devbackend.env.tmp" <<ENV
MARLEVO_DEVBACKEND_KEY=$publishable_key
MARLEVO_DEVBACKEND_URL=$main_url
MARLEVO_DEVBACKEND_CONFIRM_URL=$confirm_url
MARLEVO_DEVBACKEND_SHORT_EXPIRY_URL=$short_url
MARLEVO_DEVBACKEND_LEGACY_URL=$legacy_url
MARLEVO_DEVBACKEND_PG_PORT=$pg_port
MARLEVO_DEVBACKEND_PG_USER=authenticator
MARLEVO_DEVBACKEND_PG_PASSWORD=$api_password
MARLEVO_DEVBACKEND_PG_LOG=$(cat "$state/cluster")/postgres.log
MARLEVO_DEVBACKEND_SERVER=$binary
MARLEVO_DEVBACKEND_MAX_CONNECTIONS=$max_connections
MARLEVO_DEVBACKEND_HEADER_TIMEOUT_SECONDS=$header_timeout
MARLEVO_DEVBACKEND_REQUEST_TIMEOUT_SECONDS=$request_timeout
ENV
    mv "$state/devbackend.env.tmp" "$state/devbackend.env"
    echo "devbackend fixture: main $main_url, confirm $confirm_url, short expiry $short_url, legacy $legacy_url"
}

interactive() {
    local binary="$root_dir/build/default/tools/devbackend/marlevo-devbackend"
    local port=54321 layout=current
    local extra=()
    publishable_key="sb_publishable_marlevo-local-development-key00"
    while [ $# -gt 0 ]; do
        case "$1" in
        --server) binary="$2"; shift 2 ;;
        --port) port="$2"; shift 2 ;;
        --publishable-key) publishable_key="$2"; shift 2 ;;
        --legacy) layout=legacy; shift ;;
        --confirm-email) extra+=(--confirm-email); shift ;;
        --jwt-expiry-seconds) extra+=(--jwt-expiry-seconds "$2"); shift 2 ;;
        -h | --help) sed -n '2,31p' "$0"; exit 0 ;;
        *) echo "devbackend: unknown option $1" >&2; exit 2 ;;
        esac
    done
    if [ ! -x "$binary" ]; then
        echo "devbackend: $binary not found; build it first or pass --server" >&2
        exit 1
    fi
    jwt_secret="$(random_text 48)"
    local state
    state="$(mktemp -d -t marlevo-devbackend.XXXXXX)"
    pg_dir=""
    trap 'stop_servers "$state"; stop_postgres "$pg_dir"; rm -rf "$state"' EXIT
    trap 'exit 130' INT TERM
    start_postgres
    create_database marlevo "$layout"
    start_server "$binary" "$state" dev marlevo "$port" "${extra[@]}"
    echo "marlevo-devbackend ($layout layout) is running"
    echo "  base URL:        http://127.0.0.1:$server_port"
    echo "  publishable key: $publishable_key"
    echo "  database:        postgresql://postgres@127.0.0.1:$pg_port/marlevo (log: $state/dev.log)"
    echo "Press Ctrl-C to stop."
    wait "$server_pid"
}

case "${1:-}" in
fixture-start) fixture_start "$2" "$3" ;;
fixture-stop) fixture_stop "$2" ;;
*) interactive "$@" ;;
esac
