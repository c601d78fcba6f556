// Redis addresses as --redis takes them, and the client against a real redis-server.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "server/redis/RedisAddress.h"
#include "server/redis/RedisClient.h"
#include "tests/support/RedisProcess.h"

namespace lumivanta::server {
namespace {

using namespace std::chrono_literals;

TEST(RedisAddressTest, ReadsTcpAndUnixAddressesAndRefusesTheRest) {
  const auto tcp = ParseRedisAddress("redis://redis.example:6380/3");
  ASSERT_TRUE(tcp);
  EXPECT_EQ(tcp->host, "redis.example");
  EXPECT_EQ(tcp->port, 6380);
  EXPECT_EQ(tcp->database, 3);
  EXPECT_FALSE(tcp->unix_socket);

  const auto plain = ParseRedisAddress("redis://[::1]");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->host, "::1");
  EXPECT_EQ(plain->port, 6379);
  EXPECT_EQ(plain->database, 0);

  const auto local = ParseRedisAddress("unix:///run/redis/redis.sock?db=2");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->unix_socket, "/run/redis/redis.sock");
  EXPECT_EQ(local->database, 2);

  for (const char* refused :
       {"", "redis://", "redis://:6379", "redis://host:", "redis://host:0", "redis://host:65536", "redis://host:x",
        "redis://host/16", "redis://host/-1", "redis://user:secret@host", "redis://[::1", "redis://[::1]x",
        "rediss://host", "unix://", "unix://relative.sock", "unix:///s.sock?database=1", "http://host"}) {
    EXPECT_FALSE(ParseRedisAddress(refused)) << refused;
  }
}

TEST(RedisClientTest, StoresBytesInTheChosenDatabaseAndSaysWhenRedisIsGone) {
  // As in lumivanta-server, a write to a lost connection must fail rather than end the process.
  ::signal(SIGPIPE, SIG_IGN);
  test::RedisProcess redis;
  RedisAddress address = redis.Address();
  address.database = 5;
  RedisClient client(address, 2s);
  const std::string picture("\xFF\xD8\0 a picture\r\n with any bytes\xFF\xD9", 32);
  EXPECT_EQ(RedisClient::StringOf(*client.Command({"SET", "picture", picture})), "OK");
  EXPECT_EQ(RedisClient::StringOf(*client.Command({"GET", "picture"})), picture);
  EXPECT_EQ(RedisClient::StringOf(*client.Command({"GET", "missing"})), std::nullopt);
  EXPECT_THROW(RedisClient::StringOf(*client.Command({"NO-SUCH-COMMAND"})), RedisError);

  // Another database does not see the key.
  RedisClient other(redis.Address(), 2s);
  EXPECT_EQ(RedisClient::StringOf(*other.Command({"GET", "picture"})), std::nullopt);

  redis.Stop();
  EXPECT_THROW(client.Command({"GET", "picture"}), RedisError);
  EXPECT_THROW(RedisClient(redis.Address(), 2s), RedisError);
}

}  // namespace
}  // namespace lumivanta::server
