// The decoder: the marker loop, which hands each segment to its reader and ends at the first
// fault, the scans of both kinds of frame, and the placement of a single-scan frame's rows.
#include "formats/jpeg/decoder.h"

#include <cstring>
#include <new>
#include <thread>

#include "formats/jpeg/marker_codes.h"
#include "formats/jpeg/markers.h"
#include "formats/jpeg/zigzag.h"
#include "image/orient.h"

namespace formats {

using platform::Status;

JpegDecoder::JpegDecoder()
    : placer_(jpeg::select_placer()), row_decoder_(jpeg::select_row_decoder()) {
  jpeg::build_basis_table(basis_);
  std::memset(&scratch_, 0, sizeof scratch_);
}

void JpegDecoder::use_generic_kernels() {
  placer_ = jpeg::place_mcus_generic;
  row_decoder_ = jpeg::decode_mcus_generic;
}

LoadResult JpegDecoder::decode(std::span<const std::uint8_t> file, img::ImageStore& store) {
  jpeg::FileState f(file);
  for (;;) {
    std::uint8_t kind = 0;
    LoadFault fault = jpeg::read_marker(f.in, kind);
    if (fault == LoadFault::kNone) fault = read_segment(f, kind, store);
    if (fault != LoadFault::kNone) return fail(f, fault, store);
    if (f.result) return upright(f, *f.result, store);
  }
}

LoadFault JpegDecoder::read_segment(jpeg::FileState& f, std::uint8_t kind, img::ImageStore& store) {
  switch (kind) {
    case marker::kStartOfImage:  // nothing to read
      return LoadFault::kNone;
    case marker::kEndOfImage:
      return end_of_image(f, store);
    case marker::kRestartInterval:
      return jpeg::read_restart_interval(f.in, f.restart_interval);
    case marker::kQuantisationTables:
      return jpeg::read_quantisation(f.in, tables_);
    case marker::kHuffmanTables:
      return jpeg::read_huffman(f.in, tables_, staging_);
    case marker::kBaselineFrame:
      return jpeg::read_baseline_frame(f, tables_, store);
    case marker::kExtendedFrame:  // 8-bit Huffman scans in any number
    case marker::kProgressiveFrame:
      return jpeg::read_coefficient_frame(f, kind, tables_, store);
    case marker::kStartOfScan:
      return read_scan(f, store);
    case marker::kApplication1:
      return jpeg::read_application1(f);
    default:
      return jpeg::skip_segment(f, kind);
  }
}

// The one scan of a baseline frame ends the load; a scan of a scan-by-scan frame stores its
// coefficients, and the next segment follows its entropy-coded data.
LoadFault JpegDecoder::read_scan(jpeg::FileState& f, img::ImageStore& store) {
  jpeg::ScanHeader scan;
  const LoadFault header = jpeg::read_scan_header(f.in, tables_, scan);
  if (header != LoadFault::kNone) return header;
  if (f.frame == jpeg::FrameKind::kNone) {
    return f.skipped_frame != LoadFault::kNone ? f.skipped_frame : LoadFault::kNoFrame;
  }
  if (f.frame == jpeg::FrameKind::kBaseline) {
    const int h1 = tables_.components[1].sampling >> 4;
    const int v1 = tables_.components[1].sampling & 15;
    if (h1 < 1 || h1 > 2 || v1 < 1 || v1 > 2) return LoadFault::kSampling;
    const LoadResult result = decode_scan(f.file, f.in.pos(), f.restart_interval, store);
    if (result.message == Status::kJpegDecodeError) return result.fault;
    f.result = result;
    return LoadFault::kNone;
  }
  if (!f.scans_begun) {
    const bool progressive = f.frame == jpeg::FrameKind::kProgressive;
    if (!coefficients_.start(tables_, store.maxh, store.maxv, progressive)) {
      return LoadFault::kNoMemory;
    }
    f.scans_begun = true;
  }
  const std::size_t end = jpeg::entropy_data_end(f.file, f.in.pos());
  const LoadFault fault =
      coefficients_.decode_scan(f.file, f.in.pos(), end, scan, tables_, f.restart_interval);
  if (fault != LoadFault::kNone) return fault;
  f.in.seek(end);
  return LoadFault::kNone;
}

// The end of a scan-by-scan frame; a baseline frame's load has ended at its scan.
LoadFault JpegDecoder::end_of_image(jpeg::FileState& f, img::ImageStore& store) {
  if (!f.scans_begun) return LoadFault::kNoScan;
  f.result = jpeg::finish_load(place_coefficients(store), store);
  return LoadFault::kNone;
}

// What the scans of a scan-by-scan frame gave is shown even when a later part fails. The
// picture counts as touched once a frame header of this file has replaced its size.
LoadResult JpegDecoder::fail(const jpeg::FileState& f, LoadFault fault, img::ImageStore& store) {
  if (f.scans_begun) place_coefficients(store);
  f.limit_size(store);
  LoadResult result{Status::kJpegDecodeError, false, f.size_replaced};
  result.fault = fault;
  return result;
}

// A whole picture is turned upright when its Exif block says so.
LoadResult JpegDecoder::upright(const jpeg::FileState& f, LoadResult result,
                                img::ImageStore& store) const {
  if (upright_ && result.message == Status::kFileLoaded) {
    const Status turned = img::orient_picture(store, f.orientation);
    if (turned != Status::kNone) result.message = turned;
  }
  return result;
}

namespace {

// The scan of a single-scan frame stopped before its last MCU.
LoadResult scan_refused(std::span<const std::uint8_t> file, std::size_t start) {
  LoadResult result{Status::kJpegDecodeError};
  result.fault = jpeg::scan_fault(file, jpeg::entropy_data_end(file, start));
  return result;
}

}  // namespace

LoadResult JpegDecoder::decode_scan(std::span<const std::uint8_t> file, std::size_t start,
                                    std::uint16_t restart_interval, img::ImageStore& store) {
  jpeg::Tables& t = tables_;
  const int h1 = t.components[1].sampling >> 4;
  const int v1 = t.components[1].sampling & 15;
  const bool colour = t.frame_components > 1;
  for (jpeg::Component& c : t.components) c.predictor = 0;

  jpeg::ScanState state{
      jpeg::BitReader(file.data(), file.size(), start), &t, 0, {}, restart_interval};
  for (int b = 0; b < h1 * v1; ++b) state.of[state.blocks++] = &t.components[1];
  if (colour) {
    state.of[state.blocks++] = &t.components[2];
    state.of[state.blocks++] = &t.components[3];
  }
  for (int b = 0; b < state.blocks; ++b) {
    jpeg::prepare_huffman_table(t, state.of[b]->dc_table);
    jpeg::prepare_huffman_table(t, state.of[b]->ac_table);
    const auto& quant = t.quant[state.of[b]->quant];
    for (int p = 0; p < 64; ++p) {
      state.steps[b][p] = quant[p] | static_cast<std::uint32_t>(jpeg::kZigzag[p]) << 16;
    }
  }
  const jpeg::McuWriter writer{store.working(), store.maxh, store.maxv, h1, v1, colour, &basis_};
  const std::int32_t width = t.frame_width;
  const std::int32_t height = t.frame_height;
  const int row_mcus = (width + 8 * h1 - 1) / (8 * h1);
  const int rows = (height + 8 * v1 - 1) / (8 * v1);
  if (use_two_threads(width, height)) {
    if (!pipeline_) pipeline_.reset(new (std::nothrow) jpeg::RowPipeline);
    jpeg::RowPipeline::Outcome outcome{};
    if (pipeline_ &&
        pipeline_->run(state, row_decoder_, placer_, writer, rows, row_mcus, 8 * v1, outcome)) {
      if (outcome.damaged) return scan_refused(file, start);
      return jpeg::finish_load(outcome.stopped, store);
    }
  }

  const std::size_t row_blocks = static_cast<std::size_t>(row_mcus) * state.blocks;
  if (row_.size() < row_blocks) row_.resize(row_blocks);
  for (int r = 0; r < rows; ++r) {
    const int decoded = row_decoder_(state, row_.data(), row_mcus);
    if (!placer_(writer, row_.data(), state.blocks, 0, decoded, r * 8 * v1, scratch_)) {
      return jpeg::finish_load(true, store);
    }
    if (decoded < row_mcus) return scan_refused(file, start);
  }
  return jpeg::finish_load(false, store);
}

bool JpegDecoder::use_two_threads(std::int32_t width, std::int32_t height) const {
  if (threads_ != 0) return threads_ >= 2;
  // Below about a quarter of a megapixel the hand-over between the threads costs more than
  // it saves.
  static const bool second_core = std::thread::hardware_concurrency() >= 2;
  return second_core && std::int64_t{width} * height >= (1 << 18);
}

bool JpegDecoder::place_coefficients(img::ImageStore& store) {
  const auto shape = coefficients_.mcu();
  const jpeg::McuWriter writer{store.working(), store.maxh,   store.maxv, shape.h1,
                               shape.v1,        shape.colour, &basis_};
  return coefficients_.place(writer, placer_, scratch_);
}

}  // namespace formats
