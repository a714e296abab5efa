// One long piece of work at a time on a thread of its own, so that the window goes on
// drawing meanwhile: the main loop asks whether it has ended and how far it has come, and
// may stop it. The work owns nothing the window touches while it runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "image/progress.h"

namespace core {

class Background {
 public:
  Background() = default;
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() { stop(); }

  // Starts `work` with a fresh progress; at most one runs at a time.
  void start(std::function<void(img::Progress&)> work);
  // Waits at most `milliseconds` for the work to end; true when none runs any more.
  bool wait(int milliseconds);
  // Started and not yet seen to end by wait().
  bool running() const { return thread_.joinable(); }
  std::int32_t permille() const { return progress_.permille.load(std::memory_order_relaxed); }
  // Asks the work to stop and waits for it.
  void stop();

 private:
  std::thread thread_;
  img::Progress progress_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
};

}  // namespace core
