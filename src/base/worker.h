// One background thread that runs posted tasks one at a time. Each HTTP client
// (http/http_worker.h) owns exactly one Worker; nothing else posts to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace lzelvo_setup {

class Worker {
 public:
  // Starts the thread; it idles until a task is posted. Throws std::bad_alloc
  // when the queue cannot be created, std::system_error when the thread
  // cannot be started.
  Worker();

  // Stops the thread after the task it is running, if any, and joins it.
  // Tasks still queued are destroyed without being run. Called from one of
  // this worker's own tasks it cannot join: it throws std::system_error
  // (resource_deadlock_would_occur) instead of deadlocking; the thread then
  // ends by itself once that task returns, dropping the queued tasks, and
  // never touches the destroyed Worker again.
  ~Worker() noexcept(false);

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues `task`; callable from any thread, never blocks. Tasks posted from
  // one thread run in the order they were posted; tasks of different threads
  // have no order among each other. A posted task starts within about a
  // millisecond when the worker is idle. A task must not let an exception
  // escape. Returns false, with Pending() unchanged, when the task could not
  // be queued (no memory for the queue).
  bool Post(std::function<void()> task);

  // Number of tasks posted and not yet finished (queued or running).
  std::int32_t Pending() const;

  // True when called from this worker's own thread (inside one of its tasks).
  bool IsCurrentThread() const;

 private:
  struct State;
  static void Run(std::shared_ptr<State> state);

  // Shared with the thread, so that the thread can outlive the Worker when
  // it is destroyed from inside one of its own tasks.
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace lzelvo_setup
