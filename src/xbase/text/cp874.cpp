#include "xbase/text/cp874.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace korvan::cp874 {
namespace {

// One converter per direction and thread, opened on first use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv: WINDOWS-874 is missing");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of `in`; an input sequence the target cannot hold is replaced
  // by `replacement` and skipped (one byte, or one whole UTF-8 sequence).
  std::string run(std::string_view in, std::string_view replacement, bool utf8Input) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(in.size() * 3 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
      if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != size_t(-1)) break;
      if (errno == E2BIG) {
        size_t used = size_t(dst - out.data());
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dstLeft = out.size() - used;
        continue;
      }
      // EILSEQ or EINVAL: skip the offending sequence.
      size_t skip = 1;
      if (utf8Input) {
        auto b = static_cast<unsigned char>(*src);
        skip = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (skip > srcLeft) skip = srcLeft;
      }
      src += skip;
      srcLeft -= skip;
      size_t used = size_t(dst - out.data());
      out.resize(used);
      out += replacement;
      out.resize(out.size() + srcLeft * 3 + 8);
      dst = out.data() + used + replacement.size();
      dstLeft = out.size() - used - replacement.size();
    }
    out.resize(size_t(dst - out.data()));
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string fromUtf8(std::string_view utf8) {
  thread_local Converter conv("WINDOWS-874", "UTF-8");
  return conv.run(utf8, "?", true);
}

std::string toUtf8(std::string_view bytes) {
  thread_local Converter conv("UTF-8", "WINDOWS-874");
  return conv.run(bytes, "\xEF\xBF\xBD", false);
}

}  // namespace korvan::cp874
