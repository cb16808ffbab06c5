{ DATABASE fixture  delimiter | }
grant dba to "dbo";
grant connect to "alice";
grant resource to "bob";
grant dba to "carol";
grant dba to "<user>";

create role "clerks" ;

grant "clerks" to "alice" with grant option;
grant "clerks" to "bob" ;

{ TABLE "dbo".alltypes row size = 354 number of columns = 19 index size = 0 }
{ unload file name = allty00100.unl number of rows = 2 }
create table "dbo".alltypes 
  (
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
revoke all on "dbo".alltypes from "public";

{ TABLE "dbo".customer row size = 107 number of columns = 9 index size = 124 }
{ unload file name = custo00101.unl number of rows = 2 }
create table "dbo".customer 
  (
    cust_id serial not null ,
    name char(30) not null constraint "dbo".cust_name_nn,
    city varchar(40) 
        default 'Paris',
    created date 
        default today,
    who char(8) 
        default user,
    stamp datetime year to second 
        default current year to second,
    credit money(10,2) 
        default 100.00,
    rating smallint 
        default -1,
    code char(4) 
        default 'it''s',
    unique (name,city) ,
    
    check (credit >= 0) constraint "dbo".credit_ck,
    primary key (cust_id)  constraint "dbo".cust_pk
  );
revoke all on "dbo".customer from "public";

start violations table for "dbo".customer using customer_vio,
    customer_dia max rows 50;
revoke all on "dbo".customer_vio from "public";
revoke all on "dbo".customer_dia from "public";

{ TABLE "dbo".orders row size = 70 number of columns = 5 index size = 24 }
{ unload file name = order00102.unl number of rows = 2 }
create table "dbo".orders 
  (
    order_id integer not null ,
    cust_id integer,
    ordered date,
    qty smallint,
    note text,
    
    check (qty > 0),
    primary key (order_id) 
  );
revoke all on "dbo".orders from "public";

{ TABLE "dbo".items row size = 14 number of columns = 3 index size = 33 }
{ unload file name = items00103.unl number of rows = 2 }
create table "dbo".items 
  (
    item_id integer,
    order_id integer,
    code char(6)
  );
revoke all on "dbo".items from "public";

create unique index "dbo".items_ix on "dbo".items (item_id desc,
    code);
create index "dbo".items_ord on "dbo".items (order_id) disabled 
    ;
alter table "dbo".items add constraint unique (item_id,code) 
    constraint "dbo".items_uq  ;
{ TABLE "dbo".accounts row size = 14 number of columns = 2 index size = 33 }
{ unload file name = accou00104.unl number of rows = 0 }
create table "dbo".accounts 
  (
    acct char(10),
    owner_id integer
  );
revoke all on "dbo".accounts from "public";

create unique cluster index "dbo".acct_ix on "dbo".accounts (acct);
{ TABLE "dbo".docs row size = 116 number of columns = 3 index size = 0 }
{ unload file name = docs_00105.unl number of rows = 0 }
create table "dbo".docs 
  (
    doc_id integer,
    scan byte in blobs1,
    body text
  );
revoke all on "dbo".docs from "public";

create optical cluster "dbo".doc_cl for "dbo".docs (scan) on (doc_id) clustersize 100;

alter table "dbo".orders add constraint (foreign key (cust_id) 
    references "dbo".customer  on delete cascade constraint "dbo"
    .ord_cust_fk);

alter table "dbo".items add constraint (foreign key (order_id) 
    references "dbo".orders  constraint "dbo".items_fk);

alter table "dbo".accounts add constraint (foreign key (owner_id) 
    references "dbo".customer );


grant select on "dbo".alltypes to "public" as "dbo";
grant update on "dbo".alltypes to "public" as "dbo";
grant insert on "dbo".alltypes to "public" as "dbo";
grant delete on "dbo".alltypes to "public" as "dbo";
grant index on "dbo".alltypes to "public" as "dbo";
grant select on "dbo".customer to "alice" with grant option as "dbo";
grant select on "dbo".customer to "bob" as "alice";
grant update(city) on "dbo".customer to "bob" as "dbo";
grant update(credit) on "dbo".customer to "bob" as "dbo";
grant select on "dbo".customer to "public" as "dbo";
grant update on "dbo".customer to "public" as "dbo";
grant insert on "dbo".customer to "public" as "dbo";
grant delete on "dbo".customer to "public" as "dbo";
grant index on "dbo".customer to "public" as "dbo";
grant all on "dbo".orders to "carol" as "dbo";
grant select on "dbo".orders to "public" as "dbo";
grant update on "dbo".orders to "public" as "dbo";
grant insert on "dbo".orders to "public" as "dbo";
grant delete on "dbo".orders to "public" as "dbo";
grant index on "dbo".orders to "public" as "dbo";
grant select on "dbo".items to "public" as "dbo";
grant update on "dbo".items to "public" as "dbo";
grant insert on "dbo".items to "public" as "dbo";
grant delete on "dbo".items to "public" as "dbo";
grant index on "dbo".items to "public" as "dbo";
grant select on "dbo".docs to "public" as "dbo";
grant update on "dbo".docs to "public" as "dbo";
grant insert on "dbo".docs to "public" as "dbo";
grant delete on "dbo".docs to "public" as "dbo";
grant index on "dbo".docs to "public" as "dbo";
grant select on "dbo".customer_vio to "public" as "dbo";
grant update on "dbo".customer_vio to "public" as "dbo";
grant insert on "dbo".customer_vio to "public" as "dbo";
grant delete on "dbo".customer_vio to "public" as "dbo";
grant index on "dbo".customer_vio to "public" as "dbo";
grant select on "dbo".customer_dia to "public" as "dbo";
grant update on "dbo".customer_dia to "public" as "dbo";
grant insert on "dbo".customer_dia to "public" as "dbo";
grant delete on "dbo".customer_dia to "public" as "dbo";
grant index on "dbo".customer_dia to "public" as "dbo";


create synonym "dbo".cust for "dbo".customer;
create private synonym "dbo".my_orders for "dbo".orders;

create synonym "dbo".remote_parts for otherdb@othersrv:"sam".parts;
create synonym "dbo".local_parts for otherdb:"sam".parts;

create procedure "dbo".raise_credit(id integer, amt money(10,2))
  update customer set credit = credit + amt where cust_id = id;
end procedure
;

create dba procedure "dbo".purge_orders()
  delete from orders where qty = 0;
end procedure
document 'removes empty orders'
with listing in '/tmp/purge.lst';


 

grant  execute on "dbo".raise_credit to "alice" with grant option as "dbo";
grant  execute on "dbo".raise_credit to "public" as "dbo";
grant  execute on "dbo".purge_orders to "public" as "dbo";
grant  execute on "dbo".raise_credit to "bob" as "alice";

create view 'dbo'.big_orders as 
  select order_id, qty from orders where qty > 10;
create view 'dbo'.cust_city (cname, ccity) as 
  select name, city from customer;

grant select on "dbo".big_orders to "bob" as "dbo";
grant select on "dbo".big_orders to "public" as "dbo";
grant update on "dbo".big_orders to "public" as "dbo";
grant insert on "dbo".big_orders to "public" as "dbo";
grant delete on "dbo".big_orders to "public" as "dbo";
grant select on "dbo".cust_city to "public" as "dbo";
grant update on "dbo".cust_city to "public" as "dbo";
grant insert on "dbo".cust_city to "public" as "dbo";
grant delete on "dbo".cust_city to "public" as "dbo";

create synonym "dbo".big for "dbo".big_orders;

create trigger cust_upd update of credit on customer
  referencing 
    old as o new as n
for each row (insert into orders (order_id, cust_id, qty) values 
    (9999, n.cust_id, 1));

set triggers "dbo".cust_upd  disabled ;

update statistics medium for table "dbo".customer (
     city, name) 
     resolution   2.50000   0.95000 ;
update statistics high for table "dbo".orders (
     order_id) 
     resolution   0.50000 ;

 

