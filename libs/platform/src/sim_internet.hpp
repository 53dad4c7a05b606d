#pragma once
// The simulated Mac's internet, on the machine that runs the simulated Mac.
// Whoever serves it (the walk over the program, scripts/run) keeps a DNS
// responder and a listener for each internet port on 127.0.0.1, and lists
// their ports in the system root's .sim/internet, one a line:
//
//   dns 40001         every name is looked up there
//   port 80 40002     a connection to port 80 of any host goes there
//   port 443 40003
//
// Lines starting with "#" and blank lines are ignored.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/mac_host.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

struct SimInternet {
  std::uint16_t dns_port = 0;
  // An internet port and the local port that stands for it.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ports;
};

// The file's text read, or why it cannot be.
std::expected<SimInternet, std::string> parse_sim_internet(std::string_view text);

// Points the network probes of `config` at the simulated internet that the
// file under `paths` announces. Without the file they stay on this machine's
// network; a file that cannot be read is reported on standard error and
// changes nothing. Lookups wait for the responder as long as
// `config.network_wait` says when this is called. A host's port that the file
// does not list has no address at all, so the system-resolver check, which
// asks for port 443, needs that port listed.
void use_sim_internet(MacHostConfig& config, const SystemPaths& paths);

}  // namespace kolvex::platform
