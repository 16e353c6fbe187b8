#pragma once
// The open tables as the error report lists them.
#include <vector>

#include "errors/error_log.h"
#include "xbase/db/workarea.h"

namespace korvan::store {

std::vector<WorkAreaReport> workAreaReports(const xbase::Workspace& ws);

}  // namespace korvan::store
