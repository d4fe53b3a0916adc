// bench_extract ARCHIVE DESTINATION [BUDGET_MB]
// Unpacks ARCHIVE into DESTINATION with w7zip::Extract (progress and cancel
// callables as the installer passes them) and prints the wall time in
// seconds, the number of progress reports and the peak resident memory.
// BUDGET_MB sets the readers' memory budget (default: a quarter of the free
// physical memory), to see what a smaller one costs.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "archive/w7zip.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: bench_extract ARCHIVE DESTINATION [BUDGET_MB]\n");
    return 2;
  }
  if (argc == 4) w7zip::internal::SetReaderMemoryBudget(std::strtoull(argv[3], nullptr, 10) << 20);
  std::atomic<bool> cancelled{false};
  unsigned long reports = 0;
  const auto start = std::chrono::steady_clock::now();
  try {
    w7zip::Extract(
        argv[1], argv[2],
        [&reports](uint64_t total, uint64_t completed) {
          volatile float percent = total ? completed * 100.0f / total : 100.0f;
          (void)percent;
          ++reports;
        },
        [&cancelled] { return cancelled.load(); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_extract: %s\n", e.what());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.3f reports=%lu max_rss_kb=%ld\n", seconds, reports, usage.ru_maxrss);
  return 0;
}
