// The archive file being downloaded: a binary file written in blocks of
// kFileBufferSize that can be emptied again, and the SHA-256 of exactly the
// bytes in it. The hash runs on a thread of its own that reads back what
// reached the file, so the thread receiving the bytes never waits for it;
// only the final digest waits for the hash to catch up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lzelvo_setup {

// Write buffer of the file: big enough that a write call reaches the system
// only every megabyte.
inline constexpr std::size_t kFileBufferSize = 1 << 20;

class FileHasher;

// Used by one thread at a time (the one writing); the hashing thread only
// reads back what Write has handed to the system.
class HashedFile {
 public:
  // `hash`: whether Sha256 is wanted (without it no hashing thread runs).
  HashedFile(std::string path, bool hash);
  ~HashedFile();
  HashedFile(const HashedFile&) = delete;
  HashedFile& operator=(const HashedFile&) = delete;

  // Called with the bytes on disk from byte 0 each time a block reached the
  // file (readable through another handle), and with 0 when the file is
  // emptied. Runs on the writing thread.
  void SetDiskCallback(std::function<void(std::uint64_t)> on_disk) {
    on_disk_ = std::move(on_disk);
  }

  // Empties the file (creating it) and restarts the hash. False when the
  // file cannot be opened.
  bool Reset();

  // Keeps the bytes already in the file (hashed in the background) and opens
  // it for appending. False (nothing kept) when there is no file, it is
  // longer than `limit`, or it cannot be opened; Reset is then the way on.
  bool Resume(std::uint64_t limit);

  // Appends `size` bytes; false once anything failed to reach the file.
  bool Write(const char* data, std::size_t size);

  // Writes out the buffer and closes the file. False when anything failed.
  bool Close();

  // Lowercase hex SHA-256 of the bytes written since the last Reset (the
  // kept bytes of Resume included); waits for the hashing thread. "" without
  // `hash` or when the file could not be read back.
  std::string Sha256();

  std::uint64_t written() const { return written_; }
  const std::string& path() const { return path_; }

 private:
  bool Flush();

  std::string path_;
  std::vector<char> buffer_;
  std::filebuf file_;
  std::unique_ptr<FileHasher> hasher_;
  std::function<void(std::uint64_t)> on_disk_;
  std::uint64_t written_ = 0;  // bytes in the file and the buffer
  std::uint64_t flushed_ = 0;  // bytes handed to the system
  bool ok_ = false;
};

}  // namespace lzelvo_setup
