#include "locale_charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varendal {

namespace {

constexpr const char* kUtf8 = "UTF-8";

// One conversion descriptor for the length of one call.
class Converter {
 public:
  Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

  // Converts all of input; at each input sequence the target cannot take, appends
  // replacement and skips skipLength(sequence) bytes.
  QByteArray convert(const QByteArray& input, const QByteArray& replacement,
                     size_t (*skipLength)(const char*)) {
    QByteArray output;
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char buffer[256];
    while (inLeft > 0) {
      char* out = buffer;
      size_t outLeft = sizeof buffer;
      const size_t rc = iconv(m_cd, &in, &inLeft, &out, &outLeft);
      output.append(buffer, out - buffer);
      if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
      // EILSEQ (not representable or invalid) or EINVAL (cut short at the end).
      const size_t skip = std::clamp<size_t>(skipLength(in), 1, inLeft);
      output.append(replacement);
      in += skip;
      inLeft -= skip;
    }
    // Return a stateful charset to its initial shift state.
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(m_cd, nullptr, nullptr, &out, &outLeft);
    output.append(buffer, out - buffer);
    return output;
  }

 private:
  iconv_t m_cd;
};

// The length of the UTF-8 sequence that starts at text; QString::toUtf8 only gives whole
// sequences, so the lead byte tells it.
size_t utf8SequenceLength(const char* text) {
  const auto lead = static_cast<unsigned char>(*text);
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

size_t oneByte(const char*) { return 1; }

}  // namespace

QByteArray localeCharsetName() {
  const char* name = nl_langinfo(CODESET);
  if (name == nullptr || *name == '\0' || std::strcmp(name, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(name, "ASCII") == 0 || std::strcmp(name, "US-ASCII") == 0 ||
      std::strcmp(name, "646") == 0) {
    return kUtf8;
  }
  return name;
}

QByteArray toLocaleCharset(const QString& text) {
  const QByteArray charset = localeCharsetName();
  Converter converter(charset.constData(), kUtf8);
  // A charset iconv does not know: write UTF-8 rather than nothing.
  if (!converter.valid()) return text.toUtf8();
  return converter.convert(text.toUtf8(), "?", utf8SequenceLength);
}

QString fromLocaleCharset(const QByteArray& bytes) {
  const QByteArray charset = localeCharsetName();
  Converter converter(kUtf8, charset.constData());
  if (!converter.valid()) return QString::fromUtf8(bytes);
  return QString::fromUtf8(converter.convert(bytes, "\xEF\xBF\xBD", oneByte));
}

}  // namespace varendal
