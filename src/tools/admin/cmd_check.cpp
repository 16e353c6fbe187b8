// korvan-admin check / reindex: every table of an installation against its index.
#include <cstdio>
#include <string>
#include <vector>

#include "store/layouts.h"
#include "tools/admin/commands.h"
#include "tools/admin/installation.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/error.h"

using namespace korvan;
using namespace korvan::xbase;

namespace {

struct Target {
  std::string name, dbf, ntx, keyExpr;
};

std::vector<Target> targets(const std::string& config) {
  admin::InstallDirs dirs = admin::readInstallDirs(config);
  std::vector<Target> out;
  for (const store::TableLayout& l : store::tableLayouts()) {
    std::string dir = l.dir == store::Dir::Exe ? dirs.exe : dirs.table;
    out.push_back({l.name, findFileNoCase(dir + l.name + ".DBF"), findFileNoCase(dir + l.index + ".NTX"), l.keyExpr});
  }
  return out;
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
        if (!fileExistsNoCase(t.dbf)) {
          std::printf("%s: table missing (%s)\n", t.name.c_str(), t.dbf.c_str());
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
        if (!fileExistsNoCase(t.dbf)) {
          std::printf("%s: table missing (%s)\n", t.name.c_str(), t.dbf.c_str());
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
        a->table().pack();
        // The stored key expression wins when the index can still be read.
        std::string expr = t.keyExpr;
        try {
          if (fileExistsNoCase(t.ntx)) {
            auto n = Ntx::open(t.ntx, true, true);
            if (n) expr = n->header().keyExpr;
          }
        } catch (const Error&) {
        }
        a->createIndex(t.ntx, expr);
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
