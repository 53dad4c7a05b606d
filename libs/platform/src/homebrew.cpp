#include <kolvex/platform/homebrew.hpp>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <kolvex/base/state_file.hpp>
#include <kolvex/base/strict_json.hpp>
#include <kolvex/platform/admin.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/platform/runners.hpp>

#include "fs_util.hpp"

namespace kolvex::platform {

namespace {

constexpr std::string_view id_prefix = "brew.";
constexpr std::string_view failures_file = "Library/Application Support/com.kolvex.app/update-failed.json";

const std::vector<std::pair<std::string, std::string>>& quiet_env() {
  static const std::vector<std::pair<std::string, std::string>> env = {
      {"HOMEBREW_NO_AUTO_UPDATE", "1"}, {"HOMEBREW_NO_ENV_HINTS", "1"}};
  return env;
}

bool is_file(const std::string& host_path) {
  struct stat st{};
  return ::stat(host_path.c_str(), &st) == 0;
}

// The askpass folder of one upgrade: made by us alone, for us alone, and
// gone again before the upgrade call returns.
class AskpassFolder {
 public:
  AskpassFolder(std::string host_folder) : folder_(std::move(host_folder)) {}
  ~AskpassFolder() { remove(); }
  AskpassFolder(const AskpassFolder&) = delete;
  AskpassFolder& operator=(const AskpassFolder&) = delete;

  // The script's path, or absent when any step failed.
  std::optional<std::string> prepare(std::string_view message) {
    remove();
    if (::mkdir(folder_.c_str(), 0700) != 0) return std::nullopt;
    // Another user could have put something in its place between the removal
    // and the creation; only a real folder of ours with our bits is used.
    struct stat st{};
    if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 07777) != 0700)
      return std::nullopt;
    const std::string words = folder_ + "/words.txt";
    if (!write_new(words, message, O_TRUNC, 0666)) return std::nullopt;
    auto script = askpass_script(words);
    if (!script) return std::nullopt;
    const std::string askpass = folder_ + "/askpass.sh";
    if (!write_new(askpass, *script, O_EXCL, 0700)) return std::nullopt;
    return askpass;
  }

  void remove() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  static bool write_new(const std::string& path, std::string_view text, int extra, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extra, mode);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && ok;
  }

  std::string folder_;
};

}  // namespace

bool valid_package_id(std::string_view id) {
  if (id.empty() || id.size() > 128 || id.find('.') == std::string_view::npos) return false;
  if (id.front() == '-' || id.front() == '.') return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::vector<OutdatedApp>> parse_brew_outdated(std::string_view output) {
  const auto parsed = parse_limited(utf8_lossy(output));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& doc = *parsed;
  auto casks = doc.find("casks");
  if (casks == doc.end() || !casks->is_array()) return std::nullopt;
  std::vector<OutdatedApp> out;
  for (const auto& cask : *casks) {
    if (!cask.is_object()) return std::nullopt;
    auto name = cask.find("name");
    auto installed = cask.find("installed_versions");
    auto current = cask.find("current_version");
    if (name == cask.end() || !name->is_string() || installed == cask.end() || current == cask.end() ||
        !current->is_string())
      return std::nullopt;
    // Homebrew releases before mid-2023 print a cask's installed version as
    // one text rather than a list; it is read as a list of that one version.
    std::string version;
    if (installed->is_string()) {
      version = installed->get<std::string>();
    } else if (installed->is_array()) {
      for (const auto& v : *installed)
        if (!v.is_string()) return std::nullopt;
      if (!installed->empty()) version = installed->back().get<std::string>();
    } else {
      return std::nullopt;
    }
    OutdatedApp app;
    app.name = name->get<std::string>();
    app.id = std::string(id_prefix) + app.name;
    app.version = std::move(version);
    app.available = current->get<std::string>();
    if (valid_package_id(app.id)) out.push_back(std::move(app));
  }
  return out;
}

std::optional<std::string> brew_path(const SystemPaths& paths) {
  for (const char* candidate : {"/opt/homebrew/bin/brew", "/usr/local/bin/brew"})
    if (is_file(paths.host_path(candidate))) return std::string(candidate);
  return std::nullopt;
}

std::optional<std::string> update_failed_path(const SystemPaths& paths) {
  auto home = paths.home();
  if (!home) return std::nullopt;
  return join_path(*home, failures_file);
}

UpdateFailures load_update_failures(const SystemPaths& paths) {
  auto path = update_failed_path(paths);
  if (!path) return {};
  auto text = read_file(paths.host_path(*path));
  if (!text) return {};
  // The reader refuses invalid UTF-8 itself.
  const auto parsed = parse_limited(*text);
  if (!parsed || !parsed->is_object()) return {};
  const nlohmann::json& doc = *parsed;
  UpdateFailures out;
  for (const auto& [key, value] : doc.items()) {
    if (!value.is_string()) return {};
    out[key] = value.get<std::string>();
  }
  return out;
}

std::string update_failures_text(const UpdateFailures& failures) {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [id, version] : failures) doc[id] = version;
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void save_update_failures(const SystemPaths& paths, const UpdateFailures& failures) {
  auto path = update_failed_path(paths);
  if (!path) return;
  const std::string host = paths.host_path(*path);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
  (void)write_file_atomic(host, update_failures_text(failures), 0644);
}

std::string askpass_words(std::string_view name) {
  return fmt::format("Kolvex is updating {}. Its installer needs your Mac password. Kolvex doesn't keep it.",
                     name);
}

HostResult<std::vector<OutdatedApp>> MacHost::outdated_apps() {
  auto brew = brew_path(paths_);
  if (!brew) return std::vector<OutdatedApp>{};
  RunOptions options;
  options.env = quiet_env();
  auto run = run_tool(*brew, {"outdated", "--cask", "--json=v2"}, options);
  if (!run) return fail(run.error());
  auto apps = parse_brew_outdated(run->out);
  if (!apps) return std::vector<OutdatedApp>{};
  const UpdateFailures failures = load_update_failures(paths_);
  std::erase_if(*apps, [&](const OutdatedApp& app) {
    auto it = failures.find(app.id);
    return it != failures.end() && it->second == app.available;
  });
  return std::move(*apps);
}

HostResult<void> MacHost::upgrade_apps(const OutdatedApp& app) {
  if (!app.id.starts_with(id_prefix) || !valid_package_id(app.id)) return fail(HostError::not_found(app.id));
  const std::string token = app.id.substr(id_prefix.size());
  // Homebrew would read such a token as one of its options.
  if (token.starts_with('-')) return fail(HostError::not_found(app.id));
  auto brew = brew_path(paths_);
  if (!brew) return fail(HostError::unsupported());

  AskpassFolder askpass(
      paths_.host_path(join_path(config_.temp_folder(), fmt::format("kolvex-askpass-{}", ::getpid()))));
  const auto script = askpass.prepare(askpass_words(app.name));

  RunOptions options;
  options.env = quiet_env();
  options.env.emplace_back("NONINTERACTIVE", "1");
  if (script) options.env.emplace_back("SUDO_ASKPASS", *script);
  // "--" ends the options, so no token is ever read as one.
  auto run = run_tool(*brew, {"upgrade", "--cask", "--", token}, options);
  askpass.remove();
  if (!run) return fail(run.error());

  bool failed = !run->status.success();
  if (!failed) {
    RunOptions quiet;
    quiet.env = quiet_env();
    auto check = run_tool(*brew, {"outdated", "--cask", "--json=v2", "--", token}, quiet);
    if (check)
      if (auto still = parse_brew_outdated(check->out))
        failed = std::any_of(still->begin(), still->end(), [&](const OutdatedApp& a) { return a.id == app.id; });
  }

  UpdateFailures failures = load_update_failures(paths_);
  if (failed) {
    failures[app.id] = app.available;
    save_update_failures(paths_, failures);
    return fail(HostError::os(fmt::format("brew exit {}, still outdated", exit_status_text(run->status))));
  }
  if (failures.erase(app.id) > 0) save_update_failures(paths_, failures);
  return {};
}

}  // namespace kolvex::platform
