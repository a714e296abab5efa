/*
 * Reads WebP files into the store's scratch plane and writes them through libwebp. read_webp sizes
 * the picture, then takes one of three paths: an animation's first frame, composed by libwebp's
 * animation decoder and streamed through a RowSink that reduces it when needed; a still picture
 * too large for the store, scaled by libwebp while decoding; or a still picture decoded at full
 * size into the plane. Each path leaves RGBA bytes that become pixel words over black, and the
 * scratch becomes the result with any embedded ICC profile. save_webp imports the picture into a
 * WebPPicture and streams the encoder's output into a SafeSave, committed only after encoding
 * succeeds.
 */
#include "formats/webp.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/row_sink.h"
#include "formats/scratch.h"

namespace formats {
namespace {

// The largest animation canvas (in pixels, 4 bytes each) reduced to fit the store.
constexpr std::int64_t kLargestCanvas = std::int64_t{1} << 24;

// Lets unique_ptr release the decoder through libwebp's own delete function.
struct AnimationDelete {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// The first frame of an animation, composed on the canvas by libwebp's own buffer; `frames`
// receives how many the file holds.
bool read_first_frame(std::span<const std::uint8_t> file, RowSink& sink, std::int32_t width,
                      std::int32_t height, std::uint32_t& frames) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return false;
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{file.data(), file.size()};
  const std::unique_ptr<WebPAnimDecoder, AnimationDelete> decoder(
      WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info{};
  // The canvas must match the size WebPGetFeatures reported, because the sink was set up for that
  // size and canvas rows are read width * 4 bytes apart.
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) ||
      info.canvas_width != static_cast<std::uint32_t>(width) ||
      info.canvas_height != static_cast<std::uint32_t>(height)) {
    return false;
  }
  frames = info.frame_count;
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  // The canvas buffer belongs to the decoder and lasts only until the next call or its deletion,
  // so every row is copied out before returning.
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr) {
    return false;
  }
  for (std::int32_t y = 0; y < height; ++y) {
    img::Pixel* out = sink.row(y);
    rgba_row_over_black(canvas + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4,
                        out, width);
    sink.put();
  }
  return true;
}

// A still picture larger than the store, scaled by libwebp as it decodes.
bool decode_scaled(std::span<const std::uint8_t> file, img::Plane plane, const StoredSize& size) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  config.options.use_scaling = 1;
  config.options.scaled_width = size.width;
  config.options.scaled_height = size.height;
  config.output.colorspace = MODE_RGBA;
  // Output goes into the plane's own memory, sized by the fields below, rather than a buffer
  // libwebp allocates.
  config.output.is_external_memory = 1;
  const std::size_t stride = static_cast<std::size_t>(plane.stride) * 4;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(plane.px);
  config.output.u.RGBA.stride = static_cast<int>(stride);
  // Stride in bytes times the scaled height: a plane stride of 1000 pixels and 600 rows give 4000
  // * 600 = 2,400,000 bytes.
  config.output.u.RGBA.size = stride * static_cast<std::size_t>(size.height);
  const bool ok = WebPDecode(file.data(), file.size(), &config) == VP8_STATUS_OK;
  // Called on success and failure alike, releasing whatever libwebp kept in the output buffer.
  WebPFreeDecBuffer(&config.output);
  return ok;
}

struct DemuxDelete {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The ICCP chunk's colour profile. Only an extended file can have one, and its header says so.
std::vector<std::uint8_t> embedded_profile(std::span<const std::uint8_t> file) {
  // Bit 0x20 of the VP8X flags byte (file byte 20) marks an ICC profile; simple VP8 or VP8L files
  // have no VP8X header, so no demuxer is built for them.
  constexpr std::uint8_t kHasProfile = 0x20;
  if (file.size() < 21 || std::memcmp(file.data() + 12, "VP8X", 4) != 0 ||
      (file[20] & kHasProfile) == 0) {
    return {};
  }
  const WebPData data{file.data(), file.size()};
  const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
  WebPChunkIterator chunk{};
  if (!demux || !WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) return {};
  // The chunk's bytes lie in the demuxer's view of `file`; the copy lets the profile outlive the
  // demuxer deleted on return.
  std::vector<std::uint8_t> profile(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  return profile;
}

// The whole picture's result, with the file's profile.
LoadResult loaded(std::span<const std::uint8_t> file, img::ImageStore& store, std::int32_t width,
                  std::int32_t height) {
  LoadResult result = take_scratch(store, width, height);
  result.profile = embedded_profile(file);
  return result;
}

}  // namespace

LoadResult read_webp(std::span<const std::uint8_t> file, img::ImageStore& store) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return damaged();
  const std::int32_t width = features.width;
  const std::int32_t height = features.height;
  if (width < 1 || height < 1) return damaged();
  const StoredSize size = stored_size(store, width, height);
  // A picture the store cannot take even reduced is refused before any decoding.
  if (!size.fits) return {platform::Status::kSizeTooLarge, false, false};

  const img::Plane plane = scratch_plane(store);
  if (features.has_animation) {
    // libwebp composes each frame on a canvas of its own, the whole size of the animation:
    // one larger than the store is reduced only up to a size that canvas may take.
    if (size.reduced && std::int64_t{width} * height > kLargestCanvas) {
      return {platform::Status::kSizeTooLarge, false, false};
    }
    RowSink sink(store, plane, width, height, size);
    std::uint32_t frames = 0;
    if (!sink.ok() || !read_first_frame(file, sink, width, height, frames)) return damaged();
    LoadResult result = loaded(file, store, size.width, size.height);
    note_reduction(result, width, height, size);
    // A file holding a single frame is not flagged.
    result.first_frame_only = frames > 1;
    return result;
  }
  if (size.reduced) {
    if (!decode_scaled(file, plane, size)) return damaged();
    for (std::int32_t y = 0; y < size.height; ++y) {
      // Converted in place: each RGBA pixel occupies the same four bytes as the pixel word written
      // over it.
      rgba_row_over_black(reinterpret_cast<std::uint8_t*>(plane.row(y)), plane.row(y), size.width);
    }
    LoadResult result = loaded(file, store, size.width, size.height);
    note_reduction(result, width, height, size);
    return result;
  }
  // A still picture decodes straight into the plane, then each row turns into pixel words
  // where it lies.
  const std::size_t stride = static_cast<std::size_t>(plane.stride) * 4;
  auto* bytes = reinterpret_cast<std::uint8_t*>(plane.px);
  // Fails, returning nullptr, when decoding fails or the picture does not fit in stride * height
  // bytes.
  if (WebPDecodeRGBAInto(file.data(), file.size(), bytes, stride * static_cast<std::size_t>(height),
                         static_cast<int>(stride)) == nullptr) {
    return damaged();
  }
  for (std::int32_t y = 0; y < height; ++y) {
    rgba_row_over_black(bytes + static_cast<std::size_t>(y) * stride, plane.row(y), width);
  }
  return loaded(file, store, width, height);
}

namespace {

// libwebp's writer callback: returning 1 lets encoding go on, returning 0 makes WebPEncode fail;
// custom_ptr holds the SafeSave set just before encoding.
int write_to_file(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  return static_cast<platform::SafeSave*>(picture->custom_ptr)->write(data, size) ? 1 : 0;
}

struct PictureFree {
  void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};

}  // namespace

platform::Status save_webp(const std::string& path, int depth, img::ConstPicture picture,
                           const SaveExtras& extras,
                           const platform::BeforeReplace& before_replace) {
  if ((depth != 24 && depth != 16 && depth != 8) || picture.empty() ||
      picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION) {
    return platform::Status::kFileNotSaved;
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) return platform::Status::kFileNotSaved;
  // Lossless files take the library's usual effort; lossy ones the quality chosen.
  config.lossless = extras.encode.lossless ? 1 : 0;
  if (!extras.encode.lossless)
    config.quality = static_cast<float>(std::clamp(extras.encode.quality, 1, 100));
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return platform::Status::kFileNotSaved;
  // Lossless encoding works on ARGB; for lossy output the import converts to YUV.
  pic.use_argb = config.lossless;
  pic.width = picture.width;
  pic.height = picture.height;
  // The deleter only calls WebPPictureFree on this stack object, so every return from here on
  // releases what the import allocated.
  const std::unique_ptr<WebPPicture, PictureFree> owned(&pic);
  // Pixel words are read as blue, green and red bytes followed by an ignored fourth; the stride is
  // passed in bytes.
  if (!WebPPictureImportBGRX(&pic, reinterpret_cast<const std::uint8_t*>(picture.plane.px),
                             picture.plane.stride * static_cast<int>(sizeof(img::Pixel)))) {
    return platform::Status::kFileNotSaved;
  }
  platform::SafeSave out(path);
  if (!out.ok()) return platform::Status::kFileNotSaved;
  pic.writer = write_to_file;
  pic.custom_ptr = &out;
  // A failed encode returns before commit; only a complete encode reaches it.
  if (!WebPEncode(&config, &pic)) return platform::Status::kFileNotSaved;
  return out.commit(before_replace);
}

}  // namespace formats
