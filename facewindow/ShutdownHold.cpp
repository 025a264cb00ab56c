/*
 * Counts running work and defers a close until the count is zero. enter() and closeWhenIdle()
 * decide under one lock, so once closing is set the count can only fall, and the last guard's
 * destructor posts the stored close. Guards share the state, so it outlives a ShutdownHold
 * destroyed before them.
 */
#include "facewindow/ShutdownHold.h"

#include <utility>

namespace veltrim {

struct ShutdownHold::Guard::State {
  Poster toMain;
  std::mutex lock;
  int held = 0;          // guarded by lock
  bool closing = false;  // guarded by lock
  Task pendingClose;     // guarded by lock
};

ShutdownHold::ShutdownHold(Poster toMain) : state_(std::make_shared<Guard::State>()) {
  state_->toMain = std::move(toMain);
}

ShutdownHold::Guard::~Guard() {
  if (!state_) return;  // moved from
  // Taken out under the lock but posted after it, so a poster or close that calls back in does not
  // deadlock on the mutex.
  Task close;
  {
    std::lock_guard guard(state_->lock);
    if (--state_->held == 0 && state_->pendingClose) {
      close = std::move(state_->pendingClose);
      state_->pendingClose = nullptr;
    }
  }
  if (close) state_->toMain(std::move(close));
}

std::optional<ShutdownHold::Guard> ShutdownHold::enter() {
  std::lock_guard guard(state_->lock);
  if (state_->closing) return std::nullopt;
  ++state_->held;
  return Guard(state_);
}

void ShutdownHold::closeWhenIdle(Task close) {
  {
    std::lock_guard guard(state_->lock);
    if (state_->closing) return;
    state_->closing = true;
    if (state_->held > 0) {
      state_->pendingClose = std::move(close);
      return;
    }
  }
  close();
}

bool ShutdownHold::closing() const {
  std::lock_guard guard(state_->lock);
  return state_->closing;
}

}  // namespace veltrim
