// Speed and time left from byte counts and clock readings, and the texts of
// the progress line.
#include "flows/progress_estimate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "texts/texts.h"

namespace lzelvo_setup {
namespace {

using Clock = ProgressEstimate::Clock;
constexpr std::uint64_t kMB = 1024 * 1024;

// One reading: at `ms` after the start, `done` bytes of `total`.
struct Reading {
  int ms;
  std::uint64_t done;
  std::uint64_t total;
};

struct Case {
  const char* name;
  std::vector<Reading> readings;
  int ask_at_ms;                       // when the estimate is read
  std::optional<double> speed;         // bytes per second; nullopt: none shown
  std::optional<double> seconds_left;  // nullopt: no time left shown
};

TEST(ProgressEstimate, SpeedAndTimeLeftFromReadings) {
  const Case cases[] = {
      {"steady 1 MB/s over 6 s",
       {{0, 0, 100 * kMB},
        {1000, 1 * kMB, 100 * kMB},
        {2000, 2 * kMB, 100 * kMB},
        {3000, 3 * kMB, 100 * kMB},
        {4000, 4 * kMB, 100 * kMB},
        {5000, 5 * kMB, 100 * kMB},
        {6000, 6 * kMB, 100 * kMB}},
       6000,
       1.0 * kMB,
       94.0},
      {"too early: half a second of readings",
       {{0, 0, 100 * kMB}, {500, 5 * kMB, 100 * kMB}},
       500,
       std::nullopt,
       std::nullopt},
      {"speed known but too early for the time left",
       {{0, 0, 100 * kMB}, {1000, 1 * kMB, 100 * kMB}, {2000, 2 * kMB, 100 * kMB}},
       2000,
       1.0 * kMB,
       std::nullopt},
      // Bytes stop at 3 MB; three seconds later the speed has fallen and the
      // newer half of the window brought nothing: no time left.
      {"stall",
       {{0, 0, 100 * kMB},
        {1000, 1 * kMB, 100 * kMB},
        {2000, 2 * kMB, 100 * kMB},
        {3000, 3 * kMB, 100 * kMB}},
       6000,
       2.0 * kMB / 5.0,
       std::nullopt},
      // A slow start then a burst: the average of the window, and the halves
      // disagree, so no time left.
      {"burst",
       {{0, 0, 100 * kMB},
        {1000, 100'000, 100 * kMB},
        {2000, 200'000, 100 * kMB},
        {3000, 300'000, 100 * kMB},
        {4000, 20 * kMB, 100 * kMB}},
       4000,
       20.0 * kMB / 4.0,
       std::nullopt},
      // A download resumed at 60 MB: the bytes already there are no speed.
      {"resume starts at 60 MB",
       {{0, 60 * kMB, 100 * kMB},
        {1000, 61 * kMB, 100 * kMB},
        {2000, 62 * kMB, 100 * kMB},
        {3000, 63 * kMB, 100 * kMB},
        {4000, 64 * kMB, 100 * kMB}},
       4000,
       1.0 * kMB,
       36.0},
      // The count falls (a new attempt from 0): the readings before are gone,
      // the new ones span too little.
      {"restart from zero",
       {{0, 0, 100 * kMB},
        {1000, 10 * kMB, 100 * kMB},
        {2000, 20 * kMB, 100 * kMB},
        {2500, 1 * kMB, 100 * kMB},
        {3000, 2 * kMB, 100 * kMB}},
       3000,
       std::nullopt,
       std::nullopt},
      // Only the last five seconds count: 10 MB/s for the first five, then 1.
      {"window forgets old speed",
       {{0, 0, 100 * kMB},
        {5000, 50 * kMB, 100 * kMB},
        {6000, 51 * kMB, 100 * kMB},
        {7000, 52 * kMB, 100 * kMB},
        {8000, 53 * kMB, 100 * kMB},
        {9000, 54 * kMB, 100 * kMB},
        {10000, 55 * kMB, 100 * kMB}},
       10000,
       1.0 * kMB,
       45.0},
      {"complete",
       {{0, 0, 4 * kMB},
        {1000, 1 * kMB, 4 * kMB},
        {2000, 2 * kMB, 4 * kMB},
        {3000, 3 * kMB, 4 * kMB},
        {4000, 4 * kMB, 4 * kMB}},
       4000,
       1.0 * kMB,
       0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{std::chrono::hours(1)};
    Clock::time_point now = start;
    ProgressEstimate estimate([&now] { return now; });
    for (const Reading& r : c.readings) {
      now = start + std::chrono::milliseconds(r.ms);
      estimate.Add(r.done, r.total);
    }
    now = start + std::chrono::milliseconds(c.ask_at_ms);
    const std::optional<double> speed = estimate.BytesPerSecond();
    ASSERT_EQ(speed.has_value(), c.speed.has_value());
    if (speed) {
      EXPECT_NEAR(*speed, *c.speed, *c.speed * 0.01 + 1);
    }
    const std::optional<double> left = estimate.SecondsLeft();
    ASSERT_EQ(left.has_value(), c.seconds_left.has_value());
    if (left) {
      EXPECT_NEAR(*left, *c.seconds_left, 0.5);
    }
  }
}

TEST(ProgressEstimate, ResetForgetsThePhaseBefore) {
  Clock::time_point now{std::chrono::hours(1)};
  ProgressEstimate estimate([&now] { return now; });
  for (int s = 0; s <= 4; ++s) {
    now += std::chrono::seconds(1);
    estimate.Add(s * kMB, 10 * kMB);
  }
  ASSERT_TRUE(estimate.SecondsLeft());
  estimate.Reset();
  EXPECT_FALSE(estimate.BytesPerSecond());
  // The next phase's first readings have a total of their own.
  estimate.Add(0, 50 * kMB);
  now += std::chrono::milliseconds(500);
  estimate.Add(5 * kMB, 50 * kMB);
  EXPECT_FALSE(estimate.BytesPerSecond());
}

TEST(ProgressTexts, SizesSpeedsAndTimesLeft) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1536, "1.5 KB"},
      {100 * 1024, "100 KB"},
      {123 * kMB, "123 MB"},
      {212 * kMB + 600 * 1024, "213 MB"},
      {kMB * 999, "999 MB"},
      {kMB * 1000, "0.98 GB"},
      {1536 * kMB, "1.5 GB"},
      {37ull * 1024 * kMB + 205 * kMB, "37.2 GB"},
  };
  for (const auto& s : sizes) EXPECT_EQ(FormatBytes(s.bytes), s.text) << s.bytes;
  EXPECT_EQ(FormatBytesOfTotal(123 * kMB, 212 * kMB), "123 MB of 212 MB");
  EXPECT_EQ(FormatSpeed(2.4 * kMB), "2.4 MB/s");
  EXPECT_EQ(FormatSpeed(-5), "0 B/s");

  const struct {
    double seconds;
    const char* text;
  } times[] = {
      {0, "5 s left"},          {3.2, "5 s left"},        {41, "45 s left"},
      {56, "1 min left"},       {60, "1 min left"},       {61, "2 min left"},
      {3599, "1 h 0 min left"}, {3600, "1 h 0 min left"}, {3900, "1 h 5 min left"},
  };
  for (const auto& t : times) EXPECT_EQ(FormatTimeLeft(t.seconds), t.text) << t.seconds;

  const struct {
    std::uint64_t count;
    const char* text;
  } counts[] = {
      {0, "0"}, {999, "999"}, {1204, "1,204"}, {123456, "123,456"}, {1000000, "1,000,000"}};
  for (const auto& c : counts) EXPECT_EQ(FormatCount(c.count), c.text) << c.count;
}

TEST(ProgressTexts, RussianEdition) {
  internal::SetBuildLanguageForTesting("RU");
  EXPECT_EQ(FormatBytesOfTotal(123 * kMB, 1536 * kMB), "123 МБ из 1.5 ГБ");
  EXPECT_EQ(FormatTimeLeft(3900), "осталось 1 ч 5 мин");
  EXPECT_EQ(FormatCount(1204), "1\u00a0204");
  internal::SetBuildLanguageForTesting(kBuildLanguage);
}

}  // namespace
}  // namespace lzelvo_setup
