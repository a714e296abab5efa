#include "formats/gif_lzw.h"

#include <cstring>
#include <new>

namespace formats {
namespace {

constexpr int kLargestCode = 4095;  // codes are at most 12 bits
constexpr std::size_t kSlack = 8;   // bytes after the indices that may be written and read

// Copies `n` bytes forward in words of eight: `from` + n lies at or before `to`, so every
// byte read below that end is one not written here; up to 7 bytes past to + n change.
inline void copy_string(const std::uint8_t* from, std::uint8_t* to, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, from + i, 8);
    std::memcpy(to + i, &w, 8);
  }
}

}  // namespace

bool GifLzw::reserve(std::size_t pixels) {
  if (pixels > kLargestFrame) return false;
  if (pixels <= capacity_ && indices_) return true;
  indices_.reset(new (std::nothrow) std::uint8_t[pixels + kSlack]);
  capacity_ = indices_ ? pixels : 0;
  return indices_ != nullptr;
}

bool GifLzw::decode(std::span<const std::uint8_t> file, std::size_t& at, std::size_t pixels) {
  if (!indices_ || pixels > capacity_ || at >= file.size()) return false;
  const int code_size = file[at];
  std::size_t end = at + 1;
  if (code_size > 8 || !gather(file, end) || !expand(code_size, pixels)) return false;
  at = end;
  return true;
}

bool GifLzw::gather(std::span<const std::uint8_t> file, std::size_t& at) {
  data_.clear();
  for (;;) {
    if (at >= file.size()) return false;
    const std::size_t n = file[at++];
    if (n == 0) break;
    if (n > file.size() - at) return false;
    data_.insert(data_.end(), file.data() + at, file.data() + at + n);
    at += n;
  }
  data_.insert(data_.end(), kSlack, 0);
  return true;
}

// The code width grows when the next code to be defined reaches it (counted as giflib counts,
// from the code read after a clear), to 12 bits; a full table stays as it is until a clear.
// A code's string is the previous code's followed by the first index of the one after it,
// which the output holds just there: each is kept as its place in the output and length.
bool GifLzw::expand(int code_size, std::size_t pixels) {
  const int clear = 1 << code_size, end_code = clear + 1;
  std::uint32_t start[kLargestCode + 1];
  std::uint16_t length[kLargestCode + 1];
  std::memset(length, 0, sizeof length);
  int bits = code_size + 1, limit = 1 << bits, running = end_code + 1;
  int last = -1;
  std::size_t last_start = 0, last_length = 0;
  const std::uint8_t* in = data_.data();
  const std::uint64_t total_bits = (data_.size() - kSlack) * 8;
  std::uint64_t bit = 0;
  std::uint8_t* const out = indices_.get();
  std::size_t pos = 0;
  while (pos < pixels) {
    if (bit + static_cast<std::uint64_t>(bits) > total_bits) return false;
    std::uint64_t word;
    std::memcpy(&word, in + (bit >> 3), 8);
    const int code = static_cast<int>((word >> (bit & 7)) & static_cast<std::uint64_t>(limit - 1));
    bit += static_cast<std::uint64_t>(bits);
    if (running < kLargestCode + 2 && ++running > limit && bits < 12) {
      limit <<= 1;
      ++bits;
    }
    if (code == clear) {
      std::memset(length + clear, 0,
                  sizeof(std::uint16_t) * static_cast<std::size_t>(4096 - clear));
      bits = code_size + 1;
      limit = 1 << bits;
      running = end_code + 1;
      last = -1;
      continue;
    }
    if (code == end_code) return false;
    const int next = running - 2;  // the code this one defines
    std::size_t n;
    if (code < clear) {
      out[pos] = static_cast<std::uint8_t>(code);
      n = 1;
    } else if (length[code] != 0) {
      n = length[code];
      copy_string(out + start[code], out + pos, std::min(n, pixels - pos));
    } else if (code == next && last >= 0) {
      n = last_length + 1;
      copy_string(out + last_start, out + pos, std::min(last_length, pixels - pos));
      if (pos + last_length < pixels) out[pos + last_length] = out[last_start];
    } else {
      return false;  // not defined yet
    }
    if (last >= 0 && next <= kLargestCode && length[next] == 0) {
      start[next] = static_cast<std::uint32_t>(last_start);
      length[next] = static_cast<std::uint16_t>(last_length + 1);
    }
    last = code;
    last_start = pos;
    last_length = n;
    pos += std::min(n, pixels - pos);
  }
  return true;
}

}  // namespace formats
