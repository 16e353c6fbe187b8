#pragma once
// The commands of korvan-admin, one line each; main.cpp lists them in kCommands.
#include <string>
#include <vector>

int cmdIotest(const std::vector<std::string>& args);
