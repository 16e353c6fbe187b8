// Index reader and writer: any bytes must walk, seek and change as an index or
// give a korvan::Error, never a crash or a write outside the checked pages.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "xbase/db/ntx.h"
#include "xbase/error.h"

using namespace korvan::xbase;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzdb::writeTemp(".NTX", data, size);
  try {
    auto n = Ntx::open(path, false, false);
    if (!n) return 0;
    int steps = 0;
    for (bool ok = n->goTop(); ok && steps < 5000; ok = n->next()) ++steps;
    for (bool ok = n->goBottom(); ok && steps < 10000; ok = n->prev()) ++steps;
    bool found;
    n->seek("A", found);
    (void)n->verify();
    std::string key(n->header().keySize, 'M');
    n->insert(key, 7);
    n->remove(key, 7);
    // Enough keys to split pages up to the root and take pages from the
    // free-page list, then enough removals to merge them again.
    for (uint32_t i = 0; i < 60; ++i) n->insert(std::string(n->header().keySize, static_cast<char>('0' + i % 40)), i + 1);
    for (uint32_t i = 0; i < 60; ++i) n->remove(std::string(n->header().keySize, static_cast<char>('0' + i % 40)), i + 1);
  } catch (const korvan::Error&) {
  }
  return 0;
}
