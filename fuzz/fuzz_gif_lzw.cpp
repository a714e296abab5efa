// Fuzz target: any bytes as a GIF whose first frame is read by giflib and by the animation's
// frame decoder. What the decoder reads must be what giflib reads; what giflib refuses, it
// refuses too. A code not yet defined, which giflib reads as something, the decoder refuses.
#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/gif_input.h"
#include "formats/gif_lzw.h"
#include "fuzz_support.h"

namespace fuzz {

GifFirstFrame read_first_gif_frame(std::span<const std::uint8_t> file) {
  GifFirstFrame frame;
  for (const bool decoder : {false, true}) {
    formats::GifMemory input{file};
    int error = 0;
    const formats::GifHandle gif(DGifOpen(&input, formats::read_gif_memory, &error));
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (!gif || DGifGetRecordType(gif.get(), &type) != GIF_OK || type != IMAGE_DESC_RECORD_TYPE ||
        DGifGetImageDesc(gif.get()) != GIF_OK) {
      continue;
    }
    const int w = gif->Image.Width, h = gif->Image.Height;
    const auto pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // Large frames cost the fuzzer time and tell nothing more.
    if (w < 1 || h < 1 || pixels > (std::size_t{1} << 20)) continue;
    if (decoder) {
      formats::GifLzw lzw;
      // giflib has read the frame's description through its code size byte.
      std::size_t at = input.position - 1;
      frame.by_decoder = lzw.reserve(pixels) && lzw.decode(file, at, pixels);
      if (frame.by_decoder) frame.decoder.assign(lzw.indices(), lzw.indices() + pixels);
      frame.decoder_end = at;
    } else {
      frame.giflib.resize(pixels);
      frame.by_giflib = true;
      for (int y = 0; y < h && frame.by_giflib; ++y) {
        frame.by_giflib =
            DGifGetLine(gif.get(), frame.giflib.data() + std::size_t(y) * w, w) == GIF_OK;
      }
      frame.giflib_end = input.position;
    }
  }
  return frame;
}

bool gif_lzw_input(const std::uint8_t* data, std::size_t size) {
  const GifFirstFrame f = read_first_gif_frame(std::span(data, size));
  if (!f.by_decoder) return true;
  return f.by_giflib && f.decoder == f.giflib && f.decoder_end == f.giflib_end;
}

}  // namespace fuzz
