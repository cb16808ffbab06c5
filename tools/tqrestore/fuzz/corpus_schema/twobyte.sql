select "дв;" from t;

А;
