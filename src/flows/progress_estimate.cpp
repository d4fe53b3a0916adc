/*
 * Turns a stream of byte-count readings into a speed and a time-left estimate, and formats sizes,
 * counts, speeds and times for the progress line. Add records timestamped readings in a deque and
 * Trim drops the old ones, keeping one baseline at or before the window's start. BytesPerSecond
 * and SecondsLeft read the clock again when asked, so a stall shows even without new readings. The
 * Format functions take their units and patterns from TextTable.
 */
#include "flows/progress_estimate.h"

#include <cmath>
#include <cstdio>

#include "texts/texts.h"

namespace lzelvo_setup {

namespace {

double Seconds(ProgressEstimate::Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Three significant digits at most: 1.23, 12.3, 123; a whole number stays
// whole ("2", not "2.00").
std::string ThreeDigits(double value) {
  char buffer[32];
  // The cut-offs sit at the rounding edge: 9.996 printed with two decimals would be "10.00", four
  // digits, so it takes one decimal instead.
  const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
  std::snprintf(buffer, sizeof(buffer), "%.*f", decimals, value);
  std::string text = buffer;
  // The zeros are stripped only after a point; without this guard "100" would lose its zeros.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

ProgressEstimate::ProgressEstimate(Now now) : now_(now ? std::move(now) : Now(Clock::now)) {}

void ProgressEstimate::Reset() {
  readings_.clear();
  total_ = 0;
}

void ProgressEstimate::Add(std::uint64_t done, std::uint64_t total) {
  const Clock::time_point at = now_();
  // A lower count or a changed total drops the history, so the bytes already there never count as
  // speed.
  if (!readings_.empty() && (done < readings_.back().done || total != total_)) readings_.clear();
  // started_ is the time of the first reading since the last clear, and kMinSpan and kStableSpan
  // are measured from it.
  if (readings_.empty()) started_ = at;
  total_ = total;
  readings_.push_back({at, done});
  Trim(at);
}

void ProgressEstimate::Trim(Clock::time_point now) {
  // Keep one reading at or before the window's start as its baseline.
  while (readings_.size() > 2 && readings_[1].at <= now - kWindow) readings_.pop_front();
}

double ProgressEstimate::Rate(const Reading& from, const Reading& to, Clock::time_point until) {
  // The span runs to `until`, not to `to.at`, so time with no new bytes still lowers the rate.
  const double span = Seconds(until - from.at);
  if (span <= 0) return 0;
  return static_cast<double>(to.done - from.done) / span;
}

std::optional<double> ProgressEstimate::BytesPerSecond() const {
  if (readings_.empty()) return std::nullopt;
  const Clock::time_point now = now_();
  if (now - started_ < kMinSpan) return std::nullopt;
  // The window up to now: a stall lowers the speed even when no reading
  // comes in.
  const Clock::time_point start = std::max(started_, now - kWindow);
  // Stall example: readings at 0 to 3000 ms up to 3 MB, asked at 6000: start is 1000, the base is
  // the 1 MB reading, so the speed is 2 MB over 5 s, 0.4 MB/s.
  const Reading* base = &readings_.front();
  for (const Reading& reading : readings_) {
    if (reading.at > start) break;
    base = &reading;
  }
  return Rate({std::max(base->at, start), base->done}, readings_.back(), now);
}

std::optional<double> ProgressEstimate::SecondsLeft() const {
  const std::optional<double> speed = BytesPerSecond();
  if (!speed || *speed <= 0) return std::nullopt;
  const Clock::time_point now = now_();
  if (now - started_ < kStableSpan) return std::nullopt;
  // Steady: the newer half of the window goes about as fast as the older.
  const Clock::time_point start = std::max(started_, now - kWindow);
  const Clock::time_point middle = start + (now - start) / 2;
  const Reading* first = &readings_.front();
  const Reading* half = first;
  for (const Reading& reading : readings_) {
    if (reading.at <= start) first = &reading;
    if (reading.at <= middle) half = &reading;
  }
  // Example with 1 MB/s readings asked at 6000 ms: start 1000, middle 3500; older (3-1 MB)/2.5 s =
  // 0.8, newer (6-3 MB)/2.5 s = 1.2, within kSteadyRatio.
  const double older = Rate({std::max(first->at, start), first->done}, *half, middle);
  const double newer = Rate({std::max(half->at, middle), half->done}, readings_.back(), now);
  if (older <= 0 || newer <= 0) return std::nullopt;
  if (older > newer * kSteadyRatio || newer > older * kSteadyRatio) return std::nullopt;
  const std::uint64_t done = readings_.back().done;
  return done >= total_ ? 0.0 : static_cast<double>(total_ - done) / *speed;
}

std::string FormatBytes(std::uint64_t bytes) {
  constexpr double kKilo = 1024.0;
  const double value = static_cast<double>(bytes);
  if (value < kKilo) return std::to_string(bytes) + TextTable::Get(TextUnitBytes);
  // The 999.5 limit moves a value that would round to "1000" up to the next unit: 1000 MB gives
  // "0.98" in the last unit.
  if (value < kKilo * 999.5) return ThreeDigits(value / kKilo) + TextTable::Get(TextUnitKilobytes);
  if (value < kKilo * kKilo * 999.5) {
    return ThreeDigits(value / (kKilo * kKilo)) + TextTable::Get(TextUnitMegabytes);
  }
  return ThreeDigits(value / (kKilo * kKilo * kKilo)) + TextTable::Get(TextSize);
}

std::string FormatCount(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each digit that has a multiple of three digits after it: 1204 gives
    // "1,204".
    if (i > 0 && (digits.size() - i) % 3 == 0) text += TextTable::Get(TextThousandsSeparator);
    text += digits[i];
  }
  return text;
}

std::string FormatBytesOfTotal(std::uint64_t done, std::uint64_t total) {
  return FillTexts(TextTable::Get(TextBytesOfTotal), {FormatBytes(done), FormatBytes(total)});
}

std::string FormatSpeed(double bytes_per_second) {
  const double clamped = bytes_per_second > 0 ? bytes_per_second : 0;
  return FormatBytes(static_cast<std::uint64_t>(std::llround(clamped))) +
         TextTable::Get(TextPerSecond);
}

std::string FormatTimeLeft(double seconds) {
  const long long whole = static_cast<long long>(std::ceil(seconds > 0 ? seconds : 0));
  if (whole < 60) {
    // The seconds are rounded up to a step of 5, with 5 as the least: 41 gives 45, 0 gives 5; 56
    // rounds to 60 and falls through to minutes.
    const long long shown = whole < 5 ? 5 : (whole + 4) / 5 * 5;
    if (shown < 60) return FillTexts(TextTable::Get(TextSecondsLeft), {std::to_string(shown)});
  }
  // The minutes are rounded up: 61 s gives 2, and 3599 s gives 60, shown as "1 h 0 min".
  const long long minutes = (whole + 59) / 60;
  if (minutes < 60) return FillTexts(TextTable::Get(TextMinutesLeft), {std::to_string(minutes)});
  return FillTexts(TextTable::Get(TextHoursLeft),
                   {std::to_string(minutes / 60), std::to_string(minutes % 60)});
}

}  // namespace lzelvo_setup
