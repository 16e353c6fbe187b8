// korvan-admin check / reindex: every table of an installation against its index.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/layouts.h"
#include "tools/admin/commands.h"
#include "tools/admin/installation.h"
#include "xbase/db/key.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/error.h"

using namespace korvan;
using namespace korvan::xbase;

namespace {

struct Target {
  std::string name, dbf, ntx, keyExpr;
  std::string unreachable;  // the configured directory when it cannot be reached from here
};

std::vector<Target> targets(const std::string& config) {
  std::optional<std::string> file = admin::enterConfigDirectory(config);
  if (!file) throw std::runtime_error("cannot enter the directory of " + config);
  admin::InstallDirs dirs = admin::readInstallDirs(*file);
  std::vector<Target> out;
  for (const store::TableLayout& l : store::tableLayouts()) {
    bool exe = l.dir == store::Dir::Exe;
    std::string dir = exe ? dirs.exe : dirs.table;
    if (dir.empty()) {
      out.push_back({l.name, {}, {}, l.keyExpr, exe ? dirs.exeConfigured : dirs.tableConfigured});
      continue;
    }
    out.push_back({l.name, findFileNoCase(dir + l.name + ".DBF"), findFileNoCase(dir + l.index + ".NTX"), l.keyExpr, {}});
  }
  return out;
}

// A table that is not there is reported as missing, saying why.
bool reportMissing(const Target& t) {
  if (!t.unreachable.empty()) {
    std::printf("%s: table missing (directory %s cannot be reached from this system)\n", t.name.c_str(),
                t.unreachable.c_str());
    return true;
  }
  if (!fileExistsNoCase(t.dbf)) {
    std::printf("%s: table missing (%s)\n", t.name.c_str(), t.dbf.c_str());
    return true;
  }
  return false;
}

}  // namespace

int korvan::admin::cmdCheck(const Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: korvan-admin check CONFIG\n");
    return 2;
  }
  int bad = 0;
  try {
    for (const Target& t : targets(args[0])) {
      try {
        if (reportMissing(t)) {
          ++bad;
          continue;
        }
        if (!fileExistsNoCase(t.ntx)) {
          std::printf("%s: index missing (%s)\n", t.name.c_str(), t.ntx.c_str());
          ++bad;
          continue;
        }
        auto a = WorkArea::open(t.dbf, t.name, false, true);
        if (!a) {
          std::printf("%s: held exclusively by another program\n", t.name.c_str());
          ++bad;
          continue;
        }
        a->addIndex(t.ntx);
        std::vector<std::string> problems = a->checkIndex(1);
        for (const std::string& p : problems) std::printf("%s: %s\n", t.name.c_str(), p.c_str());
        if (problems.empty())
          std::printf("%s: %u records, index sound\n", t.name.c_str(), a->recCount());
        else
          ++bad;
      } catch (const Error& e) {
        std::printf("%s: %s\n", t.name.c_str(), e.what());
        ++bad;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "check: %s\n", e.what());
    return 2;
  }
  return bad ? 1 : 0;
}

int korvan::admin::cmdReindex(const Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: korvan-admin reindex CONFIG\n");
    return 2;
  }
  int bad = 0;
  try {
    for (const Target& t : targets(args[0])) {
      try {
        if (reportMissing(t)) {
          ++bad;
          continue;
        }
        auto a = WorkArea::open(t.dbf, t.name, true);
        if (!a) {
          std::printf("%s: in use by another program, not rebuilt\n", t.name.c_str());
          ++bad;
          continue;
        }
        uint32_t before = a->recCount();
        // Everything that can fail is tried before any file changes: the key
        // of the table's layout (never the one a damaged index states) on
        // every record, the table read whole, the index a file we can write.
        Table& table = a->table();
        std::unique_ptr<KeyFunction> key = keyCompiler().compileKey(t.keyExpr, table);
        table.scan([&](uint32_t) {
          if (!table.deleted()) key->key(table);
        });
        if (uint64_t stray = table.strayBytes()) {
          std::printf("%s: %s ends with %llu bytes that are not a whole record; not packed, index not rebuilt\n",
                      t.name.c_str(), t.dbf.c_str(), static_cast<unsigned long long>(stray));
          ++bad;
          continue;
        }
        std::error_code ec;
        auto st = std::filesystem::status(t.ntx, ec);
        if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
          std::printf("%s: %s is not a regular file; not packed, index not rebuilt\n", t.name.c_str(), t.ntx.c_str());
          ++bad;
          continue;
        }
        std::string writable = std::filesystem::exists(st) ? t.ntx : std::filesystem::path(t.ntx).parent_path().string();
        if (::access(writable.empty() ? "." : writable.c_str(), W_OK) != 0) {
          std::printf("%s: %s cannot be written; not packed, index not rebuilt\n", t.name.c_str(), writable.c_str());
          ++bad;
          continue;
        }
        a->table().pack();
        a->createIndex(t.ntx, t.keyExpr);
        std::printf("%s: packed %u -> %u records, index rebuilt\n", t.name.c_str(), before, a->recCount());
      } catch (const Error& e) {
        std::printf("%s: %s\n", t.name.c_str(), e.what());
        ++bad;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reindex: %s\n", e.what());
    return 2;
  }
  return bad ? 1 : 0;
}
