// The JPEG decoder: baseline files in one pass, extended sequential and progressive ones
// scan by scan. Its tables (quantisation, Huffman, components) persist from one file to the
// next, as the format allows a file to rely on them; the basis table is built once; all
// scratch is held here, so a decode allocates nothing once it has what it needs (the row of
// coefficient blocks, the two-thread ring and its worker at the first frame that needs more,
// the coefficient buffer of the scan-by-scan frames at the first such file or larger store).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/jpeg/color.h"
#include "formats/jpeg/entropy.h"
#include "formats/jpeg/huffman.h"
#include "formats/jpeg/idct.h"
#include "formats/jpeg/progressive.h"
#include "formats/jpeg/row_pipeline.h"
#include "formats/jpeg/tables.h"
#include "formats/load_result.h"
#include "formats/row_sink.h"
#include "image/image_store.h"
#include "image/part_runner.h"

namespace formats {

namespace jpeg {
struct FileState;
}

class JpegDecoder {
 public:
  JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Decodes `file` (the whole file, starting 0xFF 0xD8) into store.working(). Sets
  // store.width/height at the frame header and limits them to maxh/maxv on failure. A
  // picture whose Exif block says it is stored turned is turned upright (see set_upright);
  // when the upright picture does not fit the store it stays as stored, "size is too large".
  // A refused file gives "JPEG decode error" with the fault of the check that refused it.
  LoadResult decode(std::span<const std::uint8_t> file, img::ImageStore& store);

  const jpeg::BasisTable& basis() const { return basis_; }
  const jpeg::Tables& tables() const { return tables_; }
  // Puts the tables as another decoder left them: a later file decodes as it would there.
  void set_tables(const jpeg::Tables& tables) { tables_ = tables; }
  // Whether an Exif orientation tag turns the decoded picture upright (on by default).
  void set_upright(bool on) { upright_ = on; }
  // Switches to the portable kernels (tests compare them with the fast ones).
  void use_generic_kernels();
  // Threads for a single-scan frame: 1, 2, or 0 for two when the machine has a second core
  // and the picture is large enough to gain from it (the default). The picture is the same.
  void set_threads(int threads) { threads_ = threads; }
  // Whether a picture of this size is worked on by two threads (by the setting above).
  bool use_two_threads(std::int32_t width, std::int32_t height) const;

 private:
  // The segment at the cursor, after its marker: the reader of its kind.
  LoadFault read_segment(jpeg::FileState& f, std::uint8_t kind, img::ImageStore& store);
  LoadFault read_scan(jpeg::FileState& f, img::ImageStore& store);
  LoadFault end_of_image(jpeg::FileState& f, img::ImageStore& store);
  LoadResult fail(const jpeg::FileState& f, LoadFault fault, img::ImageStore& store);
  LoadResult upright(const jpeg::FileState& f, LoadResult result, img::ImageStore& store) const;

  // The one scan of a baseline frame, which holds every component; the fault says why it
  // stopped short.
  LoadResult decode_scan(const jpeg::FileState& f, img::ImageStore& store);
  std::shared_ptr<const ColourTransform> placed_colours(const jpeg::FileState& f,
                                                        const img::ImageStore& store) const;
  // Whether the scans of this frame, whose first scan comes next, wait for the file's end.
  bool defers_scans(const jpeg::FileState& f) const;
  // Places the stored coefficients of a scan-by-scan frame; true when stopped at maxv.
  bool place_coefficients(const jpeg::FileState& f, img::ImageStore& store);
  jpeg::McuPlacer placer_for(const jpeg::FileState& f) const;
  jpeg::McuWriter writer_for(const jpeg::FileState& f, img::ImageStore& store);
  // Where the rows of a banded picture are averaged into the store; nullopt otherwise, or
  // when the memory for it cannot be had.
  std::optional<RowSink> band_sink(const jpeg::FileState& f, img::ImageStore& store) const;
  LoadResult reduced(const jpeg::FileState& f, LoadResult result, img::ImageStore& store) const;
  void convert_inks(const jpeg::FileState& f, img::ImageStore& store) const;

  jpeg::Tables tables_;
  // The symbols of a Huffman table being read, stored once the table is accepted.
  std::array<std::uint8_t, jpeg::kMaxSymbols> staging_{};
  jpeg::BasisTable basis_;
  std::unique_ptr<jpeg::ScaledTables> scaled_;  // for pictures reduced while decoded
  jpeg::ScanScratch scratch_;
  jpeg::McuPlacer placer_;         // for the fast layouts
  jpeg::McuPlacer layout_placer_;  // for every layout
  jpeg::McuPlacer scaled_placer_;  // for pictures reduced while decoded
  jpeg::RowDecoder row_decoder_;
  std::vector<std::int32_t> band_;     // the reduced placement's gathered samples
  std::vector<img::Pixel> band_rows_;  // one MCU row of a banded picture, placed reduced
  std::vector<jpeg::BlockCoefs> row_;  // one MCU row of a single-scan frame, kept between files
  std::unique_ptr<jpeg::RowPipeline> pipeline_;  // made at the first two-thread decode
  int threads_ = 0;
  jpeg::CoefficientDecoder coefficients_;
  // A scan-by-scan frame on two threads: its scans wait until the file's end has been read
  // (defer_scans_); should one stop short, the file is read again from its first scan on one
  // thread, from the tables as they were there (resume_tables_).
  bool defer_scans_ = false;
  bool scans_stopped_ = false;
  std::unique_ptr<jpeg::Tables> resume_tables_;
  std::unique_ptr<jpeg::ScanScratch> second_scratch_;
  std::vector<std::int32_t> second_band_;
  img::PartRunner runner_;
  bool upright_ = true;
};

}  // namespace formats
