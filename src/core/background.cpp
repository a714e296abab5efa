/*
 * Runs one job at a time on its own thread. start stops any earlier job before it resets the
 * shared progress, and wait or stop joins the thread once the job has ended.
 */
#include "core/background.h"

#include <chrono>

namespace core {

void Background::start(std::function<void(img::Progress&)> work) {
  stop();
  progress_.permille.store(0);
  progress_.stop.store(false);
  done_ = false;
  thread_ = std::thread([this, work = std::move(work)] {
    work(progress_);
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    ended_.notify_all();
  });
}

bool Background::wait(int milliseconds) {
  if (!running()) return true;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers both a job that ended before this wait began and spurious wake-ups.
    if (!ended_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return done_; })) {
      return false;
    }
  }
  thread_.join();
  return true;
}

void Background::stop() {
  if (!running()) return;
  progress_.stop.store(true);
  thread_.join();
}

}  // namespace core
