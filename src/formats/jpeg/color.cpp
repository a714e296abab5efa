/*
 * Turns decoded samples into pixel words. Plain per-pixel reference rules sit beside block kernels
 * whose bodies come from kernel_bodies.h and are built twice: once generic and, on x86, once with
 * AVX2. Each select_ function checks the CPU at run time and returns the matching function
 * pointer, which callers then use for every block.
 */
#include "formats/jpeg/color.h"

#include "formats/jpeg/kernel_bodies.h"

namespace formats::jpeg {
namespace {

inline std::int32_t clamp_byte(std::int32_t v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

#if defined(__x86_64__) || defined(__i386__)
// The target attribute compiles only these wrappers with AVX2, so the rest of the program runs on
// any x86 CPU. They are reached only through the select_ functions.
__attribute__((target("avx2"))) void grey_block_avx2(const BlockColour& block, img::Pixel* out,
                                                     std::int32_t stride) {
  body::grey(block, out, stride);
}

__attribute__((target("avx2"))) void chroma_terms_avx2(const std::int32_t* cb,
                                                       const std::int32_t* cr, ChromaTerms& out) {
  body::chroma(cb, cr, out);
}

__attribute__((target("avx2"))) void colour_block_avx2(const BlockColour& block, img::Pixel* out,
                                                       std::int32_t stride) {
  body::colour(block, out, stride);
}
#endif

}  // namespace

img::Pixel colour_pixel_reference(const std::int32_t* luma, const std::int32_t* cb,
                                  const std::int32_t* cr, int h1, int v1, int bx, int by, int r,
                                  int c) {
  // Samples are scaled by 2^18, so shifting right by 10 leaves the level in 1/256 units. Adding
  // 32768 (128 × 256) restores the level shift, and a negative result is clamped to 0 before the
  // colour terms are added.
  std::int32_t y = (luma[r * 8 + c] >> 10) + 32768;
  if (y < 0) y = 0;
  // For an MCU sampled twice across, colour columns are halved over the whole MCU width: block bx
  // = 1 at c = 5 reads column (8 + 5) >> 1 = 6. Rows work the same way: by = 1 at r = 3 reads row
  // 1 + 4 = 5.
  const int column = h1 == 1 ? c : (bx * 8 + c) >> 1;
  const int row = v1 == 1 ? r : (r >> 1) + by * 4;
  // Shifting by 18 brings the colour differences down to byte scale, left centred on 0. The
  // factors 359, 183, 88 and 454 carry a scale of 256, which the final shift by 8 removes.
  const std::int32_t b_diff = cb[row * 8 + column] >> 18;
  const std::int32_t r_diff = cr[row * 8 + column] >> 18;
  const std::int32_t red = clamp_byte((y + 359 * r_diff) >> 8);
  const std::int32_t green = clamp_byte((y - 183 * r_diff - 88 * b_diff) >> 8);
  const std::int32_t blue = clamp_byte((y + 454 * b_diff) >> 8);
  return img::make_pixel(red, green, blue);
}

img::Pixel model_pixel_reference(ColourModel model, const std::int32_t* samples) {
  const auto level = [](std::int32_t s) { return clamp_byte(((s >> 10) + 32768) >> 8); };
  std::int32_t red = 0, green = 0, blue = 0;
  if (from_ycc(model)) {
    std::int32_t y = (samples[0] >> 10) + 32768;
    if (y < 0) y = 0;
    const std::int32_t b_diff = samples[1] >> 18;
    const std::int32_t r_diff = samples[2] >> 18;
    red = clamp_byte((y + 359 * r_diff) >> 8);
    green = clamp_byte((y - 183 * r_diff - 88 * b_diff) >> 8);
    blue = clamp_byte((y + 454 * b_diff) >> 8);
  } else if (model == ColourModel::kGrey) {
    red = green = blue = level(samples[0]);
  } else {
    red = level(samples[0]);
    green = level(samples[1]);
    blue = level(samples[2]);
  }
  // YCCK's three converted channels are inverted here to give stored C, M and Y. They are then
  // either kept as samples or mixed with K below.
  if (inverted_ycc(model)) {
    red = 255 - red;
    green = 255 - green;
    blue = 255 - blue;
  }
  // Kept samples fill bytes 0 to 3 with K on top, so the CMYK profile can convert them later.
  if (keeps_samples(model)) {
    return static_cast<img::Pixel>(red) | static_cast<img::Pixel>(green) << 8 |
           static_cast<img::Pixel>(blue) << 16 | static_cast<img::Pixel>(level(samples[3])) << 24;
  }
  if (model == ColourModel::kCmyk || model == ColourModel::kYcck) {
    const std::int32_t c = red, m = green, y = blue;
    cmyk_to_rgb(c, m, y, level(samples[3]), red, green, blue);
  }
  return img::make_pixel(red, green, blue);
}

void chroma_terms_generic(const std::int32_t* cb, const std::int32_t* cr, ChromaTerms& out) {
  body::chroma(cb, cr, out);
}

ChromaKernel select_chroma_kernel() {
#if defined(__x86_64__) || defined(__i386__)
  // On other architectures this check is not compiled, and the generic kernel is always chosen.
  if (__builtin_cpu_supports("avx2")) return chroma_terms_avx2;
#endif
  return chroma_terms_generic;
}

void colour_block_generic(const BlockColour& block, img::Pixel* out, std::int32_t stride) {
  body::colour(block, out, stride);
}

void grey_block_generic(const BlockColour& block, img::Pixel* out, std::int32_t stride) {
  body::grey(block, out, stride);
}

ColourKernel select_colour_kernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return colour_block_avx2;
#endif
  return colour_block_generic;
}

ColourKernel select_grey_kernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return grey_block_avx2;
#endif
  return grey_block_generic;
}

}  // namespace formats::jpeg
