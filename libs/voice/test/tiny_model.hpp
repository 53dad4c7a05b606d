#pragma once
// Writes a small speech model in whisper.cpp's own file format: the real
// header, mel filters and vocabulary, one encoder and one decoder layer with
// random weights. whisper.cpp loads and runs it like a real model; it only
// cannot recognise anything.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kolvex::voice::testing {

struct TinyModelShape {
  int n_vocab = 51865;  // multilingual, as the program's models are
  int n_audio_ctx = 1500;
  int n_state = 64;
  int n_head = 2;
  int n_layer = 1;
  int n_text_ctx = 448;
  int n_mels = 80;
};

// IEEE half precision, rounding toward zero; enough for small weights.
inline std::uint16_t to_half(float f) {
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000);
  const int exp = static_cast<int>((x >> 23) & 0xff) - 127 + 15;
  const std::uint32_t mant = x & 0x7fffff;
  if (exp <= 0) return sign;  // too small: zero
  if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7c00);
  return static_cast<std::uint16_t>(sign | (exp << 10) | (mant >> 13));
}

inline void write_tiny_model(const std::filesystem::path& path, TinyModelShape s = {}, unsigned seed = 7) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto i32 = [&](std::int32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> weight(-0.05f, 0.05f);

  i32(0x67676d6c);
  for (int v : {s.n_vocab, s.n_audio_ctx, s.n_state, s.n_head, s.n_layer, s.n_text_ctx, s.n_state, s.n_head,
                s.n_layer, s.n_mels, 1 /* big weights in f16, like the published models */}) {
    i32(v);
  }
  const int n_fft = 201;
  i32(s.n_mels);
  i32(n_fft);
  for (int i = 0; i < s.n_mels * n_fft; ++i) {
    const float f = (i % n_fft) == (i / n_fft) ? 1.0f : 0.0f;
    out.write(reinterpret_cast<const char*>(&f), 4);
  }
  // The text tokens; whisper.cpp adds the special tokens above them itself.
  const int n_text_tokens = 50257;
  i32(n_text_tokens);
  for (int i = 0; i < n_text_tokens; ++i) {
    std::string word = i < 256 ? std::string(1, static_cast<char>(i)) : " w" + std::to_string(i);
    i32(static_cast<std::int32_t>(word.size()));
    out.write(word.data(), static_cast<std::streamsize>(word.size()));
  }

  // Matrices and convolution kernels are f16; vectors and positional
  // embeddings stay f32, as whisper.cpp expects.
  auto tensor = [&](const std::string& name, std::vector<int> ne, char fill = 'r') {
    const bool half = ne.size() >= 2 && name.find("positional_embedding") == std::string::npos &&
                      name.find(".bias") == std::string::npos;
    i32(static_cast<std::int32_t>(ne.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(half ? 1 : 0);
    std::int64_t n = 1;
    for (int d : ne) {
      i32(d);
      n *= d;
    }
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    std::vector<float> data(static_cast<std::size_t>(n));
    for (auto& x : data) x = fill == '1' ? 1.0f : fill == '0' ? 0.0f : weight(rng);
    if (!half) {
      out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 4));
      return;
    }
    std::vector<std::uint16_t> h(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) h[i] = to_half(data[i]);
    out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size() * 2));
  };
  const int st = s.n_state;
  auto block = [&](const std::string& p, bool cross) {
    tensor(p + "mlp_ln.weight", {st}, '1');
    tensor(p + "mlp_ln.bias", {st}, '0');
    tensor(p + "mlp.0.weight", {st, 4 * st});
    tensor(p + "mlp.0.bias", {4 * st}, '0');
    tensor(p + "mlp.2.weight", {4 * st, st});
    tensor(p + "mlp.2.bias", {st}, '0');
    for (std::string a : cross ? std::vector<std::string>{"attn", "cross_attn"} : std::vector<std::string>{"attn"}) {
      tensor(p + a + "_ln.weight", {st}, '1');
      tensor(p + a + "_ln.bias", {st}, '0');
      tensor(p + a + ".query.weight", {st, st});
      tensor(p + a + ".query.bias", {st}, '0');
      tensor(p + a + ".key.weight", {st, st});
      tensor(p + a + ".value.weight", {st, st});
      tensor(p + a + ".value.bias", {st}, '0');
      tensor(p + a + ".out.weight", {st, st});
      tensor(p + a + ".out.bias", {st}, '0');
    }
  };
  tensor("encoder.positional_embedding", {st, s.n_audio_ctx});
  tensor("encoder.conv1.weight", {3, s.n_mels, st});
  tensor("encoder.conv1.bias", {1, st}, '0');
  tensor("encoder.conv2.weight", {3, st, st});
  tensor("encoder.conv2.bias", {1, st}, '0');
  tensor("encoder.ln_post.weight", {st}, '1');
  tensor("encoder.ln_post.bias", {st}, '0');
  for (int i = 0; i < s.n_layer; ++i) block("encoder.blocks." + std::to_string(i) + ".", false);
  tensor("decoder.positional_embedding", {st, s.n_text_ctx});
  tensor("decoder.token_embedding.weight", {st, s.n_vocab});
  tensor("decoder.ln.weight", {st}, '1');
  tensor("decoder.ln.bias", {st}, '0');
  for (int i = 0; i < s.n_layer; ++i) block("decoder.blocks." + std::to_string(i) + ".", true);
}

}  // namespace kolvex::voice::testing
