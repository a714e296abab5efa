#include "formats/tiff_samples.h"

#include <algorithm>
#include <cstring>

#include "formats/jpeg/color.h"
#include "formats/scratch.h"

namespace formats::tiff {
namespace {

// Pixels converted at a time through the 8-bit samples in between.
constexpr std::int32_t kChunk = 256;

// Sample i of a row (counting every sample of every pixel), as stored: samples of fewer than
// 8 bits are packed from each byte's high bit.
inline std::uint32_t raw_sample(const std::uint8_t* row, std::size_t i, int bits) {
  if (bits == 8) return row[i];
  if (bits == 16) {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);
    return v;
  }
  const std::size_t bit = i * static_cast<std::size_t>(bits);
  const int shift = 8 - bits - static_cast<int>(bit & 7);
  return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

inline std::uint32_t to_byte(std::uint32_t v, int bits) {
  if (bits == 8) return v;
  if (bits == 16) return reduce_16(v);
  return v * 255 / ((1u << bits) - 1);
}

inline img::Pixel grey(std::uint32_t v) {
  return v * 0x010101u;
}

}  // namespace

int colour_samples(Colours c) {
  switch (c) {
    case Colours::kRgb:
      return 3;
    case Colours::kCmyk:
      return 4;
    default:
      return 1;
  }
}

bool supported(const SampleLayout& l) {
  const bool small = l.bits == 1 || l.bits == 2 || l.bits == 4;
  const bool bits_ok =
      l.bits == 8 || (l.colours == Colours::kPalette ? small : l.bits == 16) ||
      (small && (l.colours == Colours::kGrey || l.colours == Colours::kGreyInverted));
  return bits_ok && l.samples >= colour_samples(l.colours) && l.alpha < l.samples &&
         (l.alpha < 0 || l.alpha >= colour_samples(l.colours));
}

void cmyk_row(const std::uint8_t* cmyk, int step, std::int32_t width, img::Pixel* out) {
  for (std::int32_t x = 0; x < width; ++x, cmyk += step) {
    // The rule takes the samples as Adobe stores them, inverted: 255 less the ink.
    const std::uint32_t c = 255u - cmyk[0], m = 255u - cmyk[1], y = 255u - cmyk[2],
                        k = 255u - cmyk[3];
    std::uint32_t r = 0, g = 0, b = 0;
    jpeg::cmyk_to_rgb(c, m, y, k, r, g, b);
    out[x] = (r << 16) | (g << 8) | b;
  }
}

void convert_row(const SampleLayout& l, const std::uint8_t* samples, std::int32_t width,
                 const std::array<img::Pixel, 256>& palette, img::Pixel* out,
                 const ColourTransform* inks) {
  const auto n = static_cast<std::size_t>(l.samples);
  if (l.bits == 8 && l.alpha < 0 && l.colours == Colours::kRgb) {
    for (std::int32_t x = 0; x < width; ++x, samples += n) {
      out[x] = img::make_pixel(samples[0], samples[1], samples[2]);
    }
    return;
  }
  if (l.bits == 8 && l.alpha < 0 && l.colours == Colours::kGrey) {
    for (std::int32_t x = 0; x < width; ++x, samples += n) out[x] = grey(samples[0]);
    return;
  }
  const int colour = colour_samples(l.colours);
  std::uint8_t values[kChunk * 4];
  std::uint8_t alpha[kChunk];
  for (std::int32_t x0 = 0; x0 < width; x0 += kChunk) {
    const std::int32_t count = std::min(kChunk, width - x0);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::size_t at = static_cast<std::size_t>(x0 + i) * n;
      for (int c = 0; c < colour; ++c) {
        const std::uint32_t v = raw_sample(samples, at + static_cast<std::size_t>(c), l.bits);
        values[4 * i + c] =
            static_cast<std::uint8_t>(l.colours == Colours::kPalette ? v : to_byte(v, l.bits));
      }
      alpha[i] = static_cast<std::uint8_t>(
          l.alpha < 0 ? 255
                      : to_byte(raw_sample(samples, at + static_cast<std::size_t>(l.alpha), l.bits),
                                l.bits));
    }
    img::Pixel* row = out + x0;
    switch (l.colours) {
      case Colours::kGrey:
        for (std::int32_t i = 0; i < count; ++i) row[i] = grey(values[4 * i]);
        break;
      case Colours::kGreyInverted:
        for (std::int32_t i = 0; i < count; ++i) row[i] = grey(255u - values[4 * i]);
        break;
      case Colours::kPalette:
        for (std::int32_t i = 0; i < count; ++i) row[i] = palette[values[4 * i]];
        break;
      case Colours::kRgb:
        for (std::int32_t i = 0; i < count; ++i) {
          row[i] = img::make_pixel(values[4 * i], values[4 * i + 1], values[4 * i + 2]);
        }
        break;
      case Colours::kCmyk:
        if (inks == nullptr) {
          cmyk_row(values, 4, count, row);
          break;
        }
        // The profile's transform takes the samples as JPEG files store them: 255 less the ink.
        for (std::int32_t i = 0; i < count; ++i) {
          std::uint32_t word = 0;
          for (int c = 0; c < 4; ++c) word |= (255u - values[4 * i + c]) << (8 * c);
          row[i] = word;
        }
        inks->convert(row, count);
        break;
    }
    if (l.alpha < 0 || l.premultiplied) continue;
    for (std::int32_t i = 0; i < count; ++i) {
      const img::Pixel p = row[i];
      row[i] = pixel_over_black((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, alpha[i]);
    }
  }
}

std::array<img::Pixel, 256> palette_colours(const std::uint16_t* red, const std::uint16_t* green,
                                            const std::uint16_t* blue, int count) {
  std::array<img::Pixel, 256> colours{};
  count = std::clamp(count, 0, 256);
  bool eight_bit = true;
  for (int i = 0; i < count; ++i)
    eight_bit = eight_bit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
  const auto level = [&](std::uint16_t v) { return eight_bit ? v : reduce_16(v); };
  for (int i = 0; i < count; ++i) {
    colours[static_cast<std::size_t>(i)] =
        (level(red[i]) << 16) | (level(green[i]) << 8) | level(blue[i]);
  }
  return colours;
}

}  // namespace formats::tiff
