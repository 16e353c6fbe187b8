#pragma once
// The commands of korvan-admin, one function each (args: what follows the command name).
#include <string>
#include <vector>

namespace korvan::admin {

using Args = std::vector<std::string>;

int cmdEval(const Args& args);    // eval [--config CONFIG --open ALIAS=TABLE[:INDEX]]... EXPR
int cmdIotest(const Args& args);  // iotest CONFIG [--wait S]
int cmdRun(const Args& args);     // run CONFIG DOC_NO
int cmdDemo(const Args& args);    // demo DIR
int cmdDump(const Args& args);     // dump TABLE.dbf [--index I.ntx] [--seek KEY] [--soft]
int cmdCheck(const Args& args);    // check CONFIG
int cmdReindex(const Args& args);  // reindex CONFIG
int cmdInit(const Args& args);     // init DIR
int cmdTicket(const Args& args);     // ticket CONFIG DOC_NO --out FILE.pdf
int cmdBatchlist(const Args& args);  // batchlist CONFIG DOC_NO --out FILE.pdf
int cmdReport(const Args& args);     // report CONFIG CODE --out FILE.pdf [selection]
int cmdBackup(const Args& args);   // backup CONFIG --from DATE --to DATE --name NAME [--yes]
int cmdRestore(const Args& args);  // restore CONFIG --name NAME [--yes]
int cmdDelete(const Args& args);   // delete CONFIG --from DATE --to DATE [--yes]
int cmdSync(const Args& args);     // sync CONFIG --to CONNINFO [--plant NAME] [--full] [--chunk ROWS]

}  // namespace korvan::admin
