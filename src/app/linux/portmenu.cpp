#include "portmenu.h"

#include <algorithm>

namespace {

// The line of the device a link leads to that is not among those found.
std::string linkedEntryText(const ComLead& lead) {
    FoundPort linked{lead.target, lead.state};
    std::string text = portsLine(linked);
    if (lead.state.problem == PortProblem::Absent) {
        // "no such port" says less than what the user sees: the adapter is not plugged in.
        text = lead.target.string() + ": absent";
    }
    return text;
}

}  // namespace

std::vector<PortMenuEntry> portMenuEntries(const ComLead& lead, const std::vector<FoundPort>& found,
                                           const std::filesystem::path& fallback) {
    std::vector<PortMenuEntry> entries;
    const auto current = [&lead](const FoundPort& port) {
        return lead.linked && leadsTo(lead, port);
    };
    // An absent device is listed first and alone, even when its by-id entry is still there.
    const bool absent = lead.linked && lead.state.problem == PortProblem::Absent;
    if (lead.linked && (absent || std::none_of(found.begin(), found.end(), current))) {
        entries.push_back(
            {PortMenuEntry::Kind::Device, linkedEntryText(lead), lead.target, true, true});
    }
    for (const FoundPort& port : found) {
        if (absent && current(port)) {
            continue;
        }
        entries.push_back({PortMenuEntry::Kind::Device, portsLine(port), port.name, current(port),
                           port.state.problem == PortProblem::None});
    }
    entries.push_back({PortMenuEntry::Kind::NoLink,
                       "no link (" + fallback.string() + ")",
                       {},
                       !lead.linked,
                       true});
    entries.push_back({PortMenuEntry::Kind::OtherFile, "other device file…", {}, false, true});
    return entries;
}

std::string portButtonTip(const ComLead& lead) {
    return leadText(lead) + "\nRight-click to choose a device.";
}
