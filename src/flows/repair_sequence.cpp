/*
 * Runs one verify-and-repair pass on a single Repair object. Run wraps Steps and turns any thrown
 * error or cancellation into the RepairResult, then removes the run's temporary folder. Steps
 * reads the product entry and manifest, checks the files, and fetches and checks the descriptor.
 * It then maps the archive from byte ranges (start header, then directory, served through a
 * GrowingArchive) or from one whole download, and collects the map indexes of the damaged files.
 * Those files' blocks are fetched, extracted and copied in place. The steps share their state
 * through members, and one PhaseProgress restarts at each phase and drops any lower percent within
 * it.
 */
#include "flows/repair_sequence.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/growing_archive.h"
#include "archive/selective_extract.h"
#include "base/error.h"
#include "base/string_util.h"
#include "install/manifest.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {

namespace {

constexpr const char kCategory[] = "Wizard";
// Bytes fetched first as the range 0..31; an archive no larger than this is never mapped from
// ranges.
constexpr std::uint64_t kStartHeaderBytes = 32;

Sentry::LineWriter Breadcrumb() { return sentry().breadcrumb_writer(kCategory); }

// Thrown from anywhere inside Steps to unwind it; Run catches it outside the error handlers, so
// those handlers can rethrow it as well.
struct Cancelled {};

// A file that cannot be opened gives an empty string, which MapFromRanges rejects through its size
// check.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(FileSystemPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent folder of a path built by InstalledPath.
std::string ParentOf(const std::string& path) {
  // With '/' as separator, "base/bin/f0.bin" gives "base/bin"; a path without any separator gives
  // an empty string.
  const std::size_t cut = path.find_last_of(kPathSeparator);
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Compares two paths as the system names files: Windows without regard to
// the case of ASCII letters.
bool SamePath(const std::string& a, const std::string& b) {
  if (kNativePathStyle == PathStyle::kWindows) {
    return ToLowerAscii(a) == ToLowerAscii(b);
  }
  return a == b;
}

// Progress of one phase that never goes back. A download reports from the
// HTTP worker's thread.
class PhaseProgress {
 public:
  explicit PhaseProgress(RepairObserver& observer) : observer_(observer) {}
  // Resetting shown_ to -1 lets the Report(0) of the new phase through the filter; the observer is
  // called only after the lock is released.
  void Start(RepairPhase phase) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shown_ = -1.0f;
    }
    observer_.OnPhase(phase);
    Report(0.0f);
  }
  void Report(float percent) {
    // Clamped, so 120 is shown as 100 and -5 as 0.
    percent = std::min(100.0f, std::max(0.0f, percent));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // An equal or lower value is dropped, so a repeated 100 is shown once. The compare and the
      // store share one lock because a download reports from the HTTP worker's thread.
      if (percent <= shown_) return;
      shown_ = percent;
    }
    observer_.OnProgress(percent);
  }
  void Bytes(std::uint64_t done, std::uint64_t total) {
    // A zero total counts as finished. For example, done 1500 of total 3000 reports 50.
    Report(total == 0 ? 100.0f : static_cast<float>(done) * 100.0f / static_cast<float>(total));
  }

 private:
  RepairObserver& observer_;
  std::mutex mutex_;
  float shown_ = -1.0f;
};

class Repair {
 public:
  // cancelled is kept by reference, so the caller's function must outlive Run.
  Repair(const InstallServices& services, RepairObserver& observer,
         const std::function<bool()>& cancelled)
      : observer_(observer),
        cancelled_(cancelled),
        worker_(services.worker != nullptr ? *services.worker : InstallHttpWorker()),
        downloader_(worker_, services.downloader),
        progress_(observer) {}

  RepairResult Run();

 private:
  // An empty function means the run is never cancelled.
  void ThrowIfCancelled() const {
    if (cancelled_ && cancelled_()) throw Cancelled();
  }
  void Steps();
  // The damaged files of the manifest, checked with progress.
  std::vector<ManifestFile> Check(const Manifest& manifest);
  void FetchDescriptor();
  // Fetches the archive's start header and directory and maps them; false
  // when the server serves no byte ranges (or the directory cannot be
  // mapped from them).
  bool MapFromRanges();
  // Fetches the blocks of `chosen` (numbers into map_.files) as pieces;
  // false when the server stops serving ranges.
  bool FetchBlocks(const std::vector<std::size_t>& chosen);
  // Drops any pieces, downloads the entire archive and maps it if no map exists yet.
  void DownloadWholeArchive();
  // The manifest of the archive's map, for an installation without one.
  Manifest ManifestOfMap() const;
  void PutInPlace(const std::vector<ManifestFile>& damaged, const std::string& unpacked);

  RepairObserver& observer_;
  // A reference to the caller's function, not a copy.
  const std::function<bool()>& cancelled_;
  HttpWorker& worker_;
  Downloader downloader_;
  PhaseProgress progress_;
  RepairResult result_;
  std::string location_;  // as the entry names it
  std::string version_;   // installed
  std::string temp_dir_;
  SetupDescriptor descriptor_;
  bool have_descriptor_ = false;
  // The archive as far as it is at hand: through `growing_` (pieces) or the
  // whole file at archive_.
  std::string archive_;
  // Offset where the directory (or its packed streams) begins; the data blocks lie before it, and
  // MapArchive receives it as their end.
  std::uint64_t data_end_ = 0;
  // Local copy of the archive bytes from data_end_ to the end.
  std::string tail_file_;
  std::string start_file_;
  // Non-null only while the archive is at hand as pieces. DownloadWholeArchive resets it, and
  // Steps tests it to decide whether blocks must still be fetched.
  std::unique_ptr<w7zip::GrowingArchive> growing_;
  // Keeps DownloadWholeArchive from mapping again when the map was already built from ranges.
  bool mapped_ = false;
  w7zip::ArchiveMap map_;
};

// The nested try lets the handlers rethrow Cancelled when the cancel function answers true. A
// failure that follows a cancel is then reported as kCancelled, not kFailed.
RepairResult Repair::Run() {
  try {
    try {
      Steps();
    } catch (const error::exception& e) {
      if (cancelled_ && cancelled_()) throw Cancelled();
      result_.outcome = RepairOutcome::kFailed;
      result_.error_code = e.code;
      result_.user_message = e.UserMessage();
      result_.detail = e.what();
      Breadcrumb() << "Repair failed: " << result_.detail;
    } catch (const std::exception& e) {
      // The archive engine's failures, as the installer reports them.
      if (cancelled_ && cancelled_()) throw Cancelled();
      // Wrapping gives the archive engine's message the installer's code, so the result always
      // carries one of the program's codes.
      const error::exception wrapped(error::kInstaller, e.what());
      result_.outcome = RepairOutcome::kFailed;
      result_.error_code = wrapped.code;
      result_.user_message = wrapped.UserMessage();
      result_.detail = wrapped.what();
      Breadcrumb() << "Repair failed: " << result_.detail;
    }
  } catch (const Cancelled&) {
    Breadcrumb() << "Repair cancelled";
    result_.outcome = RepairOutcome::kCancelled;
  }
  // The temporary folder is removed whatever the outcome; a failure to remove it is only logged
  // and leaves the outcome as it is.
  if (!temp_dir_.empty()) {
    try {
      RemoveDirectoryTree(temp_dir_);
    } catch (const error::exception& e) {
      Breadcrumb() << "Cannot remove the temporary folder: " << e.what();
    }
  }
  Breadcrumb() << "Repair: " << result_.checked << " checked, " << result_.damaged << " damaged, "
               << result_.repaired << " repaired, " << result_.archive_bytes_fetched
               << " archive bytes fetched";
  return result_;
}

void Repair::Steps() {
  const std::string key = GetProductUninstallKey();
  location_ = ReadRegistryString(key, "InstallLocation");
  version_ = ReadRegistryString(key, "Version");
  Breadcrumb() << "Repair: " << location_ << ", version " << version_;

  ManifestReading reading = ReadManifest(location_);
  // A manifest of another version counts as damaged, so the files are checked against the
  // archive's directory instead.
  if (reading.state == ManifestState::kRead && reading.manifest.version != version_) {
    Breadcrumb() << "The manifest is of version " << reading.manifest.version;
    reading.state = ManifestState::kDamaged;
  }
  std::vector<ManifestFile> damaged;
  Manifest manifest;
  if (reading.state == ManifestState::kRead) {
    manifest = std::move(reading.manifest);
    damaged = Check(manifest);
    // An intact installation with a manifest returns here, before any request is made or any
    // temporary folder is created.
    if (damaged.empty()) {
      result_.outcome = RepairOutcome::kIntact;
      return;
    }
  } else {
    // Without a manifest the archive's directory says what the folder holds.
    Breadcrumb() << "No manifest to check against"
                 << (reading.problem.empty() ? "" : ": " + reading.problem);
  }

  // The temporary folder is created only once some repair, or a check against the archive, is
  // needed.
  temp_dir_ = CreateOwnedTempDir();
  FetchDescriptor();
  progress_.Start(RepairPhase::kFetching);
  if (!MapFromRanges()) DownloadWholeArchive();
  ThrowIfCancelled();
  // Without a manifest, the map provides one. Check starts the checking phase, so fetching is
  // started again afterwards so that the block fetch reports under its own phase.
  if (reading.state != ManifestState::kRead) {
    manifest = ManifestOfMap();
    damaged = Check(manifest);
    if (damaged.empty()) {
      result_.outcome = RepairOutcome::kIntact;
      return;
    }
    progress_.Start(RepairPhase::kFetching);
  }

  // Both sides go through ManifestPathKey so that manifest paths and archive names compare in the
  // same form; a repeated key keeps the last index.
  std::map<std::string, std::size_t> by_name;
  for (std::size_t i = 0; i < map_.files.size(); ++i) {
    by_name[ManifestPathKey(map_.files[i].name)] = i;
  }
  std::vector<std::size_t> chosen;
  for (const ManifestFile& file : damaged) {
    auto found = by_name.find(ManifestPathKey(file.path));
    if (found == by_name.end()) {
      // A damaged entry the archive lacks fails the whole repair before any block is fetched.
      throw error::exception(error::kInstaller, file.path + ": not in the archive of " + version_);
    }
    chosen.push_back(found->second);
  }
  // After a whole download growing_ is null, and the chosen files are extracted from the complete
  // file.
  if (growing_ && !FetchBlocks(chosen)) DownloadWholeArchive();
  ThrowIfCancelled();

  progress_.Start(RepairPhase::kRepairing);
  const std::string unpacked = JoinPath(temp_dir_, "unpacked");
  {
    // While registered, the archive engine's reads of archive_ go to the pieces; the registration
    // ends at the closing brace, before PutInPlace.
    std::unique_ptr<w7zip::ScopedGrowingArchive> registered;
    if (growing_) registered = std::make_unique<w7zip::ScopedGrowingArchive>(*growing_);
    // Reporting against twice the total ends unpacking at 50: done 400 of total 800 reports
    // 400*100/1600 = 25.
    w7zip::ExtractFiles(
        archive_, unpacked, map_, chosen,
        [this](std::uint64_t total, std::uint64_t done) {
          // Unpacking is the first half of this phase, the copies the second.
          progress_.Bytes(done, total * 2);
        },
        [this] { return cancelled_ && cancelled_(); });
  }
  ThrowIfCancelled();
  PutInPlace(damaged, unpacked);
}

std::vector<ManifestFile> Repair::Check(const Manifest& manifest) {
  progress_.Start(RepairPhase::kChecking);
  std::uint64_t total = 0;
  // The +1 lets empty files move the progress too: sizes 0 and 99 give a total of 101, and the
  // first file reports about 0.99.
  for (const ManifestFile& file : manifest.files) total += file.size + 1;
  std::uint64_t done = 0;
  std::vector<ManifestFile> damaged;
  for (const ManifestFile& file : manifest.files) {
    // A cancel leaves the remaining files unchecked and the counts unset.
    ThrowIfCancelled();
    const FileCheck check = VerifyInstalledFile(location_, file);
    if (check != FileCheck::kIntact) {
      Breadcrumb() << "Damaged (" << static_cast<int>(check) << "): " << file.path;
      damaged.push_back(file);
    }
    done += file.size + 1;
    progress_.Bytes(done, total);
  }
  result_.checked = manifest.files.size();
  result_.damaged = damaged.size();
  return damaged;
}

void Repair::FetchDescriptor() {
  descriptor_ = downloader_.FetchDescriptor(temp_dir_);
  // An empty URL from the downloader ends the run as cancelled, not failed.
  if (descriptor_.url.empty()) throw Cancelled();
  ThrowIfCancelled();
  // Repairing from another version's archive would write files that do not match the installation,
  // so it fails with kInvalidDescriptor.
  if (descriptor_.version != version_) {
    throw error::exception(
        error::kInvalidDescriptor,
        "the descriptor offers " + descriptor_.version + ", not the installed " + version_);
  }
  have_descriptor_ = true;
}

bool Repair::MapFromRanges() {
  const std::uint64_t size = descriptor_.size;
  if (size <= kStartHeaderBytes) return false;
  auto fetch = [&](std::uint64_t first, std::uint64_t last, const std::string& file) {
    ThrowIfCancelled();
    if (!downloader_.FetchRange(descriptor_.url, first, last, size, file)) {
      ThrowIfCancelled();
      Breadcrumb() << "No byte ranges: the whole archive is fetched";
      return false;
    }
    // Counts the requested length of the inclusive range, e.g. 0..31 adds 32.
    result_.archive_bytes_fetched += last - first + 1;
    return true;
  };
  start_file_ = JoinPath(temp_dir_, "start_header");
  if (!fetch(0, kStartHeaderBytes - 1, start_file_)) return false;
  const std::string start_text = ReadWholeFile(start_file_);
  // A short answer, or a file that cannot be read, sends the run to the whole download.
  if (start_text.size() != kStartHeaderBytes) return false;
  unsigned char start[kStartHeaderBytes];
  std::copy(start_text.begin(), start_text.end(), start);
  std::uint64_t tail_start = 0;
  // DirectoryStart derives where the directory's tail begins from the start header and the
  // archive's size.
  if (!w7zip::DirectoryStart(start, size, &tail_start)) return false;
  tail_file_ = JoinPath(temp_dir_, "directory");
  if (!fetch(tail_start, size - 1, tail_file_)) return false;
  std::uint64_t directory_start = tail_start;
  if (!w7zip::PackedDirectoryStart(ReadWholeFile(tail_file_), tail_start, &directory_start)) {
    return false;
  }
  // In a packed directory the streams come first; they are fetched and put before the record, so
  // tail_file_ covers one contiguous range up to the end.
  if (directory_start < tail_start) {
    // A packed directory: its streams lie before its record.
    if (!fetch(directory_start, tail_start - 1, tail_file_ + "_streams")) return false;
    std::ofstream joined(FileSystemPath(tail_file_ + "_joined"), std::ios::binary);
    joined << ReadWholeFile(tail_file_ + "_streams") << ReadWholeFile(tail_file_);
    joined.close();
    tail_file_ += "_joined";
    tail_start = directory_start;
  }
  data_end_ = tail_start;
  // The archive's name for the readers; no file of that name is written.
  archive_ = JoinPath(temp_dir_, "partial.7z");
  // The start header piece sits at offset 0 and the tail at tail_start, within the archive's full
  // size.
  growing_ = std::make_unique<w7zip::GrowingArchive>(archive_, tail_file_, tail_start, size);
  growing_->AddPiece(0, kStartHeaderBytes, start_file_);
  growing_->Fail();
  try {
    w7zip::ScopedGrowingArchive registered(*growing_);
    // Any failure to map the fetched bytes drops the pieces and falls back to the whole download.
    map_ = w7zip::MapArchive(archive_, data_end_);
  } catch (const std::exception& e) {
    Breadcrumb() << "The directory cannot be read from its bytes: " << e.what();
    growing_.reset();
    return false;
  }
  mapped_ = true;
  Breadcrumb() << "Archive directory fetched: " << map_.files.size() << " files in "
               << map_.blocks.size() << " blocks";
  return true;
}

bool Repair::FetchBlocks(const std::vector<std::size_t>& chosen) {
  // BlocksOf lists the blocks holding the chosen files, and their sizes make up this phase's
  // total.
  const std::vector<int> blocks = w7zip::BlocksOf(map_, chosen);
  std::uint64_t total = 0, done = 0;
  for (int block : blocks) total += map_.blocks[static_cast<std::size_t>(block)].size;
  // The pieces of a new growing archive: the readers of the map are gone.
  auto pieces =
      std::make_unique<w7zip::GrowingArchive>(archive_, tail_file_, data_end_, descriptor_.size);
  pieces->AddPiece(0, kStartHeaderBytes, start_file_);
  for (int block : blocks) {
    ThrowIfCancelled();
    const w7zip::ByteSpan span = map_.blocks[static_cast<std::size_t>(block)];
    // A block of size zero needs no request; its inclusive range would end one byte before it
    // starts.
    if (span.size == 0) continue;
    const std::string file = JoinPath(temp_dir_, "block_" + std::to_string(block));
    if (!downloader_.FetchRange(descriptor_.url, span.first, span.first + span.size - 1,
                                descriptor_.size, file)) {
      ThrowIfCancelled();
      Breadcrumb() << "Block " << block << " not served as a range: the whole archive is fetched";
      // The bytes already fetched stay counted, and DownloadWholeArchive adds the full size on
      // top.
      return false;
    }
    result_.archive_bytes_fetched += span.size;
    pieces->AddPiece(span.first, span.size, file);
    done += span.size;
    progress_.Bytes(done, total);
  }
  pieces->Fail();
  // The new pieces replace those used for mapping, so extraction sees the start header, the
  // fetched blocks and the tail.
  growing_ = std::move(pieces);
  Breadcrumb() << "Fetched " << blocks.size() << " of " << map_.blocks.size() << " blocks";
  return true;
}

void Repair::DownloadWholeArchive() {
  // With the pieces gone, Steps skips FetchBlocks and extracts from the downloaded file.
  growing_.reset();
  result_.whole_archive = true;
  HttpWorker* worker = &worker_;
  downloader_.DownloadLauncher(
      descriptor_,
      [this, worker](float percent) {
        // Forwards the cancel to the worker so the transfer ends; the flag is set once.
        if (cancelled_ && cancelled_() && !worker->cancelled) worker->cancelled = true;
        progress_.Report(percent);
      },
      [this](bool connected) { observer_.OnConnectionChanged(connected); });
  ThrowIfCancelled();
  result_.archive_bytes_fetched += descriptor_.size;
  archive_ = descriptor_.path;
  // A map built from ranges stays, since it describes the same version's archive; a whole file is
  // mapped with a data end of 0.
  if (!mapped_) {
    map_ = w7zip::MapArchive(archive_, 0);
    mapped_ = true;
  }
}

// Each archive file becomes an entry with its size, and with its CRC32 only where the archive
// defines one.
Manifest Repair::ManifestOfMap() const {
  Manifest manifest;
  manifest.version = version_;
  for (const w7zip::MappedFile& file : map_.files) {
    ManifestFile entry;
    entry.path = file.name;
    entry.size = file.size;
    entry.has_crc32 = file.crc_defined;
    entry.crc32 = file.crc;
    manifest.files.push_back(entry);
  }
  manifest.folders = map_.folders;
  return manifest;
}

void Repair::PutInPlace(const std::vector<ManifestFile>& damaged, const std::string& unpacked) {
  // A launcher folder that is gone altogether is made again as the
  // installer makes it.
  if (!FileExists(location_)) CreateDirectoryWithUsersAccess(location_);
  // Names are compared against the resolved base, so a launcher folder reached through a link
  // still matches its own files.
  const std::string base = ResolvePath(location_);
  if (base.empty()) throw error::exception(error::kFileOpen, location_);
  // One failing file does not stop the others: the first error is kept and rethrown after the
  // loop, so the result is kFailed while repaired counts those done.
  std::exception_ptr first_failure;
  std::size_t done = 0;
  for (const ManifestFile& file : damaged) {
    ThrowIfCancelled();
    try {
      // The unpacked copy is checked before the target is touched, so a bad extraction never
      // overwrites anything.
      if (VerifyInstalledFile(unpacked, file) != FileCheck::kIntact) {
        throw error::exception(error::kInstaller,
                               file.path + ": the archive's copy does not check");
      }
      const std::string target = InstalledPath(base, file.path);
      const std::string folder = ParentOf(target);
      if (!CreateDirectories(folder)) {
        throw error::exception(error::kCreateDir, folder + ":" + GetLastErrorText());
      }
      // Nothing is written through a link or junction put into the folder:
      // the folder and the file must be where their names say.
      const std::string real_folder = ResolvePath(folder);
      std::string real_target;
      try {
        // A target that does not exist resolves to an empty string and passes; "?" never matches,
        // so a dangling or looping link is refused.
        real_target = ResolvePath(target);
      } catch (const error::exception&) {
        real_target = "?";  // a link to nothing, a loop
      }
      if (!SamePath(real_folder, folder) ||
          (!real_target.empty() && !SamePath(real_target, target))) {
        throw error::exception(error::kRemoveFile,
                               target + ": reached through a link, not repaired");
      }
      CheckFileReplaceable(target);
      CopyFileOverwrite(InstalledPath(unpacked, file.path), target);
      // Checked again where it lies, so a copy that did not land whole is not counted as repaired.
      if (VerifyInstalledFile(base, file) != FileCheck::kIntact) {
        throw error::exception(error::kFileOpen, target);
      }
      ++result_.repaired;
      Breadcrumb() << "Repaired: " << file.path;
    } catch (const error::exception& e) {
      Breadcrumb() << "Not repaired: " << e.what();
      if (!first_failure) first_failure = std::current_exception();
    }
    ++done;
    // Copies fill the second half: 2 of 4 files done reports 75.
    progress_.Report(50.0f + 50.0f * static_cast<float>(done) / static_cast<float>(damaged.size()));
  }
  if (first_failure) std::rethrow_exception(first_failure);
  result_.outcome = RepairOutcome::kRepaired;
}

}  // namespace

// Each call builds its own Repair, so no state carries over between runs.
RepairResult RunRepairSequence(const InstallServices& services, RepairObserver& observer,
                               const std::function<bool()>& cancelled) {
  Repair repair(services, observer, cancelled);
  return repair.Run();
}

}  // namespace lzelvo_setup
