#include "formats/heif.h"

#include <libheif/heif.h>

#include <memory>

#include "formats/heif_boxes.h"
#include "formats/lazy_library.h"
#include "formats/row_sink.h"
#include "formats/scratch.h"

namespace formats {
namespace {

// The library's functions this reader calls, through a table filled when the first file of
// the format is read (see formats/lazy_library.h).
#define HEIF_FUNCTIONS(X)                         \
  X(heif_context_alloc)                           \
  X(heif_context_free)                            \
  X(heif_context_get_number_of_top_level_images)  \
  X(heif_context_get_primary_image_handle)        \
  X(heif_context_read_from_memory_without_copy)   \
  X(heif_context_set_maximum_image_size_limit)    \
  X(heif_decode_image)                            \
  X(heif_decoding_options_alloc)                  \
  X(heif_decoding_options_free)                   \
  X(heif_image_get_bits_per_pixel_range)          \
  X(heif_image_get_height)                        \
  X(heif_image_get_plane_readonly)                \
  X(heif_image_get_width)                         \
  X(heif_image_handle_get_color_profile_type)     \
  X(heif_image_handle_get_height)                 \
  X(heif_image_handle_get_luma_bits_per_pixel)    \
  X(heif_image_handle_get_raw_color_profile)      \
  X(heif_image_handle_get_raw_color_profile_size) \
  X(heif_image_handle_get_width)                  \
  X(heif_image_handle_has_alpha_channel)          \
  X(heif_image_handle_is_premultiplied_alpha)     \
  X(heif_image_handle_release)                    \
  X(heif_image_release)
VELDRAN_LAZY_API(HeifApi, heif_api, VELDRAN_SONAME_LIBHEIF, HEIF_FUNCTIONS)
#define HEIF_FUNCTIONS_FORWARD(f) VELDRAN_LAZY_FORWARD(heif_api, f)
HEIF_FUNCTIONS(HEIF_FUNCTIONS_FORWARD)

// libheif's own limit on each side, checked as it reads the boxes.
constexpr int kLongestSide = 1 << 20;

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
  void operator()(const heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
  void operator()(const heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;

// The file's boxes read (nothing decoded yet) and its primary picture's handle; a null
// handle when libheif refuses the file.
Handle open_primary(std::span<const std::uint8_t> file, Context& context) {
  if (heif_api() == nullptr) return nullptr;  // the library is missing: no file can be read
  context.reset(heif_context_alloc());
  if (!context) return nullptr;
  heif_context_set_maximum_image_size_limit(context.get(), kLongestSide);
  if (heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr)
          .code != heif_error_Ok) {
    return nullptr;
  }
  heif_image_handle* handle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok) {
    return nullptr;
  }
  return Handle(handle);
}

// Samples of more than 8 bits (libheif gives them in 16-bit little-endian words, up to
// `largest`) rounded to 8: v * 255 / largest, never halfway for an odd largest.
std::uint32_t to_8_bits(std::uint32_t v, std::uint32_t largest) {
  return (v * 255 + largest / 2) / largest;
}

// One decoded row into pixel words: `channels` samples a pixel (3, or 4 with alpha), 8-bit
// bytes or 16-bit words. Colours premultiplied by their alpha already are the colour over
// black.
void convert_row(const std::uint8_t* in, img::Pixel* out, std::int32_t width, int channels,
                 int bits, bool premultiplied) {
  if (bits <= 8) {
    if (channels == 4 && !premultiplied) {
      rgba_row_over_black(in, out, width);
      return;
    }
    for (std::int32_t x = 0; x < width; ++x, in += channels) {
      out[x] = img::make_pixel(in[0], in[1], in[2]);
    }
    return;
  }
  const std::uint32_t largest = (std::uint32_t{1} << bits) - 1;
  for (std::int32_t x = 0; x < width; ++x, in += 2 * channels) {
    std::uint32_t s[4] = {0, 0, 0, 255};
    for (int c = 0; c < channels; ++c) {
      s[c] = to_8_bits(std::uint32_t{in[2 * c]} | std::uint32_t{in[2 * c + 1]} << 8, largest);
    }
    out[x] = premultiplied ? img::make_pixel(static_cast<int>(s[0]), static_cast<int>(s[1]),
                                             static_cast<int>(s[2]))
                           : pixel_over_black(s[0], s[1], s[2], s[3]);
  }
}

// The ICC profile of the primary picture; nothing for one described by colour numbers
// (libheif's conversion to RGB has applied those) or none at all.
std::vector<std::uint8_t> icc_profile(const heif_image_handle* handle) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
  std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
  if (profile.empty() ||
      heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok) {
    return {};
  }
  return profile;
}

}  // namespace

LoadResult read_heif(std::span<const std::uint8_t> file, img::ImageStore& store) {
  Context context;
  const Handle handle = open_primary(file, context);
  if (!handle) return damaged();
  const std::int32_t width = heif_image_handle_get_width(handle.get());
  const std::int32_t height = heif_image_handle_get_height(handle.get());
  if (width < 1 || height < 1) return damaged();
  const StoredSize size = stored_size(store, width, height);
  // The codecs' own headers may announce frames far larger than the size boxes (libheif
  // compares the two only after decoding): those are refused before a decoder allocates them.
  if (!size.fits || std::int64_t{width} * height > kLargestDecodedWhole ||
      check_coded_frames(file, kLargestDecodedWhole) == CodedFrames::kTooLarge) {
    return {platform::Status::kSizeTooLarge, false, false};
  }

  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const int luma_bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
  const int bits = luma_bits > 8 && luma_bits <= 16 ? luma_bits : 8;
  const heif_chroma chroma =
      bits > 8 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
               : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) return damaged();
  options->convert_hdr_to_8bit = 0;
  heif_image* decoded = nullptr;
  if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get()).code !=
      heif_error_Ok) {
    return damaged();
  }
  const std::unique_ptr<heif_image, ImageRelease> image(decoded);
  int stride = 0;
  const std::uint8_t* samples =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  // The decoded picture is what the handle promised, or the file is not what it says.
  if (samples == nullptr || heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
      heif_image_get_height(image.get(), heif_channel_interleaved) != height ||
      heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != bits) {
    return damaged();
  }

  RowSink sink(store, store.working(), width, height, size);
  if (!sink.ok()) return {platform::Status::kSizeTooLarge, false, false};
  const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
  for (std::int32_t y = 0; y < height; ++y) {
    convert_row(samples + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                sink.row(y), width, alpha ? 4 : 3, bits, premultiplied);
    sink.put();
  }
  sink.finish();
  store.width = size.width;
  store.height = size.height;
  LoadResult result{platform::Status::kFileLoaded, true};
  note_reduction(result, width, height, size);
  result.first_frame_only = heif_context_get_number_of_top_level_images(context.get()) > 1;
  result.profile = icc_profile(handle.get());
  return result;
}

bool measure_heif(std::span<const std::uint8_t> file, HeaderSize& size) {
  Context context;
  const Handle handle = open_primary(file, context);
  if (!handle) return false;
  size.width = heif_image_handle_get_width(handle.get());
  size.height = heif_image_handle_get_height(handle.get());
  size.turns = false;  // the size is the upright picture's already
  return size.width > 0 && size.height > 0;
}

}  // namespace formats
