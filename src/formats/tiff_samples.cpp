/*
 * Turns one row of stored TIFF samples into pixel words, within the limits that supported sets.
 * The samples may be packed 1-, 2- or 4-bit values, 8- or 16-bit integers, or 16-, 32- or 64-bit
 * floats. convert_row takes a direct path for 8-bit RGB or grey without alpha. Otherwise it works
 * in chunks: it first brings each pixel's colour and alpha samples to bytes, then applies the
 * colour model, then composites unassociated alpha over black. colour_samples tells where the
 * colour samples end and alpha may begin, and palette_colours builds the table that palette rows
 * index.
 */
#include "formats/tiff_samples.h"

#include <algorithm>
#include <cmath>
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
  // Packed samples run from each byte's high bit: with 4 bits, sample 3 starts at bit 12, which is
  // byte 1 with a shift of 0, so it is the low nibble; with 2 bits, sample 1 has a shift of 4.
  const std::size_t bit = i * static_cast<std::size_t>(bits);
  const int shift = 8 - bits - static_cast<int>(bit & 7);
  return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

inline std::uint32_t to_byte(std::uint32_t v, int bits) {
  if (bits == 8) return v;
  if (bits == 16) return reduce_16(v);
  // For 1, 2 and 4 bits the divisor 1, 3 or 15 divides 255 exactly, so each level maps to an even
  // step: the 4-bit level 7 becomes 119 and 15 becomes 255.
  return v * 255 / ((1u << bits) - 1);
}

// A floating-point sample as a level: 0 to 1 spans the levels.
inline std::uint32_t float_level(const std::uint8_t* row, std::size_t i, int bits) {
  double v = 0;
  if (bits == 64) {
    std::memcpy(&v, row + 8 * i, 8);
  } else if (bits == 32) {
    float f;
    std::memcpy(&f, row + 4 * i, 4);
    v = f;
  } else {
    std::uint16_t h;  // half precision: sign, 5 bits of exponent, 10 of fraction
    std::memcpy(&h, row + 2 * i, 2);
    const int exponent = (h >> 10) & 0x1F, fraction = h & 0x3FF;
    // A zero exponent is a subnormal value, fraction times 2^-24; otherwise the implicit bit is
    // added, so 0x3C00 (exponent 15) gives 1024 * 2^-10 = 1.
    v = exponent == 0    ? std::ldexp(fraction, -24)
        : exponent == 31 ? (fraction == 0 ? HUGE_VAL : NAN)
                         : std::ldexp(fraction | 0x400, exponent - 25);
    if ((h & 0x8000) != 0) v = -v;
  }
  // Negative values and zero give 0, and infinity falls through to 255; 0.5 rounds to 128.
  if (!(v > 0)) return 0;  // not a number too
  if (v >= 1) return 255;
  return static_cast<std::uint32_t>(std::lround(v * 255));
}

// Copies one level into all three channels: 0x80 becomes 0x808080.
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

// Palette indices must fit the 256-entry table, so they are integers of at most 8 bits. Alpha is
// either negative, meaning none, or a sample that lies after the colour samples and within the
// pixel.
bool supported(const SampleLayout& l) {
  const bool palette = l.colours == Colours::kPalette;
  const bool bits_ok = l.floating ? !palette && (l.bits == 16 || l.bits == 32 || l.bits == 64)
                                  : l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8 ||
                                        (!palette && l.bits == 16);
  return bits_ok && l.samples >= colour_samples(l.colours) && l.alpha < l.samples &&
         (l.alpha < 0 || l.alpha >= colour_samples(l.colours));
}

// step is the distance between pixels, which lets convert_row pass its 4-byte-per-pixel chunk
// buffer.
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
  // Both direct paths step n samples per pixel, so any extra samples beyond the colour ones are
  // skipped.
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
  const auto level = [&](std::size_t at) {
    return l.floating ? float_level(samples, at, l.bits)
                      : to_byte(raw_sample(samples, at, l.bits), l.bits);
  };
  // Each pixel takes four slots in values whatever its model, which keeps CMYK and the transform
  // path uniform; alpha is 255 when there is no alpha sample.
  std::uint8_t values[kChunk * 4];
  std::uint8_t alpha[kChunk];
  // A width of 600 is done as chunks of 256, 256 and 88 pixels, so these stack buffers stay a
  // fixed size.
  for (std::int32_t x0 = 0; x0 < width; x0 += kChunk) {
    const std::int32_t count = std::min(kChunk, width - x0);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::size_t at = static_cast<std::size_t>(x0 + i) * n;
      for (int c = 0; c < colour; ++c) {
        const std::size_t sample = at + static_cast<std::size_t>(c);
        // Palette indices are kept raw rather than scaled: the 4-bit index 15 stays 15, not 255.
        values[4 * i + c] = static_cast<std::uint8_t>(
            l.colours == Colours::kPalette ? raw_sample(samples, sample, l.bits) : level(sample));
      }
      alpha[i] = static_cast<std::uint8_t>(
          l.alpha < 0 ? 255 : level(at + static_cast<std::size_t>(l.alpha)));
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
          // Ink C goes in the low byte and K in the high byte, each inverted, and then the
          // transform rewrites the row in place.
          for (int c = 0; c < 4; ++c) word |= (255u - values[4 * i + c]) << (8 * c);
          row[i] = word;
        }
        inks->convert(row, count);
        break;
    }
    // Associated alpha is already the colour over black, so only unassociated alpha is composited:
    // red 200 at alpha 128 becomes 100.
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
  // A negative count leaves every entry zero. Entries at or beyond count stay 0, which is black.
  count = std::clamp(count, 0, 256);
  bool eight_bit = true;
  for (int i = 0; i < count; ++i)
    eight_bit = eight_bit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
  // The table counts as 8-bit only when every entry is below 256; otherwise each entry is scaled
  // from 16 bits, so 65535 becomes 255.
  const auto level = [&](std::uint16_t v) { return eight_bit ? v : reduce_16(v); };
  for (int i = 0; i < count; ++i) {
    colours[static_cast<std::size_t>(i)] =
        (level(red[i]) << 16) | (level(green[i]) << 8) | level(blue[i]);
  }
  return colours;
}

}  // namespace formats::tiff
