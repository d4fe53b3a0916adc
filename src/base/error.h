// The program's one error type. Its code is at the same time the number of
// the text (texts/texts.h) that names the failure for the user; the detail says
// what failed (a path, the failing call and the system's message).
#pragma once

#include <stdexcept>
#include <string>

namespace lzelvo_setup {
namespace error {

// Error codes; each is the TextId of its headline (error.cpp pairs them and
// checks the pairs when it is compiled). Codes are only ever appended.
enum Code : int {
  kUnknown = 0,               // a processor or system exception; detail "code: <n>"
  kDownload = 1,              // a failed HTTP transfer; libcurl's text
  kFileOpen = 2,              // a file that cannot be opened; the path
  kInvalidDescriptor = 3,     // descriptor or metadata without a required key or not JSON
  kCreateProcess = 4,         // starting a program; the system's text
  kCreateTempDir = 5,         // creating a temporary folder; libuv's message
  kGetTempDir = 6,            // reading the temporary or desktop folder
  kGetDefaultInstallDir = 7,  // the default launcher folder
  kCreateDir = 8,             // creating the launcher folder
  kPermissionsDir = 9,        // setting folder rights
  kRegistry = 10,             // registry access; "<call>: " + the system's text
  kApplicationDir = 11,       // the program's own path
  kRemoveFile = 12,           // deleting a file; path + ": " + libuv's message
  kCreateLink = 13,           // creating a desktop shortcut; "CreateLink: " + text
  kGetDiskSpace = 14,         // reading a drive's free space
  kRenameFile = 15,           // a file or folder that cannot be renamed or replaced now
                              // (an upgrade's swap, a file in use); the path
  kConnection = 16,           // no connection; empty detail
  kInstaller = 17,            // any other failure inside the installer
  kAlreadyInstalled = 18,     // the same launcher version is installed
  kNotEnoughSpace = 62,       // the install does not fit ("TextNotEnoughSpace"); the
                              // figures as "TextSpaceNeeded"
  kReleaseRefused = 101,      // the descriptor is unsigned, signed by an unknown key,
                              // altered or expired, or offers a version older than
                              // the installed one; the reason in the build's language
};

class exception : public std::exception {
 public:
  exception(int code, const std::string& detail);

  // The detail text.
  const char* what() const noexcept override;

  // Headline of the code in the build's language, ": " + detail when there is
  // one, ". \n", then the "Error code" text, ": " and the code. A number that
  // is none of the codes above is headed "Unknown error".
  std::string UserMessage() const;

  int code;

 private:
  // Shared, so that copying an error never throws.
  std::runtime_error detail_;
};

}  // namespace error
}  // namespace lzelvo_setup
