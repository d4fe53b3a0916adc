// Speed and time left of a transfer (the download, the unpacking), from the
// byte counts the install sequence reports and the readings of a clock. No
// toolkit and no thread of its own: the caller feeds it and asks it, under
// its own lock when several threads do.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace lzelvo_setup {

class ProgressEstimate {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // The speed is averaged over this much of the latest readings.
  static constexpr std::chrono::milliseconds kWindow{5000};
  // No speed before the readings span this long (the first reports of a
  // transfer come in a burst while the connection warms up).
  static constexpr std::chrono::milliseconds kMinSpan{1000};
  // No time left before the readings span this long and the speed of the
  // newer half of the window is within kSteadyRatio of the older half's.
  static constexpr std::chrono::milliseconds kStableSpan{3000};
  static constexpr double kSteadyRatio = 2.0;

  // `now` is the clock (steady_clock::now when empty).
  explicit ProgressEstimate(Now now = {});

  // A reading: `done` bytes of `total`. A count below the last one or another
  // total starts over (a new attempt, a resumed download): the bytes already
  // there are never counted as speed.
  void Add(std::uint64_t done, std::uint64_t total);
  // Forgets every reading (a new phase).
  void Reset();

  // Bytes per second over the window up to now; nullopt before kMinSpan of
  // readings. Falls toward 0 while no bytes arrive.
  std::optional<double> BytesPerSecond() const;
  // Seconds until `total` at the current speed; nullopt while the speed is
  // unknown, 0, or not steady (see kStableSpan).
  std::optional<double> SecondsLeft() const;

 private:
  struct Reading {
    Clock::time_point at;
    std::uint64_t done;
  };
  // Readings at or after `from`, the last one before it as the baseline.
  void Trim(Clock::time_point now);
  static double Rate(const Reading& from, const Reading& to, Clock::time_point until);

  Now now_;
  std::deque<Reading> readings_;
  std::uint64_t total_ = 0;
  Clock::time_point started_{};
};

// Texts of the progress line, in the build's language.
// 1536 -> "1.5 KB", 222298112 -> "212 MB", 1610612736 -> "1.5 GB": three
// significant digits at most, a blank before the unit.
std::string FormatBytes(std::uint64_t bytes);
// 1204 -> "1,204" (Russian "1 204" with a no-break space): the groups of
// three digits apart by TextThousandsSeparator.
std::string FormatCount(std::uint64_t count);
// "123 MB of 212 MB".
std::string FormatBytesOfTotal(std::uint64_t done, std::uint64_t total);
// "2.4 MB/s".
std::string FormatSpeed(double bytes_per_second);
// "45 s left", "3 min left", "1 h 5 min left": seconds under a minute are
// shown in steps of 5, minutes from 1 up (rounded up), hours with minutes.
std::string FormatTimeLeft(double seconds);

}  // namespace lzelvo_setup
