/*
 * Runs one frame's MCU rows on two threads. run decodes rows into a ring of kRing coefficient rows
 * and publishes the count in produced_. The worker thread, started on the first run and kept,
 * places each row in order and publishes placed_. Either thread, instead of idling, claims the
 * next whole-placed row's colour conversion through next_converted_. The job fields are written
 * before jobs_ is raised under mutex_, so the worker reads them without further locking.
 */
#include "formats/jpeg/row_pipeline.h"

#include <exception>

namespace formats::jpeg {

RowPipeline::~RowPipeline() {
  if (!worker_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  posted_.notify_one();
  worker_.join();
}

void RowPipeline::work() {
  int seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Comparing with the last job seen means a spurious wake-up never reruns a finished job.
      posted_.wait(lock, [&] { return quit_ || jobs_ != seen; });
      if (quit_) return;
      seen = jobs_;
    }
    place_rows();
  }
}

void RowPipeline::place_rows() {
  for (int r = 0;; ++r) {
    // Wait for row r, or for the word that there is none.
    for (;;) {
      const int produced = produced_.load(std::memory_order_acquire);
      // The low bits count rows handed over, so row r is ready once they exceed r; kLast with no
      // row r ends the job.
      if ((produced & ~kLast) > r) break;
      if ((produced & kLast) != 0) {
        placed_.store(kFinished, std::memory_order_release);
        placed_.notify_one();
        return;
      }
      // The wait returns at once if produced_ changed since the load, so no hand-over is missed.
      if (!convert_placed_row()) produced_.wait(produced, std::memory_order_acquire);
    }
    const BlockCoefs* mcu =
        ring_.data() + static_cast<std::size_t>(r % kRing) * row_mcus_ * blocks_;
    if (!place_(*writer_, mcu, blocks_, 0, decoded_[r % kRing], r * mcu_height_, scratch_)) {
      placed_.store(kHalted, std::memory_order_release);
      placed_.notify_one();
      return;
    }
    // placed_rows_ is raised before placed_, so a thread woken by placed_ finds this row already
    // claimable.
    placed_rows_.store(r + 1, std::memory_order_release);
    placed_.store(r + 1, std::memory_order_release);
    placed_.notify_one();
    // Rows left for the other thread stay few enough to be converted from the cache.
    while (r + 1 - next_converted_.load(std::memory_order_relaxed) > kBacklog &&
           convert_placed_row()) {
    }
  }
}

bool RowPipeline::convert_placed_row() {
  if (colours_.transform == nullptr) return false;
  int row = next_converted_.load(std::memory_order_relaxed);
  do {
    if (row >= placed_rows_.load(std::memory_order_acquire)) return false;
  } while (!next_converted_.compare_exchange_weak(row, row + 1, std::memory_order_relaxed));
  colours_.convert(writer_->plane, row * mcu_height_, mcu_height_);
  return true;
}

bool RowPipeline::run(ScanState& state, RowDecoder decode, McuPlacer place, const McuWriter& writer,
                      const RowColours& colours, int rows, int row_mcus, int mcu_height,
                      Outcome& outcome) {
  const std::size_t row_blocks = static_cast<std::size_t>(row_mcus) * state.blocks;
  try {
    if (ring_.size() < row_blocks * kRing) ring_.resize(row_blocks * kRing);
    if (!worker_.joinable()) worker_ = std::thread(&RowPipeline::work, this);
  } catch (const std::exception&) {
    return false;
  }
  writer_ = &writer;
  place_ = place;
  colours_ = colours;
  row_mcus_ = row_mcus;
  blocks_ = state.blocks;
  mcu_height_ = mcu_height;
  produced_.store(0, std::memory_order_relaxed);
  placed_.store(0, std::memory_order_relaxed);
  placed_rows_.store(0, std::memory_order_relaxed);
  next_converted_.store(0, std::memory_order_relaxed);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++jobs_;
  }
  posted_.notify_one();

  bool damaged = false;
  int r = 0;
  for (; r < rows && !damaged; ++r) {
    // Wait for a free ring row; stop early once the worker has stopped at maxv.
    int placed = placed_.load(std::memory_order_acquire);
    // Row r reuses the slot of row r - kRing. With r = 5 and placed_ = 1, row 1 is still unplaced,
    // so the decoder waits.
    while (placed >= 0 && r - placed >= kRing) {
      if (!convert_placed_row()) placed_.wait(placed, std::memory_order_acquire);
      placed = placed_.load(std::memory_order_acquire);
    }
    // Only kHalted can be negative here, since kFinished follows kLast.
    if (placed < 0) break;
    BlockCoefs* row = ring_.data() + static_cast<std::size_t>(r % kRing) * row_blocks;
    const int count = decode(state, row, row_mcus);
    decoded_[r % kRing] = count;
    // A short row is still handed over so its whole MCUs get placed, but decoding ends after it.
    damaged = count < row_mcus;
    produced_.store(r + 1, std::memory_order_release);
    produced_.notify_one();
  }
  produced_.store(r | kLast, std::memory_order_release);
  produced_.notify_one();
  // Wait until the worker has placed every row handed over, or stopped, converting meanwhile;
  // then convert what is left.
  int placed = placed_.load(std::memory_order_acquire);
  while (placed >= 0) {
    if (!convert_placed_row()) placed_.wait(placed, std::memory_order_acquire);
    placed = placed_.load(std::memory_order_acquire);
  }
  // The worker has left the job, so this thread converts the placed rows that remain.
  while (convert_placed_row()) {
  }
  outcome.stopped = placed == kHalted;
  outcome.damaged = damaged && !outcome.stopped;
  return true;
}

}  // namespace formats::jpeg
