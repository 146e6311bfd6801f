#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "color.h"

// The fixed layout of the main window as data: every control with its place, text, look
// and initial state, the same for every front end. A window builds its controls from it.
enum class ControlKind { Label, Edit, Memo, Image, GroupBox, Button, CheckBox, RadioButton };

struct ControlLayout {
    ControlKind kind;
    std::string_view name;
    // The group box it stands in; empty for the window itself. Its place is then
    // relative to the group box's top-left corner.
    std::string_view parent;
    int x;
    int y;
    int width;
    int height;
    // UTF-8. A label sizes itself to it; an edit box shows it as its text.
    std::string_view caption;
    std::optional<TColor> textColor;   // none: the window's text colour
    std::optional<TColor> background;  // none: the window's background (or the control's own)
    int fontPixelSize;
    bool bold;
    bool checked;   // check boxes and port buttons
    bool readOnly;  // edit boxes
    // Order of the Tab key among the controls of the same parent; none for controls the
    // Tab key skips (labels, the picture).
    std::optional<int> tabOrder;
};

// The window's font and its character height in pixels.
inline constexpr std::u8string_view kFormFontName = u8"ＭＳ Ｐゴシック";
inline constexpr int kFormFontPixelSize = 12;
// Where the window opens on the screen; its client area is FormCore's.
inline constexpr int kFormLeft = 301;
inline constexpr int kFormTop = 165;
inline constexpr std::string_view kFormCaption = "QM-74";

// Every control, group boxes before the controls they hold.
std::span<const ControlLayout> formLayout();

// The control of that name, or null.
const ControlLayout* findControl(std::string_view name);

// The control's place in the window's client area: its own place plus its group box's.
struct ClientPlace {
    int x;
    int y;
};
ClientPlace clientPlace(const ControlLayout& control);

// The port buttons by port digit '1'..'7': COM1 is RadioButton9.
inline constexpr std::array<std::string_view, 7> kPortButtonNames = {
    "RadioButton9", "RadioButton10", "RadioButton3", "RadioButton4",
    "RadioButton5", "RadioButton1",  "RadioButton2"};
// The port button of a digit; empty for anything but '1'..'7'.
std::string_view portButtonName(char digit);
// The port digit of a control; 0 for a control that is no port button.
char portDigitOfButton(std::string_view name);
