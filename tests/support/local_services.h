// The local services for tests: starts tests/services/local_services.py (the
// stand-in for the CDN, the launcher API, the web site, the event service, the
// error-tracking store, the token endpoint and cloud storage) as a child
// process on 127.0.0.1, and drives its control listener.
//
// The server is started with this build's settings (error-tracking keys,
// bucket, service-account e-mail, token URL and scope, the PKI folder of the
// build), so what the program sends and what the server accepts always agree.
//
// Ports: ephemeral by default. With LocalServicesOptions::fixed_ports the
// HTTPS and plain HTTP listeners take the build's fixed ports
// (LZ_LOCAL_HTTPS_PORT / LZ_LOCAL_HTTP_PORT), the ones the build's service
// addresses (build_constants.h) point at; the control listener stays
// ephemeral. Tests that use the fixed ports must carry the ctest property
// RESOURCE_LOCK local_services_fixed_ports: register them with
// lz_fixed_port_tests(...) (tests/support/CMakeLists.txt), which takes the
// same arguments as lz_tests(...).
//
// Faults (SetFault) are JSON objects; tests/services/README.md describes the
// fields. Example: cut every response below /archives/ after 1000 body bytes:
//   services.SetFault(R"({"kind": "drop", "path": "/archives/",
//                         "after_bytes": 1000, "count": "always"})");
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lzelvo_setup {
namespace test_support {

struct LocalServicesOptions {
  // Listen on the build's fixed HTTPS and HTTP ports instead of ephemeral ones.
  bool fixed_ports = false;
  // Folder whose files are served (GET of any path below it). Empty: a fresh
  // temporary folder, deleted with the LocalServices object. A given folder is
  // never deleted.
  std::string root;
  // Extra command-line arguments for the server (e.g. {"--game-list", path}).
  std::vector<std::string> extra_args;
};

// One request as the server received it.
struct RecordedRequest {
  std::string listener;  // "https" or "http"
  std::string method;    // "GET", "POST", ...
  std::string path;      // without the query, not percent-decoded
  std::string query;     // the text after '?', empty when none
  // Header names in lower case; a repeated header's values joined with ", ".
  std::map<std::string, std::string> headers;
  std::string body;  // raw bytes
  double time = 0;   // when it arrived, in seconds since the epoch
};

class LocalServices {
 public:
  // Starts the server and waits (up to 20 s) until it listens. Throws
  // std::runtime_error with the server's output when it cannot start (for
  // example when a fixed port is taken); nothing is left running then.
  explicit LocalServices(LocalServicesOptions options = {});
  // Kills the server and waits for it; deletes the temporary root folder.
  ~LocalServices();
  LocalServices(const LocalServices&) = delete;
  LocalServices& operator=(const LocalServices&) = delete;

  // "https://127.0.0.1:<port>" and "http://127.0.0.1:<port>"; no trailing slash.
  const std::string& https_url() const { return https_url_; }
  const std::string& http_url() const { return http_url_; }
  // "http://127.0.0.1:<port>" of the control listener.
  const std::string& control_url() const { return control_url_; }
  int https_port() const { return https_port_; }
  int http_port() const { return http_port_; }
  int control_port() const { return control_port_; }
  // "https://127.0.0.1:<port>" of the event and error-report services'
  // listener, which stays up while the network is down.
  const std::string& telemetry_url() const { return telemetry_url_; }
  int telemetry_port() const { return telemetry_port_; }

  // The PKI folder the server uses, and its CA certificate (for CAINFO).
  const std::string& pki_dir() const { return pki_dir_; }
  std::string ca_path() const { return pki_dir_ + "/ca.pem"; }

  // The served folder. A file at root() + "/a/b.bin" is GET "/a/b.bin".
  const std::string& root() const { return root_; }
  // Writes `content` to root() + "/" + relative_path (parents created) and
  // returns the full path. Throws std::runtime_error when it cannot write.
  std::string PutFile(const std::string& relative_path, const std::string& content) const;

  // What the server has written to its output so far (start-up line, errors;
  // every request too when started with extra_args {"--verbose"}).
  std::string Log() const;

  // Control calls. Each throws std::runtime_error when the control listener
  // does not answer 200 (for example an unknown fault kind).
  //
  // Adds a fault (JSON object, see tests/services/README.md) and returns its id.
  int SetFault(const std::string& fault_json);
  // Removes every fault; stalled responses are released and closed.
  void ClearFaults();
  // Down: the HTTPS and HTTP listeners close, so connections are refused and
  // open connections are cut. Up: they listen again on the same ports.
  void SetNetworkDown(bool down);
  // The recorded requests in arrival order; with a filter only those whose
  // path begins with it.
  std::vector<RecordedRequest> Requests(const std::string& path_prefix = "") const;
  void ClearRequests();
  // The objects uploaded to cloud storage, keyed "<bucket>/<name>" (the name
  // percent-decoded), with their bodies.
  std::map<std::string, std::string> StoredObjects() const;

  // The crash dumps the minidump endpoint received, in order.
  struct Minidump {
    std::string event_id;
    std::string filename;
    std::string body;
    std::map<std::string, std::string> fields;  // the other form parts
  };
  std::vector<Minidump> Minidumps() const;

 private:
  std::string Control(const std::string& method, const std::string& path,
                      const std::string& body) const;

  LocalServicesOptions options_;
  std::string pki_dir_;
  std::string root_;
  bool own_root_ = false;
  std::string work_dir_;  // port file and server log
  int pid_ = -1;
  int https_port_ = 0;
  int http_port_ = 0;
  int control_port_ = 0;
  int telemetry_port_ = 0;
  std::string https_url_;
  std::string http_url_;
  std::string control_url_;
  std::string telemetry_url_;
};

}  // namespace test_support
}  // namespace lzelvo_setup
