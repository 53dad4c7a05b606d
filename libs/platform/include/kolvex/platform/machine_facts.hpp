#pragma once
// The machine's own kernel facts for MacHost: its named system values, its
// processor count and its load average. On a Mac they are the kernel's, as
// MacHostConfig has them by default. Elsewhere the machine Kolvex looks after
// is the simulated Mac, and its facts come from its `sysctl` stand-in under
// the system root, never from the machine the program runs on, and its
// network probes go to the simulated internet when one is served for it.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <kolvex/platform/command_runner.hpp>
#include <kolvex/platform/mac_host.hpp>
#include <kolvex/platform/sysinfo.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

// Sets the kernel facts of `config`, and the size and free space of its
// startup disk, to those of the machine under `paths`; off a Mac, also points
// its network probes at the simulated internet when one is served for that
// machine.
void use_machine_facts(MacHostConfig& config, std::shared_ptr<const CommandRunner> runner,
                       const SystemPaths& paths);

// The raw bytes sysctlbyname answers for a value that `sysctl -n <name>`
// prints as `text`: integers as 32 bits (hw.memsize as 64), the records of
// kern.boottime, vm.loadavg and vm.swapusage in their kernel layout, anything
// else as NUL-terminated text. A record printed in another form is an error.
std::expected<std::string, std::string> sysctl_raw_from_text(std::string_view name, std::string_view text);

// The one-minute load average from vm.loadavg (struct loadavg).
std::expected<double, std::string> sysctl_load_average(const SysInfo& sys);

}  // namespace kolvex::platform
