// The pixel data of one GIF frame: its sub-blocks gathered, and their variable-width codes
// expanded into one index per pixel, top row first as stored. Every code, length and place is
// checked; a damaged stream is refused, never read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace formats {

class GifLzw {
 public:
  // The most indices one frame may have.
  static constexpr std::size_t kLargestFrame = std::size_t{1} << 28;

  // Makes room for frames of up to `pixels` indices; false when it cannot be had.
  bool reserve(std::size_t pixels);
  // Decodes `pixels` indices (at most what reserve made room for) from the data at `at` in
  // `file`: the minimum code size byte (at most 8: indices are bytes), then the sub-blocks to their
  // terminator. On success `at` is just past the terminator. False for a stream that ends, or holds
  // an end code or a code not yet defined, before every index is known; codes after the last index
  // are not read.
  bool decode(std::span<const std::uint8_t> file, std::size_t& at, std::size_t pixels);
  // The indices of the last frame decoded, with at least 8 bytes after them that may be read.
  const std::uint8_t* indices() const { return indices_.get(); }

 private:
  bool gather(std::span<const std::uint8_t> file, std::size_t& at);
  bool expand(int code_size, std::size_t pixels);

  std::unique_ptr<std::uint8_t[]> indices_;
  std::size_t capacity_ = 0;
  std::vector<std::uint8_t> data_;  // the sub-blocks' bytes, then 8 zero bytes
};

}  // namespace formats
