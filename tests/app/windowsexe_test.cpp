// qm74.exe under wine on a virtual display, with the simulated unit on a pseudo-terminal
// mapped as COM1: a program on the same desktop (qm74-windriver.exe) checks the window
// against the layout, selects COM1, sets the interval to 1 and the automatic save on,
// runs a whole sweep, then STOP, RESET and COPY, and closes it. Here the saved numbers,
// the picture's plot (against the same samples drawn by the graph code), the clipboard's
// picture and the settings file are checked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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

// The plot the graph code draws for the samples of a CSV, as a measurement with the
// default colours, dots and both channels draws them.
PixelImage replay(const std::vector<std::string>& rows) {
    Canvas canvas(kWidth, kHeight, clSilver);
    ClearPlot(canvas);
    std::uint8_t gridDrawn = 0;
    std::array<std::uint8_t, 4> levelState{};
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream in(rows[i]);
        for (std::string field; std::getline(in, field, ',');) {
            fields.push_back(field);
        }
        const auto x = static_cast<std::uint16_t>(kPlotLeft + std::stoi(fields[0]));
        const auto levels =
            static_cast<std::uint8_t>(std::stoi(fields[6]) << 3 | std::stoi(fields[7]) << 2 |
                                      std::stoi(fields[8]) << 1 | std::stoi(fields[9]));
        DrawChannel(canvas, x, static_cast<std::uint16_t>(std::stoi(fields[2])), clGreen, false);
        DrawChannel(canvas, x, static_cast<std::uint16_t>(std::stoi(fields[3])), clOlive, false);
        DrawLevels(canvas, static_cast<std::uint16_t>(x + 1), levels, levelState);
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
    for (const char* name : {"HOME", "TMPDIR", "QM74_WINE_CACHE"}) {
        if (const char* value = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    return env;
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

// A run of qm74.exe under wine: its folder holding the program and a driver, and the
// simulated unit on a terminal, its requests logged.
class WineRun {
  public:
    explicit WineRun(const fs::path& driver)
        : m_run(m_folder.path() / "run"), m_links(m_folder.path() / "links") {
        fs::create_directories(m_run);
        fs::create_directories(m_links);
        fs::copy_file(QM74_WINDOWS_EXE, m_run / "qm74.exe");
        fs::copy_file(driver, m_run / driver.filename());
    }
    ~WineRun() {
        if (m_unit) {
            m_unit->terminate(5s);
        }
    }
    WineRun(const WineRun&) = delete;
    WineRun& operator=(const WineRun&) = delete;

    // Starts the unit: the path of its terminal, empty when it did not come.
    std::string startUnit() {
        m_unit.emplace(std::vector<std::string>{QM74_SIM, "--dir", m_links.string(), "--port",
                                                "COM1", "--log", requests().string()},
                       environment(), file("sim.log"));
        const fs::path link = m_links / "COM1";
        for (int i = 0; i < 100 && !fs::is_symlink(link); ++i) {
            std::this_thread::sleep_for(100ms);
        }
        return fs::is_symlink(link) ? fs::read_symlink(link).string() : std::string();
    }

    const fs::path& folder() const { return m_run; }
    fs::path file(const std::string& name) const { return m_folder.path() / name; }
    fs::path requests() const { return file("requests.log"); }

  private:
    TempFolder m_folder;
    fs::path m_run;
    fs::path m_links;
    std::optional<ChildProcess> m_unit;
};

TEST(WindowsProgram, SweepSaveCopyAndSettingsUnderWine) {
    WineRun wineRun(QM74_WINDOWS_DRIVER);
    const fs::path& run = wineRun.folder();
    const std::string pty = wineRun.startUnit();
    ASSERT_FALSE(pty.empty()) << fileText(wineRun.file("sim.log"));

    // The display's name goes to a file, for the picture of the screen taken below.
    const std::string script =
        "echo \"$DISPLAY $XAUTHORITY\" > \"$3/display\"; "
        "exec \"$1\" --timeout 360 --com \"COM1=$2\" -- \"$3/qm74-windriver.exe\" "
        "\"$3/qm74.exe\" \"$3\"";
    ChildProcess wine({"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "bash", "-c",
                       script, "drive", QM74_WINE_RUNNER, pty, run.string()},
                      environment(), wineRun.file("wine.log"));
    std::optional<int> status;
    const auto end = std::chrono::steady_clock::now() + kRunDeadline;
    while (!(status = wine.wait(200ms)) && std::chrono::steady_clock::now() < end) {
        if (fs::exists(run / "screenshot.request") && !fs::exists(run / "screenshot.done")) {
            std::istringstream names(fileText(run / "display"));
            std::string display;
            std::string authority;
            names >> display >> authority;
            auto env = environment();
            env.push_back("DISPLAY=" + display);
            env.push_back("XAUTHORITY=" + authority);
            runToEnd({"/usr/bin/import", "-window", "root", (run / "screen.png").string()}, env,
                     wineRun.file("import.log"), 30s);
            std::ofstream(run / "screenshot.done").put('\n');
        }
    }
    if (!status) {
        status = wine.terminate(10s);
    }
    const std::string log = fileText(wineRun.file("wine.log"));
    ASSERT_EQ(status, 0) << log;

    // The numbers: the header and one row per column of the sweep.
    const auto rows = lines(fileText(run / "QM0.csv"));
    ASSERT_EQ(rows.size(), 602u) << log;
    EXPECT_EQ(rows.front(), "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL");

    // The picture: the whole client area, its plot pixel for pixel as the graph code
    // draws the same samples.
    const PixelImage saved = decodeBmpFile(run / "QM0.bmp");
    ASSERT_EQ(saved.width, kWidth);
    ASSERT_EQ(saved.height, kHeight);
    EXPECT_EQ(plotDifferences(saved, replay(rows)), 0);
    // The controls are in it too: the monitor box is white where the window is silver.
    EXPECT_EQ(saved.at(50, 480), clWhite);

    // COPY put the same picture on the clipboard.
    const PixelImage copied = decodeClipboard(run / "clipboard.dib");
    ASSERT_EQ(copied.width, kWidth);
    ASSERT_EQ(copied.height, kHeight);
    EXPECT_EQ(plotDifferences(saved, copied), 0);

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
    ASSERT_TRUE(SaveSettings(wineRun.file("expected.par"), expected));
    EXPECT_EQ(fileBytes(run / "qm74.par"), fileBytes(wineRun.file("expected.par")));

    // Kept for a person to look at when asked for.
    if (const char* keep = std::getenv("QM74_WINDOWS_SCREENSHOT")) {
        fs::copy_file(run / "screen.png", keep, fs::copy_options::overwrite_existing);
    }
    std::cout << log;
}

// A port button sent elsewhere by ports.txt: COM1=COM9, with the simulated unit as wine's
// COM9 and no COM1 at all. qm74-portdriver.exe measures through COM1, opens COM1's
// right-click menu during the measurement, closes it, then chooses "COM1 itself"; here the
// unit's log shows the requests that came through COM1, and ports.txt has lost its line.
TEST(WindowsProgram, APortButtonOpensThePortItIsSentToUnderWine) {
    WineRun wineRun(QM74_WINDOWS_PORT_DRIVER);
    const fs::path& run = wineRun.folder();
    std::ofstream(run / "ports.txt", std::ios::binary) << "COM1=COM9\r\nCOM2=COM12\r\n";
    const std::string pty = wineRun.startUnit();
    ASSERT_FALSE(pty.empty()) << fileText(wineRun.file("sim.log"));

    ChildProcess wine(
        {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", QM74_WINE_RUNNER, "--timeout",
         "240", "--com", "COM9=" + pty, "--", (run / "qm74-portdriver.exe").string(),
         (run / "qm74.exe").string(), run.string()},
        environment(), wineRun.file("wine.log"));
    std::optional<int> status = wine.wait(300s);
    if (!status) {
        status = wine.terminate(10s);
    }
    const std::string log = fileText(wineRun.file("wine.log"));
    EXPECT_EQ(status, 0) << log;
    // The request bytes that COM1 sent, seen on the unit's terminal.
    EXPECT_GE(lines(fileText(wineRun.requests())).size(), 10u) << log;
    // Its comments may show an example; no line is COM1's.
    const std::string mapping = fileText(run / "ports.txt");
    EXPECT_FALSE(mapping.starts_with("COM1=") || mapping.find("\nCOM1=") != std::string::npos)
        << mapping;
    EXPECT_NE(mapping.find("\nCOM2=COM12\r\n"), std::string::npos) << mapping;
    std::cout << log;
}

}  // namespace
