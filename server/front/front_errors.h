// The sqlcodes the protocol front end itself answers with (the engine's are
// in server/server_errors.h), and the argument of an engine error text.
#pragma once

#include <string>

namespace tqs::front {

enum FrontCode : int {
  F_MANY_ROWS = -284,        // a singleton SELECT found more than one row
  F_CURSOR_NOT_OPEN = -400,  // FETCH on a cursor that is not open
  F_NO_STATEMENT = -404,     // a statement id the association does not hold
  F_NOT_PREPARED = -410,     // a statement id without a statement text
  F_NO_MEMORY = -406,        // the association holds as many statements as it may
  F_NOT_A_QUERY = -488,      // FETCH or insert rows on the wrong statement
  F_LOGIN_REFUSED = -951,    // unknown user or wrong password
};

// The text the client prints for code is its catalog text with the
// argument in place of "%s": the argument of an engine message (the whole
// message when it does not have the catalog's shape).
std::string error_argument(int code, const std::string& message);

}  // namespace tqs::front
