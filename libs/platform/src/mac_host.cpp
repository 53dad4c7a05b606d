#include <kolvex/platform/mac_host.hpp>

namespace kolvex::platform {

MacHost::MacHost(std::shared_ptr<CommandRunner> runner, SystemPaths paths, MacHostConfig config)
    : runner_(std::move(runner)), paths_(std::move(paths)), config_(std::move(config)) {}

HostResult<std::string> MacHost::run_command(const std::string& program,
                                             const std::vector<std::string>& args) const {
  return platform::run_command(*runner_, paths_, program, args);
}

HostResult<std::string> MacHost::run_in_c_locale(const std::string& program, const std::string& arg) const {
  return platform::run_in_c_locale(*runner_, paths_, program, arg);
}

HostResult<RunOutput> MacHost::run_tool(const std::string& program, const std::vector<std::string>& args,
                                        const RunOptions& options) const {
  return platform::run_tool(*runner_, paths_, program, args, options);
}

AdminContext MacHost::admin_context() const {
  return AdminContext{*runner_, paths_, config_.superuser ? config_.superuser() : false};
}

HostResult<void> MacHost::run_admin_ops(std::span<const AdminOp> ops) const {
  return platform::run_admin_ops(admin_context(), ops);
}

bool MacHost::admin_available() { return true; }

}  // namespace kolvex::platform
