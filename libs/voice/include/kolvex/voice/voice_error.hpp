#pragma once
#include <string>
#include <utility>

namespace kolvex::voice {

// The error of voice input. The display texts are matched by the page only
// through the short codes the commands derive from them, but they reach
// voice.log as they stand.
class VoiceError {
 public:
  enum class Kind : unsigned char { NoMicrophone, Microphone, Model, Recognition };

  static VoiceError no_microphone() { return {Kind::NoMicrophone, {}}; }
  static VoiceError microphone(std::string t) { return {Kind::Microphone, std::move(t)}; }
  static VoiceError model(std::string t) { return {Kind::Model, std::move(t)}; }
  static VoiceError recognition(std::string t) { return {Kind::Recognition, std::move(t)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  std::string display() const {
    switch (kind_) {
      case Kind::NoMicrophone: return "no microphone";
      case Kind::Microphone: return "microphone: " + text_;
      case Kind::Model: return "model: " + text_;
      case Kind::Recognition: return "recognition: " + text_;
    }
    return {};
  }
  bool operator==(const VoiceError&) const = default;

 private:
  VoiceError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace kolvex::voice
