// A plain-http server on an ephemeral loopback port with its own data and web folders.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "frame/log.h"
#include "net/http.h"
#include "net/http_tls.h"
#include "net_support.h"
#include "support/test_env.h"

namespace qh_test {

inline const char TEST_KEY[] = "Abc123*xyz";

// Options of an https listener on an ephemeral loopback port with this installation's pair.
inline tHTTP_OPTIONS tls_options() {
  tHTTP_OPTIONS options;
  options.url = "https://127.0.0.1:0";
  options.api_key = TEST_KEY;
  EXPECT_EQ(http_tls_pair(options.cert_pem, options.key_pem), 1);
  return options;
}

// A plain-http server on an ephemeral loopback port with its own data and web folders.
class HttpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    log_open();
    web = data.root() + "/web";
    write_all(web + "/index.html", "<p>home</p>");
    write_all(web + "/sub/index.html", "<p>sub</p>");
    write_all(web + "/app.js", "let x = 1;");
    write_all(data.root() + "/secret.txt", "SECRET");
    std::filesystem::create_directories(data.root() + "/outside");
    write_all(data.root() + "/outside/secret.txt", "SECRET");
    std::filesystem::create_directory_symlink(data.root() + "/outside", web + "/link");
    tHTTP_OPTIONS options;
    options.url = "http://127.0.0.1:0";
    options.document_root = web;
    options.api_key = TEST_KEY;
    ASSERT_EQ(http_start(options), 1);
    ASSERT_GT(http_bound_port(), 0);
    http_set_notice_hook([this](const std::string& title, const std::string& text) {
      notices.emplace_back(title, text);
    });
  }
  void TearDown() override {
    http_set_notice_hook(nullptr);
    http_stop();
  }
  HttpResult get(const std::string& path) { return serve_call({local_url(path)}); }

  TempAppData data;
  std::string web;
  std::vector<std::pair<std::string, std::string>> notices;
};

}  // namespace qh_test
