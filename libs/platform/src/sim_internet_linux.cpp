#include "sim_internet.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>

#include <kolvex/base/foreign_file.hpp>
#include <kolvex/base/lines.hpp>
#include <kolvex/platform/reachability.hpp>

namespace kolvex::platform {
namespace {

// The file is a handful of lines; anything bigger is not ours.
constexpr std::size_t kFileLimit = 4096;
constexpr Ipv4 kLoopback{{127, 0, 0, 1}};

std::optional<std::uint16_t> port_number(std::string_view word) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size() || v == 0 || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    auto start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    auto end = std::min(line.find_first_of(" \t\r"), line.size());
    out.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return out;
}

SocketAddress loopback(std::uint16_t port) {
  SocketAddress a;
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::memcpy(&a.storage, &in, sizeof in);
  a.size = sizeof in;
  return a;
}

}  // namespace

std::expected<SimInternet, std::string> parse_sim_internet(std::string_view text) {
  SimInternet net;
  std::size_t number = 0;
  for (auto line : text_lines(text)) {
    ++number;
    auto w = words(line);
    if (w.empty() || w.front().starts_with('#')) continue;
    auto bad = [&] { return std::unexpected("line " + std::to_string(number) + " is not understood"); };
    if (w.front() == "dns" && w.size() == 2) {
      auto p = port_number(w[1]);
      if (!p || net.dns_port != 0) return bad();
      net.dns_port = *p;
    } else if (w.front() == "port" && w.size() == 3) {
      auto from = port_number(w[1]), to = port_number(w[2]);
      if (!from || !to) return bad();
      if (std::ranges::any_of(net.ports, [&](const auto& p) { return p.first == *from; })) return bad();
      net.ports.emplace_back(*from, *to);
    } else {
      return bad();
    }
  }
  if (net.dns_port == 0) return std::unexpected(std::string("it names no DNS responder"));
  return net;
}

void use_sim_internet(MacHostConfig& config, const SystemPaths& paths) {
  const std::string file = paths.host_path("/.sim/internet");
  auto text = read_foreign_file(file, kFileLimit);
  if (!text) {
    if (text.error().code != ENOENT)
      std::cerr << "kolvex: the simulated internet in " << file << " is not used: " << text.error().text << '\n';
    return;
  }
  auto net = parse_sim_internet(*text);
  if (!net) {
    std::cerr << "kolvex: the simulated internet in " << file << " is not used: " << net.error() << '\n';
    return;
  }
  // The simulated Mac's resolver and the public one it can ask directly are
  // both the simulated internet's: it has no other.
  config.dns_resolver = kLoopback;
  config.dns_port = net->dns_port;
  config.lookup = [net = *net, wait = config.network_wait](std::string_view host,
                                                            std::uint16_t port) -> std::vector<SocketAddress> {
    if (!resolves_direct(host, kLoopback, net.dns_port, wait)) return {};
    // A port the simulated internet does not serve is closed on every host:
    // there is nowhere to connect to.
    auto it = std::ranges::find_if(net.ports, [&](const auto& p) { return p.first == port; });
    if (it == net.ports.end()) return {};
    return {loopback(it->second)};
  };
}

}  // namespace kolvex::platform
