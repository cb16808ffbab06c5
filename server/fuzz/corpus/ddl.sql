create table x (a serial, b varchar(20,4) default "q" not null constraint n1, primary key (a), check (a > 0));
insert into x values (0, "a");