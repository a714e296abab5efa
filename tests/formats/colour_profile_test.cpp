// Pictures whose files carry a colour profile, made with Pillow from the synthetic photograph
// with profiles made here with littlecms: loaded with colour management on, each is either
// exactly the picture loaded with it off (no profile, sRGB's, one that cannot be used) or
// littlecms' own conversion of that picture to sRGB (relative colorimetric, black point
// compensated). JPEG profiles come in parts, which must all be there, each once.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "formats/loader.h"
#include "jpeg_tools.h"
#include "test_files.h"

namespace formats_test {
namespace {

Bytes saved(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  Bytes b(n);
  cmsSaveProfileToMem(p, b.data(), &n);
  cmsCloseProfile(p);
  return b;
}

// An RGB profile of three primaries, a white and one tone curve.
Bytes rgb_profile(const cmsCIExyYTRIPLE& primaries, const cmsCIExyY& white, cmsToneCurve* curve) {
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return saved(p);
}

const cmsCIExyY kD65{0.3127, 0.3290, 1.0};
const cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};

Bytes adobe_rgb() {
  return rgb_profile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, kD65,
                     cmsBuildGamma(nullptr, 2.19921875));
}

Bytes wide_rgb() {  // the primaries and gamma of a wide-gamut photographers' space
  return rgb_profile({{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                     {0.3457, 0.3585, 1.0}, cmsBuildGamma(nullptr, 1.8));
}

// sRGB with its curve as a table of 1024 entries, as cameras' sRGB profiles have it.
Bytes tabulated_srgb() {
  std::vector<cmsUInt16Number> table(1024);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const double v = static_cast<double>(i) / 1023;
    const double lin = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    table[i] = static_cast<cmsUInt16Number>(std::lround(lin * 65535));
  }
  return rgb_profile(kSrgbPrimaries, kD65,
                     cmsBuildTabulatedToneCurve16(nullptr, 1024, table.data()));
}

Bytes grey_profile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  const cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return saved(p);
}

// A CMYK profile of a 9-point grid: each ink amount a makes its colour as (1 - a)^1.5, a rule
// of its own so that the plain CMYK rule would miss it.
Bytes cmyk_profile() {
  const cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM to_lab =
      cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  const cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigInputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  const auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* t) -> int {
    const double k = 1 - in[3] / 65535.0;
    double rgb[3];
    for (int i = 0; i < 3; ++i) rgb[i] = std::pow((1 - in[i] / 65535.0) * k, 1.5);
    cmsCIELab colour;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(t), rgb, &colour, 1);
    cmsFloat2LabEncoded(out, &colour);
    return 1;
  };
  cmsStageSampleCLut16bit(grid, sample, to_lab, 0);
  // The table between curves that change nothing, as the profile format wants them.
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, grid);
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  cmsDeleteTransform(to_lab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return saved(p);
}

// The profile with its tag table overwritten.
Bytes damaged(Bytes profile) {
  for (std::size_t i = 128; i < 200 && i < profile.size(); ++i) profile[i] = 0xEE;
  return profile;
}

// A JPEG file with APP2 segments after its start marker holding the profile in `parts`
// parts, the part numbers `order` (1 on) given in that order.
Bytes with_profile_parts(const Bytes& jpeg, const Bytes& profile, int parts,
                         const std::vector<int>& order) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  const std::size_t size = (profile.size() + parts - 1) / parts;
  for (const int n : order) {
    const std::size_t from = std::min(profile.size(), (n - 1) * size);
    const std::size_t to = std::min(profile.size(), from + size);
    const std::size_t length = 2 + 14 + (to - from);
    out.insert(out.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xFF)});
    const std::string name("ICC_PROFILE", 12);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(parts));
    out.insert(out.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
               profile.begin() + static_cast<std::ptrdiff_t>(to));
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

struct Loaded {
  std::unique_ptr<img::ImageStore> store = std::make_unique<img::ImageStore>();
  formats::LoadResult result;
};

Loaded load(const Bytes& file, bool manage_colour, int threads = 0) {
  Loaded l;
  make_store(*l.store, 128, 128);
  l.store->manage_colour = manage_colour;
  formats::JpegDecoder jpeg;
  jpeg.set_threads(threads);
  l.result = formats::load_picture_bytes(file, *l.store, jpeg);
  return l;
}

// littlecms' conversion of the picture's pixels from `profile` to sRGB.
std::vector<img::Pixel> lcms_conversion(const img::ImageStore& store, const Bytes& profile,
                                        bool grey) {
  const cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), profile.size());
  const cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsHTRANSFORM t =
      cmsCreateTransform(in, grey ? TYPE_GRAY_8 : TYPE_BGRA_8, srgb, TYPE_BGRA_8,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
  std::vector<img::Pixel> out;
  for (std::int32_t y = 0; y < store.height; ++y) {
    for (std::int32_t x = 0; x < store.width; ++x) {
      const img::Pixel p = store.working().at(x, y);
      const std::uint8_t level = static_cast<std::uint8_t>(p & 0xFF);
      img::Pixel converted = 0;
      cmsDoTransform(t, grey ? static_cast<const void*>(&level) : &p, &converted, 1);
      out.push_back(converted & 0x00FFFFFF);
    }
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(in);
  return out;
}

enum class Expect { kSame, kConverted };

// Files Pillow makes from the synthetic photograph, in a scratch folder.
class Pillow {
 public:
  Pillow() { write_source(source_, 61, 45); }
  static bool available() { return run("/usr/bin/python3 -c 'import PIL' 2>/dev/null"); }

  // The photograph saved as `name` (its ending picks the format) in `mode` ("L" grey,
  // "CMYK") with the profile, if any.
  Bytes save(const std::string& name, const Bytes& profile, const std::string& mode = "RGB") {
    write_bytes(icc_, profile);
    const std::string with =
        profile.empty() ? "" : ", icc_profile=open('" + icc_ + "','rb').read()";
    const std::string out = dir_.file(name);
    EXPECT_TRUE(python("Image.open('" + source_ + "').convert('" + mode + "').save('" + out +
                       "', quality=90, lossless=True" + with + ")"))
        << name;
    return read_bytes(out);
  }

  // Pillow's decode of the file, converted by littlecms from the profile it carries to sRGB.
  bool converted(const Bytes& file, Raster& out) {
    write_bytes(dir_.file("in"), file);
    const std::string ppm = dir_.file("out.ppm");
    return python("im = Image.open('" + dir_.file("in") +
                  "'); p = ImageCms.ImageCmsProfile(io.BytesIO(im.info['icc_profile'])); "
                  "ImageCms.profileToProfile(im, p, ImageCms.createProfile('sRGB'), "
                  "renderingIntent=1, outputMode='RGB', flags=0x2000).save('" +
                  ppm + "')") &&
           read_pnm(ppm, out);
  }

 private:
  static bool python(const std::string& code) {
    return run("/usr/bin/python3 -c \"import io; from PIL import Image, ImageCms; " + code +
               "\" 2>/dev/null");
  }
  TempDir dir_;
  const std::string source_ = dir_.file("source.ppm");
  const std::string icc_ = dir_.file("profile.icc");
};

TEST(ColourProfile, TaggedPicturesAgainstLittlecms) {
  if (!Pillow::available()) GTEST_SKIP() << "Pillow (python3-pil) not installed";
  Pillow make;
  const auto pillow = [&](const std::string& name, const Bytes& profile,
                          const std::string& mode = "RGB") {
    return make.save(name, profile, mode);
  };
  const Bytes adobe = adobe_rgb(), wide = wide_rgb(), grey = grey_profile(1.0);
  const Bytes plain_jpeg = pillow("plain.jpg", {});
  struct Case {
    const char* name;
    Bytes file;
    Bytes profile;  // what the conversion starts from
    Expect expect;
    bool grey = false;
  };
  const Case cases[] = {
      {"JPEG without a profile", plain_jpeg, {}, Expect::kSame},
      {"JPEG, sRGB", pillow("s.jpg", saved(cmsCreate_sRGBProfile())), {}, Expect::kSame},
      {"PNG, sRGB as a table", pillow("s.png", tabulated_srgb()), {}, Expect::kSame},
      {"JPEG, Adobe RGB", pillow("a.jpg", adobe), adobe, Expect::kConverted},
      {"PNG, Adobe RGB", pillow("a.png", adobe), adobe, Expect::kConverted},
      {"WebP, Adobe RGB", pillow("a.webp", adobe), adobe, Expect::kConverted},
      {"JPEG, wide gamut", pillow("w.jpg", wide), wide, Expect::kConverted},
      {"WebP, wide gamut", pillow("w.webp", wide), wide, Expect::kConverted},
      {"grey JPEG, grey profile", pillow("g.jpg", grey, "L"), grey, Expect::kConverted, true},
      {"grey PNG, grey profile", pillow("g.png", grey, "L"), grey, Expect::kConverted, true},
      {"colour PNG, grey profile", pillow("cg.png", grey), {}, Expect::kSame},
      {"PNG, damaged profile", pillow("d.png", damaged(adobe)), {}, Expect::kSame},
      {"JPEG, Lab profile",
       pillow("l.jpg", saved(cmsCreateLab4Profile(nullptr))),
       {},
       Expect::kSame},
      {"JPEG, parts out of order", with_profile_parts(plain_jpeg, adobe, 3, {2, 3, 1}), adobe,
       Expect::kConverted},
      {"JPEG, a part twice",
       with_profile_parts(plain_jpeg, adobe, 3, {1, 2, 2, 3}),
       {},
       Expect::kSame},
      {"JPEG, a part missing", with_profile_parts(plain_jpeg, adobe, 3, {1, 3}), {}, Expect::kSame},
      {"JPEG, parts disagree on the count",
       with_profile_parts(with_profile_parts(plain_jpeg, adobe, 2, {1}), adobe, 3, {2, 3}),
       {},
       Expect::kSame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded off = load(c.file, false);
    const Loaded on = load(c.file, true);
    const Loaded two = load(c.file, true, 2);  // a JPEG's rows converted on either thread
    ASSERT_EQ(off.result.message, platform::Status::kFileLoaded);
    ASSERT_EQ(on.result.message, platform::Status::kFileLoaded);
    ASSERT_EQ(on.store->width, off.store->width);
    ASSERT_EQ(on.store->height, off.store->height);
    const std::vector<img::Pixel> want = c.expect == Expect::kSame
                                             ? std::vector<img::Pixel>{}
                                             : lcms_conversion(*off.store, c.profile, c.grey);
    double total = 0;
    int largest = 0, changed = 0;
    std::size_t i = 0;
    for (std::int32_t y = 0; y < on.store->height; ++y) {
      for (std::int32_t x = 0; x < on.store->width; ++x, ++i) {
        const img::Pixel p = on.store->working().at(x, y);
        ASSERT_EQ(p, two.store->working().at(x, y)) << x << "," << y;
        if (c.expect == Expect::kSame) {
          ASSERT_EQ(p, off.store->working().at(x, y)) << x << "," << y;
          continue;
        }
        changed += p != off.store->working().at(x, y);
        for (const int shift : {0, 8, 16}) {
          const int d = std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                 static_cast<int>((want[i] >> shift) & 0xFF));
          total += d;
          largest = std::max(largest, d);
        }
      }
    }
    if (c.expect == Expect::kConverted) {
      EXPECT_GT(changed, static_cast<int>(i) / 2);
      EXPECT_LT(total / (3.0 * static_cast<double>(i)), 0.25);
      EXPECT_LE(largest, 2);
    }
  }
}

// A CMYK JPEG or TIFF goes through its CMYK profile from the samples themselves: against
// Pillow's decode converted by littlecms, and far from the plain CMYK rule it gets without one.
TEST(ColourProfile, CmykPicturesThroughTheirProfile) {
  if (!Pillow::available()) GTEST_SKIP() << "Pillow (python3-pil) not installed";
  Pillow make;
  for (const auto& [name, colour] :
       {std::pair{"c.jpg", true}, {"c.jpg", false}, {"c.tif", true}, {"c.tif", false}}) {
    SCOPED_TRACE(std::string(name) + (colour ? " managed" : " plain"));
    const Bytes file = make.save(name, cmyk_profile(), "CMYK");
    Raster want;
    ASSERT_TRUE(make.converted(file, want));
    const Loaded l = load(file, colour);
    ASSERT_EQ(l.result.message, platform::Status::kFileLoaded);
    ASSERT_EQ(l.store->width, want.width);
    ASSERT_EQ(l.store->height, want.height);
    double total = 0;
    for (std::int32_t y = 0; y < want.height; ++y) {
      for (std::int32_t x = 0; x < want.width; ++x) {
        const img::Pixel p = l.store->working().at(x, y);
        const std::uint8_t* w = &want.data[3 * static_cast<std::size_t>(y * want.width + x)];
        total += std::abs(img::red_of(p) - w[0]) + std::abs(img::green_of(p) - w[1]) +
                 std::abs(img::blue_of(p) - w[2]);
        ASSERT_EQ(p >> 24, 0u);
      }
    }
    const double mean = total / (3.0 * want.width * want.height);
    if (colour) {
      EXPECT_LT(mean, 1.0);
    } else {
      EXPECT_GT(mean, 5.0);
    }
  }
}

// The converter converts as the loader does, and --no-colour leaves the profile out.
TEST(ColourProfile, ConverterFollowsNoColour) {
  const char* bin = std::getenv("VELDRAN_BIN_DIR");
  const std::string program = std::string(bin != nullptr ? bin : ".") + "/veldran-convert";
  if (!Pillow::available() || !run("test -x " + program)) {
    GTEST_SKIP() << "Pillow or veldran-convert missing";
  }
  Pillow make;
  TempDir dir;
  const Bytes file = make.save("a.png", adobe_rgb());
  write_bytes(dir.file("in.png"), file);
  for (const bool colour : {true, false}) {
    SCOPED_TRACE(colour);
    ASSERT_TRUE(run(program + " " + dir.file("in.png") + " " + dir.file("out.png") +
                    (colour ? "" : " --no-colour") + " >/dev/null 2>&1"));
    const Loaded saved = load(read_bytes(dir.file("out.png")), false);
    const Loaded direct = load(file, colour);
    ASSERT_EQ(saved.store->width, direct.store->width);
    for (std::int32_t y = 0; y < direct.store->height; ++y) {
      for (std::int32_t x = 0; x < direct.store->width; ++x) {
        ASSERT_EQ(saved.store->working().at(x, y), direct.store->working().at(x, y))
            << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace formats_test
