// How far a long stage has come, and the request to stop it, shared between the thread that
// runs the stage and the one that shows it. A stage given none runs to its end unwatched.
#pragma once

#include <atomic>
#include <cstdint>

namespace img {

struct Progress {
  std::atomic<std::int32_t> permille{0};  // 0 ... 1000
  std::atomic<bool> stop{false};
};

// A stage asks at its checkpoints; once true its outputs are unfinished and are not used.
inline bool stop_requested(const Progress* p) {
  return p != nullptr && p->stop.load(std::memory_order_relaxed);
}

inline void report_progress(Progress* p, std::int32_t permille) {
  if (p != nullptr) p->permille.store(permille, std::memory_order_relaxed);
}

}  // namespace img
