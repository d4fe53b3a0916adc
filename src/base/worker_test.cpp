#include "base/worker.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace lzelvo_setup {
namespace {

using std::chrono::milliseconds;

// Waits (bounded, so a fault fails the test instead of hanging it) until
// `done` holds.
template <typename Predicate>
bool WaitFor(Predicate done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

TEST(WorkerTest, TasksFromOneThreadRunInOrderOneAtATime) {
  Worker worker;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(worker.Post([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      std::this_thread::sleep_for(milliseconds(i % 3));
      order.push_back(i);
      running.fetch_sub(1);
    }));
  }
  ASSERT_TRUE(WaitFor([&] { return worker.Pending() == 0; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(overlapped);
}

TEST(WorkerTest, TasksRunOnTheWorkersThread) {
  Worker worker;
  EXPECT_FALSE(worker.IsCurrentThread());
  std::promise<bool> on_worker;
  worker.Post([&] { on_worker.set_value(worker.IsCurrentThread()); });
  EXPECT_TRUE(on_worker.get_future().get());
}

TEST(WorkerTest, PendingCountsQueuedAndRunningTasks) {
  Worker worker;
  EXPECT_EQ(worker.Pending(), 0);
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  worker.Post([&started, released] {
    started.set_value();
    released.wait();
  });
  started.get_future().wait();
  EXPECT_EQ(worker.Pending(), 1);  // running, not yet finished
  std::atomic<int> ran{0};
  worker.Post([&] { ++ran; });
  worker.Post([&] { ++ran; });
  EXPECT_EQ(worker.Pending(), 3);
  release.set_value();
  ASSERT_TRUE(WaitFor([&] { return worker.Pending() == 0; }));
  EXPECT_EQ(ran, 2);
}

// Producers on several threads: every task runs exactly once and the count
// returns to zero, so an owner waiting for Pending() == 0 is never stuck.
TEST(WorkerTest, PostingFromManyThreads) {
  Worker worker;
  std::atomic<int> ran{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 250; ++i) worker.Post([&] { ++ran; });
    });
  }
  for (auto& t : producers) t.join();
  ASSERT_TRUE(WaitFor([&] { return worker.Pending() == 0; }));
  EXPECT_EQ(ran, 1000);
}

TEST(WorkerTest, DestroyingDiscardsQueuedTasksUnrun) {
  auto worker = std::make_unique<Worker>();
  std::promise<void> started;
  worker->Post([&] {
    started.set_value();
    std::this_thread::sleep_for(milliseconds(200));
  });
  auto capture = std::make_shared<int>(0);
  std::weak_ptr<int> watch = capture;
  std::atomic<int> ran{0};
  for (int i = 0; i < 5; ++i) {
    worker->Post([&ran, capture] { ++ran; });
  }
  capture.reset();
  started.get_future().wait();
  worker.reset();  // waits for the running task only
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(watch.expired()) << "queued tasks must be destroyed with the worker";
}

// Idle workers, fresh and after work, are destroyed on a thread of their own,
// so a destructor that never returns fails the test instead of hanging it (the
// stuck thread is left behind).
TEST(WorkerTest, DestroyingAnIdleWorkerReturns) {
  auto destroyed = std::make_shared<std::promise<int>>();
  std::future<int> count = destroyed->get_future();
  std::thread([destroyed] {
    int n = 0;
    for (int i = 0; i < 20; ++i) {
      Worker worker;
      if (i % 2 == 1) {
        std::promise<void> ran;
        worker.Post([&ran] { ran.set_value(); });
        ran.get_future().wait();
        if (!WaitFor([&] { return worker.Pending() == 0; })) continue;
      }
      ++n;
    }
    destroyed->set_value(n);
  }).detach();
  ASSERT_EQ(count.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(count.get(), 20);
}

TEST(WorkerTest, DestroyingFromItsOwnTaskFailsInsteadOfDeadlocking) {
  Worker* worker = new Worker();
  std::promise<std::error_code> failure;
  auto capture = std::make_shared<int>(0);
  std::weak_ptr<int> watch = capture;
  std::atomic<bool> later_ran{false};
  std::promise<void> go;
  std::shared_future<void> posted = go.get_future().share();
  worker->Post([worker, &failure, posted] {
    posted.wait();
    try {
      delete worker;
      failure.set_value(std::error_code());
    } catch (const std::system_error& e) {
      failure.set_value(e.code());
    }
  });
  worker->Post([&later_ran, capture] { later_ran = true; });
  capture.reset();
  go.set_value();
  EXPECT_EQ(failure.get_future().get(), std::errc::resource_deadlock_would_occur);
  // The thread ends by itself and drops what was still queued.
  EXPECT_TRUE(WaitFor([&] { return watch.expired(); }));
  EXPECT_FALSE(later_ran);
}

}  // namespace
}  // namespace lzelvo_setup
