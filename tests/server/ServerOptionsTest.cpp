#include "server/ServerOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivanta::server {
namespace {

CommandLine Parse(std::vector<std::string_view> arguments) { return ParseCommandLine(arguments); }

TEST(ServerOptionsTest, ReadsTheLimits) {
  const CommandLine parsed =
      Parse({"--max-names=5", "--max-store-mib", "7", "--max-body-mib", "2", "--max-bodies-in-flight-mib", "3",
             "--max-header-kib", "4", "--max-connections", "6", "--header-timeout", "1", "--body-timeout=8"});
  ASSERT_EQ(parsed.action, CommandLine::Action::kRun) << parsed.error;
  const RequestLimits& requests = parsed.options.request_limits;
  EXPECT_EQ(parsed.options.store_limits.max_names, 5u);
  EXPECT_EQ(parsed.options.store_limits.max_picture_bytes, 7u << 20);
  EXPECT_EQ(requests.max_body_bytes, 2u << 20);
  EXPECT_EQ(requests.max_bodies_in_flight_bytes, 3u << 20);
  EXPECT_EQ(requests.max_header_bytes, 4u << 10);
  EXPECT_EQ(requests.max_connections, 6u);
  EXPECT_EQ(requests.header_timeout, std::chrono::seconds(1));
  EXPECT_EQ(requests.body_timeout, std::chrono::seconds(8));
  EXPECT_EQ(Parse({"--version"}).action, CommandLine::Action::kShowVersion);
}

TEST(ServerOptionsTest, ReadsListenAddressesInBothSpellings) {
  // Without options only this machine may connect, and pictures are kept in memory.
  const CommandLine plain = Parse({});
  EXPECT_EQ(plain.action, CommandLine::Action::kRun);
  EXPECT_EQ(plain.options.host, "127.0.0.1");
  EXPECT_EQ(plain.options.port, 8080);
  EXPECT_FALSE(plain.options.store_directory);

  const CommandLine separate = Parse({"--listen", "0.0.0.0:0", "--store", "/tmp/pictures", "--verbose"});
  ASSERT_EQ(separate.action, CommandLine::Action::kRun) << separate.error;
  EXPECT_EQ(separate.options.host, "0.0.0.0");
  EXPECT_EQ(separate.options.port, 0);
  EXPECT_EQ(separate.options.store_directory, "/tmp/pictures");
  EXPECT_TRUE(separate.options.verbose);

  const CommandLine joined = Parse({"--listen=[::1]:65535"});
  ASSERT_EQ(joined.action, CommandLine::Action::kRun) << joined.error;
  EXPECT_EQ(joined.options.host, "::1");
  EXPECT_EQ(joined.options.port, 65535);
}

TEST(ServerOptionsTest, ReadsTheKeyFilesAndPublicAndNewKey) {
  const CommandLine parsed = Parse({"--upload-key-file", "/etc/up", "--view-key-file=/etc/view", "--public"});
  ASSERT_EQ(parsed.action, CommandLine::Action::kRun) << parsed.error;
  EXPECT_EQ(parsed.options.upload_key_file, "/etc/up");
  EXPECT_EQ(parsed.options.view_key_file, "/etc/view");
  EXPECT_TRUE(parsed.options.public_uploads);
  EXPECT_FALSE(Parse({}).options.public_uploads);
  EXPECT_EQ(Parse({"--new-key"}).action, CommandLine::Action::kNewKey);
  EXPECT_EQ(Parse({"--new-key", "--help"}).action, CommandLine::Action::kShowHelp);
}

TEST(ServerOptionsTest, ReadsTheRedisStoreWithItsLoginAndLifetime) {
  const CommandLine parsed = Parse({"--redis-user", "pictures", "--redis", "redis://[::1]:6380/2",
                                    "--redis-password-file=/etc/redis-password", "--redis-ttl", "60"});
  ASSERT_EQ(parsed.action, CommandLine::Action::kRun) << parsed.error;
  ASSERT_TRUE(parsed.options.redis);
  EXPECT_EQ(DescribeRedisAddress(*parsed.options.redis), "redis://[::1]:6380/2");
  EXPECT_EQ(parsed.options.redis->user, "pictures");
  EXPECT_EQ(parsed.options.redis_password_file, "/etc/redis-password");
  EXPECT_EQ(parsed.options.redis_ttl, std::chrono::seconds(60));
  EXPECT_EQ(Parse({}).options.redis_ttl, std::chrono::hours(1));
}

TEST(ServerOptionsTest, RefusesUnknownOptionsAndBadValues) {
  const std::vector<std::vector<std::string_view>> refused = {{"--port", "80"},
                                                              {"serve"},
                                                              {"--listen"},
                                                              {"--listen", "8080"},
                                                              {"--listen", ":80"},
                                                              {"--listen", "localhost:65536"},
                                                              {"--listen", "localhost:-1"},
                                                              {"--listen", "localhost:80x"},
                                                              {"--store="},
                                                              {"--verbose=yes"},
                                                              {"--max-names", "0"},
                                                              {"--max-connections", "-3"},
                                                              {"--header-timeout", "1s"},
                                                              {"--max-body-mib", "49"},
                                                              {"--upload-key", "upload-KEY_0123456789"},
                                                              {"--view-key=view-KEY_01234567890"},
                                                              {"--upload-key-file"},
                                                              {"--view-key-file="},
                                                              {"--public=yes"},
                                                              {"--redis", "redis://user:secret@host"},
                                                              {"--redis", "localhost:6379"},
                                                              {"--redis-password", "secret"},
                                                              {"--redis-user", "pictures"},
                                                              {"--redis-password-file", "/etc/password"},
                                                              {"--redis-ttl", "0"},
                                                              {"--redis", "unix:///r.sock", "--store", "/tmp/p"},
                                                              {"--bogus=1"}};
  for (const auto& arguments : refused) {
    const CommandLine parsed = Parse(arguments);
    EXPECT_EQ(parsed.action, CommandLine::Action::kFail) << arguments.front();
    EXPECT_FALSE(parsed.error.empty());
  }
  EXPECT_EQ(Parse({"--listen", "1.2.3.4:5", "--help"}).action, CommandLine::Action::kShowHelp);
  EXPECT_EQ(Parse({"--bogus=1"}).error, "unknown option '--bogus'");
}

// The man page gives each option the usage text lists a paragraph of its own,
// tagged with the option and its value as the usage text writes them.
TEST(ServerOptionsTest, TheManPageAndTheUsageTextListTheSameOptions) {
  std::ifstream page(LUMIVANTA_SERVER_MAN_PAGE);
  ASSERT_TRUE(page) << LUMIVANTA_SERVER_MAN_PAGE;
  std::set<std::pair<std::string, std::string>> described;
  // ".B \-\-verbose" or ".BI \-\-listen " ADDRESS:PORT"" after ".TP"; troff writes a dash as \-.
  const std::regex tag(R"re(^\.BI? ((?:\\-|[a-z])+)(?: " ([^"]+)")?$)re");
  for (std::string line, previous; std::getline(page, line); previous = line) {
    std::smatch match;
    if (previous == ".TP" && std::regex_match(line, match, tag)) {
      described.emplace(std::regex_replace(match[1].str(), std::regex(R"(\\-)"), "-"), match[2].str());
    }
  }
  std::set<std::pair<std::string, std::string>> listed;
  const std::string usage = UsageText();
  for (const ListedOption& option : ListedOptions()) {
    listed.emplace(option.name, option.value);
    const std::string usage_line = "\n  " + std::string(option.name) + (option.value.empty() ? "" : " ");
    EXPECT_NE(usage.find(usage_line + std::string(option.value)), std::string::npos) << option.name;
  }
  EXPECT_EQ(described, listed);
}

}  // namespace
}  // namespace lumivanta::server
