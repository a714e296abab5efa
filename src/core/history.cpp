/*
 * Keeps picture states packed in one arena in offset order, oldest lowest, while states_ holds
 * each state's offset, size, view and lineage. live_ names the state the working image equals, or
 * -1 once the image has changed since the newest state. before_change either pushes the current
 * image or cuts off the states redo could reach. undo and redo move live_ and copy a state back
 * through restore, and change_refused reverts the bookkeeping of the last before_change.
 */
#include "core/history.h"

#include <algorithm>
#include <cstring>

namespace core {

std::size_t History::State::bytes() const {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(img::Pixel);
}

bool History::allocate(std::size_t bytes) {
  // Kept offsets refer to the old arena, so every state is forgotten first.
  clear();
  return arena_.allocate(bytes);
}

void History::clear() {
  count_ = 0;
  live_ = -1;
  refused_live_ = -1;
  pushed_ = false;
}

int History::undo_levels() const {
  // After a change every kept state is an undo step; at a kept state, only the states before it
  // are.
  return live_ >= 0 ? live_ : count_;
}

int History::redo_levels() const {
  // For example, count 3 with live 0 leaves two redo levels.
  return live_ >= 0 ? count_ - 1 - live_ : 0;
}

void History::drop_oldest() {
  // Only the records shift; the pixels stay where they are in the arena, so each offset stays
  // valid.
  std::move(states_.begin() + 1, states_.begin() + count_, states_.begin());
  --count_;
  if (live_ >= 0) --live_;
}

bool History::push(const img::ImageStore& store, const img::ViewState& view,
                   const img::Lineage& lineage) {
  State s;
  s.width = store.width;
  s.height = store.height;
  s.view = view;
  s.lineage = lineage;
  const std::size_t need = s.bytes();
  if (need == 0) return false;  // a picture without pixels is never kept
  // A picture larger than the whole arena empties the history and is not kept.
  if (need > arena_.size()) {
    clear();
    return false;
  }
  if (count_ == kMaxStates) drop_oldest();
  // A new state goes right after the newest one's bytes, which keeps the states in offset order.
  std::size_t end = count_ > 0 ? states_[count_ - 1].offset + states_[count_ - 1].bytes() : 0;
  if (arena_.size() - end < need) {
    // Make room at the end: the oldest states go, the rest move to the arena's start.
    while (count_ > 0) {
      const std::size_t first = states_[0].offset;
      // Drops the oldest states until the remaining span, moved to the start, leaves room. For
      // example, arena 100, states over 40..90 and need 30 give 100 - 50 = 50, so nothing is
      // dropped.
      if (arena_.size() - (end - first) >= need) break;
      drop_oldest();
    }
    auto* base = static_cast<std::uint8_t*>(arena_.data());
    const std::size_t first = count_ > 0 ? states_[0].offset : end;
    if (first > 0) {
      // The source and destination ranges may overlap, hence memmove.
      std::memmove(base, base + first, end - first);
      for (int i = 0; i < count_; ++i) states_[i].offset -= first;
    }
    end -= first;
  }
  s.offset = end;
  auto* out = reinterpret_cast<img::Pixel*>(static_cast<std::uint8_t*>(arena_.data()) + end);
  const img::ConstPlane in = store.working();
  for (std::int32_t y = 0; y < s.height; ++y) {
    std::copy_n(in.row(y), s.width, out + static_cast<std::size_t>(y) * s.width);
  }
  states_[count_++] = s;
  return true;
}

void History::before_change(const img::ImageStore& store, const img::ViewState& view,
                            const img::Lineage& lineage) {
  // Remembering live_ and whether a push happened lets change_refused return to exactly this
  // point.
  refused_live_ = live_;
  pushed_ = false;
  if (live_ >= 0) {
    // At a kept state the image equals that state, so nothing is pushed; only the states after it
    // are cut.
    count_ = live_ + 1;  // the states redo could reach are gone
  } else if (store.has_picture()) {
    pushed_ = push(store, view, lineage);
  }
  live_ = -1;
}

void History::change_refused() {
  if (pushed_) --count_;
  pushed_ = false;
  live_ = refused_live_;
}

void History::restore(int index, img::ImageStore& store, img::ViewState& view,
                      img::Lineage* lineage) {
  const State& s = states_[index];
  const auto* in = reinterpret_cast<const img::Pixel*>(
      static_cast<const std::uint8_t*>(arena_.data()) + s.offset);
  const img::Plane out = store.working();
  for (std::int32_t y = 0; y < s.height; ++y) {
    std::copy_n(in + static_cast<std::size_t>(y) * s.width, s.width, out.row(y));
  }
  store.width = s.width;
  store.height = s.height;
  view = s.view;
  if (lineage != nullptr) *lineage = s.lineage;
  live_ = index;
}

bool History::undo(img::ImageStore& store, img::ViewState& view, img::Lineage* lineage) {
  if (live_ < 0) {
    if (count_ == 0) return false;
    // The picture changed since the newest state: it is kept so that redo can come back to
    // it, unless it has no pixels or cannot be kept beside that state; the state asked for
    // is restored all the same.
    const std::size_t need = static_cast<std::size_t>(std::max(store.width, 0)) *
                             static_cast<std::size_t>(std::max(store.height, 0)) *
                             sizeof(img::Pixel);
    // If the changed image cannot fit beside the newest state, pushing it could drop that state,
    // so the newest state is restored without keeping the image for redo.
    if (need == 0 || need + states_[count_ - 1].bytes() > arena_.size()) {
      restore(count_ - 1, store, view, lineage);
      return true;
    }
    if (!push(store, view, lineage != nullptr ? *lineage : img::Lineage{})) {
      return false;  // not reached: it fits beside the newest
    }
    // The pushed image is now the live state, so the step below restores the state before it.
    live_ = count_ - 1;
  }
  // At the oldest state there is nothing earlier to restore.
  if (live_ == 0) return false;
  restore(live_ - 1, store, view, lineage);
  return true;
}

bool History::redo(img::ImageStore& store, img::ViewState& view, img::Lineage* lineage) {
  // Redo needs a kept state after live_; after a change (live_ -1) there is none.
  if (live_ < 0 || live_ + 1 >= count_) return false;
  restore(live_ + 1, store, view, lineage);
  return true;
}

}  // namespace core
