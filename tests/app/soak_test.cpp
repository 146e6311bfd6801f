// Days of use in minutes: the window measuring continuously with the automatic save at
// interval 1, the simulated unit answering at once, for many sweeps; the unit pulled out and
// put back, COPY and the value under the pointer used, a log shown and paged between
// measurements. What the process holds must stay flat once warmed up.
//
// QM74_SOAK_SWEEPS sets the number of sweeps (bench/soak_bench.sh runs a long one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTimer>
#include <QToolTip>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "csvrow.h"
#include "madeupsystem.h"
#include "plot.h"
#include "pseudoterminal.h"
#include "qtapp.h"
#include "qtmessagepump.h"
#include "simunit.h"
#include "soakcounts.h"
#include "termiosport.h"
#include "tform1.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kShortSweeps = 120;
// Fonts, the clipboard, the tooltip and the allocator's pools settle within the first
// sweeps; every one of these is done by then.
constexpr std::size_t kWarmUpSweeps = 20;
constexpr int kUnplugEvery = 25;
constexpr int kViewEvery = 25;
// A sweep at interval 1 on a bench: 601 samples a tenth of a second apart and the second
// after its picture is saved.
constexpr double kBenchSecondsPerSweep = 601 * 0.1 + 1.0;

int sweepsWanted() {
    const char* named = std::getenv("QM74_SOAK_SWEEPS");
    const int sweeps = named != nullptr ? std::atoi(named) : 0;
    return sweeps > 0 ? sweeps : kShortSweeps;
}

// A log of three pages and a half, for the file view.
fs::path writeLog(const fs::path& folder) {
    std::string text = std::string(kCsvHeader) + "\n";
    for (std::uint64_t sample = 0; sample < 2100; ++sample) {
        const int second = static_cast<int>(sample / 10);
        appendCsvRow(text, {sample,
                            {2026, 12, 15, second / 3600, second / 60 % 60, second % 60,
                             static_cast<int>(sample % 10) * 100},
                            static_cast<std::uint16_t>(sample % 601),
                            static_cast<std::uint16_t>(600 - sample % 601),
                            static_cast<std::uint8_t>(sample / 8 % 16)});
    }
    const fs::path path = folder / "night.csv";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

class Soak : public ::testing::Test {
  protected:
    void SetUp() override { testApp(); }

    SimOptions unit() const {
        SimOptions options;
        options.folder = m_folder.path();
        options.names = {"COM2"};
        options.lineRate = false;
        options.keptRequests = 1;  // the unit's own record is not the program's to hold
        return options;
    }

    TempFolder m_folder;
    MadeUpSystem m_system;
    FormState m_state;
    TermiosPort m_port{m_folder.path(), m_system.roots()};
    QtMessagePump m_pump;
};

TEST_F(Soak, WindowHoldsNoMoreAfterManySweeps) {
    const int sweeps = sweepsWanted();
    const fs::path log = writeLog(m_folder.path());
    std::optional<SimUnit> sim(unit());
    sim->start();
    std::size_t samples = 0;  // of the units before the present one
    std::vector<QString> errors;
    TForm1 form(m_state, m_port, m_pump,
                FormContext{m_folder.path(), [] {},
                            [&errors](const QString& message) { errors.push_back(message); },
                            m_system.roots()});
    form.FormShow();
    m_state.SamplingTime = 1;
    form.CheckBox1->setChecked(false);
    form.CheckBox5->setChecked(false);
    form.CheckBox6->setChecked(true);
    form.Edit3->setText(QString::fromStdString((m_folder.path() / "QM").string()));

    SoakCounts counts({"fds", "threads", "resident KiB"});
    int pictures = 0;
    int copies = 0;
    int readouts = 0;
    int unplugs = 0;
    int views = 0;
    const auto picture = [this](int n, const char* extension) {
        return m_folder.path() / ("QM" + std::to_string(n) + extension);
    };
    // What comes after each picture, seen on the event loop while the window measures.
    QTimer after;
    QObject::connect(&after, &QTimer::timeout, &form, [&] {
        if (!fs::exists(picture(pictures, ".csv"))) {
            return;
        }
        const int n = pictures++;
        if (n % 2 == 0) {
            form.dispatch(&TForm1::Button8Click);  // COPY
            ++copies;
        } else {
            const QPoint at(kPlotLeft + 10, (kPlotTop + kPlotBottom) / 2);
            QToolTip::hideText();
            QHelpEvent help(QEvent::ToolTip, at, form.mapToGlobal(at));
            QCoreApplication::sendEvent(&form, &help);
            readouts += QToolTip::isVisible() && QToolTip::text().startsWith("sample ") ? 1 : 0;
            QToolTip::hideText();
        }
        if (n % kUnplugEvery == kUnplugEvery / 2) {
            samples += sim->requestCount();
            sim.reset();  // pulled out; back on a new terminal under the same name
            QTimer::singleShot(300ms, &form, [&] {
                sim.emplace(unit());
                sim->start();
            });
            ++unplugs;
        }
        const ProcessCounts held = processCounts(::getpid());
        counts.add(n, {held.fds, held.threads, held.residentKiB});
        if (n >= 2) {
            fs::remove(picture(n - 2, ".bmp"));
            fs::remove(picture(n - 2, ".csv"));
        }
        if (pictures >= sweeps || n % kViewEvery == kViewEvery - 1) {
            form.dispatch(&TForm1::Button4Click);  // STOP
        }
    });
    after.start(10);

    while (pictures < sweeps) {
        form.dispatch(&TForm1::Button3Click);  // START: measures until STOP
        if (pictures < sweeps) {
            // Between measurements: a log shown, paged to its start and back to its end.
            form.openFile(log);
            const bool paged =
                form.viewStep(FileView::Step::PageUp) && form.viewStep(FileView::Step::PageUp) &&
                form.viewStep(FileView::Step::Home) && form.viewStep(FileView::Step::End);
            views += paged ? 1 : 0;
        }
    }
    samples += sim ? sim->requestCount() : 0;
    ASSERT_TRUE(errors.empty()) << errors.front().toStdString();

    EXPECT_EQ(copies, (sweeps + 1) / 2);
    EXPECT_EQ(readouts, sweeps / 2);
    EXPECT_EQ(views, (sweeps - 1) / kViewEvery);
    // Within a few sweeps nothing more, file descriptors and threads none at all (a second
    // of noise: the unit's coming back); memory within what the allocator keeps in hand.
    const std::vector<SoakCounts::Limit> limits = {
        {"fds", 1, 0}, {"threads", 1, 0}, {"resident KiB", 2048, 0}};
    EXPECT_TRUE(counts.flat(kWarmUpSweeps, limits));
    std::printf(
        "%d sweeps, %zu samples, %d pictures, %.1f hours of bench time; COPY %d times, "
        "the value under the pointer %d times, the unit pulled out %d times, a log "
        "paged %d times\n%s",
        sweeps, samples, pictures, sweeps * kBenchSecondsPerSweep / 3600, copies, readouts, unplugs,
        views, counts.table(kWarmUpSweeps).c_str());
}

}  // namespace
