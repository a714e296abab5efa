#include "formats/colour_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/colour_shaper.h"

namespace formats {
namespace {

// littlecms with its error messages silenced: a bad profile is simply not used.
cmsContext lcms() {
  static const cmsContext context = [] {
    const cmsContext c = cmsCreateContext(nullptr, nullptr);
    cmsSetLogErrorHandlerTHR(c, [](cmsContext, cmsUInt32Number, const char*) {});
    return c;
  }();
  return context;
}

// Relative colorimetric with black point compensation: colours sRGB can show stay exactly as
// the profile measures them, the rest are clipped, and the profile's black becomes sRGB's.
constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION;

struct ProfileClose {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

struct TransformDelete {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDelete>;

// littlecms' transform, for any profile: pixel words in place.
class LcmsTransform final : public ColourTransform {
 public:
  LcmsTransform(Transform t, bool clear_top) : t_(std::move(t)), clear_top_(clear_top) {}
  void convert(img::Pixel* pixels, std::int32_t count) const override {
    cmsDoTransform(t_.get(), pixels, pixels, static_cast<cmsUInt32Number>(count));
    if (clear_top_) {  // K stays in byte 3, which pixel words keep zero
      for (std::int32_t i = 0; i < count; ++i) pixels[i] &= 0x00FFFFFF;
    }
  }

 private:
  Transform t_;
  bool clear_top_;
};

// A grey pixel's sRGB colour by its level.
class GreyTable final : public ColourTransform {
 public:
  explicit GreyTable(const std::array<img::Pixel, 256>& table) : table_(table) {}
  void convert(img::Pixel* pixels, std::int32_t count) const override {
    for (std::int32_t i = 0; i < count; ++i) pixels[i] = table_[pixels[i] & 0xFF];
  }

 private:
  std::array<img::Pixel, 256> table_;
};

// An RGB profile of three tone curves and a matrix (as nearly every photograph's is), in
// fixed point on the fastest kernel the processor runs.
class MatrixShaper final : public ColourTransform {
 public:
  explicit MatrixShaper(const ShaperTables& tables)
      : tables_(tables), kernel_(select_shaper_kernel(tables_)) {}
  void convert(img::Pixel* pixels, std::int32_t count) const override {
    kernel_(tables_, pixels, count);
  }

 private:
  ShaperTables tables_;
  ShaperKernel kernel_;
};

// True when the transform moves no colour of a grid through the RGB cube by more than a level:
// the profile is sRGB's, or as good as.
bool keeps_colours(const ColourTransform& t) {
  std::vector<img::Pixel> grid;
  for (int r = 0; r < 256; r += 15) {
    for (int g = 0; g < 256; g += 15) {
      for (int b = 0; b < 256; b += 15) grid.push_back(img::make_pixel(r, g, b));
    }
  }
  std::vector<img::Pixel> out = grid;
  t.convert(out.data(), static_cast<std::int32_t>(out.size()));
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const img::Pixel a = grid[i], b = out[i];
    if (std::abs(img::red_of(a) - img::red_of(b)) > 1 ||
        std::abs(img::green_of(a) - img::green_of(b)) > 1 ||
        std::abs(img::blue_of(a) - img::blue_of(b)) > 1) {
      return false;
    }
  }
  return true;
}

// The matrix-and-curves form of an RGB profile, when littlecms' own conversion of it to
// linear sRGB is the sum of its components' parts (checked on a few colours).
std::unique_ptr<ColourTransform> matrix_shaper(cmsHPROFILE in) {
  if (!cmsIsMatrixShaper(in)) return nullptr;
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* straight = cmsBuildGamma(lcms(), 1.0);
  if (straight == nullptr) return nullptr;
  cmsToneCurve* curves[3] = {straight, straight, straight};
  const Profile linear(cmsCreateRGBProfileTHR(lcms(), &white, &primaries, curves));
  cmsFreeToneCurve(straight);
  if (!linear) return nullptr;
  const Transform t(cmsCreateTransformTHR(lcms(), in, TYPE_RGB_DBL, linear.get(), TYPE_RGB_DBL,
                                          kIntent, kFlags | cmsFLAGS_NOCACHE));
  if (!t) return nullptr;
  const auto to_linear = [&](double r, double g, double b) {
    const double rgb[3] = {r, g, b};
    std::array<double, 3> out{};
    cmsDoTransform(t.get(), rgb, out.data(), 1);
    return out;
  };
  const std::array<double, 3> black = to_linear(0, 0, 0);
  auto parts = std::make_unique<ComponentParts>();
  for (int v = 0; v < 256; ++v) {
    const double x = v / 255.0;
    (*parts)[0][v] = to_linear(x, 0, 0);
    (*parts)[1][v] = to_linear(0, x, 0);
    (*parts)[2][v] = to_linear(0, 0, x);
    for (int i = 0; i < 3; ++i) {
      (*parts)[1][v][i] -= black[i];
      (*parts)[2][v][i] -= black[i];
    }
  }
  static constexpr int kChecks[][3] = {{255, 255, 255}, {255, 0, 128}, {30, 200, 90},
                                       {128, 128, 128}, {10, 20, 250}, {77, 5, 3}};
  for (const auto& c : kChecks) {
    const std::array<double, 3> whole = to_linear(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
    for (int i = 0; i < 3; ++i) {
      const double sum = (*parts)[0][c[0]][i] + (*parts)[1][c[1]][i] + (*parts)[2][c[2]][i];
      if (!(std::abs(sum - whole[i]) < 1e-4)) return nullptr;  // also catches NaN
    }
  }
  auto tables = std::make_unique<ShaperTables>();
  if (!make_shaper_tables(*parts, *tables)) return nullptr;
  return std::make_unique<MatrixShaper>(*tables);
}

std::unique_ptr<ColourTransform> grey_table(cmsHPROFILE in, cmsHPROFILE srgb) {
  const Transform t(
      cmsCreateTransformTHR(lcms(), in, TYPE_GRAY_8, srgb, TYPE_RGB_8, kIntent, kFlags));
  if (!t) return nullptr;
  std::array<std::uint8_t, 256> levels{};
  for (int v = 0; v < 256; ++v) levels[v] = static_cast<std::uint8_t>(v);
  std::array<std::uint8_t, 256 * 3> rgb{};
  cmsDoTransform(t.get(), levels.data(), rgb.data(), 256);
  std::array<img::Pixel, 256> table{};
  for (int v = 0; v < 256; ++v)
    table[v] = img::make_pixel(rgb[3 * v], rgb[3 * v + 1], rgb[3 * v + 2]);
  return std::make_unique<GreyTable>(table);
}

std::shared_ptr<const ColourTransform> make_transform(std::span<const std::uint8_t> bytes,
                                                      ProfilePixels pixels) {
  ProfilePixels named{};
  if (!profile_pixels(bytes, named) || named != pixels) return nullptr;
  const Profile in(
      cmsOpenProfileFromMemTHR(lcms(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  const Profile srgb(cmsCreate_sRGBProfileTHR(lcms()));
  if (!in || !srgb) return nullptr;
  std::unique_ptr<ColourTransform> t;
  if (pixels == ProfilePixels::kGrey) {
    if (cmsGetColorSpace(in.get()) != cmsSigGrayData) return nullptr;
    t = grey_table(in.get(), srgb.get());
  } else if (pixels == ProfilePixels::kRgb) {
    if (cmsGetColorSpace(in.get()) != cmsSigRgbData) return nullptr;
    t = matrix_shaper(in.get());
    if (!t) {
      Transform x(cmsCreateTransformTHR(lcms(), in.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8,
                                        kIntent, kFlags));
      if (x) t = std::make_unique<LcmsTransform>(std::move(x), false);
    }
  } else {
    if (cmsGetColorSpace(in.get()) != cmsSigCmykData) return nullptr;
    Transform x(cmsCreateTransformTHR(lcms(), in.get(), TYPE_CMYK_8_REV, srgb.get(), TYPE_BGRA_8,
                                      kIntent, kFlags));
    if (x) return std::make_shared<LcmsTransform>(std::move(x), true);
  }
  if (!t || keeps_colours(*t)) return nullptr;
  return t;
}

// The transforms (or their absence) of the last few profiles, most recent first.
struct Cached {
  std::vector<std::uint8_t> profile;
  ProfilePixels pixels;
  std::shared_ptr<const ColourTransform> transform;
};
constexpr std::size_t kCached = 4;
// A larger profile (a rare, detailed CMYK one) is made into a transform each time rather than
// held in memory.
constexpr std::size_t kLargestCached = std::size_t{4} << 20;

bool all_grey(const img::Picture& picture) {
  for (std::int32_t y = 0; y < picture.height; ++y) {
    const img::Pixel* row = picture.plane.row(y);
    for (std::int32_t x = 0; x < picture.width; ++x) {
      const img::Pixel p = row[x];
      if (((p >> 16) & 0xFF) != (p & 0xFF) || ((p >> 8) & 0xFF) != (p & 0xFF)) return false;
    }
  }
  return true;
}

void convert_rows(const ColourTransform& t, const img::Picture& picture, std::int32_t y0,
                  std::int32_t y1) {
  for (std::int32_t y = y0; y < y1; ++y) t.convert(picture.plane.row(y), picture.width);
}

}  // namespace

bool profile_pixels(std::span<const std::uint8_t> profile, ProfilePixels& pixels) {
  if (profile.size() < 128) return false;  // the header's size
  const std::uint8_t* space = profile.data() + 16;
  if (std::memcmp(space, "RGB ", 4) == 0) {
    pixels = ProfilePixels::kRgb;
  } else if (std::memcmp(space, "GRAY", 4) == 0) {
    pixels = ProfilePixels::kGrey;
  } else if (std::memcmp(space, "CMYK", 4) == 0) {
    pixels = ProfilePixels::kCmyk;
  } else {
    return false;
  }
  return true;
}

std::shared_ptr<const ColourTransform> transform_to_srgb(std::span<const std::uint8_t> profile,
                                                         ProfilePixels pixels) {
  static std::mutex mutex;
  static std::vector<Cached> cache;
  // Made under the lock: a second thread that wants the same profile waits for it.
  const std::lock_guard lock(mutex);
  for (std::size_t i = 0; i < cache.size(); ++i) {
    const Cached& c = cache[i];
    if (c.pixels == pixels && c.profile.size() == profile.size() &&
        std::equal(profile.begin(), profile.end(), c.profile.begin())) {
      std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                  cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return cache.front().transform;
    }
  }
  std::shared_ptr<const ColourTransform> t = make_transform(profile, pixels);
  if (profile.size() > kLargestCached) return t;
  if (cache.size() == kCached) cache.pop_back();
  cache.insert(cache.begin(), Cached{{profile.begin(), profile.end()}, pixels, t});
  return t;
}

void convert_picture(const ColourTransform& transform, const img::Picture& picture, int threads) {
  // Below about a quarter of a megapixel a second thread costs more than it saves.
  const bool two = threads >= 2 && std::int64_t{picture.width} * picture.height >= (1 << 18);
  const std::int32_t half = two ? picture.height / 2 : picture.height;
  std::thread other;
  if (two) {
    try {
      other =
          std::thread(convert_rows, std::cref(transform), std::cref(picture), half, picture.height);
    } catch (const std::system_error&) {
      convert_rows(transform, picture, half, picture.height);
    }
  }
  convert_rows(transform, picture, 0, half);
  if (other.joinable()) other.join();
}

void apply_profile(std::span<const std::uint8_t> profile, const img::Picture& picture,
                   int threads) {
  ProfilePixels pixels{};
  if (picture.empty() || !profile_pixels(profile, pixels) || pixels == ProfilePixels::kCmyk) {
    return;
  }
  const std::shared_ptr<const ColourTransform> t = transform_to_srgb(profile, pixels);
  if (!t || (pixels == ProfilePixels::kGrey && !all_grey(picture))) return;
  convert_picture(*t, picture, threads);
}

}  // namespace formats
