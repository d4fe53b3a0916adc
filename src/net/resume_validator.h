// The validator file beside a partial archive: the server's ETag or
// Last-Modified of the answer whose bytes are on disk, and the URL they came
// from, so that a later attempt, also of a later run, can ask for the rest
// with If-Range. Every failure here only costs the resume.
#pragma once

#include <string>

namespace lzelvo_setup {

// The file beside a partial archive that holds the server's validator of its
// bytes: archive_file + ".validator".
std::string ValidatorFile(const std::string& archive_file);

// Writes the validator file of `archive` for `url`; an empty validator
// removes it (bytes that cannot be checked are not resumed by a later run).
void SaveValidator(const std::string& archive, const std::string& url,
                   const std::string& validator);

// The validator stored for `url` beside `archive`; empty when there is none,
// it belongs to another URL, or it is not a plain header value.
std::string LoadValidator(const std::string& archive, const std::string& url);

// Removes the archive and its validator file, ignoring failures.
void RemoveArchive(const std::string& path);

}  // namespace lzelvo_setup
