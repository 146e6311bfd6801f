// The tooltips: the value under the pointer on the plot, where a port button leads.
#include "console.h"
#include "plot.h"
#include "sweeprecord.h"
#include "tform1.h"
#include "widetext.h"

namespace {

// The plot's one tool; the port buttons' are known by their windows.
constexpr UINT_PTR kPlotTool = 1;
constexpr int kTooltipWidth = 400;

}  // namespace

void TForm1::createTooltips() {
    m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (m_tooltip == nullptr) {
        writeError(
            "qm74: no tooltips: neither the value under the pointer nor where a port "
            "button leads will show\n");
        return;
    }
    // Several lines for the value under the pointer.
    SendMessageW(m_tooltip, TTM_SETMAXTIPWIDTH, 0, m_scale.toDisplay(kTooltipWidth));
    // One tool for the whole plot, whose text follows the pointer's column. A control that
    // refuses a tool says nothing, so the registration is checked.
    TTTOOLINFOW plot = plotTool();
    if (SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&plot)) == 0) {
        writeError("qm74: the value under the pointer will not show: its tooltip was refused\n");
    }
    // The port buttons say where they lead, asked anew each time.
    for (std::size_t i = 0; i < kPortButtonNames.size(); ++i) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_SUBCLASS | TTF_IDISHWND;
        tool.hwnd = m_hwnd;
        tool.uId = reinterpret_cast<UINT_PTR>(control(kPortButtonNames[i]));
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        if (SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) == 0) {
            writeError("qm74: the " + portName(static_cast<int>(i) + 1) +
                       " button will not say where it leads: its tooltip was refused\n");
        }
    }
}

void TForm1::scaleTooltips() {
    if (m_tooltip == nullptr) {
        return;
    }
    SendMessageW(m_tooltip, TTM_SETMAXTIPWIDTH, 0, m_scale.toDisplay(kTooltipWidth));
    TTTOOLINFOW plot = plotTool();
    SendMessageW(m_tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&plot));
}

TTTOOLINFOW TForm1::plotTool() const {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = m_hwnd;
    tool.uId = kPlotTool;
    // Every display pixel of the plot's layout pixels.
    tool.rect = RECT{m_scale.toDisplay(kPlotLeft), m_scale.toDisplay(kPlotTop),
                     m_scale.toDisplay(kPlotRight + 1), m_scale.toDisplay(kPlotBottom + 1)};
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    return tool;
}

void TForm1::followPointer(POINT client) {
    // Only a shown readout is told anew, once per column; the tooltip control shows and
    // hides it by itself as the pointer comes and goes.
    const std::optional<std::uint64_t> column = plotColumnAt(layoutPoint(client));
    if (m_tooltip == nullptr || column == m_tipColumn || IsWindowVisible(m_tooltip) == FALSE) {
        return;
    }
    if (column && rowAtColumn(*column) != nullptr) {
        SendMessageW(m_tooltip, TTM_UPDATE, 0, 0);
    } else {
        SendMessageW(m_tooltip, TTM_POP, 0, 0);
        m_tipColumn = column;
    }
}

void TForm1::onTooltipText(NMTTDISPINFOW& info) {
    m_tipText.clear();
    if ((info.uFlags & TTF_IDISHWND) != 0) {
        const auto button = reinterpret_cast<HWND>(info.hdr.idFrom);
        for (std::size_t i = 0; i < kPortButtonNames.size(); ++i) {
            if (control(kPortButtonNames[i]) == button && m_context.ports != nullptr) {
                // Said when asked, so that it tells where the port leads now.
                const int number = static_cast<int>(i) + 1;
                m_tipText = toWide(portButtonTip(number, buttonTarget(m_context.dataFolder, number),
                                                 m_context.ports->ports()));
            }
        }
    } else {
        // The value under the pointer, for a plot column that holds a sample of the sweep.
        // A tooltip is a window of its own, so no picture of this window ever contains it.
        POINT pointer{};
        GetCursorPos(&pointer);
        ScreenToClient(m_hwnd, &pointer);
        m_tipColumn = plotColumnAt(layoutPoint(pointer));
        if (const SampleRow* row = m_tipColumn ? rowAtColumn(*m_tipColumn) : nullptr) {
            m_tipText = toWide(readoutText(*row));
        }
    }
    info.lpszText = m_tipText.data();
}
