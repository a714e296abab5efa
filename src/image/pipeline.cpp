/*
 * Copies the working picture, clipped to the store's columns and rows, into a target plane. It
 * then runs the enabled adjustment and reduction on that copy, and finally the palette stage.
 * run_pipeline chooses between per-zone palettes and the single palette. run_pipeline_to_palette
 * always builds 256 colours and maps them with dithering.
 */
#include "image/pipeline.h"

#include <algorithm>
#include <cstring>

#include "image/adjust.h"
#include "image/reduce.h"

namespace img {

namespace {

// Copies the picture into `processed` and runs adjustment and reduction; false for an empty
// picture.
bool adjust_and_reduce(const ImageStore& store, Plane processed, const ColourSettings& s,
                       std::int32_t& w, std::int32_t& h) {
  // Clipping keeps the copy inside the planes. For example, a width of 700 with maxh 640 copies
  // 640 columns.
  w = std::min(store.width, store.maxh);
  h = std::min(store.height, store.maxv);
  const Plane working = store.working();
  // w and h are set before this test, so the caller sees the clipped size even when this returns
  // false.
  if (w < 1 || h < 1 || working.px == nullptr || processed.px == nullptr) return false;

  for (std::int32_t y = 0; y < h; ++y) {
    std::memcpy(processed.row(y), working.row(y), sizeof(Pixel) * static_cast<std::size_t>(w));
  }
  // Adjustment runs before reduction, so reduction works on the adjusted colours.
  if (s.adjust_color) adjust_colours(processed, w, h, s);
  if (s.adjust_depth) reduce_colours(processed, w, h, s);
  return true;
}

}  // namespace

std::int32_t run_pipeline(const ImageStore& store, const ColourSettings& s, PaletteList& palette,
                          Multipalette& multipalette) {
  return run_pipeline(store, store.processed(), s, palette, multipalette, nullptr);
}

std::int32_t run_pipeline(const ImageStore& store, Plane out, const ColourSettings& s,
                          PaletteList& palette, Multipalette& multipalette, Progress* progress) {
  std::int32_t w = 0, h = 0;
  if (!adjust_and_reduce(store, out, s, w, h)) return -1;
  // The multipalette flag counts only when use_palette is on as well.
  if (s.use_palette && s.multipalette) {
    return multipalette.build_and_map(out, w, h, s, progress);
  }
  if (s.use_palette) return build_and_map_palette(out, w, h, s.pal_size, palette, progress);
  // Adjustment and reduction have still run; -1 only means no palette was built.
  return -1;
}

std::int32_t run_pipeline_to_palette(const ImageStore& store, const ColourSettings& s,
                                     PaletteList& palette) {
  std::int32_t w = 0, h = 0;
  if (!adjust_and_reduce(store, store.processed(), s, w, h)) return -1;
  // The palette is built from the processed image and then mapped back onto that same image.
  const std::int32_t count = palette.build(store.processed(), w, h, 256, true);
  palette.map_dithered(store.processed(), w, h, s.dithering);
  return count;
}

}  // namespace img
