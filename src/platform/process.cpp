// The portable half of process.h: the Windows command-line rules.
#include "platform/process.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace lzelvo_setup {

std::string QuoteCommandLineArgument(const std::string& argument, Quoting quoting) {
  if (quoting == Quoting::kWhenNeeded && !argument.empty() &&
      argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');  // keep them, escape the quote
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');  // they stand before the closing quote
  out.push_back('"');
  return out;
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  if (line.empty()) return args;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const std::size_t n = line.size();
  std::size_t i = 0;
  std::string current;

  // The program: quotes only delimit it.
  if (line[0] == '"') {
    for (i = 1; i < n && line[i] != '"'; ++i) current.push_back(line[i]);
    if (i < n) ++i;
  } else {
    for (; i < n && !blank(line[i]); ++i) current.push_back(line[i]);
  }
  args.push_back(current);
  while (i < n && blank(line[i])) ++i;
  if (i >= n) return args;

  // The arguments. `quotes` is 1 inside a quoted part; three quotes in a row
  // inside a quoted part give a literal quote.
  current.clear();
  int quotes = 0;
  std::size_t backslashes = 0;
  bool pending = true;
  while (i < n) {
    const char c = line[i];
    if (blank(c) && quotes == 0) {
      args.push_back(current);
      current.clear();
      backslashes = 0;
      while (i < n && blank(line[i])) ++i;
      pending = i < n;
    } else if (c == '\\') {
      current.push_back(c);
      ++backslashes;
      ++i;
    } else if (c == '"') {
      if (backslashes % 2 == 0) {
        current.resize(current.size() - backslashes / 2);
        ++quotes;
      } else {
        current.resize(current.size() - backslashes / 2 - 1);
        current.push_back('"');
      }
      ++i;
      backslashes = 0;
      while (i < n && line[i] == '"') {
        if (++quotes == 3) {
          current.push_back('"');
          quotes = 0;
        }
        ++i;
      }
      if (quotes == 2) quotes = 0;
    } else {
      current.push_back(c);
      backslashes = 0;
      ++i;
    }
  }
  if (pending) args.push_back(current);
  return args;
}

namespace {

struct ProcessEndHooks {
  std::mutex mutex;
  std::vector<std::function<void()>> hooks;
  bool exit_handler_installed = false;
};

// Never destroyed: the hooks may run from an exit handler after static
// objects are gone.
ProcessEndHooks& Hooks() {
  static ProcessEndHooks* const hooks = new ProcessEndHooks;
  return *hooks;
}

extern "C" void RunProcessEndHooksAtExit() { internal::RunProcessEndHooks(); }

}  // namespace

void RunAtProcessEnd(std::function<void()> hook) {
  ProcessEndHooks& hooks = Hooks();
  const std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.hooks.push_back(std::move(hook));
  if (!hooks.exit_handler_installed) {
    hooks.exit_handler_installed = true;
    std::atexit(RunProcessEndHooksAtExit);
  }
}

namespace internal {

void RunProcessEndHooks() {
  std::vector<std::function<void()>> due;
  {
    ProcessEndHooks& hooks = Hooks();
    const std::lock_guard<std::mutex> lock(hooks.mutex);
    due.swap(hooks.hooks);
  }
  for (auto it = due.rbegin(); it != due.rend(); ++it) {
    if (*it) (*it)();
  }
}

}  // namespace internal

}  // namespace lzelvo_setup
