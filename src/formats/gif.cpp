#include "formats/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "formats/bmp_writer.h"
#include "formats/gif_input.h"
#include "formats/row_sink.h"
#include "formats/scratch.h"

namespace formats {
namespace {

// The frame's rows in the order an interlaced frame stores them: every 8th row from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
std::int32_t stored_row(std::int32_t line, std::int32_t height, bool interlaced) {
  if (!interlaced) return line;
  constexpr std::int32_t kFirst[4] = {0, 4, 2, 1};
  constexpr std::int32_t kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const std::int32_t rows =
        kFirst[pass] < height ? (height - kFirst[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (line < rows) return kFirst[pass] + line * kStep[pass];
    line -= rows;
  }
  return height;  // not reached for line < height
}

// The colours of the frame's table, with black for the transparent index and every index
// the table does not have.
std::array<img::Pixel, 256> frame_colours(const ColorMapObject* map, int transparent) {
  std::array<img::Pixel, 256> colours{};
  for (int i = 0; i < 256; ++i) {
    if (map == nullptr) {
      colours[static_cast<std::size_t>(i)] = img::make_pixel(i, i, i);
    } else if (i < map->ColorCount && map->Colors != nullptr) {
      const GifColorType& c = map->Colors[i];
      colours[static_cast<std::size_t>(i)] = img::make_pixel(c.Red, c.Green, c.Blue);
    }
  }
  if (transparent >= 0) colours[static_cast<std::size_t>(transparent)] = 0;
  return colours;
}

// Reads one extension before the first frame; a graphic control block sets the frame's
// transparent index (-1 for none).
bool skip_extension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    transparent = (block[1] & 1) != 0 ? block[4] : -1;
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

// After the first frame: true when the file ends there (a still picture), false when another
// frame follows or what follows cannot be read, so the file may hold more than was shown.
bool ends_after_first_frame(GifFileType* gif) {
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
    if (type == TERMINATE_RECORD_TYPE) return true;
    if (type != EXTENSION_RECORD_TYPE || !skip_extension(gif, transparent)) return false;
  }
}

// The most bytes of indices held for an interlaced frame larger than the store.
constexpr std::size_t kLargestFrame = std::size_t{1} << 30;

// A screen larger than the store, averaged down to `size` a screen row at a time. The rows
// of an interlaced frame come out of order, so its indices are read whole first.
bool read_reduced(GifFileType* gif, img::ImageStore& store, std::int32_t width, std::int32_t height,
                  const StoredSize& size, const std::array<img::Pixel, 256>& colours) {
  const GifImageDesc& frame = gif->Image;
  RowSink sink(store, scratch_plane(store), width, height, size);
  if (!sink.ok()) return false;
  const auto frame_width = static_cast<std::size_t>(frame.Width);
  const std::size_t rows_held = frame.Interlace ? static_cast<std::size_t>(frame.Height) : 1;
  if (frame_width * rows_held > kLargestFrame) return false;
  const std::unique_ptr<GifByteType[]> held = unfilled_bytes(frame_width * rows_held);
  if (!held) return false;
  GifByteType* const indices = held.get();
  std::int32_t lines_read = 0;
  if (frame.Interlace) {
    for (; lines_read < frame.Height; ++lines_read) {
      const std::int32_t row = stored_row(lines_read, frame.Height, true);
      if (DGifGetLine(gif, indices + static_cast<std::size_t>(row) * frame_width, frame.Width) !=
          GIF_OK) {
        return false;
      }
    }
  }
  const std::int32_t first = std::clamp(-frame.Left, 0, frame.Width);
  const std::int32_t end = std::clamp(width - frame.Left, first, frame.Width);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::int32_t i = y - frame.Top;
    if ((i < 0 || i >= frame.Height) && sink.reduced()) {
      sink.put(nullptr);  // a black row of the screen, beside the frame
      continue;
    }
    img::Pixel* out = sink.row(y);
    std::fill_n(out, width, img::Pixel{0});
    if (i >= 0 && i < frame.Height) {
      const GifByteType* line = indices;
      if (frame.Interlace) {
        line += static_cast<std::size_t>(i) * frame_width;
      } else {
        if (DGifGetLine(gif, indices, frame.Width) != GIF_OK) return false;
        ++lines_read;
      }
      for (std::int32_t x = first; x < end; ++x) out[frame.Left + x] = colours[line[x]];
    }
    sink.put();
  }
  // The frame's rows below the screen, so that what follows the frame can be read.
  for (; lines_read < frame.Height; ++lines_read) {
    if (DGifGetLine(gif, indices, frame.Width) != GIF_OK) return false;
  }
  return true;
}

}  // namespace

LoadResult read_gif(std::span<const std::uint8_t> file, img::ImageStore& store) {
  GifMemory input{file};
  int error = 0;
  const GifHandle gif(DGifOpen(&input, read_gif_memory, &error));
  if (!gif) return damaged();
  const std::int32_t width = gif->SWidth;
  const std::int32_t height = gif->SHeight;
  if (width < 1 || height < 1) return damaged();
  const StoredSize size = stored_size(store, width, height);
  if (!size.fits) return {platform::Status::kSizeTooLarge, false, false};

  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return damaged();
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type != EXTENSION_RECORD_TYPE || !skip_extension(gif.get(), transparent)) {
      return damaged();  // the file ends, or holds something else, before its first frame
    }
  }
  if (DGifGetImageDesc(gif.get()) != GIF_OK) return damaged();
  const GifImageDesc& frame = gif->Image;
  if (frame.Width < 1 || frame.Height < 1) return damaged();
  const std::array<img::Pixel, 256> colours =
      frame_colours(frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap, transparent);
  if (size.reduced || frame.Width > store.maxh) {
    if (!read_reduced(gif.get(), store, width, height, size, colours)) return damaged();
    LoadResult result = take_scratch(store, size.width, size.height);
    note_reduction(result, width, height, size);
    result.first_frame_only = !ends_after_first_frame(gif.get());
    return result;
  }

  const img::Plane plane = scratch_plane(store);
  for (std::int32_t y = 0; y < height; ++y) std::fill_n(plane.row(y), width, img::Pixel{0});
  // The frame's columns that lie on the screen.
  const std::int32_t first = std::clamp(-frame.Left, 0, frame.Width);
  const std::int32_t end = std::clamp(width - frame.Left, first, frame.Width);
  std::uint8_t* line = store.row_buffer();
  for (std::int32_t i = 0; i < frame.Height; ++i) {
    if (DGifGetLine(gif.get(), line, frame.Width) != GIF_OK) return damaged();
    const std::int32_t y = frame.Top + stored_row(i, frame.Height, frame.Interlace);
    if (y < 0 || y >= height) continue;
    img::Pixel* out = plane.row(y) + frame.Left;
    for (std::int32_t x = first; x < end; ++x) out[x] = colours[line[x]];
  }
  LoadResult result = take_scratch(store, width, height);
  result.first_frame_only = !ends_after_first_frame(gif.get());
  return result;
}

namespace {

int write_output(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<platform::SafeSave*>(gif->UserData);
  return out->write(data, static_cast<std::size_t>(std::max(length, 0))) ? length : 0;
}

struct MapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// The index rows of the 8-bit BMP and PNG: the palette's, or the multipalette layout's.
class IndexRows {
 public:
  IndexRows(img::ConstPicture picture, const SaveExtras& extras)
      : picture_(picture), zones_(extras.zones), layout_(usable_zones(extras.zones, 8)) {
    if (layout_ != nullptr) {
      index_.emplace(zones_->table, layout_->palettes, layout_->colours);
    } else {
      index_.emplace(extras.palette_keys, extras.pal_size);
    }
  }
  std::span<const std::uint32_t> table(const SaveExtras& extras) const {
    return layout_ != nullptr ? zones_->table : extras.palette_keys;
  }
  void encode(std::int32_t y, std::uint8_t* out) const {
    if (layout_ != nullptr) {
      encode_bmp_row(8, picture_.plane.row(y), picture_.width, &*index_, out,
                     zone_row_blocks(*zones_, y), layout_->zone_width, layout_->zones_across);
    } else {
      encode_bmp_row(8, picture_.plane.row(y), picture_.width, &*index_, out);
    }
  }

 private:
  img::ConstPicture picture_;
  const img::ZonedPalettes* zones_;
  const img::ZoneLayout* layout_;
  std::optional<PaletteIndex> index_;
};

}  // namespace

platform::Status save_gif(const std::string& path, int depth, img::ConstPicture picture,
                          const SaveExtras& extras, const platform::BeforeReplace& before_replace) {
  constexpr std::int32_t kLargestSide = 65535;
  if ((depth != 24 && depth != 16 && depth != 8) || picture.empty() ||
      picture.width > kLargestSide || picture.height > kLargestSide) {
    return platform::Status::kFileNotSaved;
  }
  const IndexRows rows(picture, extras);
  std::uint8_t* line = extras.row_buffer;
  // The colour table is as long as the highest index needs, a power of two: a picture of
  // few colours takes short codes.
  std::uint8_t highest = 1;
  for (std::int32_t y = 0; y < picture.height; ++y) {
    rows.encode(y, line);
    highest = std::max(highest, *std::max_element(line, line + picture.width));
  }
  const int bits = GifBitSize(highest + 1);
  const std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(1 << bits, nullptr));
  if (!map) return platform::Status::kFileNotSaved;
  const std::span<const std::uint32_t> keys = rows.table(extras);
  for (int k = 0; k < (1 << bits); ++k) {
    const std::uint32_t p = static_cast<std::size_t>(k) < keys.size() ? keys[k] : 0;
    map->Colors[k] = {static_cast<GifByteType>((p & 63) * 4),
                      static_cast<GifByteType>(((p >> 6) & 63) * 4),
                      static_cast<GifByteType>(((p >> 12) & 63) * 4)};
  }
  platform::SafeSave out(path);
  if (!out.ok()) return platform::Status::kFileNotSaved;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_output, &error);
  if (gif == nullptr) return platform::Status::kFileNotSaved;
  bool ok = EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map.get()) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) == GIF_OK;
  for (std::int32_t y = 0; ok && y < picture.height; ++y) {
    rows.encode(y, line);
    ok = EGifPutLine(gif, line, picture.width) == GIF_OK;
  }
  // Closing writes the trailer and frees the handle, whatever happened before.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  if (!ok) return platform::Status::kFileNotSaved;
  return out.commit(before_replace);
}

int read_gif_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* input = static_cast<GifMemory*>(gif->UserData);
  const std::size_t left = input->file.size() - std::min(input->position, input->file.size());
  const std::size_t n = std::min(left, static_cast<std::size_t>(std::max(length, 0)));
  std::memcpy(out, input->file.data() + input->position, n);
  input->position += n;
  return static_cast<int>(n);
}

}  // namespace formats
