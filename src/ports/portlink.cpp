/*
 * Reports where a COM name leads, and changes the symbolic links in a folder that decide it.
 * whereComLeads joins the folder's entry with what the finder sees there into a ComLead, from
 * which leadsTo, leadText and portsLine then work. linkPort and unlinkPort change the entry, and
 * give each failure they check for as a LinkResult with a message. No state is kept between calls,
 * so a ComLead taken before a change has to be taken again after it.
 */
#include "portlink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kArrow = " → ";

// "a: b" with the parts that are there, joined by ", ".
std::string withDetails(std::string line, const std::string& description,
                        const std::string& problem) {
    std::string details = description;
    if (!problem.empty()) {
        details += (details.empty() ? "" : ", ") + problem;
    }
    return details.empty() ? line : line + ": " + details;
}

LinkResult refused(std::string message) { return LinkResult{false, std::move(message), {}, false}; }

// Nothing but a symbolic link may be replaced or removed.
bool isForeignEntry(const fs::path& entry) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose device is unplugged still counts
    // as a link and may be replaced.
    const auto type = fs::symlink_status(entry, ec).type();
    return !ec && type != fs::file_type::not_found && type != fs::file_type::symlink;
}

}  // namespace

ComLead whereComLeads(const std::string& name, const fs::path& folder, const PortFinder& finder) {
    ComLead lead;
    lead.name = name;
    // A bad name is answered before the disk or the finder is asked: Absent, not linked, with an
    // empty target.
    if (!isPortName(name)) {
        lead.state.problem = PortProblem::Absent;
        return lead;
    }
    const fs::path entry = portPath(name, folder, finder.roots().dev);
    // portPath does not say which of its two answers it gave; comparing with folder / name tells
    // an entry from the ttyS fallback.
    lead.linked = entry == folder / name;
    lead.target = entry;
    std::error_code ec;
    if (lead.linked && fs::is_symlink(entry, ec)) {
        const fs::path target = fs::read_symlink(entry, ec);
        // A relative link is read from the folder that holds it, not from the current directory:
        // "../c" in /a/b becomes /a/c. Only this first step is taken here; inspect follows the
        // rest of the chain.
        lead.target = (target.is_absolute() ? target : folder / target).lexically_normal();
    }
    lead.state = finder.inspect(entry);
    return lead;
}

bool leadsTo(const ComLead& lead, const FoundPort& port) {
    // The name matches even when the device is gone and neither side has a node. The node matches
    // a link made straight to /dev/ttyUSB0 with a port listed under its by-id name. Without the
    // test for empty, two absent devices would count as the same one.
    return lead.target == port.name ||
           (!lead.state.node.empty() && lead.state.node == port.state.node);
}

std::string leadText(const ComLead& lead) {
    const std::string description = describeDevice(lead.state.description);
    const fs::path& where = lead.state.node.empty() ? lead.target : lead.state.node;
    std::string text = lead.name + kArrow;
    if (!description.empty()) {
        text += description + ", ";
    }
    text += where.string();
    const std::string problem = problemText(lead.state);
    return problem.empty() ? text : text + ": " + problem;
}

std::string portsLine(const ComLead& lead) {
    std::string line = lead.name + kArrow + lead.target.string();
    if (!lead.state.node.empty() && lead.state.node != lead.target) {
        line += " (" + lead.state.node.string() + ")";
    }
    if (!lead.linked) {
        line += " (no link)";
    }
    return withDetails(line, describeDevice(lead.state.description), problemText(lead.state));
}

std::string portsLine(const FoundPort& port) {
    std::string line = port.name.string();
    if (!port.state.node.empty() && port.state.node != port.name) {
        line += " (" + port.state.node.string() + ")";
    }
    return withDetails(line, describeDevice(port.state.description), problemText(port.state));
}

LinkResult linkPort(const fs::path& folder, const std::string& name, const fs::path& device,
                    const PortFinder& finder) {
    if (!isPortName(name)) {
        return refused(name + " is not a port name (COM1 to COM7)");
    }
    // A relative path stored in the link would be read from the link's folder, so it is made
    // absolute first.
    const fs::path given = fs::absolute(device).lexically_normal();
    const std::string cannot = "cannot link " + name + " to " + given.string() + ": ";
    struct stat st {};
    if (::stat(given.c_str(), &st) != 0) {
        // Only these two errors mean that the path names nothing. Another one, such as EACCES,
        // leaves noSuchDevice false.
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        LinkResult result = refused(cannot + std::strerror(errno));
        result.noSuchDevice = missing;
        return result;
    }
    if (!isTerminalDevice(st, finder.roots())) {
        return refused(cannot + "not a terminal device");
    }
    if (isSystemConsole(given, finder.roots())) {
        return refused(cannot + "it is the system console");
    }

    const fs::path entry = folder / name;
    // This has to come before the rename below, which would replace an ordinary file without
    // complaint.
    if (isForeignEntry(entry)) {
        return refused("cannot link " + name + ": " + entry.string() +
                       " is not a symbolic link; it is left as it is");
    }
    const fs::path target = finder.stableName(given);
    // Made beside it and renamed over it, so that COMn is always the old link or the new.
    const fs::path temporary = folder / ("." + name + ".new-" + std::to_string(::getpid()));
    std::error_code ec;
    // create_symlink fails on an existing name, so a leftover from a process with the same id is
    // cleared. An error here does not matter: the next call sets ec anew.
    fs::remove(temporary, ec);
    fs::create_symlink(target, temporary, ec);
    if (!ec) {
        fs::rename(temporary, entry, ec);
        if (ec) {
            // A separate code keeps the reason for the failed rename in ec for the message.
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
    }
    if (ec) {
        return refused("cannot link " + name + ": cannot write in " + folder.string() + ": " +
                       ec.message());
    }
    // stableName returns the given path when it knows no better one, so a difference means that a
    // by-id name was put in its place.
    LinkResult result{true, name + kArrow + target.string(), target, target != given};
    if (result.stableNameUsed) {
        result.message += " (the stable name of " + given.string() + ")";
    }
    return result;
}

LinkResult unlinkPort(const fs::path& folder, const std::string& name) {
    if (!isPortName(name)) {
        return refused(name + " is not a port name (COM1 to COM7)");
    }
    const fs::path entry = folder / name;
    if (isForeignEntry(entry)) {
        return refused("cannot unlink " + name + ": " + entry.string() +
                       " is not a symbolic link; it is left as it is");
    }
    // unlink removes the link and never its target. ENOENT passes because the wanted state is
    // already there.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
        return refused("cannot unlink " + name + ": cannot write in " + folder.string() + ": " +
                       std::strerror(errno));
    }
    return LinkResult{true, name + ": no link", {}, false};
}
