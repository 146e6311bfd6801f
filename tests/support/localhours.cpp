/*
 * Compares the hour at the start of a stamp with readings taken around it, and switches the
 * process to the test zone and back. Construct LocalHours before the stamp is made and call end()
 * after it, then holds().
 */
#include "localhours.h"

#include <QDateTime>
#include <cstdlib>
#include <ctime>

namespace {

// 34200 s east of UTC. It must agree with kTestTimeZone, where POSIX reverses the sign: "-09:30"
// there means ahead of UTC.
constexpr int kTestZoneOffsetSeconds = 9 * 3600 + 30 * 60;
constexpr qsizetype kDateAndHour = 13;  // "2026-12-16T18"

// Read from UTC, not through the C library's local time that the program uses.
QString hourNow() {
    return QDateTime::currentDateTimeUtc()
        .toOffsetFromUtc(kTestZoneOffsetSeconds)
        .toString(QStringLiteral("yyyy-MM-ddTHH"));
}

}  // namespace

LocalHours::LocalHours() : m_before(hourNow()) {}

void LocalHours::end() { m_after = hourNow(); }

::testing::AssertionResult LocalHours::holds(const QString& stamp) const {
    const QString hour = stamp.left(kDateAndHour);
    // Without end() only the first reading counts. With readings at 18 and 19 o'clock, either hour
    // passes.
    if (hour == m_before || hour == m_after.value_or(m_before)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << stamp.toStdString() << " is not in the hour " << m_before.toStdString()
           << (m_after ? " or " + m_after->toStdString() : std::string());
}

TestTimeZone::TestTimeZone() {
    if (const char* zone = std::getenv("TZ")) {
        m_saved = zone;
    }
    ::setenv("TZ", kTestTimeZone, 1);
    ::tzset();
}

TestTimeZone::~TestTimeZone() {
    // An unset TZ differs from an empty one, so it is removed again instead of being set to "".
    if (m_saved) {
        ::setenv("TZ", m_saved->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}
