#include "udevdescriptions.h"

#include <libudev.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

constexpr std::size_t kEscapeLength = 4;  // "\x20"

std::string property(udev_device* device, const char* key) {
    const char* value = udev_device_get_property_value(device, key);
    return value == nullptr ? std::string() : std::string(value);
}

// The encoded form keeps the device's own spelling; the plain one has '_' for spaces.
std::string readable(udev_device* device, const char* encodedKey, const char* plainKey,
                     const char* databaseKey) {
    std::string text = decodeUdevString(property(device, encodedKey));
    if (text.empty()) {
        text = property(device, plainKey);
        std::replace(text.begin(), text.end(), '_', ' ');
    }
    if (text.empty()) {
        text = property(device, databaseKey);
    }
    return text;
}

}  // namespace

std::string decodeUdevString(const std::string& encoded) {
    std::string text;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '\\' && i + kEscapeLength <= encoded.size() && encoded[i + 1] == 'x') {
            const std::string hex = encoded.substr(i + 2, 2);
            if (std::all_of(hex.begin(), hex.end(), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                })) {
                text += static_cast<char>(std::stoi(hex, nullptr, 16));
                i += kEscapeLength - 1;
                continue;
            }
        }
        text += encoded[i];
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

DescriptionLookup udevDescriptionLookup() {
    std::shared_ptr<udev> context(udev_new(), [](udev* u) { udev_unref(u); });
    return [context](const std::string& kernelName) {
        DeviceDescription description;
        if (!context) {
            return description;
        }
        udev_device* device =
            udev_device_new_from_subsystem_sysname(context.get(), "tty", kernelName.c_str());
        if (device == nullptr) {
            return description;
        }
        description.model = readable(device, "ID_MODEL_ENC", "ID_MODEL", "ID_MODEL_FROM_DATABASE");
        description.vendor =
            readable(device, "ID_VENDOR_ENC", "ID_VENDOR", "ID_VENDOR_FROM_DATABASE");
        description.serial = property(device, "ID_SERIAL_SHORT");
        udev_device_unref(device);
        return description;
    };
}
