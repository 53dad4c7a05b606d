#include <kolvex/platform/siphash.hpp>

#include <bit>
#include <cstring>

namespace kolvex::platform {

namespace {

inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

#define KOLVEX_SIPROUND(v0, v1, v2, v3) \
  do {                                  \
    v0 += v1;                           \
    v1 = std::rotl(v1, 13);             \
    v1 ^= v0;                           \
    v0 = std::rotl(v0, 32);             \
    v2 += v3;                           \
    v3 = std::rotl(v3, 16);             \
    v3 ^= v2;                           \
    v0 += v3;                           \
    v3 = std::rotl(v3, 21);             \
    v3 ^= v0;                           \
    v2 += v1;                           \
    v1 = std::rotl(v1, 17);             \
    v1 ^= v2;                           \
    v2 = std::rotl(v2, 32);             \
  } while (0)

}  // namespace

SipHash13::SipHash13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull) {}

void SipHash13::update(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += size;
  if (tail_len_ > 0) {
    const std::size_t take = std::min(size, 8 - tail_len_);
    std::memcpy(tail_.data() + tail_len_, p, take);
    tail_len_ += take;
    p += take;
    size -= take;
    if (tail_len_ < 8) return;
    const std::uint64_t m = load_le64(tail_.data());
    v3_ ^= m;
    KOLVEX_SIPROUND(v0_, v1_, v2_, v3_);
    v0_ ^= m;
    tail_len_ = 0;
  }
  // Locals let the compiler keep the state in registers across the loop.
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  const unsigned char* end = p + (size & ~std::size_t{7});
  for (; p != end; p += 8) {
    const std::uint64_t m = load_le64(p);
    v3 ^= m;
    KOLVEX_SIPROUND(v0, v1, v2, v3);
    v0 ^= m;
  }
  v0_ = v0, v1_ = v1, v2_ = v2, v3_ = v3;
  tail_len_ = size & 7;
  std::memcpy(tail_.data(), p, tail_len_);
}

std::uint64_t SipHash13::finish() const {
  std::uint64_t b = total_ << 56;
  for (std::size_t i = 0; i < tail_len_; ++i) b |= std::uint64_t{tail_[i]} << (8 * i);
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  v3 ^= b;
  KOLVEX_SIPROUND(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  KOLVEX_SIPROUND(v0, v1, v2, v3);
  KOLVEX_SIPROUND(v0, v1, v2, v3);
  KOLVEX_SIPROUND(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::string_view bytes) {
  SipHash13 h;
  h.update(bytes);
  return h.finish();
}

}  // namespace kolvex::platform
