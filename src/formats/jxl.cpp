#include "formats/jxl.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "formats/lazy_library.h"
#include "formats/row_sink.h"
#include "formats/scratch.h"

namespace formats {
namespace {

// The libraries' functions this reader calls, through tables filled when the first file of
// the format is read (see formats/lazy_library.h).
#define JXL_FUNCTIONS(X)                \
  X(JxlDecoderCreate)                   \
  X(JxlDecoderDestroy)                  \
  X(JxlDecoderGetBasicInfo)             \
  X(JxlDecoderGetColorAsEncodedProfile) \
  X(JxlDecoderGetColorAsICCProfile)     \
  X(JxlDecoderGetICCProfileSize)        \
  X(JxlDecoderProcessInput)             \
  X(JxlDecoderSetImageOutBuffer)        \
  X(JxlDecoderSetImageOutCallback)      \
  X(JxlDecoderSetInput)                 \
  X(JxlDecoderSetParallelRunner)        \
  X(JxlDecoderSetPreferredColorProfile) \
  X(JxlDecoderSubscribeEvents)
#define JXL_RUNNER_CALLS(X)                         \
  X(JxlThreadParallelRunnerCreate)                  \
  X(JxlThreadParallelRunnerDefaultNumWorkerThreads) \
  X(JxlThreadParallelRunnerDestroy)
// The runner itself is handed to the decoder, never called here.
#define JXL_RUNNER_FUNCTIONS(X) JXL_RUNNER_CALLS(X) X(JxlThreadParallelRunner)
VELDRAN_LAZY_API(JxlApi, jxl_api, VELDRAN_SONAME_LIBJXL, JXL_FUNCTIONS)
VELDRAN_LAZY_API(JxlRunnerApi, jxl_runner_api, VELDRAN_SONAME_LIBJXL_THREADS, JXL_RUNNER_FUNCTIONS)
#define JXL_FORWARD(f) VELDRAN_LAZY_FORWARD(jxl_api, f)
#define JXL_RUNNER_FORWARD(f) VELDRAN_LAZY_FORWARD(jxl_runner_api, f)
JXL_FUNCTIONS(JXL_FORWARD)
JXL_RUNNER_CALLS(JXL_RUNNER_FORWARD)

// An ICC profile larger than this is no profile a file would carry.
constexpr std::size_t kLargestProfile = std::size_t{16} << 20;

struct DecoderDestroy {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct RunnerDestroy {
  void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};
using Decoder = std::unique_ptr<JxlDecoder, DecoderDestroy>;

// A decoder over the whole file, reporting `events`.
Decoder open_decoder(std::span<const std::uint8_t> file, int events) {
  if (jxl_api() == nullptr) return nullptr;  // the library is missing: no file can be read
  Decoder d(JxlDecoderCreate(nullptr));
  if (!d || JxlDecoderSubscribeEvents(d.get(), events) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(d.get(), file.data(), file.size()) != JXL_DEC_SUCCESS) {
    return nullptr;
  }
  // The input is not closed: a file cut short then asks for more, which is damage here, where
  // a closed input would make libjxl print its complaint.
  return d;
}

// RGBA bytes into pixel words; `out` may be the bytes themselves. Colours premultiplied by
// their alpha already are the colour over black.
void rgba_to_pixels(const std::uint8_t* rgba, img::Pixel* out, std::int32_t count,
                    bool premultiplied) {
  if (!premultiplied) {
    rgba_row_over_black(rgba, out, count);
    return;
  }
  for (std::int32_t x = 0; x < count; ++x, rgba += 4) {
    out[x] = img::make_pixel(rgba[0], rgba[1], rgba[2]);
  }
}

// Where the pixels of a picture reduced to fit go. libjxl hands them as pieces of rows,
// group by group and on several threads at once: each row is gathered until it is whole,
// then the rows go to the sink in order, so only the rows of the groups under way are held.
class ReducedOutput {
 public:
  ReducedOutput(RowSink& sink, std::int32_t width, std::int32_t height, bool premultiplied)
      : sink_(sink), width_(width), height_(height), premultiplied_(premultiplied) {
    try {
      pending_.resize(static_cast<std::size_t>(height));
      filled_.assign(static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
  }

  static void take(void* self, std::size_t x, std::size_t y, std::size_t n, const void* pixels) {
    static_cast<ReducedOutput*>(self)->place(x, y, n, static_cast<const std::uint8_t*>(pixels));
  }

  // Every row arrived whole and went to the sink.
  bool complete() const { return !failed_ && next_ == height_; }

 private:
  void place(std::size_t x, std::size_t y, std::size_t n, const std::uint8_t* rgba) {
    const auto w = static_cast<std::size_t>(width_);
    const std::lock_guard lock(mutex_);
    if (failed_ || y >= static_cast<std::size_t>(height_) || x >= w || n > w - x) {
      failed_ = true;
      return;
    }
    std::unique_ptr<img::Pixel[]>& held = pending_[y];
    if (!held) held.reset(new (std::nothrow) img::Pixel[w]);
    if (!held) {
      failed_ = true;
      return;
    }
    rgba_to_pixels(rgba, held.get() + x, static_cast<std::int32_t>(n), premultiplied_);
    filled_[y] += static_cast<std::int32_t>(n);
    while (next_ < height_ && filled_[static_cast<std::size_t>(next_)] >= width_) {
      sink_.put(pending_[static_cast<std::size_t>(next_)].get());
      pending_[static_cast<std::size_t>(next_)].reset();
      ++next_;
    }
  }

  RowSink& sink_;
  const std::int32_t width_;
  const std::int32_t height_;
  const bool premultiplied_;
  bool failed_ = false;
  std::mutex mutex_;
  std::vector<std::unique_ptr<img::Pixel[]>> pending_;  // rows begun, not yet handed on
  std::vector<std::int32_t> filled_;                    // pixels of each row arrived
  std::int32_t next_ = 0;                               // the next row for the sink
};

JxlColorEncoding srgb(bool grey) {
  JxlColorEncoding e{};
  e.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
  e.white_point = JXL_WHITE_POINT_D65;
  e.primaries = JXL_PRIMARIES_SRGB;
  e.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
  e.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
  return e;
}

bool is_srgb(const JxlColorEncoding& e) {
  return (e.color_space == JXL_COLOR_SPACE_GRAY ||
          (e.color_space == JXL_COLOR_SPACE_RGB && e.primaries == JXL_PRIMARIES_SRGB)) &&
         e.white_point == JXL_WHITE_POINT_D65 && e.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The colours the pixels come in. A picture kept in the format's own colour space is asked
// for in sRGB; one kept in the file's encoding comes as it is, with that encoding's ICC
// profile unless it is sRGB. False when libjxl refuses.
bool choose_colours(JxlDecoder* d, const JxlBasicInfo& info, std::vector<std::uint8_t>& profile) {
  if (info.uses_original_profile == JXL_FALSE) {
    const JxlColorEncoding wanted = srgb(info.num_color_channels == 1);
    return JxlDecoderSetPreferredColorProfile(d, &wanted) == JXL_DEC_SUCCESS;
  }
  JxlColorEncoding encoding{};
  if (JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
          JXL_DEC_SUCCESS &&
      is_srgb(encoding)) {
    return true;
  }
  std::size_t size = 0;
  if (JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0 || size > kLargestProfile) {
    return true;  // none to give
  }
  profile.resize(size);
  return JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(),
                                        size) == JXL_DEC_SUCCESS;
}

LoadResult too_large() {
  return {platform::Status::kSizeTooLarge, false, false};
}

}  // namespace

LoadResult read_jxl(std::span<const std::uint8_t> file, img::ImageStore& store) {
  const Decoder decoder =
      open_decoder(file, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
  const std::unique_ptr<void, RunnerDestroy> runner(
      jxl_runner_api() == nullptr ? nullptr
                                  : JxlThreadParallelRunnerCreate(
                                        nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
  if (!decoder || !runner ||
      JxlDecoderSetParallelRunner(decoder.get(), jxl_runner_api()->JxlThreadParallelRunner,
                                  runner.get()) != JXL_DEC_SUCCESS) {
    return damaged();
  }
  JxlDecoder* d = decoder.get();
  JxlBasicInfo info{};
  std::int32_t width = 0, height = 0;
  StoredSize size;
  bool premultiplied = false;
  bool in_place = false;  // decoded straight into the scratch plane
  std::optional<RowSink> sink;
  std::optional<ReducedOutput> output;
  LoadResult result{platform::Status::kFileLoaded, true};
  for (;;) {
    switch (JxlDecoderProcessInput(d)) {
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) return damaged();
        // libjxl turns the picture upright, so these are the upright sides.
        if (info.xsize < 1 || info.ysize < 1) return damaged();
        if (info.xsize > INT32_MAX || info.ysize > INT32_MAX ||
            std::int64_t{info.xsize} * info.ysize > kLargestDecodedWhole) {
          return too_large();
        }
        width = static_cast<std::int32_t>(info.xsize);
        height = static_cast<std::int32_t>(info.ysize);
        size = stored_size(store, width, height);
        if (!size.fits) return too_large();
        premultiplied = info.alpha_premultiplied != JXL_FALSE;
        break;
      }
      case JXL_DEC_COLOR_ENCODING:
        if (!choose_colours(d, info, result.profile)) return damaged();
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        if (in_place || output) return damaged();  // the first frame's pixels went elsewhere
        const img::Plane plane = scratch_plane(store);
        if (!size.reduced) {
          // A picture that fits decodes straight into the plane, each row at its place (the
          // rows' stride rounded up to the plane's), and becomes pixel words where it lies.
          const std::size_t stride = static_cast<std::size_t>(plane.stride) * 4;
          const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, stride};
          if (JxlDecoderSetImageOutBuffer(d, &format, plane.px,
                                          stride * static_cast<std::size_t>(height)) !=
              JXL_DEC_SUCCESS) {
            return damaged();
          }
          in_place = true;
          break;
        }
        sink.emplace(store, plane, width, height, size);
        if (!sink->ok()) return too_large();
        output.emplace(*sink, width, height, premultiplied);
        const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (JxlDecoderSetImageOutCallback(d, &format, ReducedOutput::take, &*output) !=
            JXL_DEC_SUCCESS) {
          return damaged();
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE: {
        // The first frame is the picture; an animation's further frames are left unread.
        if (in_place) {
          const img::Plane plane = scratch_plane(store);
          for (std::int32_t y = 0; y < height; ++y) {
            rgba_to_pixels(reinterpret_cast<const std::uint8_t*>(plane.row(y)), plane.row(y), width,
                           premultiplied);
          }
        } else if (!output || !output->complete()) {
          return damaged();
        } else {
          sink->finish();
        }
        const std::vector<std::uint8_t> profile = std::move(result.profile);
        result = take_scratch(store, size.width, size.height);
        result.profile = profile;
        note_reduction(result, width, height, size);
        result.first_frame_only = info.have_animation != JXL_FALSE;
        return result;
      }
      default:  // an error, the file ending early, or no frame at all
        return damaged();
    }
  }
}

bool measure_jxl(std::span<const std::uint8_t> file, HeaderSize& size) {
  const Decoder decoder = open_decoder(file, JXL_DEC_BASIC_INFO);
  JxlBasicInfo info{};
  if (!decoder || JxlDecoderProcessInput(decoder.get()) != JXL_DEC_BASIC_INFO ||
      JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS || info.xsize > INT32_MAX ||
      info.ysize > INT32_MAX) {
    return false;
  }
  size.width = static_cast<std::int32_t>(info.xsize);
  size.height = static_cast<std::int32_t>(info.ysize);
  size.turns = false;  // the upright picture's sides already
  return size.width > 0 && size.height > 0;
}

}  // namespace formats
