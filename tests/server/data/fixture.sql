{ The shared fixture database: every object kind the tools handle.
  Run it as the user "dbo":  tqserver sql --data DIR --user dbo < fixture.sql }

create database fixture with log;

-- Database rights and roles.
grant connect to alice;
grant resource to bob;
grant dba to carol;
create role clerks;
grant clerks to alice with grant option;
grant clerks to bob;

-- Every column type, with a row of NULLs and a row of edge values.
create table alltypes (
  c_char char(10),
  c_smallint smallint,
  c_integer integer,
  c_float float,
  c_smallfloat smallfloat,
  c_decimal decimal(10,3),
  c_decfloat decimal(12),
  c_serial serial,
  c_date date,
  c_money money(12,2),
  c_dt datetime year to fraction(3),
  c_dthm datetime hour to minute,
  c_byte byte,
  c_text text,
  c_varchar varchar(100,10),
  c_interval interval day(5) to second,
  c_intym interval year to month,
  c_nchar nchar(8),
  c_nvarchar nvarchar(50)
);
insert into alltypes (c_serial) values (0);
insert into alltypes values ('a|b\c', -32767, 2147483647, 1.5e300, -0.25, 1234567.891,
  123456789012, 0, '02/29/2000', -9999999999.99, '1999-12-31 23:59:59.999', '23:59',
  'bytes', 'line one
line two', '', '-12345 23:59:59', '99-11', 'nchar', 'trailing  ');

-- Defaults, NOT NULL with given and generated names, every constraint kind.
create table customer (
  cust_id serial not null,
  name char(30) not null constraint cust_name_nn,
  city varchar(40) default 'Paris',
  created date default today,
  who char(8) default user,
  stamp datetime year to second default current year to second,
  credit money(10,2) default 100.00 check (credit >= 0) constraint credit_ck,
  rating smallint default -1,
  code char(4) default 'it''s',
  primary key (cust_id) constraint cust_pk,
  unique (name, city)
) extent size 32 next size 16 lock mode row;

create table orders (
  order_id integer not null,
  cust_id integer references customer (cust_id) on delete cascade constraint ord_cust_fk,
  ordered date,
  qty smallint check (qty > 0),
  note text,
  primary key (order_id)
) fragment by expression order_id < 1000 in dbs1, order_id >= 1000 in dbs2;

create table items (
  item_id integer,
  order_id integer,
  code char(6)
) fragment by round robin in dbs1, dbs2, dbs3;
create unique index items_ix on items (item_id desc, code);
create index items_ord on items (order_id);
alter table items add constraint unique (item_id, code) constraint items_uq;
alter table items add constraint (foreign key (order_id) references orders constraint items_fk);

create table accounts (acct char(10), owner_id integer references customer) with rowids in dbs3;
revoke all on accounts from "public";
create unique cluster index acct_ix on accounts (acct) in dbs3;
set indexes items_ord disabled;

create table docs (doc_id integer, scan byte in blobs1, body text in table);
create optical cluster doc_cl for docs (scan) on (doc_id) clustersize 100;

insert into customer (name, city, credit) values ('Ann', 'Lyon', 10);
insert into customer (name) values ('Bob');
insert into orders values (1, 1, '01/15/2001', 5, 'first');
insert into orders values (1001, 2, '12/31/2001', 20, NULL);
insert into items values (10, 1, 'A1');
insert into items values (11, 1001, 'B2');

start violations table for customer max rows 50;

-- Views.
create view big_orders as select order_id, qty from orders where qty > 10;
create view cust_city (cname, ccity) as select name, city from customer;

-- Synonyms: public, private, remote and in another database of this server.
create synonym cust for customer;
create private synonym my_orders for orders;
create synonym remote_parts for otherdb@othersrv:"sam".parts;
create synonym local_parts for otherdb:"sam".parts;
create synonym big for big_orders;

-- Procedures and a trigger (stored, not run).
create procedure raise_credit (id integer, amt money(10,2))
  update customer set credit = credit + amt where cust_id = id;
end procedure;

create dba procedure purge_orders ()
  delete from orders where qty = 0;
end procedure
document 'removes empty orders'
with listing in '/tmp/purge.lst';

create trigger cust_upd update of credit on customer
  referencing old as o new as n
  for each row (insert into orders (order_id, cust_id, qty) values (9999, n.cust_id, 1));
set triggers cust_upd disabled;

-- Table, column, fragment and procedure privileges with grant chains.
grant select on customer to alice with grant option;
grant select on customer to bob as alice;
grant update (city, credit) on customer to bob;
grant all on orders to carol;
grant insert, delete on items to public;
grant fragment insert on items (dbs1) to bob;
grant execute on raise_credit to alice with grant option;
grant execute on raise_credit to bob as alice;
grant select on big_orders to bob;

-- Distributions.
update statistics medium for table customer (name, city) resolution 2.5 0.95;
update statistics high for table orders (order_id);
update statistics low;
