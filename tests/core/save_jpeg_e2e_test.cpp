// Save of an edited photograph through the whole program: a JPEG name writes a JPEG, whose
// blocks are moved exactly as jpegtran moves them while only turns, flips and crops (net of
// undo) were made, and which is encoded again (saying so when a move was wanted) otherwise;
// another format's name writes that format.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "core/crop_tool.h"
#include "core/menu_table.h"
#include "core/operations.h"
#include "formats/format_table.h"
#include "formats/loader.h"
#include "platform/keys.h"
#include "support/harness.h"

namespace {

using support::Harness;

// Sets the angle menu slot and turns by it. A failed ASSERT returns only from this helper, so the
// case goes on and fails at a later check.
void turn(core::App& app, float degrees) {
  app.menus.real(core::slot::kAngle) = degrees;
  ASSERT_TRUE(core::rotate_picture(app));
}

// Crop corners are inclusive: crop(a, 16, 32, 200, 100) selects 16,32 to 215,131. The Enter key
// given to crop_key applies it.
void crop(core::App& app, int x, int y, int w, int h) {
  app.crop = {true, false, x, y, x + w - 1, y + h - 1};
  ASSERT_TRUE(core::crop_key(app, "\r"));
}

// True only when std::system reports a zero status for the command.
bool shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

TEST(SaveJpegEndToEnd, SaveWritesTheFormatOfTheNameAndMovesBlocksWhenItCan) {
  if (!shell("command -v jpegtran >/dev/null && command -v djpeg >/dev/null")) {
    GTEST_SKIP() << "jpegtran and djpeg (libjpeg-turbo-progs) not installed";
  }
  const struct {
    const char* name;
    std::function<void(core::App&)> edit;
    const char* saved_as;  // the current name at the Save
    const char* format;
    const char* jpegtran;  // the same move by jpegtran, nullptr when encoded
    const char* message;
  } cases[] = {
      {"flip X", core::flip_x, "photo.jpg", "JPEG", "-perfect -flip horizontal", "File saved."},
      {"a turn undone, then flip Y",
       [](core::App& a) {
         // The undone turn must not count: the saved file has to match a plain vertical flip.
         turn(a, 90);
         core::undo(a);
         core::flip_y(a);
       },
       "photo.jpg", "JPEG", "-perfect -flip vertical", "File saved."},
      {"flip X twice",
       [](core::App& a) {
         // Two flips cancel, so the reference is jpegtran with no move at all.
         core::flip_x(a);
         core::flip_x(a);
       },
       "photo.jpg", "JPEG", "-perfect", "File saved."},
      {"a crop on the block grid", [](core::App& a) { crop(a, 16, 32, 200, 100); }, "photo.JPG",
       "JPEG", "-perfect -crop 200x100+16+32", "File saved."},
      {"turned, saved over itself, turned again",
       [](core::App& a) {
         // The middle Save writes photo.jpg already turned 90 degrees, yet the final file must
         // match original.jpg turned 180, the sum of both turns.
         turn(a, 90);
         core::save_picture(a, 24);
         turn(a, 90);
       },
       "photo.jpg", "JPEG", "-perfect -rotate 180", "File saved."},
      {"a crop off the grid", [](core::App& a) { crop(a, 3, 5, 100, 100); }, "photo.jpg", "JPEG",
       nullptr, "File saved (re-encoded)."},
      {"resized",
       [](core::App& a) {
         // A new size of 320 x 240 is not a block move, so the save encodes again. The expected
         // message has no re-encoded note because no move was asked for.
         a.menus.integer(core::slot::kNewX) = 320;
         a.menus.integer(core::slot::kNewY) = 240;
         ASSERT_TRUE(core::resize_picture(a));
       },
       "photo.jpeg", "JPEG", nullptr, "File saved."},
      {"as a GIF", [](core::App&) {}, "photo.gif", "GIF", nullptr, "File saved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 1024 x 1024 store holds the whole 640 x 480 sample, so nothing is cut on load.
    Harness h(support::settings_text(18, 32, 1024, 1024));
    h.dir.write("photo.jpg",
                support::TempDir::read_file(VELDRAN_SOURCE_DIR "/samples/p03_640x480_420.jpg"));
    // A copy is kept because a Save may overwrite photo.jpg, while every jpegtran reference must
    // start from the unedited bytes.
    h.dir.write("original.jpg", h.dir.read("photo.jpg"));
    ASSERT_TRUE(h.start("photo.jpg"));
    c.edit(h.app);
    // Save writes to the current name; the photo.JPG case expects a JPEG even with the extension
    // in capitals.
    h.app.current_name = c.saved_as;
    h.screen.hold({platform::scan::kAlt}).hold({});
    // find gives (0, 0) when the text is not on screen.
    h.screen.key("f").key("s").then([&] { EXPECT_NE(h.find(c.message), std::make_pair(0, 0)); });
    EXPECT_EQ(h.run(), 0);

    const std::string saved = h.dir.read(c.saved_as);
    const std::vector<std::uint8_t> bytes(saved.begin(), saved.end());
    // The format is judged from the saved bytes, not from the name.
    ASSERT_NE(formats::format_of(bytes), nullptr);
    EXPECT_EQ(formats::format_of(bytes)->name, c.format);
    if (c.jpegtran != nullptr) {
      // Pixels decoded by djpeg are compared, not the bytes of the two JPEG files.
      ASSERT_TRUE(shell("jpegtran " + std::string(c.jpegtran) + " original.jpg > ref.jpg"));
      ASSERT_TRUE(shell("djpeg -ppm " + std::string(c.saved_as) + " > ours.ppm"));
      ASSERT_TRUE(shell("djpeg -ppm ref.jpg > ref.ppm"));
      EXPECT_EQ(h.dir.read("ours.ppm"), h.dir.read("ref.ppm"));
    }
    if (std::string(c.format) == "GIF") {  // the palette stage's 256 colours at most
      img::ImageStore store;
      std::string error;
      ASSERT_TRUE(store.allocate(640, 480, error));
      // load_picture takes a JPEG decoder even for this GIF. The store is sized to the sample's
      // 640 x 480.
      formats::JpegDecoder jpeg;
      ASSERT_EQ(formats::load_picture(c.saved_as, store, jpeg).message,
                platform::Status::kFileLoaded);
      std::set<img::Pixel> colours;
      for (std::int32_t y = 0; y < store.height; ++y) {
        colours.insert(store.working().row(y), store.working().row(y) + store.width);
      }
      // The upper bound is the palette limit; the lower one shows the photograph kept most of
      // those colours.
      EXPECT_LE(colours.size(), 256u);
      EXPECT_GT(colours.size(), 200u);
    }
  }
}

}  // namespace
