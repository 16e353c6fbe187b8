// korvan-admin sync as the system's scheduler starts it, against a real
// PostgreSQL server (one per run of this program): the demo installation,
// exit statuses and messages, passwords only the usual libpq ways, a second
// run of the same plant, and runs killed at random points.
#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "sync/mirror_check.h"
#include "sync/pg_server.h"
#include "sync/plant.h"

namespace korvan::sync {
namespace {

namespace fs = std::filesystem;
using test::indentOf;
using test::PgServer;
using test::Plant;
using test::readBytes;
using test::snapshot;
using test::TempDir;
using test::writeBytes;

// Every test reaches the one server through this reference; SetUp asserts it is set and answering
// before each test.
PgServer*& gServer = test::programServer;
[[maybe_unused]] ::testing::Environment* const kServer =
    ::testing::AddGlobalTestEnvironment(new test::ProgramServerEnvironment);

// The built admin binary that Admin execs; every test here drives sync only through this command
// line.
const std::string kAdmin = KORVAN_BUILD_DIR "/korvan-admin";

// status is the exit code, or 128 plus the signal number for a killed run, and stays -1 until
// wait() fills it; out and err are the whole captured stdout and stderr.
struct Ran {
  int status = -1;
  std::string out, err;
};

// korvan-admin with `args`, `env` added to its environment; started, and
// killed after `killAfter` when given.
class Admin {
 public:
  // Forks at once: the child sets the extra variables, points stdout and stderr at files in this
  // object's own temp dir and execs, ending with 127 if exec fails. The parent returns without
  // waiting, so wait() must be called to reap the child and read its output.
  Admin(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    out_ = (tmp_ / "out").string();
    err_ = (tmp_ / "err").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // setenv runs only in the child, so the test's own environment stays as it was for later
      // runs.
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      // O_TRUNC empties the capture files, so wait() reads only this run's output.
      int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      // argv[0] is the binary's path and the list ends with nullptr, as execv requires.
      std::vector<char*> argv{const_cast<char*>(kAdmin.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(kAdmin.c_str(), argv.data());
      ::_exit(127);
    }
  }
  // SIGKILL gives the run no chance to clean up, like a machine losing power; wait() is still
  // needed to reap it.
  void kill() { ::kill(pid_, SIGKILL); }
  Ran wait() {
    Ran r;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    // For example, a run killed by SIGKILL (9) reports 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = readBytes(out_);
    r.err = readBytes(err_);
    return r;
  }

 private:
  // Constructed before the constructor body runs, so the paths built there are valid; the capture
  // files live only as long as this object, so wait() must come before it is destroyed.
  TempDir tmp_;
  std::string out_, err_;
  pid_t pid_;
};

// Start and wait in one step; the temporary lives until wait() returns.
Ran admin(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  return Admin(args, env).wait();
}

class SyncCommand : public ::testing::Test {
 protected:
  // Each test gets a fresh database named after the test in lower case, so no test sees another's
  // tables or sync_state.
  void SetUp() override {
    ASSERT_TRUE(gServer && gServer->ok());
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    db = gServer->createDatabase(name);
  }
  // Defaults to the superuser; the password test passes its own role.
  std::string conn(const std::string& user = PgServer::kSuperuser) const { return gServer->connInfo(db, user); }
  std::string sql(const std::string& q) { return gServer->sql(db, q); }
  std::string db;
};

TEST_F(SyncCommand, DemoInstallationSyncedAndSyncedAgain) {
  TempDir tmp;
  const std::string inst = (tmp / "plant-demo").string();
  // Builds a demo installation with its own ini and tables.
  ASSERT_EQ(admin({"demo", inst, "--password", "demo"}).status, 0);
  const std::string ini = inst + "/korvan.ini";
  const std::string iniBefore = readBytes(ini);

  // The report line below gives counts of orders read, inserted and updated.
  Ran r = admin({"sync", ini, "--to", conn()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The plant is named after the installation's directory.
  EXPECT_NE(r.out.find("plant plant-demo: orders 3 read, 3 new, 0 updated"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  // Sync reads the ini but must leave it byte for byte the same.
  EXPECT_EQ(readBytes(ini), iniBefore);
  EXPECT_EQ(sql("SELECT string_agg(doc_no, ',' ORDER BY doc_no) FROM orders WHERE plant = 'plant-demo'"),
            "000001,000002,000003");
  EXPECT_EQ(sql("SELECT sum(qty) FROM orders"), "7.00");

  // Again, the server named by a URI.
  r = admin({"sync", ini, "--to",
             "postgresql:///" + db + "?host=" + gServer->socketDir() + "&port=" + std::to_string(gServer->port()) +
                 "&user=korvan"});
  // Nothing changed since the first run, so all three orders come back unchanged.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("orders 3 read, 0 new, 0 updated, 3 unchanged"), std::string::npos) << r.out;

  // The first order batched (records as the mixer writes them), then synced.
  {
    // Opened without exclusive use; each batch is appended under its lock, committed, then
    // unlocked, as the mixing station writes them.
    auto detail = xbase::WorkArea::open(xbase::findFileNoCase(inst + "/Detail.DBF"), "Detail", false);
    auto data = xbase::WorkArea::open(xbase::findFileNoCase(inst + "/Data.DBF"), "Data", false);
    data->goTo(1);
    const std::string indent = data->table().text(data->table().fieldIndex("INDENT"));
    for (int b = 1; b <= 3; ++b) {
      detail->append(true);
      xbase::Table& t = detail->table();
      t.setText(t.fieldIndex("INDENT"), indent);
      t.setText(t.fieldIndex("BATCH"), test::two(b));
      // Quantities 1, 1 and 0.5, so the mirror's sum is 2.50.
      t.setNumber(t.fieldIndex("QTY"), b < 3 ? 1 : 0.5);
      detail->commit();
      detail->unlockAll();
    }
  }
  r = admin({"sync", ini, "--to", conn()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("batches 3 read, 3 new"), std::string::npos) << r.out;
  EXPECT_EQ(sql("SELECT sum(qty) FROM batches"), "2.50");
  EXPECT_TRUE(test::expectMirror(conn(), inst + "/", "plant-demo").empty());

  // Another name for the same installation: its own rows.
  r = admin({"sync", ini, "--to", conn(), "--plant", "โรงงาน 1"});
  // The same installation under another plant name gets rows of its own, while the first name
  // keeps its installation path in sync_state.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM orders WHERE plant = 'โรงงาน 1'"), "3");
  EXPECT_EQ(sql("SELECT installation FROM sync_state WHERE plant = 'plant-demo'"), inst);
}

TEST_F(SyncCommand, NoServerIsAClearFailureAndTouchesNothing) {
  Plant p("quiet");
  {
    auto data = p.open("Data");
    auto detail = p.open("Detail");
    p.addOrder(*data, *detail, 1, 2);
  }
  auto before = snapshot(p.root());
  // A socket directory where no server listens: exit status 3, no output, plant files untouched.
  const std::string nowhere = "host=" + p.root() + "/no-server dbname=x user=korvan";
  Ran r = admin({"sync", p.ini(), "--to", nowhere});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("cannot reach the database server"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(snapshot(p.root()), before);

  // The server stopped: the same.
  gServer->stop();
  // The server is restarted right after the run, before any check can fail, so later tests still
  // have it.
  r = admin({"sync", p.ini(), "--to", conn()});
  gServer->start();
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("cannot reach the database server"), std::string::npos) << r.err;
  EXPECT_EQ(snapshot(p.root()), before);

  // Wrong use: status 2.
  EXPECT_EQ(admin({"sync", p.ini()}).status, 2);
  // Missing ini, a zero chunk size and a blank plant name are usage errors: status 2.
  EXPECT_EQ(admin({"sync", "--to", conn()}).status, 2);
  EXPECT_EQ(admin({"sync", p.ini(), "--to", conn(), "--chunk", "0"}).status, 2);
  EXPECT_EQ(admin({"sync", p.ini(), "--to", conn(), "--plant", " "}).status, 2);
  EXPECT_EQ(snapshot(p.root()), before);
}

TEST_F(SyncCommand, PasswordsComeOnlyTheUsualWays) {
  const std::string secret = "Sekret-99";
  gServer->addPasswordRole("office", secret);
  sql("ALTER DATABASE " + db + " OWNER TO office");
  Plant p("office");
  {
    auto data = p.open("Data");
    auto detail = p.open("Detail");
    p.addOrder(*data, *detail, 1, 1);
  }
  // The secret must appear in neither stream, whatever the outcome.
  auto expectHidden = [&](const Ran& r, const char* what) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << what;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << what;
  };
  // On the command line: refused, never repeated.
  for (const std::string& to : {conn("office") + " password=" + secret,
                                "postgresql://office:" + secret + "@/" + db + "?host=" + gServer->socketDir(),
                                conn("office") + " " + secret}) {
    // A password as keyword, inside a URI, or as a stray word after the connection string is
    // refused with status 2.
    Ran r = admin({"sync", p.ini(), "--to", to});
    EXPECT_EQ(r.status, 2) << to;
    expectHidden(r, to.c_str());
  }
  Ran r = admin({"sync", p.ini(), "--to", conn("office"), "extra " + secret});
  EXPECT_EQ(r.status, 2);
  expectHidden(r, "an unexpected argument");
  // A refused run writes no Error.log into the plant.
  EXPECT_FALSE(fs::exists(p.root() + "/Error.log"));

  // None given: the server refuses the connection.
  TempDir home;
  // HOME points at an empty directory, so no password file in the user's home can supply one.
  std::map<std::string, std::string> env{{"HOME", home.path().string()}};
  r = admin({"sync", p.ini(), "--to", conn("office")}, env);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("password"), std::string::npos) << r.err;

  // A password file, a service file, the environment.
  const std::string passfile = (home / "pgpass").string();
  // libpq ignores a password file that group or others can read, hence the chmod to 0600.
  writeBytes(passfile, "*:*:*:office:" + secret + "\n");
  ::chmod(passfile.c_str(), 0600);
  env["PGPASSFILE"] = passfile;
  r = admin({"sync", p.ini(), "--to", conn("office")}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  expectHidden(r, "password file");
  // Removed so that the next case succeeds only through the service file.
  env.erase("PGPASSFILE");

  const std::string services = (home / "services").string();
  writeBytes(services, "[group]\nhost=" + gServer->socketDir() + "\nport=" + std::to_string(gServer->port()) +
                           "\ndbname=" + db + "\nuser=office\npassword=" + secret + "\n");
  env["PGSERVICEFILE"] = services;
  // The service supplies host, port, database, user and password; a distinct plant name keeps its
  // rows apart.
  r = admin({"sync", p.ini(), "--to", "service=group", "--plant", "by-service"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  expectHidden(r, "service file");
  env.erase("PGSERVICEFILE");

  env["PGPASSWORD"] = secret;
  r = admin({"sync", p.ini(), "--to", conn("office"), "--plant", "by-env"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  // Three successful runs, one per way of giving the password.
  EXPECT_EQ(sql("SELECT string_agg(plant, ',' ORDER BY plant) FROM sync_state"), "by-env,by-service,office");
  // Tables created by the office role are owned by it.
  EXPECT_EQ(sql("SELECT tableowner FROM pg_tables WHERE tablename = 'orders'"), "office");
}

TEST_F(SyncCommand, ASecondRunOfThePlantDoesNothing) {
  Plant p("twice");
  {
    auto data = p.open("Data");
    auto detail = p.open("Detail");
    p.addOrder(*data, *detail, 1, 1);
  }
  // Another run holds the plant (its session's lock).
  PGconn* other = PQconnectdb(conn().c_str());
  // This session holds the advisory lock for this plant's key; the run must exit with status 4
  // before creating any table.
  PQclear(PQexec(other, "SELECT pg_advisory_lock(hashtext('korvan sync'), hashtext('twice'))"));
  Ran r = admin({"sync", p.ini(), "--to", conn()});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("another sync of plant twice is running"), std::string::npos) << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM pg_tables WHERE tablename = 'orders'"), "0");
  // Another plant is not held up.
  EXPECT_EQ(admin({"sync", p.ini(), "--to", conn(), "--plant", "other"}).status, 0);
  // Closing the session releases the lock, so the next run succeeds.
  PQfinish(other);  // the lock goes with the session, also when a run is killed
  EXPECT_EQ(admin({"sync", p.ini(), "--to", conn()}).status, 0);
}

TEST_F(SyncCommand, KilledAtRandomPointsThenCompleted) {
  Plant p("killed");
  {
    auto data = p.open("Data");
    auto detail = p.open("Detail");
    // n % 4 batches per order: order 4 gets none, order 5 gets one.
    for (int n = 1; n <= 1000; ++n) p.addOrder(*data, *detail, n, n % 4);
  }
  // How long a whole run takes here, into a database of its own.
  const std::string scratch = gServer->createDatabase(db + "_scratch");
  // A whole uninterrupted run is timed into a scratch database to bound the random kill delays.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(admin({"sync", p.ini(), "--to", gServer->connInfo(scratch), "--chunk", "300"}).status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);

  // The seed goes into the trace so a failing pattern of kills can be reproduced.
  const unsigned seed = static_cast<unsigned>(std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed) + ", a run takes " + std::to_string(whole.count()) + " ms");
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> at(0, whole.count());
  const auto before = snapshot(p.root());
  for (int i = 0; i < 6; ++i) {
    // Each run is killed after a random delay between zero and one whole run's time.
    Admin run({"sync", p.ini(), "--to", conn(), "--chunk", "300"});
    std::this_thread::sleep_for(std::chrono::milliseconds(at(rng)));
    run.kill();
    run.wait();
    // Whatever was committed is whole: rows equal their records, and an
    // order is there with all its batches or not at all.
    if (sql("SELECT count(*) FROM pg_tables WHERE tablename IN ('orders', 'batches')") == "2") {
      // Incomplete mirrors are allowed here; every row present must still equal its record.
      EXPECT_TRUE(test::expectMirror(conn(), p.dir(), "killed", false).empty());
      // An order counts as whole only when its batch rows equal the count taken from the last
      // seven characters of its key modulo 4, as in the build loop.
      EXPECT_EQ(sql("SELECT count(*) FROM orders o WHERE (SELECT count(*) FROM batches b WHERE b.indent = o.indent) "
                    "<> right(o.indent, 7)::int % 4"),
                "0");
    }
  }
  // No killed run may have changed the plant's files.
  EXPECT_EQ(snapshot(p.root()), before);
  // One run without --chunk must finish what the killed ones left.
  Ran r = admin({"sync", p.ini(), "--to", conn()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::expectMirror(conn(), p.dir(), "killed").empty());
  EXPECT_EQ(sql("SELECT format('%s %s', rows_done = rows_planned, run_finished IS NOT NULL) FROM sync_state"),
            "t t");
}

}  // namespace
}  // namespace korvan::sync
