#include "base/worker.h"

#include <chrono>
#include <system_error>
#include <utility>

#include <concurrentqueue/blockingconcurrentqueue.h>

namespace lzelvo_setup {

struct Worker::State {
  // True until shutdown begins; the thread loop runs while it is true.
  std::atomic<bool> running{true};
  // Tasks posted and not yet finished.
  std::atomic<std::int32_t> pending{0};
  moodycamel::BlockingConcurrentQueue<std::function<void()>> tasks;
};

namespace {
// How long the idle thread waits on the queue before it looks at `running`
// again; bounds how long a shutdown waits for an idle thread.
constexpr std::chrono::milliseconds kIdleWait{10};
}  // namespace

Worker::Worker() : state_(std::make_shared<State>()) {
  thread_ = std::thread(&Worker::Run, state_);
}

Worker::~Worker() noexcept(false) {
  state_->running.store(false);
  if (thread_.get_id() == std::this_thread::get_id()) {
    // The thread holds its own reference to the state and stops after the
    // current task; it must not stay joinable, or its destruction would end
    // the process.
    thread_.detach();
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                            "Worker destroyed from its own thread");
  }
  thread_.join();
}

bool Worker::Post(std::function<void()> task) {
  state_->pending.fetch_add(1);
  bool queued = false;
  try {
    // The blocking queue signals its semaphore once for a queued task.
    queued = state_->tasks.enqueue(std::move(task));
  } catch (...) {
    state_->pending.fetch_sub(1);
    throw;
  }
  if (!queued) state_->pending.fetch_sub(1);
  return queued;
}

std::int32_t Worker::Pending() const { return state_->pending.load(); }

bool Worker::IsCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

void Worker::Run(std::shared_ptr<State> state) {
  std::function<void()> task;
  while (state->running.load()) {
    if (!state->tasks.wait_dequeue_timed(task, kIdleWait)) continue;
    task();
    // Release what the task captured before it counts as finished, so a
    // waiting owner sees its captures gone.
    task = nullptr;
    state->pending.fetch_sub(1);
  }
}

}  // namespace lzelvo_setup
