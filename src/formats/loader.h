// The one entry through which a picture file becomes the working image: tells the formats
// apart by their first bytes (formats/format_table.h) and hands each file to its reader.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/jpeg/decoder.h"
#include "formats/load_result.h"
#include "image/image_store.h"
#include "platform/files.h"

namespace formats {

// Loads the named file into store.working(), updating store.width/height as the readers
// say. The file is mapped for the length of the load (platform/files.h): a reader touches
// only the bytes it needs, and nothing of the file stays in memory afterwards. A file that
// cannot be read counts as unrecognised; one that changed while it was read (cut short,
// written in place) gives "picture damaged", whatever the reader made of it. `read`, when
// given, receives the identity of the file as it was read.
LoadResult load_picture(const std::string& path, img::ImageStore& store, JpegDecoder& jpeg,
                        platform::FileIdentity* read = nullptr);

// The same for a file already mapped: the part of the above after the file is opened.
LoadResult load_mapped(const platform::MappedFile& file, img::ImageStore& store, JpegDecoder& jpeg);

// The same for bytes in memory, which cannot change: the readers alone.
LoadResult load_picture_bytes(std::span<const std::uint8_t> bytes, img::ImageStore& store,
                              JpegDecoder& jpeg);

}  // namespace formats
