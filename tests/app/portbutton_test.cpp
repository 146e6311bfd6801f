// The port buttons' menus and tooltips in the window, end to end: a made-up system whose
// by-id entry leads to the simulated unit on a pseudo-terminal, the real serial layer and
// the event loop.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "madeupsystem.h"
#include "pseudoterminal.h"
#include "qtapp.h"
#include "qtmessagepump.h"
#include "simunit.h"
#include "termiosport.h"
#include "tform1.h"

namespace fs = std::filesystem;

namespace {

// The link name the simulated unit gets in serial/by-id. unitEntry() builds both the expected link
// target and the start of the menu entry from it, so the unit and the checks must share this one
// name.
const std::string kUnitName = "usb-QM_QM-74_Sim_0001-if00-port0";

// What a menu entry shows: its text, whether it is marked and whether it can be chosen.
struct Shown {
    QString text;
    bool checked;
    bool enabled;
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this function by the type of its argument, so it must stay in the same
// namespace as Shown. Without it a failed comparison of two entry lists would print raw bytes.
void PrintTo(const Shown& s, std::ostream* os) {
    *os << '"' << s.text.toStdString() << "\" checked " << s.checked << " enabled " << s.enabled;
}

// Holds a complete window for each test: a fresh made-up system, data folder, simulated unit,
// serial port and form. The tests act on it through menuOf() and entry(), then read the result
// from the link in the data folder, the port, the stored digit and m_errors.
class PortButtons : public ::testing::Test {
  protected:
    // The order matters. The application must exist before any widget, the system's devices before
    // the form looks for them, and the unit must have started before its terminal path is used for
    // the description.
    void SetUp() override {
        testApp();
        // The kernel's console is a real UART here: listed, never to be chosen.
        m_system.nodeLink("ttyS0", m_console.slavePath());
        m_system.uartType("ttyS0", "4");
        m_system.consoleActive("ttyS0");
        SimOptions options;
        options.folder = m_system.dev() / "serial/by-id";
        // The unit's stable name is to lie in this folder, so the folder must be there before the
        // unit starts.
        fs::create_directories(options.folder);
        options.names = {kUnitName};
        m_sim = std::make_unique<SimUnit>(options);
        m_sim->start();
        // A description is filed under the bare node name, the last part of the terminal's path:
        // /dev/pts/3 is described as "3". The path is known only at run time, so it is asked of
        // the unit.
        m_system.describe(fs::path(m_sim->slavePath()).filename().string(),
                          {"QM-74 simulated unit", "QM", "0001"});
        // The form gets the made-up roots and descriptions, and its error callback only collects
        // the messages. A test can therefore count and read them, and no message box waits for an
        // answer.
        m_form = std::make_unique<TForm1>(
            m_state, m_port, m_pump,
            FormContext{m_data.path(), [] {},
                        [this](const QString& message) { m_errors.push_back(message); },
                        m_system.roots(), m_system.descriptions()});
        m_form->FormShow();
        m_state.SamplingTime = 1;
    }
    // The form goes first, while everything it was given still exists. m_errors is declared after
    // m_form and would otherwise be destroyed before it, leaving the error callback with a dead
    // vector.
    void TearDown() override {
        m_form.reset();
        m_sim->stop();
    }

    // The menu a right-click on the button opens, not yet closed.
    QMenu* menuOf(QRadioButton* button) {
        // Menus of earlier calls are still children of the form, so they are deleted here and
        // findChild() below can only meet the new one. A pointer from an earlier menuOf() is
        // therefore dangling after the next call.
        for (QMenu* old : m_form->findChildren<QMenu*>()) {
            delete old;
        }
        const QPoint at(5, 5);
        // sendEvent() returns once the button has handled the click, so the menu must be open but
        // not waiting in a loop of its own. The result is null when the click opened no menu.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, button->mapToGlobal(at));
        QCoreApplication::sendEvent(button, &click);
        return m_form->findChild<QMenu*>();
    }
    // Separators are left out, so a change in the grouping alone fails no comparison, while the
    // order of the real entries still counts.
    static std::vector<Shown> shown(const QMenu& menu) {
        std::vector<Shown> entries;
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator()) {
                entries.push_back({action->text(), action->isChecked(), action->isEnabled()});
            }
        }
        return entries;
    }
    // Matches by the start of the text, so a caller can give just the device path and leave out
    // the description behind it. The first match wins. A missing entry is recorded as a failure
    // and gives null, which a caller must not go on to trigger.
    static QAction* entry(const QMenu& menu, const QString& start) {
        for (QAction* action : menu.actions()) {
            if (action->text().startsWith(start)) {
                return action;
            }
        }
        ADD_FAILURE() << "no entry " << start.toStdString();
        return nullptr;
    }
    // The tooltip as the user reads it.
    QString tooltipOf(QRadioButton* button) {
        // The tooltip is passed through a text document because it may hold HTML: an escaped
        // &lt;b&gt; comes back as <b>, whereas a real tag would vanish from the plain text.
        const QPoint at(5, 5);
        QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
        QCoreApplication::sendEvent(button, &help);
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        return shown.toPlainText();
    }
    // The device file dialog the menu opened, still open.
    QFileDialog* deviceFileDialog() const {
        // A closed dialog may still be a child of the form, so one that is no longer visible
        // counts as none.
        auto* dialog = m_form->findChild<QFileDialog*>(QStringLiteral("DeviceFileDialog"));
        return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
    }
    // Reads the first byte of the settings file afresh at each call. If the file is missing or
    // empty, get() gives end-of-file, which equals none of the digits the tests expect.
    char storedDigit() const {
        std::ifstream file(m_data.path() / "qm74.par", std::ios::binary);
        return static_cast<char>(file.get());
    }
    QString unitEntry() const {
        return QString::fromStdString((m_system.dev() / "serial/by-id" / kUnitName).string());
    }
    QString dev(const std::string& name) const {
        return QString::fromStdString((m_system.dev() / name).string());
    }

    // Members are built in this order. m_port is initialised from m_data and m_system, so both
    // must stay above it.
    MadeUpSystem m_system;
    TempFolder m_data;
    PseudoTerminal m_console;
    std::unique_ptr<SimUnit> m_sim;
    FormState m_state;
    TermiosPort m_port{m_data.path(), m_system.roots()};
    QtMessagePump m_pump;
    std::unique_ptr<TForm1> m_form;
    std::vector<QString> m_errors;
};

// Follows one choice through all its effects: the link, the checked button, the open port, the
// stored digit and the tooltip, and then a measurement over that same link.
TEST_F(PortButtons, ChoosingTheUnitLinksOpensAndStoresItThenMeasures) {
    QMenu* menu = menuOf(m_form->RadioButton3);
    ASSERT_NE(menu, nullptr);
    const QString pts = QString::fromStdString(m_sim->slavePath());
    // No link exists yet, so "no link" is the marked entry. It names the fallback ttyS2, since
    // COM3 without a link leads to the ttyS numbered one lower, and it can be chosen although this
    // system has no ttyS2.
    EXPECT_EQ(shown(*menu),
              (std::vector<Shown>{
                  {unitEntry() + " (" + pts + "): QM-74 simulated unit (QM, 0001)", false, true},
                  {dev("ttyS0") + " (" + QString::fromStdString(m_console.slavePath()) +
                       "): the system console",
                   false, false},
                  {"no link (" + dev("ttyS2") + ")", true, true},
                  {QStringLiteral("other device file…"), false, true}}));

    entry(*menu, unitEntry())->trigger();
    EXPECT_TRUE(m_errors.empty());
    // The link must hold the stable by-id name, not the pseudo-terminal's path, which can differ
    // from one run to the next.
    EXPECT_EQ(fs::read_symlink(m_data.path() / "COM3"),
              m_system.dev() / "serial/by-id" / kUnitName);
    EXPECT_TRUE(m_form->RadioButton3->isChecked());
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_EQ(storedDigit(), '3');
    EXPECT_EQ(tooltipOf(m_form->RadioButton3), "COM3 → QM-74 simulated unit (QM, 0001), " + pts +
                                                   "\nRight-click to choose a device.");

    // Marked in the menu from now on; START reaches the unit through the new link.
    EXPECT_TRUE(shown(*menuOf(m_form->RadioButton3)).front().checked);
    // Button3Click returns only when the measurement is over, so the stop has to come from inside
    // its event loop. The timer looks every 20 ms and presses Button4 once the unit has had three
    // requests.
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, m_form.get(), [this] {
        if (m_sim->requestCount() >= 3) {
            m_form->dispatch(&TForm1::Button4Click);
        }
    });
    stop.start(20);
    m_form->dispatch(&TForm1::Button3Click);
    EXPECT_GE(m_sim->requestCount(), 3u);
    EXPECT_GE(m_state.PlotX, 183);
}

// "USB&RS485" is what the device says of itself: the menu shows the '&', and no letter
// of the entry becomes a keyboard shortcut.
TEST_F(PortButtons, AnAmpersandInADescriptionIsShownNotAShortcut) {
    // Replaces the description given in SetUp after the form is already shown, so the test also
    // needs the menu to look descriptions up when it opens. The empty serial number drops out,
    // leaving "(QM)".
    m_system.describe(fs::path(m_sim->slavePath()).filename().string(), {"USB&RS485", "QM", ""});
    QAction* unit = entry(*menuOf(m_form->RadioButton3), unitEntry());
    ASSERT_NE(unit, nullptr);
    // A single '&' before the R of "USB&RS485" would make Alt+R a shortcut. Doubled as
    // "USB&&RS485" it yields an empty key sequence.
    EXPECT_EQ(QKeySequence::mnemonic(unit->text()), QKeySequence());
    QString seen = unit->text();
    seen.replace(QStringLiteral("&&"), QStringLiteral("&"));
    EXPECT_TRUE(seen.endsWith(QStringLiteral(": USB&RS485 (QM)"))) << seen.toStdString();
}

// The button is already selected when "no link" is chosen, so its checked state does not change.
// The port must be closed and tried anew all the same, or it would go on talking to the unit.
TEST_F(PortButtons, NoLinkOnTheSelectedButtonOpensItsPortAnew) {
    entry(*menuOf(m_form->RadioButton4), unitEntry())->trigger();
    ASSERT_TRUE(m_port.isOpen());

    entry(*menuOf(m_form->RadioButton4), QStringLiteral("no link"))->trigger();
    // symlink_status() looks at the entry itself. A plain exists() would follow the link and also
    // report false for one that is left behind but dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_data.path() / "COM4")));
    EXPECT_TRUE(m_form->RadioButton4->isChecked());
    EXPECT_FALSE(m_port.isOpen()) << "reopened: the made-up ttyS3 is not there";
    EXPECT_EQ(storedDigit(), '4');
    EXPECT_EQ(tooltipOf(m_form->RadioButton4),
              "COM4 → " + dev("ttyS3") + ": no such port\nRight-click to choose a device.");
}

// The user picks the pseudo-terminal's own path, yet the link gets the by-id name that leads to
// it. RadioButton1 stands for COM6 here, not COM1, hence the link name and the digit 6.
TEST_F(PortButtons, OtherDeviceFileLinksTheStableNameOfTheNodeChosen) {
    entry(*menuOf(m_form->RadioButton1), QStringLiteral("other device file"))->trigger();
    QFileDialog* dialog = deviceFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(m_system.dev().string()));
    dialog->selectFile(QString::fromStdString(m_sim->slavePath()));
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(fs::read_symlink(m_data.path() / "COM6"),
              m_system.dev() / "serial/by-id" / kUnitName);
    EXPECT_TRUE(m_form->RadioButton1->isChecked());
    EXPECT_EQ(storedDigit(), '6');
}

// The dialog, left open during a measurement, holds none of its waits: the unit is asked
// and answered meanwhile.
TEST_F(PortButtons, ADeviceFileDialogLeftOpenDoesNotStopAMeasurement) {
    entry(*menuOf(m_form->RadioButton3), unitEntry())->trigger();
    ASSERT_TRUE(m_port.isOpen());
    std::size_t requestsWithTheDialogOpen = 0;
    // Fires only once an event loop runs, which is within the wait of Button3Click below, so the
    // dialog opens during the measurement and not before it.
    QTimer::singleShot(0, m_form.get(), [this] {
        entry(*menuOf(m_form->RadioButton3), QStringLiteral("other device file"))->trigger();
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, m_form.get(), [&] {
        if (deviceFileDialog() == nullptr) {
            return;
        }
        // The first look with the dialog open notes the request count, and later looks wait for 20
        // more. Noted at 4, the measurement is stopped at 24, which shows that the unit was served
        // while the dialog stayed open.
        if (requestsWithTheDialogOpen == 0) {
            requestsWithTheDialogOpen = m_sim->requestCount();
        } else if (m_sim->requestCount() >= requestsWithTheDialogOpen + 20) {
            deviceFileDialog()->reject();
            m_form->dispatch(&TForm1::Button4Click);
        }
    });
    watch.start(20);
    // A backstop: after 20 seconds it closes the dialog and clears Measuring, so that a stalled
    // run ends in failed checks below instead of hanging.
    QTimer::singleShot(20000, m_form.get(), [this] {
        if (deviceFileDialog() != nullptr) {
            deviceFileDialog()->reject();
        }
        m_state.Measuring = 0;
    });
    m_form->dispatch(&TForm1::Button3Click);
    EXPECT_GT(requestsWithTheDialogOpen, 0u) << "the dialog did not open";
    EXPECT_GE(m_sim->requestCount(), requestsWithTheDialogOpen + 20);
    EXPECT_TRUE(m_errors.empty());
}

// A device's name is shown as it is in the tooltip, never read as markup.
TEST_F(PortButtons, TheTooltipIsPlainText) {
    // With no maker and no serial number the parentheses are left out as well. Were the name read
    // as markup, the tags would be missing from the text compared here.
    m_system.describe(fs::path(m_sim->slavePath()).filename().string(), {"<b>Unit</b>", "", ""});
    entry(*menuOf(m_form->RadioButton3), unitEntry())->trigger();
    EXPECT_EQ(tooltipOf(m_form->RadioButton3), "COM3 → <b>Unit</b>, " +
                                                   QString::fromStdString(m_sim->slavePath()) +
                                                   "\nRight-click to choose a device.");
}

// The two attempts share the checks at the end: neither a menu closed with Escape nor a refused
// link may move the selection, open the port or change the stored digit.
TEST_F(PortButtons, EscapeAndAForeignEntryChangeNothing) {
    QMenu* menu = menuOf(m_form->RadioButton5);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &escape);
    EXPECT_FALSE(menu->isVisible());

    // A file of the user's own under the port's name is never replaced.
    std::ofstream(m_data.path() / "COM5") << "mine";
    entry(*menuOf(m_form->RadioButton5), unitEntry())->trigger();
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_TRUE(m_errors[0].contains(QStringLiteral("is not a symbolic link")))
        << m_errors[0].toStdString();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_data.path() / "COM5")));

    EXPECT_TRUE(m_form->RadioButton10->isChecked());
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_EQ(storedDigit(), '1');  // as the first start left it
}

}  // namespace
