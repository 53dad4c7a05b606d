#pragma once
// SipHash-1-3 (one compression round per 8-byte word, three finishing
// rounds), fed as a stream. The duplicate search uses it with the key all
// zero: it only has to tell contents apart, not resist an attacker who picks
// the files, and the light round count keeps it close to the speed of reading.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kolvex::platform {

class SipHash13 {
 public:
  explicit SipHash13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

  // Adds bytes to the stream; the split into calls does not change the hash.
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The hash of everything fed so far; the state may be fed further after.
  std::uint64_t finish() const;

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::array<unsigned char, 8> tail_{};
  std::size_t tail_len_ = 0;
  std::uint64_t total_ = 0;
};

// The hash of one buffer with the zero key.
std::uint64_t siphash13(std::string_view bytes);

}  // namespace kolvex::platform
