/*
 * Runs LocalServices on ephemeral ports and checks what tests rely on: files under root() served
 * over both listeners, requests recorded in arrival order, faults limited to their path prefix and
 * count, the network switch, and a given root left in place. Each test makes its own server, so
 * recorded requests and faults never carry over between tests.
 */
#include "support/local_services.h"

#include "support/fetch.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

namespace lzelvo_setup {
namespace test_support {
namespace {

TEST(LocalServicesTest, ServesRootFilesOverBothListenersAndRecordsRequests) {
  LocalServices services;
  services.PutFile("game-center_en/setup_desc.json", R"({"url":"u","size":1,"version":"1"})");
  // The same file over both listeners; for the HTTPS one the server's own CA is trusted.
  for (const std::string& base : {services.https_url(), services.http_url()}) {
    Fetched got = Fetch(base + "/game-center_en/setup_desc.json?x=1", services.ca_path());
    ASSERT_EQ(got.rc, CURLE_OK) << base;
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, R"({"url":"u","size":1,"version":"1"})");
  }
  // The 0xff byte is not valid UTF-8, so this checks that the recorded body keeps raw bytes; the
  // transfer result is not needed.
  Fetch(services.https_url() + "/events", services.ca_path(), "type=events&a=\xff");

  std::vector<RecordedRequest> all = services.Requests();
  // Two GETs and the POST, in the order sent; the query is split off the recorded path.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].listener, "https");
  EXPECT_EQ(all[1].listener, "http");
  EXPECT_EQ(all[0].path, "/game-center_en/setup_desc.json");
  EXPECT_EQ(all[0].query, "x=1");
  // Header names are recorded in lower case, and the Host header carries the listener's port.
  EXPECT_EQ(all[0].headers.at("host"), "127.0.0.1:" + std::to_string(services.https_port()));
  EXPECT_EQ(all[2].method, "POST");
  EXPECT_EQ(all[2].body, "type=events&a=\xff");  // not UTF-8: travels as base64

  EXPECT_EQ(services.Requests("/events").size(), 1u);
  EXPECT_NE(services.Log().find("local services: https"), std::string::npos);
  services.ClearRequests();
  EXPECT_TRUE(services.Requests().empty());
}

TEST(LocalServicesTest, FaultsApplyToTheirPrefixAndClear) {
  LocalServices services;
  services.PutFile("a/file.bin", std::string(100000, 'a'));
  services.PutFile("b/file.bin", "bbb");
  // With "count": "always" the fault hits every matching request, as the two 500s below show.
  services.SetFault(R"({"kind": "status", "status": 500, "path": "/b/", "count": "always"})");
  // Without a count the drop fault is used once: the first transfer is cut after 10 body bytes and
  // the second gets all 100000.
  services.SetFault(R"({"kind": "drop", "path": "/a/", "after_bytes": 10})");

  EXPECT_EQ(Fetch(services.http_url() + "/b/file.bin", "").status, 500);
  EXPECT_EQ(Fetch(services.http_url() + "/b/file.bin", "").status, 500);
  Fetched cut = Fetch(services.http_url() + "/a/file.bin", "");
  // The body ends before its announced length, which libcurl reports as a partial file.
  EXPECT_EQ(cut.rc, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cut.body, std::string(10, 'a'));
  EXPECT_EQ(Fetch(services.http_url() + "/a/file.bin", "").body.size(), 100000u);  // used once

  services.ClearFaults();
  EXPECT_EQ(Fetch(services.http_url() + "/b/file.bin", "").body, "bbb");
  // An unknown kind makes the control listener answer other than 200, and SetFault throws.
  EXPECT_THROW(services.SetFault(R"({"kind": "no-such-fault"})"), std::runtime_error);
}

TEST(LocalServicesTest, NetworkDownRefusesConnectionsUntilUp) {
  LocalServices services;
  services.SetNetworkDown(true);
  // Both listeners are closed, so the connection itself is refused; after going up again they
  // answer on the same ports.
  EXPECT_EQ(Fetch(services.https_url() + "/", services.ca_path()).rc, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(Fetch(services.http_url() + "/", "").rc, CURLE_COULDNT_CONNECT);
  services.SetNetworkDown(false);
  Fetched probe = Fetch(services.https_url() + "/", services.ca_path());
  EXPECT_EQ(probe.rc, CURLE_OK);
  EXPECT_EQ(probe.status, 200);
}

TEST(LocalServicesTest, GivenRootIsServedAndKept) {
  std::string root;
  {
    LocalServices owner;
    // A folder inside the outer server's temporary root serves as the inner server's given root.
    root = owner.root() + "/given";
    owner.PutFile("given/x.txt", "x");
    {
      LocalServicesOptions options;
      options.root = root;
      LocalServices services(options);
      // The given folder is the inner root, so "/x.txt" maps to given/x.txt.
      EXPECT_EQ(Fetch(services.http_url() + "/x.txt", "").body, "x");
    }
    // The inner server is gone but the given folder is still served, since a given root is never
    // deleted; the outer server removes it with its own temporary root.
    EXPECT_EQ(Fetch(owner.http_url() + "/given/x.txt", "").body, "x");
  }
}

}  // namespace
}  // namespace test_support
}  // namespace lzelvo_setup
