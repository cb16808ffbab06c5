// The `tqserver serve` and `tqserver register` commands: option parsing,
// the port file, the registry entry, and stopping cleanly on SIGTERM and
// SIGINT.
#pragma once

#include <string>

namespace tqs::front {

// Both return the exit status: 0, 1 after a failure, 2 after the usage line.
int serve_main(int argc, char** argv);
int register_main(int argc, char** argv);

// Writes HKLM\Software\Quelmara\SQLHOSTS\<server> with HOST, SERVICE and
// PROTOCOL (the product code and protocol, "kbsoctcp"): 0, or -1 with the
// reason in *error.
int write_sqlhosts_entry(const std::string& server, const std::string& host,
                         const std::string& service, const std::string& protocol,
                         std::string* error);

// A server name as an entry may hold: 1 to 18 letters, digits or '_',
// beginning with a letter.
bool valid_server_name(const std::string& name);

}  // namespace tqs::front
