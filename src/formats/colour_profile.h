// Colour management: a picture whose file carries a colour profile (ICC) is converted from it
// to sRGB, the colours the screen shows, with littlecms' relative colorimetric rendering and
// black point compensation. A transform is made once per profile and kept in a small cache
// that every thread shares. Profiles that are sRGB already, that cannot be read or that
// describe other pixels change nothing, so such pictures keep exactly the pixels they have
// without a profile.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "image/plane.h"

namespace formats {

// The pixels a profile describes: red, green and blue; grey, held as pixel words whose three
// components are equal; or CMYK as JPEG files store it (each sample 255 less the ink), C in
// byte 0 up to K in byte 3 of each word.
enum class ProfilePixels : std::uint8_t { kRgb, kGrey, kCmyk };

// The kind of pixels the profile's header names; false for a header too short or another
// colour space (Lab, XYZ, ...).
bool profile_pixels(std::span<const std::uint8_t> profile, ProfilePixels& pixels);

// A conversion to sRGB pixel words, made from one profile. It holds no state while it runs:
// several threads may convert with it at once.
class ColourTransform {
 public:
  ColourTransform() = default;
  ColourTransform(const ColourTransform&) = delete;
  ColourTransform& operator=(const ColourTransform&) = delete;
  virtual ~ColourTransform() = default;
  // Converts `count` pixel words in place.
  virtual void convert(img::Pixel* pixels, std::int32_t count) const = 0;
};

// The transform from `profile` to sRGB for pixels of kind `pixels`; nullptr when the profile
// cannot be read or made into a transform, names other pixels, or is sRGB already (it
// changes no colour by more than a level).
std::shared_ptr<const ColourTransform> transform_to_srgb(std::span<const std::uint8_t> profile,
                                                         ProfilePixels pixels);

// Converts the picture in place, its rows split between the calling thread and a second
// one when `threads` is 2 and the picture is large enough to gain from it.
void convert_picture(const ColourTransform& transform, const img::Picture& picture, int threads);

// The loader's step after a reader: a picture whose file carries an RGB profile, or a grey
// one when every pixel is grey, converted to sRGB. A CMYK profile is the reader's to apply
// while it still has the samples; here it changes nothing.
void apply_profile(std::span<const std::uint8_t> profile, const img::Picture& picture, int threads);

}  // namespace formats
