// The voice commands: each reads its arguments in the command table's order,
// then hands the call to voice input.
#include <kolvex/voice/voice.hpp>

#include "bodies.hpp"

namespace kolvex::app::bodies {
namespace {

using VoiceCommand = voice::CommandResult (*)(const voice::json&, voice::Voice&, EventSink&);

Answer with_voice(CallContext& ctx, nlohmann::json args, VoiceCommand command) {
  auto v = ctx.voice();
  if (!v) return std::unexpected(v.error());
  return command(voice::json(args), **v, ctx.app().events());
}

}  // namespace

Answer voice_download(CallContext& ctx) {
  static constexpr std::string_view models[] = {"turbo", "small"};
  auto model = ctx.choice("model", models);
  if (!model) return std::unexpected(model.error());
  return with_voice(ctx, {{"model", *model}}, voice::voice_download);
}

Answer voice_download_progress(CallContext& ctx) { return with_voice(ctx, nlohmann::json::object(), voice::voice_download_progress); }
Answer voice_download_cancel(CallContext& ctx) { return with_voice(ctx, nlohmann::json::object(), voice::voice_download_cancel); }
Answer voice_mics(CallContext& ctx) { return with_voice(ctx, nlohmann::json::object(), voice::voice_mics); }
Answer voice_level(CallContext& ctx) { return with_voice(ctx, nlohmann::json::object(), voice::voice_level); }
Answer voice_cancel(CallContext& ctx) { return with_voice(ctx, nlohmann::json::object(), voice::voice_cancel); }
Answer voice_status(CallContext& ctx) { return with_voice(ctx, nlohmann::json::object(), voice::voice_status); }
Answer voice_remove(CallContext& ctx) { return with_voice(ctx, nlohmann::json::object(), voice::voice_remove); }

Answer voice_start(CallContext& ctx) {
  auto mic = ctx.optional_text("mic");
  if (!mic) return std::unexpected(mic.error());
  auto gain = ctx.optional_number("gain");
  if (!gain) return std::unexpected(gain.error());
  auto test = ctx.optional_boolean("test");
  if (!test) return std::unexpected(test.error());
  auto lang = ctx.optional_text("lang");
  if (!lang) return std::unexpected(lang.error());
  nlohmann::json args = nlohmann::json::object();
  if (*mic) args["mic"] = **mic;
  if (*gain) args["gain"] = **gain;
  if (*test) args["test"] = **test;
  if (*lang) args["lang"] = **lang;
  return with_voice(ctx, std::move(args), voice::voice_start);
}

Answer voice_gain(CallContext& ctx) {
  auto gain = ctx.number("gain");
  if (!gain) return std::unexpected(gain.error());
  return with_voice(ctx, {{"gain", *gain}}, voice::voice_gain);
}

Answer voice_stop(CallContext& ctx) {
  auto lang = ctx.text("lang");
  if (!lang) return std::unexpected(lang.error());
  return with_voice(ctx, nlohmann::json{{"lang", *lang}}, voice::voice_stop);
}

}  // namespace kolvex::app::bodies
