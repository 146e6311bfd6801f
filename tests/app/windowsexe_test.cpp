// qm74.exe under wine on a virtual display, with the simulated unit on a pseudo-terminal
// mapped as COM1: a program on the same desktop (qm74-windriver.exe) checks the window
// against the layout, selects COM1, sets the interval to 1 and the automatic save on,
// runs a whole sweep, reads the value under the pointer, then STOP, RESET and COPY (with
// the tooltip up), and closes it. Here the saved numbers, the picture's plot (against the
// same samples drawn by the graph code), the tooltip's text, the clipboard's picture and
// the settings file are checked. A second run sends keys while a measurement waits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "canvas.h"
#include "childprocess.h"
#include "parrecord.h"
#include "pixelimage.h"
#include "plot.h"
#include "settingsfile.h"
#include "soakcounts.h"
#include "sweeprecord.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A sweep at interval 1 takes a minute; wine's first prefix about 20 s more.
constexpr auto kRunDeadline = 400s;
constexpr int kWidth = 872;
constexpr int kHeight = 591;

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fileText(const fs::path& path) {
    const auto bytes = fileBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A 24-bit bottom-up picture from its information header on: a BMP file without its
// first 14 bytes, or a CF_DIB.
PixelImage decodeDib(const std::vector<std::uint8_t>& bytes, std::size_t headerAt,
                     std::size_t pixelsAt) {
    const auto width = static_cast<int>(le32(&bytes[headerAt + 4]));
    const auto height = static_cast<int>(le32(&bytes[headerAt + 8]));
    PixelImage picture(width, height, clBlack);
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row =
            &bytes[pixelsAt + stride * static_cast<std::size_t>(height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            picture.pixels[static_cast<std::size_t>(y * width + x)] =
                toPixel(fromRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]));
        }
    }
    return picture;
}

PixelImage decodeBmpFile(const fs::path& path) {
    const auto bytes = fileBytes(path);
    constexpr std::size_t kFileHeader = 14;
    return decodeDib(bytes, kFileHeader, le32(&bytes[10]));
}

PixelImage decodeClipboard(const fs::path& path) {
    const auto bytes = fileBytes(path);
    return decodeDib(bytes, 0, le32(&bytes[0]));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The sample a row of the numbers was written from.
SampleRow sampleOf(const std::string& row) {
    std::vector<std::string> fields;
    std::istringstream in(row);
    for (std::string field; std::getline(in, field, ',');) {
        fields.push_back(field);
    }
    SampleRow sample;
    sample.sample = std::stoull(fields[0]);
    LocalTime& t = sample.time;
    std::sscanf(fields[1].c_str(), "%d-%d-%dT%d:%d:%d.%d", &t.year, &t.month, &t.day, &t.hour,
                &t.minute, &t.second, &t.millisecond);
    sample.ch1 = static_cast<std::uint16_t>(std::stoi(fields[2]));
    sample.ch2 = static_cast<std::uint16_t>(std::stoi(fields[3]));
    sample.levels =
        static_cast<std::uint8_t>(std::stoi(fields[6]) << 3 | std::stoi(fields[7]) << 2 |
                                  std::stoi(fields[8]) << 1 | std::stoi(fields[9]));
    return sample;
}

// The plot the graph code draws for the samples of a CSV, as a measurement with the
// default colours, dots and both channels draws them.
PixelImage replay(const std::vector<std::string>& rows) {
    Canvas canvas(kWidth, kHeight, clSilver);
    ClearPlot(canvas);
    std::uint8_t gridDrawn = 0;
    std::array<std::uint8_t, 4> levelState{};
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const SampleRow sample = sampleOf(rows[i]);
        const auto x = static_cast<std::uint16_t>(kPlotLeft + sample.sample);
        DrawChannel(canvas, x, sample.ch1, clGreen, false);
        DrawChannel(canvas, x, sample.ch2, clOlive, false);
        DrawLevels(canvas, static_cast<std::uint16_t>(x + 1), sample.levels, levelState);
        DrawGrid(canvas, gridDrawn);
    }
    return canvas.image();
}

// The pixels of the plot area, x 180..780 and y 100..500, that differ.
int plotDifferences(const PixelImage& a, const PixelImage& b) {
    int differ = 0;
    for (int y = kPlotTop; y <= kPlotBottom; ++y) {
        for (int x = kPlotLeft; x <= kPlotRight; ++x) {
            differ += a.at(x, y) != b.at(x, y) ? 1 : 0;
        }
    }
    return differ;
}

std::vector<std::string> environment() {
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"};
    // The wine runner's caches, and for the 32-bit build the i386 root's and whether its
    // code is to be emulated.
    for (const char* name : {"HOME", "TMPDIR", "XDG_CACHE_HOME", "QM74_WINE_CACHE",
                             "QM74_I386_CACHE", "QM74_I386_EMULATE"}) {
        if (const char* value = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    return env;
}

// The Windows build tree whose programs run: the one named when this test was built, or
// another one (the 32-bit build) named by QM74_WINDOWS_BUILD when it is run.
fs::path windowsBuild() {
    const char* named = std::getenv("QM74_WINDOWS_BUILD");
    return named != nullptr ? fs::path(named) : fs::path(QM74_WINDOWS_BUILD);
}

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "qm74-winexe-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// A run of qm74.exe driven by qm74-windriver.exe under wine on a virtual display, the
// simulated unit on a pseudo-terminal mapped as COM1. The run's folder is the program's
// current folder, where it saves its files.
class WindowsProgram : public testing::Test {
  protected:
    WindowsProgram() : m_run(m_folder.path() / "run") {
        fs::create_directories(m_run);
        fs::copy_file(windowsBuild() / "qm74.exe", m_run / "qm74.exe");
        fs::copy_file(windowsBuild() / "qm74-windriver.exe", m_run / "qm74-windriver.exe");
    }

    const fs::path& run() const { return m_run; }
    fs::path file(const std::string& name) const { return m_folder.path() / name; }
    std::string log() const { return fileText(file("wine.log")); }

    // The unit started with these options; the driver in the given mode (none: the window
    // test); the driver's status, or nullopt when the unit did not come up. The driver's
    // request for a picture of the screen is answered with one. Another driver program
    // (in the run's folder) and a larger screen can be given. COM1 leads to the unit's
    // pseudo-terminal, or with `throughLink` to the unit's link, which follows it to a new
    // one when it comes back.
    // The driver's request to pull the unit out and put it back (unplug.request) is answered
    // by a new unit on a new pseudo-terminal under the same link. The whole run has
    // `deadline`.
    std::optional<int> drive(const std::vector<std::string>& unitOptions,
                             const std::vector<std::string>& mode,
                             const std::string& driver = "qm74-windriver.exe",
                             const std::string& screen = "-screen 0 1280x1024x24",
                             bool throughLink = false,
                             std::chrono::seconds deadline = kRunDeadline) {
        const fs::path links = m_folder.path() / "links";
        fs::create_directories(links);
        const fs::path link = links / "COM1";
        const auto startUnit = [&] {
            std::vector<std::string> unit = {QM74_SIM, "--dir", links.string(), "--port", "COM1"};
            unit.insert(unit.end(), unitOptions.begin(), unitOptions.end());
            m_sim.emplace(unit, environment(), m_folder.path() / "sim.log");
            for (int i = 0; i < 100 && !fs::is_symlink(link); ++i) {
                std::this_thread::sleep_for(100ms);
            }
            return fs::is_symlink(link);
        };
        if (!startUnit()) {
            ADD_FAILURE() << fileText(m_folder.path() / "sim.log");
            return std::nullopt;
        }
        const std::string pty = throughLink ? link.string() : fs::read_symlink(link).string();

        // The display's name goes to a file, for the picture of the screen taken below.
        const std::string script =
            "echo \"$DISPLAY $XAUTHORITY\" > \"$3/display\"; runner=$1 pty=$2 run=$3; "
            "shift 3; exec \"$runner\" --timeout " +
            std::to_string((deadline - 40s).count()) +
            " --com \"COM1=$pty\" -- "
            "\"$run/" +
            driver + "\" \"$run/qm74.exe\" \"$run\" \"$@\"";
        std::vector<std::string> command = {
            "/usr/bin/xvfb-run", "-a", "-s",          screen, "bash", "-c", script, "drive",
            QM74_WINE_RUNNER,    pty,  m_run.string()};
        command.insert(command.end(), mode.begin(), mode.end());
        ChildProcess wine(command, environment(), m_folder.path() / "wine.log");
        std::optional<int> status;
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!(status = wine.wait(200ms)) && std::chrono::steady_clock::now() < end) {
            if (fs::exists(m_run / "screenshot.request") &&
                !fs::exists(m_run / "screenshot.done")) {
                takeScreenshot();
            }
            if (fs::exists(m_run / "unplug.request") && !fs::exists(m_run / "unplug.done")) {
                m_sim->terminate(5s);
                std::this_thread::sleep_for(300ms);
                startUnit();
                std::ofstream(m_run / "unplug.done").put('\n');
            }
        }
        if (!status) {
            status = wine.terminate(10s);
        }
        m_sim->terminate(5s);
        return status;
    }

  private:
    void takeScreenshot() {
        std::istringstream names(fileText(m_run / "display"));
        std::string display;
        std::string authority;
        names >> display >> authority;
        auto env = environment();
        env.push_back("DISPLAY=" + display);
        env.push_back("XAUTHORITY=" + authority);
        runToEnd({"/usr/bin/import", "-window", "root", (m_run / "screen.png").string()}, env,
                 m_folder.path() / "import.log", 30s);
        std::ofstream(m_run / "screenshot.done").put('\n');
    }

    const TempFolder m_folder;
    const fs::path m_run;
    std::optional<ChildProcess> m_sim;
};

TEST_F(WindowsProgram, SweepSaveCopyAndSettingsUnderWine) {
    const std::optional<int> status = drive({}, {});
    const std::string log = this->log();
    ASSERT_EQ(status, 0) << log;
    const fs::path& run = this->run();

    // The numbers: the header and one row per column of the sweep.
    const auto rows = lines(fileText(run / "QM0.csv"));
    ASSERT_EQ(rows.size(), 602u) << log;
    EXPECT_EQ(rows.front(), "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL");
    // Byte for byte what the record code here writes for the same samples: the volts and
    // the times come out the same from either build.
    std::string written = std::string(kCsvHeader) + "\n";
    for (std::size_t i = 1; i < rows.size(); ++i) {
        appendCsvRow(written, sampleOf(rows[i]));
    }
    EXPECT_EQ(fileText(run / "QM0.csv"), written);

    // The picture: the whole client area, its plot pixel for pixel as the graph code
    // draws the same samples.
    const PixelImage saved = decodeBmpFile(run / "QM0.bmp");
    ASSERT_EQ(saved.width, kWidth);
    ASSERT_EQ(saved.height, kHeight);
    EXPECT_EQ(plotDifferences(saved, replay(rows)), 0);
    // The controls are in it too: the monitor box is white where the window is silver.
    EXPECT_EQ(saved.at(50, 480), clWhite);

    // The pointer on column 300 after the sweep showed that column's sample, as the
    // window's readout writes it.
    EXPECT_EQ(fileText(run / "readout.txt"), readoutText(sampleOf(rows[1 + 300]))) << log;

    // COPY, taken with that tooltip up, put the same picture on the clipboard: the tooltip
    // is not in it.
    const PixelImage copied = decodeClipboard(run / "clipboard.dib");
    const PixelImage thumbnail = decodeClipboard(run / "thumbnail.dib");
    ASSERT_EQ(copied.width, kWidth);
    ASSERT_EQ(copied.height, kHeight);
    EXPECT_EQ(plotDifferences(saved, copied), 0);

    // The thumbnail at the bottom left shows the saved picture's top-left corner, the right
    // way up, at its own size.
    ASSERT_EQ(thumbnail.width, 89);
    ASSERT_EQ(thumbnail.height, 25);
    int cornerDifferences = 0;
    for (int y = 0; y < thumbnail.height; ++y) {
        for (int x = 0; x < thumbnail.width; ++x) {
            cornerDifferences += thumbnail.at(x, y) != saved.at(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(cornerDifferences, 0);

    // The settings file, byte for byte as the settings code writes it for COM1,
    // the default colours, interval 1, CH1, CH2, single sweep and the automatic save.
    ParRecordBytes expected{};
    expected[kPortDigitByte] = '1';
    encodeColor(expected, kCh1ColorByte, clGreen);
    encodeColor(expected, kCh2ColorByte, clOlive);
    encodeSamplingTime(expected, 1);
    for (const Option option : kStoredOptions) {
        encodeOption(expected, option, option != Option::LineMode);
    }
    ASSERT_TRUE(SaveSettings(run.parent_path() / "expected.par", expected));
    EXPECT_EQ(fileBytes(run / "qm74.par"), fileBytes(run.parent_path() / "expected.par"));

    // Kept for a person to look at when asked for.
    if (const char* keep = std::getenv("QM74_WINDOWS_SCREENSHOT")) {
        fs::copy_file(run / "screen.png", keep, fs::copy_options::overwrite_existing);
    }
    std::cout << log;
}

// While a measurement waits for a reply, Tab and an arrow key move the focus between the
// controls as they do between measurements.
TEST_F(WindowsProgram, KeysMoveTheFocusWhileMeasuringUnderWine) {
    const std::optional<int> status = drive({"--silent"}, {"keys"});
    const std::string log = this->log();
    EXPECT_EQ(status, 0) << log;
    std::cout << log;
}

// The unit pulled out after 20 replies and back 300 ms later, on a new pseudo-terminal
// under the same name: the window answers throughout, the port is opened again, and the
// samples go on in the next columns to the sweep's end, as on Linux. Only the request that
// reached the unit as it left goes unanswered.
TEST_F(WindowsProgram, AUnitThatGoesAwayAndComesBackGoesOnInTheNextColumnsUnderWine) {
    const std::optional<int> status =
        drive({"--vanish-after", "20", "--return-after-ms", "300"}, {"comeback"},
              "qm74-windriver.exe", "-screen 0 1280x1024x24", true);
    const std::string log = this->log();
    ASSERT_EQ(status, 0) << log;
    const std::string unitLog = fileText(file("sim.log"));
    ASSERT_NE(unitLog.find("# gone away"), std::string::npos) << unitLog;
    ASSERT_NE(unitLog.find("# back as "), std::string::npos) << unitLog;
    std::size_t requests = 0;
    for (std::size_t at = unitLog.find("request "); at != std::string::npos;
         at = unitLog.find("request ", at + 1)) {
        ++requests;
    }
    const auto rows = lines(fileText(run() / "QM0.csv"));
    ASSERT_EQ(rows.size(), 602u) << log;
    EXPECT_EQ(requests, 602u) << unitLog;
    std::cout << log;
}

// The monitor box, full with 10,000 lines before the measurement, keeps the newest 10,000:
// the first of them is the filled line after those the measurement's lines pushed out.
TEST_F(WindowsProgram, MonitorBoxKeepsTheNewestLinesUnderWine) {
    const std::optional<int> status = drive({}, {"monitor"});
    const std::string log = this->log();
    ASSERT_EQ(status, 0) << log;

    std::vector<std::string> kept;
    const std::string text = fileText(run() / "monitor.txt");
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find("\r\n", at);
        kept.push_back(text.substr(at, end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 2;
    }
    ASSERT_EQ(kept.size(), 10000u) << log;
    std::size_t measured = 0;
    while (measured < kept.size() && !kept[kept.size() - 1 - measured].starts_with("L")) {
        ++measured;
    }
    ASSERT_GT(measured, 0u) << log;
    EXPECT_EQ(kept.front(), "L" + std::to_string(measured));
    EXPECT_EQ(kept[kept.size() - 1 - measured], "L9999");
    std::cout << log;
}

// A port button sent elsewhere by ports.txt (COM1=COM9, the unit's terminal mapped as COM9,
// no COM1 at all) measures through that port; its menu holds no wait, and choosing
// "COM1 itself" takes COM1's line out of the file.
TEST_F(WindowsProgram, APortButtonOpensThePortItIsSentToUnderWine) {
    fs::copy_file(windowsBuild() / "qm74-portdriver.exe", run() / "qm74-portdriver.exe");
    std::ofstream(run() / "ports.txt", std::ios::binary) << "COM1=COM9\r\nCOM2=COM12\r\n";
    const fs::path links = file("links");
    fs::create_directories(links);
    ChildProcess unit({QM74_SIM, "--dir", links.string(), "--port", "COM1", "--log",
                       file("requests.log").string()},
                      environment(), file("sim.log"));
    for (int i = 0; i < 100 && !fs::is_symlink(links / "COM1"); ++i) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(fs::is_symlink(links / "COM1")) << fileText(file("sim.log"));
    const std::string pty = fs::read_symlink(links / "COM1").string();

    ChildProcess wine(
        {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", QM74_WINE_RUNNER, "--timeout",
         "240", "--com", "COM9=" + pty, "--", (run() / "qm74-portdriver.exe").string(),
         (run() / "qm74.exe").string(), run().string()},
        environment(), file("wine.log"));
    std::optional<int> status = wine.wait(300s);
    if (!status) {
        status = wine.terminate(10s);
    }
    unit.terminate(5s);
    EXPECT_EQ(status, 0) << log();
    // The request bytes that COM1 sent, seen on the unit's terminal.
    EXPECT_GE(lines(fileText(file("requests.log"))).size(), 10u) << log();
    const std::string mapping = fileText(run() / "ports.txt");
    EXPECT_FALSE(mapping.starts_with("COM1=") || mapping.find("\nCOM1=") != std::string::npos)
        << mapping;
    EXPECT_NE(mapping.find("\nCOM2=COM12\r\n"), std::string::npos) << mapping;
}

// Without the window's font installed, at 96, 120, 192 and 144 dpi: the driver checks the
// window's size, tooltips, title and pictures at each (see scaledriver.cpp); a sweep at 144
// dpi gives a picture whose plot is Linux's pixel for pixel, and the value under the
// pointer tells the column under it.
TEST_F(WindowsProgram, ScaledWithoutItsFontUnderWine) {
    fs::copy_file(windowsBuild() / "qm74-scaledriver.exe", run() / "qm74-scaledriver.exe");
    // Room for the window at twice the layout's size.
    const std::optional<int> status =
        drive({}, {}, "qm74-scaledriver.exe", "-screen 0 2200x1500x24");
    const std::string log = this->log();
    // Kept for a person to look at when asked for: the window at 150 % after the sweep,
    // the saved picture, and COPY's picture at each resolution.
    if (const char* keep = std::getenv("QM74_WINDOWS_SCREENSHOT_150")) {
        for (const auto& entry : fs::directory_iterator(run())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".dib") || name.ends_with(".bmp") || name == "window.txt" ||
                name == "screen.png") {
                fs::copy_file(entry.path(), std::string(keep) + "." + name,
                              fs::copy_options::overwrite_existing);
            }
        }
    }
    ASSERT_EQ(status, 0) << log;
    const auto rows = lines(fileText(run() / "QM0.csv"));
    ASSERT_EQ(rows.size(), 602u) << log;
    const PixelImage saved = decodeBmpFile(run() / "QM0.bmp");
    ASSERT_EQ(saved.width, kWidth);
    ASSERT_EQ(saved.height, kHeight);
    EXPECT_EQ(plotDifferences(saved, replay(rows)), 0);
    EXPECT_EQ(fileText(run() / "readout.txt"), readoutText(sampleOf(rows[1 + 300]))) << log;
    std::cout << log;
}

// A log's row as the log writes it: numbers 0..999 and 1500..2999 in night.csv.
SampleRow nightRow(std::uint64_t sample) {
    const int second = static_cast<int>(sample % 86400);
    return {sample,
            {2026, 12, 15, second / 3600, second / 60 % 60, second % 60, 500},
            static_cast<std::uint16_t>(sample % 601),
            200,
            static_cast<std::uint8_t>(sample / 5 % 16)};
}

// The pixels a sweep draws on, plot and all: columns 180..781, rows 99..500.
int sweepAreaDifferences(const PixelImage& a, const PixelImage& b) {
    int differ = 0;
    for (int y = kPlotTop - 1; y <= kPlotBottom; ++y) {
        for (int x = kPlotLeft; x <= kPlotRight + 1; ++x) {
            differ += a.at(x, y) != b.at(x, y) ? 1 : 0;
        }
    }
    return differ;
}

// night.csv as the viewing runs page it: numbers 0..999 and 1500..2999.
void writeNight(const fs::path& path) {
    std::string night = "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n";
    for (std::uint64_t sample = 0; sample < 3000; ++sample) {
        if (sample < 1000 || sample >= 1500) {
            appendCsvRow(night, nightRow(sample));
        }
    }
    std::ofstream(path, std::ios::binary) << night;
}

// Two sweeps saved with their numbers (dots and both channels; lines, CH1 hidden), each
// CSV given to a new qm74.exe: the window copied with COPY shows the saved picture pixel for
// pixel. A log with a gap pages with the keys and the wheel, and tells the file's row under
// the pointer; a bad file brings the error box naming its line.
TEST_F(WindowsProgram, SavedNumbersAndALogShownUnderWine) {
    fs::copy_file(windowsBuild() / "qm74-viewdriver.exe", run() / "qm74-viewdriver.exe");
    writeNight(run() / "night.csv");
    const std::string night = fileText(run() / "night.csv");
    std::string bad = night.substr(0, night.find("11,"));
    bad += "11,2026-12-15T00:00:11.500,11,200,0.11,2.00,0,0,1,7\n";
    std::ofstream(run() / "bad.csv", std::ios::binary) << bad;

    const std::optional<int> status = drive({}, {}, "qm74-viewdriver.exe");
    const std::string log = this->log();
    EXPECT_EQ(status, 0) << log;
    for (const std::string name : {"dots", "lines"}) {
        ASSERT_TRUE(fs::exists(run() / (name + "-view.dib"))) << log;
        const PixelImage saved = decodeBmpFile(run() / (name + ".bmp"));
        const PixelImage shown = decodeClipboard(run() / (name + "-view.dib"));
        ASSERT_EQ(shown.width, kWidth);
        EXPECT_EQ(sweepAreaDifferences(saved, shown), 0) << name;
    }
    EXPECT_EQ(fileText(run() / "readout.txt"), readoutText(nightRow(1500))) << log;
    std::cout << log;
}

// Days of use in minutes: continuous sweeps with the automatic save at interval 1, the unit
// answering at once, COPY and the value under the pointer after each picture, the unit pulled
// out and back every tenth; then a log paged through again and again in another run. After
// the warm-up, what the program holds stays flat: GDI objects (the bitmaps among them) and
// USER objects none beyond a passing one, kernel handles and threads within a few, memory
// within what the allocator keeps in hand (wine's commit charge moves by 2 MB from one
// picture to the next). QM74_SOAK_PICTURES and QM74_SOAK_PAGES set the
// lengths (bench/soak_bench.sh runs a long one).
TEST_F(WindowsProgram, SoakHoldsNoMoreUnderWine) {
    const auto wanted = [](const char* name, int otherwise) {
        const char* named = std::getenv(name);
        const int value = named != nullptr ? std::atoi(named) : 0;
        return value > 0 ? value : otherwise;
    };
    const int pictures = wanted("QM74_SOAK_PICTURES", 60);
    const int pages = wanted("QM74_SOAK_PAGES", 30);
    constexpr std::size_t kWarmUp = 15;
    fs::copy_file(windowsBuild() / "qm74-soakdriver.exe", run() / "qm74-soakdriver.exe");
    writeNight(run() / "night.csv");
    // About 2 s a sweep under wine, 6 s for each time the unit is away.
    const auto deadline = std::chrono::seconds(200 + pictures * 4 + pages * 2);
    const std::optional<int> status =
        drive({"--fast"}, {std::to_string(pictures), std::to_string(pages)}, "qm74-soakdriver.exe",
              "-screen 0 1280x1024x24", true, deadline);
    // The driver's findings; wine's own lines (the wineserver lists its objects each time
    // the unit's terminal hangs up) are left out.
    std::string log;
    for (const std::string& line : lines(this->log())) {
        if (line.starts_with("ok ") || line.starts_with("FAIL ")) {
            log += line + "\n";
        }
    }
    EXPECT_EQ(status, 0) << log;

    const std::vector<std::string> names = {"GDI objects", "bitmaps", "USER objects",
                                            "handles",     "threads", "private KiB"};
    SoakCounts sweeps(names);
    SoakCounts rounds(names);
    std::istringstream in(fileText(run() / "soak.txt"));
    std::string kind;
    int index = 0;
    std::vector<long> values(names.size());
    while (in >> kind >> index) {
        for (long& value : values) {
            in >> value;
        }
        (kind == "sweep" ? sweeps : rounds).add(index, values);
    }
    ASSERT_EQ(sweeps.size(), static_cast<std::size_t>(pictures)) << log;
    ASSERT_EQ(rounds.size(), static_cast<std::size_t>(pages)) << log;
    const std::vector<SoakCounts::Limit> limits = {
        {"GDI objects", 2, 0}, {"bitmaps", 1, 0}, {"USER objects", 1, 0},
        {"handles", 4, 0},     {"threads", 1, 0}, {"private KiB", 4096, 0}};
    EXPECT_TRUE(sweeps.flat(kWarmUp, limits)) << "measuring";
    EXPECT_TRUE(rounds.flat(kWarmUp, limits)) << "paging a log";
    std::cout << log << "measuring, " << pictures << " pictures:\n"
              << sweeps.table(kWarmUp) << "paging a log, " << pages << " rounds:\n"
              << rounds.table(kWarmUp);
}

}  // namespace
