#pragma once
// The pictures and sounds an installation carries, built next to the
// programs (assets/library, assets/sounds), copied into the code-table
// directory's library/ and sounds/ folders, where the program looks for them.
#include <string>
#include <vector>

namespace korvan::admin {

// Copies every picture and sound into tableDir, and the sample print
// templates (Ticket.txt, Detail.txt, the reports) into tableDir itself (this system's path, ending
// with '/'); a file that exists already is kept as it is. Returns the folders
// that received pictures or sounds (absolute paths ending with '/'). When the built files cannot be found it says so on
// standard error and copies nothing: the program runs without pictures and
// sounds. Throws std::filesystem::filesystem_error when a copy fails.
std::vector<std::string> installAssets(const std::string& tableDir);

// The sample reports, listed in the report code table Replist of tableDir
// (codes that are there already are left alone).
void listSampleReports(const std::string& tableDir);

}  // namespace korvan::admin
