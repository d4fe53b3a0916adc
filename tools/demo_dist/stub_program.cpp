// A stand-in for the programs of the launcher distribution (the launcher, its
// agent, the uninstaller) in tests and demos. It records how it was started
// and then exits or stays up, as the test asks.
//
// Record: "<name>.record" in the folder named by LZ_DEMO_RECORD_DIR, else
// beside the executable ("<executable path>.record"). Lines:
//   cwd=<working folder>
//   argc=<n>
//   arg0=<first argument> ... arg<n-1>=<last argument>
// written to a temporary file and renamed into place, so a reader never sees
// half a record. A later start replaces the record.
//
// LZ_DEMO_STUB_STAY=1 keeps the program running until it is killed; otherwise
// it exits with code 0 right after writing the record.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Linux names the running executable in /proc; elsewhere (a Windows
  // build run under Wine) the first argument is the path it was started by.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(fs::u8path(argv[0]), ec);
  fs::path record;
  if (const char* dir = std::getenv("LZ_DEMO_RECORD_DIR"); dir != nullptr && *dir != '\0') {
    record = fs::path(dir) / (self.filename().string() + ".record");
  } else {
    record = self.string() + ".record";
  }
  fs::path cwd = fs::current_path(ec);

  const fs::path temporary = record.string() + ".tmp" + std::to_string(
      std::chrono::steady_clock::now().time_since_epoch().count());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "cwd=" << cwd.string() << "\n";
    out << "argc=" << argc << "\n";
    for (int i = 0; i < argc; ++i) out << "arg" << i << "=" << argv[i] << "\n";
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", temporary.u8string().c_str());
      return 1;
    }
  }
  fs::rename(temporary, record, ec);
  if (ec) {
    std::fprintf(stderr, "cannot write %s\n", record.u8string().c_str());
    return 1;
  }

  const char* stay = std::getenv("LZ_DEMO_STUB_STAY");
  if (stay != nullptr && std::string(stay) == "1") {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  return 0;
}
