#!/usr/bin/env bash
# The bulk loader: a command file with a delimited and a fixed-column unit
# (TEXT and BYTE fields among them) loaded into a database of
# "tqserver serve"; the records it rejects land in the error log with
# their record numbers, and the rest is loaded.
set -euo pipefail
. "$(dirname "$0")/lib/serve.sh"
work="$TQ_DEMO_WORK/bulk"
mkdir -p "$work"
export QUELMARA_REGISTRY="$TQ_DEMO_WORK/bulk-registry"
data="$work/server-data"
user=$(id -un)
tqserver sql --data "$data" --user "$user" <<'SQL'
create database stock with log;
create table parts (id integer not null, name char(12), note text, image byte);
create unique index parts_id on parts (id);
create table places (code char(3), city char(10));
SQL
portfile="$work/serve.port"
demo_serve_start "$data" demo_bulk "$portfile" "$work/serve.log"

cat >"$work/parts.unl" <<'DATA'
1|bolt|a short
note on two lines|0a0b|
2|nut|||
3|washer
4|screw|fine|zz|
5|gear|x|01|extra|
6|spring|coil|ff|
DATA
printf 'LYOParis Lyon\nNCENice\nPARParis\n' >"$work/places.txt"
cat >"$work/load.ctl" <<CTL
FILE '$work/parts.unl' DELIMITER '|' 4;
INSERT INTO parts;
FILE '$work/places.txt' (code 1-3, city 4-13);
INSERT INTO places;
CTL
echo "Command file:"
sed 's/^/  /' "$work/load.ctl"
echo "Data file parts.unl:"
sed 's/^/  /' "$work/parts.unl"
echo
echo "Running: tqbulk -d stock -c load.ctl -l errors.log -n 2"
status=0
tqbulk -d stock -c "$work/load.ctl" -l "$work/errors.log" -n 2 >"$work/out.txt" || status=$?
sed 's/^/  /' "$work/out.txt"
echo "  exit status $status (rejected records under the -e limit still end with 0)"
echo
echo "The error log (records 3, 4 and 5 were rejected):"
sed 's/^/  /' "$work/errors.log"
demo_serve_stop
echo
echo "What the tables hold:"
tqserver sql --data "$data" --user "$user" stock <<'SQL' | sed 's/^/  /'
select id, name, note is null, image is null from parts order by id;
select code, city from places order by code;
SQL
[ "$status" -eq 0 ]
