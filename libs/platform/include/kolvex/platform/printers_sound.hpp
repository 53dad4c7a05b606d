#pragma once
// Printers, the print queue, the output volume and the sound outputs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/audio_hardware.hpp>
#include <kolvex/platform/host_error.hpp>
#include <kolvex/platform/records.hpp>

namespace kolvex::platform {

inline constexpr std::string_view test_page_text = "Kolvex test page\n\nIf you can read this, printing works.\n";
inline constexpr std::size_t sound_outputs_max = 10;

// A printer name that may reach cupsenable: 1 to 127 bytes of ASCII letters,
// digits, ".", "_", "-", not starting with "-".
bool valid_printer_name(std::string_view name);
// The disabled printers of `lpstat -p`, in listing order.
std::vector<std::string> disabled_printers(std::string_view listing);
// The value of `key` in AppleScript's "get volume settings" answer.
std::optional<std::string> setting_value(std::string_view settings, std::string_view key);
// The default printer of `lpstat -d`, when one is named.
std::optional<std::string> default_printer(std::string_view listing);
// A sound output's UID as it may be listed or chosen.
bool valid_output_uid(std::string_view uid);
// "Core Audio {step}: {status}".
std::string core_audio_error(std::string_view step, AudioStatus status);

// The listed sound outputs (at most ten), default marked.
std::vector<AudioDevice> list_sound_outputs(const AudioHardware& audio);
// Makes the output with this UID the default; NotFound when none has it.
HostResult<void> choose_sound_output(const AudioHardware& audio, const std::string& uid);

// The script that sets volume and mute.
std::string volume_script(bool muted, std::uint32_t volume);

}  // namespace kolvex::platform
