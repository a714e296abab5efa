// Fuzz target: any bytes through the loader (every format of the table shares the entry)
// into a small image store. Each input is loaded twice by one decoder, so the second load
// also runs on the tables the first one left behind; the second reduces any picture larger
// than 16 x 16 to fit, as a larger picture is reduced to fit the store. A JPEG file's first
// load is also made on two threads, which must give the same; an animation then plays a few
// frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/animation.h"
#include "formats/exif.h"
#include "formats/loader.h"
#include "fuzz_support.h"

namespace fuzz {
namespace {

// Both stores' planes start alike, so that what a load leaves as it was compares too.
void clear_plane(const img::ImageStore& store) {
  std::memset(store.working_memory.data(), 0x5A, store.working_memory.size());
}

img::ImageStore* two_thread_store() {
  static img::ImageStore* store = [] {
    auto* s = new img::ImageStore;
    std::string error;
    if (!s->allocate(256, 256, error)) __builtin_trap();
    return s;
  }();
  return store;
}

// A JPEG file loaded by a fresh decoder on two threads into a store like `one`'s, against the
// load `got` of a fresh one on one thread into `one`: the same outcome and picture.
bool same_on_two_threads(std::span<const std::uint8_t> file, const img::ImageStore& one,
                         const formats::LoadResult& got) {
  img::ImageStore* store = two_thread_store();
  store->width = 3;
  store->height = 2;
  store->fit_width = store->fit_height = 0;
  const auto decoder = std::make_unique<formats::JpegDecoder>();
  decoder->set_threads(2);
  const formats::LoadResult r = formats::load_picture_bytes(file, *store, *decoder);
  if (r.message != got.message || r.fault != got.fault || store->width != one.width ||
      store->height != one.height || r.picture_touched != got.picture_touched) {
    return false;
  }
  if (!r.picture_touched) return true;
  for (std::int32_t y = 0; y < one.height; ++y) {
    for (std::int32_t x = 0; x < one.width; ++x) {
      if (store->working().at(x, y) != one.working().at(x, y)) return false;
    }
  }
  return true;
}

// An animation plays its first frames, reduced into the 16 x 16 box, and steps back to its
// first: every frame placed within the box, every frame it claims reachable or refused.
bool animation_plays(std::span<const std::uint8_t> file, img::ImageStore& store) {
  const std::unique_ptr<formats::Animation> a = formats::open_animation(file);
  if (!a) return true;
  if (a->frame_count() < 2 || a->width() < 1 || a->height() < 1) return false;
  // Every frame of a large canvas costs the whole canvas, within the program's bounds but past
  // the fuzzer's second: its first frame was loaded above, and smaller canvases play.
  constexpr std::int64_t kLargestPlayed = std::int64_t{1} << 22;
  if (std::int64_t{a->width()} * a->height() > kLargestPlayed) return true;
  for (int i = 0; i < 8 && a->advance(); ++i) {
    if (a->shown() != i || a->delay_ms() <= 10) return false;
    if (formats::place_canvas(*a, store) == platform::Status::kFileLoaded &&
        (store.width > 16 || store.height > 16 || store.width < 1 || store.height < 1)) {
      return false;
    }
  }
  return !a->seek(0) || a->shown() == 0;
}

}  // namespace

// Returns true when the load behaved: a known message, a size inside the store, a picture
// left as it was when the file was unrecognised, or damaged before the reader began to
// replace it (a BMP cut short shows the rows it holds), and a fault with the decode error (or
// a damaged picture) only.
bool loader_input(const std::uint8_t* data, std::size_t size) {
  static img::ImageStore* store = [] {
    auto* s = new img::ImageStore;
    std::string error;
    if (!s->allocate(256, 256, error)) __builtin_trap();
    return s;
  }();
  const auto decoder = std::make_unique<formats::JpegDecoder>();
  decoder->set_threads(1);
  const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  if (jpeg) {
    clear_plane(*store);
    clear_plane(*two_thread_store());
  }
  for (int pass = 0; pass < 2; ++pass) {
    store->width = 3;
    store->height = 2;
    store->fit_width = store->fit_height = pass == 1 ? 16 : 0;
    const formats::LoadResult r =
        formats::load_picture_bytes(std::span(data, size), *store, *decoder);
    switch (r.message) {
      case platform::Status::kUnrecognizedFile:
        if (r.picture_touched) return false;
        [[fallthrough]];
      case platform::Status::kPictureDamaged:
        if (!r.picture_touched && (store->width != 3 || store->height != 2 || r.name_taken)) {
          return false;
        }
        break;
      case platform::Status::kJpegDecodeError:
      case platform::Status::kSizeTooLarge:
      case platform::Status::kFileLoaded:
        break;
      default:
        return false;
    }
    if (store->width > store->maxh || store->height > store->maxv) return false;
    if (pass == 0 && jpeg && !same_on_two_threads(std::span(data, size), *store, r)) return false;
    const std::int32_t box = pass == 1 ? 16 : store->maxh;
    if (r.reduced() && (store->width > box || store->height > box || r.whole())) return false;
    // Every JPEG refusal says which check refused the file; a damaged picture may say what
    // was damaged; nothing else gives a fault.
    const bool refused = r.message == platform::Status::kJpegDecodeError;
    const bool damaged = r.message == platform::Status::kPictureDamaged;
    if (refused && r.fault == formats::LoadFault::kNone) return false;
    if (!refused && !damaged && r.fault != formats::LoadFault::kNone) return false;
    // The Exif block a save would write: never longer, upright, and the same when written
    // again.
    if (!r.exif.empty()) {
      const std::vector<std::uint8_t> saved = formats::exif_for_saving(r.exif, 640, 480, true);
      if (!saved.empty() &&
          (saved.size() > r.exif.size() || formats::exif_orientation(saved) != 1 ||
           formats::exif_for_saving(saved, 640, 480, true) != saved)) {
        return false;
      }
    }
  }
  return animation_plays(std::span(data, size), *store);
}

}  // namespace fuzz
