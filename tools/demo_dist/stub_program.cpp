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
#include <vector>

#ifdef _WIN32
#include <windows.h>
// Before the other system headers, which need its definitions.

#include <shellapi.h>
#endif

namespace {

// The arguments as UTF-8. A Windows program's narrow argv is in the ANSI code
// page, which cannot hold every name, so there they are read in UTF-16.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
    arg.resize(arg.size() - 1);
    args.push_back(arg);
  }
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::vector<std::string> args = Arguments(argc, argv);
  std::error_code ec;
  // Linux names the running executable in /proc; elsewhere (a Windows
  // build run under Wine) the first argument is the path it was started by.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(fs::u8path(args.empty() ? std::string() : args[0]), ec);
  fs::path record;
  if (const char* dir = std::getenv("LZ_DEMO_RECORD_DIR"); dir != nullptr && *dir != '\0') {
    record = fs::u8path(dir) / (self.filename().u8string() + ".record");
  } else {
    record = fs::u8path(self.u8string() + ".record");
  }
  fs::path cwd = fs::current_path(ec);

  const fs::path temporary =
      fs::u8path(record.u8string() + ".tmp" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // Everything in UTF-8, whatever the system's code page.
    out << "cwd=" << cwd.u8string() << "\n";
    out << "argc=" << args.size() << "\n";
    for (std::size_t i = 0; i < args.size(); ++i) out << "arg" << i << "=" << args[i] << "\n";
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
