// Colour models and component names against libjpeg's decode: files made by cjpeg, Pillow
// and ImageMagick, some with their components renamed or their JFIF and Adobe segments
// taken out or changed, decoded here (on one thread, and on two with the portable kernels)
// and by djpeg, which decides the colour model by the same rules and makes RGB from CMYK
// by the same rule. Each loads whole, the same on one thread or two, and differs from
// djpeg's pixels by a mean of under 2 per component.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/loader.h"
#include "jpeg_tools.h"
#include "test_files.h"

namespace formats_test {
namespace {

using platform::Status;

// Calls visit(kind, at) for each marker segment of a JPEG file, `at` at its 0xFF, passing
// over the entropy-coded data after each scan header.
void each_segment(const Bytes& b, const std::function<void(int, std::size_t)>& visit) {
  std::size_t at = 2;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const int kind = b[at + 1];
    if (kind == 0xD9) return;
    visit(kind, at);
    at += 2 + static_cast<std::size_t>(b[at + 2] << 8 | b[at + 3]);
    if (kind != 0xDA) continue;
    while (at + 1 < b.size() &&
           !(b[at] == 0xFF && b[at + 1] != 0 && (b[at + 1] < 0xD0 || b[at + 1] > 0xD7))) {
      ++at;
    }
  }
}

// The file with its components renamed in the frame and in every scan header.
Bytes renamed(Bytes b, const std::map<int, int>& names) {
  each_segment(b, [&](int kind, std::size_t at) {
    const bool frame = kind >= 0xC0 && kind <= 0xC2;
    if (!frame && kind != 0xDA) return;
    const std::size_t first = at + (frame ? 10 : 5);
    const int count = b[at + (frame ? 9 : 4)];
    for (int i = 0; i < count; ++i) {
      std::uint8_t& id = b[first + static_cast<std::size_t>(i) * (frame ? 3 : 2)];
      id = static_cast<std::uint8_t>(names.at(id));
    }
  });
  return b;
}

// The file without its segments of this kind.
Bytes without(const Bytes& b, int kind) {
  Bytes out(b.begin(), b.begin() + 2);
  std::size_t copied = 2;
  each_segment(b, [&](int k, std::size_t at) {
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(copied),
               b.begin() + static_cast<std::ptrdiff_t>(at));
    copied = at;
    if (k == kind) copied = at + 2 + static_cast<std::size_t>(b[at + 2] << 8 | b[at + 3]);
  });
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(copied), b.end());
  return out;
}

// The file with an Adobe segment of this transform flag after its start marker.
Bytes with_adobe(const Bytes& b, int transform) {
  Bytes out(b.begin(), b.begin() + 2);
  const Bytes segment = {0xFF, 0xEE, 0,   14, 'A', 'd', 'o', 'b',
                         'e',  0,    100, 0,  0,   0,   0,   static_cast<std::uint8_t>(transform)};
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), b.begin() + 2, b.end());
  return out;
}

// Files made from the synthetic photograph with the tools, in a scratch folder.
class Tools {
 public:
  Tools() { write_source(dir_.file("source.ppm"), 61, 45); }
  Bytes cjpeg(const std::string& options) {
    return tool("cjpeg " + options + " -outfile OUT " + dir_.file("source.ppm"));
  }
  Bytes pillow_cmyk(const std::string& options) {
    return tool("/usr/bin/python3 -c \"from PIL import Image; Image.open('" +
                dir_.file("source.ppm") + "').convert('CMYK').save('OUT', quality=90" + options +
                ")\"");
  }
  Bytes magick_cmyk(const std::string& options) {
    return tool("convert " + dir_.file("source.ppm") + " -colorspace CMYK " + options + " OUT");
  }
  Bytes jpegtran(const Bytes& in, const std::string& options) {
    write_bytes(dir_.file("in.jpg"), in);
    return tool("jpegtran -copy none " + options + " -outfile OUT " + dir_.file("in.jpg"));
  }
  Bytes jpegtran_scans(const Bytes& in, const std::string& script) {
    write_bytes(dir_.file("scans"), Bytes(script.begin(), script.end()));
    return jpegtran(in, "-scans " + dir_.file("scans"));
  }
  // djpeg's pixels, as RGB or grey (also when it warns, as of an unknown Adobe flag).
  bool libjpeg(const Bytes& file, Raster& out) {
    write_bytes(dir_.file("test.jpg"), file);
    const std::string ppm = dir_.file("libjpeg.pnm");
    std::remove(ppm.c_str());
    run("djpeg -dct int -nosmooth -pnm -outfile " + ppm + " " + dir_.file("test.jpg") +
        " 2>/dev/null");
    return read_pnm(ppm, out);
  }

 private:
  Bytes tool(std::string command) {
    const std::string out = dir_.file("out.jpg");
    std::remove(out.c_str());
    command.replace(command.find("OUT"), 3, out);
    if (!run(command + " 2>/dev/null")) return {};
    return read_bytes(out);
  }
  TempDir dir_;
};

TEST(JpegColour, ModelsAndComponentNamesAgreeWithLibjpeg) {
  if (!tools_available({"cjpeg", "djpeg", "jpegtran"})) {
    GTEST_SKIP() << "cjpeg/djpeg/jpegtran (libjpeg-turbo-progs) not installed";
  }
  const bool pillow = run("/usr/bin/python3 -c 'import PIL' 2>/dev/null");
  const bool magick = tools_available({"convert"});
  Tools make;
  const std::map<int, int> zero_based = {{1, 0}, {2, 1}, {3, 2}};
  const std::map<int, int> named_rgb = {{1, 'R'}, {2, 'G'}, {3, 'B'}};
  const std::map<int, int> numbered = {{'R', 1}, {'G', 2}, {'B', 3}};
  enum class Maker : std::uint8_t { kLibjpeg, kPillow, kMagick };  // skipped without it
  struct Case {
    const char* name;
    std::function<Bytes()> file;
    Maker maker = Maker::kLibjpeg;
  };
  const Case cases[] = {
      {"cjpeg 4:2:0 with JFIF", [&] { return make.cjpeg("-sample 2x2"); }},
      {"components 0, 1, 2", [&] { return renamed(make.cjpeg("-sample 2x1"), zero_based); }},
      {"components 0, 1, 2, progressive",
       [&] {
         return renamed(make.jpegtran(make.cjpeg("-sample 2x2"), "-progressive"), zero_based);
       }},
      {"'R' 'G' 'B' without markers: RGB", [&] { return without(make.cjpeg("-rgb"), 0xEE); }},
      {"'R' 'G' 'B' with JFIF: YCbCr",
       [&] { return renamed(make.cjpeg("-sample 1x1"), named_rgb); }},
      {"Adobe flag 0: RGB", [&] { return renamed(make.cjpeg("-rgb -restart 1"), numbered); }},
      {"Adobe flag 1: YCbCr",
       [&] { return renamed(with_adobe(without(make.cjpeg("-sample 2x2"), 0xE0), 1), named_rgb); }},
      {"three scans of one component, baseline",
       [&] {
         const Bytes base = make.cjpeg("-sample 2x2");
         return renamed(make.jpegtran_scans(base, "0: 0-63,0,0; 1: 0-63,0,0; 2: 0-63,0,0;"),
                        zero_based);
       }},
      {"grey declared 2 x 2",
       [&] {
         Bytes b = make.cjpeg("-grayscale");
         each_segment(b, [&](int kind, std::size_t at) {
           if (kind == 0xC0) b[at + 11] = 0x22;
         });
         return b;
       }},
      {"4:1:1", [&] { return make.cjpeg("-sample 4x1"); }},
      {"luminance 2 x 1, blue 1 x 2", [&] { return make.cjpeg("-sample 2x1,1x2,1x1"); }},
      {"CMYK (Adobe flag 0)", [&] { return make.pillow_cmyk(""); }, Maker::kPillow},
      {"CMYK, progressive", [&] { return make.pillow_cmyk(", progressive=True"); }, Maker::kPillow},
      {"CMYK without Adobe", [&] { return without(make.pillow_cmyk(""), 0xEE); }, Maker::kPillow},
      {"YCCK 4:2:0 (Adobe flag 2)",
       [&] { return make.magick_cmyk("-sampling-factor 2x2,1x1,1x1,2x2"); }, Maker::kMagick},
      {"YCCK, progressive",
       [&] { return make.magick_cmyk("-interlace plane -sampling-factor 2x2,1x1,1x1,1x1"); },
       Maker::kMagick},
      {"YCCK with restart markers",
       [&] { return make.jpegtran(make.magick_cmyk("-sampling-factor 2x2"), "-restart 1"); },
       Maker::kMagick},
      {"CMYK, arithmetic-coded and progressive",
       [&] { return make.jpegtran(make.pillow_cmyk(""), "-arithmetic -progressive -restart 1"); },
       Maker::kPillow},
      {"four components, Adobe flag 1: YCCK",
       [&] { return with_adobe(without(make.magick_cmyk(""), 0xEE), 1); }, Maker::kMagick},
  };
  auto store = std::make_unique<img::ImageStore>();
  auto two_store = std::make_unique<img::ImageStore>();
  make_store(*store, 64, 48);
  make_store(*two_store, 64, 48);
  auto one = std::make_unique<formats::JpegDecoder>();
  auto two = std::make_unique<formats::JpegDecoder>();
  one->set_threads(1);
  two->set_threads(2);
  two->use_generic_kernels();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.maker == Maker::kPillow && !pillow) || (c.maker == Maker::kMagick && !magick)) {
      continue;
    }
    const Bytes file = c.file();
    ASSERT_FALSE(file.empty());
    Raster want;
    ASSERT_TRUE(make.libjpeg(file, want));
    ASSERT_EQ(formats::load_picture_bytes(file, *store, *one).message, Status::kFileLoaded);
    ASSERT_EQ(formats::load_picture_bytes(file, *two_store, *two).message, Status::kFileLoaded);
    ASSERT_EQ(store->width, want.width);
    ASSERT_EQ(store->height, want.height);
    double sum[3] = {};
    int largest = 0;
    for (int y = 0; y < want.height; ++y) {
      for (int x = 0; x < want.width; ++x) {
        const img::Pixel p = store->working().at(x, y);
        ASSERT_EQ(two_store->working().at(x, y), p) << x << "," << y;
        const int got[3] = {img::red_of(p), img::green_of(p), img::blue_of(p)};
        const std::uint8_t* w =
            &want.data[(static_cast<std::size_t>(y) * want.width + x) * want.channels];
        for (int k = 0; k < 3; ++k) {
          const int d = std::abs(got[k] - w[want.channels == 3 ? k : 0]);
          sum[k] += d;
          largest = std::max(largest, d);
        }
      }
    }
    for (int k = 0; k < 3; ++k) EXPECT_LT(sum[k] / (want.width * want.height), 2.0) << k;
    EXPECT_LE(largest, 8);
  }
}

}  // namespace
}  // namespace formats_test
