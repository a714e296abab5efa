// Animations frame by frame against Pillow's composed frames, forward and back, with their
// delays and loop counts; still pictures and damaged files.
#include "formats/animation.h"

#include <gtest/gtest.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/loader.h"
#include "test_files.h"

namespace formats_test {
namespace {

// The files of make_animation_cases.py, made once for the whole test program.
const TempDir& cases() {
  static const TempDir dir;
  static const int made = std::system(("/usr/bin/python3 " VELDRAN_SOURCE_DIR
                                       "/tests/formats/make_animation_cases.py " +
                                       dir.path().string())
                                          .c_str());
  EXPECT_EQ(made, 0) << "make_animation_cases.py needs python3 and Pillow (python3-pil)";
  return dir;
}

// Frame `index` placed into `store` against its part of the reference strip.
void expect_frame(formats::Animation& a, int index, img::ImageStore& store,
                  const img::ImageStore& strip) {
  SCOPED_TRACE("frame " + std::to_string(index));
  ASSERT_TRUE(a.seek(index));
  EXPECT_EQ(a.shown(), index);
  ASSERT_EQ(formats::place_canvas(a, store), platform::Status::kFileLoaded);
  ASSERT_EQ(store.width, strip.width);
  for (std::int32_t y = 0; y < store.height; ++y) {
    for (std::int32_t x = 0; x < store.width; ++x) {
      ASSERT_EQ(store.working().at(x, y), strip.working().at(x, index * store.height + y))
          << "at " << x << ", " << y;
    }
  }
}

TEST(Animation, FramesAsPillowComposesThemForwardAndBack) {
  const struct {
    const char* name;
    int plays;
    std::vector<int> delays;  // ms; 0 and 10 are shown for 100
  } kCases[] = {
      {"disposals.gif", 3, {50, 100, 120, 70, 100, 200}},  // loops 2: plays 3 times
      {"blends.png", 0, {50, 100, 120, 70, 100, 200}},
      {"opaque.png", 3, {80, 80, 80, 80, 80, 80}},
      {"lossless.webp", 0, {50, 100, 120, 70, 100, 200}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = read_bytes(cases().file(c.name));
    img::ImageStore strip, store;
    make_store(strip, 64, 256);
    make_store(store, 64, 64);
    formats::JpegDecoder jpeg;
    ASSERT_EQ(formats::load_picture(cases().file(std::string(c.name) + ".frames.bmp"), strip, jpeg)
                  .message,
              platform::Status::kFileLoaded);
    // A load shows the first frame and says it is only that.
    const formats::LoadResult loaded = formats::load_picture_bytes(file, store, jpeg);
    EXPECT_TRUE(loaded.first_frame_only);

    const std::unique_ptr<formats::Animation> a = formats::open_animation(file);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frame_count(), static_cast<int>(c.delays.size()));
    EXPECT_EQ(a->plays(), c.plays);
    // Only the part of the canvas each frame changed, placed over the frame before, gives
    // the frame too.
    img::ImageStore parts;
    make_store(parts, 64, 64);
    const auto expect_part = [&](int index) {
      SCOPED_TRACE("part of frame " + std::to_string(index));
      ASSERT_TRUE(formats::place_canvas_change(*a, parts));
      for (std::int32_t y = 0; y < store.height; ++y) {
        for (std::int32_t x = 0; x < store.width; ++x) {
          ASSERT_EQ(parts.working().at(x, y), store.working().at(x, y)) << "at " << x << ", " << y;
        }
      }
    };
    for (int i = 0; i < a->frame_count(); ++i) {
      expect_frame(*a, i, store, strip);
      EXPECT_EQ(a->delay_ms(), c.delays[static_cast<std::size_t>(i)]);
      if (i == 0) {
        ASSERT_EQ(formats::place_canvas(*a, parts), platform::Status::kFileLoaded);
      } else {
        expect_part(i);
      }
    }
    EXPECT_FALSE(a->advance());  // after the last frame
    // Back, a frame at a time: each from its key frame or from the start.
    for (int i = a->frame_count() - 1; i >= 0; --i) {
      expect_frame(*a, i, store, strip);
      expect_part(i);
    }
  }
}

// A still picture is no animation; a damaged one stops at the frame it cannot read.
TEST(Animation, StillAndDamagedFiles) {
  const Bytes gif = read_bytes(cases().file("disposals.gif"));
  const Bytes png = read_bytes(cases().file("blends.png"));
  const Bytes webp = read_bytes(cases().file("lossless.webp"));
  const std::string still = support::bmp24(4, 4, img::Pixel{0});
  EXPECT_EQ(formats::open_animation(Bytes(still.begin(), still.end())), nullptr);
  for (const Bytes& file : {gif, png, webp}) {
    for (const std::size_t keep : {file.size() / 3, file.size() * 2 / 3, file.size() - 20}) {
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
      const std::unique_ptr<formats::Animation> a = formats::open_animation(cut);
      if (a == nullptr) continue;
      int shown = 0;
      while (a->advance()) ++shown;
      EXPECT_LT(shown, 6) << keep << " bytes of " << file.size();
    }
  }
  // The last byte of the PNG's last frame data (its deflate stream's own check) changed.
  Bytes changed = png;
  const std::string png_text(png.begin(), png.end());
  const std::size_t last = png_text.rfind("fdAT");
  ASSERT_NE(last, std::string::npos);
  const std::size_t length = std::size_t{png[last - 4]} << 24 | std::size_t{png[last - 3]} << 16 |
                             std::size_t{png[last - 2]} << 8 | png[last - 1];
  changed[last + 4 + length - 1] ^= 1;
  const std::unique_ptr<formats::Animation> a = formats::open_animation(changed);
  ASSERT_NE(a, nullptr);
  int shown = 0;
  while (a->advance()) ++shown;
  EXPECT_EQ(shown, 5);
}

namespace webp_case {

void put24(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 3; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  out.insert(out.end(), type, type + 4);
  put24(out, static_cast<std::uint32_t>(data.size()));
  out.push_back(static_cast<std::uint8_t>(data.size() >> 24));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) out.push_back(0);
}

struct Frame {
  int x, y, width, height;  // x and y even
  bool dispose, no_blend, lossy;
};

// An animated WebP on a 40 x 30 canvas of frames of random colours and alphas (0, 30, 128
// or 255), each encoded by libwebp and put into the animation's chunks here.
Bytes animation(const std::vector<Frame>& frames, std::mt19937& rng) {
  Bytes body = {'W', 'E', 'B', 'P'};
  Bytes header = {0x12, 0, 0, 0};  // animation, alpha
  put24(header, 39);
  put24(header, 29);
  put_chunk(body, "VP8X", header);
  put_chunk(body, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
  for (const Frame& f : frames) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(f.width * f.height) * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      rgba[i] = i % 4 == 3 ? std::uint8_t(std::array{0, 30, 128, 255, 255}[rng() % 5])
                           : std::uint8_t(rng());
    }
    std::uint8_t* coded = nullptr;
    const std::size_t size =
        f.lossy ? WebPEncodeRGBA(rgba.data(), f.width, f.height, f.width * 4, 80, &coded)
                : WebPEncodeLosslessRGBA(rgba.data(), f.width, f.height, f.width * 4, &coded);
    Bytes data;
    put24(data, static_cast<std::uint32_t>(f.x / 2));
    put24(data, static_cast<std::uint32_t>(f.y / 2));
    put24(data, static_cast<std::uint32_t>(f.width - 1));
    put24(data, static_cast<std::uint32_t>(f.height - 1));
    put24(data, 50);
    data.push_back(static_cast<std::uint8_t>((f.no_blend ? 2 : 0) | (f.dispose ? 1 : 0)));
    // The encoded file's chunks but its VP8X.
    for (std::size_t at = 12; at + 8 <= size;) {
      const std::size_t length = coded[at + 4] | coded[at + 5] << 8 | coded[at + 6] << 16;
      const std::size_t end = at + 8 + length + length % 2;
      if (std::memcmp(coded + at, "VP8X", 4) != 0) data.insert(data.end(), coded + at, coded + end);
      at = end;
    }
    WebPFree(coded);
    put_chunk(body, "ANMF", data);
  }
  Bytes file = {'R', 'I', 'F', 'F'};
  put24(file, static_cast<std::uint32_t>(body.size()));
  file.push_back(0);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

}  // namespace webp_case

// WebP frames against libwebp's own animation decoder, canvas for canvas, played forward and
// reached by seeks back.
TEST(Animation, WebpFramesAsLibwebpComposesThem) {
  using webp_case::Frame;
  const struct {
    const char* name;
    std::vector<Frame> frames;
  } kCases[] = {
      {"blended over frames kept",
       {{0, 0, 40, 30, false, false, false},
        {4, 2, 20, 16, false, false, false},
        {10, 8, 24, 20, false, false, true},
        {0, 0, 12, 10, false, false, false}}},
      {"blended beside and over frames cleared away",
       {{0, 0, 40, 30, false, true, false},
        {6, 4, 20, 16, true, false, false},
        {2, 2, 30, 24, true, false, true},
        {0, 10, 40, 12, false, false, false},
        {8, 0, 10, 30, false, false, false}}},
      {"key frames: after a cleared key frame, and one replacing the canvas",
       {{10, 6, 12, 10, true, false, false},
        {0, 0, 30, 20, true, false, false},
        {4, 4, 20, 20, false, false, false},
        {0, 0, 40, 30, false, true, true},
        {6, 6, 20, 10, false, false, false}}},
  };
  std::mt19937 rng(9);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = webp_case::animation(c.frames, rng);
    const WebPData data{file.data(), file.size()};
    WebPAnimDecoderOptions options;
    ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_RGBA;
    const std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> oracle(
        WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    ASSERT_NE(oracle, nullptr);
    const std::unique_ptr<formats::Animation> a = formats::open_animation(file);
    ASSERT_NE(a, nullptr);
    const std::size_t bytes = std::size_t{40} * 30 * 4;
    std::vector<Bytes> canvases;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    while (WebPAnimDecoderGetNext(oracle.get(), &canvas, &timestamp)) {
      canvases.emplace_back(canvas, canvas + bytes);
    }
    ASSERT_EQ(canvases.size(), c.frames.size());
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t k = 0; k < canvases.size(); ++k) {
        const int i = static_cast<int>(pass == 0 ? k : canvases.size() - 1 - k);
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_TRUE(a->seek(i));
        ASSERT_EQ(Bytes(a->canvas(), a->canvas() + bytes), canvases[std::size_t(i)]);
      }
    }
  }
}

}  // namespace
}  // namespace formats_test
