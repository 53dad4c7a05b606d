/*
 * Starts a program with posix_spawn, gathers its standard output and error through two pipes, and
 * turns its wait status into an ExitStatus. One poll loop drains both pipes, then waitpid collects
 * the child. Without a deadline both steps block for as long as the child takes. With one, the
 * child is given its own process group, the same end time governs reading and waiting, and running
 * past it kills the group and sets timed_out, while the output read so far is still returned. A
 * program that fails or is killed is a normal result; the error string is for failed system calls.
 */
#include <kolvex/platform/command_runner.hpp>

#include "unique_fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "spawn_detail.hpp"

extern char** environ;

namespace kolvex::platform {

// An unknown number gives an empty view, which exit_status_text takes as "no name". The cases
// under #ifdef are signals that exist on some systems and not on others.
std::string_view signal_name(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGCHLD: return "SIGCHLD";
    case SIGCONT: return "SIGCONT";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    case SIGTTIN: return "SIGTTIN";
    case SIGTTOU: return "SIGTTOU";
    case SIGURG: return "SIGURG";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGWINCH: return "SIGWINCH";
    case SIGIO: return "SIGIO";
    case SIGSYS: return "SIGSYS";
#ifdef SIGSTKFLT
    case SIGSTKFLT: return "SIGSTKFLT";
#endif
#ifdef SIGPWR
    case SIGPWR: return "SIGPWR";
#endif
#ifdef SIGEMT
    case SIGEMT: return "SIGEMT";
#endif
#ifdef SIGINFO
    case SIGINFO: return "SIGINFO";
#endif
    default: return {};
  }
}

// For a signal, code holds the signal number: 9 gives the prefix followed by "9 (SIGKILL)", and a
// number without a name stands alone. The core dump suffix comes last.
std::string exit_status_text(const ExitStatus& status) {
  if (status.kind == ExitStatus::Kind::Exited) {
    return std::string(run_texts::exit_status_prefix) + std::to_string(status.code);
  }
  std::string text = std::string(run_texts::signal_prefix) + std::to_string(status.code);
  if (auto name = signal_name(status.code); !name.empty()) {
    text += " (";
    text += name;
    text += ")";
  }
  if (status.core_dumped) text += run_texts::core_dumped_suffix;
  return text;
}

namespace {

std::string errno_text(int e) { return std::system_category().message(e); }

using Fd = UniqueFd;

struct Pipe {
  Fd read;
  Fd write;
};

int open_pipe(Pipe& p) {
  int fds[2];
  if (int e = detail::open_private_pipe(fds); e != 0) return e;
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return 0;
}

// Inherited environment with the given variables put in place of any of the
// same name.
std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::pair<std::string, std::string>> extra = options.env;
  // Appended after the caller's variables, so by the later-wins rule below they also replace an
  // LC_ALL or LANG set in options.env.
  if (options.c_locale) {
    extra.emplace_back("LC_ALL", "C");
    extra.emplace_back("LANG", "C");
  }
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(extra.begin(), extra.end(),
                                [&](const auto& kv) { return kv.first == name; });
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) {
    // A later entry for the same name wins, as with repeated setenv calls.
    std::erase_if(env, [&name = name](const std::string& s) {
      // The check for '=' right after the name keeps LANG from also removing LANGUAGE=en.
      return s.size() > name.size() && s.compare(0, name.size(), name) == 0 && s[name.size()] == '=';
    });
    env.push_back(name + "=" + value);
  }
  return env;
}

// Reads what is there into the end of `into`; false at end of stream or on
// a read error.
bool read_into(int fd, std::string& into) {
  constexpr std::size_t chunk = 64 * 1024;
  std::size_t old = into.size();
  // Makes room for at least one chunk, doubling so that long output is not copied on each read.
  // With 50,000 of 100,000 bytes used, the 50,000 left are below 65,536, so capacity grows to at
  // least 200,000.
  if (into.capacity() - old < chunk) into.reserve(std::max(into.capacity() * 2, old + chunk));
  ssize_t got = 0;
  into.resize_and_overwrite(into.capacity(), [&](char* p, std::size_t n) {
    do {
      got = ::read(fd, p + old, n - old);
    } while (got < 0 && errno == EINTR);
    // At end of stream or on an error the size goes back to `old`, so text read earlier survives.
    return old + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
  });
  return got > 0;
}

ExitStatus decode_wait_status(int st) {
  if (WIFSIGNALED(st)) return ExitStatus::signaled(WTERMSIG(st), WCOREDUMP(st) != 0);
  return ExitStatus::exited(WIFEXITED(st) ? WEXITSTATUS(st) : 1);
}

}  // namespace

std::expected<RunOutput, std::string> PosixCommandRunner::run(const std::string& program,
                                                              const std::vector<std::string>& args,
                                                              const RunOptions& options) const {
  Pipe out, err;
  if (int e = open_pipe(out)) return std::unexpected(errno_text(e));
  if (int e = open_pipe(err)) return std::unexpected(errno_text(e));

  // The pointers borrow from program and args, which outlive the spawn call. The two extra places
  // are for argv[0] and the closing null.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> env = child_environment(options);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  detail::SpawnSetup setup;
  // The kill(-pid) calls below need this group, and they are reached only when a deadline was set.
  const bool own_group = options.deadline.has_value();
  if (int e = setup.prepare({-1, out.write.get(), err.write.get()}, own_group)) {
    return std::unexpected(errno_text(e));
  }
  pid_t pid = -1;
  // posix_spawn takes the path as given, without a PATH search, and returns the error number
  // itself instead of setting errno.
  if (int e = posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(),
                          envp.data())) {
    return std::unexpected(errno_text(e));
  }
  // The parent must drop its write ends: while it holds them, the pipes never report end of stream
  // and the loop below would not finish by itself.
  out.write.reset();
  err.write.reset();

  using Clock = std::chrono::steady_clock;
  const auto until = own_group ? Clock::now() + *options.deadline : Clock::time_point::max();

  RunOutput result;
  pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  // Both pipes are drained in one loop, since a child blocked on a full error pipe would never
  // finish its output.
  while (open_streams > 0) {
    int timeout = -1;
    if (own_group) {
      // Rounded up, so 0.3 ms left counts as 1 and not as an expired 0.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) {
        result.timed_out = true;
        break;
      }
      // The cap keeps the value within int. A 90 s deadline waits up to 60,000 ms, then goes round
      // again for the rest.
      timeout = static_cast<int>(std::min<long long>(left, 60'000));
    }
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;  // cannot happen with valid descriptors; fall through to the wait
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data has to reach read_into
      // to be seen as the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (!read_into(fds[i].fd, *sinks[i])) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open_streams;
      }
    }
  }
  if (result.timed_out) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  // Closed before the wait, so a child still writing gets SIGPIPE or EPIPE instead of blocking on
  // a pipe nobody reads.
  out.read.reset();
  err.read.reset();

  int st = 0;
  if (own_group && !result.timed_out) {
    // The streams may close long before the program ends; the deadline
    // covers the whole run. Most programs end the moment their streams
    // close, so the first looks come quickly and the later ones further apart.
    auto pause = std::chrono::microseconds(50);
    for (;;) {
      pid_t done = ::waitpid(pid, &st, WNOHANG);
      if (done == pid) {
        result.status = decode_wait_status(st);
        return result;
      }
      if (done < 0 && errno != EINTR) return std::unexpected(errno_text(errno));
      auto left = until - Clock::now();
      if (left <= Clock::duration::zero()) {
        result.timed_out = true;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(left, pause));
      // Pauses run 50, 100, 200 and so on to 3,200 microseconds, then stay at 5,000.
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
    }
  }
  // Reached without a deadline or after a kill; a killed child must be waited for too, or it stays
  // a zombie.
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno_text(errno));
  }
  result.status = decode_wait_status(st);
  return result;
}

std::shared_ptr<CommandRunner> make_posix_runner() { return std::make_shared<PosixCommandRunner>(); }

}  // namespace kolvex::platform
