#!/usr/bin/env bash
# The whole-tool benchmark: generates the data, times tqbulk, tqdump,
# tqrestore and tqddl against "tqserver serve" beside their baselines (cat,
# straight SQLite, and PostgreSQL when its server programs are installed),
# then prints a table of rows/s, MB/s and ratios and writes the same as JSON.
# It asserts nothing about time.
#
#   bench/bench.sh BIN_DIR DIST_DIR WORK_DIR [ROWS]
#
# BIN_DIR holds the helpers (tq_bench_gen, tq_bench_sqlite, tq_bench_run)
# and maybe the Google Benchmark programs tq_micro_bench and tqserver_bench;
# DIST_DIR is the installation tree.  Settings:
#   TQ_BENCH_RUNS    runs per step, the median is kept (default 3)
#   TQ_BENCH_TABLES  table counts of the schema step (default "1000 10000")
#   TQ_BENCH_BLOBS   rows of the TEXT/BYTE table (default ROWS/100, 10..10000)
#   TQ_BENCH_PG      0 leaves PostgreSQL out even when it is installed
#   TQ_BENCH_SEED    the generator's seed (default 23)
#   TQ_BENCH_CACHE   0: the schema step's databases are made anew, not
#                    taken from WORK_DIR/cache (kept for the same statements
#                    and server program)
#   TQ_BENCH_SERVER_ROWS  rows of the server engine benchmark (tqserver_bench,
#                    default 100,000, at most ROWS)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=$(cd "$1" && pwd)
dist=$(cd "$2" && pwd)
mkdir -p "$3"
work=$(cd "$3" && pwd)
rows=${4:-1000000}
runs=${TQ_BENCH_RUNS:-3}
table_counts=${TQ_BENCH_TABLES:-"1000 10000"}
seed=${TQ_BENCH_SEED:-23}
blob_rows=${TQ_BENCH_BLOBS:-$((rows / 100))}
[ "$blob_rows" -lt 10 ] && blob_rows=10
[ "$blob_rows" -gt 10000 ] && blob_rows=10000
small_rows=1000
server_rows=${TQ_BENCH_SERVER_ROWS:-100000}
[ "$server_rows" -gt "$rows" ] && server_rows=$rows
cd "$work"  # the tools write their logs (tqdump.out, tqrestore.out) here

export QUELMARADIR=$dist
export PATH="$dist/bin:$PATH"
export QUELMARA_REGISTRY=$work/registry
export QUELMARASERVER=tq_bench
user=$(id -un)
results=$work/results.txt   # one line per step: the median run's figures
: >"$results"
rm -rf "$QUELMARA_REGISTRY"
mkdir -p "$QUELMARA_REGISTRY"
chmod 0700 "$QUELMARA_REGISTRY"

say() { printf 'bench: %s\n' "$*" >&2; }

# Where the run's own time goes: "kind step start end" lines, kind one of
# step (the whole step), gen (data generation), db (creating databases)
# and server (starting and stopping servers); the report sums them.
phases=$work/phases.txt
: >"$phases"
cur_step=setup
now() { date +%s.%N; }
note() {  # kind, start time
  echo "$1 $cur_step $2 $(now)" >>"$phases"
}
phase() {  # step name, command...: runs the command as that step
  local name=$1 t0 rc=0
  shift
  cur_step=$name
  t0=$(now)
  "$@" || rc=$?
  note step "$t0"
  return "$rc"
}

# ---------------------------------------------------------------- the data
rows_file=$work/items.unl
blobs_file=$work/blobs.unl
small_file=$work/items_small.unl
say "generating $rows rows, $blob_rows TEXT/BYTE rows (seed $seed)"
generate() {
  local t0
  t0=$(now)
  "$bin/tq_bench_gen" rows "$rows" "$seed" "$rows_file"
  "$bin/tq_bench_gen" rows "$small_rows" "$seed" "$small_file"
  "$bin/tq_bench_gen" blobs "$blob_rows" "$seed" "$blobs_file"
  note gen "$t0"
}
phase "data" generate
bytes_of() { stat -c %s "$1"; }

items_ddl='create table items (id serial not null, name char(20), price decimal(10,2),
  since date, note varchar(60), qty integer, ratio float, primary key (id));'
blobs_ddl='create table blobs (id integer not null, note text, image byte);'

# ------------------------------------------------------- the stand-in server
srv_pid=
srv_stats=
start_server() {  # data directory, file for the server's figures
  local port=$work/serve.port t0
  t0=$(now)
  rm -f "$port"
  srv_stats=$2
  "$bin/tq_bench_run" "$srv_stats" -- tqserver serve --data "$1" --port-file "$port" \
      --name tq_bench 2>>"$work/serve.log" &
  srv_pid=$!
  for _ in $(seq 1 400); do
    [ -s "$port" ] && break
    sleep 0.025
  done
  [ -s "$port" ] || { say "the server did not start (log: $work/serve.log)"; return 1; }
  tqserver register --name tq_bench --port "$(cat "$port")" >/dev/null
  note server "$t0"
}
stop_server() {
  local t0
  t0=$(now)
  kill -TERM "$srv_pid"
  wait "$srv_pid" || true
  srv_pid=
  note server "$t0"
}
trap '[ -n "$srv_pid" ] && kill -TERM "$srv_pid" 2>/dev/null; true' EXIT

new_database() {  # data directory, database, table SQL
  local t0
  t0=$(now)
  rm -rf "$1"
  printf 'create database %s with log;\n%s\n' "$2" "$3" |
      tqserver sql --data "$1" --user "$user" >/dev/null
  note db "$t0"
}

# ------------------------------------------------------------ measurement
# Each run leaves "wall user sys rss status" of the client in $work/c.N and,
# for steps with a server, of the server in $work/s.N.  The run of median
# client wall time is recorded.
record() {  # name, rows, bytes, runs
  local name=$1 nrows=$2 nbytes=$3 n=$4 i line best
  best=$(for i in $(seq 1 "$n"); do
           line=$(cat "$work/c.$i")
           if [ -f "$work/s.$i" ]; then line="$line $(cat "$work/s.$i")"; else line="$line - - - - -"; fi
           echo "$line"
         done | sort -g -k1,1 | sed -n "$(((n + 1) / 2))p")
  read -r cw cu cs cr cst sw su ss sr sst <<<"$best"
  if [ "$cst" != 0 ]; then
    say "$name: the client failed (status $cst)"
    return 1
  fi
  echo "$name $nrows $nbytes $cw $cu $cs $cr $su $ss $sr" >>"$results"
  rm -f "$work"/c.* "$work"/s.*
}

client() {  # run number, command...
  local i=$1; shift
  "$bin/tq_bench_run" "$work/c.$i" -- "$@" >>"$work/client.log" 2>&1 </dev/null || {
    say "failed: $* (log: $work/client.log)"
    tail -n 20 "$work/client.log" >&2
    return 1
  }
}

# ---------------------------------------------------------------- baselines
step_cat() {
  local i
  for i in $(seq 1 "$runs"); do
    "$bin/tq_bench_run" "$work/c.$i" -- sh -c 'cat "$1" >"$2"' cat "$rows_file" "$work/cat.out"
    rm -f "$work/cat.out"
  done
  record cat "$rows" "$(bytes_of "$rows_file")" "$runs"
}

step_sqlite() {
  local i db=$work/sqlite.db
  for i in $(seq 1 "$runs"); do
    rm -f "$db" "$db-wal" "$db-shm"
    client "$i" "$bin/tq_bench_sqlite" load "$db" "$rows_file"
  done
  record sqlite_insert "$rows" "$(bytes_of "$rows_file")" "$runs"
  for i in $(seq 1 "$runs"); do
    client "$i" "$bin/tq_bench_sqlite" unload "$db" "$work/sqlite.out"
  done
  cmp -s "$rows_file" "$work/sqlite.out" || say "warning: the SQLite unload differs from the data"
  record sqlite_export "$rows" "$(bytes_of "$rows_file")" "$runs"
  rm -f "$db" "$db-wal" "$db-shm" "$work/sqlite.out"
}

# --------------------------------------------------------------- the tools
# tqbulk into a fresh database, committing every 10,000 rows (memory is
# bounded by the batch, not by the file); the last run's database stays in DATA.
step_tqbulk() {  # name, data dir, database, table SQL, table, fields, file, rows
  local name=$1 data=$2 db=$3 ddl=$4 table=$5 fields=$6 file=$7 nrows=$8 n=${9:-$runs} i
  printf "FILE '%s' DELIMITER '|' %s;\nINSERT INTO %s;\n" "$file" "$fields" "$table" \
      >"$work/$name.ctl"
  for i in $(seq 1 "$n"); do
    new_database "$data" "$db" "$ddl"
    start_server "$data" "$work/s.$i"
    client "$i" tqbulk -d "$db" -c "$work/$name.ctl" -l "$work/$name.err" -n 10000
    stop_server
  done
  record "$name" "$nrows" "$(bytes_of "$file")" "$n"
}

# tqdump of DATA's database; the last export stays in OUT/DB.exp.
step_tqdump() {  # name, data dir, database, out dir, rows, bytes
  local name=$1 data=$2 db=$3 out=$4 nrows=$5 nbytes=$6 n=${7:-$runs} i
  mkdir -p "$out"
  for i in $(seq 1 "$n"); do
    rm -rf "${out:?}/$db.exp"
    start_server "$data" "$work/s.$i"
    client "$i" tqdump -q "$db" -o "$out"
    stop_server
  done
  record "$name" "$nrows" "$nbytes" "$n"
}

# tqrestore of OUT/DB.exp into a server with no databases; the database is
# created with a log, so each table loads in one transaction as the others do.
step_tqrestore() {  # name, export parent, database, rows, bytes
  local name=$1 in=$2 db=$3 nrows=$4 nbytes=$5 n=${6:-$runs} i data=$work/restore-data
  for i in $(seq 1 "$n"); do
    local t0
    t0=$(now)
    rm -rf "$data"
    tqserver sql --data "$data" --user "$user" </dev/null >/dev/null
    note db "$t0"
    start_server "$data" "$work/s.$i"
    client "$i" tqrestore -q -l -i "$in" "$db"
    stop_server
  done
  rm -rf "$data"
  record "$name" "$nrows" "$nbytes" "$n"
}

step_tqddl() {  # table count
  local count=$1 data=$work/ddl-data i t0
  t0=$(now)
  "$bin/tq_bench_gen" tables "$count" "$work/tables.sql"
  note gen "$t0"
  t0=$(now)
  rm -rf "$data"
  # Creating thousands of tables is slow in the stand-in server (each one
  # costs SQLite a walk of its whole schema), so the database made once is
  # kept under cache/ for the next run, for as long as the statements and
  # the server program stay the same (TQ_BENCH_CACHE=0: always made anew).
  local key cached
  key=$(cat "$work/tables.sql" "$(command -v tqserver)" | sha256sum | cut -c1-16)
  cached=$work/cache/ddl-$count-$key
  if [ "${TQ_BENCH_CACHE:-1}" != 0 ] && [ -d "$cached" ]; then
    cp -a "$cached" "$data"
  else
    { echo "create database ddl with log;"; cat "$work/tables.sql"; } |
        tqserver sql --data "$data" --user "$user" >/dev/null
    if [ "${TQ_BENCH_CACHE:-1}" != 0 ]; then
      rm -rf "$work/cache/ddl-$count-"*
      mkdir -p "$work/cache"
      cp -a "$data" "$cached.tmp" && mv "$cached.tmp" "$cached"
    fi
  fi
  note db "$t0"
  for i in $(seq 1 "$runs"); do
    start_server "$data" "$work/s.$i"
    client "$i" sh -c 'tqddl -q -d ddl >"$1"' tqddl "$work/ddl.out"
    stop_server
  done
  local nbytes
  nbytes=$(bytes_of "$work/ddl.out")
  rm -rf "$data" "$work/ddl.out" "$work/tables.sql"
  record "tqddl_$count" "$count" "$nbytes" "$runs"
}

# ---------------------------------------------------------------- PostgreSQL
pg_bin=
if [ "${TQ_BENCH_PG:-1}" != 0 ]; then
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && [ -x "$d/psql" ] && pg_bin=$d
  done
fi
pg_as=()  # the server programs refuse to run as root
pg_user=$user
if [ -n "$pg_bin" ] && [ "$(id -u)" -eq 0 ]; then
  if id postgres >/dev/null 2>&1 && command -v setpriv >/dev/null; then
    pg_as=(setpriv --reuid=postgres --regid=postgres --init-groups --)
    pg_user=postgres
  else
    say "PostgreSQL left out: running as root without a postgres user"
    pg_bin=
  fi
fi

pg_start() {  # file for the server's figures
  local sock=$work/pg-sock t0
  t0=$(now)
  "$bin/tq_bench_run" "$1" -- "${pg_as[@]}" "$pg_bin/postgres" -D "$work/pg-data" -k "$sock" \
      -c listen_addresses= -p 5499 >>"$work/pg.log" 2>&1 &
  srv_pid=$!
  for _ in $(seq 1 400); do
    "$pg_bin/psql" -h "$sock" -p 5499 -U "$pg_user" -d postgres -Atqc 'select 1' \
        >/dev/null 2>&1 && { note server "$t0"; return 0; }
    sleep 0.05
  done
  say "PostgreSQL did not start (log: $work/pg.log)"
  return 1
}
pg_sql() {  # database, SQL
  PGOPTIONS='-c client_min_messages=warning' "$pg_bin/psql" -h "$work/pg-sock" -p 5499 -U "$pg_user" -d "$1" -Atq -v ON_ERROR_STOP=1 -c "$2"
}

step_pg() {
  local i pgfile=$work/items.pg
  say "PostgreSQL: $pg_bin"
  "$bin/tq_bench_gen" rows "$rows" "$seed" "$pgfile" pg
  rm -rf "$work/pg-data" "$work/pg-sock"
  mkdir -p "$work/pg-data" "$work/pg-sock"
  [ ${#pg_as[@]} -gt 0 ] && chown postgres "$work/pg-data" "$work/pg-sock"
  "${pg_as[@]}" "$pg_bin/initdb" -D "$work/pg-data" -A trust -U "$pg_user" >"$work/pg.log" 2>&1
  for i in $(seq 1 "$runs"); do
    pg_start "$work/pg-boot"
    pg_sql postgres 'drop database if exists bench'
    pg_sql postgres 'create database bench'
    pg_sql bench "create table items (id serial not null primary key, name char(20),
        price decimal(10,2), since date, note varchar(60), qty integer, ratio float8)"
    stop_server
    start_pg_measured "$i"
    client "$i" "$pg_bin/psql" -h "$work/pg-sock" -p 5499 -U "$pg_user" -d bench -Atq \
        -v ON_ERROR_STOP=1 -c "\\copy items from '$pgfile' with (delimiter '|')"
    stop_server
  done
  record pg_copy "$rows" "$(bytes_of "$rows_file")" "$runs"
  for i in $(seq 1 "$runs"); do
    rm -rf "$work/pg-dump"
    start_pg_measured "$i"
    client "$i" "$pg_bin/pg_dump" -h "$work/pg-sock" -p 5499 -U "$pg_user" -Fd -Z0 \
        -f "$work/pg-dump" bench
    stop_server
  done
  record pg_dump "$rows" "$(bytes_of "$rows_file")" "$runs"
  rm -rf "$work/pg-data" "$work/pg-dump" "$work/pg-boot" "$pgfile"
}
start_pg_measured() { pg_start "$work/s.$1"; }

# ---------------------------------------------------------------- the run
say "baselines: cat, straight SQLite"
phase cat step_cat
phase sqlite step_sqlite
[ -n "$pg_bin" ] && phase postgresql step_pg

say "tqbulk, tqdump, tqrestore: $rows rows"
phase tqbulk step_tqbulk tqbulk "$work/data" bench "$items_ddl" items 7 "$rows_file" "$rows"
phase tqdump step_tqdump tqdump "$work/data" bench "$work/export" "$rows" "$(bytes_of "$rows_file")"
cmp -s "$rows_file" "$work/export/bench.exp/items00100.unl" ||
    say "warning: the export's unload file differs from the data"
phase tqrestore step_tqrestore tqrestore "$work/export" bench "$rows" "$(bytes_of "$rows_file")"
rm -rf "$work/data" "$work/export"

say "TEXT/BYTE: $blob_rows rows"
phase tqbulk_blobs step_tqbulk tqbulk_blobs "$work/data" blobdb "$blobs_ddl" blobs 3 "$blobs_file" \
    "$blob_rows"
phase tqdump_blobs step_tqdump tqdump_blobs "$work/data" blobdb "$work/export" "$blob_rows" \
    "$(bytes_of "$blobs_file")"
cmp -s "$blobs_file" "$work/export/blobdb.exp/blobs00100.unl" ||
    say "warning: the export's TEXT/BYTE unload file differs from the data"
phase tqrestore_blobs step_tqrestore tqrestore_blobs "$work/export" blobdb "$blob_rows" \
    "$(bytes_of "$blobs_file")"
rm -rf "$work/data" "$work/export"

say "memory: $small_rows rows"
phase memory step_tqbulk tqbulk_small "$work/data" bench "$items_ddl" items 7 "$small_file" \
    "$small_rows" 1
phase memory step_tqdump tqdump_small "$work/data" bench "$work/export" "$small_rows" \
    "$(bytes_of "$small_file")" 1
phase memory step_tqrestore tqrestore_small "$work/export" bench "$small_rows" \
    "$(bytes_of "$small_file")" 1
rm -rf "$work/data" "$work/export"

for count in $table_counts; do
  say "tqddl: $count tables"
  phase "tqddl_$count" step_tqddl "$count"
done

micro_json=
if [ -x "$bin/tq_micro_bench" ]; then
  say "micro-benchmarks: $bin/tq_micro_bench"
  micro_json=$work/micro.json
  # Each case's ratio comes from its own side-by-side timing; the library's
  # loop around it only needs to run briefly.
  phase micro "$bin/tq_micro_bench" --benchmark_format=json --benchmark_min_time=0.1 \
      >"$micro_json" 2>"$work/micro.log" || {
    say "the micro-benchmarks failed (log: $work/micro.log)"
    micro_json=
  }
fi

server_json=
if [ -x "$bin/tqserver_bench" ]; then
  say "server engine vs SQLite: $server_rows rows ($bin/tqserver_bench)"
  server_json=$work/server_bench.json
  TQ_BENCH_ROWS=$server_rows phase server_engine "$bin/tqserver_bench" --benchmark_format=json \
      >"$server_json" 2>"$work/server_bench.log" || {
    say "the server benchmark failed (log: $work/server_bench.log)"
    server_json=
  }
fi

rm -f "$rows_file" "$small_file" "$blobs_file"
awk -v json="$work/results.json" -v micro="$micro_json" -v server="$server_json" \
    -v server_rows="$server_rows" -v phases="$phases" -v rows="$rows" -f "$here/report.awk" \
    "$results"
