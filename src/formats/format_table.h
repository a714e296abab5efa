// Every picture format the program knows is one row of this table: how a file of it is told
// apart by its first bytes, its reader and writer, the file-name endings F3 and F4 walk, and
// what it can do. Nothing outside formats/ names a format: browsing, the prepared next picture, the
// loader and the converter read the table, so a new format is a reader and a row.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/jpeg/decoder.h"
#include "formats/load_result.h"
#include "formats/save_extras.h"
#include "image/image_store.h"
#include "image/plane.h"
#include "platform/files.h"

namespace formats {

// A picture's size as its file's header gives it, before anything is decoded.
struct HeaderSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool turns = false;  // stored turned a quarter: upright, width and height trade places
};

struct Format {
  std::string_view name;  // as people call it: "JPEG"
  // True when `head` (the file's first bytes, as many as it has) starts a file of this format.
  bool (*sniff)(std::span<const std::uint8_t> head);
  // Reads the whole file into the store. Only the JPEG decoder keeps state between files.
  LoadResult (*read)(std::span<const std::uint8_t> file, img::ImageStore& store, JpegDecoder& jpeg);
  // Lower-case file-name endings, the first the usual one; F3 and F4 list the formats' names
  // in the table's order, each group in natural order.
  std::array<std::string_view, 2> endings;
  // Reads the picture's size from the file's header; false when the header does not say.
  bool (*measure)(std::span<const std::uint8_t> file, HeaderSize& size);
  // The reader decodes into the processed plane and trades the planes when the picture is
  // complete (a damaged file leaves the working image as it was); otherwise it writes straight
  // into the working image. The background preparation (core/prefetch.h) needs to know which.
  bool decodes_aside;
  // Saves a picture as a file of this format at save depth 24, 16 or 8; nullptr for a format
  // the program does not write.
  platform::Status (*write)(const std::string& path, int depth, img::ConstPicture picture,
                            const SaveExtras& extras,
                            const platform::BeforeReplace& before_replace);
  // The file holds at most 256 colours: a picture that is not palettised is given a palette
  // before it is written (the caller's part, as the writer takes palettised pictures only).
  bool indexed;
  // The picture size, in megapixels, from which a load takes about a tenth of a second or
  // more, so that the window lets it go on beside it; 0 for a format that loads quickly at
  // any size.
  std::int32_t long_load_megapixels = 0;
};

// The rows, in the order browsing lists them.
std::span<const Format> format_table();

// The row whose sniff accepts `head`, or nullptr for a file the program cannot read.
const Format* format_of(std::span<const std::uint8_t> head);

// Whether `name` ends in one of the endings of a row (any letter case); the row's index in the
// table, or -1.
int format_index_by_ending(std::string_view name);

// The row whose writer saves a file named `name` (any letter case): the row of the name's
// ending when that format is written, otherwise the first row's (BMP), whatever the name.
const Format& writer_for(std::string_view name);

// `name` when its ending picks a format that is written, otherwise `name` with its ending
// (if any) replaced by the lossless format's: the name a picture read from `name` is saved
// under when only a folder is given.
std::string name_for_writing(std::string_view name);

// The size of the picture in `file`, from its header; false for a file that does not say.
bool measure_picture(std::span<const std::uint8_t> file, HeaderSize& size);

// Whether loading a picture of `size` (as its header says) in `format` takes long.
bool long_load(const Format& format, const HeaderSize& size);

// "BMP, JPEG, PNG, ..., JPEG XL or TIFF": the formats read, for messages and usage texts.
std::string format_names();

}  // namespace formats
