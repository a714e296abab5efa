// The next picture at once: after a picture is shown, a worker thread decodes the picture
// F3 or F4 would load next into a plane of its own. The key takes it instead of reading the
// file when it is that very file, unchanged since it was read (device, inode, size, and
// modification and change times of the descriptor that was read), and the JPEG decoder's tables are
// still those its decode started from; the store and the tables then end as a load of the file
// would leave them. Every format is prepared; only loads that succeed are kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "formats/jpeg/decoder.h"
#include "formats/load_result.h"
#include "image/image_store.h"
#include "platform/files.h"

namespace core {

class Prefetcher {
 public:
  Prefetcher();
  ~Prefetcher();  // waits for a decode under way
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  // Sets aside a store of maxh x maxv (two planes, filled only as they are used) and starts
  // the worker, below the window's thread in priority when `below_window`. False, the
  // prefetcher then staying off, when the memory cannot be had.
  bool start(std::int32_t maxh, std::int32_t maxv, bool upright, bool reduce_large = true,
             bool manage_colour = true, bool below_window = false);
  bool running() const { return worker_ != nullptr; }

  // Prepares the first picture after `current` in the folder listing (before it when not
  // `forward`), decoding from `tables`, when its pixels take at most `room` bytes (twice
  // its size for a picture turned upright, which passes through the second plane). A larger
  // one is only read, so that its load finds the file in memory, and the planes' pages are
  // given back; with `long_loads`, a picture whose load takes long (see the format table) is
  // prepared whatever its size. Replaces an earlier request.
  void request(const std::string& current, bool forward, const formats::jpeg::Tables& tables,
               std::int64_t room = INT64_MAX, bool long_loads = false);

  // Prepares the file `name` itself, whatever its size, so that a long load goes on beside
  // the window; `take_file` then takes it as `take` does. Replaces an earlier request.
  void request_file(const std::string& name, const formats::jpeg::Tables& tables);
  // Whether the preparation of `name` asked for by request_file has ended, without waiting.
  bool file_settled(const std::string& name) const;
  std::optional<formats::LoadResult> take_file(const std::string& name, img::ImageStore& store,
                                               formats::JpegDecoder& jpeg,
                                               platform::FileIdentity& read);

  // When `name` is prepared and still valid: what its load wrote is copied into `store`
  // (the rest of the planes keeps what it held, as after a load), `jpeg` takes the tables
  // its decode left, `read` the identity of the file as it was read, and the load's result
  // is returned. A preparation of the same step under way is waited for: it is already
  // part-way. Nothing otherwise.
  std::optional<formats::LoadResult> take(const std::string& current, bool forward,
                                          const std::string& name, img::ImageStore& store,
                                          formats::JpegDecoder& jpeg, platform::FileIdentity& read);

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
  void ask(const std::string& current, bool forward, bool exact,
           const formats::jpeg::Tables& tables, std::int64_t room, bool long_loads);
  // Waits while the request for current, forward and exact is being prepared, then takes
  // `name` when it is the picture prepared and still valid.
  std::optional<formats::LoadResult> take_ready(const std::string& current, bool forward,
                                                bool exact, const std::string& name,
                                                img::ImageStore& store, formats::JpegDecoder& jpeg,
                                                platform::FileIdentity& read);
};

// Whether two table states decode every file alike: the quantisation tables, the Huffman
// codes as the files gave them, the components and the frame.
bool same_tables(const formats::jpeg::Tables& a, const formats::jpeg::Tables& b);

}  // namespace core
