#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "canvas.h"
#include "csvlog.h"

// How the traces are drawn, as the window's boxes and colours say now.
struct TraceOptions {
    bool ch1 = true;
    bool ch2 = true;
    bool lineMode = false;
    TColor ch1Color = clGreen;
    TColor ch2Color = clOlive;
};

// The plot of a page drawn as a measurement draws its sweep, stroke for stroke: the area
// around the plot back to the window's background, cleared as START clears it, then for
// each row its channels, its levels one column to the right and the grid. A sample the
// file lacks leaves its column empty, and the levels after it start without edges.
void drawPage(Canvas& canvas, const CsvPage& page, const TraceOptions& options);

// A file shown on the plot instead of a measurement, one page at a time.
class FileView {
  public:
    enum class Step { PageUp, PageDown, Home, End };

    // Opens the file on its last page; null with the problem in `problem`.
    static std::unique_ptr<FileView> open(const std::filesystem::path& path, std::string& problem);

    // Moves to another page; false with the problem in `problem`, the page as it was. End
    // reads the file anew, with what was written to it since.
    bool step(Step step, std::string& problem);

    const CsvPage& page() const { return m_page; }
    // The row shown in that column of the plot (0 at its left edge), or null.
    const SampleRow* rowAtColumn(std::uint64_t column) const;
    // The file's name and the sample numbers of the page's first and last rows.
    std::string statusText() const;

  private:
    FileView(std::filesystem::path path, std::unique_ptr<CsvLog> log, CsvPage page);

    std::filesystem::path m_path;
    std::unique_ptr<CsvLog> m_log;
    CsvPage m_page;
};
