#pragma once
// The document-number counter of table Consec (in CDRV1) for the settings
// dialog, through the table store: read shared, written under the record's
// lock, the table closed again after each.
#include "app/settings.h"
#include "app/varset.h"
#include "store/table_store.h"

namespace korvan::admin {

class ConsecCounter : public DocumentCounter {
 public:
  ConsecCounter(store::TableStore& store, const Settings& s) : store_(store), s_(s) {}
  std::optional<double> read() override;
  bool write(double next) override;

 private:
  bool open();
  store::TableStore& store_;
  const Settings& s_;
};

}  // namespace korvan::admin
