// The format table: each row knows its own files, and only those, by their first bytes, and
// F3/F4 endings in any letter case lead to the row.
#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/lazy_library.h"
#include "test_files.h"

namespace formats_test {
namespace {

TEST(FormatTable, EachRowKnowsItsOwnFilesAndNoOther) {
  const std::string corpus = VELDRAN_SOURCE_DIR "/fuzz/corpus/fuzz_loader/";
  const struct {
    const char* format;
    std::string sample;
  } samples[] = {
      {"BMP", VELDRAN_SOURCE_DIR "/samples/card_24bit.bmp"},
      {"JPEG", VELDRAN_SOURCE_DIR "/samples/p03_640x480_420.jpg"},
      {"PNG", corpus + "one_pixel.png"},
      {"GIF", corpus + "still.gif"},
      {"WebP", corpus + "lossy.webp"},
      {"HEIC", corpus + "plain.heic"},
      {"AVIF", corpus + "plain.avif"},
      {"JPEG XL", corpus + "lossy.jxl"},  // a bare codestream
      {"JPEG XL", corpus + "alpha.jxl"},  // in the container
      {"TIFF", corpus + "lzw.tif"},       // little-endian
      {"TIFF", corpus + "bilevel.tif"},   // big-endian
  };
  ASSERT_EQ(formats::format_table().size(), 9u);
  for (const auto& s : samples) {
    SCOPED_TRACE(s.format);
    const Bytes bytes = read_bytes(s.sample);
    ASSERT_FALSE(bytes.empty());
    for (const formats::Format& f : formats::format_table()) {
      EXPECT_EQ(f.sniff(bytes), f.name == s.format) << f.name;
    }
    ASSERT_NE(formats::format_of(bytes), nullptr);
    EXPECT_EQ(formats::format_of(bytes)->name, s.format);
    // Cut to its first byte, or empty, a file is no picture of any kind.
    EXPECT_EQ(formats::format_of(Bytes(bytes.begin(), bytes.begin() + 1)), nullptr);
  }
  EXPECT_EQ(formats::format_of(Bytes{}), nullptr);
  EXPECT_EQ(formats::format_names(), "BMP, JPEG, PNG, GIF, WebP, HEIC, AVIF, JPEG XL or TIFF");
}

TEST(FormatTable, EndingsInAnyLetterCaseLeadToTheirRow) {
  const struct {
    const char* name;
    int row;
  } cases[] = {{"a.bmp", 0}, {"A.BMP", 0},  {"b.jpg", 1},  {"c.JPEG", 1},  {"d.Png", 2},
               {"e.gif", 3}, {"f.WebP", 4}, {"webp", -1},  {"g.jpe", -1},  {"h.bmp.txt", -1},
               {".png", 2},  {"", -1},      {"x.heif", 5}, {"y.HEIC", 5},  {"z.Avif", 6},
               {"a.jxl", 7}, {"b.TIF", 8},  {"c.tiff", 8}, {"d.tiffs", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(formats::format_index_by_ending(c.name), c.row) << c.name;
  }
}

}  // namespace
}  // namespace formats_test

// A library opened when first needed: a missing one, or a missing function, is reported
// rather than called.
TEST(FormatTable, LibrariesOpenedWhenNeededReportWhatIsMissing) {
  struct Case {
    const char* soname;
    const char* function;
    bool opens, binds;
  };
  for (const Case& c :
       {Case{"libc.so.6", "strlen", true, true}, Case{"libc.so.6", "no_such_function", true, false},
        Case{"libno-such-library.so.9", "strlen", false, false}}) {
    SCOPED_TRACE(std::string(c.soname) + " " + c.function);
    formats::LazyLibrary library(c.soname);
    EXPECT_EQ(library.open(), c.opens);
    std::size_t (*f)(const char*) = nullptr;
    EXPECT_EQ(library.bind(c.function, f), c.binds);
    if (f != nullptr) {
      EXPECT_EQ(f("four"), 4u);
    }
  }
}
