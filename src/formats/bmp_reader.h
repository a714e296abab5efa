// Reads a BMP file into the working image: every header size (OS/2 1.x and 2.x, Windows 40 to
// 124 bytes), 1 to 32 bits per pixel, palettes, colour masks with or without alpha, RLE, rows
// either way up, and JPEG or PNG streams in place of the rows (handed to their readers).
#pragma once

#include <cstdint>
#include <span>

#include "formats/jpeg/decoder.h"
#include "formats/load_result.h"
#include "image/image_store.h"

namespace formats {

// `file` is the whole file, starting with "BM". A header that makes no sense gives "picture
// damaged" with its reason and changes nothing; a picture larger than the store, "size is too
// large". Otherwise store.width/height are set and the rows decoded; a file that ends early
// shows the rows it holds, the rest black, and gives "picture damaged".
LoadResult read_bmp(std::span<const std::uint8_t> file, img::ImageStore& store, JpegDecoder& jpeg);

}  // namespace formats
