/*
 * Reads and changes the printing and sound state of a Mac, through the system's command-line tools
 * and an audio interface passed in by the caller. The parsing functions take finished text and
 * return plain values, while the MacHost methods run the tools, feed them that text and turn
 * failures into host errors. Tool wording is matched in English, so the printing tools run in the
 * C locale. Names and device uids are checked before they are put in a command or compared with
 * hardware. The test page is the exception to the simple runners: it is spawned here because it
 * has to be fed through a pipe.
 */
#include <kolvex/platform/printers_sound.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <kolvex/platform/mac_host.hpp>
#include <kolvex/platform/runners.hpp>

#include "spawn_detail.hpp"
#include "unicode_text.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

#include "fs_util.hpp"

namespace kolvex::platform {

namespace {

// The two ranges are C0 and DEL with C1: U+0085 counts as a control character, U+00A0 does not.
bool control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }


// Writes all bytes to a pipe. A reader that went away gives EPIPE instead
// of the signal that would end this whole program.
int write_all_to_pipe(int fd, std::string_view bytes) {
  // SIGPIPE from a write goes to the thread that wrote, so blocking it in this thread is enough
  // and other threads keep their masks.
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // A pipe may take part of the bytes; the next round goes on from there.
    done += static_cast<std::size_t>(n);
  }
  if (error == EPIPE) {
    // The signal the failed write raised is still pending, blocked; taken
    // here it never reaches the program once the old mask is back. Waiting
    // only for a pending one never blocks.
    sigset_t pending;
    int taken = 0;
    while (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      if (sigwait(&pipe_only, &taken) != 0) break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return error;
}

std::vector<std::string> environment_with(const char* name, const char* value) {
  std::vector<std::string> env;
  // The "=" is part of the match, so replacing LC_ALL drops "LC_ALL=de_DE" but keeps "LC_ALL_X=1".
  // Dropping old entries before adding the new one leaves the child a single value to find.
  const std::string prefix = std::string(name) + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with(prefix)) env.emplace_back(*e);
  env.push_back(prefix + value);
  return env;
}

}  // namespace

// ASCII only, 1 to 127 bytes. A leading "-" is refused because the name becomes an argument of
// cupsenable, which would read it as an option.
bool valid_printer_name(std::string_view name) {
  if (name.empty() || name.size() > 127 || name.front() == '-') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// "printer Office disabled since ..." yields "Office"; "printer Office is idle." is passed over
// because the word after the name differs.
std::vector<std::string> disabled_printers(std::string_view listing) {
  std::vector<std::string> out;
  for (std::string_view line : output_lines(listing)) {
    if (!line.starts_with("printer ")) continue;
    std::string_view rest = line.substr(8);
    const auto blank = rest.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string_view name = rest.substr(0, blank);
    if (!rest.substr(blank + 1).starts_with("disabled")) continue;
    if (valid_printer_name(name)) out.emplace_back(name);
  }
  return out;
}

// Looks through comma-separated "key:value" pieces, the first match winning: in "output volume:50,
// output muted:false" the key "output muted" gives "false". Keys are compared whole after
// trimming, and pieces without a colon are skipped.
std::optional<std::string> setting_value(std::string_view settings, std::string_view key) {
  std::size_t start = 0;
  // After the last piece, start is one past the size, which ends the loop.
  while (start <= settings.size()) {
    std::size_t comma = settings.find(',', start);
    if (comma == std::string_view::npos) comma = settings.size();
    const std::string_view piece = trim_unicode(settings.substr(start, comma - start));
    start = comma + 1;
    const auto colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    if (trim_unicode(piece.substr(0, colon)) == key) return std::string(trim_unicode(piece.substr(colon + 1)));
  }
  return std::nullopt;
}

// The first line with the lead decides, even when its name is blank, which reads as no default.
std::optional<std::string> default_printer(std::string_view listing) {
  constexpr std::string_view lead = "system default destination: ";
  for (std::string_view line : output_lines(listing)) {
    if (!line.starts_with(lead)) continue;
    const std::string_view name = trim_unicode(line.substr(lead.size()));
    if (name.empty()) return std::nullopt;
    return std::string(name);
  }
  return std::nullopt;
}

bool valid_output_uid(std::string_view uid) {
  if (uid.empty() || uid.size() > 200 || uid.front() == '-') return false;
  // Checked by code point, not by byte: "À" is C3 80 in UTF-8, and its second byte alone would
  // look like a C1 control.
  std::size_t pos = 0;
  while (pos < uid.size())
    if (control_char(next_code_point(uid, pos))) return false;
  return true;
}

std::string core_audio_error(std::string_view step, AudioStatus status) {
  return fmt::format("Core Audio {}: {}", step, status);
}

// A device that fails a query it needs is left out without spoiling the rest; a failed device list
// gives an empty result. When the default cannot be read, no entry is marked as default.
std::vector<AudioDevice> list_sound_outputs(const AudioHardware& audio) {
  std::vector<AudioDevice> out;
  const auto default_id = audio.default_output();
  auto ids = audio.devices();
  if (!ids) return out;
  for (std::uint32_t id : *ids) {
    // Input devices such as microphones have no output streams and drop out here.
    auto streams = audio.output_streams_size(id);
    if (!streams || *streams == 0) continue;
    const bool is_default = default_id && *default_id == id;
    // Virtual outputs (aggregates, recorders) are listed only when they
    // already carry the sound.
    if (auto transport = audio.transport_type(id); transport && *transport == audio_transport_virtual && !is_default)
      continue;
    auto uid = audio.text(id, AudioText::uid);
    auto name = audio.text(id, AudioText::name);
    if (!uid || !name) continue;
    const std::string uid_text = utf8_lossy(*uid);
    if (!valid_output_uid(uid_text)) continue;
    const std::string name_text = utf8_lossy(*name);
    const std::string_view trimmed = trim_unicode(name_text);
    if (trimmed.empty()) continue;
    // Cuts long names at 120 code points, with pos as the byte offset behind the last one counted,
    // so no character is split: 200 times "é" keeps 120 characters, 240 bytes.
    std::size_t pos = 0, count = 0;
    while (pos < trimmed.size() && count < 120) {
      next_code_point(trimmed, pos);
      ++count;
    }
    out.push_back(AudioDevice{uid_text, std::string(trimmed.substr(0, pos)), is_default});
    if (out.size() == sound_outputs_max) break;
  }
  return out;
}

// Finds the device by uid in a fresh device list, so the caller needs no numeric id. Virtual
// outputs are accepted here, unlike in the listing.
HostResult<void> choose_sound_output(const AudioHardware& audio, const std::string& uid) {
  if (!valid_output_uid(uid)) return fail(HostError::not_found(uid));
  auto ids = audio.devices();
  // The list is fetched in two steps, its size and then the devices; the message names the one
  // that failed.
  if (!ids) return fail(HostError::os(core_audio_error(ids.error().at_size ? "size" : "devices", ids.error().status)));
  for (std::uint32_t id : *ids) {
    auto streams = audio.output_streams_size(id);
    if (!streams || *streams == 0) continue;
    auto own = audio.text(id, AudioText::uid);
    if (!own || *own != uid) continue;
    const AudioStatus status = audio.set_default_output(id);
    if (status != 0) return fail(HostError::os(core_audio_error("set default", status)));
    return {};
  }
  return fail(HostError::not_found(uid));
}

// Sets both level and mute, so neither keeps its earlier state: volume 140 unmuted gives "output
// volume 100" and "without output muted".
std::string volume_script(bool muted, std::uint32_t volume) {
  return fmt::format("set volume output volume {}\nset volume {} output muted", std::min<std::uint32_t>(volume, 100),
                     muted ? "with" : "without");
}

// ---------------------------------------------------------------- MacHost

HostResult<AudioPrinterStatus> MacHost::audio_printer_status() {
  // Each probe stands alone: one that fails leaves its fields unset and its repair unoffered, and
  // the status is still returned. The parts listed first need no probe.
  AudioPrinterStatus s;
  s.available = {RepairPart::shell,        RepairPart::dns,       RepairPart::bluetooth, RepairPart::search_index,
                 RepairPart::font_cache,   RepairPart::open_with, RepairPart::disk_check};
  if (auto queue = run_in_c_locale("/usr/bin/lpstat", "-o")) {
    s.print_jobs = count_lines(*queue);
    s.available.push_back(RepairPart::print_queue);
  }
  std::vector<std::string> disabled;
  if (auto printers = run_in_c_locale("/usr/bin/lpstat", "-p")) disabled = disabled_printers(*printers);

  if (auto settings = run_command("/usr/bin/osascript", {"-e", "get volume settings"})) {
    if (auto v = setting_value(*settings, "output volume"))
      if (auto n = read_u32(*v)) s.volume = std::min<std::uint32_t>(*n, 100);
    if (auto m = setting_value(*settings, "output muted")) {
      // Any other word leaves the mute state as it was.
      if (*m == "true") s.muted = true;
      else if (*m == "false") s.muted = false;
    }
    if (s.volume && s.muted) s.available.push_back(RepairPart::sound_on);
  }

  s.sound_devices = list_sound_outputs(*config_.audio);
  if (!s.sound_devices.empty()) s.sound_outputs = static_cast<std::uint32_t>(s.sound_devices.size());
  // With a single output there is nothing to switch to.
  if (s.sound_devices.size() >= 2) s.available.push_back(RepairPart::sound_device);

  if (auto d = run_in_c_locale("/usr/bin/lpstat", "-d"))
    if (auto name = default_printer(*d))
      s.printer_online = std::find(disabled.begin(), disabled.end(), *name) == disabled.end();

  // Jobs waiting while some printer is disabled count as an error, whether or not they wait for
  // that printer.
  s.print_error = s.print_jobs && *s.print_jobs > 0 && !disabled.empty();
  return s;
}

// Returns how many fewer jobs are listed afterwards. A failed first listing or a failed cancel
// ends it with that error.
HostResult<std::uint32_t> MacHost::cancel_print_jobs() {
  auto before = run_in_c_locale("/usr/bin/lpstat", "-o");
  if (!before) return fail(before.error());
  const std::uint32_t jobs_before = count_lines(*before);
  std::vector<std::string> disabled;
  if (auto printers = run_in_c_locale("/usr/bin/lpstat", "-p")) disabled = disabled_printers(*printers);
  // Cancelling comes before enabling: a printer enabled first would start on the jobs that are to
  // go.
  auto cancelled = run_in_c_locale("/usr/bin/cancel", "-a");
  if (!cancelled) return fail(cancelled.error());
  // Results are ignored so that one printer that stays disabled does not keep the others from
  // being enabled.
  for (const auto& printer : disabled) (void)run_in_c_locale("/usr/sbin/cupsenable", printer);
  auto after = run_in_c_locale("/usr/bin/lpstat", "-o");
  const std::uint32_t jobs_after = after ? count_lines(*after) : 0;
  // New jobs may arrive meanwhile, and the unsigned difference would wrap: 3 before and 5 after
  // gives 0, 5 before and 1 after gives 4.
  return jobs_after > jobs_before ? 0 : jobs_before - jobs_after;
}

HostResult<void> MacHost::print_test_text() {
  const std::string program = paths_.host_path("/usr/bin/lp");
  int in[2];
  if (const int e = detail::open_private_pipe(in); e != 0) return fail(HostError::os(std::strerror(e)));
  if (const int e = detail::no_sigpipe_on_write(in[1]); e != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return fail(HostError::os(std::strerror(e)));
  }
  // envp points into these strings, so env must stay alive and unchanged until the spawn.
  const std::vector<std::string> env = environment_with("LC_ALL", "C");
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Without a file argument lp prints what it reads on its standard input.
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  // lp gets the page on its input and nothing else of ours: a descriptor it
  // inherited would outlive Kolvex for as long as lp runs.
  detail::SpawnSetup setup;
  int spawned = setup.prepare({in[0], -1, -1}, false);
  // posix_spawn returns its error number instead of setting errno, so both steps can share one
  // variable.
  if (spawned == 0) spawned = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv, envp.data());
  ::close(in[0]);
  if (spawned != 0) {
    ::close(in[1]);
    return fail(HostError::os(std::strerror(spawned)));
  }
  // The read end is already closed in this process. Left open, it would count as a reader, and
  // writing after lp has gone could block instead of failing with EPIPE.
  const int write_error = write_all_to_pipe(in[1], test_page_text);
  ::close(in[1]);
  // The write end has to be closed before this wait: lp reads until end of file, and both sides
  // would otherwise wait for each other.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const ExitStatus end = WIFSIGNALED(status) ? ExitStatus::signaled(WTERMSIG(status), WCOREDUMP(status))
                                             : ExitStatus::exited(WEXITSTATUS(status));
  // An lp that fails may end before or after the page reaches it: its own
  // failure is the answer either way, not the broken pipe it left behind.
  if (!end.success()) return fail(HostError::os("lp: " + exit_status_text(end)));
  // Even an lp that reports success has not had the whole page if the write failed.
  if (write_error != 0) return fail(HostError::os(std::strerror(write_error)));
  return {};
}

// Levels above 100 are lowered by the script, not refused.
HostResult<void> MacHost::set_volume(bool muted, std::uint32_t volume) {
  auto done = run_command("/usr/bin/osascript", {"-e", volume_script(muted, volume)});
  if (!done) return fail(done.error());
  return {};
}

HostResult<void> MacHost::set_default_output(const std::string& uid) {
  return choose_sound_output(*config_.audio, uid);
}

}  // namespace kolvex::platform
