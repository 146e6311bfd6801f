/*
 * Checks and expands file names that hold date fields. Checking returns a message for the user,
 * and expansion reports nothing, so a pattern should pass datePatternProblem before
 * expandDatePattern builds names from it. Both read a '%' together with the character after it as
 * one pair.
 */
#include "datepattern.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr std::string_view kDateFields = "YymdF%";

// Pads with zeros up to `width` but never cuts: 7 at width 2 gives "07".
std::string digits(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

}  // namespace

// "%%" counts too, since such a name must still go through expansion to become a single '%'.
bool hasDateFields(std::string_view out) { return out.find('%') != std::string_view::npos; }

std::string datePatternProblem(std::string_view pattern) {
    // Stepping by two skips the whole pair, so in "%%Y" the second '%' doesn't start a field and
    // the Y is plain text.
    for (std::size_t i = pattern.find('%'); i != std::string_view::npos;
         i = pattern.find('%', i + 2)) {
        // Has to come before the next character is read, as there is none here.
        if (i + 1 == pattern.size()) {
            return "--out ends in a lone '%' (%% is a percent sign)";
        }
        if (kDateFields.find(pattern[i + 1]) == std::string_view::npos) {
            return "--out takes only the date's fields %Y %y %m %d %F (and %% for '%'), not '" +
                   std::string(pattern.substr(i, 2)) + "'";
        }
    }
    // "%Y/log.csv" is refused for its folder "%Y"; a "%%" in the folder is refused as well.
    const std::string folder = std::filesystem::path(std::string(pattern)).parent_path().string();
    if (hasDateFields(folder)) {
        return "--out takes date fields in the file's name, not in its folder ('" + folder + "')";
    }
    return {};
}

std::string expandDatePattern(std::string_view pattern, const LocalTime& time) {
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A '%' at the very end is copied as it stands.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            name += pattern[i];
            continue;
        }
        // The increment consumes the field's letter, so the loop doesn't copy it again.
        switch (pattern[++i]) {
            case 'Y':
                name += digits(time.year, 4);
                break;
            case 'y':
                name += digits(time.year % 100, 2);
                break;
            case 'm':
                name += digits(time.month, 2);
                break;
            case 'd':
                name += digits(time.day, 2);
                break;
            case 'F':
                name +=
                    digits(time.year, 4) + '-' + digits(time.month, 2) + '-' + digits(time.day, 2);
                break;
            default:
                name += pattern[i];  // %% and, never checked through, any other
                break;
        }
    }
    return name;
}
