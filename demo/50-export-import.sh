#!/usr/bin/env bash
# The schema printer, the export and the import against "tqserver serve":
# tqddl prints a database's schema, tqdump exports it to a directory, the
# database is dropped, tqrestore recreates it from the export, and a second
# export is byte for byte the first.  Then the same through a tape file.
set -euo pipefail
. "$(dirname "$0")/lib/serve.sh"
work="$TQ_DEMO_WORK/export-import"
mkdir -p "$work"
export QUELMARA_REGISTRY="$TQ_DEMO_WORK/export-import-registry"
data="$work/server-data"
user=$(id -un)
tqserver sql --data "$data" --user "$user" <<'SQL'
create database shop with log;
create table customer (
  id serial not null,
  name char(20) not null,
  city varchar(30) default 'Paris',
  balance decimal(12,2),
  since date,
  primary key (id) constraint cust_pk
);
create index cust_city on customer (city desc, name);
create view lyon as select id, name from customer where city = 'Lyon';
insert into customer (name, city, balance, since) values ('Ann', 'Paris', 1250.75, '03/01/2001');
insert into customer (name, city, balance, since) values ('Bob', 'Lyon', -12.5, '12/31/1999');
insert into customer (name, city, balance, since) values ('Cy | Dee', 'back\slash', null, null);
SQL

portfile="$work/serve.port"
start_server() { demo_serve_start "$data" demo_export "$portfile" "$work/serve.log"; }
start_server
cd "$work"

echo "tqddl -d shop (the schema as SQL):"
tqddl -d shop | sed 's/^/  /'
echo
echo "tqdump shop (to the directory shop.exp):"
tqdump -q shop >/dev/null
ls -l shop.exp | sed 's/^/  /'
echo "  one unload file per table:"
for f in shop.exp/*.unl; do sed "s|^|    $(basename "$f"): |" "$f"; done
mv shop.exp first.exp

echo
echo "Dropping shop, then tqrestore shop from the export:"
demo_serve_stop
tqserver sql --data "$data" --user "$user" <<<'drop database shop;'
start_server
mkdir -p in && rm -rf in/shop.exp && cp -r first.exp in/shop.exp
tqrestore -q -i in shop </dev/null | grep "import is complete" | sed 's/^/  /'
echo
echo "A second tqdump of the restored database, compared with the first:"
tqdump -q shop >/dev/null
if diff -r first.exp shop.exp >/dev/null; then
  echo "  identical: every file of the export, byte for byte"
else
  diff -r first.exp shop.exp | sed 's/^/  /'
  exit 1
fi

echo
echo "The same through a tape: tqdump -t shop.tape -b 16 -s 1000, tqrestore -t into shop_copy:"
printf '\n' | tqdump -q -t "$work/shop.tape" -b 16 -s 1000 shop >/dev/null
printf '\n' | tqrestore -q -t "$work/shop.tape" shop_copy | grep "import is complete" | sed 's/^/  /'
rm -rf shop_copy.exp && tqdump -q shop_copy >/dev/null
if diff shop.exp/custo00100.unl shop_copy.exp/custo00100.unl >/dev/null; then
  echo "  the rows of shop_copy are those of shop"
else
  exit 1
fi
demo_serve_stop
