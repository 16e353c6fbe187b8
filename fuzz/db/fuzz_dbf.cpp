// Table reader: any bytes must give a table or a korvan::Error, never a crash.
#include <cstdint>

#include "fuzz_common.h"
#include "xbase/db/dbf.h"
#include "xbase/db/key.h"
#include "xbase/error.h"

using namespace korvan::xbase;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzdb::writeTemp(".DBF", data, size);
  try {
    auto t = Table::open(path, Table::Mode::ReadOnly);
    if (!t) return 0;
    uint32_t n = t->recCount();
    // At most 64 records, starting at 1, so a huge count in the header cannot make one input run
    // long.
    for (uint32_t r = 1; r <= n && r <= 64; ++r) {
      t->load(r);
      (void)t->deleted();
      for (int f = 0; f < t->fieldCount(); ++f) {
        (void)t->text(f);
        (void)t->number(f);
        (void)t->logical(f);
      }
      if (t->fieldCount() > 0) {
        try {
          // Compiles the first field's name as a key over each loaded record. Its Error is caught
          // here, so the later records are still read.
          auto k = keyCompiler().compileKey(t->field(0).name, *t);
          (void)k->key(*t);
        } catch (const korvan::Error&) {
        }
      }
    }
  } catch (const korvan::Error&) {
  }
  return 0;
}
