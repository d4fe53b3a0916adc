// The portable half of system.h: JSON files, UUID text, the program's file
// name and ASCII upper case.
#include "platform/system.h"

#include <cstdio>

#include <uv.h>

#include "base/error.h"
#include "base/string_util.h"
#include "platform/folders.h"

namespace lzelvo_setup {

namespace {

struct FsRequest {
  uv_fs_t req{};
  ~FsRequest() { uv_fs_req_cleanup(&req); }
};

}  // namespace

nlohmann::json ReadJsonFile(const std::string& path) {
  std::string text;
  {
    FsRequest open_req;
    const int fd = uv_fs_open(nullptr, &open_req.req, path.c_str(), UV_FS_O_RDONLY, 0, nullptr);
    if (fd < 0) throw error::exception(error::kFileOpen, path);
    char chunk[65536];
    for (;;) {
      FsRequest read_req;
      uv_buf_t buf = uv_buf_init(chunk, sizeof chunk);
      const int n = uv_fs_read(nullptr, &read_req.req, fd, &buf, 1, -1, nullptr);
      if (n <= 0) {
        FsRequest close_req;
        uv_fs_close(nullptr, &close_req.req, fd, nullptr);
        // A read error (a folder given as the file, an I/O fault) means the
        // file could not be read at all.
        if (n < 0) throw error::exception(error::kFileOpen, path);
        break;
      }
      text.append(chunk, static_cast<std::size_t>(n));
    }
  }
  return nlohmann::json::parse(text);
}

std::string GetApplicationFileName() {
  std::string path = GetApplicationPath();
  if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
  return PathFileName(path);
}

void ToUpperInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

namespace internal {

std::string FormatUuid(const std::uint8_t (&bytes)[16]) { return ToHex(bytes, sizeof bytes); }

}  // namespace internal

namespace internal {

std::string FormatDateText(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

}  // namespace internal

}  // namespace lzelvo_setup
