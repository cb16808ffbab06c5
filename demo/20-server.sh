#!/usr/bin/env bash
# The stand-in server: builds a database from SQL with "tqserver sql" and
# shows what its system catalog holds.
set -euo pipefail
data="$TQ_DEMO_WORK/server-data"
echo "Creating database 'shop' in $data as user dbo:"
tqserver sql --data "$data" --user dbo <<'SQL'
create database shop with log;
create table customer (
  id serial not null,
  name char(20) not null constraint cust_name_nn,
  city varchar(30) default 'Paris',
  primary key (id) constraint cust_pk
);
create index cust_city on customer (city desc, name);
create view paris as select id, name from customer where city = 'Paris';
create synonym clients for customer;
grant connect to alice;
grant connect to carol;
grant select on customer to alice with grant option;
insert into customer (name) values ('Ann');
insert into customer (name, city) values ('Bob', 'Lyon');
SQL
echo
echo "systables (user objects):"
tqserver sql --data "$data" --user dbo shop <<'SQL' | sed 's/^/  /'
select tabid, tabname, owner, tabtype, ncols, rowsize, dbinfo('dbspace', partnum)
  from quelmara.systables where tabid > 99 order by tabid;
SQL
echo "syscolumns of customer (coltype with 0x100 for NOT NULL, collength):"
tqserver sql --data "$data" --user dbo shop <<'SQL' | sed 's/^/  /'
select colno, colname, coltype, collength from quelmara.syscolumns where tabid = 100 order by colno;
SQL
echo "sysconstraints and sysindexes (descending parts are negative):"
tqserver sql --data "$data" --user dbo shop <<'SQL' | sed 's/^/  /'
select constrname, constrtype, '[' || idxname || ']' from quelmara.sysconstraints order by constrid;
select '[' || idxname || ']', idxtype, part1, part2 from quelmara.sysindexes order by idxname;
SQL
echo "Rows, and a refused query of a user without the SELECT privilege:"
tqserver sql --data "$data" --user dbo shop <<'SQL' | sed 's/^/  /'
revoke all on customer from "public";
select * from customer order by id;
SQL
tqserver sql --data "$data" --user carol shop <<'SQL' 2>&1 | sed 's/^/  /' || true
select count(*) from "dbo".customer;
SQL
