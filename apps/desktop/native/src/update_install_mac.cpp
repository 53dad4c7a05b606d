#include <kolvex/app/updater.hpp>

#include <mach-o/dyld.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include <kolvex/platform/command_runner.hpp>

namespace kolvex::app {
namespace fs = std::filesystem;
namespace {

std::expected<fs::path, std::string> running_bundle() {
  char buf[4096];
  std::uint32_t size = sizeof buf;
  if (_NSGetExecutablePath(buf, &size) != 0) return std::unexpected(std::string("the program's path is too long"));
  std::string exe(buf);
  auto at = exe.rfind(".app/Contents/MacOS/");
  if (at == std::string::npos) return std::unexpected(std::string("the program does not run from an application bundle"));
  return fs::path(exe.substr(0, at + 4));
}

// /usr/bin/tar by path with its arguments; no shell sees the file names, and
// tar gets none of the program's open files.
bool untar(const fs::path& archive, const fs::path& into) {
  auto ran = platform::PosixCommandRunner().run("/usr/bin/tar", {"-xzf", archive.string(), "-C", into.string()});
  return ran && ran->status.success();
}

}  // namespace

// The package is a gzip tar holding one application bundle; it replaces the
// running bundle by two renames in the bundle's own folder, and the old bundle
// comes back if the second rename fails.
std::expected<void, std::string> install_verified_package(const UpdateInfo& update, std::string_view package) {
  auto bundle = running_bundle();
  if (!bundle) return std::unexpected(bundle.error());
  auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("could not install version {}: {}", update.version, why));
  };
  std::string pattern = (bundle->parent_path() / ".kolvex-update-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return fail("no room next to the program for the new version");
  fs::path work(pattern);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{work};

  auto archive = work / "package.tar.gz";
  {
    std::ofstream out(archive, std::ios::binary);
    out.write(package.data(), static_cast<std::streamsize>(package.size()));
    if (!out.flush()) return fail("the package could not be written");
  }
  auto unpacked = work / "new";
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  if (ec || !untar(archive, unpacked)) return fail("the package could not be unpacked");
  fs::path app;
  for (const auto& e : fs::directory_iterator(unpacked, ec)) {
    if (e.path().extension() != ".app" || !e.is_directory()) continue;
    if (!app.empty()) return fail("the package holds more than one application");
    app = e.path();
  }
  if (app.empty()) return fail("the package holds no application");

  auto old = work / "old.app";
  if (::rename(bundle->c_str(), old.c_str()) != 0) return fail("the running program could not be moved aside");
  if (::renamex_np(app.c_str(), bundle->c_str(), RENAME_EXCL) != 0) {
    ::rename(old.c_str(), bundle->c_str());
    return fail("the new version could not be put in place");
  }
  return {};
}

}  // namespace kolvex::app
