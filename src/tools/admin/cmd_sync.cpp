// korvan-admin sync CONFIG --to CONNINFO: the installation's orders and
// batch records into the group's PostgreSQL database (see sync/sync.h).
// Meant to be started every few minutes by the system's scheduler; every
// run is incremental and may be interrupted anywhere.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/config.h"
#include "app/settings.h"
#include "platform/strings.h"
#include "store/table_store.h"
#include "sync/sync.h"
#include "tools/admin/commands.h"
#include "tools/admin/installation.h"
#include "xbase/text/cp874.h"

namespace korvan::admin {

namespace {

constexpr const char* kUsage =
    "usage: korvan-admin sync CONFIG --to CONNINFO [--plant NAME] [--full] [--chunk ROWS]\n"
    "  CONNINFO: a libpq connection string or URI without a password (use ~/.pgpass, PGPASSFILE,\n"
    "  a service file or PGPASSWORD)\n";

// Every error path of the command ends here or in an equivalent branch, so the exit status is the
// numeric value of the sync::Outcome given, printed after a line on standard error.
int fail(sync::Outcome outcome, const std::string& message) {
  std::fprintf(stderr, "korvan-admin sync: %s\n", message.c_str());
  return static_cast<int>(outcome);
}

}  // namespace

int cmdSync(const Args& args) {
  std::string config, plant;
  std::optional<std::string> to;
  sync::SyncOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but stands last falls through to the error branch: for "a.ini
    // --to", "--to" at index 1 has no value, starts with "--", and is reported as unexpected
    // argument 2.
    const bool hasValue = i + 1 < args.size();
    if (a == "--to" && hasValue) {
      to = args[++i];
    } else if (a == "--plant" && hasValue) {
      plant = args[++i];
    } else if (a == "--full") {
      o.full = true;
    } else if (a == "--chunk" && hasValue) {
      // std::stoi throws on text with no leading number or on a value out of int range; both
      // become 0 so the check below rejects them. A leading number such as "500rows" is taken as
      // 500.
      try {
        o.chunkRows = std::stoi(args[++i]);
      } catch (...) {
        o.chunkRows = 0;
      }
      if (o.chunkRows < 1) return fail(sync::Outcome::Usage, "--chunk: a number of rows, at least 1");
    } else if (a.rfind("--", 0) != 0 && config.empty()) {
      config = a;
    } else {
      // Not repeated: it might be a connection string with a secret in it.
      std::fprintf(stderr, "korvan-admin sync: unexpected argument %zu\n%s", i + 1, kUsage);
      return static_cast<int>(sync::Outcome::Usage);
    }
  }
  // CONFIG and --to are both required; the other options have defaults in SyncOptions.
  if (config.empty() || !to) {
    std::fprintf(stderr, "%s", kUsage);
    return static_cast<int>(sync::Outcome::Usage);
  }
  o.connInfo = *to;
  // Refused before anything is opened.
  if (std::string problem = sync::connInfoProblem(o.connInfo); !problem.empty())
    return fail(sync::Outcome::Usage, "--to: the connection string " + problem);

  // From here on the current directory is the configuration file's, so relative paths in the
  // settings are read against it.
  std::optional<std::string> file = enterConfigDirectory(config);
  Settings s;
  // The path is converted with cp874::fromUtf8 before readSettings, as readInstallDirs does with
  // its file.
  if (!file || !readSettings(cp874::fromUtf8(*file), s))
    return fail(sync::Outcome::Failed, "cannot read " + config);
  // --plant takes precedence over the CPLANT setting. Both are trimmed of kBlanks, so a --plant of
  // only blanks gives an empty name and fails below rather than falling back to the setting.
  o.plant = plant.empty() ? std::string(trim(cp874::toUtf8(s.CPLANT), kBlanks)) : std::string(trim(plant, kBlanks));
  if (o.plant.empty())
    return fail(sync::Outcome::Usage, "the plant has no name: set Misc/Plant in " + config + " or give --plant");
  // The buffer is zeroed and gethostname gets one byte less than its size, so the last byte stays
  // zero and the name is terminated even when it is cut short.
  char host[HOST_NAME_MAX + 1] = {};
  ::gethostname(host, sizeof host - 1);
  o.host = host;
  // The installation is named by the directory that holds the configuration file, taken from its
  // absolute path.
  o.installation = std::filesystem::path(*file).parent_path().string();

  StderrDialogs dialogs;
  // The store reports through StderrDialogs, so any question it asks is answered No.
  store::TableStore store(dialogs);
  try {
    // Only sync::SyncFailure is caught here; any other exception leaves cmdSync.
    sync::SyncReport r = sync::runSync(store, s, o);
    std::printf("plant %s: orders %ld read, %ld new, %ld updated, %ld unchanged; "
                "batches %ld read, %ld new, %ld updated, %ld unchanged; %d transactions\n",
                o.plant.c_str(), r.orders.read, r.orders.inserted, r.orders.updated, r.orders.unchanged,
                r.batches.read, r.batches.inserted, r.batches.updated, r.batches.unchanged, r.transactions);
    // The notes and the counts below go to standard error after the summary line and do not change
    // the exit status.
    for (const std::string& note : r.notes) std::fprintf(stderr, "korvan-admin sync: %s\n", note.c_str());
    if (r.duplicates)
      std::fprintf(stderr, "korvan-admin sync: %ld records share their key with another record; per key the one "
                   "not marked deleted, else the first in the file, was copied\n", r.duplicates);
    if (r.withoutKey)
      std::fprintf(stderr, "korvan-admin sync: %ld records have no order key (INDENT) and were not copied\n",
                   r.withoutKey);
    if (r.badValues)
      std::fprintf(stderr, "korvan-admin sync: %ld field values were not values of their type and were copied "
                   "as NULL\n", r.badValues);
    if (r.deferred)
      std::fprintf(stderr, "korvan-admin sync: %ld records were held by another station or changed while read; "
                   "the next run copies them\n", r.deferred);
    // A run that copied nothing still exits 0, even with duplicates, keyless records, bad values
    // or deferred records reported above.
    return 0;
  } catch (const sync::SyncFailure& f) {
    // The failure's own outcome becomes the exit status, and its text is the message.
    return fail(f.outcome, f.what());
  }
}

}  // namespace korvan::admin
