// A GIF file in memory as giflib reads it, for the still reader and the animation alike.
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace formats {

struct GifMemory {
  std::span<const std::uint8_t> file;
  std::size_t position = 0;
};

// giflib's input function over a GifMemory (its UserData): at most `length` bytes, fewer at
// the file's end.
int read_gif_memory(GifFileType* gif, GifByteType* out, int length);

struct GifClose {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifClose>;

}  // namespace formats
