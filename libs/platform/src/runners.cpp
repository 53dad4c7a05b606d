#include <kolvex/platform/runners.hpp>

#include <cstdlib>

#include <kolvex/base/lines.hpp>

namespace kolvex::platform {

HostResult<RunOutput> run_tool(const CommandRunner& runner, const SystemPaths& paths,
                               const std::string& program, const std::vector<std::string>& args,
                               const RunOptions& options) {
  auto ran = runner.run(paths.host_path(program), args, options);
  if (!ran) return fail(HostError::os(std::move(ran.error())));
  if (ran->timed_out) {
    return fail(HostError::os(program + ": " + std::string(run_texts::timed_out)));
  }
  return std::move(*ran);
}

namespace {

HostResult<std::string> output_of(const CommandRunner& runner, const SystemPaths& paths,
                                  const std::string& program, const std::vector<std::string>& args,
                                  const RunOptions& options) {
  auto ran = run_tool(runner, paths, program, args, options);
  if (!ran) return fail(std::move(ran.error()));
  if (!ran->status.success()) {
    return fail(HostError::os(program + ": " + exit_status_text(ran->status)));
  }
  return utf8_lossy(std::move(ran->out));
}

// Length of the well-formed UTF-8 sequence at the start of `s`, or the
// length of its maximal ill-formed prefix as a negative number.
int utf8_sequence(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (static_cast<std::size_t>(k) >= s.size()) return -k;
    unsigned char x = b(static_cast<std::size_t>(k));
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (x < min || x > max) return -k;
  }
  return need + 1;
}

char32_t decode_at(std::string_view s, int len) {
  auto b = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(s[static_cast<std::size_t>(i)])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// The code point at the start of `s` and its length; U+FFFD for bytes that
// are not UTF-8.
std::pair<char32_t, std::size_t> first_code_point(std::string_view s) {
  int len = utf8_sequence(s);
  if (len < 0) return {U'\uFFFD', static_cast<std::size_t>(-len)};
  return {decode_at(s, len), static_cast<std::size_t>(len)};
}

// The code point that ends `s` and its length, when `s` ends in UTF-8.
std::pair<char32_t, std::size_t> last_code_point(std::string_view s) {
  std::size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  auto [c, len] = first_code_point(s.substr(start));
  if (start + len != s.size()) return {U'\uFFFD', 1};
  return {c, len};
}

}  // namespace

HostResult<std::string> run_command(const CommandRunner& runner, const SystemPaths& paths,
                                    const std::string& program,
                                    const std::vector<std::string>& args,
                                    std::optional<std::chrono::milliseconds> deadline) {
  RunOptions options;
  options.deadline = deadline;
  return output_of(runner, paths, program, args, options);
}

HostResult<std::string> run_in_c_locale(const CommandRunner& runner, const SystemPaths& paths,
                                        const std::string& program, const std::string& arg) {
  RunOptions options;
  options.c_locale = true;
  return output_of(runner, paths, program, {arg}, options);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Plain ASCII runs are the common case; copy them in one go.
    std::size_t j = i;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    text.append(bytes.substr(i, j - i));
    i = j;
    if (i == bytes.size()) break;
    int len = utf8_sequence(bytes.substr(i));
    if (len > 0) {
      text.append(bytes.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
    } else {
      text.append("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-len);
    }
  }
  return text;
}

std::string utf8_lossy(std::string&& bytes) {
  std::string_view view(bytes);
  std::size_t i = 0;
  while (i < view.size()) {
    if (static_cast<unsigned char>(view[i]) < 0x80) {
      ++i;
      continue;
    }
    int len = utf8_sequence(view.substr(i));
    if (len < 0) return utf8_lossy(view);
    i += static_cast<std::size_t>(len);
  }
  return std::move(bytes);
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode(std::string_view text) {
  while (!text.empty()) {
    auto [c, len] = first_code_point(text);
    if (!is_unicode_space(c)) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    auto [c, len] = last_code_point(text);
    if (!is_unicode_space(c)) break;
    text.remove_suffix(len);
  }
  return text;
}

std::vector<std::string_view> output_lines(std::string_view output) { return text_lines(output); }

std::string shell_quote(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::optional<std::string> line_value(std::string_view output, std::string_view prefix) {
  for (std::string_view line : output_lines(output)) {
    std::string_view t = trim_unicode(line);
    if (t.substr(0, prefix.size()) == prefix) return std::string(trim_unicode(t.substr(prefix.size())));
  }
  return std::nullopt;
}

std::uint32_t count_lines(std::string_view output) {
  std::uint32_t n = 0;
  for (std::string_view line : output_lines(output)) {
    if (trim_unicode(line).empty()) continue;
    if (is_unicode_space(first_code_point(line).first)) continue;
    ++n;
  }
  return n;
}

HostResult<std::string> home_dir_from(const char* value) {
  if (value == nullptr) return fail(HostError::unsupported());
  std::string_view home(value);
  if (home.empty() || home.front() != '/') return fail(HostError::unsupported());
  // Component by component: repeated separators and "." components are not
  // components of their own.
  std::vector<std::string_view> parts;
  while (!home.empty()) {
    std::size_t end = home.find('/');
    std::string_view part = home.substr(0, end);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (end == std::string_view::npos) break;
    home.remove_prefix(end + 1);
  }
  if (parts.size() != 2 || parts[0] != "Users" || parts[1] == "..") {
    return fail(HostError::unsupported());
  }
  return "/Users/" + std::string(parts[1]);
}

HostResult<std::string> home_dir() { return home_dir_from(std::getenv("HOME")); }

}  // namespace kolvex::platform
