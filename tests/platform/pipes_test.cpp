// The named-pipe stand-in: the private directory's checks, pipe paths and
// file names, a client and a server instance talking, busy and not-found
// opens, the peer's close, and the peer's identity from the OS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/last_error.h"
#include "platform/pipes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives each test a pipe directory of its own through the environment, so pipes of other tests or
// of a running server cannot interfere. The directory itself is not made here: the layer does that
// on first use, and tests that need a bad one make it first.
class Pipes : public ::testing::Test {
 protected:
  // env_ is built from tmp_, so tmp_ must stay declared before it: members are initialised in the
  // order of declaration.
  Pipes() : env_("QUELMARA_PIPE_DIR", (tmp_ / "pipes").string()) {}
  std::string dir() const { return (tmp_ / "pipes").string(); }

  // Returns the first or a further instance of a duplex byte pipe; without a count the number of
  // instances is not limited.
  static int create(const char* name, uint32_t instances = PF_PIPE_UNLIMITED_INSTANCES) {
    return pf_create_named_pipe(name, PF_PIPE_ACCESS_DUPLEX, PF_PIPE_TYPE_BYTE, instances, 4096,
                                4096, 30000);
  }
  static int open(const char* name) {
    return pf_pipe_open(name, PF_GENERIC_READ | PF_GENERIC_WRITE, 0, PF_OPEN_EXISTING, 0);
  }

  tqtest::TempDir tmp_{"pipes"};
  tqtest::ScopedEnv env_;
};

// Does a single read and returns what had arrived, up to 256 bytes; it does not collect a longer
// message.
std::string read_some(int h) {
  char buf[256];
  uint32_t done = 0;
  if (pf_pipe_read(h, buf, sizeof buf, &done) != 0) return "<error>";
  return std::string(buf, done);
}

TEST_F(Pipes, DirectoryIsMadePrivate) {
  char buf[4096];
  ASSERT_EQ(pf_pipe_directory(buf, sizeof buf), 0u);
  EXPECT_EQ(std::string(buf), dir());
  struct stat st;
  ASSERT_EQ(stat(buf, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(Pipes, DirectoryOthersCanWriteOrALinkIsRefused) {
  ASSERT_EQ(mkdir(dir().c_str(), 0700), 0);
  // Group write, write for others without read, and both: each has to stop the directory check,
  // the create and the open alike.
  for (mode_t mode : {0770, 0702, 0777}) {
    ASSERT_EQ(chmod(dir().c_str(), mode), 0);
    char buf[4096];
    // The directory call returns its code, while create and open return an invalid handle and
    // leave the code in the last error.
    EXPECT_EQ(pf_pipe_directory(buf, sizeof buf), 5u) << std::oct << mode;
    EXPECT_EQ(create("\\\\.\\pipe\\x"), PF_INVALID_HANDLE_VALUE);
    EXPECT_EQ(pf_get_last_error(), 5u);
    EXPECT_EQ(open("\\\\.\\pipe\\x"), PF_INVALID_HANDLE_VALUE);
    EXPECT_EQ(pf_get_last_error(), 5u);
  }
  // Group and others may read and search: only writing lets them in.
  ASSERT_EQ(chmod(dir().c_str(), 0755), 0);
  char buf[4096];
  EXPECT_EQ(pf_pipe_directory(buf, sizeof buf), 0u);

  std::string link = (tmp_ / "link").string();
  // The target has just passed with 0755, so the link itself is the one reason left for the
  // refusal.
  ASSERT_EQ(symlink(dir().c_str(), link.c_str()), 0);
  tqtest::ScopedEnv via_link("QUELMARA_PIPE_DIR", link);
  EXPECT_EQ(pf_pipe_directory(buf, sizeof buf), 5u);
}

TEST_F(Pipes, DirectoryOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the directory away";
  ASSERT_EQ(mkdir(dir().c_str(), 0700), 0);
  // The mode is still 0700, so only the owner is wrong.
  ASSERT_EQ(chown(dir().c_str(), 65534, 65534), 0);
  char buf[4096];
  EXPECT_EQ(pf_pipe_directory(buf, sizeof buf), 5u);
}

TEST_F(Pipes, DefaultDirectoryIsUnderTheRuntimeDirOrHome) {
  tqtest::ScopedEnv e;
  // The directory is looked for in a fixed order: the explicit variable, then XDG_RUNTIME_DIR,
  // then HOME. Each has to be unset to reach the next.
  e.unset("QUELMARA_PIPE_DIR").set("XDG_RUNTIME_DIR", (tmp_ / "run").string());
  ASSERT_EQ(mkdir((tmp_ / "run").c_str(), 0700), 0);
  char buf[4096];
  ASSERT_EQ(pf_pipe_directory(buf, sizeof buf), 0u);
  EXPECT_EQ(std::string(buf), (tmp_ / "run" / "quelmara-pipes").string());
  e.unset("XDG_RUNTIME_DIR").set("HOME", (tmp_ / "home").string());
  ASSERT_EQ(mkdir((tmp_ / "home").c_str(), 0700), 0);
  // Neither .quelmara nor pipes exists under the new home, so both levels have to be made.
  ASSERT_EQ(pf_pipe_directory(buf, sizeof buf), 0u);
  EXPECT_EQ(std::string(buf), (tmp_ / "home" / ".quelmara" / "pipes").string());
}

TEST(PipeNames, SplitAndFileNames) {
  char host[64], name[300];
  EXPECT_EQ(pf_pipe_split_path("\\\\.\\PIPE\\srv", host, sizeof host, name, sizeof name), 0u);
  EXPECT_STREQ(host, ".");
  EXPECT_STREQ(name, "srv");
  // The name is everything after the pipe part, so a further backslash belongs to it.
  EXPECT_EQ(pf_pipe_split_path("\\\\db1\\pipe\\a\\b", host, sizeof host, name, sizeof name), 0u);
  EXPECT_STREQ(host, "db1");
  EXPECT_STREQ(name, "a\\b");
  // An empty host has its own code, 161; a wrong pipe part, an empty name or another form of path
  // gives 123.
  struct {
    const char* path;
    uint32_t code;
  } bad[] = {{"\\\\\\PIPE\\srv", 161}, {"\\\\.\\pipes\\srv", 123},
             {"\\\\.\\pipe\\", 123},   {"c:\\pipe\\x", 123},
             {"\\\\.", 123},           {"", 123}};
  for (auto& c : bad)
    EXPECT_EQ(pf_pipe_split_path(c.path, host, sizeof host, name, sizeof name), c.code) << c.path;

  char a[96], b[96];
  ASSERT_EQ(pf_pipe_file_name("Srv_1", a, sizeof a), 0u);
  EXPECT_STREQ(a, "srv_1");
  ASSERT_EQ(pf_pipe_file_name("SRV_1", b, sizeof b), 0u);
  EXPECT_STREQ(a, b);  // names compare without regard to case
  ASSERT_EQ(pf_pipe_file_name("../x/.y", a, sizeof a), 0u);
  // The leading dot becomes %2e and each slash %2f, while the other dots stay, as they can no
  // longer form a path to the parent.
  EXPECT_STREQ(a, "%2e.%2fx%2f.y");  // nothing can leave the directory
  // The two names differ only after 200 characters. Their file names must stay short, since a Unix
  // socket address has little room for a path, yet still differ, so cutting them would not do.
  std::string long1(200, 'q'), long2 = long1 + "r";
  ASSERT_EQ(pf_pipe_file_name(long1.c_str(), a, sizeof a), 0u);
  ASSERT_EQ(pf_pipe_file_name(long2.c_str(), b, sizeof b), 0u);
  EXPECT_STRNE(a, b);
  EXPECT_LT(strlen(a), 40u);
  EXPECT_EQ(pf_pipe_file_name("", a, sizeof a), 123u);
  EXPECT_EQ(pf_pipe_file_name(std::string(257, 'x').c_str(), a, sizeof a), 123u);
}

TEST_F(Pipes, ClientAndServerTalk) {
  int s = create("\\\\.\\pipe\\talk");
  ASSERT_NE(s, PF_INVALID_HANDLE_VALUE) << pf_get_last_error();
  // Reading before a client came: still listening.
  char buf[8];
  uint32_t done = 0;
  EXPECT_EQ(pf_pipe_read(s, buf, sizeof buf, &done), PF_ERROR_PIPE_LISTENING);

  // The wait blocks until a client comes, so it runs on another thread while this one opens the
  // client end.
  auto server = std::async(std::launch::async, [s] { return pf_connect_named_pipe(s); });
  char computer[32];
  uint32_t size = sizeof computer;
  ASSERT_EQ(pf_get_computer_name(computer, &size), 0);
  // The host is given in lower case and the pipe in upper case: neither is compared by case, and
  // the computer's own name means the local machine like ".".
  for (char* p = computer; *p; ++p) *p = static_cast<char>(tolower(*p));
  std::string path = std::string("\\\\") + computer + "\\PIPE\\TALK";
  int c = open(path.c_str());
  ASSERT_NE(c, PF_INVALID_HANDLE_VALUE) << pf_get_last_error();
  uint32_t waited = server.get();  // 535 when the client was first
  EXPECT_TRUE(waited == 0 || waited == PF_ERROR_PIPE_CONNECTED) << waited;

  EXPECT_EQ(pf_pipe_write(c, "hello", 5, &done), 0u);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(read_some(s), "hello");
  EXPECT_EQ(pf_pipe_write(s, "back", 4, &done), 0u);
  EXPECT_EQ(read_some(c), "back");
  // A read of zero bytes returns at once, although no data is waiting.
  EXPECT_EQ(pf_pipe_read(c, buf, 0, &done), 0u);
  // A client end cannot wait for clients.
  EXPECT_EQ(pf_connect_named_pipe(c), PF_ERROR_INVALID_FUNCTION);
  EXPECT_EQ(pf_pipe_close(c), 0u);
  EXPECT_EQ(pf_pipe_close(s), 0u);
  EXPECT_EQ(pf_pipe_close(s), PF_ERROR_INVALID_HANDLE);
  // The last instance's close takes the pipe away.
  EXPECT_EQ(open("\\\\.\\pipe\\talk"), PF_INVALID_HANDLE_VALUE);
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_FILE_NOT_FOUND);
}

TEST_F(Pipes, ClientBeforeTheWaitGivesPipeConnected) {
  int s = create("\\\\.\\pipe\\early");
  ASSERT_NE(s, PF_INVALID_HANDLE_VALUE);
  int c = open("\\\\.\\pipe\\early");
  ASSERT_NE(c, PF_INVALID_HANDLE_VALUE) << pf_get_last_error();
  // The connection already exists, so this code means success just as 0 does; a server has to
  // accept both.
  EXPECT_EQ(pf_connect_named_pipe(s), PF_ERROR_PIPE_CONNECTED);
  pf_pipe_close(c);
  // Came and went: ERROR_NO_DATA.
  for (int i = 0; i < 100 && pf_connect_named_pipe(s) != PF_ERROR_NO_DATA; ++i) usleep(10000);
  // Asking does not use up the state: the same instance answers the same way again.
  EXPECT_EQ(pf_connect_named_pipe(s), PF_ERROR_NO_DATA);
  pf_pipe_close(s);
}

TEST_F(Pipes, NoServerAnotherHostAndBadNames) {
  EXPECT_EQ(open("\\\\.\\pipe\\nobody"), PF_INVALID_HANDLE_VALUE);
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(open("\\\\otherhost\\pipe\\x"), PF_INVALID_HANDLE_VALUE);
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_BAD_NETPATH);
  EXPECT_EQ(open("\\\\\\pipe\\x"), PF_INVALID_HANDLE_VALUE);
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_BAD_PATHNAME);
  EXPECT_EQ(create("\\\\otherhost\\pipe\\x"), PF_INVALID_HANDLE_VALUE);
  // Creating on another host is a bad name, whereas opening there is a network path that was not
  // found.
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_INVALID_NAME);
  // Only byte pipes are offered, so a message pipe is refused outright and not served as a byte
  // stream.
  EXPECT_EQ(pf_create_named_pipe("\\\\.\\pipe\\m", PF_PIPE_ACCESS_DUPLEX, PF_PIPE_TYPE_MESSAGE, 1,
                                 0, 0, 0),
            PF_INVALID_HANDLE_VALUE);
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(pf_pipe_open("\\\\.\\pipe\\x", PF_GENERIC_READ, 0, PF_CREATE_NEW, 0),
            PF_INVALID_HANDLE_VALUE);
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_INVALID_PARAMETER);
}

TEST_F(Pipes, StaleSocketFileIsNotAServer) {
  char buf[4096];
  ASSERT_EQ(pf_pipe_directory(buf, sizeof buf), 0u);
  // A socket file whose server is gone.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sun{};
  sun.sun_family = AF_UNIX;
  // The layer's socket files are named "p-" and the pipe's file name; the test depends on that
  // form.
  std::string path = std::string(buf) + "/p-stale";
  // Checked before the copy, which includes the terminator.
  ASSERT_LT(path.size(), sizeof sun.sun_path);
  memcpy(sun.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun), 0);
  // Closing a bound socket does not remove its file, so the name stays with nobody behind it.
  close(fd);
  EXPECT_EQ(open("\\\\.\\pipe\\stale"), PF_INVALID_HANDLE_VALUE);
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_FILE_NOT_FOUND);
  // A new server replaces it.
  int s = create("\\\\.\\pipe\\stale");
  ASSERT_NE(s, PF_INVALID_HANDLE_VALUE) << pf_get_last_error();
  int c = open("\\\\.\\pipe\\stale");
  EXPECT_NE(c, PF_INVALID_HANDLE_VALUE);
  pf_pipe_close(c);
  pf_pipe_close(s);
}

TEST_F(Pipes, PipeServedByAnotherProcessCannotBeCreated) {
  char buf[4096];
  ASSERT_EQ(pf_pipe_directory(buf, sizeof buf), 0u);
  // The pipe's lock, as another process would hold it.
  std::string lock = std::string(buf) + "/l-taken";
  // The global scope is needed because the fixture's own open hides the system call.
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // flock belongs to the open file, not to the process, so the layer's separate open of the same
  // file conflicts even within this process.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(create("\\\\.\\pipe\\taken"), PF_INVALID_HANDLE_VALUE);
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_ACCESS_DENIED);
  // Closing the last descriptor releases the lock, and the create below succeeds although the lock
  // file is still there.
  close(fd);
  int s = create("\\\\.\\pipe\\taken");
  EXPECT_NE(s, PF_INVALID_HANDLE_VALUE);
  pf_pipe_close(s);
}

TEST_F(Pipes, AllInstancesBusy) {
  int s1 = create("\\\\.\\pipe\\busy", 2);
  ASSERT_NE(s1, PF_INVALID_HANDLE_VALUE);
  int c1 = open("\\\\.\\pipe\\busy");
  ASSERT_NE(c1, PF_INVALID_HANDLE_VALUE);
  // The only instance is taken.
  EXPECT_EQ(open("\\\\.\\pipe\\busy"), PF_INVALID_HANDLE_VALUE);
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_PIPE_BUSY);
  // A second instance frees the way; a third is over the count.
  int s2 = create("\\\\.\\pipe\\busy", 2);
  ASSERT_NE(s2, PF_INVALID_HANDLE_VALUE);
  // The limit of 2 counts instances, connected or not, and going over it gives the same code as a
  // client that finds none free.
  EXPECT_EQ(create("\\\\.\\pipe\\busy", 2), PF_INVALID_HANDLE_VALUE);
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_PIPE_BUSY);
  int c2 = open("\\\\.\\pipe\\busy");
  ASSERT_NE(c2, PF_INVALID_HANDLE_VALUE);
  // The first instance belongs to c1, so the second client can only have reached s2.
  EXPECT_EQ(pf_connect_named_pipe(s2), PF_ERROR_PIPE_CONNECTED);
  uint32_t done = 0;
  ASSERT_EQ(pf_pipe_write(c2, "two", 3, &done), 0u);
  EXPECT_EQ(read_some(s2), "two");
  for (int h : {c1, c2, s1, s2}) EXPECT_EQ(pf_pipe_close(h), 0u);
}

TEST_F(Pipes, PeerCloseBreaksThePipe) {
  int s = create("\\\\.\\pipe\\broken");
  ASSERT_NE(s, PF_INVALID_HANDLE_VALUE);
  int c = open("\\\\.\\pipe\\broken");
  ASSERT_NE(c, PF_INVALID_HANDLE_VALUE);
  // Called before the client closes; afterwards it would give PF_ERROR_NO_DATA, as in the
  // early-client test.
  ASSERT_EQ(pf_connect_named_pipe(s), PF_ERROR_PIPE_CONNECTED);
  uint32_t done = 0;
  ASSERT_EQ(pf_pipe_write(c, "last", 4, &done), 0u);
  pf_pipe_close(c);
  EXPECT_EQ(read_some(s), "last");  // what was sent before the close arrives
  char buf[8];
  EXPECT_EQ(pf_pipe_read(s, buf, sizeof buf, &done), PF_ERROR_BROKEN_PIPE);
  // Reading from a closed peer is a broken pipe, but writing to it gives PF_ERROR_NO_DATA. The
  // write must not raise SIGPIPE either, which by default would end the process.
  EXPECT_EQ(pf_pipe_write(s, "x", 1, &done), PF_ERROR_NO_DATA);
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_NO_DATA);
  pf_pipe_close(s);

  // And the other way round: the server goes, the client's read breaks.
  s = create("\\\\.\\pipe\\broken");
  c = open("\\\\.\\pipe\\broken");
  ASSERT_NE(c, PF_INVALID_HANDLE_VALUE);
  // The server never called pf_connect_named_pipe here, so its close has to reach a client it had
  // not yet picked up.
  pf_pipe_close(s);
  EXPECT_EQ(pf_pipe_read(c, buf, sizeof buf, &done), PF_ERROR_BROKEN_PIPE);
  pf_pipe_close(c);
}

TEST_F(Pipes, CloseEndsAWaitAndABlockedRead) {
  int s = create("\\\\.\\pipe\\wait");
  ASSERT_NE(s, PF_INVALID_HANDLE_VALUE);
  auto waiter = std::async(std::launch::async, [s] { return pf_connect_named_pipe(s); });
  // Gives the other thread time to enter the wait; a close that came first would meet a call on an
  // invalid handle instead.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pf_pipe_close(s);
  EXPECT_EQ(waiter.get(), PF_ERROR_OPERATION_ABORTED);

  s = create("\\\\.\\pipe\\wait");
  int c = open("\\\\.\\pipe\\wait");
  ASSERT_NE(c, PF_INVALID_HANDLE_VALUE);
  auto reader = std::async(std::launch::async, [c] {
    char buf[4];
    uint32_t done;
    return pf_pipe_read(c, buf, sizeof buf, &done);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pf_pipe_close(c);
  // Only failure is asked for here, not a particular code: what matters is that the blocked read
  // returns at all.
  EXPECT_NE(reader.get(), 0u);
  pf_pipe_close(s);
}

TEST_F(Pipes, PeerIdentityComesFromTheOs) {
  int s = create("\\\\.\\pipe\\who");
  ASSERT_NE(s, PF_INVALID_HANDLE_VALUE);
  pf_pipe_peer peer;
  EXPECT_EQ(pf_pipe_peer_identity(s, &peer), PF_ERROR_PIPE_NOT_CONNECTED);
  int c = open("\\\\.\\pipe\\who");
  ASSERT_NE(c, PF_INVALID_HANDLE_VALUE);
  // The peer is known as soon as the client has opened its end, without a call to
  // pf_connect_named_pipe.
  ASSERT_EQ(pf_pipe_peer_identity(s, &peer), 0u);
  EXPECT_EQ(peer.uid, geteuid());
  EXPECT_EQ(peer.gid, getegid());
  // Both ends are in this process, so the peer's process id is our own.
  EXPECT_EQ(peer.pid, static_cast<uint32_t>(getpid()));
  char user[64];
  uint32_t size = sizeof user;
  ASSERT_EQ(pf_get_user_name(user, &size), 0);
  EXPECT_STREQ(peer.user, user);
  // The client sees the server's process too.
  ASSERT_EQ(pf_pipe_peer_identity(c, &peer), 0u);
  EXPECT_EQ(peer.uid, geteuid());
  pf_pipe_close(c);
  pf_pipe_close(s);
  EXPECT_EQ(pf_pipe_peer_identity(s, &peer), PF_ERROR_INVALID_HANDLE);
}

TEST_F(Pipes, ExitWhileServingIsClean) {
  // A server that ends without closing its pipe.
  pid_t child = fork();
  if (child == 0) {
    int s = create("\\\\.\\pipe\\left");
    // exit and not _exit, so that exit handlers and static destructors run while the pipe is still
    // open, which is the case under test. It does not destroy the fixture, so the parent's
    // temporary directory stays.
    exit(s == PF_INVALID_HANDLE_VALUE ? 3 : 0);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Its socket file is left behind; the next server takes the name over.
  EXPECT_EQ(open("\\\\.\\pipe\\left"), PF_INVALID_HANDLE_VALUE);
  // The file alone does not count as a server, so the client is told that there is no pipe.
  EXPECT_EQ(pf_get_last_error(), PF_ERROR_FILE_NOT_FOUND);
  int s = create("\\\\.\\pipe\\left");
  EXPECT_NE(s, PF_INVALID_HANDLE_VALUE) << pf_get_last_error();
  pf_pipe_close(s);
}

TEST_F(Pipes, ClientInAnotherProcess) {
  int s = create("\\\\.\\pipe\\fork");
  ASSERT_NE(s, PF_INVALID_HANDLE_VALUE);
  pid_t child = fork();
  if (child == 0) {
    int c = open("\\\\.\\pipe\\fork");
    uint32_t done = 0;
    int rc = c != PF_INVALID_HANDLE_VALUE && pf_pipe_write(c, "kid", 3, &done) == 0 ? 0 : 1;
    // _exit keeps the child from running the exit handlers it inherited from the test process.
    _exit(rc);
  }
  ASSERT_GT(child, 0);
  uint32_t rc = pf_connect_named_pipe(s);
  EXPECT_TRUE(rc == 0 || rc == PF_ERROR_PIPE_CONNECTED) << rc;
  pf_pipe_peer peer;
  ASSERT_EQ(pf_pipe_peer_identity(s, &peer), 0u);
  // Unlike the test within one process, this tells the peer's id apart from the server's own.
  EXPECT_EQ(peer.pid, static_cast<uint32_t>(child));
  // The child may have ended by now; what it wrote before can still be read.
  EXPECT_EQ(read_some(s), "kid");
  int status = 0;
  waitpid(child, &status, 0);
  // The whole wait status is 0 only for a normal exit with code 0, so a child killed by a signal
  // fails here too.
  EXPECT_EQ(status, 0);
  pf_pipe_close(s);
}

}  // namespace
