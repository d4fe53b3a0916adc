/*
 * Keeps an on-disk, write-ahead record of one install attempt so that a killed attempt can be
 * undone or finished later. Each Record call appends a JSON record to steps_ and rewrites the
 * whole file through Save, so the file holds every step recorded so far. Undo replays the records
 * newest first through UndoStep. Commit first saves committed = true, then runs FinishSteps, which
 * only removes swap leftovers and folders marked remove_on_commit. Recover loads a leftover file
 * and takes the undo or the finish path by its committed flag. Byte contents such as registry data
 * and old file bytes are stored as hex strings.
 */
#include "install/install_journal.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/string_util.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/system.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

namespace {

using nlohmann::json;

constexpr char kCategory[] = "Installer";
// Recover treats a file whose "format" differs as unreadable: it deletes the file and undoes
// nothing.
constexpr int kFormat = 1;

// Turns bytes into text for a JSON record; FromHex below reverses it when the record is undone.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

// Two characters per byte, high nibble first: "0aff" gives {0x0a, 0xff}, and "" gives an empty
// vector. Uppercase digits or an odd length throw std::runtime_error, which UndoSteps reports as a
// kInstaller failure.
std::vector<std::uint8_t> FromHex(const std::string& text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::runtime_error("not hexadecimal");
  };
  // The loop reads text[i + 1], so an odd length is rejected before it starts.
  if (text.size() % 2 != 0) throw std::runtime_error("not hexadecimal");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(digit(text[i]) << 4 | digit(text[i + 1])));
  }
  return bytes;
}

// The whole content of a file; none when it does not exist.
std::optional<std::string> ReadWhole(const std::string& path) {
  // An absent file yields nullopt, which RecordFile stores as null so that undo removes the file.
  // A file that exists but cannot be opened throws instead.
  if (!FileExists(path)) return std::nullopt;
  std::ifstream in(FileSystemPath(path), std::ios::binary);
  if (!in) throw error::exception(error::kFileOpen, path);
  // Binary mode and a whole-stream read keep the bytes exactly as they are on disk, so an undo can
  // write them back unchanged.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rebuilds the SwapPlan from the fields RecordSwap wrote. A missing field or a wrong type throws
// from json::at/get. Both the undo path and the finish path use it.
SwapPlan PlanOf(const json& step) {
  SwapPlan plan;
  plan.folder = step.at("folder").get<std::string>();
  plan.staging = step.at("staging").get<std::string>();
  plan.previous = step.at("previous").get<std::string>();
  plan.folder_existed = step.at("folder_existed").get<bool>();
  plan.carried = step.at("carried").get<std::vector<std::string>>();
  return plan;
}

// Dispatches on "kind". Each branch checks the current state before it acts, so running it again
// after a kill, or for a step that never began, changes nothing more. An unknown kind throws.
void UndoStep(const json& step) {
  const std::string kind = step.at("kind").get<std::string>();
  if (kind == "folder") {
    const std::string path = step.at("path").get<std::string>();
    if (FileExists(path)) {
      sentry().breadcrumb_writer(kCategory) << "Undo: remove " << path;
      RemoveDirectoryTree(path);
    }
  } else if (kind == "swap") {
    SwapBack(PlanOf(step));
  } else if (kind == "entry") {
    EntrySnapshot snapshot;
    snapshot.key_existed = step.at("key_existed").get<bool>();
    for (const json& value : step.at("values")) {
      EntrySnapshot::Value saved;
      saved.name = value.at("name").get<std::string>();
      // The type was stored as its integer value by RecordEntry and is cast back here.
      saved.type = static_cast<RegistryType>(value.at("type").get<std::uint32_t>());
      // Null means the value was absent; leaving data empty makes RestoreEntry delete it.
      if (!value.at("data").is_null()) saved.data = FromHex(value.at("data").get<std::string>());
      snapshot.values.push_back(std::move(saved));
    }
    sentry().breadcrumb_writer(kCategory) << "Undo: the product entry";
    RestoreEntry(snapshot);
  } else if (kind == "file") {
    const std::string path = step.at("path").get<std::string>();
    sentry().breadcrumb_writer(kCategory)
        << "Undo: " << step.at("what").get<std::string>() << " " << path;
    // Null means the file did not exist when it was recorded, so whatever the step created is
    // removed.
    if (step.at("data").is_null()) {
      if (FileExists(path)) RemoveFile(path);
    } else {
      const std::vector<std::uint8_t> bytes = FromHex(step.at("data").get<std::string>());
      WriteFileAtomically(path, std::string(bytes.begin(), bytes.end()));
    }
  } else {
    throw std::runtime_error("unknown step " + kind);
  }
}

}  // namespace

// Wraps the record JSON, so the exact JSON that Save writes is what UndoStep and FinishSteps read,
// whether it was built here or loaded by Recover.
struct InstallJournal::Step {
  json record;
};

InstallJournal::InstallJournal(const std::string& data_dir)
    : path_(JoinPath(data_dir, kJournalFileName)) {}

InstallJournal::~InstallJournal() = default;

void InstallJournal::Save() const {
  json steps = json::array();
  for (const Step& step : steps_) steps.push_back(step.record);
  const json document = {{"format", kFormat}, {"committed", committed_}, {"steps", steps}};
  // Strips the file name from path_: "/d/setup_journal.json" gives "/d/". This relies on path_
  // ending with kJournalFileName, as the constructor builds it.
  const std::string folder = path_.substr(0, path_.size() - std::string(kJournalFileName).size());
  // The data folder may not exist before the first record, so it is created before each write.
  if (!CreateDirectories(folder)) {
    throw error::exception(error::kCreateDir, folder + ":" + GetLastErrorText());
  }
  WriteFileAtomically(path_, document.dump(1) + "\n");
}

void InstallJournal::RecordFolder(const std::string& path, bool remove_on_commit) {
  steps_.push_back(
      {json{{"kind", "folder"}, {"path", path}, {"remove_on_commit", remove_on_commit}}});
  Save();
}

void InstallJournal::RecordSwap(const SwapPlan& plan) {
  steps_.push_back({json{{"kind", "swap"},
                         {"folder", plan.folder},
                         {"staging", plan.staging},
                         {"previous", plan.previous},
                         {"folder_existed", plan.folder_existed},
                         {"carried", plan.carried}}});
  Save();
}

void InstallJournal::RecordEntry(const EntrySnapshot& snapshot) {
  json values = json::array();
  for (const EntrySnapshot::Value& value : snapshot.values) {
    values.push_back({{"name", value.name},
                      {"type", static_cast<std::uint32_t>(value.type)},
                      {"data", value.data ? json(Hex(*value.data)) : json(nullptr)}});
  }
  steps_.push_back(
      {json{{"kind", "entry"}, {"key_existed", snapshot.key_existed}, {"values", values}}});
  Save();
}

// Reads the file now, before the step changes it. A file holding "ab" is recorded as data "6162".
void InstallJournal::RecordFile(const std::string& what, const std::string& path) {
  const std::optional<std::string> content = ReadWhole(path);
  json data = nullptr;
  if (content) data = Hex(std::vector<std::uint8_t>(content->begin(), content->end()));
  steps_.push_back({json{{"kind", "file"}, {"what", what}, {"path", path}, {"data", data}}});
  Save();
}

// Works newest first, so a later step (for example, a file inside a folder an earlier step made)
// is undone before the step it may depend on. Each step has its own try, so one failure does not
// stop the rest. A non-error::exception, such as a JSON or hex error, becomes kInstaller with its
// text.
void InstallJournal::UndoSteps(const std::vector<Step>& steps) {
  std::optional<error::exception> first_failure;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    try {
      UndoStep(it->record);
    } catch (const error::exception& e) {
      sentry().breadcrumb_writer(kCategory) << "Undo failed: " << e.what();
      if (!first_failure) first_failure = e;
    } catch (const std::exception& e) {
      sentry().breadcrumb_writer(kCategory) << "Undo failed: " << e.what();
      if (!first_failure) first_failure = error::exception(error::kInstaller, e.what());
    }
  }
  // Throwing here skips the caller's RemoveFile, so the journal stays for the next start.
  if (first_failure) throw *first_failure;
}

// Runs in recorded order and only logs failures. "entry" and "file" records need nothing on
// commit, so they fall through.
void InstallJournal::FinishSteps(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    try {
      const json& record = step.record;
      const std::string kind = record.at("kind").get<std::string>();
      if (kind == "swap") {
        RemovePrevious(PlanOf(record));
      } else if (kind == "folder" && record.at("remove_on_commit").get<bool>()) {
        const std::string path = record.at("path").get<std::string>();
        if (FileExists(path)) RemoveDirectoryTree(path);
      }
    } catch (const std::exception& e) {
      sentry().breadcrumb_writer(kCategory)
          << "Clean-up after the installation failed: " << e.what();
    }
  }
}

void InstallJournal::Undo() {
  // With no records, Save never ran and there is no file to remove.
  if (steps_.empty()) return;
  UndoSteps(steps_);
  // These two lines are reached only when UndoSteps did not throw.
  steps_.clear();
  RemoveFile(path_);
}

void InstallJournal::Commit() {
  if (steps_.empty()) return;
  // The committed flag reaches disk before anything is removed. A kill during FinishSteps then
  // makes Recover finish the attempt rather than undo it.
  committed_ = true;
  Save();
  FinishSteps(steps_);
  steps_.clear();
  // If the journal cannot be removed, it stays committed, and Recover finishes it again on the
  // next start.
  try {
    RemoveFile(path_);
  } catch (const error::exception& e) {
    sentry().breadcrumb_writer(kCategory) << "Cannot remove the journal: " << e.what();
  }
}

void InstallJournal::Recover(const std::string& data_dir) {
  const std::string path = JoinPath(data_dir, kJournalFileName);
  if (!FileExists(path)) return;
  std::vector<Step> steps;
  bool committed = false;
  // A parse error, a format mismatch or a missing field all count as unreadable: the file is
  // logged, deleted and nothing is undone.
  try {
    const json document = ReadJsonFile(path);
    if (document.at("format").get<int>() != kFormat) throw std::runtime_error("unknown format");
    committed = document.at("committed").get<bool>();
    for (const json& record : document.at("steps")) steps.push_back({record});
  } catch (const std::exception& e) {
    sentry().breadcrumb_writer(kCategory)
        << "Unreadable journal removed: " << path << ": " << e.what();
    RemoveFile(path);
    return;
  }
  sentry().breadcrumb_writer(kCategory)
      << "An interrupted attempt is " << (committed ? "finished" : "undone") << ": " << steps.size()
      << " steps";
  if (committed) {
    FinishSteps(steps);
  } else {
    // When an undo fails, UndoSteps throws, the RemoveFile below is skipped, and the journal
    // stays.
    UndoSteps(steps);
  }
  RemoveFile(path);
}

}  // namespace lzelvo_setup
