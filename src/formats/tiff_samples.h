// A TIFF row's samples into pixel words: grey (either way round), palette, RGB and CMYK, at
// 1, 2, 4, 8 or 16 bits or as floating-point numbers of 16, 32 or 64 bits, with or without
// alpha, as libtiff hands them (one row, the samples of each pixel together, samples of more
// than 8 bits in the machine's byte order).
#pragma once

#include <array>
#include <cstdint>

#include "formats/colour_profile.h"
#include "image/plane.h"

namespace formats::tiff {

enum class Colours : std::uint8_t { kGrey, kGreyInverted, kPalette, kRgb, kCmyk };

struct SampleLayout {
  Colours colours = Colours::kRgb;
  int bits = 8;                // per sample: 1, 2, 4, 8, or 16 (not for a palette)
  bool floating = false;       // floating-point samples of 16, 32 or 64 bits (no palette)
  int samples = 3;             // per pixel, extra ones included
  int alpha = -1;              // which sample is alpha, -1 for none
  bool premultiplied = false;  // the colours are multiplied by alpha already
};

// The number of colour samples of a pixel (1 grey or palette, 3 RGB, 4 CMYK).
int colour_samples(Colours c);

// Whether the converter reads rows of this layout.
bool supported(const SampleLayout& layout);

// One row of `width` pixels. `palette` (2^bits entries) serves kPalette alone. Samples of
// fewer than 8 bits are stretched to 8 (a 4-bit 15 is 255), 16-bit ones rounded to 8;
// floating-point ones show 0 to 1 as 0 to 255, rounded, beyond it clamped (not a number as
// 0); alpha is composited over black.
// CMYK goes through `inks`, an embedded CMYK profile's transform, when given.
void convert_row(const SampleLayout& layout, const std::uint8_t* samples, std::int32_t width,
                 const std::array<img::Pixel, 256>& palette, img::Pixel* out,
                 const ColourTransform* inks = nullptr);

// The program's one CMYK rule for ink amounts (0 no ink, 255 full): a whole row of 8-bit
// C, M, Y, K (each pixel `step` bytes apart) to red, green and blue.
void cmyk_row(const std::uint8_t* cmyk, int step, std::int32_t width, img::Pixel* out);

// A colour table of 16-bit entries (red, green, blue of `count` colours) as pixel words.
// Old writers put 8-bit values in the 16-bit fields: a table whose entries all lie below 256
// is read as 8-bit, as libtiff does.
std::array<img::Pixel, 256> palette_colours(const std::uint16_t* red, const std::uint16_t* green,
                                            const std::uint16_t* blue, int count);

}  // namespace formats::tiff
