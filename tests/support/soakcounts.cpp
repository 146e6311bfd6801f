/*
 * Keeps rows of counts taken during a long run and decides whether each limited count stayed
 * level, by comparing medians from just after the warm-up and from the end. Rows are added in time
 * order, and a negative value stands for a count that could not be had. A failed check carries the
 * table of counts with it. The last function takes such counts for one process from /proc.
 */
#include "soakcounts.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {
// Odd, so that the median is the third of five sorted values.
constexpr std::size_t kMiddleOf = 5;
}

SoakCounts::SoakCounts(std::vector<std::string> names) : m_names(std::move(names)) {}

// Every row gets exactly one value per name: missing ones become -1 and surplus ones are dropped,
// so the other methods can index by column without checking.
void SoakCounts::add(int index, std::vector<long> values) {
    values.resize(m_names.size(), -1);
    m_rows.emplace_back(index, std::move(values));
}

// Throws for an unknown name, so a misspelt limit cannot pass unnoticed.
std::size_t SoakCounts::column(const std::string& name) const {
    const auto found = std::find(m_names.begin(), m_names.end(), name);
    if (found == m_names.end()) {
        throw std::invalid_argument("no count named " + name);
    }
    return static_cast<std::size_t>(found - m_names.begin());
}

// Takes the rows from `from` up to but not including `to`, which must not be empty. For 50, 51,
// 90, 50, 52 the result is 51, and the passing 90 has no effect.
long SoakCounts::middle(std::size_t column, std::size_t from, std::size_t to) const {
    std::vector<long> values;
    for (std::size_t i = from; i < to; ++i) {
        values.push_back(m_rows[i].second[column]);
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

::testing::AssertionResult SoakCounts::flat(std::size_t warmUp,
                                            const std::vector<Limit>& limits) const {
    // Ten rows past the warm-up keep the two groups of five from overlapping, and keep `sweeps` at
    // 5 or more for the division below.
    if (m_rows.size() < warmUp + 2 * kMiddleOf) {
        return ::testing::AssertionFailure()
               << m_rows.size() << " counts, too few after a warm-up of " << warmUp;
    }
    // The distance in rows between the two groups: 75 rows with a warm-up of 5 give 65.
    const std::size_t sweeps = m_rows.size() - warmUp - kMiddleOf;
    std::ostringstream grew;
    for (const Limit& limit : limits) {
        const std::size_t c = column(limit.name);
        const long start = middle(c, warmUp, warmUp + kMiddleOf);
        const long end = middle(c, m_rows.size() - kMiddleOf, m_rows.size());
        // A median is negative once three of its five rows are. The other limits are still
        // checked, so one failure reports them all.
        if (start < 0 || end < 0) {
            grew << limit.name << " could not be counted\n";
            continue;
        }
        // With noise 100 and 0.5 a sweep over 65 sweeps, 132.5 is allowed: growth of 132 passes
        // and 133 fails. A count that shrinks passes.
        const double allowed = limit.noise + limit.perSweep * static_cast<double>(sweeps);
        if (static_cast<double>(end - start) > allowed) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "%s grew from %ld to %ld over %zu sweeps (%.2f a sweep); allowed: %g "
                          "and %g a sweep\n",
                          limit.name.c_str(), start, end, sweeps,
                          static_cast<double>(end - start) / static_cast<double>(sweeps),
                          limit.noise, limit.perSweep);
            grew << line;
        }
    }
    if (!grew.str().empty()) {
        return ::testing::AssertionFailure() << grew.str() << table(warmUp);
    }
    return ::testing::AssertionSuccess();
}

std::string SoakCounts::table(std::size_t warmUp) const {
    if (m_rows.empty()) {
        return "no counts\n";
    }
    // A warm-up longer than the run falls back to the last row. Indexes count from 0, hence the 1
    // added in the headings.
    const auto& after = m_rows[std::min(warmUp, m_rows.size() - 1)];
    std::ostringstream out;
    char line[160];
    std::snprintf(line, sizeof line, "%-14s %12s %12s %12s\n", "count", "at the start",
                  ("after " + std::to_string(after.first + 1)).c_str(),
                  ("after " + std::to_string(m_rows.back().first + 1)).c_str());
    out << line;
    for (std::size_t c = 0; c < m_names.size(); ++c) {
        std::snprintf(line, sizeof line, "%-14s %12ld %12ld %12ld\n", m_names[c].c_str(),
                      m_rows.front().second[c], after.second[c], m_rows.back().second[c]);
        out << line;
    }
    return out.str();
}

ProcessCounts processCounts(pid_t pid) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    ProcessCounts counts;
    std::error_code error;
    long fds = 0;
    // For this process itself, the descriptor that reads the folder is counted too, the same on
    // each call.
    for (std::filesystem::directory_iterator it(proc / "fd", error), end; !error && it != end;
         it.increment(error)) {
        ++fds;
    }
    // An error part of the way through gives -1 rather than a partial count.
    counts.fds = error ? -1 : fds;
    std::ifstream status(proc / "status");
    // Reads each line's key, takes the number where wanted and skips the rest, including the unit.
    // A key that is absent leaves its field at -1.
    for (std::string key; status >> key;) {
        if (key == "Threads:") {
            status >> counts.threads;
        } else if (key == "VmRSS:") {
            status >> counts.residentKiB;
        }
        status.ignore(1 << 12, '\n');
    }
    return counts;
}
