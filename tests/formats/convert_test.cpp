// veldran-convert end to end: the program as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/exif.h"
#include "formats/format_table.h"
#include "jpeg_builder.h"
#include "jpeg_tools.h"
#include "test_files.h"

namespace formats_test {
namespace {

// What one run of the program left behind: the exit code, or -1 when the wait status shows no
// normal exit, and everything it wrote to standard error and standard output.
struct Outcome {
  int exit_code = -1;
  std::string err;
  std::string out;
};

// The program is looked for in VELDRAN_BIN_DIR when that is set, else in the current directory;
// SetUp skips every test when nothing executable is found there.
std::string program() {
  const char* dir = std::getenv("VELDRAN_BIN_DIR");
  return std::string(dir ? dir : ".") + "/veldran-convert";
}

// Runs the program through the shell with both streams sent to files in the test's folder, then
// reads them back, so each call overwrites the previous call's captures. The arguments are pasted
// in as they stand, so callers pass full paths.
Outcome run(const TempDir& dir, const std::string& args) {
  const std::string err = dir.file("stderr.txt"), out = dir.file("stdout.txt");
  const int status = std::system((program() + " " + args + " >" + out + " 2>" + err).c_str());
  Outcome o;
  // std::system returns a wait status rather than the exit code; WEXITSTATUS pulls the code out
  // only after WIFEXITED confirms a normal exit.
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes e = read_bytes(err), s = read_bytes(out);
  o.err.assign(e.begin(), e.end());
  o.out.assign(s.begin(), s.end());
  return o;
}

// Each test gets a fresh TempDir holding the in.jpg and in.bmp that SetUp writes, so cases can
// write their outputs beside the inputs and compare against them.
class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system(("test -x " + program()).c_str()) != 0) {
      GTEST_SKIP() << "veldran-convert not built at " << program();
    }
    // A 20 x 12 colour JPEG made by hand, and a 3 x 2 BMP.
    JpegBuilder j;
    // One flat quantisation table and three components sampled 1 x 1 make each MCU one 8 x 8 block
    // per component; 20 x 12 needs 3 x 2 MCUs, which is why the loop below runs six times.
    j.dqt({{0, JpegBuilder::flat_quant(1)}});
    j.sof0(20, 12, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}});
    j.standard_tables();
    j.sos({1, 2, 3});
    // Blocks go Y, Cb, Cr within each MCU. Only the first MCU gets nonzero first fields (40 for
    // luma, 800 for Cr), and no further coefficients are listed, so a single block stands out from
    // the rest.
    for (int b = 0; b < 3 * 2; ++b) {
      j.block({b == 0 ? 40 : 0, {}});
      j.block({0, {}});
      j.block({b == 0 ? 800 : 0, {}});
    }
    j.eoi();
    write_bytes(dir.file("in.jpg"), j.bytes);
    // A 24-bit row of three pixels takes nine bytes and is padded with three zeros to a multiple
    // of four. The first row given is the bottom row, which the rotation check below relies on.
    write_bytes(dir.file("in.bmp"),
                bmp_file(3, 2, 24, {1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,
                                    10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}));
  }
  TempDir dir;
};

TEST_F(Convert, SavesLoadedPicturesAtEachDepth) {
  struct Case {
    std::string args;
    int bits;
    std::int32_t w, h;
  };
  // Each case gives the arguments and the bit depth, width and height the saved BMP must carry.
  // Options apply in the order given: crop-then-rotate yields 7 x 5, where rotate-then-crop yields
  // 5 x 7. The crop at -4,10 of size 100 x 100 is clipped to the 20 x 12 picture, x 0 to 20 and y
  // 10 to 12, hence 20 x 2. Both the "--opt value" and "--opt=value" forms appear. With -450
  // followed by 180 the sides still end up swapped, so the later turn does not simply replace the
  // first.
  const Case cases[] = {
      {"in.jpg out.bmp", 24, 20, 12},
      {"in.jpg out.bmp --depth 16", 16, 20, 12},
      {"--depth=16 in.bmp out.bmp", 16, 3, 2},
      {"in.bmp out.bmp --max 3,2", 24, 3, 2},
      {"in.bmp out.bmp --rotate 90", 24, 2, 3},
      {"in.bmp out.bmp --rotate=-450 --rotate 180", 24, 2, 3},
      {"in.jpg out.bmp --rotate 30", 24, 24, 22},  // 23.3 x 20.4, rounded up to even sides
      {"in.jpg out.bmp --rotate 90 --crop 0,0,5,7", 24, 5, 7},
      {"in.jpg out.bmp --crop 0,0,5,7 --rotate 90", 24, 7, 5},
      {"in.jpg out.bmp --crop -4,10,100,100", 24, 20, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string args = c.args;
    // Short names in the case table become paths in the test's folder; only the first match of
    // each name is replaced, which is enough because each name appears at most once.
    for (const char* name : {"in.jpg", "in.bmp", "out.bmp"}) {
      const std::size_t at = args.find(name);
      if (at != std::string::npos) args.replace(at, std::string(name).size(), dir.file(name));
    }
    const Outcome o = run(dir, args);
    EXPECT_EQ(o.exit_code, 0);
    // Standard error is compared whole, so any extra line fails the case.
    EXPECT_EQ(o.err, "File loaded.\nFile saved.\n");
    const Bytes b = read_bytes(dir.file("out.bmp"));
    // The 54 bytes are the 14-byte file header plus the 40-byte info header. The bit count sits at
    // offset 28, the width at 18 and the height at 22, all little-endian. A height read back as a
    // positive number means the rows are stored bottom-up.
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(get_le(b, 28, 2), static_cast<std::uint32_t>(c.bits));
    EXPECT_EQ(get_le(b, 18, 4), static_cast<std::uint32_t>(c.w));
    EXPECT_EQ(get_le(b, 22, 4), static_cast<std::uint32_t>(c.h));
  }
  // Turned clockwise, the old bottom-left pixel is the new top-left one.
  run(dir, dir.file("in.bmp") + " " + dir.file("turned.bmp") + " --rotate 90");
  const Bytes turned = read_bytes(dir.file("turned.bmp"));
  // The turned picture is 2 x 3: each row is six bytes padded to eight, and three rows follow the
  // 54-byte header.
  ASSERT_EQ(turned.size(), 54u + 3 * 8);
  // Rows are stored bottom-up, so the third stored row, at 54 + 2 * 8, is the top one. It starts
  // with the old bottom-left pixel (1, 2, 3), followed by the old top-left (10, 11, 12).
  EXPECT_EQ(Bytes(turned.begin() + 54 + 2 * 8, turned.begin() + 54 + 2 * 8 + 6),
            (Bytes{1, 2, 3, 10, 11, 12}));
  // The first JPEG block: Y' = 32 * 40 + 32768 with Cr = 100: red 255, green 61, blue 133.
  run(dir, dir.file("in.jpg") + " " + dir.file("top.bmp"));
  const Bytes top = read_bytes(dir.file("top.bmp"));
  // Twenty pixels of three bytes make 60 bytes per row with no padding; the top row of twelve is
  // the last one stored.
  const std::size_t top_row = 54 + 11 * 60;                     // rows bottom-up, stride 60
  // BMP keeps blue, green and red in that order. The expected values are 16-bit levels shifted
  // down to 8 bits: (32768 + 1280) >> 8 = 133 and (34048 - 18300) >> 8 = 61, with red saturated at
  // 255.
  EXPECT_EQ(top[top_row + 0], (32768 + 32 * 40) >> 8);          // blue
  EXPECT_EQ(top[top_row + 1], (32768 + 32 * 40 - 18300) >> 8);  // green
  EXPECT_EQ(top[top_row + 2], 255);                             // red
}

TEST_F(Convert, PngOutByNameAndPngIn) {
  // BMP to PNG to BMP at 24 bits keeps every pixel; the PNG is picked by its name alone.
  ASSERT_EQ(run(dir, dir.file("in.bmp") + " " + dir.file("mid.Png")).exit_code, 0);
  // A PNG file starts with one byte followed by the letters PNG, so a 'P' at index 1 shows the
  // mixed-case ".Png" name chose the PNG writer.
  EXPECT_EQ(read_bytes(dir.file("mid.Png"))[1], 'P');
  const Outcome back = run(dir, dir.file("mid.Png") + " " + dir.file("back.bmp"));
  EXPECT_EQ(back.exit_code, 0);
  EXPECT_EQ(back.err, "File loaded.\nFile saved.\n");
  const Bytes in = read_bytes(dir.file("in.bmp")), out = read_bytes(dir.file("back.bmp"));
  // Equal sizes and equal bytes from offset 54 on mean every row survived, padding included; the
  // headers themselves are not compared.
  ASSERT_EQ(out.size(), in.size());
  EXPECT_TRUE(std::equal(in.begin() + 54, in.end(), out.begin() + 54));  // the rows
}

// Exit code 1 marks a picture that could not be loaded, fitted or saved, and 2 a command line that
// was refused; output_written says whether out.bmp must exist after the run.
TEST_F(Convert, ErrorsAndExitCodes) {
  struct Case {
    const char* name;
    std::string args;
    int exit_code;
    std::string err_prefix;
    bool output_written;
  };
  write_bytes(dir.file("text.bmp"), Bytes{'h', 'e', 'l', 'l', 'o'});
  const std::string in_jpg = dir.file("in.jpg"), in_bmp = dir.file("in.bmp"),
                    out = dir.file("out.bmp");
  Bytes tall = read_bytes(in_bmp);
  // Offset 22 is the BMP height field; this case expects the loader to refuse it with a range
  // message.
  put_le(tall, 22, 0x80000000u, 4);  // the most negative height
  write_bytes(dir.file("tall.bmp"), tall);
  // The JPEG without its last two MCUs and end marker; a file the decoder passes over.
  Bytes cut = read_bytes(in_jpg);
  cut.resize(cut.size() - 10);
  write_bytes(dir.file("cut.jpg"), cut);
  JpegBuilder lossless;
  // Marker type 0xC3 starts a lossless frame, which the decoder refuses with its own second line
  // of reason.
  lossless.sof(0xC3, 8, 8, {{1, 0x11, 0}});
  lossless.sos({1});
  lossless.eoi();
  write_bytes(dir.file("lossless.jpg"), lossless.bytes);
  // With --no-reduce, a picture larger than --max is cut rather than scaled. A BMP then saves
  // nothing, while a JPEG saves the blocks that fit and still exits 1. Every usage error begins
  // with the program's name. --depth 8 needs --palette, --palettes needs --palette, and --zone
  // needs --palettes. A crop that misses the picture is reported, but the run still saves.
  const Case cases[] = {
      {"not a picture", dir.file("text.bmp") + " " + out, 1, "Error: unrecognized file\n", false},
      {"missing input", dir.file("none.jpg") + " " + out, 1, "Error: unrecognized file\n", false},
      {"BMP larger than the store", in_bmp + " " + out + " --max 2,2 --no-reduce", 1,
       "Error: size is too large\n", false},
      {"JPEG wider than the store: what fits is saved",
       in_jpg + " " + out + " --max 16,16 --no-reduce", 1,
       "Error: size is too large\nFile saved.\n", true},
      {"JPEG cut short: the reason, and what it holds is saved", dir.file("cut.jpg") + " " + out, 1,
       "Error: JPEG decode error\nthe file is cut short\nFile saved.\n", true},
      {"JPEG refused: the reason", dir.file("lossless.jpg") + " " + out, 1,
       "Error: JPEG decode error\nlossless frames are not supported\n", false},
      {"8 bits without a palette", in_bmp + " " + out + " --depth 8", 1,
       "File loaded.\nError: not palettized\n", false},
      {"folder that does not exist", in_bmp + " " + dir.file("no/out.bmp"), 1,
       "File loaded.\nError: file not saved\n", false},
      {"no arguments", "", 2, "veldran-convert: ", false},
      {"one argument", in_bmp, 2, "veldran-convert: ", false},
      {"three arguments", in_bmp + " " + out + " x", 2, "veldran-convert: ", false},
      {"bad depth", in_bmp + " " + out + " --depth 15", 2, "veldran-convert: ", false},
      {"bad size", in_bmp + " " + out + " --max 0,5", 2, "veldran-convert: ", false},
      {"size without comma", in_bmp + " " + out + " --max 5", 2, "veldran-convert: ", false},
      {"missing value", in_bmp + " " + out + " --depth", 2, "veldran-convert: ", false},
      {"unknown option", in_bmp + " " + out + " --flip", 2, "veldran-convert: ", false},
      {"flag with a value", in_bmp + " " + out + " --flip-x=1", 2, "veldran-convert: ", false},
      {"resize without height", in_bmp + " " + out + " --resize 5", 2, "veldran-convert: ", false},
      {"resize to no width", in_bmp + " " + out + " --resize 0,5", 2, "veldran-convert: ", false},
      {"resize to the most negative width", in_bmp + " " + out + " --resize=-2147483648,5", 2,
       "veldran-convert: ", false},
      {"BMP refused: the reason", dir.file("tall.bmp") + " " + out, 1,
       "Error: picture damaged\nBMP width or height out of range\n", false},
      {"levels with two values", in_bmp + " " + out + " --levels 4,4", 2,
       "veldran-convert: ", false},
      {"unknown dithering", in_bmp + " " + out + " --dither random", 2, "veldran-convert: ", false},
      {"contrast not a number", in_bmp + " " + out + " --contrast x", 2,
       "veldran-convert: ", false},
      {"refused resize: the run goes on", in_bmp + " " + out + " --max 64,64 --resize 99999,2", 1,
       "File loaded.\nError: size is too large\nFile saved.\n", true},
      {"angle not a number", in_bmp + " " + out + " --rotate x", 2, "veldran-convert: ", false},
      {"angle not finite", in_bmp + " " + out + " --rotate inf", 2, "veldran-convert: ", false},
      {"crop of no width", in_bmp + " " + out + " --crop 0,0,0,2", 2, "veldran-convert: ", false},
      {"crop of three values", in_bmp + " " + out + " --crop 0,0,2", 2, "veldran-convert: ", false},
      {"crop beside the picture", in_bmp + " " + out + " --crop 3,0,2,2", 1,
       "File loaded.\nveldran-convert: --crop misses the picture\nFile saved.\n", true},
      {"rotation beyond the store", in_bmp + " " + out + " --max 3,2 --rotate 90", 1,
       "File loaded.\nError: size is too large\nFile saved.\n", true},
      {"8 bits with a palette", in_bmp + " " + out + " --depth 8 --palette 4", 0,
       "File loaded.\nFile saved.\n", true},
      {"8 bits with palettes per zone",
       in_jpg + " " + out + " --depth 8 --palette 4 --palettes 3 --zone 8,4", 0,
       "File loaded.\nFile saved.\n", true},
      {"palettes without a palette size", in_bmp + " " + out + " --palettes 4", 2,
       "veldran-convert: ", false},
      {"zone without palettes", in_bmp + " " + out + " --palette 4 --zone 8,8", 2,
       "veldran-convert: ", false},
      {"zone without height", in_bmp + " " + out + " --palette 4 --palettes 2 --zone 8", 2,
       "veldran-convert: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output is removed before each run so the existence check sees only what this run wrote.
    std::filesystem::remove(out);
    const Outcome o = run(dir, c.args);
    EXPECT_EQ(o.exit_code, c.exit_code);
    // Only the start of standard error is compared, because refusals add further lines; for exit
    // code 2 the usage text must also appear somewhere in it.
    EXPECT_EQ(o.err.substr(0, c.err_prefix.size()), c.err_prefix) << o.err;
    if (c.exit_code == 2) {
      EXPECT_NE(o.err.find("usage: veldran-convert IN OUT ["), std::string::npos);
    }
    EXPECT_EQ(std::filesystem::exists(out), c.output_written);
  }
  // What fits of a picture cut to the store is never written over its own file, by any
  // name that leads to it.
  const Bytes original = read_bytes(in_jpg);
  // The input is reached three ways: by its own path, by a path through "./", and by a hard link.
  // The program must recognise each as the input file itself, not merely compare path strings, and
  // refuse to save over it.
  std::filesystem::create_hard_link(in_jpg, dir.file("same.jpg"));
  for (const std::string& target :
       {in_jpg, dir.path().string() + "/./in.jpg", dir.file("same.jpg")}) {
    SCOPED_TRACE(target);
    const Outcome o = run(dir, in_jpg + " " + target + " --max 16,16 --no-reduce");
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err, "Error: size is too large\nError: file not saved\n");
    EXPECT_EQ(read_bytes(in_jpg), original);
  }
  // The picture cut to the store is 16 wide (the blocks that fit) and 12 tall.
  run(dir, in_jpg + " " + out + " --max 16,16 --no-reduce");
  const Bytes b = read_bytes(out);
  EXPECT_EQ(get_le(b, 18, 4), 16u);
  EXPECT_EQ(get_le(b, 22, 4), 12u);

  // --help succeeds and prints the usage on standard output rather than standard error.
  const Outcome help = run(dir, "--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.substr(0, 7), "usage: ");
}

// The store is as large as each picture; a folder run goes on after a failure with one line
// per file, and --fit reduces on load.
TEST_F(Convert, StoreSizedToThePictureFoldersAndFit) {
  // A 5000 x 1 picture loaded with no --max given: a saved width of 5000 shows the store grew to
  // fit the picture.
  const std::string wide = support::bmp24(5000, 1, [](int x, int) { return img::Pixel(x); });
  write_bytes(dir.file("wide.bmp"), Bytes(wide.begin(), wide.end()));
  write_bytes(dir.file("text.bmp"), Bytes{'h', 'i'});
  const Outcome whole = run(dir, dir.file("wide.bmp") + " " + dir.file("wide-out.bmp"));
  EXPECT_EQ(whole.err, "File loaded.\nFile saved.\n");
  EXPECT_EQ(get_le(read_bytes(dir.file("wide-out.bmp")), 18, 4), 5000u);

  // In folder mode, -o names the output folder and every remaining argument is an input. Each file
  // gets one line on standard error, "path: " followed by its messages joined by spaces. A failure
  // sets exit code 1 without stopping the later files.
  std::filesystem::create_directory(dir.file("out"));
  // --fit 4,4 keeps the aspect ratio: 20 x 12 scaled by 4/20 gives 4 x 2.4, and 4 x 2 is expected;
  // 5000 x 1 becomes 4 x 1; the 3 x 2 BMP already fits and keeps its size. Each output keeps its
  // input's file name.
  const struct {
    const char* input;
    const char* output;  // in out/, or nullptr when nothing is written
    std::string line;
    std::uint32_t width, height;
  } kFiles[] = {
      {"in.jpg", "in.jpg", "File loaded. File saved.", 4, 2},
      {"text.bmp", nullptr, "Error: unrecognized file", 0, 0},
      {"wide.bmp", "wide.bmp", "File loaded. File saved.", 4, 1},
      {"in.bmp", "in.bmp", "File loaded. File saved.", 3, 2},
  };
  std::string args = "--fit 4,4 -o " + dir.file("out");
  std::string lines;
  for (const auto& f : kFiles) {
    args += " " + dir.file(f.input);
    lines += dir.file(f.input) + ": " + f.line + "\n";
  }
  const Outcome o = run(dir, args);
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err, lines);
  for (const auto& f : kFiles) {
    if (f.output == nullptr) continue;
    SCOPED_TRACE(f.output);
    const std::string path = dir.file("out") + "/" + f.output;
    ASSERT_TRUE(std::filesystem::exists(path));
    // measure_picture reads the size from the header of whichever format was written, so JPEG and
    // BMP outputs are checked the same way.
    formats::HeaderSize size;
    ASSERT_TRUE(formats::measure_picture(read_bytes(path), size));
    EXPECT_EQ(size.width, static_cast<std::int32_t>(f.width));
    EXPECT_EQ(size.height, static_cast<std::int32_t>(f.height));
  }
}

}  // namespace
}  // namespace formats_test

namespace formats_test {
namespace {

// The payload of a file's first APP1 segment, empty when it has none.
Bytes app1_of(const Bytes& file) {
  // The walk starts after the two-byte start-of-image marker and continues while each segment
  // begins with 0xFF. The two length bytes are big-endian and count themselves but not the marker,
  // so the payload runs from at + 4 to at + 2 + length.
  for (std::size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF;) {
    const std::size_t length = std::size_t{file[at + 2]} << 8 | file[at + 3];
    if (file[at + 1] == 0xE1) {
      return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   file.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    }
    // Start-of-scan ends the walk, because entropy-coded data follows it rather than more
    // segments.
    if (file[at + 1] == 0xDA) break;
    at += 2 + length;
  }
  return {};
}

// Quarter turns, flips and crops of a JPEG saved as a JPEG move its blocks: the pixels are
// exactly jpegtran's (decoded by djpeg). Where a partial edge block would have to move or a
// crop is off the block grid, the picture is encoded again and the run says so. The Exif
// block is kept with orientation 1 after the upright turn, without its thumbnail.
TEST_F(Convert, JpegTurnsFlipsAndCropsMoveBlocksAsJpegtranDoes) {
  // The reference pixels come from the libjpeg-turbo tools, so the test is skipped when any of
  // them is missing.
  if (!tools_available({"jpegtran", "djpeg", "cjpeg"})) GTEST_SKIP() << "libjpeg-turbo-progs";
  const Bytes photo = read_bytes(VELDRAN_SOURCE_DIR "/samples/p03_640x480_420.jpg");
  write_bytes(dir.file("photo.jpg"), photo);
  // A copy of the photo tagged with a camera Exif block of orientation 6 that carries a thumbnail.
  write_bytes(dir.file("tagged.jpg"), with_app1(photo, camera_exif(false, 6, 640, 480, 40)));
  // 100 x 75 encoded with 2 x 2 sampling has 16 x 16 MCUs, so the right block column is only 4
  // pixels wide (100 = 6 * 16 + 4) and the bottom block row is partial too.
  write_source(dir.file("odd.ppm"), 100, 75);
  ASSERT_TRUE(formats_test::run("cjpeg -sample 2x2 -outfile " + dir.file("odd.jpg") + " " +
                                dir.file("odd.ppm")));
  const struct {
    const char* in;
    const char* args;
    const char* jpegtran;  // nullptr: encoded again
    int orientation;       // of the Exif block kept; 0 when none is
  } cases[] = {
      {"photo.jpg", "--rotate 90", "-perfect -rotate 90", 0},
      {"photo.jpg", "--rotate 180", "-perfect -rotate 180", 0},
      {"photo.jpg", "--rotate -90", "-perfect -rotate 270", 0},
      {"photo.jpg", "--flip-x", "-perfect -flip horizontal", 0},
      {"photo.jpg", "--flip-y", "-perfect -flip vertical", 0},
      {"photo.jpg", "--rotate 90 --flip-x", "-perfect -transpose", 0},
      {"photo.jpg", "--flip-x --flip-x", "-perfect", 0},
      {"photo.jpg", "--crop 32,48,200,100", "-perfect -crop 200x100+32+48", 0},
      {"photo.jpg", "--rotate 90 --crop 16,32,100,200", "-perfect -rotate 90 -crop 100x200+16+32",
       0},
      // The partial column moves to the left edge and is cut off: still exact.
      {"odd.jpg", "--flip-x --crop 4,0,96,64", "-flip horizontal -crop 96x64+0+0", 0},
      {"tagged.jpg", "", "-perfect -rotate 90", 1},
      {"tagged.jpg", "--no-orient", "-perfect", 6},
      {"tagged.jpg", "--strip --flip-y", "-perfect -transverse", 0},  // turned, then flipped
      {"odd.jpg", "--rotate 90", nullptr, 0},
      {"photo.jpg", "--crop 3,5,100,100", nullptr, 0},
  };
  // Every case must exit 0. Cases with a jpegtran line must match its decoded pixels exactly; the
  // others must report the re-encoding. An exact block move in the photo needs a crop on its
  // 16-pixel grid, so 3,5 forces re-encoding. Tagged input with no options turns upright like
  // jpegtran -rotate 90 and keeps orientation 1. --no-orient leaves both the pixels and tag 6
  // alone. --strip drops the block but still turns the picture.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " " + c.args);
    const Outcome o =
        run(dir, dir.file(c.in) + " " + dir.file("out.jpg") + " --quality 95 " + c.args);
    EXPECT_EQ(o.exit_code, 0);
    // "File loaded.\n" is 13 characters, so the newline found from index 13 ends the second line,
    // and only the first two lines are compared.
    EXPECT_EQ(o.err.substr(0, o.err.find('\n', 13) + 1),
              c.jpegtran != nullptr ? "File loaded.\nFile saved.\n"
                                    : "File loaded.\nFile saved (re-encoded).\n");
    ASSERT_TRUE(formats_test::run("djpeg -ppm -outfile " + dir.file("out.ppm") + " " +
                                  dir.file("out.jpg")));
    const Bytes out = read_bytes(dir.file("out.jpg"));
    const Bytes exif = app1_of(out);
    // An Exif block must be present exactly when the case expects an orientation.
    EXPECT_EQ(exif.empty(), c.orientation == 0);
    if (!exif.empty()) {
      EXPECT_EQ(formats::exif_orientation(exif), c.orientation);
      // Six bytes of Exif signature plus 88 bytes of TIFF data, cut where the thumbnail's IFD
      // began.
      EXPECT_EQ(exif.size(), 6u + 88);  // no thumbnail
    }
    // Re-encoded outputs are not compared with jpegtran; only their status line and Exif block are
    // checked.
    if (c.jpegtran == nullptr) continue;
    ASSERT_TRUE(formats_test::run("jpegtran " + std::string(c.jpegtran) + " -outfile " +
                                  dir.file("ref.jpg") + " " + dir.file(c.in)));
    ASSERT_TRUE(formats_test::run("djpeg -ppm -outfile " + dir.file("ref.ppm") + " " +
                                  dir.file("ref.jpg")));
    EXPECT_EQ(read_bytes(dir.file("out.ppm")), read_bytes(dir.file("ref.ppm")));
  }
  // Another program reads the kept block alike.
  run(dir, dir.file("tagged.jpg") + " " + dir.file("out.jpg"));
  // In Exif, tag 274 is the orientation and tag 271 the camera maker; Pillow must read orientation
  // 1 and the expected maker string from the saved file.
  ASSERT_TRUE(
      formats_test::run("/usr/bin/python3 -c \"import sys; from PIL import Image; e = "
                        "Image.open(sys.argv[1]).getexif(); "
                        "sys.exit(0 if (e.get(274), e.get(271)) == (1, 'Veldran') else 1)\" " +
                        dir.file("out.jpg")));
}

}  // namespace
}  // namespace formats_test
