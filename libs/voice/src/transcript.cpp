#include <kolvex/voice/transcript.hpp>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace kolvex::voice {
namespace {

struct Cp {
  UChar32 c;
  std::size_t begin, end;  // byte range in the source
};

std::vector<Cp> decode(std::string_view s) {
  std::vector<Cp> out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < len) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c < 0) c = 0xFFFD;
    out.push_back({c, static_cast<std::size_t>(start), static_cast<std::size_t>(i)});
  }
  return out;
}

bool is_space(UChar32 c) { return u_isUWhiteSpace(c); }

bool is_alnum(UChar32 c) {
  if (u_isUAlphabetic(c)) return true;
  const auto t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (const Cp& cp : decode(s)) {
    if (is_space(cp.c)) {
      if (start != std::string_view::npos) words.push_back(s.substr(start, cp.begin - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = cp.begin;
    }
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

std::string_view trim(std::string_view s) {
  const auto cps = decode(s);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_space(cps[b].c)) ++b;
  while (e > b && is_space(cps[e - 1].c)) --e;
  if (b == e) return {};
  return s.substr(cps[b].begin, cps[e - 1].end - cps[b].begin);
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto len = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < len) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

std::size_t count_chars(std::string_view utf8) { return decode(utf8).size(); }

std::string phrase_key(std::string_view word) {
  const auto cps = decode(word);
  std::size_t b = 0, e = cps.size();
  while (b < e && !is_alnum(cps[b].c)) ++b;
  while (e > b && !is_alnum(cps[e - 1].c)) --e;
  if (b == e) return {};
  const std::string_view core = word.substr(cps[b].begin, cps[e - 1].end - cps[b].begin);

  UErrorCode err = U_ZERO_ERROR;
  int32_t n16 = 0;
  u_strFromUTF8(nullptr, 0, &n16, core.data(), static_cast<int32_t>(core.size()), &err);
  err = U_ZERO_ERROR;
  std::u16string in(static_cast<std::size_t>(n16), u'\0');
  u_strFromUTF8(in.data(), n16, nullptr, core.data(), static_cast<int32_t>(core.size()), &err);
  if (U_FAILURE(err)) return std::string(core);
  err = U_ZERO_ERROR;
  const int32_t nl = u_strToLower(nullptr, 0, in.data(), n16, "", &err);
  err = U_ZERO_ERROR;
  std::u16string lower(static_cast<std::size_t>(nl), u'\0');
  u_strToLower(lower.data(), nl, in.data(), n16, "", &err);
  if (U_FAILURE(err)) return std::string(core);
  err = U_ZERO_ERROR;
  int32_t n8 = 0;
  u_strToUTF8(nullptr, 0, &n8, lower.data(), nl, &err);
  err = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(n8), '\0');
  u_strToUTF8(out.data(), n8, nullptr, lower.data(), nl, &err);
  if (U_FAILURE(err)) return std::string(core);
  return out;
}

std::string clean_transcript(std::string_view raw) {
  std::string kept;
  kept.reserve(raw.size());
  int depth = 0;
  bool starred = false;
  // The marks are ASCII, so walking bytes never splits a UTF-8 sequence
  // differently from walking characters.
  for (char ch : raw) {
    if (ch == '(' || ch == '[') {
      ++depth;
    } else if ((ch == ')' || ch == ']') && depth > 0) {
      --depth;
    } else if (ch == '*') {
      starred = !starred;
    } else if (depth == 0 && !starred) {
      kept.push_back(ch);
    }
  }

  const auto words = split_words(kept);
  std::vector<std::string> keys;
  keys.reserve(words.size());
  for (auto w : words) keys.push_back(phrase_key(w));

  std::string out;
  std::size_t i = 0;
  auto emit = [&](std::string_view w) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  };
  while (i < words.size()) {
    std::size_t skip = 0;
    for (std::size_t len = 1; len <= 6 && skip == 0; ++len) {
      if (i + len > words.size()) break;
      std::size_t copies = 1;
      while (i + (copies + 1) * len <= words.size()) {
        bool same = true;
        for (std::size_t k = 0; k < len && same; ++k) same = keys[i + copies * len + k] == keys[i + k];
        if (!same) break;
        ++copies;
      }
      if (copies >= 3) {
        for (std::size_t k = 0; k < len; ++k) emit(words[i + k]);
        skip = copies * len;
      }
    }
    if (skip == 0) {
      emit(words[i]);
      skip = 1;
    }
    i += skip;
  }
  return out;
}

std::string join_transcript(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) {
    const auto s = trim(t);
    if (s.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(s);
  }
  return out;
}

}  // namespace kolvex::voice
