// Notices about refused API requests: the counters live for the whole run, so this program holds
// the only test that counts refusals from zero.
#include <gtest/gtest.h>

#include "http_fixture.h"
#include "net/http.h"

using namespace qh_test;

TEST_F(HttpServer, NoticesAtFirstAndHundredFirstRefusalOnly) {
  ASSERT_EQ(http_missing_key_count(), 0);
  ASSERT_EQ(http_invalid_key_count(), 0);
  std::vector<long> statuses;
  drive_while([&] {
    for (int i = 0; i < 101; ++i) statuses.push_back(http_call({local_url("/api/notes")}).status);
    statuses.push_back(http_call({local_url("/api/notes?key=wrong")}).status);
  });
  ASSERT_EQ(statuses.size(), 102u);
  for (long s : statuses) EXPECT_EQ(s, 403);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].first, "Error");
  EXPECT_EQ(notices[0].second,
            "An API request was recieved without an API key. This message will be reported one more time during "
            "this session.");
  EXPECT_EQ(notices[1].second,
            "An API request was recieved without an API key at least 101 times. This message will not be "
            "repeated during this session.");
  EXPECT_EQ(notices[2].second,
            "An API request was recieved with an invalid API key. This message will be reported one more time "
            "during this session.");
  EXPECT_EQ(http_invalid_key_count(), 1);
}

