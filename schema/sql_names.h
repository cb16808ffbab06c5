// Values and names spliced into SQL text by the schema module: literals
// with their single quotes doubled, owners in double quotes with inner
// double quotes doubled, and object names through ident_quote, refused
// when they need quoting while DELIMIDENT is off.
#pragma once

#include <string>

// The text for use inside '...': every single quote doubled.
std::string sql_lit(const std::string& value);

// "owner" with every inner '"' doubled.
std::string sql_owner(const std::string& owner);

// The name as it may stand in SQL: 0 and *out set, or -1 after a notice on
// standard output when the name needs quoting and DELIMIDENT is not set
// (or the name cannot be quoted).
int sql_name(const std::string& name, std::string* out);

// "owner".name through sql_owner and sql_name: 0 or -1.
int sql_qualified(const std::string& owner, const std::string& name, std::string* out);

// -1 after a notice when the text would end a "{ ... }" comment early.
int sql_comment_safe(const std::string& text);

// Trailing blanks cut.
std::string rtrim(const std::string& s);

// The end of the token that starts at i: a quoted string (a doubled quote
// does not end it), a run of letters, digits and '_', or one character.
size_t sql_token_end(const std::string& s, size_t i);
// The first position at or after i that is not white space.
size_t sql_skip_white(const std::string& s, size_t i);
