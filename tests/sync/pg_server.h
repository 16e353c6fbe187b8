#pragma once
// A PostgreSQL server of Debian's package, started for one test program in a
// temporary directory: initdb, then the server on a Unix socket in that
// directory (no TCP port). When the tests run as root, both run as the
// unprivileged user "nobody", which owns the directory. The server is the
// test program's child and is told to quit should the program die, so that
// no server outlives a crashed test; the destructor stops it on every
// other way out.
//
// Roles: "korvan" (superuser, no password over the socket) and, made by
// addPasswordRole(), roles that must give a password.
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvan::test {

class PgServer {
 public:
  static constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";
  static constexpr const char* kSuperuser = "korvan";

  // `durable` false switches off fsync (tests); true keeps the server's
  // defaults (benchmarks).
  explicit PgServer(bool durable = false) : durable_(durable) {
    if (::access((std::string(kBin) + "initdb").c_str(), X_OK) != 0) {
      error_ = std::string(kBin) + "initdb is missing: install Debian's postgresql-15 (scripts/deps.sh)";
      return;
    }
    char tmpl[] = "/tmp/korvan-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) {
      error_ = "cannot make a temporary directory";
      return;
    }
    dir_ = tmpl;
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("nobody");
      if (!pw) {
        error_ = "no user nobody to run the server as";
        return;
      }
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
      if (::chown(dir_.c_str(), uid_, gid_) != 0) {
        error_ = "cannot give " + dir_ + " to nobody";
        return;
      }
    }
    ::chmod(dir_.c_str(), 0755);
    int rc = runAndWait({std::string(kBin) + "initdb", "-D", dataDir(), "-U", kSuperuser, "-A", "trust", "-E",
                         "UTF8", "--locale=C", "--no-sync", "--no-instructions"},
                        dir_ + "/initdb.log");
    if (rc != 0) {
      error_ = "initdb failed (" + std::to_string(rc) + "): " + readFile(dir_ + "/initdb.log");
      return;
    }
    // The superuser without a password, everyone else with one.
    std::ofstream(dataDir() + "/pg_hba.conf", std::ios::trunc)
        << "local all " << kSuperuser << " trust\nlocal all all scram-sha-256\n";
    start();
  }

  ~PgServer() {
    stop();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& socketDir() const { return dir_; }
  std::string dataDir() const { return dir_ + "/data"; }
  std::string log() const { return readFile(dir_ + "/server.log"); }

  int port() const { return port_; }
  // A connection string for `db` as `user` (no password in it).
  std::string connInfo(const std::string& db, const std::string& user = kSuperuser) const {
    return "host=" + dir_ + " port=" + std::to_string(port_) + " dbname=" + db + " user=" + user;
  }

  // Starts the server (again) and waits until it takes connections.
  void start() {
    if (pid_ > 0) return;
    std::vector<std::string> args = {std::string(kBin) + "postgres", "-D", dataDir(), "-k", dir_, "-p",
                                     std::to_string(port_), "-c", "listen_addresses=", "-c", "max_connections=30",
                                     "-c", "shared_buffers=64MB"};
    if (!durable_) args.insert(args.end(), {"-c", "fsync=off", "-c", "synchronous_commit=off", "-c",
                                            "full_page_writes=off"});
    pid_ = spawn(args, dir_ + "/server.log", SIGQUIT);
    const std::string ping = connInfo("postgres");
    for (int i = 0; i < 600; ++i) {
      if (PQping(ping.c_str()) == PQPING_OK) return;
      int st;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "the server did not start: " + log();
  }

  // Stops the server: fast (rolls back what is under way) or, with
  // `crash`, at once as if the machine lost it.
  void stop(bool crash = false) {
    if (pid_ <= 0) return;
    ::kill(pid_, crash ? SIGQUIT : SIGINT);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool running() const { return pid_ > 0; }

  // Runs SQL as the superuser; returns the first value of the result (empty
  // when none) or throws with the server's message.
  std::string sql(const std::string& db, const std::string& text) const {
    PGconn* c = PQconnectdb(connInfo(db).c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      std::string m = PQerrorMessage(c);
      PQfinish(c);
      throw std::runtime_error(m);
    }
    PGresult* r = PQexec(c, text.c_str());
    ExecStatusType st = PQresultStatus(r);
    std::string out;
    if (st == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0) out = PQgetvalue(r, 0, 0);
    std::string m = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error(m + " in: " + text);
    return out;
  }

  // A new empty database.
  std::string createDatabase(const std::string& name) {
    sql("postgres", "CREATE DATABASE " + name);
    return name;
  }

  // A role that logs in with a password only.
  void addPasswordRole(const std::string& role, const std::string& password) {
    sql("postgres", "CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
  }

 private:
  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // A child running `args` as the server's user, its output in `log`, sent
  // `deathSignal` when this program dies.
  pid_t spawn(const std::vector<std::string>& args, const std::string& log, int deathSignal) {
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (uid_ != 0 || gid_ != 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(125);
    }
    // After the change of user: a change of credentials clears it.
    ::prctl(PR_SET_PDEATHSIG, deathSignal);
    if (::getppid() != parent) ::_exit(124);
    if (::chdir(dir_.c_str()) != 0) ::_exit(123);
    if (!std::freopen(log.c_str(), "a", stdout) || !std::freopen(log.c_str(), "a", stderr)) ::_exit(122);
    ::setenv("LC_ALL", "C", 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  int runAndWait(const std::vector<std::string>& args, const std::string& log) {
    pid_t pid = spawn(args, log, SIGKILL);
    int st = 0;
    if (pid < 0 || ::waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  bool durable_;
  std::string dir_, error_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t pid_ = -1;
  // Only names the socket (no TCP port is opened); one of its own keeps the
  // shared-memory keys of servers of programs run side by side apart.
  int port_ = 20000 + static_cast<int>(::getpid() % 30000);
};

// One server for the whole test program: started before its first test and
// stopped after its last (initdb and a start take seconds).
inline PgServer* programServer = nullptr;

class ProgramServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    programServer = new PgServer();
    ASSERT_TRUE(programServer->ok()) << programServer->error();
  }
  void TearDown() override {
    delete programServer;
    programServer = nullptr;
  }
};

}  // namespace korvan::test
