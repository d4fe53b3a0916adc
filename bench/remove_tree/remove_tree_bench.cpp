// bench_remove_tree FOLDER
// Deletes FOLDER with RemoveDirectoryTree, with a progress callback as the
// uninstaller passes one, and prints the wall time in seconds and the number
// of progress reports.
#include <chrono>
#include <cstdio>
#include <exception>

#include "platform/folders.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_remove_tree FOLDER\n");
    return 2;
  }
  unsigned long reports = 0;
  const auto start = std::chrono::steady_clock::now();
  try {
    lzelvo_setup::RemoveDirectoryTree(argv[1], [&reports](float) { ++reports; });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_remove_tree: %s\n", e.what());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seconds=%.3f reports=%lu\n", seconds, reports);
  return 0;
}
