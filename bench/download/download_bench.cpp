// Downloads one large archive through DownloadLauncher (with a percent
// callback and the SHA-256 check) and through `curl -o`, from the same local
// HTTPS server, in turns, and prints wall times, their ratio and the peak
// resident memory of each. Each download runs in its own child process, so
// the peak memory is that download's alone.
//
//   download_bench [--size-mb N] [--rounds N] [--no-hash]
//
// Defaults: 200 MB, 3 rounds, with the descriptor's SHA-256 checked (as the
// setup does). --no-hash leaves the hash out of the descriptor. The two
// downloads take turns going first.
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/string_util.h"
#include "net/downloader.h"
#include "support/local_services.h"

namespace {

using namespace lzelvo_setup;

// Compares DownloadLauncher with curl by running this same binary as a child in "--fetch" mode,
// where Fetch makes one DownloadLauncher call, and /usr/bin/curl as a second child. Each round,
// main runs both children through RunChild, alternating which goes first. kArchive is both the
// archive's place under the served root and the path part of the URL, so MakeArchive's file is
// what both children fetch. The hash MakeArchive returns travels to the child as a command-line
// argument. Times from passing rounds are collected, and Median summarises them at the end.
constexpr char kArchive[] = "archives/launcher.7z";

// Writes `size` pseudo-random bytes to `path` and returns their SHA-256.
std::string MakeArchive(const std::string& path, std::size_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  EVP_MD_CTX* sha = EVP_MD_CTX_new();
  EVP_DigestInit_ex(sha, EVP_sha256(), nullptr);
  // A fixed seed gives the same bytes, and so the same hash, on every run.
  std::mt19937_64 generator(42);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MB
  for (std::size_t done = 0; done < size;) {
    for (auto& word : block) word = generator();
    // The last pass may be short. For example, 2.5 MB takes two full blocks and then 0.5 MB. Only
    // those n bytes are written and hashed, so the digest matches the file.
    std::size_t n = std::min(size - done, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    EVP_DigestUpdate(sha, block.data(), n);
    done += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(sha, digest, &length);
  EVP_MD_CTX_free(sha);
  return ToHex(digest, length);
}

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user + system
  long max_rss_kb = 0;
  int status = -1;
};

// Runs `argv` as a child and measures its wall time and peak RSS.
Run RunChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // execv wants non-const pointers. The strings stay owned by argv, which outlives the child's
  // wait.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Timing starts before fork, so the wall time includes fork and exec.
  auto started = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // execv does not search PATH, so args[0] must be a full path; main passes self and
    // /usr/bin/curl.
    execv(args[0], args.data());
    // If exec fails, the child exits with 127 without running the parent's exit handlers, and the
    // round counts as failed.
    _exit(127);
  }
  Run run;
  struct rusage usage {};
  int status = 0;
  // wait4 reports the usage of this child alone, so ru_maxrss is that one download's peak; Linux
  // gives it in kilobytes.
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.max_rss_kb = usage.ru_maxrss;
  run.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                    usage.ru_stime.tv_usec / 1e6;
  // A child killed by a signal reports 128 plus the signal number, for example 137 for signal 9.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Child mode: one DownloadLauncher of `url` into `path`.
int Fetch(const std::string& url, const std::string& path, const std::string& size,
          const std::string& sha256) {
  SetupDescriptor d;
  d.url = url;
  d.path = path;
  d.version = "bench";
  d.size = static_cast<std::uint32_t>(std::stoul(size));
  // "-" is how main says --no-hash. An empty sha256 leaves the check out of the descriptor.
  d.sha256 = sha256 == "-" ? std::string() : sha256;
  unsigned long calls = 0;
  float last = 0;
  HttpWorker worker;
  try {
    Downloader(worker).DownloadLauncher(
        d,
        [&](float p) {
          ++calls;
          last = p;
        },
        nullptr);
  } catch (const error::exception& e) {
    std::fprintf(stderr, "DownloadLauncher failed: %d %s\n", e.code, e.what());
    return 1;
  }
  // Success needs at least one progress report and a last one of exactly 100. Otherwise the child
  // returns 2, which counts as a failed round.
  return last == 100.0f && calls > 0 ? 0 : 2;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // With an even count this takes the upper middle: of 4 sorted values, index 2. values must not
  // be empty; main checks this first.
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode takes exactly the five arguments built in ours_argv.
  if (argc == 6 && std::strcmp(argv[1], "--fetch") == 0)
    return Fetch(argv[2], argv[3], argv[4], argv[5]);

  std::size_t size_mb = 200;
  int rounds = 3;
  bool hash = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-hash") == 0) hash = false;
    // A flag's value is read from the next argument. When the loop reaches that value, it matches
    // no flag.
    if (i + 1 < argc && std::strcmp(argv[i], "--size-mb") == 0) size_mb = std::stoul(argv[i + 1]);
    if (i + 1 < argc && std::strcmp(argv[i], "--rounds") == 0) rounds = std::stoi(argv[i + 1]);
  }
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  char scratch_template[] = "/tmp/download_bench_XXXXXX";
  std::string scratch = mkdtemp(scratch_template);
  std::string root = scratch + "/root";
  // Converts megabytes to bytes: 200 << 20 = 209,715,200.
  std::size_t size = size_mb << 20;
  std::printf("making a %zu MB archive...\n", size_mb);
  std::string sha = MakeArchive(root + "/" + kArchive, size);

  int failures = 0;
  {
    test_support::LocalServicesOptions options;
    options.root = root;
    test_support::LocalServices services(options);
    std::string url = services.https_url() + "/" + kArchive;
    std::vector<double> ours, theirs;
    long ours_rss = 0, theirs_rss = 0;
    std::printf("%-6s %18s %18s %8s %16s\n", "round", "DownloadLauncher", "curl -o", "ratio",
                "CPU ours/curl");
    for (int r = 0; r < rounds; ++r) {
      std::string a = scratch + "/ours.bin", b = scratch + "/curl.bin";
      std::vector<std::string> ours_argv = {
          self, "--fetch", url, a, std::to_string(size), hash ? sha : "-"};
      std::vector<std::string> curl_argv = {"/usr/bin/curl",
                                            "--silent",
                                            "--show-error",
                                            "--fail",
                                            "--cacert",
                                            services.ca_path(),
                                            "-o",
                                            b,
                                            url};
      Run mine, peer;
      // Even rounds run ours first and odd rounds run curl first, so any first-run advantage falls
      // on each in turn.
      if (r % 2 == 0) {
        mine = RunChild(ours_argv);
        peer = RunChild(curl_argv);
      } else {
        peer = RunChild(curl_argv);
        mine = RunChild(ours_argv);
      }
      if (mine.status != 0 || peer.status != 0) {
        std::printf("round %d failed: DownloadLauncher %d, curl %d\n", r + 1, mine.status,
                    peer.status);
        ++failures;
        // A failed round adds no times and keeps its files; the final remove_all clears them.
        continue;
      }
      ours.push_back(mine.seconds);
      theirs.push_back(peer.seconds);
      // Peak memory is the largest seen over all passing rounds, not a median.
      ours_rss = std::max(ours_rss, mine.max_rss_kb);
      theirs_rss = std::max(theirs_rss, peer.max_rss_kb);
      std::printf("%-6d %17.3fs %17.3fs %8.3f %7.2fs/%.2fs\n", r + 1, mine.seconds, peer.seconds,
                  mine.seconds / peer.seconds, mine.cpu_seconds, peer.cpu_seconds);
      std::filesystem::remove(a);
      std::filesystem::remove(b);
    }
    if (!ours.empty()) {
      double m = Median(ours), c = Median(theirs);
      std::printf("median %17.3fs %17.3fs %8.3f  (%.0f MB/s vs %.0f MB/s)\n", m, c, m / c,
                  size_mb / m, size_mb / c);
      std::printf("peak RSS: DownloadLauncher %ld KB, curl %ld KB\n", ours_rss, theirs_rss);
      double load[1] = {0};
      if (getloadavg(load, 1) == 1) {
        std::printf("load: %.1f on %ld processors (wall times carry the others' load)\n", load[0],
                    sysconf(_SC_NPROCESSORS_ONLN));
      }
    }
  }
  std::filesystem::remove_all(scratch);
  return failures == 0 ? 0 : 1;
}
