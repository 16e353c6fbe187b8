#pragma once
// A demo installation made as an installer makes it (korvan-admin demo), with
// the plant's times shortened for a test: the mixer's openings, the waits and
// every formula's mixing time in tenths of a second instead of seconds.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/ini_file.h"
#include "support/shell.h"
#include "xbase/db/workarea.h"

namespace korvan::test {

inline const std::string kAdminProgram = KORVAN_BUILD_DIR "/korvan-admin";

// The demo's plant times are a plant's; a test wants them short.
inline void shortenDemoTimes(const std::string& dir) {
  const std::string ini = dir + "/korvan.ini";
  for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"MixTm1", "0.2"}, {"MixTm2", "0.1"}, {"MixTm3", "0.2"}, {"MixTm4", "0.2"}, {"TimCmt", "0"},
           {"TimWat", "0"}, {"TimAdd", "0"}, {"WstAgg", "0.1"}, {"WstCmt", "0.1"}, {"WstWat", "0.1"},
           {"WstAdd", "0.1"}, {"DlyAgg", "0.2"}, {"Flasher", "0.1"}})
    ini::writeKey(ini, "Set", key, value);
  ini::writeKey(ini, "Process", "Wait", "0.2");
  auto f = xbase::WorkArea::open(dir + "/Formula.DBF", "Formula", true);
  f->addIndex(dir + "/Formula.NTX");
  for (f->goTop(); !f->eof(); f->skip(1)) f->table().setNumber(f->table().fieldIndex("MIX_TIME"), 1);
  f->commit();
}

// The installation in `parent`/demo, its times short; empty when
// korvan-admin failed.
inline std::string quickDemo(const std::filesystem::path& parent) {
  const std::string dir = (parent / "demo").string();
  if (runShell(kAdminProgram + " demo " + dir + " --password demo").status != 0) return {};
  shortenDemoTimes(dir);
  return dir;
}

}  // namespace korvan::test
