#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <optional>
#include <string>

// The time zone the tests give the program: half an hour off the hour and far from UTC,
// with no summer time, so that a stamp taken in UTC or in another zone shows another hour.
inline constexpr const char* kTestTimeZone = "<+0930>-09:30";

// The test's own reading of the local date and hour in that zone ("2026-12-16T18") before
// and after the program stamped something: a stamp taken in between shows one of the two,
// also across the turn of an hour.
class LocalHours {
  public:
    LocalHours();  // the hour before
    void end();    // the hour after
    // The stamp ("2026-12-16T18:31:13.042") starts with the date and hour of either reading.
    ::testing::AssertionResult holds(const QString& stamp) const;

  private:
    QString m_before;
    std::optional<QString> m_after;
};

// The test time zone for this process while the object lives.
class TestTimeZone {
  public:
    TestTimeZone();
    ~TestTimeZone();
    TestTimeZone(const TestTimeZone&) = delete;
    TestTimeZone& operator=(const TestTimeZone&) = delete;

  private:
    std::optional<std::string> m_saved;
};
