/*
 * Runs the Python local services script as a child process and gives tests a handle to it. The
 * constructor makes a temporary work dir and spawns the server with stdout and stderr going to
 * server.log. It then polls until the server writes its ports to ports.json, and builds the base
 * URLs from those ports. The other methods talk to the server's control port over HTTP to set
 * faults, take the network down, and read recorded requests, stored objects and minidumps. The
 * destructor stops the child and removes the work dir.
 */
#include "support/local_services.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/build_constants.h"

// Passed to posix_spawn so that the server inherits the test process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace lzelvo_setup {
namespace test_support {
namespace {

constexpr const char kPython[] = "/usr/bin/python3";
// Bounds how long the constructor waits for the port file; the failure message repeats "20 s".
constexpr auto kStartTimeout = std::chrono::seconds(20);

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// mkdtemp replaces the six X's in place in pattern's buffer and creates the directory. If the
// system temp path cannot be found, "/tmp" is used instead.
std::string MakeTempDir(const std::string& prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("LocalServices: mkdtemp failed for " + pattern);
  }
  return pattern;
}

// The bucket is the path component after "/v0/b/" of the storage base URL.
std::string BucketOf(const std::string& storage_base_url) {
  const std::string marker = "/v0/b/";
  size_t at = storage_base_url.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  // For ".../v0/b/my-bucket/o", the slice runs from after the marker to the next '/', giving
  // "my-bucket". With no later '/', find returns npos and substr runs to the end of the string.
  return storage_base_url.substr(at, storage_base_url.find('/', at) - at);
}

// Decodes standard base64, emitting a byte for every 8 bits gathered. For "TWE=": 'T' (19) then
// 'W' (22) give 12 bits and emit 77 ('M'). 'E' (4) brings 10 bits and emits 0x61 ('a'). The '='
// ends decoding, giving "Ma".
std::string DecodeBase64(const std::string& in) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    size_t index = kAlphabet.find(c);
    // Characters outside the alphabet, such as line breaks, are skipped without breaking the bit
    // stream.
    if (index == std::string::npos) continue;
    // Older bits wrap out of the unsigned value; only the lowest bits + 8 (at most 14) are ever
    // read.
    value = (value << 6) | static_cast<unsigned>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

// libcurl write callback. Returning the full size tells libcurl that every byte was taken.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void InitCurlOnce() {
  static std::once_flag once;
  // std::call_once runs curl_global_init once per process, before any handle, however many
  // LocalServices are made or from which threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace

// The steps run in a fixed order: work dir, server arguments, spawn, wait for ports.json, URLs.
// Every failure after the work dir exists removes it before throwing, because the destructor does
// not run for a constructor that throws.
LocalServices::LocalServices(LocalServicesOptions options) : options_(std::move(options)) {
  InitCurlOnce();
  pki_dir_ = LZ_PKI_DIR;
  work_dir_ = MakeTempDir("lz_services_");
  // Without a given root, the root lives inside the work dir and the destructor removes it. A root
  // given by the caller sits elsewhere and is left in place.
  if (options_.root.empty()) {
    root_ = work_dir_ + "/root";
    fs::create_directories(root_);
    own_root_ = true;
  } else {
    root_ = options_.root;
  }
  const std::string port_file = work_dir_ + "/ports.json";
  const std::string log_file = work_dir_ + "/server.log";

  std::vector<std::string> args = {
      kPython,
      std::string(LZ_SOURCE_DIR) + "/tests/services/local_services.py",
      "--pki",
      pki_dir_,
      "--root",
      root_,
      "--port-file",
      port_file,
      "--https-port",
      options_.fixed_ports ? std::to_string(LZ_LOCAL_HTTPS_PORT) : "0",
      "--http-port",
      options_.fixed_ports ? std::to_string(LZ_LOCAL_HTTP_PORT) : "0",
      "--control-port",
      "0",
      "--telemetry-port",
      options_.fixed_ports ? std::to_string(LZ_LOCAL_TELEMETRY_PORT) : "0",
      "--sentry-public-key",
      kSentryPublicKey,
      "--sentry-secret-key",
      kSentrySecretKey,
      "--bucket",
      BucketOf(kStorageBaseUrl),
      "--sa-email",
      kServiceAccountEmail,
      "--token-url",
      kOAuthTokenUrl,
      "--scope",
      kOAuthScope,
      "--parent-pid",
      std::to_string(getpid()),
  };
  args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());
  std::vector<char*> argv;
  // argv points into the strings of args, which must stay unchanged until posix_spawn has run.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin reads /dev/null, stdout goes to server.log, and stderr duplicates stdout. The file
  // actions run in order, so fd 1 is opened before it is copied to 2. Log() and the startup
  // failure message read that file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno, hence std::strerror(rc).
  if (rc != 0) {
    std::error_code ec;
    fs::remove_all(work_dir_, ec);
    throw std::runtime_error(std::string("LocalServices: cannot start ") + kPython + ": " +
                             std::strerror(rc));
  }
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  std::string failure;
  // Every 20 ms, checks three things in turn: the port file, the child's exit and the deadline.
  while (true) {
    if (fs::exists(port_file)) {
      try {
        nlohmann::json ports = nlohmann::json::parse(ReadWholeFile(port_file));
        https_port_ = ports.at("https").get<int>();
        http_port_ = ports.at("http").get<int>();
        control_port_ = ports.at("control").get<int>();
        // "https", "http" and "control" are required, and at() throws if one is missing.
        // "telemetry" is optional and defaults to 0.
        telemetry_port_ = ports.value("telemetry", 0);
        break;
      } catch (const std::exception& e) {
        failure = std::string("unreadable port file: ") + e.what();
        break;
      }
    }
    int status = 0;
    // With WNOHANG, waitpid returns the pid only once the child has exited and been reaped.
    // Setting pid_ to -1 then keeps the cleanup below from killing or waiting on it again.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure = "the server ended before listening";
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      failure = "the server did not listen within 20 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!failure.empty()) {
    // The log is read first, because it lives in the work dir that is removed just below.
    std::string log = ReadWholeFile(log_file);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    std::error_code ec;
    fs::remove_all(work_dir_, ec);
    throw std::runtime_error("LocalServices: " + failure + "\n" + log);
  }
  https_url_ = "https://127.0.0.1:" + std::to_string(https_port_);
  http_url_ = "http://127.0.0.1:" + std::to_string(http_port_);
  control_url_ = "http://127.0.0.1:" + std::to_string(control_port_);
  // A port file without "telemetry" leaves port 0, so this URL ends in ":0".
  telemetry_url_ = "https://127.0.0.1:" + std::to_string(telemetry_port_);
}

LocalServices::~LocalServices() {
  // Sends SIGTERM and polls every 10 ms for up to 3 s, then sends SIGKILL and waits blocking. Any
  // nonzero waitpid result ends the polling.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::error_code ec;
  fs::remove_all(work_dir_, ec);  // holds the root when it is ours
}

std::string LocalServices::Log() const { return ReadWholeFile(work_dir_ + "/server.log"); }

// Writes content below the root, creating missing folders and replacing an existing file, and
// returns the full path. The stream's failure state is sticky, so the check after close catches
// open and write failures alike.
std::string LocalServices::PutFile(const std::string& relative_path,
                                   const std::string& content) const {
  fs::path full = fs::path(root_) / relative_path;
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) throw std::runtime_error("LocalServices::PutFile: cannot write " + full.string());
  return full.string();
}

std::string LocalServices::Control(const std::string& method, const std::string& path,
                                   const std::string& body) const {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("LocalServices: curl_easy_init failed");
  std::string url = control_url_ + path;
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) {
    throw std::runtime_error("LocalServices: " + method + " " + path + ": " +
                             curl_easy_strerror(rc));
  }
  if (status != 200) {
    throw std::runtime_error("LocalServices: " + method + " " + path + ": HTTP " +
                             std::to_string(status) + " " + answer);
  }
  return answer;
}

int LocalServices::SetFault(const std::string& fault_json) {
  // Returns the "id" field of the server's JSON answer for the fault just added.
  return nlohmann::json::parse(Control("POST", "/faults", fault_json)).at("id").get<int>();
}

void LocalServices::ClearFaults() { Control("DELETE", "/faults", ""); }

void LocalServices::SetNetworkDown(bool down) {
  Control("POST", "/network", down ? R"({"down": true})" : R"({"down": false})");
}

std::vector<RecordedRequest> LocalServices::Requests(const std::string& path_prefix) const {
  std::string path = "/requests";
  // The prefix is URL-escaped with curl_easy_escape; the handle serves only that escaping and is
  // freed right after.
  if (!path_prefix.empty()) {
    CURL* curl = curl_easy_init();
    char* escaped =
        curl_easy_escape(curl, path_prefix.c_str(), static_cast<int>(path_prefix.size()));
    path += std::string("?path=") + escaped;
    curl_free(escaped);
    curl_easy_cleanup(curl);
  }
  std::vector<RecordedRequest> out;
  for (const nlohmann::json& r : nlohmann::json::parse(Control("GET", path, ""))) {
    RecordedRequest request;
    request.listener = r.at("listener").get<std::string>();
    request.method = r.at("method").get<std::string>();
    request.path = r.at("path").get<std::string>();
    request.query = r.at("query").get<std::string>();
    for (const auto& [name, value] : r.at("headers").items()) {
      request.headers[name] = value.get<std::string>();
    }
    request.body = r.at("body").get<std::string>();
    request.time = r.at("time").get<double>();
    // A body marked "base64" is decoded to raw bytes; any other encoding keeps the string as sent.
    if (r.at("body_encoding").get<std::string>() == "base64") {
      request.body = DecodeBase64(request.body);
    }
    out.push_back(std::move(request));
  }
  return out;
}

void LocalServices::ClearRequests() { Control("DELETE", "/requests", ""); }

std::map<std::string, std::string> LocalServices::StoredObjects() const {
  std::map<std::string, std::string> out;
  for (const nlohmann::json& o : nlohmann::json::parse(Control("GET", "/objects", ""))) {
    // Keys are "bucket/name", with the content decoded from base64.
    out[o.at("bucket").get<std::string>() + "/" + o.at("name").get<std::string>()] =
        DecodeBase64(o.at("body_base64").get<std::string>());
  }
  return out;
}

std::vector<LocalServices::Minidump> LocalServices::Minidumps() const {
  std::vector<Minidump> out;
  for (const nlohmann::json& d : nlohmann::json::parse(Control("GET", "/minidumps", ""))) {
    Minidump dump;
    dump.event_id = d.at("event_id").get<std::string>();
    // A filename that is not a string, such as null, becomes "".
    dump.filename = d.at("filename").is_string() ? d.at("filename").get<std::string>() : "";
    dump.body = DecodeBase64(d.at("body_base64").get<std::string>());
    // Field values are kept as JSON values, not converted to strings.
    for (const auto& [name, value] : d.at("fields").items()) dump.fields[name] = value;
    out.push_back(dump);
  }
  return out;
}

}  // namespace test_support
}  // namespace lzelvo_setup
