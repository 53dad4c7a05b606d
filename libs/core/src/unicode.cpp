#include <kolvex/core/unicode.hpp>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace kolvex::core {
namespace {

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(len));
}

// Alphabetic or numeric in the sense of the Unicode character database:
// the Alphabetic property, or a number category (Nd, Nl, No).
bool is_alnum(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

// Walks the code points of a UTF-8 text; an invalid sequence yields U+FFFD.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    f(c < 0 ? 0xFFFD : c);
  }
}

}  // namespace

std::string to_lower_full(std::string_view utf8) {
  // ASCII needs no tables; most names and ids are plain ASCII.
  bool ascii = true;
  for (unsigned char ch : utf8) {
    if (ch >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(utf8);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string normalize_name(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for_each_code_point(utf8, [&](UChar32 c) {
    if (!is_alnum(c)) return;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      return;
    }
    // Each character on its own: the full mapping may give several
    // characters (U+0130 -> "i" + combining dot), and no context applies.
    UChar src[2];
    int32_t src_len = 0;
    UBool error = false;
    U16_APPEND(src, src_len, 2, c, error);
    (void)error;  // c is a valid code point and two units always fit
    UChar dest[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strToLower(dest, 8, src, src_len, "", &status);
    if (U_FAILURE(status)) {
      append_utf8(out, c);
      return;
    }
    for (int32_t i = 0; i < len;) {
      UChar32 lc;
      U16_NEXT(dest, i, len, lc);
      append_utf8(out, lc);
    }
  });
  return out;
}

std::size_t char_count(std::string_view utf8) {
  std::size_t n = 0;
  for_each_code_point(utf8, [&](UChar32) { ++n; });
  return n;
}

}  // namespace kolvex::core
