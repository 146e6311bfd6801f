/*
 * Holds the window's controls as one compile-time table and answers lookups in it. Small constexpr
 * builders fill the fields that a kind of control leaves at their defaults, so a table row states
 * just what differs. Controls refer to their group box by name, and clientPlace follows that name
 * to turn a position inside the box into one in the client area. Two further functions translate
 * between a port's digit and the name of its radio button. Nothing here changes at run time, so
 * the functions share no mutable state and can be called in any order.
 */
#include "formlayout.h"

#include <algorithm>
#include <array>

namespace {

using K = ControlKind;
constexpr int kFont = kFormFontPixelSize;
// For controls without a tab position, which are the labels and the image. The numbers given to
// the others count within their parent: Edit1 on the window and START in its group box both have
// 0.
constexpr std::optional<int> kNoTab = std::nullopt;
constexpr std::optional<TColor> kPlain = std::nullopt;

// A label: placed, captioned, in the window's look unless given otherwise.
constexpr ControlLayout label(std::string_view name, std::string_view parent, int x, int y,
                              int width, int height, std::string_view caption,
                              std::optional<TColor> text = kPlain,
                              std::optional<TColor> background = kPlain, int font = kFont,
                              bool bold = false) {
    // The values are matched to ControlLayout's members by position, here and in the builders
    // below, so a member added or moved there means changing all three and the Edit1 row, which is
    // written out in full. The two false values after bold are checked and read-only.
    return {K::Label, name,       parent, x,    y,     width, height, caption,
            text,     background, font,   bold, false, false, kNoTab};
}

// For the kinds that take no colours or font of their own: it passes the plain look and read-only
// as false. Only check boxes and radio buttons in the table use the checked argument, to start out
// selected.
constexpr ControlLayout control(ControlKind kind, std::string_view name, std::string_view parent,
                                int x, int y, int width, int height, std::string_view caption,
                                std::optional<int> tab, bool checked = false) {
    return {kind,   name,   parent, x,     y,       width, height, caption,
            kPlain, kPlain, kFont,  false, checked, false, tab};
}

// The text goes into the caption's place, so an edit box's caption is what it contains at first,
// such as "10" for the sampling time.
constexpr ControlLayout edit(std::string_view name, std::string_view parent, int x, int y,
                             int width, int height, std::string_view text, bool readOnly, int tab) {
    return {K::Edit, name,   parent, x,     y,     width,    height, text,
            kPlain,  kPlain, kFont,  false, false, readOnly, tab};
}

constexpr std::string_view kWindow = "";
// These four must equal the names of the group box rows in the table. The compiler does not
// compare them, and with a name that is not found clientPlace would leave the control's position
// relative to its box.
constexpr std::string_view kDataLoad = "GroupBox2";
constexpr std::string_view kSioSel = "GroupBox5";
constexpr std::string_view kMeasure = "GroupBox1";
constexpr std::string_view kDataSave = "GroupBox3";

// clang-format off
constexpr std::array kLayout = {
    // Labels on the window.
    label("label2", kWindow, 14, 6, 222, 16, "QM-74グラフ表示ソフト Ver1.1", clFuchsia, kPlain, 16, true),
    // The status line: 36 spaces at first; its white strip is as wide as its text.
    label("Label3", kWindow, 13, 31, 144, 12, "                                    ", clRed, clWhite),
    label("Label5", kWindow, 176, 35, 111, 12, "38400bps SIO Control", clBlue),
    // The gap between INPUT and VOLTAGE is one full-width space.
    label("Label23", kWindow, 136, 64, 329, 12, "DISPLAY VALUE (or INPUT　VOLTAGE)  AND  OUTPUT LEVEL"),
    label("Label14", kWindow, 8, 520, 222, 13, "QM-74 graph display, version 1.1", clBlue, kPlain, 13, true),
    label("Label33", kWindow, 120, 552, 119, 12, "sampling image display"),

    // Axis labels around the plot area.
    label("Label4", kWindow, 176, 504, 6, 12, "0"),
    label("Label18", kWindow, 232, 504, 12, 12, "60"),
    label("Label17", kWindow, 288, 504, 18, 12, "120"),
    label("Label16", kWindow, 352, 504, 18, 12, "180"),
    label("Label15", kWindow, 408, 504, 18, 12, "240"),
    label("Label7", kWindow, 472, 504, 18, 12, "300"),
    label("Label19", kWindow, 528, 504, 18, 12, "360"),
    label("Label20", kWindow, 592, 504, 18, 12, "420"),
    label("Label21", kWindow, 648, 504, 18, 12, "480"),
    label("Label22", kWindow, 712, 504, 18, 12, "540"),
    label("Label26", kWindow, 776, 504, 18, 12, "600"),
    label("Label24", kWindow, 464, 520, 26, 12, "TIME"),
    label("Label13", kWindow, 136, 96, 22, 12, "5.5V"),
    label("Label12", kWindow, 136, 144, 22, 12, "5.0V"),
    label("Label11", kWindow, 136, 200, 22, 12, "4.0V"),
    label("Label10", kWindow, 136, 248, 22, 12, "3.0V"),
    label("Label9", kWindow, 136, 296, 22, 12, "2.0V"),
    label("Label8", kWindow, 136, 344, 22, 12, "1.0V"),
    label("Label28", kWindow, 144, 392, 14, 12, "0V"),
    label("Label29", kWindow, 144, 416, 16, 12, "HH"),
    label("Label30", kWindow, 144, 440, 14, 12, "HL"),
    label("Label31", kWindow, 144, 464, 14, 12, "LH"),
    label("Label32", kWindow, 144, 488, 12, 12, "LL"),

    // Other controls on the window: the clock, the monitor box, the thumbnail.
    ControlLayout{K::Edit, "Edit1", kWindow, 749, 2, 68, 21, "", clBlack, kPlain, 13, false, false, true, 0},
    // An empty memo is one empty line.
    control(K::Memo, "Memo1", kWindow, 8, 448, 121, 65, "", 3),
    control(K::Image, "Image1", kWindow, 16, 544, 89, 25, "", kNoTab),

    // Group boxes; their controls are placed relative to the box's top-left corner.
    control(K::GroupBox, "GroupBox2", kWindow, 8, 56, 121, 153, "Data Load", 1),
    control(K::GroupBox, "GroupBox5", kWindow, 344, 536, 505, 41, "SIO SEL", 2),
    control(K::GroupBox, "GroupBox1", kWindow, 8, 216, 121, 113, "Measure", 4),
    control(K::GroupBox, "GroupBox3", kWindow, 8, 336, 121, 105, "DataSave", 5),

    control(K::Button, "Button3", kDataLoad, 8, 16, 49, 25, "START", 0),
    control(K::Button, "Button4", kDataLoad, 64, 16, 49, 25, "STOP", 4),
    label("Label27", kDataLoad, 8, 48, 103, 12, "SamplingTime×0.1s"),
    // Heads the two columns of arrow buttons; seven spaces between.
    label("Label1", kDataLoad, 48, 64, 58, 12, "+10       +1"),
    edit("Edit2", kDataLoad, 8, 80, 33, 20, "10", true, 1),
    control(K::Button, "Button9", kDataLoad, 48, 80, 33, 17, "▲", 7),
    control(K::Button, "Button10", kDataLoad, 48, 96, 33, 17, "▼", 8),
    control(K::Button, "Button1", kDataLoad, 80, 80, 33, 17, "▲", 2),
    control(K::Button, "Button2", kDataLoad, 80, 96, 33, 17, "▼", 3),
    control(K::Button, "Button7", kDataLoad, 8, 120, 49, 25, "RESET", 5),
    control(K::Button, "Button8", kDataLoad, 64, 120, 49, 25, "COPY", 6),

    control(K::CheckBox, "CheckBox2", kMeasure, 8, 16, 41, 17, "CH1", 0, true),
    control(K::Button, "Button5", kMeasure, 64, 16, 49, 17, "Color", 3),
    control(K::CheckBox, "CheckBox3", kMeasure, 8, 40, 41, 17, "CH2", 1, true),
    control(K::Button, "Button6", kMeasure, 64, 40, 49, 17, "Color", 4),
    control(K::CheckBox, "CheckBox4", kMeasure, 8, 64, 73, 17, "Line/Dot", 2),
    control(K::CheckBox, "CheckBox5", kMeasure, 8, 88, 97, 17, "1回／連続計測", 5, true),

    label("Label34", kDataSave, 8, 24, 53, 12, "ファイル名"),
    edit("Edit3", kDataSave, 8, 40, 73, 20, "QM", false, 1),
    control(K::CheckBox, "CheckBox6", kDataSave, 8, 72, 105, 17, "自動画面セーブ", 0),

    // The seven port buttons form one group: selecting one deselects the others.
    control(K::RadioButton, "RadioButton9", kSioSel, 8, 19, 55, 14, "COM1", 0),
    control(K::RadioButton, "RadioButton10", kSioSel, 64, 16, 55, 17, "COM2", 1, true),
    control(K::RadioButton, "RadioButton3", kSioSel, 120, 16, 49, 17, "COM3", 5),
    control(K::RadioButton, "RadioButton4", kSioSel, 176, 16, 49, 17, "COM4", 6),
    control(K::RadioButton, "RadioButton5", kSioSel, 232, 16, 57, 17, "COM5", 7),
    control(K::RadioButton, "RadioButton1", kSioSel, 288, 16, 49, 17, "COM6", 3),
    control(K::RadioButton, "RadioButton2", kSioSel, 344, 16, 57, 17, "COM7", 4),
    control(K::CheckBox, "CheckBox1", kSioSel, 408, 16, 89, 17, "SIO MON ON", 2),
};
// clang-format on

}  // namespace

// The span looks into the constant table, which lasts as long as the program, so callers may keep
// it. It runs in table order, where the group boxes come before the controls inside them.
std::span<const ControlLayout> formLayout() { return kLayout; }

// Compares whole names, case included: "label2" is found, "Label2" is not. The first match wins,
// so names have to stay unique. The pointer leads into the table and stays valid; it is null for
// an unknown name.
const ControlLayout* findControl(std::string_view name) {
    const auto it = std::ranges::find(kLayout, name, &ControlLayout::name);
    return it == kLayout.end() ? nullptr : &*it;
}

// Adds the group box's corner to the control's own place: STOP at 64, 16 in the box at 8, 56 comes
// out at 72, 72. One step is enough because every group box lies directly on the window; a box
// inside a box would need the outer corner added too.
ClientPlace clientPlace(const ControlLayout& control) {
    ClientPlace place{control.x, control.y};
    if (!control.parent.empty()) {
        if (const ControlLayout* group = findControl(control.parent)) {
            place.x += group->x;
            place.y += group->y;
        }
    }
    return place;
}

// The digit's distance from '1' is the index, so '3' takes entry 2 and kPortButtonNames has to be
// in port order with seven entries. Any other character gives an empty name, before the array is
// touched.
std::string_view portButtonName(char digit) {
    if (digit < '1' || digit > '7') {
        return {};
    }
    return kPortButtonNames[static_cast<std::size_t>(digit - '1')];
}

// The reverse of portButtonName, by position in the same array: the entry at index 2 gives '3'.
// The number in the name cannot serve for this, as RadioButton9 is COM1 and RadioButton1 is COM6.
// A name that is no port button gives '\0', which callers must test for before using it as a
// digit.
char portDigitOfButton(std::string_view name) {
    const auto it = std::ranges::find(kPortButtonNames, name);
    return it == kPortButtonNames.end()
               ? '\0'
               : static_cast<char>('1' + std::distance(kPortButtonNames.begin(), it));
}
