// `tqserver serve`: listens until SIGTERM or SIGINT; `tqserver register`:
// the SQLHOSTS entry through which tools find a server by its name.
#include "server/front/serve_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "platform/registry.h"
#include "server/front/front_server.h"
#include "server/front/sql_protocol.h"
#include "server/server_store.h"

namespace tqs::front {

namespace {

// Turns a command line into a running server or a registry entry. serve_main checks its options,
// builds a ServerStore with a FrontServer over it, writes the port file once the port is known,
// and blocks in run() while a second thread waits for a stop signal. register_main starts no
// server: it stores the host and a port or pipe name through write_sqlhosts_entry. Options the
// parsers reject end with the usage text and status 2, while later failures print a reason and
// give 1.
void serve_usage() {
  std::fprintf(stderr,
               "usage: tqserver serve --data DIR [--listen HOST:PORT] [--pipe NAME] [--name SERVER]"
               " [--version TEXT] [--kind full|standard] [--port-file FILE]"
               " [--redirect DATABASE=SERVER]...\n");
}

void register_usage() {
  std::fprintf(
      stderr, "usage: tqserver register --name SERVER (--port PORT [--host HOST] | --pipe NAME)\n");
}

// Five digits at most keep atoi within int: 99999 parses, then fails the range test. By then port
// is already overwritten, so a caller must not use it after false. Port 0 passes, which lets serve
// ask for a free port.
bool parse_port(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  port = std::atoi(text.c_str());
  return port >= 0 && port <= 65535;
}

// Writes the port number to file, whole or not at all (a temporary file
// renamed over it), readable by the owner only.
bool write_port_file(const std::string& file, int port) {
  std::string tmp = file + ".tmp" + std::to_string(::getpid());
  // O_EXCL makes the open fail if the temporary name already exists, symbolic link or not, so the
  // port is never written into a file this call did not create.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::string text = std::to_string(port) + "\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The close stands first in the expression so that the descriptor is released even after a short
  // write. A failed close also prevents the rename, leaving an existing port file as it was.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

bool valid_server_name(const std::string& name) {
  if (name.empty() || name.size() > 18 || !std::isalpha(static_cast<unsigned char>(name[0])))
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

int write_sqlhosts_entry(const std::string& server, const std::string& host,
                         const std::string& service, const std::string& protocol,
                         std::string* error) {
  if (!valid_server_name(server)) {
    *error = "not a server name: " + server;
    return -1;
  }
  std::string key = "Software\\Quelmara\\SQLHOSTS\\" + server;
  pf_hkey k;
  int rc = pf_reg_create_key(PF_HKEY_LOCAL_MACHINE, key.c_str(), nullptr,
                             PF_REG_OPTION_NON_VOLATILE, PF_KEY_ALL_ACCESS, &k, nullptr);
  if (rc != 0) {
    *error = "cannot create the registry key (" + std::to_string(rc) + ")";
    return -1;
  }
  const std::pair<const char*, const std::string*> values[] = {
      {"HOST", &host}, {"SERVICE", &service}, {"PROTOCOL", &protocol}};
  for (const auto& v : values) {
    // The size counts the terminating zero, so "localhost" is stored as 10 bytes. Values set
    // before a failure stay: if SERVICE fails, the new HOST remains.
    rc = pf_reg_set_value(k, v.first, PF_REG_SZ, v.second->c_str(),
                          static_cast<uint32_t>(v.second->size() + 1));
    if (rc != 0) {
      *error = std::string("cannot set ") + v.first + " (" + std::to_string(rc) + ")";
      pf_reg_close_key(k);
      return -1;
    }
  }
  pf_reg_close_key(k);
  return 0;
}

int serve_main(int argc, char** argv) {
  std::string data, listen, pipe, name, version = "7.30.TC3", kind = "full", port_file;
  std::map<std::string, std::string> redirects;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--data") ok = value(data);
    else if (a == "--listen") ok = value(listen);
    else if (a == "--pipe") ok = value(pipe);
    else if (a == "--name") ok = value(name);
    else if (a == "--version") ok = value(version);
    else if (a == "--kind") ok = value(kind);
    else if (a == "--port-file") ok = value(port_file);
    else if (a == "--redirect") {
      std::string r;
      ok = value(r);
      size_t eq = r.find('=');
      if (ok && eq != std::string::npos) {
        std::string db = r.substr(0, eq), to = r.substr(eq + 1);
        // SqlProtocol looks redirections up by lower-cased name, so the key must be folded here:
        // "Stores=srv2" becomes stores -> srv2. A database given twice keeps the last server.
        for (char& c : db) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ok = plain_database_name(db) && db.find('@') == std::string::npos && valid_server_name(to);
        redirects[db] = to;
      } else {
        ok = false;
      }
    } else ok = false;
    if (!ok) {
      serve_usage();
      return 2;
    }
  }
  ServeOptions o;
  if (data.empty() || (kind != "full" && kind != "standard") || version.empty() ||
      version.size() > 64 || (!name.empty() && !valid_server_name(name))) {
    serve_usage();
    return 2;
  }
  if (!listen.empty()) {
    size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0 ||
        !parse_port(listen.substr(colon + 1), o.listen_port)) {
      serve_usage();
      return 2;
    }
    o.listen_host = listen.substr(0, colon);
  }
  o.pipe = pipe;
  o.redirects = redirects;
  o.version = version;
  // The association layer keys this process's user records by the server
  // it is: its own name.
  ::setenv("QUELMARASERVER", name.empty() ? "tqserver" : name.c_str(), 1);
  struct stat st {};
  if (::stat(data.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
    std::fprintf(stderr, "tqserver: %s does not belong to the current user\n", data.c_str());
    return 1;
  }
  // SIGTERM and SIGINT are taken by a thread of their own, never in
  // signal context; every other thread starts with them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // A thread inherits its creator's mask, so this must come before the listeners and the waiter
  // start. A thread with SIGTERM unblocked could take the signal's default action and end the
  // process without stop().
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  try {
    ServerSettings settings;
    settings.full_server = kind == "full";
    settings.version = version;
    if (!name.empty()) settings.sitename = name;
    ServerStore store(data, settings);
    // Declared after store so that it is destroyed first: its destructor joins the association
    // threads, whose sessions still use the store.
    FrontServer server(store, o);
    if (server.start() != 0) {
      std::fprintf(stderr, "tqserver: %s\n", server.error().c_str());
      return 1;
    }
    // This has to follow start(), because with port 0 the real number is known only once the
    // listener exists.
    if (!port_file.empty() && !write_port_file(port_file, server.port())) {
      std::fprintf(stderr, "tqserver: cannot write the port file %s\n", port_file.c_str());
      return 1;
    }
    std::fprintf(stderr, "tqserver: listening on %s port %d%s%s\n", o.listen_host.c_str(),
                 server.port(), pipe.empty() ? "" : " and pipe ", pipe.c_str());
    // sigwait returns in an ordinary thread, so stop() may lock mutexes and notify a condition
    // variable, which a signal handler must not do.
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&stop_signals, &sig);
      server.stop();
    });
    server.run();
    // run() ends only after a stop; the waiter has seen its signal.
    waiter.join();
    std::fprintf(stderr, "tqserver: stopped\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tqserver: %s\n", e.what());
    return 1;
  }
}

int register_main(int argc, char** argv) {
  std::string name, host = "localhost", port, pipe;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    std::string* out = a == "--name"   ? &name
                       : a == "--host" ? &host
                       : a == "--port" ? &port
                       : a == "--pipe" ? &pipe
                                       : nullptr;
    if (out == nullptr || i + 1 >= argc) {
      register_usage();
      return 2;
    }
    *out = argv[++i];
  }
  int p = 0;
  // Equal emptiness means that both or neither of --port and --pipe were given, and either is
  // refused. A malformed server name is not caught here but in write_sqlhosts_entry, so it gives
  // status 1 where serve_main gives 2.
  if (name.empty() || port.empty() == pipe.empty() || (!port.empty() && !parse_port(port, p))) {
    register_usage();
    return 2;
  }
  std::string error;
  // SERVICE receives the port as the text that was typed, since p serves only the range check, or
  // else the pipe name.
  int rc = pipe.empty() ? write_sqlhosts_entry(name, host, port, "kbsoctcp", &error)
                        : write_sqlhosts_entry(name, host, pipe, "kbipcnmp", &error);
  if (rc != 0) {
    std::fprintf(stderr, "tqserver: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tqs::front
