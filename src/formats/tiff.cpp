#include "formats/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/lazy_library.h"
#include "formats/row_sink.h"
#include "formats/scratch.h"
#include "formats/tiff_samples.h"
#include "image/orient.h"

namespace formats {
namespace {

// The library's functions this reader calls, through a table filled when the first file of
// the format is read (see formats/lazy_library.h).
#define TIFF_FUNCTIONS(X)                 \
  X(TIFFClientOpenExt)                    \
  X(TIFFClose)                            \
  X(TIFFComputeStrip)                     \
  X(TIFFGetField)                         \
  X(TIFFGetFieldDefaulted)                \
  X(TIFFIsTiled)                          \
  X(TIFFNumberOfDirectories)              \
  X(TIFFNumberOfStrips)                   \
  X(TIFFNumberOfTiles)                    \
  X(TIFFOpenOptionsAlloc)                 \
  X(TIFFOpenOptionsFree)                  \
  X(TIFFOpenOptionsSetErrorHandlerExtR)   \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc)  \
  X(TIFFOpenOptionsSetWarningHandlerExtR) \
  X(TIFFRGBAImageBegin)                   \
  X(TIFFRGBAImageGet)                     \
  X(TIFFRGBAImageOK)                      \
  X(TIFFReadEncodedStrip)                 \
  X(TIFFReadScanline)                     \
  X(TIFFReadTile)                         \
  X(TIFFScanlineSize64)                   \
  X(TIFFSetErrorHandler)                  \
  X(TIFFSetField)                         \
  X(TIFFSetWarningHandler)                \
  X(TIFFTileRowSize64)                    \
  X(TIFFTileSize64)
// The end of a whole-picture read is handed to a deleter, never called here.
#define TIFF_TABLE(X) TIFF_FUNCTIONS(X) X(TIFFRGBAImageEnd)
VELDRAN_LAZY_API(TiffApi, tiff_api, VELDRAN_SONAME_LIBTIFF_4, TIFF_TABLE)
#define TIFF_FORWARD(f) VELDRAN_LAZY_FORWARD(tiff_api, f)
TIFF_FUNCTIONS(TIFF_FORWARD)

using tiff::Colours;
using tiff::SampleLayout;

// The most libtiff may take in one allocation (a strip, a tile, a tag's values), and the most
// a band of strip or tile rows read here may take: larger ones are refused as too large.
constexpr tmsize_t kLargestAllocation = tmsize_t{256} << 20;
constexpr std::uint64_t kLargestBand = std::uint64_t{256} << 20;

// The file as libtiff reads it: from memory, mapped as it is.
struct Memory {
  std::span<const std::uint8_t> file;
  std::uint64_t at = 0;

  static tmsize_t read(thandle_t h, void* out, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    if (n <= 0 || m->at >= m->file.size()) return 0;
    const std::size_t k = std::min(static_cast<std::size_t>(n), m->file.size() - m->at);
    std::memcpy(out, m->file.data() + m->at, k);
    m->at += k;
    return static_cast<tmsize_t>(k);
  }
  static tmsize_t write(thandle_t, void*, tmsize_t) { return 0; }
  static toff_t seek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(h);
    const std::uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->file.size() : 0;
    m->at = base + offset;  // wraps for a negative offset, as libtiff means it
    return m->at;
  }
  static int close(thandle_t) { return 0; }
  static toff_t size(thandle_t h) { return static_cast<Memory*>(h)->file.size(); }
  static int map(thandle_t h, void** base, toff_t* size) {
    auto* m = static_cast<Memory*>(h);
    *base = const_cast<std::uint8_t*>(m->file.data());  // libtiff only reads a mapped file
    *size = m->file.size();
    return 1;
  }
  static void unmap(thandle_t, void*, toff_t) {}
};

// libtiff's messages go nowhere: a file that fails says so through the load's result.
int silent(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

Tiff open_tiff(Memory& memory) {
  if (tiff_api() == nullptr) return nullptr;  // the library is missing: no file can be read
  // Messages from before a file's own handlers take over would go to stderr.
  static const bool quiet = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)quiet;
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), silent, nullptr);
  return Tiff(TIFFClientOpenExt("picture", "r", &memory, Memory::read, Memory::write, Memory::seek,
                                Memory::close, Memory::size, Memory::map, Memory::unmap,
                                options.get()));
}

// The first page's structure, as its tags give it.
struct Page {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 1;
  std::uint16_t samples = 1;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  bool tiled = false;
  std::uint32_t band_rows = 1;  // rows per strip, or per tile
  std::uint32_t tile_width = 0;
};

bool read_page(TIFF* t, Page& p) {
  if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width) != 1 ||
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height) != 1 || p.width < 1 || p.height < 1) {
    return false;
  }
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &p.orientation);
  if (p.orientation < 1 || p.orientation > 8) p.orientation = ORIENTATION_TOPLEFT;
  p.tiled = TIFFIsTiled(t) != 0;
  if (p.tiled) {
    std::uint32_t tile_height = 0;
    if (TIFFGetField(t, TIFFTAG_TILEWIDTH, &p.tile_width) != 1 ||
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tile_height) != 1 || p.tile_width < 1 ||
        tile_height < 1) {
      return false;
    }
    p.band_rows = tile_height;
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &p.band_rows);
    p.band_rows = std::clamp<std::uint32_t>(p.band_rows, 1, p.height);
  }
  return p.samples >= 1;
}

// How the samples of this page are converted here; false when libtiff's own conversion is
// to do it (other colour models, samples of other kinds).
bool own_layout(TIFF* t, const Page& p, SampleLayout& l, std::array<img::Pixel, 256>& palette) {
  std::uint16_t format = SAMPLEFORMAT_UINT, photometric = 0, compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_IEEEFP) return false;
  l.floating = format == SAMPLEFORMAT_IEEEFP;
  if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
    photometric = p.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;  // as libtiff guesses
  }
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
      l.colours = Colours::kGrey;
      break;
    case PHOTOMETRIC_MINISWHITE:
      l.colours = Colours::kGreyInverted;
      break;
    case PHOTOMETRIC_RGB:
      l.colours = Colours::kRgb;
      break;
    case PHOTOMETRIC_YCBCR:
      // The JPEG codec turns YCbCr into RGB itself; other YCbCr files go to libtiff.
      if (compression != COMPRESSION_JPEG ||
          TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) {
        return false;
      }
      l.colours = Colours::kRgb;
      break;
    case PHOTOMETRIC_PALETTE: {
      std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
      if (p.bits > 8 || TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue) != 1) return false;
      palette = tiff::palette_colours(red, green, blue, 1 << p.bits);
      l.colours = Colours::kPalette;
      break;
    }
    case PHOTOMETRIC_SEPARATED: {
      std::uint16_t inks = INKSET_CMYK;
      TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inks);
      if (inks != INKSET_CMYK) return false;
      l.colours = Colours::kCmyk;
      break;
    }
    default:
      return false;
  }
  l.bits = p.bits;
  l.samples = p.samples;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1 && extra != nullptr) {
    for (int i = 0; i < extra_count; ++i) {
      if (extra[i] != EXTRASAMPLE_ASSOCALPHA && extra[i] != EXTRASAMPLE_UNASSALPHA) continue;
      l.alpha = tiff::colour_samples(l.colours) + i;
      l.premultiplied = extra[i] == EXTRASAMPLE_ASSOCALPHA;
      break;
    }
  } else if (l.colours == Colours::kRgb && p.samples == 4) {
    l.alpha = 3;  // RGB with a fourth sample that says nothing: alpha, as libtiff takes it
    l.premultiplied = true;
  }
  // Separate planes are put together a pixel at a time, whole bytes a sample; tiles side by
  // side, whole bytes a tile row.
  if (p.planar == PLANARCONFIG_SEPARATE && l.bits % 8 != 0) return false;
  const int plane_samples = p.planar == PLANARCONFIG_SEPARATE ? 1 : l.samples;
  if (p.tiled && std::uint64_t{p.tile_width} * l.bits * plane_samples % 8 != 0) return false;
  return tiff::supported(l);
}

enum class Read { kDone, kDamaged, kTooLarge };

// Memory for `count` values that is not zeroed (a large block costs nothing until written);
// false when it is beyond the band limit or cannot be had.
template <class T>
bool make_buffer(std::unique_ptr<T[]>& buffer, std::uint64_t count) {
  if (count > kLargestBand / sizeof(T)) return false;
  buffer.reset(new (std::nothrow) T[static_cast<std::size_t>(count)]);
  return buffer != nullptr;
}

// The samples of one pixel row, put together from the planes (one plane when contiguous):
// strips row by row where they are contiguous, otherwise a band at a time (a strip of each
// plane, or a row of tiles), converted here.
class SampleRows {
 public:
  SampleRows(TIFF* t, const Page& p) : t_(t), p_(p) {}

  Read start() {
    const std::uint64_t row_bits = std::uint64_t{p_.width} * p_.bits * planar_samples();
    scanline_ = (row_bits + 7) / 8;
    planes_ = p_.planar == PLANARCONFIG_SEPARATE ? p_.samples : 1;
    if (by_scanline()) {
      // libtiff writes a whole scanline of its own reckoning.
      const std::uint64_t theirs = static_cast<std::uint64_t>(TIFFScanlineSize64(t_));
      return make_buffer(row_, std::max(scanline_, theirs)) ? Read::kDone : Read::kTooLarge;
    }
    if (p_.tiled) {
      tiles_across_ = (p_.width + p_.tile_width - 1) / p_.tile_width;
      tile_row_ = static_cast<std::uint64_t>(TIFFTileRowSize64(t_));
      const std::uint64_t tile = static_cast<std::uint64_t>(TIFFTileSize64(t_));
      if (tile_row_ * 8 < std::uint64_t{p_.tile_width} * p_.bits * planar_samples() ||
          tile < tile_row_ * p_.band_rows) {
        return Read::kDamaged;  // tiles smaller than their pixels
      }
      if (!make_buffer(tile_, tile)) return Read::kTooLarge;
      band_stride_ = tile_row_ * tiles_across_;
    } else {
      band_stride_ = scanline_;
    }
    if (band_stride_ > kLargestBand / p_.band_rows / planes_ ||
        !make_buffer(band_, band_stride_ * p_.band_rows * planes_) ||
        (planes_ > 1 && !make_buffer(row_, std::uint64_t{p_.width} * p_.samples * (p_.bits / 8)))) {
      return Read::kTooLarge;
    }
    return Read::kDone;
  }

  // Row y's samples, the rows asked for in order; nullptr when libtiff fails.
  const std::uint8_t* row(std::uint32_t y) {
    if (by_scanline()) return TIFFReadScanline(t_, row_.get(), y, 0) < 0 ? nullptr : row_.get();
    if (y % p_.band_rows == 0 && !read_band(y)) return nullptr;
    const std::uint8_t* in_band = band_.get() + (y % p_.band_rows) * band_stride_;
    if (planes_ == 1) return in_band;
    interleave(in_band);
    return row_.get();
  }

 private:
  int planar_samples() const { return p_.planar == PLANARCONFIG_SEPARATE ? 1 : p_.samples; }
  bool by_scanline() const { return !p_.tiled && p_.planar == PLANARCONFIG_CONTIG; }

  bool read_band(std::uint32_t y) {
    const std::uint32_t rows = std::min(p_.band_rows, p_.height - y);
    for (int plane = 0; plane < planes_; ++plane) {
      std::uint8_t* out =
          band_.get() + static_cast<std::size_t>(plane) * band_stride_ * p_.band_rows;
      const auto sample = static_cast<std::uint16_t>(plane);
      if (!p_.tiled) {
        const tmsize_t want = static_cast<tmsize_t>(scanline_ * rows);
        if (TIFFReadEncodedStrip(t_, TIFFComputeStrip(t_, y, sample), out, want) < want) {
          return false;
        }
        continue;
      }
      for (std::uint32_t across = 0; across < tiles_across_; ++across) {
        if (TIFFReadTile(t_, tile_.get(), across * p_.tile_width, y, 0, sample) < 0) return false;
        for (std::uint32_t r = 0; r < rows; ++r) {
          std::memcpy(out + r * band_stride_ + across * tile_row_, tile_.get() + r * tile_row_,
                      tile_row_);
        }
      }
    }
    return true;
  }

  // One row of each plane into pixels of every sample together.
  void interleave(const std::uint8_t* first_plane) {
    const std::size_t bytes = p_.bits / 8;
    const std::size_t plane_step = band_stride_ * p_.band_rows;
    const std::size_t pixel = bytes * static_cast<std::size_t>(p_.samples);
    for (int plane = 0; plane < planes_; ++plane) {
      const std::uint8_t* in = first_plane + static_cast<std::size_t>(plane) * plane_step;
      std::uint8_t* out = row_.get() + static_cast<std::size_t>(plane) * bytes;
      for (std::uint32_t x = 0; x < p_.width; ++x, in += bytes, out += pixel) {
        std::memcpy(out, in, bytes);
      }
    }
  }

  TIFF* t_;
  const Page& p_;
  std::uint64_t scanline_ = 0;
  int planes_ = 1;
  std::uint32_t tiles_across_ = 0;
  std::uint64_t tile_row_ = 0;
  std::uint64_t band_stride_ = 0;
  std::unique_ptr<std::uint8_t[]> row_;
  std::unique_ptr<std::uint8_t[]> tile_;
  std::unique_ptr<std::uint8_t[]> band_;
};

Read read_samples(TIFF* t, const Page& p, const SampleLayout& l,
                  const std::array<img::Pixel, 256>& palette, const ColourTransform* inks,
                  RowSink& sink) {
  SampleRows rows(t, p);
  const Read started = rows.start();
  if (started != Read::kDone) return started;
  const auto width = static_cast<std::int32_t>(p.width);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::uint8_t* samples = rows.row(y);
    if (samples == nullptr) return Read::kDamaged;
    tiff::convert_row(l, samples, width, palette, sink.row(static_cast<std::int32_t>(y)), inks);
    sink.put();
  }
  return Read::kDone;
}

// Colour models the samples path leaves to libtiff (YCbCr without JPEG, CIE L*a*b*, ...):
// its RGBA rows, a band of strips or tiles at a time, in the page's stored orientation.
// Alpha there comes multiplied in already, which is the colour over black.
Read read_rgba(TIFF* t, const Page& p, RowSink& sink) {
  char message[1024];
  if (TIFFRGBAImageOK(t, message) != 1) return Read::kDamaged;
  TIFFRGBAImage image{};
  if (TIFFRGBAImageBegin(&image, t, 1, message) != 1) return Read::kDamaged;
  const std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&image,
                                                                     tiff_api()->TIFFRGBAImageEnd);
  image.req_orientation = image.orientation;  // as stored: turned upright afterwards
  std::unique_ptr<std::uint32_t[]> raster;
  if (!make_buffer(raster, std::uint64_t{p.band_rows} * p.width)) return Read::kTooLarge;
  for (std::uint32_t y = 0; y < p.height; y += p.band_rows) {
    const std::uint32_t rows = std::min(p.band_rows, p.height - y);
    image.row_offset = static_cast<int>(y);
    image.col_offset = 0;
    if (TIFFRGBAImageGet(&image, raster.get(), p.width, rows) != 1) return Read::kDamaged;
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t* in = raster.get() + std::size_t{r} * p.width;
      img::Pixel* out = sink.row(static_cast<std::int32_t>(y + r));
      for (std::uint32_t x = 0; x < p.width; ++x) {
        out[x] = (TIFFGetR(in[x]) << 16) | (TIFFGetG(in[x]) << 8) | TIFFGetB(in[x]);
      }
      sink.put();
    }
  }
  return Read::kDone;
}

// The strips or tiles of a file share none of its bytes: data counted over and over (strips
// that all point at the same bytes) is no picture, and would let a few bytes claim any number
// of rows to read.
bool data_within_file(TIFF* t, std::uint64_t file_size) {
  const bool tiled = TIFFIsTiled(t) != 0;
  std::uint64_t* counts = nullptr;
  if (TIFFGetField(t, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 ||
      counts == nullptr) {
    return false;
  }
  const std::uint32_t n = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < n && total <= file_size; ++i) total += counts[i];
  return total <= file_size;
}

std::vector<std::uint8_t> icc_profile(TIFF* t) {
  std::uint32_t count = 0;
  void* data = nullptr;
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &count, &data) != 1 || data == nullptr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return {bytes, bytes + count};
}

LoadResult too_large() {
  return {platform::Status::kSizeTooLarge, false, false};
}

}  // namespace

LoadResult read_tiff(std::span<const std::uint8_t> file, img::ImageStore& store) {
  Memory memory{file};
  const Tiff t = open_tiff(memory);
  Page page;
  if (!t || !read_page(t.get(), page)) return damaged();
  if (page.width > INT32_MAX || page.height > INT32_MAX) return too_large();
  const auto width = static_cast<std::int32_t>(page.width);
  const auto height = static_cast<std::int32_t>(page.height);
  const StoredSize size = stored_size(store, width, height, page.orientation >= 5);
  if (!size.fits) return too_large();
  if (!data_within_file(t.get(), file.size())) return damaged();
  RowSink sink(store, scratch_plane(store), width, height, size);
  if (!sink.ok()) return too_large();

  SampleLayout layout;
  std::array<img::Pixel, 256> palette{};
  const bool own = own_layout(t.get(), page, layout, palette);
  // A CMYK page with a CMYK profile goes through it while its samples are at hand; the
  // loader leaves such a profile alone.
  std::vector<std::uint8_t> profile = icc_profile(t.get());
  std::shared_ptr<const ColourTransform> inks;
  ProfilePixels kind{};
  if (own && layout.colours == tiff::Colours::kCmyk && store.manage_colour &&
      profile_pixels(profile, kind) && kind == ProfilePixels::kCmyk) {
    inks = transform_to_srgb(profile, ProfilePixels::kCmyk);
  }
  const Read read = own ? read_samples(t.get(), page, layout, palette, inks.get(), sink)
                        : read_rgba(t.get(), page, sink);
  if (read == Read::kTooLarge) return too_large();
  if (read == Read::kDamaged) return damaged();
  sink.finish();
  LoadResult result = take_scratch(store, size.width, size.height);
  note_reduction(result, width, height, size);
  const platform::Status turned = img::orient_picture(store, page.orientation);
  if (turned != platform::Status::kNone) result.message = turned;
  result.profile = std::move(profile);
  result.first_frame_only = TIFFNumberOfDirectories(t.get()) > 1;
  return result;
}

bool measure_tiff(std::span<const std::uint8_t> file, HeaderSize& size) {
  Memory memory{file};
  const Tiff t = open_tiff(memory);
  Page page;
  if (!t || !read_page(t.get(), page) || page.width > INT32_MAX || page.height > INT32_MAX) {
    return false;
  }
  size.width = static_cast<std::int32_t>(page.width);
  size.height = static_cast<std::int32_t>(page.height);
  size.turns = page.orientation >= 5;
  return true;
}

}  // namespace formats
