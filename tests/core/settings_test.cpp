/*
 * Checks the settings reader and the settings file. parse_settings starts from built-in values
 * (mode 18, cdep 32, maxh and maxv 4096) and changes only the fields whose keys it matches on
 * their first four bytes, reading each number from its first digit. read_or_create_settings writes
 * the 498-byte default text when the file is missing or empty, but keeps the built-in values on
 * that call. It reports a folder or an unwritable path as a warning.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

// A default-constructed Settings means any field the text does not set keeps its built-in value.
core::Settings parse(const std::string& text) {
  core::Settings s;
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  core::parse_settings(bytes, s);
  return s;
}

// Drops every CR, turning the CRLF default text into LF-only lines.
std::string lf_only(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

TEST(SettingsReader, FollowsTheFileFormat) {
  struct Case {
    const char* name;
    std::string text;
    core::Settings expected;
  };
  // builtin supplies maxv for the LF case, where the line that carries maxv is skipped.
  const core::Settings builtin;
  // Expected fields follow declaration order: mode, cdep, maxh, maxv, orie, redu, colo, qual,
  // subs, loss. Fields left out keep Settings' defaults, so the colour-off row still expects orie
  // and redu of 1.
  const std::vector<Case> cases = {
      {"default text", std::string(core::default_settings_text()), {19, 32, 4096, 4096}},
      {"default text with LF line ends skips the line after each key",
       lf_only(core::default_settings_text()),
       {19, 32, 4096, builtin.maxv}},
      {"key after an empty line is never read",
       "mode = 19\r\n\r\ncdep = 16\r\n",
       {19, 32, 4096, 4096}},
      {"LF before any digit runs on into the next line",
       "mode =\ncdep = 16\n",
       {16, 32, 4096, 4096}},
      {"CR before any digit gives 0", "mode = 19\r\ncdep =\r\nmaxh = 12\r\n", {19, 0, 12, 4096}},
      {"later key wins; only four bytes are the key",
       "mode = 17\r\nmodex 14\r\n",
       {14, 32, 4096, 4096}},
      {"value may end the file", "maxh = 4096", {18, 32, 4096, 4096}},
      {"anything before the first digit is ignored, no sign",
       "mode: -19\r\ncdep=16\r\nmaxh  =  =  100\r\n",
       {19, 16, 100, 4096}},
      {"letter case and leading blanks matter",
       "MODE = 19\r\n mode = 19\r\n",
       {18, 32, 4096, 4096}},
      {"modem sets the mode", "modem = 20\r\n", {20, 32, 4096, 4096}},
      {"digits end at the first other byte", "maxv = 12x34\r\n", {18, 32, 4096, 12}},
      {"a key ending at a zero byte", std::string("mo\0e = 5\r\n", 10), {18, 32, 4096, 4096}},
      {"huge values saturate instead of overflowing",
       "maxh = 99999999999999999999\r\nmaxv = 2147483648\r\n",
       {18, 32, 2147483647, 2147483647}},
      {"a lone short line swallows the next", "x\r\nmode = 13\r\n", {18, 32, 4096, 4096}},
      {"empty input leaves everything", "", {18, 32, 4096, 4096}},
      {"keys the user may add", "orie = 0\r\nreduce = 0\r\n", {18, 32, 4096, 4096, 0, 0}},
      {"and turn on again", "orie = 7\r\nreduce = 2\r\n", {18, 32, 4096, 4096, 7, 2}},
      {"colour off", "colour = 0\r\n", {18, 32, 4096, 4096, 1, 1, 0}},
      {"the lossy saves' keys, absent from the default text",
       "quality = 75\r\nsubsampling = 444\r\nlossless = 1\r\n",
       {18, 32, 4096, 4096, 1, 1, 1, 75, 444, 1}},
  };
  for (const Case& c : cases) {
    const core::Settings s = parse(c.text);
    EXPECT_EQ(s.mode, c.expected.mode) << c.name;
    EXPECT_EQ(s.cdep, c.expected.cdep) << c.name;
    EXPECT_EQ(s.maxh, c.expected.maxh) << c.name;
    EXPECT_EQ(s.maxv, c.expected.maxv) << c.name;
    EXPECT_EQ(s.orie, c.expected.orie) << c.name;
    EXPECT_EQ(s.redu, c.expected.redu) << c.name;
    EXPECT_EQ(s.colo, c.expected.colo) << c.name;
    EXPECT_EQ(s.qual, c.expected.qual) << c.name;
    EXPECT_EQ(s.subs, c.expected.subs) << c.name;
    EXPECT_EQ(s.loss, c.expected.loss) << c.name;
  }
}

TEST(SettingsReader, DefaultTextIsTwentyTwoCrLfLines) {
  const std::string_view text = core::default_settings_text();
  // Each LF must follow a CR; i > 0 guards the read of text[i - 1].
  EXPECT_EQ(text.size(), 498u);
  int lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lines;
      ASSERT_GT(i, 0u);
      EXPECT_EQ(text[i - 1], '\r');
    }
  }
  EXPECT_EQ(lines, 22);
  EXPECT_NE(text.find("''''    19 - 800x600    20 - 1024x768   21 - 1280x1024\r\n"), text.npos);
  EXPECT_EQ(text.substr(0, 32), "'''' settings file for VELDRAN\r\n");
}

TEST(SettingsFile, MissingFileIsWrittenAndBuiltInValuesStay) {
  support::TempDir dir;
  core::Settings s;
  std::string warning;
  // The relative name lands in dir, where dir.read finds it. The first call writes the file but
  // keeps mode 18; only the second call reads the default text's 19.
  core::read_or_create_settings("VELDRAN.INI", s, warning);
  EXPECT_EQ(dir.read("VELDRAN.INI"), core::default_settings_text());
  EXPECT_EQ(s.mode, 18);
  EXPECT_TRUE(warning.empty());
  core::read_or_create_settings("VELDRAN.INI", s, warning);
  EXPECT_EQ(s.mode, 19);
}

TEST(SettingsFile, EmptyFileIsFilledAndAFolderIsLeftAlone) {
  support::TempDir dir;
  dir.write("VELDRAN.INI", "");
  core::Settings s;
  std::string warning;
  core::read_or_create_settings("VELDRAN.INI", s, warning);
  // An empty file counts as missing and is filled with the whole default text.
  EXPECT_EQ(dir.read("VELDRAN.INI").size(), 498u);

  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_directory(dir.path() / "sub" / "VELDRAN.INI");
  core::Settings t;
  // A folder at the path is reported in the warning and left in place, and t keeps mode 18.
  core::read_or_create_settings("sub/VELDRAN.INI", t, warning);
  EXPECT_NE(warning.find("is a folder"), std::string::npos);
  EXPECT_EQ(t.mode, 18);
}

// Where the default file cannot be written (these fail for root too), one warning says so
// with the system's reason; the built-in values stay in force.
TEST(SettingsFile, ADefaultFileThatCannotBeWrittenIsReported) {
  support::TempDir dir;
  dir.write("plain", "a file, not a folder");
  // The link's target folder does not exist, so writing through it fails with ENOENT, as for the
  // missing folder.
  std::filesystem::create_symlink("gone/VELDRAN.INI", dir.path() / "dangling");
  const struct {
    const char* path;
    int reason;
  } cases[] = {
      {"plain/VELDRAN.INI", ENOTDIR},
      {"missing/VELDRAN.INI", ENOENT},
      {"dangling", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    core::Settings s;
    std::string warning;
    core::read_or_create_settings(c.path, s, warning);
    EXPECT_NE(warning.find("cannot write the default settings file " + std::string(c.path)),
              std::string::npos)
        << warning;
    // The warning must also contain strerror's text for the expected errno.
    EXPECT_NE(warning.find(std::strerror(c.reason)), std::string::npos) << warning;
    EXPECT_EQ(s.mode, 18);
  }
}

}  // namespace
