#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

// What a process holds, counted again and again over a long run (a soak): once past its
// warm-up, each count must stay where it stood, within a stated noise and a stated growth
// per sweep (none, for what the program makes and gives back).
class SoakCounts {
  public:
    struct Limit {
        std::string name;
        double noise = 0;     // allowed growth in all, whatever the length of the run
        double perSweep = 0;  // allowed growth per sweep on top
    };

    explicit SoakCounts(std::vector<std::string> names);

    // The counts after sweep (or round) `index`, in the order of the names.
    void add(int index, std::vector<long> values);
    std::size_t size() const { return m_rows.size(); }

    // Each limited count from the end of the warm-up (the first `warmUp` rows left out) to
    // the end: the middle of the first five rows after the warm-up against the middle of the
    // last five, so that one count caught in a passing moment decides nothing.
    ::testing::AssertionResult flat(std::size_t warmUp, const std::vector<Limit>& limits) const;
    // A table of each count at the start, after the warm-up and at the end, for a person.
    std::string table(std::size_t warmUp) const;

  private:
    long middle(std::size_t column, std::size_t from, std::size_t to) const;
    std::size_t column(const std::string& name) const;

    std::vector<std::string> m_names;
    std::vector<std::pair<int, std::vector<long>>> m_rows;
};

// This process's or another's open file descriptors, threads and resident memory (KiB),
// from /proc; -1 for what cannot be read.
struct ProcessCounts {
    long fds = -1;
    long threads = -1;
    long residentKiB = -1;
};
ProcessCounts processCounts(pid_t pid);
