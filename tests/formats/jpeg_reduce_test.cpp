// Pictures larger than the store, reduced while they are decoded: the reduced decode against
// an exact area average of the full one, on one thread and two and with the portable
// kernels, in every kind of frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "formats/loader.h"
#include "formats/row_sink.h"
#include "image/resize.h"
#include "jpeg_tools.h"
#include "test_files.h"

namespace formats_test {
namespace {

TEST(JpegReduce, ReducedDecodeIsTheAreaAverageOfTheFullOne) {
  if (!tools_available({"cjpeg", "convert"})) GTEST_SKIP() << "cjpeg or ImageMagick missing";
  struct Case {
    int width, height;
    std::string make;  // a command from source.ppm to test.jpg, "cjpeg" options otherwise
    int orientation;   // Exif orientation added, 0 for none
    int maxh, maxv;
    int scale;  // the reduction expected; 0 for more than 8, the transform's 8 then averaged
  };
  const std::string kBlurred = "convert source.ppm -blur 0x1.5 ppm:- | cjpeg ";
  const Case cases[] = {
      {300, 200, "-sample 2x2", 0, 160, 160, 2},
      {301, 203, "-sample 1x1 -quality 95", 0, 80, 80, 4},
      {250, 130, "-grayscale", 0, 40, 40, 8},
      {205, 99, "-sample 2x1 -restart 1", 0, 120, 120, 2},
      {333, 222, "-sample 2x2 -progressive", 0, 200, 200, 2},
      {190, 120, "-sample 1x2 -arithmetic", 0, 100, 100, 2},
      {300, 200, "-sample 2x2", 6, 160, 120, 4},  // 200 x 300 upright
      {120, 90, "convert source.ppm -colorspace CMYK", 0, 64, 64, 2},
      // Averaged cells see the picture's detail at their edges: these are blurred a little,
      // as photographs are at the scale of a pixel.
      {300, 200, kBlurred + "-sample 2x2 -outfile", 0, 30, 30, 0},
      {2030, 990, kBlurred + "-sample 2x1 -restart 1 -outfile", 0, 200, 200, 0},
      {300, 200, kBlurred + "-sample 2x2 -outfile", 6, 20, 20, 0},  // 200 x 300 upright
  };
  TempDir dir;
  auto full = std::make_unique<img::ImageStore>();
  make_store(*full, 2048, 2048);
  auto decoder = std::make_unique<formats::JpegDecoder>();
  auto generic = std::make_unique<formats::JpegDecoder>();
  generic->use_generic_kernels();
  generic->set_threads(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make + " " + std::to_string(c.orientation));
    write_source(dir.file("source.ppm"), c.width, c.height);
    const std::string command = c.make.starts_with("convert")
                                    ? c.make + " test.jpg"
                                    : "cjpeg " + c.make + " -outfile test.jpg source.ppm";
    ASSERT_TRUE(run("cd " + dir.path().string() + " && " + command));
    Bytes file = read_bytes(dir.file("test.jpg"));
    if (c.orientation != 0) {
      file = with_app1(file, exif_payload(false, 0x0112, 3, 1, c.orientation));
    }
    decoder->set_threads(1);
    ASSERT_EQ(formats::load_picture_bytes(file, *full, *decoder).message,
              platform::Status::kFileLoaded);
    // Each pixel of the reduced picture is the scale x scale cell of the full one (the last
    // ones cut by its edges); beyond 8, the full picture's exact average to the size of the
    // same shape that fits.
    const bool averaged = c.scale == 0;
    const formats::StoredSize fit = formats::fit_within(full->width, full->height, c.maxh, c.maxv);
    const int scale = averaged ? 1 : c.scale;
    const std::int32_t stored_w = averaged ? fit.width : (full->width + scale - 1) / scale;
    const std::int32_t stored_h = averaged ? fit.height : (full->height + scale - 1) / scale;
    if (averaged) {
      img::ResizeWorkspace workspace;
      ASSERT_TRUE(workspace.reserve(full->maxh));
      ASSERT_EQ(img::resize_picture(*full, stored_w, stored_h, workspace), platform::Status::kNone);
    }
    // One thread, two, and the portable kernels.
    std::unique_ptr<img::ImageStore> reduced[3];
    for (int run = 0; run < 3; ++run) {
      auto& store = reduced[run];
      store = std::make_unique<img::ImageStore>();
      make_store(*store, c.maxh, c.maxv);
      if (run < 2) decoder->set_threads(run + 1);
      const formats::LoadResult r =
          formats::load_picture_bytes(file, *store, run == 2 ? *generic : *decoder);
      EXPECT_EQ(r.message, platform::Status::kFileLoaded);
      EXPECT_FALSE(r.whole());
      EXPECT_EQ(r.file_width, c.width);
      EXPECT_EQ(r.file_height, c.height);
      ASSERT_EQ(store->width, stored_w);
      ASSERT_EQ(store->height, stored_h);
    }
    double difference = 0;
    for (int y = 0; y < stored_h; ++y) {
      for (int x = 0; x < stored_w; ++x) {
        const img::Pixel p = reduced[0]->working().at(x, y);
        ASSERT_EQ(p, reduced[1]->working().at(x, y)) << x << "," << y;
        ASSERT_EQ(p, reduced[2]->working().at(x, y)) << x << "," << y;
        for (int shift = 0; shift < 24; shift += 8) {
          int total = 0, count = 0;
          for (int fy = y * scale; fy < std::min((y + 1) * scale, full->height); ++fy) {
            for (int fx = x * scale; fx < std::min((x + 1) * scale, full->width); ++fx) {
              total += static_cast<int>(full->working().at(fx, fy) >> shift & 255);
              ++count;
            }
          }
          difference +=
              std::abs(static_cast<double>(total) / count - static_cast<double>(p >> shift & 255));
        }
      }
    }
    EXPECT_LE(difference / (3.0 * stored_w * stored_h), 2.0);
  }
}

// A scan-by-scan frame more than eight times the store would hold all its coefficients until
// its last scan: it is refused as too large, as before reduction, the picture left as it was.
TEST(JpegReduce, ScanByScanFrameBeyondEightTimesIsRefused) {
  if (!tools_available({"cjpeg"})) GTEST_SKIP() << "cjpeg missing";
  TempDir dir;
  write_source(dir.file("source.ppm"), 333, 222);
  ASSERT_TRUE(
      run("cd " + dir.path().string() + " && cjpeg -progressive -outfile test.jpg source.ppm"));
  auto store = std::make_unique<img::ImageStore>();
  make_store(*store, 25, 25);
  auto decoder = std::make_unique<formats::JpegDecoder>();
  const formats::LoadResult r =
      formats::load_picture_bytes(read_bytes(dir.file("test.jpg")), *store, *decoder);
  EXPECT_EQ(r.message, platform::Status::kSizeTooLarge);
  EXPECT_FALSE(r.picture_touched);
}

}  // namespace
}  // namespace formats_test
