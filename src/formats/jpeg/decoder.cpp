// The decoder: the marker loop, which hands each segment to its reader and ends at the first
// fault, the scans of both kinds of frame, and the placement of a single-scan frame's rows.
#include "formats/jpeg/decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "formats/jpeg/marker_codes.h"
#include "formats/jpeg/markers.h"
#include "formats/jpeg/zigzag.h"
#include "formats/row_sink.h"
#include "image/orient.h"

namespace formats {

using platform::Status;

JpegDecoder::JpegDecoder()
    : placer_(jpeg::select_placer()),
      layout_placer_(jpeg::select_layout_placer()),
      scaled_placer_(jpeg::select_scaled_placer()),
      row_decoder_(jpeg::select_row_decoder()) {
  jpeg::build_basis_table(basis_);
  std::memset(&scratch_, 0, sizeof scratch_);
}

void JpegDecoder::use_generic_kernels() {
  placer_ = jpeg::place_mcus_generic;
  layout_placer_ = jpeg::place_layout_generic;
  scaled_placer_ = jpeg::place_scaled_generic;
  row_decoder_ = jpeg::decode_mcus_generic;
}

LoadResult JpegDecoder::decode(std::span<const std::uint8_t> file, img::ImageStore& store) {
  jpeg::FileState f(file);
  f.turns_upright = upright_;
  // Where the deferred scans begin, at their first scan's marker.
  std::optional<jpeg::FileState> resume;
  bool once_more = false;
  defer_scans_ = false;
  scans_stopped_ = false;
  for (;;) {
    std::uint8_t kind = 0;
    LoadFault fault = jpeg::read_marker(f.in, kind);
    if (fault == LoadFault::kNone && kind == marker::kStartOfScan && !once_more && !resume &&
        defers_scans(f)) {
      resume.emplace(f);
      resume->in.seek(f.in.pos() - 2);
      if (!resume_tables_) resume_tables_ = std::make_unique<jpeg::Tables>();
      *resume_tables_ = tables_;
      defer_scans_ = true;
    }
    if (fault == LoadFault::kNone) fault = read_segment(f, kind, store);
    if ((fault != LoadFault::kNone || f.result) && defer_scans_) {
      // The end of the file: the deferred scans run, and the rows are placed.
      const LoadResult failed = fault != LoadFault::kNone ? fail(f, fault, store) : LoadResult{};
      defer_scans_ = false;
      if (scans_stopped_) {  // as on one thread, from the first scan
        scans_stopped_ = false;
        once_more = true;
        f = *resume;
        tables_ = *resume_tables_;
        continue;
      }
      if (fault != LoadFault::kNone) {
        convert_inks(f, store);
        return reduced(f, failed, store);
      }
    } else if (fault != LoadFault::kNone) {
      const LoadResult failed = fail(f, fault, store);
      convert_inks(f, store);
      return reduced(f, failed, store);
    }
    if (f.result) {
      convert_inks(f, store);
      LoadResult result = upright(f, reduced(f, *f.result, store), store);
      result.profile = jpeg::assembled_profile(f, tables_.frame_components);
      result.profile_applied = f.placed_colours != nullptr;
      return result;
    }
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
    case marker::kExtendedFrame:  // 8-bit scans in any number
    case marker::kProgressiveFrame:
    case marker::kArithmeticSequentialFrame:
    case marker::kArithmeticProgressiveFrame:
      return jpeg::read_frame(f, kind, tables_, store);
    case marker::kArithmeticConditioning:
      return jpeg::read_conditioning(f);
    case marker::kStartOfScan:
      return read_scan(f, store);
    case marker::kApplication0:
      return jpeg::read_application0(f);
    case marker::kApplication1:
      return jpeg::read_application1(f);
    case marker::kApplication2:
      return jpeg::read_application2(f);
    case marker::kApplication14:
      return jpeg::read_application14(f);
    default:
      return jpeg::skip_segment(f, kind);
  }
}

// The one scan of a baseline frame that holds every component ends the load; a scan of a
// scan-by-scan frame (or of a baseline frame whose components come in several scans)
// stores its coefficients, and the next segment follows its entropy-coded data.
LoadFault JpegDecoder::read_scan(jpeg::FileState& f, img::ImageStore& store) {
  jpeg::ScanHeader scan;
  const LoadFault header = jpeg::read_scan_header(f.in, scan);
  if (header != LoadFault::kNone) return header;
  if (f.frame == jpeg::FrameKind::kNone) {
    return f.skipped_frame != LoadFault::kNone ? f.skipped_frame : LoadFault::kNoFrame;
  }
  // The scan names its components by their identifiers, and the tables of each.
  bool whole_frame = scan.count == tables_.frame_components;
  for (int i = 0; i < scan.count; ++i) {
    const int c = jpeg::component_index(tables_, scan.ids[i]);
    if (c < 0) return LoadFault::kComponentId;
    for (int j = 0; j < i; ++j) {
      if (scan.index[j] == c) return LoadFault::kComponentRepeated;
    }
    scan.index[i] = static_cast<std::uint8_t>(c);
    whole_frame = whole_frame && c == i;
    tables_.components[c].dc_table = static_cast<std::uint8_t>(scan.tables[i] >> 4);
    tables_.components[c].ac_table = static_cast<std::uint8_t>((scan.tables[i] & 15) + 4);
  }
  if (!f.laid_out) {  // the segments before the first scan say what the colours are
    const std::span<const jpeg::Component> components(tables_.components.data(),
                                                      tables_.frame_components);
    jpeg::ColourModel model = jpeg::colour_model(tables_, f.colours);
    if (jpeg::four_components(model) && store.manage_colour && f.profile_count > 0) {
      // A CMYK profile converts the samples themselves, kept in the pixel words meanwhile.
      f.inks = transform_to_srgb(jpeg::assembled_profile(f, 4), ProfilePixels::kCmyk);
      if (f.inks) {
        model = model == jpeg::ColourModel::kCmyk ? jpeg::ColourModel::kCmykSamples
                                                  : jpeg::ColourModel::kYcckSamples;
      }
    }
    const LoadFault fault = jpeg::make_layout(components, model, f.layout);
    if (fault != LoadFault::kNone) return fault;
    f.laid_out = true;
  }
  const bool baseline = f.frame == jpeg::FrameKind::kBaseline;
  if (baseline && whole_frame && !f.scans_begun) {
    f.scan_placed = true;
    f.placed_colours = placed_colours(f, store);
    const LoadResult result = decode_scan(f, store);
    if (result.message == Status::kJpegDecodeError) return result.fault;
    f.result = result;
    return LoadFault::kNone;
  }
  if (!f.scans_begun) {
    if (f.banded || (baseline && f.scale == 1 &&
                     (tables_.frame_width > store.maxh || tables_.frame_height > store.maxv))) {
      // The coefficients of a frame larger than the store have nowhere to go (nor those of
      // one larger than even 1/8 of it would fit: all of them would be held).
      f.limit_size(store);
      f.result = LoadResult{Status::kSizeTooLarge, false, f.size_replaced};
      return LoadFault::kNone;
    }
    const bool progressive = f.frame == jpeg::FrameKind::kProgressive;
    if (!coefficients_.start(tables_, f.layout, store.maxh, store.maxv, progressive,
                             defer_scans_ && !f.arithmetic)) {
      return LoadFault::kNoMemory;
    }
    f.scans_begun = true;
  }
  const std::size_t end = jpeg::entropy_data_end(f.file, f.in.pos());
  const LoadFault fault =
      coefficients_.decode_scan(f.file, f.in.pos(), end, scan, tables_, f.restart_interval,
                                f.arithmetic ? &f.conditioning : nullptr);
  if (fault != LoadFault::kNone) return fault;
  f.in.seek(end);
  return LoadFault::kNone;
}

// The end of a scan-by-scan frame; a baseline frame's load has ended at its scan.
LoadFault JpegDecoder::end_of_image(jpeg::FileState& f, img::ImageStore& store) {
  if (!f.scans_begun) return LoadFault::kNoScan;
  const bool stopped = place_coefficients(f, store);  // (the scans' damage is known after it)
  f.result = jpeg::finish_load(stopped, store, coefficients_.damaged());
  return LoadFault::kNone;
}

// What the scans of a scan-by-scan frame gave is shown even when a later part fails. The
// picture counts as touched once a frame header of this file has replaced its size.
LoadResult JpegDecoder::fail(const jpeg::FileState& f, LoadFault fault, img::ImageStore& store) {
  if (f.scans_begun) place_coefficients(f, store);
  f.limit_size(store);
  LoadResult result{Status::kJpegDecodeError, false, f.size_replaced};
  result.fault = fault;
  return result;
}

// A picture decoded reduced says so, with the file's size; when the transform's reduction
// leaves it larger than its size in the store (a fit box), an exact average of its rows
// follows, into the same plane (each row is read before the reduced rows reach it).
LoadResult JpegDecoder::reduced(const jpeg::FileState& f, LoadResult result,
                                img::ImageStore& store) const {
  if (f.scale == 1 || !f.size_replaced) return result;
  const std::int32_t width = tables_.frame_width;
  const std::int32_t height = tables_.frame_height;
  const StoredSize size = stored_size(store, width, height, f.turns_upright && f.orientation >= 5);
  result.file_width = width;
  result.file_height = height;
  if (size.width >= store.width && size.height >= store.height) return result;
  RowSink sink(store, store.working(), store.width, store.height, size);
  if (!sink.ok()) return result;
  for (std::int32_t y = 0; y < store.height; ++y) {
    std::memcpy(sink.row(y), store.working().row(y), store.width * sizeof(img::Pixel));
    sink.put();
  }
  sink.finish();
  store.width = size.width;
  store.height = size.height;
  return result;
}

// A colour frame that fits the store whole goes from its RGB profile to sRGB an MCU row at a
// time, while the row is still in the cache, rather than in a pass of its own after the load.
std::shared_ptr<const ColourTransform> JpegDecoder::placed_colours(
    const jpeg::FileState& f, const img::ImageStore& store) const {
  if (!store.manage_colour || f.profile_count <= 0 || tables_.frame_components != 3 ||
      jpeg::keeps_samples(f.layout.model) || f.scale != 1 || f.banded ||
      tables_.frame_width > store.maxh || tables_.frame_height > store.maxv) {
    return nullptr;
  }
  const std::vector<std::uint8_t> profile = jpeg::assembled_profile(f, 3);
  ProfilePixels pixels{};
  if (!profile_pixels(profile, pixels) || pixels != ProfilePixels::kRgb) return nullptr;
  return transform_to_srgb(profile, pixels);
}

// The pixel words of a frame that kept its CMYK samples become sRGB through the profile,
// once its rows are placed (before any reduction or turn).
void JpegDecoder::convert_inks(const jpeg::FileState& f, img::ImageStore& store) const {
  if (!f.inks || !f.laid_out || !jpeg::keeps_samples(f.layout.model) ||
      !(f.scan_placed || f.scans_begun)) {
    return;
  }
  const img::Picture picture = store.working_picture();
  convert_picture(*f.inks, picture, use_two_threads(picture.width, picture.height) ? 2 : 1);
}

// A whole picture is turned upright when its Exif block says so.
LoadResult JpegDecoder::upright(const jpeg::FileState& f, LoadResult result,
                                img::ImageStore& store) const {
  result.exif.assign(f.exif.begin(), f.exif.end());
  if (upright_ && result.message == Status::kFileLoaded) {
    const Status turned = img::orient_picture(store, f.orientation);
    if (turned != Status::kNone) result.message = turned;
    if (turned == Status::kNone && f.orientation >= 2 && f.orientation <= 8) {
      result.turned = f.orientation;
    }
  }
  return result;
}

namespace {

// The rows [top, top + high) of a banded picture (those it has), from its band into `sink`.
void put_band(const jpeg::McuWriter& writer, std::int32_t top, int high, RowSink& sink) {
  const std::int32_t end = std::min(top + high, writer.maxv);
  for (std::int32_t y = top; y < end; ++y) sink.put(writer.plane.row(y - top));
}

// The scan of a single-scan frame stopped before its last MCU.
LoadResult scan_refused(std::span<const std::uint8_t> file, std::size_t start) {
  LoadResult result{Status::kJpegDecodeError};
  result.fault = jpeg::scan_fault(file, jpeg::entropy_data_end(file, start));
  return result;
}

}  // namespace

LoadResult JpegDecoder::decode_scan(const jpeg::FileState& f, img::ImageStore& store) {
  jpeg::Tables& t = tables_;
  const jpeg::McuLayout& layout = f.layout;
  const std::span<const std::uint8_t> file = f.file;
  const std::size_t start = f.in.pos();
  for (jpeg::Component& c : t.components) c.predictor = 0;

  jpeg::ScanState state{jpeg::BitReader(file.data(), file.size(), start),
                        &t,
                        0,
                        {},
                        jpeg::Restarts(f.restart_interval)};
  for (int c = 0; c < layout.components; ++c) {
    for (int b = 0; b < layout.h[c] * layout.v[c]; ++b) state.of[state.blocks++] = &t.components[c];
  }
  for (int b = 0; b < state.blocks; ++b) {
    jpeg::prepare_huffman_table(t, state.of[b]->dc_table);
    jpeg::prepare_huffman_table(t, state.of[b]->ac_table);
    const auto& quant = t.quant[state.of[b]->quant];
    for (int p = 0; p < 64; ++p) {
      state.steps[b][p] = quant[p] | static_cast<std::uint32_t>(jpeg::kZigzag[p]) << 16;
    }
  }
  const std::int32_t width = t.frame_width;
  const std::int32_t height = t.frame_height;
  const jpeg::McuWriter writer = writer_for(f, store);
  const jpeg::McuPlacer placer = placer_for(f);
  const jpeg::RowColours colours{f.placed_colours.get(), width, height};
  const int row_mcus = (width + 8 * layout.hmax - 1) / (8 * layout.hmax);
  const int rows = (height + 8 * layout.vmax - 1) / (8 * layout.vmax);
  std::optional<RowSink> sink = band_sink(f, store);
  if (f.banded && !sink) {
    LoadResult result{Status::kJpegDecodeError};
    result.fault = LoadFault::kNoMemory;
    return result;
  }
  // Rows of a banded picture never handed on are black.
  struct Finish {
    std::optional<RowSink>& sink;
    ~Finish() {
      if (sink) sink->finish();
    }
  } finish{sink};
  if (!f.banded && use_two_threads(width, height)) {
    if (!pipeline_) pipeline_.reset(new (std::nothrow) jpeg::RowPipeline);
    jpeg::RowPipeline::Outcome outcome{};
    if (pipeline_ && pipeline_->run(state, row_decoder_, placer, writer, colours, rows, row_mcus,
                                    8 * layout.vmax, outcome)) {
      if (outcome.damaged) return scan_refused(file, start);
      return jpeg::finish_load(outcome.stopped, store, state.restarts.damaged());
    }
  }

  const std::size_t row_blocks = static_cast<std::size_t>(row_mcus) * state.blocks;
  if (row_.size() < row_blocks) row_.resize(row_blocks);
  jpeg::McuWriter band = writer;
  for (int r = 0; r < rows; ++r) {
    const int decoded = row_decoder_(state, row_.data(), row_mcus);
    if (sink) band.first_row = r * layout.vmax * writer.samples;
    if (!placer(band, row_.data(), state.blocks, 0, decoded, r * 8 * layout.vmax, scratch_)) {
      return jpeg::finish_load(true, store, state.restarts.damaged());
    }
    colours.convert(writer.plane, r * 8 * layout.vmax, 8 * layout.vmax);
    if (sink)
      put_band(writer, r * layout.vmax * writer.samples, layout.vmax * writer.samples, *sink);
    if (decoded < row_mcus) return scan_refused(file, start);
  }
  return jpeg::finish_load(false, store, state.restarts.damaged());
}

bool JpegDecoder::use_two_threads(std::int32_t width, std::int32_t height) const {
  if (threads_ != 0) return threads_ >= 2;
  // Below about a quarter of a megapixel the hand-over between the threads costs more than
  // it saves.
  static const bool second_core = std::thread::hardware_concurrency() >= 2;
  return second_core && std::int64_t{width} * height >= (1 << 18);
}

bool JpegDecoder::defers_scans(const jpeg::FileState& f) const {
  return !f.scans_begun && !f.arithmetic &&
         (f.frame == jpeg::FrameKind::kProgressive || f.frame == jpeg::FrameKind::kSequential) &&
         use_two_threads(tables_.frame_width, tables_.frame_height);
}

bool JpegDecoder::place_coefficients(const jpeg::FileState& f, img::ImageStore& store) {
  // (A banded frame is decoded in one scan: scan-by-scan ones that large are refused.)
  const jpeg::McuWriter writer = writer_for(f, store);
  if (!coefficients_.deferred()) return coefficients_.place(writer, placer_for(f), scratch_);
  std::array<jpeg::McuWriter, 2> writers{writer, writer};
  if (writer.band != nullptr) {  // the reduced placement's band, one for each thread
    if (second_band_.size() < band_.size()) second_band_.resize(band_.size());
    writers[1].band = second_band_.data();
  }
  if (!second_scratch_) {
    second_scratch_ = std::make_unique<jpeg::ScanScratch>();
    std::memset(second_scratch_.get(), 0, sizeof(jpeg::ScanScratch));
  }
  bool stopped = false;
  scans_stopped_ = !coefficients_.decode_and_place(runner_, writers, placer_for(f),
                                                   {&scratch_, second_scratch_.get()}, stopped);
  return stopped;
}

std::optional<RowSink> JpegDecoder::band_sink(const jpeg::FileState& f,
                                              img::ImageStore& store) const {
  if (!f.banded) return std::nullopt;
  const std::int32_t width = tables_.frame_width;
  const std::int32_t height = tables_.frame_height;
  const StoredSize size = stored_size(store, width, height, f.turns_upright && f.orientation >= 5);
  std::optional<RowSink> sink(std::in_place, store, store.working(),
                              (width + f.scale - 1) / f.scale, (height + f.scale - 1) / f.scale,
                              size);
  if (!sink->ok() || !size.reduced) return std::nullopt;
  return sink;
}

jpeg::McuPlacer JpegDecoder::placer_for(const jpeg::FileState& f) const {
  if (f.scale > 1) return scaled_placer_;
  return f.layout.fast ? placer_ : layout_placer_;
}

jpeg::McuWriter JpegDecoder::writer_for(const jpeg::FileState& f, img::ImageStore& store) {
  jpeg::McuWriter w =
      jpeg::make_writer(store, f.layout, basis_, tables_.frame_width, tables_.frame_height);
  if (f.scale == 1) return w;
  if (!scaled_) {  // made at the first reduced picture
    scaled_.reset(new jpeg::ScaledTables);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j)
        jpeg::build_scaled_table(basis_, 1 << i, 1 << j, scaled_->of[i][j]);
    }
  }
  // The reduced picture fits the store whole. A component sampled less often than the
  // picture keeps as many of its samples as the pixels they cover (up to all 8).
  const jpeg::McuLayout& l = f.layout;
  w.samples = 8 / f.scale;
  w.maxh = store.width;
  w.maxv = store.height;
  w.fits_across = w.fits_down = true;
  // log2 of the most samples, a power of two up to 8, that `spread` pixels a sample need.
  const auto log2_samples = [&](int spread) {
    int k = 0;
    while (k < 3 && (2 << k) <= w.samples * spread) ++k;
    return k;
  };
  for (int c = 0; c < l.components; ++c) {
    const int i = log2_samples(l.hmax / l.h[c]);
    const int j = log2_samples(l.vmax / l.v[c]);
    w.scaled[c] = &scaled_->of[i][j];
    w.nx[c] = static_cast<std::uint8_t>(1 << i);
    w.ny[c] = static_cast<std::uint8_t>(1 << j);
  }
  // The band holds an MCU row's pixel rows of each component, read eight samples at a time
  // (the last group may reach past the row).
  const std::int32_t row_mcus = (tables_.frame_width + 8 * l.hmax - 1) / (8 * l.hmax);
  w.band_stride = row_mcus * l.hmax * w.samples + 8;
  const std::size_t band = std::size_t{jpeg::kMaxComponents} * jpeg::kBandRows * w.band_stride;
  if (band_.size() < band) band_.resize(band);
  w.band = band_.data();
  if (f.banded) {  // placed reduced an MCU row at a time
    w.maxh = (tables_.frame_width + f.scale - 1) / f.scale;
    w.maxv = (tables_.frame_height + f.scale - 1) / f.scale;
    const std::size_t rows = static_cast<std::size_t>(w.maxh) * l.vmax * w.samples;
    if (band_rows_.size() < rows) band_rows_.resize(rows);
    w.plane = img::Plane{band_rows_.data(), w.maxh};
  }
  return w;
}

}  // namespace formats
