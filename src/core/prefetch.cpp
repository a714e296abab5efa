#include "core/prefetch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "core/browse.h"
#include "formats/format_table.h"
#include "formats/loader.h"
#include "platform/files.h"

namespace core {

using formats::jpeg::Tables;

namespace {

// Loads write whole pixel words with byte 3 cleared, so a word with byte 3 set is one the
// load left alone: the worker's working image is filled with it before each decode, and the
// scratch plane's first pixel (every load that uses that plane writes it first).
constexpr img::Pixel kUnwritten = 0xFF000000;

// The top-left width x height rectangle of `from` into `to` (both maxh wide).
void copy_rectangle(img::Plane from, img::Plane to, std::int32_t width, std::int32_t height) {
  for (std::int32_t y = 0; y < height; ++y) {
    std::memcpy(to.row(y), from.row(y), static_cast<std::size_t>(width) * sizeof(img::Pixel));
  }
}

// The bytes a picture's pixels take by its header's `size` (the whole store when the header
// does not say or the picture is reduced to fit), twice that when it is turned upright.
std::int64_t pixel_bytes(const std::optional<formats::HeaderSize>& size,
                         const img::ImageStore& store) {
  std::int64_t pixels = std::int64_t{store.maxh} * store.maxv;
  if (size) {
    pixels = std::min(pixels, std::int64_t{size->width} * size->height) * (size->turns ? 2 : 1);
  }
  return pixels * static_cast<std::int64_t>(sizeof(img::Pixel));
}

}  // namespace

struct Prefetcher::Worker {
  std::mutex mutex;
  std::condition_variable wake;  // a request, or the end
  std::condition_variable done;  // a step prepared
  bool stop = false;
  // The step asked for: pending until the thread takes it up, active until it is prepared
  // (or a newer request is).
  bool pending = false;
  bool active = false;
  std::string current;
  bool forward = true;
  bool exact = false;  // `current` itself is to be prepared
  Tables request_tables;
  std::int64_t request_room = INT64_MAX;
  bool request_long_loads = false;

  // The prepared picture, valid while `ready`: no step is being prepared then.
  bool ready = false;
  bool ready_exact = false;
  std::string path;
  platform::FileIdentity identity;
  Tables start_tables;  // the decoder's tables as its decode began
  formats::LoadResult result;
  // What the load wrote, as it would write it in the App's store: in each row y of the
  // working image the pixels before written[y] (a decoder fills whole blocks, a turn leaves
  // the picture as stored beside the turned one), and the scratch_width x scratch_height
  // rectangle of the scratch (processed) plane, 0 x 0 unless the picture was turned upright.
  std::vector<std::int32_t> written;
  std::int32_t written_rows = 0;
  std::int32_t scratch_width = 0;
  std::int32_t scratch_height = 0;
  // The picture was decoded aside: what `written` says goes to the processed plane, and the
  // planes then trade places, as the reader's own load would leave them.
  bool traded = false;

  // The thread alone touches these while a step is being prepared.
  img::ImageStore store;
  formats::JpegDecoder jpeg;
  // The working image's rows from the top that hold kUnwritten wherever `written` says not;
  // the rows below were never touched. Marks are laid only as far as pictures reach, so a
  // small picture costs no more memory here than it takes.
  std::int32_t marked_rows = 0;
  bool marks_lost = false;
  bool below_window = false;  // a failed load may have written anywhere: mark every row again

  std::int32_t rows_to_mark(const std::optional<formats::HeaderSize>& size) const;
  void mark_unwritten(std::int32_t rows);
  bool find_written();
  void give_back();

  std::thread thread;

  void run();
  void prepare(const std::string& from, bool ahead, bool itself, std::int64_t room,
               bool long_loads);
  // While the request for current, forward and exact has not been prepared.
  bool preparing(const std::string& c, bool f, bool e) const {
    return active && current == c && forward == f && exact == e;
  }
};

void Prefetcher::Worker::run() {
  // A preparation the next key is likely to wait for keeps the window's priority: a thread
  // set below it cannot be raised again while the key waits, and on a busy machine it
  // starved (seconds for a 12 MP picture). The other way gives way to the window.
  if (below_window) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return stop || pending; });
    if (stop) return;
    pending = false;
    ready = false;
    const std::string from = current;
    const bool ahead = forward;
    const bool itself = exact;
    const std::int64_t room = request_room;
    const bool long_loads = request_long_loads;
    jpeg.set_tables(request_tables);
    lock.unlock();
    prepare(from, ahead, itself, room, long_loads);
    lock.lock();
    active = pending;
    done.notify_all();
  }
}

// Walks the names as the key would, passing over unrecognised files as it does. The first
// other file is decoded and kept when it loaded whole (or reduced to fit, or as an
// animation's first frame) and the file did not change while it was read.
void Prefetcher::Worker::prepare(const std::string& from, bool ahead, bool itself,
                                 std::int64_t room, bool long_loads) {
  const std::vector<std::string> names =
      itself ? std::vector<std::string>{from} : names_beyond(folder_listing(), from, ahead);
  for (const std::string& name : names) {
    const platform::MappedFile file(name);
    if (!file.ok()) continue;
    const formats::Format* format = formats::format_of(file.bytes());
    if (format == nullptr) continue;
    std::optional<formats::HeaderSize> size(std::in_place);
    if (!format->measure(file.bytes(), *size)) size.reset();
    if (pixel_bytes(size, store) > room &&
        !(long_loads && size && formats::long_load(*format, *size))) {
      // Too large to hold beside the others: its file is read into the system's cache, which
      // costs this process nothing, and the memory of earlier pictures goes back.
      give_back();
      const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
        ::close(fd);
      }
      const std::lock_guard guard(mutex);
      ready = false;
      path = name;
      return;
    }
    const Tables before_tables = jpeg.tables();
    mark_unwritten(rows_to_mark(size));
    // A reader that decodes aside fills the processed plane and trades the planes at the end:
    // the marked plane goes where it writes, to come back as the working image.
    const bool aside = format->decodes_aside;
    if (aside) std::swap(store.working_memory, store.processed_memory);
    const void* marked_plane = (aside ? store.processed() : store.working()).px;
    (aside ? store.working() : store.processed()).at(0, 0) = kUnwritten;
    const formats::LoadResult r = formats::load_picture_bytes(file.bytes(), store, jpeg);
    // The identity is the descriptor's that was read; the file under the name must still be
    // that file, in that state, when the key takes the picture.
    // A picture reduced to fit is kept: the load's result says so to the App as it is taken.
    const bool whole = r.message == platform::Status::kFileLoaded && r.name_taken &&
                       file.intact() && store.working().px == marked_plane && find_written();
    if (!whole) marks_lost = true;  // where a failed load wrote is not known
    platform::FileIdentity now;
    const bool unchanged = platform::file_identity(name, now) && now == file.identity();
    const std::lock_guard guard(mutex);
    ready = whole && unchanged;
    ready_exact = itself;
    path = name;
    identity = file.identity();
    start_tables = before_tables;
    result = r;
    traded = aside;
    // Turning a photograph upright begins by copying it as stored into the scratch plane,
    // starting at the top-left pixel, with byte 3 cleared. Only the JPEG decoder's frame
    // tells that rectangle; a picture decoded aside and turned afterwards is not kept.
    scratch_width = 0;
    scratch_height = 0;
    if (store.processed().at(0, 0) != kUnwritten) {
      scratch_width = jpeg.tables().frame_width;
      scratch_height = jpeg.tables().frame_height;
      ready = ready && !aside && scratch_width <= store.maxh && scratch_height <= store.maxv;
    }
    return;
  }
  // No picture that way: nothing is held for it.
  give_back();
}

// The rows a load of a picture of `size` may write: its height, or its longer side when it is
// turned upright (a turn leaves the picture as stored beside the turned one), and a margin for
// whole blocks; every row when the header does not say or the picture is reduced to fit. A load
// that goes further is caught by `find_written`, so this is a measure of memory, not of
// correctness.
std::int32_t Prefetcher::Worker::rows_to_mark(
    const std::optional<formats::HeaderSize>& size) const {
  if (!size || size->width > store.maxh || size->height > store.maxv || size->height > store.maxh ||
      size->width > store.maxv) {
    return store.maxv;
  }
  constexpr std::int32_t kBlockMargin = 64;
  const std::int32_t rows = size->turns ? std::max(size->width, size->height) : size->height;
  return std::min(store.maxv, rows + kBlockMargin);
}

// Renews the marks where the last load wrote and extends them down to `rows`, rounded on to
// a whole page, so that the pages below the marks stay untouched.
void Prefetcher::Worker::mark_unwritten(std::int32_t rows) {
  const img::Plane plane = store.working();
  if (marks_lost) {
    marked_rows = 0;
    rows = store.maxv;
    marks_lost = false;
  }
  for (std::int32_t y = 0; y < std::min(written_rows, marked_rows); ++y) {
    std::fill(plane.row(y), plane.row(y) + written[static_cast<std::size_t>(y)], kUnwritten);
  }
  const auto page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
  const std::int64_t row_bytes =
      std::int64_t{store.maxh} * static_cast<std::int64_t>(sizeof(img::Pixel));
  while (rows < store.maxv && rows * row_bytes % page != 0) ++rows;
  for (std::int32_t y = marked_rows; y < rows; ++y) {
    std::fill(plane.row(y), plane.row(y) + store.maxh, kUnwritten);
  }
  marked_rows = std::max(marked_rows, rows);
  std::fill(written.begin(), written.end(), 0);
  written_rows = 0;
}

// Gives both planes' pages back: no marks are left.
void Prefetcher::Worker::give_back() {
  store.working_memory.discard();
  store.processed_memory.discard();
  marked_rows = 0;
  marks_lost = false;
  std::fill(written.begin(), written.end(), 0);
  written_rows = 0;
}

// Reads what the load wrote off the working image: in each row a run from the left edge.
// False (the marks then to be renewed everywhere) when a row has anything else, or when the
// load touched the rows that were never marked.
bool Prefetcher::Worker::find_written() {
  const img::Plane plane = store.working();
  if (store.working_memory.touched_from(static_cast<std::size_t>(marked_rows) *
                                        static_cast<std::size_t>(store.maxh) *
                                        sizeof(img::Pixel))) {
    marks_lost = true;
    return false;
  }
  for (std::int32_t y = 0; y < marked_rows; ++y) {
    const img::Pixel* row = plane.row(y);
    std::int32_t n = 0;
    while (n < store.maxh && (row[n] & kUnwritten) == 0) ++n;
    img::Pixel rest = kUnwritten;
    for (std::int32_t x = n; x < store.maxh; ++x) rest &= row[x];
    if (rest != kUnwritten) {
      marks_lost = true;
      return false;
    }
    written[static_cast<std::size_t>(y)] = n;
    if (n > 0) written_rows = y + 1;
  }
  return true;
}

Prefetcher::Prefetcher() = default;

Prefetcher::~Prefetcher() {
  if (!worker_) return;
  {
    const std::lock_guard guard(worker_->mutex);
    worker_->stop = true;
  }
  worker_->wake.notify_one();
  worker_->thread.join();
}

bool Prefetcher::start(std::int32_t maxh, std::int32_t maxv, bool upright, bool reduce_large,
                       bool manage_colour, bool below_window) {
  if (worker_) return true;
  auto w = std::make_unique<Worker>();
  std::string error;
  if (!w->store.allocate(maxh, maxv, error)) return false;
  w->store.reduce_large = reduce_large;
  w->store.manage_colour = manage_colour;
  w->below_window = below_window;
  w->written.assign(static_cast<std::size_t>(maxv), 0);
  w->jpeg.set_upright(upright);
  // The background decode keeps to one core: the other stays with the window.
  w->jpeg.set_threads(1);
  w->thread = std::thread([p = w.get()] { p->run(); });
  worker_ = std::move(w);
  return true;
}

void Prefetcher::request(const std::string& current, bool forward, const Tables& tables,
                         std::int64_t room, bool long_loads) {
  ask(current, forward, false, tables, room, long_loads);
}

void Prefetcher::request_file(const std::string& name, const Tables& tables) {
  if (!worker_) return;
  {
    // Asked again after a stop: the decode under way or done serves.
    const std::lock_guard guard(worker_->mutex);
    const Worker& w = *worker_;
    if (w.exact && w.current == name && same_tables(w.request_tables, tables) &&
        (w.active || (w.ready && w.ready_exact && w.path == name))) {
      return;
    }
  }
  ask(name, true, true, tables, INT64_MAX, false);
}

void Prefetcher::ask(const std::string& current, bool forward, bool exact, const Tables& tables,
                     std::int64_t room, bool long_loads) {
  if (!worker_) return;
  {
    const std::lock_guard guard(worker_->mutex);
    worker_->pending = true;
    worker_->active = true;
    worker_->current = current;
    worker_->forward = forward;
    worker_->exact = exact;
    worker_->request_tables = tables;
    worker_->request_room = room;
    worker_->request_long_loads = long_loads;
  }
  worker_->wake.notify_one();
}

bool Prefetcher::file_settled(const std::string& name) const {
  if (!worker_) return true;
  const std::lock_guard guard(worker_->mutex);
  return !worker_->preparing(name, true, true);
}

std::optional<formats::LoadResult> Prefetcher::take_file(const std::string& name,
                                                         img::ImageStore& store,
                                                         formats::JpegDecoder& jpeg,
                                                         platform::FileIdentity& read) {
  return take_ready(name, true, true, name, store, jpeg, read);
}

std::optional<formats::LoadResult> Prefetcher::take(const std::string& current, bool forward,
                                                    const std::string& name, img::ImageStore& store,
                                                    formats::JpegDecoder& jpeg,
                                                    platform::FileIdentity& read) {
  return take_ready(current, forward, false, name, store, jpeg, read);
}

std::optional<formats::LoadResult> Prefetcher::take_ready(const std::string& current, bool forward,
                                                          bool exact, const std::string& name,
                                                          img::ImageStore& store,
                                                          formats::JpegDecoder& jpeg,
                                                          platform::FileIdentity& read) {
  if (!worker_) return std::nullopt;
  Worker& w = *worker_;
  std::unique_lock lock(w.mutex);
  w.done.wait(lock, [&] { return !w.preparing(current, forward, exact); });
  if (!w.ready || w.ready_exact != exact || w.path != name || w.store.maxh != store.maxh ||
      w.store.maxv != store.maxv) {
    return std::nullopt;
  }
  platform::FileIdentity now;
  if (!platform::file_identity(name, now) || !(now == w.identity)) return std::nullopt;
  if (!same_tables(jpeg.tables(), w.start_tables)) return std::nullopt;
  // Only what the load writes is copied: the rest of each plane keeps what it held, as a load
  // leaves it.
  const img::Plane target = w.traded ? store.processed() : store.working();
  for (std::int32_t y = 0; y < w.written_rows; ++y) {
    std::memcpy(
        target.row(y), w.store.working().row(y),
        static_cast<std::size_t>(w.written[static_cast<std::size_t>(y)]) * sizeof(img::Pixel));
  }
  if (w.traded) std::swap(store.working_memory, store.processed_memory);
  copy_rectangle(w.store.processed(), store.processed(), w.scratch_width, w.scratch_height);
  store.width = w.store.width;
  store.height = w.store.height;
  jpeg.set_tables(w.jpeg.tables());
  w.ready = false;
  read = w.identity;
  return w.result;
}

bool same_tables(const Tables& a, const Tables& b) {
  if (a.quant != b.quant || a.frame_components != b.frame_components ||
      a.frame_width != b.frame_width || a.frame_height != b.frame_height) {
    return false;
  }
  // The codes and lookup structures are built from the counts and the symbols they count
  // alone; what lies past those symbols is never read.
  for (std::size_t i = 0; i < a.huffman.size(); ++i) {
    const auto& x = a.huffman[i];
    const auto& y = b.huffman[i];
    if (x.counts != y.counts || x.symbol_count != y.symbol_count ||
        !std::equal(x.symbols.begin(), x.symbols.begin() + x.symbol_count, y.symbols.begin())) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.components.size(); ++i) {
    const auto& x = a.components[i];
    const auto& y = b.components[i];
    if (x.id != y.id || x.sampling != y.sampling || x.quant != y.quant ||
        x.dc_table != y.dc_table || x.ac_table != y.ac_table || x.predictor != y.predictor) {
      return false;
    }
  }
  return true;
}

}  // namespace core
