/*
 * Matches the argument at `i` against three exact names and leaves `i` unmoved, so an option's
 * value is not consumed.
 */
#include "publishoptions.h"

#include <string_view>

bool takePublishArgument(const std::vector<std::string>& args, std::size_t& i, PublishArguments&,
                         std::string& error) {
    const std::string_view name = args[i];
    if (name != "--mqtt" && name != "--mqtt-ca" && name != "--mqtt-password-file") {
        return false;
    }
    error = args[i] + " is not available on Windows yet";
    return true;
}
