#include "core/browse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/operations.h"
#include "formats/format_table.h"
#include "platform/keys.h"
#include "support/harness.h"
#include "support/pictures.h"

namespace {

using support::Harness;

// A picture w pixels wide, so that each file can be told by its width.
std::string bmp(int w) {
  return support::bmp24(w, 1, 0x00000A);
}

TEST(Browse, NaturalOrderComparesDigitRunsAsNumbers) {
  std::vector<std::string> names = {"img10", "img2", "img1", "img02", "b", "a10b", "a9b", "A"};
  std::sort(names.begin(), names.end(), core::natural_less);
  const std::vector<std::string> expected = {"A",    "a9b",   "a10b", "b",
                                             "img1", "img02", "img2", "img10"};
  EXPECT_EQ(names, expected);
}

TEST(Browse, ListingGroupsEachFormatsNamesInAnyLetterCase) {
  support::TempDir dir;
  for (const char* name :
       {"b.bmp",  "a.BMP",  "z.jpg",  "c.JPG", "x.jpeg",  "W.JPEG",  "y.png", "Q.PNG",   "h.gif",
        "g.Gif",  "m.webp", "k.WebP", "bmp",   "p10.bmp", "p9.bmp",  "n.tif", "o.webpx", "png",
        "s.HEIC", "r.heif", "t.avif", "u.JXL", "v.tiff",  "w.tiffx", "heic"}) {
    dir.write(name, "x");
  }
  std::filesystem::create_directory(dir.path() / "folder.jpg");
  const std::vector<std::string> expected = {
      "a.BMP",  "b.bmp",  "p9.bmp", "p10.bmp", "W.JPEG", "c.JPG", "folder.jpg",
      "x.jpeg", "z.jpg",  "Q.PNG",  "y.png",   "g.Gif",  "h.gif", "k.WebP",
      "m.webp", "r.heif", "s.HEIC", "t.avif",  "u.JXL",  "n.tif", "v.tiff"};
  EXPECT_EQ(core::folder_listing(), expected);
}

struct Step {
  int key;                   // 3 for F3, 4 for F4
  bool loaded;               // what the step returns
  const char* current;       // the current name afterwards
  platform::Status message;  // the status afterwards
};

void walk(Harness& h, const std::string& start, const std::vector<Step>& steps) {
  h.app.current_name = h.app.browse_name = start;
  for (const Step& s : steps) {
    h.app.set_status(platform::Status::kNone);
    const bool loaded = s.key == 3 ? core::previous_file(h.app) : core::next_file(h.app);
    EXPECT_EQ(loaded, s.loaded) << "F" << s.key << " to " << s.current;
    EXPECT_EQ(h.app.current_name, s.current);
    EXPECT_EQ(h.app.status(), s.message) << "F" << s.key << " to " << s.current;
  }
}

TEST(Browse, StepsThroughTheFolderWithoutWrapping) {
  Harness h;
  ASSERT_TRUE(h.start());
  h.dir.write("a.bmp", bmp(1));
  h.dir.write("b.bmp", bmp(2));
  h.dir.write("c.jpg", bmp(3));  // a BMP named .jpg is listed there and loads by content
  using M = platform::Status;
  walk(h, "b.bmp",
       {{3, true, "a.bmp", M::kFileLoaded},
        {3, false, "a.bmp", M::kNone},
        {4, true, "b.bmp", M::kFileLoaded},
        {4, true, "c.jpg", M::kFileLoaded},
        {4, false, "c.jpg", M::kNone},
        {3, true, "b.bmp", M::kFileLoaded}});
  EXPECT_EQ(h.app.store.width, 2);
}

TEST(Browse, UnrecognisedFilesAreSteppedOver) {
  Harness h;
  ASSERT_TRUE(h.start());
  h.dir.write("a.bmp", bmp(1));
  h.dir.write("x.bmp", "not a picture");
  h.dir.write("c.bmp", bmp(3));
  h.dir.write("y.jpg", "");
  using M = platform::Status;
  walk(h, "a.bmp",
       {{4, true, "c.bmp", M::kFileLoaded},
        // Only unrecognised names remain: the last one's message stays, nothing is loaded.
        {4, false, "c.bmp", M::kUnrecognizedFile},
        {3, true, "a.bmp", M::kFileLoaded}});
}

TEST(Browse, NameNotInTheListing) {
  Harness h;
  ASSERT_TRUE(h.start());
  h.dir.write("a.bmp", bmp(1));
  h.dir.write("b.bmp", bmp(2));
  using M = platform::Status;
  // "default.bmp" does not exist: F4 does nothing, F3 loads the last name.
  walk(h, "default.bmp", {{4, false, "default.bmp", M::kNone}, {3, true, "b.bmp", M::kFileLoaded}});
  // A single picture that is the current one.
  Harness one;
  ASSERT_TRUE(one.start());
  one.dir.write("only.bmp", bmp(1));
  walk(one, "only.bmp", {{3, false, "only.bmp", M::kNone}, {4, false, "only.bmp", M::kNone}});
}

// A picture that fails stops the step and keeps the picture before it shown; the next press
// goes on from the file that failed, either way.
TEST(Browse, OtherLoadFailuresEndTheStepButNotTheNext) {
  Harness h(support::settings_text(18, 32, 4, 4) + "reduce = 0\r\n");
  ASSERT_TRUE(h.start());
  h.dir.write("a.bmp", bmp(1));
  h.dir.write("b.bmp", bmp(5));  // wider than the store
  h.dir.write("c.bmp", bmp(2));
  h.dir.write("d.png", "\x89PNG\r\n\x1a\n damaged");
  h.dir.write("e.png", support::TempDir::read_file(VELDRAN_SOURCE_DIR
                                                   "/fuzz/corpus/fuzz_loader/one_pixel.png"));
  using M = platform::Status;
  walk(h, "a.bmp",
       {{4, true, "a.bmp", M::kSizeTooLarge},
        {4, true, "c.bmp", M::kFileLoaded},
        {4, true, "c.bmp", M::kPictureDamaged},
        {4, true, "e.png", M::kFileLoaded},
        {3, true, "e.png", M::kPictureDamaged},
        {3, true, "c.bmp", M::kFileLoaded},
        {3, true, "c.bmp", M::kSizeTooLarge},
        {3, true, "a.bmp", M::kFileLoaded}});
  EXPECT_EQ(h.app.store.width, 1);
}

TEST(Browse, DamagedPictureEndsTheSteppingAndLeavesThePictureShown) {
  Harness h;
  h.dir.write("a.bmp", support::bmp24(8, 6, 0x00C08040));
  h.dir.write("b.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\4", 20));
  h.dir.write("c.png", support::bmp24(2, 2, 0x000000));  // not reached
  ASSERT_TRUE(h.start("a.bmp"));
  std::uint32_t shown = 0;
  h.screen.idle().then([&] { shown = h.pixel(320, 240); });
  h.screen.extended(platform::scan::kF4).idle().then([&] {
    EXPECT_EQ(h.text(23, 1, 25), "Error: picture damaged   ");
    EXPECT_EQ(h.app.current_name, "a.bmp");
    EXPECT_EQ(h.app.store.width, 8);
    EXPECT_EQ(h.pixel(320, 240), shown);
    EXPECT_NE(shown, 0u);  // the picture, not the background
  });
  EXPECT_EQ(h.run(), 0);
}

}  // namespace

namespace {

TEST(DroppedFile, OpensAsAnOpenAnswerWould) {
  Harness h;
  ASSERT_TRUE(h.start());
  h.dir.write("dropped.bmp", support::bmp24(3, 2, 0x00FF00));
  h.screen.drop("dropped.bmp").idle().then([&] {
    EXPECT_EQ(h.app.current_name, "dropped.bmp");
    EXPECT_EQ(h.app.store.width, 3);
    EXPECT_EQ(h.text(23, 1, 12), "File loaded.");
  });
  h.screen.drop("missing.bmp").idle().then([&] {
    EXPECT_EQ(h.app.current_name, "dropped.bmp");
    EXPECT_EQ(h.text(23, 1, 24), "Error: unrecognized file");
  });
  EXPECT_EQ(h.run(), 0);
}

}  // namespace

namespace {

// A load the format table calls long goes on beside the window: it ends as a load in place
// would, and Esc leaves the picture shown, its name and the browsing position as they were.
TEST(LongLoad, EndsAsInPlaceAndEscChangesNothing) {
  struct Outcome {
    std::vector<img::Pixel> picture;
    std::string current, status;
    bool beside = false;
  };
  const auto open = [](bool background, bool cancel) {
    Harness h;
    constexpr int kSide = 2000;  // 4 MP: as large as a long load of the format
    std::vector<img::Pixel> pixels(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) pixels[i] = static_cast<img::Pixel>(i * 2654435761u);
    std::vector<std::uint8_t> row(kSide * 3 + 3);
    formats::SaveExtras extras;
    extras.row_buffer = row.data();
    const formats::Format& writer = formats::writer_for("big.png");
    EXPECT_GE(kSide * kSide, writer.long_load_megapixels * 1000000);
    EXPECT_EQ(writer.write(h.dir.file("big.png"), 24,
                           img::ConstPicture(img::ConstPlane{pixels.data(), kSide}, kSide, kSide),
                           extras, {}),
              platform::Status::kFileSaved);
    h.dir.write("pic.bmp", support::bmp24(40, 30, 0x123456));
    EXPECT_TRUE(h.start("pic.bmp"));
    h.app.background_work = background;
    h.app.requested_name = "big.png";
    core::open_requested_picture(h.app);
    Outcome o;
    o.beside = core::work_running(h.app);
    if (cancel) core::cancel_work(h.app);
    while (!core::finish_work(h.app)) {
    }
    for (int y = 0; y < h.app.store.height; ++y) {
      for (int x = 0; x < h.app.store.width; ++x)
        o.picture.push_back(h.app.store.working().at(x, y));
    }
    o.current = h.app.current_name;
    o.status = platform::message_text(h.app.status());
    return o;
  };
  const Outcome in_place = open(false, false), beside = open(true, false);
  const Outcome stopped = open(true, true);
  EXPECT_FALSE(in_place.beside);
  EXPECT_TRUE(beside.beside);
  EXPECT_EQ(beside.picture, in_place.picture);
  EXPECT_EQ(beside.current, "big.png");
  EXPECT_EQ(beside.status, in_place.status);
  EXPECT_EQ(stopped.picture, std::vector<img::Pixel>(40 * 30, 0x123456));
  EXPECT_EQ(stopped.current, "pic.bmp");
  EXPECT_EQ(stopped.status.substr(0, 9), "Canceled.");
}

}  // namespace
