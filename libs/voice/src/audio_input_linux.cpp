// The microphone through PulseAudio's asynchronous API: every query runs on a
// threaded main loop of its own connection, and a stream keeps its
// connection for as long as it records.
#include <kolvex/voice/audio_input.hpp>

#include <pulse/pulseaudio.h>

#include <fmt/format.h>

namespace kolvex::voice {
namespace {

class Connection {
 public:
  static std::expected<std::unique_ptr<Connection>, std::string> open() {
    std::unique_ptr<Connection> c(new Connection);
    c->loop_ = pa_threaded_mainloop_new();
    if (!c->loop_) return std::unexpected(std::string("cannot create the PulseAudio main loop"));
    c->ctx_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "Kolvex");
    if (!c->ctx_) return std::unexpected(std::string("cannot create the PulseAudio context"));
    pa_context_set_state_callback(c->ctx_, &Connection::on_state, c->loop_);
    if (pa_context_connect(c->ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return std::unexpected(fmt::format("PulseAudio: {}", pa_strerror(pa_context_errno(c->ctx_))));
    }
    if (pa_threaded_mainloop_start(c->loop_) < 0) return std::unexpected(std::string("cannot start the PulseAudio main loop"));
    c->started_ = true;
    Lock lock(c->loop_);
    for (;;) {
      const auto st = pa_context_get_state(c->ctx_);
      if (st == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(st)) {
        return std::unexpected(fmt::format("PulseAudio: {}", pa_strerror(pa_context_errno(c->ctx_))));
      }
      pa_threaded_mainloop_wait(c->loop_);
    }
    return c;
  }

  ~Connection() {
    if (ctx_) {
      if (started_) pa_threaded_mainloop_lock(loop_);
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      if (started_) pa_threaded_mainloop_unlock(loop_);
    }
    if (loop_) {
      if (started_) pa_threaded_mainloop_stop(loop_);
      pa_threaded_mainloop_free(loop_);
    }
  }

  struct Lock {
    explicit Lock(pa_threaded_mainloop* l) : l_(l) { pa_threaded_mainloop_lock(l_); }
    ~Lock() { pa_threaded_mainloop_unlock(l_); }
    pa_threaded_mainloop* l_;
  };

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* ctx() const { return ctx_; }
  std::string error() const { return fmt::format("PulseAudio: {}", pa_strerror(pa_context_errno(ctx_))); }

  // Runs an operation to its end; the main loop lock must be held.
  bool finish(pa_operation* op) {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
    return true;
  }

 private:
  Connection() = default;
  static void on_state(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  bool started_ = false;
};

struct SourceFacts {
  std::string name, description;
  pa_sample_spec spec{};
  bool monitor = false;
};

struct ListCall {
  pa_threaded_mainloop* loop;
  std::vector<SourceFacts> sources;
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto& call = *static_cast<ListCall*>(user);
  if (eol == 0 && info) {
    call.sources.push_back({info->name ? info->name : "", info->description ? info->description : "",
                            info->sample_spec, info->monitor_of_sink != PA_INVALID_INDEX});
  }
  if (eol != 0) pa_threaded_mainloop_signal(call.loop, 0);
}

std::expected<std::vector<SourceFacts>, std::string> sources(const std::string* only) {
  auto c = Connection::open();
  if (!c) return std::unexpected(c.error());
  Connection::Lock lock((*c)->loop());
  ListCall call{(*c)->loop(), {}};
  pa_operation* op = only ? pa_context_get_source_info_by_name((*c)->ctx(), only->c_str(), on_source, &call)
                          : pa_context_get_source_info_list((*c)->ctx(), on_source, &call);
  if (!(*c)->finish(op)) return std::unexpected((*c)->error());
  if (only && call.sources.empty()) return std::unexpected(fmt::format("no input device {}", *only));
  return call.sources;
}

SampleFormat our_format(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_S16NE: return SampleFormat::I16;
    case PA_SAMPLE_S32NE: return SampleFormat::I32;
    // Float, and every format we do not take as it is: the server converts.
    default: return SampleFormat::F32;
  }
}

pa_sample_format_t pa_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::Other: break;
  }
  return PA_SAMPLE_INVALID;
}

class PulseStream final : public InputStream {
 public:
  PulseStream(std::unique_ptr<Connection> c, std::string device, pa_sample_spec spec, DataCallback on_data,
              ErrorCallback on_error)
      : c_(std::move(c)), device_(std::move(device)), spec_(spec), on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}

  ~PulseStream() override {
    if (stream_) {
      Connection::Lock lock(c_->loop());
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
  }

  std::expected<void, std::string> start() override {
    Connection::Lock lock(c_->loop());
    stream_ = pa_stream_new(c_->ctx(), "Kolvex microphone", &spec_, nullptr);
    if (!stream_) return std::unexpected(c_->error());
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20'000, &spec_));
    if (pa_stream_connect_record(stream_, device_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      return std::unexpected(c_->error());
    }
    for (;;) {
      const auto st = pa_stream_get_state(stream_);
      if (st == PA_STREAM_READY) return {};
      if (!PA_STREAM_IS_GOOD(st)) return std::unexpected(c_->error());
      pa_threaded_mainloop_wait(c_->loop());
    }
  }

 private:
  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    if (pa_stream_get_state(s) == PA_STREAM_FAILED && self->on_error_) self->on_error_(self->c_->error());
    pa_threaded_mainloop_signal(self->c_->loop(), 0);
  }

  static void on_read(pa_stream* s, size_t, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const std::size_t sample = pa_sample_size(&self->spec_);
    for (;;) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (data null) carries no samples; it is only dropped.
      if (data && sample > 0) self->on_data_(data, bytes / sample);
      pa_stream_drop(s);
    }
  }

  std::unique_ptr<Connection> c_;
  std::string device_;
  pa_sample_spec spec_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  pa_stream* stream_ = nullptr;
};

struct ServerCall {
  pa_threaded_mainloop* loop;
  std::string default_source;
};

void on_server(pa_context*, const pa_server_info* info, void* user) {
  auto& call = *static_cast<ServerCall*>(user);
  if (info && info->default_source_name) call.default_source = info->default_source_name;
  pa_threaded_mainloop_signal(call.loop, 0);
}

class PulseInput final : public AudioInput {
 public:
  std::expected<std::vector<AudioDevice>, std::string> devices() override {
    auto list = sources(nullptr);
    if (!list) return std::unexpected(list.error());
    std::vector<AudioDevice> out;
    for (auto& s : *list) {
      // A sink's monitor records what the computer plays, not a microphone.
      out.push_back({s.name, s.description.empty() ? std::nullopt : std::optional(s.description), !s.monitor});
    }
    return out;
  }

  std::expected<std::string, std::string> default_input() override {
    auto c = Connection::open();
    if (!c) return std::unexpected(c.error());
    ServerCall call{(*c)->loop(), {}};
    {
      Connection::Lock lock((*c)->loop());
      if (!(*c)->finish(pa_context_get_server_info((*c)->ctx(), on_server, &call))) {
        return std::unexpected((*c)->error());
      }
    }
    if (call.default_source.empty()) return std::unexpected(std::string("no default input device"));
    auto facts = sources(&call.default_source);
    // With no microphone the server falls back to a speaker's monitor.
    if (!facts || facts->front().monitor) return std::unexpected(std::string("no default input device"));
    return call.default_source;
  }

  std::expected<std::string, std::string> device_name(const std::string& id) override {
    auto facts = sources(&id);
    if (!facts) return std::unexpected(facts.error());
    if (facts->front().description.empty()) return std::unexpected(std::string("no name"));
    return facts->front().description;
  }

  std::expected<InputFormat, std::string> input_format(const std::string& id) override {
    auto facts = sources(&id);
    if (!facts) return std::unexpected(facts.error());
    const pa_sample_spec& s = facts->front().spec;
    return InputFormat{static_cast<double>(s.rate), s.channels, our_format(s.format)};
  }

  std::expected<std::unique_ptr<InputStream>, std::string> open_input(const std::string& id,
                                                                      const InputFormat& format,
                                                                      DataCallback on_data,
                                                                      ErrorCallback on_error) override {
    pa_sample_spec spec{};
    spec.format = pa_format(format.format);
    spec.rate = format.sample_rate > 0 && format.sample_rate < 4294967296.0 ? static_cast<uint32_t>(format.sample_rate) : 0;
    spec.channels = format.channels > 255 ? 0 : static_cast<uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&spec)) {
      return std::unexpected(fmt::format("unsupported stream: {} ch, {} Hz", format.channels, format.sample_rate));
    }
    auto c = Connection::open();
    if (!c) return std::unexpected(c.error());
    return std::make_unique<PulseStream>(std::move(*c), id, spec, std::move(on_data), std::move(on_error));
  }
};

}  // namespace

std::shared_ptr<AudioInput> system_audio_input() { return std::make_shared<PulseInput>(); }

}  // namespace kolvex::voice
