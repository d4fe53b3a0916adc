// The parameters a setup file carries in its own file name: who the user is,
// a token for the launcher's first start, a client id and a campaign number.
//
// ParseSetupParameters fills the process-wide set once at start-up, before
// any other thread runs; afterwards it is only read. A name without
// parameters leaves all four empty, which is no error.
//
// The user token is a secret: it is handed to the launcher (on its command
// line) and to nobody else. MaskSecrets removes it from any text that is
// logged, kept as a breadcrumb or sent as an error event; the writers of
// sentry.h and the log lines of logging.h apply it themselves.
#pragma once

#include <string>

namespace lzelvo_setup {

struct SetupParameters {
  std::string user_token;  // for the launcher's "user_token=" argument
  std::string gcid;        // client id: event field "guid", registry value "gcid"
  std::string project_id;  // campaign number: event field "project_id"
  std::string user_id;     // numeric user id: event field "user_id", registry value "userid"
};

// The process-wide parameters; all empty until ParseSetupParameters ran.
const SetupParameters& GetSetupParameters();

// Reads the parameters from the program's own file name (the last component
// of its path), stores them as the process-wide set and, when present, writes
// "gcid" and then "userid" as strings into the product's uninstall key
// (created when missing) under the machine hive. Throws code 10 (kRegistry)
// when a registry value cannot be written; the process-wide set is already
// filled then. Throws code 11 when the program's path cannot be read.
void ParseSetupParameters();
// The same for a given file name (the last path component only).
void ParseSetupParameters(const std::string& file_name);

// The parameters in `file_name`, without storing or writing anything. First
// "_ID(\d+)_([0-9a-zA-Z]+)_(\d+.\S+)_(\d+)" (user id, token, client id,
// campaign), else "_(\d+.\S+)_(\d+)" (client id, campaign), searched anywhere
// in the name, first match wins; else all empty.
SetupParameters ParseFileName(const std::string& file_name);

// The text that replaces the user token in masked text.
inline constexpr const char kSecretMask[] = "********";

// `text` with every occurrence of the process-wide user token replaced by
// kSecretMask; unchanged when there is no token. Never throws except
// std::bad_alloc.
std::string MaskSecrets(const std::string& text);
// The same for a given token.
std::string MaskSecrets(const std::string& text, const std::string& token);

// Masks the process-wide user token inside a file (a crash dump) in place:
// every occurrence as 8-bit text and as UTF-16LE (the form Windows keeps
// names and paths in, as in a minidump's module list), in any letter case, is
// overwritten with as many "*" as the token has characters, so that a binary
// format keeps its layout. True when the file holds no token afterwards (or
// there is no token); false when it could not be read or written.
bool MaskSecretsInFile(const std::string& path);
// The same for a given token.
bool MaskSecretsInFile(const std::string& path, const std::string& token);

}  // namespace lzelvo_setup
