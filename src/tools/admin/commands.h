#pragma once
// The korvan-admin commands, one line each; main.cpp lists them in kCommands.
#include <string>
#include <vector>

int cmdDump(const std::vector<std::string>& args);     // dump TABLE.dbf [--index I.ntx] [--seek KEY] [--soft]
int cmdCheck(const std::vector<std::string>& args);    // check CONFIG
int cmdReindex(const std::vector<std::string>& args);  // reindex CONFIG
