#include <kolvex/voice/voice.hpp>

#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include <kolvex/base/texts.hpp>
#include <kolvex/voice/transcript.hpp>

namespace kolvex::voice {

namespace fs = std::filesystem;

Voice::Voice(VoiceEnv env) : env_(std::make_shared<const VoiceEnv>(std::move(env))) {}

namespace {

std::string arg_error(std::string_view key, std::string_view want) {
  return fmt::format("invalid argument `{}`: expected {}", key, want);
}

const json* arg(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

std::expected<std::optional<std::string>, std::string> opt_string(const json& args, const char* key) {
  const json* v = arg(args, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) return std::unexpected(arg_error(key, "a string"));
  return v->get<std::string>();
}

std::expected<std::optional<double>, std::string> opt_number(const json& args, const char* key) {
  const json* v = arg(args, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) return std::unexpected(arg_error(key, "a number"));
  return v->get<double>();
}

std::expected<std::optional<bool>, std::string> opt_bool(const json& args, const char* key) {
  const json* v = arg(args, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) return std::unexpected(arg_error(key, "a boolean"));
  return v->get<bool>();
}

// No exception leaves a command: a failure to start a thread (or any other
// surprise) becomes the failed-task text.
template <class F>
CommandResult guarded(F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("{}: {}", texts::failed_thread, e.what()));
  } catch (...) {
    return std::unexpected(std::string(texts::failed_thread));
  }
}

std::string loud_text(float v) { return fmt::format("{:.4f}", v); }

}  // namespace

std::optional<LiveWorker> replace_live_worker(Voice& voice, std::optional<LiveWorker> next) {
  std::optional<LiveWorker> previous;
  auto swapped = voice.live.with([&](std::optional<LiveWorker>& slot) {
    previous = std::exchange(slot, std::move(next));
  });
  if (!swapped) return std::nullopt;  // `next` is dropped and so released
  if (previous && previous->stop) previous->stop->store(true);
  return previous;
}

CommandResult voice_start(const json& args, Voice& voice, EventSink&) {
  return guarded([&]() -> CommandResult {
    auto mic = opt_string(args, "mic");
    if (!mic) return std::unexpected(mic.error());
    auto gain = opt_number(args, "gain");
    if (!gain) return std::unexpected(gain.error());
    auto test = opt_bool(args, "test");
    if (!test) return std::unexpected(test.error());
    auto lang = opt_string(args, "lang");
    if (!lang) return std::unexpected(lang.error());
    const bool testing = test->value_or(false);
    const VoiceEnv& env = voice.env();

    replace_live_worker(voice, std::nullopt);
    if (!testing && !env.cpu_supported()) return std::unexpected(std::string("cpu"));

    auto opened = voice.recording->with([&](std::optional<CaptureSession>& rec) -> std::expected<void, std::string> {
      rec.reset();
      auto shares = std::make_shared<CaptureShares>();
      shares->gain.store(gain_rule(gain->value_or(1.0)));
      auto channel = std::make_shared<OneShot<StartReport>>();
      CaptureThread thread = spawn_capture(*mic, shares, channel, env.audio);
      std::optional<StartReport> report;
      // A bounded wait: a microphone that never answers must not hold the
      // thread that runs every quick command. Dropping `thread` tells the
      // capture to stop once it gets that far.
      const auto got = channel->wait_for(env.mic_open_limit, report);
      if (got != OneShot<StartReport>::Wait::Value) return std::unexpected(std::string("mic"));
      if (!*report) {
        return std::unexpected(std::string(report->error().kind() == VoiceError::Kind::NoMicrophone ? "no_mic" : "mic"));
      }
      CaptureReady& ready = **report;
      voice_log(env.data_dir, fmt::format("{}: {}", testing ? "check" : "listen", ready.info));
      rec = CaptureSession{std::move(ready.info), shares, ready.channels, ready.sample_rate, std::move(thread)};
      return {};
    });
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return std::unexpected(opened->error());
    if (testing) return json(nullptr);

    if (!env.data_dir) return json(nullptr);
    auto dir = env.data_dir();
    if (!dir) return json(nullptr);
    auto kind = installed_model(env.models, *dir);
    if (!kind) return json(nullptr);
    ModelPlace place{*dir, env.models, env.recognition_threads};
    std::thread([place, slot = voice.model, k = *kind] { preload_model(place, slot, k); }).detach();

    if (*lang) {
      LiveWorker worker;
      worker.stop = std::make_shared<std::atomic<bool>>(false);
      worker.parts = std::make_shared<Poisonable<LiveParts>>();
      LiveContext cx{env.data_dir, place, **lang, *kind, voice.recording, voice.model, worker.stop, worker.parts};
      worker.thread = std::thread([cx = std::move(cx)] {
        try {
          live_worker(cx);
        } catch (...) {
        }
      });
      (void)voice.live.with([&](std::optional<LiveWorker>& slot) { slot = std::move(worker); });
    }
    return json(nullptr);
  });
}

CommandResult voice_level(const json&, Voice& voice, EventSink&) {
  return guarded([&]() -> CommandResult {
    auto live_text = [&] {
      auto text = voice.live.with([](std::optional<LiveWorker>& w) -> std::string {
        if (!w || !w->parts) return {};
        return w->parts->with([](LiveParts& p) { return join_transcript(p.texts); }).value_or("");
      });
      return text.value_or("");
    };
    json out;
    auto read = voice.recording->with([&](std::optional<CaptureSession>& rec) {
      if (rec) {
        out["level"] = rec->shares->level.load();
        out["ended"] = rec->shares->ended.load();
        out["sound"] = rec->shares->sound.load();
        out["heard"] = rec->shares->heard.load();
      }
      out["text"] = live_text();
    });
    if (!read || !out.contains("level")) {
      json defaults = {{"level", 0}, {"ended", true}, {"sound", false}, {"heard", false}};
      defaults["text"] = read ? out["text"].get<std::string>() : live_text();
      return defaults;
    }
    return out;
  });
}

CommandResult voice_gain(const json& args, Voice& voice, EventSink&) {
  return guarded([&]() -> CommandResult {
    auto gain = opt_number(args, "gain");
    if (!gain) return std::unexpected(gain.error());
    if (!*gain) return std::unexpected(std::string("missing required argument `gain`"));
    const float g = gain_rule(**gain);
    (void)voice.recording->with([&](std::optional<CaptureSession>& rec) {
      if (rec) rec->shares->gain.store(g);
    });
    return json(nullptr);
  });
}

CommandResult voice_cancel(const json&, Voice& voice, EventSink&) {
  return guarded([&]() -> CommandResult {
    replace_live_worker(voice, std::nullopt);
    (void)voice.recording->with([](std::optional<CaptureSession>& rec) { rec.reset(); });
    return json(nullptr);
  });
}

std::vector<std::pair<std::string, std::string>> list_microphones(AudioInput& audio) {
  std::vector<std::pair<std::string, std::string>> out;
  auto devices = audio.devices();
  if (!devices) return out;
  for (const auto& d : *devices) {
    if (!d.has_input || d.id.empty() || !d.name) continue;
    out.emplace_back("coreaudio:" + d.id, *d.name);
  }
  return out;
}

CommandResult voice_mics(const json&, Voice& voice, EventSink&) {
  json out = json::array();
  try {
    if (voice.env().audio) {
      for (auto& [id, name] : list_microphones(*voice.env().audio)) out.push_back({{"id", id}, {"name", name}});
    }
  } catch (...) {
    out = json::array();
  }
  return out;
}

CommandResult voice_stop(const json& args, Voice& voice, EventSink&) {
  return guarded([&]() -> CommandResult {
    auto lang = opt_string(args, "lang");
    if (!lang) return std::unexpected(lang.error());
    const VoiceEnv& env = voice.env();

    std::vector<std::string> texts;
    std::size_t consumed = 0;
    if (auto worker = replace_live_worker(voice, std::nullopt)) {
      if (worker->thread.joinable()) worker->thread.join();
      (void)worker->parts->with([&](LiveParts& p) {
        texts = std::move(p.texts);
        consumed = p.consumed;
      });
    }

    std::optional<CaptureSession> rec;
    auto taken = voice.recording->with([&](std::optional<CaptureSession>& slot) { rec = std::exchange(slot, {}); });
    if (!taken) return std::unexpected(taken.error());
    if (!rec) return std::unexpected(std::string("not recording"));
    const bool heard = rec->shares->heard.load();
    const std::string info = rec->info;

    rec->shares->stop.store(true);
    auto result = rec->thread.join().value_or(std::unexpected(VoiceError::microphone("recording thread failed")));
    rec.reset();
    if (!result) return std::unexpected(std::string("mic"));
    std::vector<float>& samples = *result;

    if (samples.size() < 8'000) return json("");
    float loudest = 0.0f;
    for (float x : samples) loudest = std::max(loudest, std::fabs(x));
    const float secs = static_cast<float>(samples.size()) / 16000.0f;
    if (loudest == 0.0f || !heard) {
      voice_log(env.data_dir, fmt::format("no speech: {}, {:.1f}s, loudest {}", info, secs, loud_text(loudest)));
      return std::unexpected(std::string(loudest == 0.0f ? "silent" : "quiet"));
    }
    if (!env.data_dir) return std::unexpected(std::string("no application-data folder"));
    auto dir = env.data_dir();
    if (!dir) return std::unexpected(dir.error());
    auto kind = installed_model(env.models, *dir);
    if (!kind) return std::unexpected(std::string("no_model"));

    RecognitionJob job{env.data_dir, std::move(samples), ModelPlace{*dir, env.models, env.recognition_threads}, lang->value_or(""),
                       voice.model, std::move(texts), consumed, secs, *kind};
    auto text = recognise_final(std::move(job));
    if (!text) return std::unexpected(text.error());
    spawn_idle_unloader(voice.model, env.idle);
    return json(*text);
  });
}

CommandResult voice_download(const json& args, Voice& voice, EventSink&) {
  return guarded([&]() -> CommandResult {
    auto name = opt_string(args, "model");
    if (!name) return std::unexpected(name.error());
    const auto kind = *name ? parse_kind(**name) : std::nullopt;
    if (!kind) return std::unexpected(arg_error("model", "\"turbo\" or \"small\""));
    {
      std::lock_guard claim(voice.download_claim);
      if (voice.downloading.load()) return std::unexpected(std::string("already downloading"));
      voice.download_cancel.store(false);
      voice.downloading.store(true);
    }
    // Every way out, an exception included, ends the download state.
    struct Reset {
      std::atomic<bool>& flag;
      ~Reset() { flag.store(false); }
    } reset{voice.downloading};

    const VoiceEnv& env = voice.env();
    if (!env.data_dir) return std::unexpected(std::string("no application-data folder"));
    auto dir = env.data_dir();
    if (!dir) return std::unexpected(dir.error());
    auto done = download_model(env.models, *kind, *dir,
                               DownloadProgress{voice.download_done, voice.download_total, voice.download_cancel});
    if (!done) return std::unexpected(done.error());
    return json(nullptr);
  });
}

CommandResult voice_download_progress(const json&, Voice& voice, EventSink&) {
  return json::array({voice.download_done.load(), voice.download_total.load()});
}

CommandResult voice_download_cancel(const json&, Voice& voice, EventSink&) {
  voice.download_cancel.store(true);
  return json(nullptr);
}

std::string_view suggested_model(std::optional<std::uint64_t> ram_mb) {
  if (!ram_mb) return "turbo";
  const double gib = std::round(static_cast<double>(*ram_mb) / 1024.0);
  return gib >= 1 && gib <= 5 ? "small" : "turbo";
}

CommandResult voice_status(const json&, Voice& voice, EventSink&) {
  return guarded([&]() -> CommandResult {
    const VoiceEnv& env = voice.env();
    std::optional<std::uint64_t> ram;
    if (env.host) {
      if (auto hw = env.host->hardware_info()) ram = hw->ram_mb;
    }
    const auto suggested = suggested_model(ram);
    if (!env.data_dir) return std::unexpected(std::string("no application-data folder"));
    auto dir = env.data_dir();
    if (!dir) return std::unexpected(dir.error());
    const auto kind = installed_model(env.models, *dir);
    std::error_code ec;
    const bool slow = fs::exists(slow_marker(*dir), ec);
    json out;
    out["model"] = kind ? json(std::string(kind_name(*kind))) : json(nullptr);
    out["turbo_bytes"] = row(env.models, ModelKind::Turbo).size;
    out["small_bytes"] = row(env.models, ModelKind::Small).size;
    out["suggested"] = std::string(suggested);
    out["supported"] = env.cpu_supported();
    out["slow"] = slow;
    return out;
  });
}

CommandResult voice_remove(const json&, Voice& voice, EventSink&) {
  return guarded([&]() -> CommandResult {
    const VoiceEnv& env = voice.env();
    if (!env.data_dir) return std::unexpected(std::string("no application-data folder"));
    auto dir = env.data_dir();
    if (!dir) return std::unexpected(dir.error());
    (void)voice.model->with([](std::optional<LoadedModel>& m) { m.reset(); });
    std::error_code ec;
    for (ModelKind k : {ModelKind::Turbo, ModelKind::Small}) {
      fs::remove(model_path(env.models, k, *dir), ec);
      fs::remove(part_path(env.models, k, *dir), ec);
    }
    fs::remove(slow_marker(*dir), ec);
    return json(nullptr);
  });
}

}  // namespace kolvex::voice
