#include "net/offline_package.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "base/build_constants.h"
#include "base/error.h"
#include "base/string_util.h"
#include "platform/crypto.h"
#include "platform/folders.h"
#include "platform/system.h"
#include "telemetry/sentry.h"
#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

constexpr const char kCategory[] = "Downloader";
constexpr const char kFallbackArchiveName[] = "launcher.7z";
constexpr std::size_t kCopyBlock = 1 << 20;

[[noreturn]] void Refuse(TextId text, const std::string& file) {
  throw error::exception(error::kFileOpen, FillTexts(TextTable::Get(text), {file}));
}

// Copies a small file whole (a descriptor, a signature); code 2 with the
// path that failed.
void CopySmallFile(const std::string& from, const std::string& to) {
  std::ifstream in(FileSystemPath(from), std::ios::binary);
  if (!in) throw error::exception(error::kFileOpen, from);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(FileSystemPath(to), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw error::exception(error::kFileOpen, to);
}

}  // namespace

std::string OfflineArchiveName(const SetupDescriptor& descriptor) {
  std::string name = descriptor.url.substr(0, descriptor.url.find_first_of("?#"));
  name = name.substr(name.rfind('/') + 1);
  bool plain = !name.empty() && name != "." && name != "..";
  for (char c : name) {
    plain = plain && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '.' || c == '-' || c == '_');
  }
  return plain ? name : kFallbackArchiveName;
}

bool IsOfflinePackage(const std::string& folder) {
  return !folder.empty() && FileExists(JoinPath(folder, kDescriptorFileName));
}

void WriteOfflinePackage(HttpWorker& worker, const std::string& folder, const std::string& temp_dir,
                         const std::string& setup_program, const DownloaderSettings& settings,
                         const PercentCallback& on_percent) {
  sentry().breadcrumb_writer(kCategory) << "Offline package: " << folder;
  if (!CreateDirectories(folder)) {
    throw error::exception(error::kCreateDir, folder + ":" + GetLastErrorText());
  }
  Downloader downloader(worker, settings);
  SetupDescriptor descriptor = downloader.FetchDescriptor(temp_dir);
  if (descriptor.url.empty()) throw error::exception(error::kDownload, "cancelled");
  descriptor.path = JoinPath(folder, OfflineArchiveName(descriptor));
  downloader.DownloadLauncher(descriptor, on_percent, {});
  if (worker.CancelRequested()) throw error::exception(error::kDownload, "cancelled");

  // The descriptor last: a folder with a descriptor is a package, and a
  // package is whole only once its archive is.
  const std::string fetched = JoinPath(temp_dir, kDescriptorFileName);
  if (FileExists(fetched + kSignatureSuffix)) {
    CopySmallFile(fetched + kSignatureSuffix,
                  JoinPath(folder, std::string(kDescriptorFileName) + kSignatureSuffix));
  }
  CopySmallFile(fetched, JoinPath(folder, kDescriptorFileName));
  // Under the plain name: the parameters in this program's name (a user's
  // id and token) are not for everyone the package is handed to.
  const std::string setup_copy = JoinPath(folder, kSetupExe);
  if (setup_copy != setup_program) {
    CopyFileOverwrite(setup_program, setup_copy);
    if (!FileExists(setup_copy)) throw error::exception(error::kFileOpen, setup_copy);
  }
  sentry().breadcrumb_writer(kCategory)
      << "Offline package written: " << descriptor.version << ", " << PathFileName(descriptor.path);
}

SetupDescriptor ReadOfflineDescriptor(const std::string& folder, const std::string& temp_dir,
                                      const std::vector<TrustedKey>& keys) {
  sentry().breadcrumb_writer(kCategory) << "Offline package: " << folder;
  const std::string source = JoinPath(folder, kDescriptorFileName);
  if (!FileExists(source)) Refuse(TextPackageMissing, kDescriptorFileName);
  // The checks and the reading go to copies, which nothing else can change
  // between the two.
  const std::string copy = JoinPath(temp_dir, kDescriptorFileName);
  CopySmallFile(source, copy);
  if (FileExists(source + kSignatureSuffix)) {
    CopySmallFile(source + kSignatureSuffix, copy + kSignatureSuffix);
  }
  SetupDescriptor descriptor = ReadTrustedDescriptor(copy, "", keys);
  descriptor.path = JoinPath(folder, OfflineArchiveName(descriptor));
  return descriptor;
}

bool CopyOfflineArchive(const SetupDescriptor& descriptor, const std::string& destination,
                        const PercentCallback& on_percent, const std::function<bool()>& cancelled) {
  const std::string name = PathFileName(descriptor.path);
  std::ifstream in(FileSystemPath(descriptor.path), std::ios::binary);
  if (!in) Refuse(TextPackageMissing, name);
  std::ofstream out(FileSystemPath(destination), std::ios::binary | std::ios::trunc);
  if (!out) throw error::exception(error::kFileOpen, destination);
  auto drop = [&out, &destination] {
    out.close();
    try {
      RemoveFile(destination);
    } catch (const error::exception&) {
    }
  };
  Sha256Hasher hasher;
  std::vector<char> block(kCopyBlock);
  std::uint64_t copied = 0;
  const std::uint64_t size = descriptor.size;
  while (in) {
    if (cancelled && cancelled()) {
      drop();
      return false;
    }
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    copied += got;
    if (copied > size) break;  // longer than the descriptor says: refused below
    hasher.Update(block.data(), got);
    out.write(block.data(), static_cast<std::streamsize>(got));
    if (!out) {
      drop();
      throw error::exception(error::kFileOpen, destination);
    }
    if (on_percent && size > 0) on_percent(100.0f * static_cast<float>(copied) / size);
  }
  Sha256Digest digest{};
  const bool hashed = hasher.Digest(&digest);
  const bool same =
      copied == size && (descriptor.sha256.empty() ||
                         (hashed && ToHex(digest.data(), digest.size()) == descriptor.sha256));
  if (!same) {
    drop();
    sentry().breadcrumb_writer(kCategory)
        << "Offline archive refused: " << copied << " bytes, " << size << " expected";
    Refuse(TextPackageDamaged, name);
  }
  out.close();
  if (!out) {
    drop();
    throw error::exception(error::kFileOpen, destination);
  }
  sentry().breadcrumb_writer(kCategory) << "Offline archive checked: " << name;
  return true;
}

}  // namespace lzelvo_setup
