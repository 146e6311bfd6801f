/*
 * Turns what udev records about a terminal device into a model, vendor and serial number fit to
 * show. The function from udevDescriptionLookup finds the device by kernel name, propertiesOf
 * copies its properties into a map, and descriptionOf chooses and cleans the texts. Only the
 * lookup and the copying touch libudev. A missing context, device or property gives empty text
 * instead of an error.
 */
#include "udevdescriptions.h"

#include <libudev.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

constexpr std::size_t kEscapeLength = 4;  // "\x20"
constexpr unsigned char kDelete = 0x7F;
// Shown for a control character: a device's strings go to terminals and tooltips.
const char* const kReplacement = "\uFFFD";

std::string withoutControlCharacters(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fall under 0x20; the cast
        // lets UTF-8 text through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == kDelete) {
            shown += kReplacement;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string property(const UdevProperties& properties, const char* key) {
    const auto found = properties.find(key);
    return found == properties.end() ? std::string() : found->second;
}

// The encoded form keeps the device's own spelling; the plain one has '_' for spaces.
std::string readable(const UdevProperties& properties, const char* encodedKey, const char* plainKey,
                     const char* databaseKey) {
    std::string text = decodeUdevString(property(properties, encodedKey));
    // Emptiness is judged after decoding, so an encoded value of nothing but padding also moves on
    // to the plain property.
    if (text.empty()) {
        text = property(properties, plainKey);
        std::replace(text.begin(), text.end(), '_', ' ');
    }
    if (text.empty()) {
        text = property(properties, databaseKey);
    }
    return text;
}

UdevProperties propertiesOf(udev_device* device) {
    UdevProperties properties;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device)) {
        const char* value = udev_list_entry_get_value(entry);
        // Names and values belong to the device, so they are copied to outlive its release. A null
        // value becomes "" because a std::string cannot be made from null.
        properties[udev_list_entry_get_name(entry)] = value == nullptr ? "" : value;
    }
    return properties;
}

}  // namespace

std::string decodeUdevString(const std::string& encoded) {
    std::string text;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // The length test comes first so that a cut-off escape is never read past the end: "\x2"
        // is three characters long and is copied as it stands.
        if (encoded[i] == '\\' && i + kEscapeLength <= encoded.size() && encoded[i + 1] == 'x') {
            const std::string hex = encoded.substr(i + 2, 2);
            if (std::all_of(hex.begin(), hex.end(), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                })) {
                text += static_cast<char>(std::stoi(hex, nullptr, 16));
                // "\x20" gives 32, a space; i moves on by 3 here and by 1 in the loop. An escape
                // without two hex digits is copied literally.
                i += kEscapeLength - 1;
                continue;
            }
        }
        text += encoded[i];
    }
    // Trimming follows decoding, so padding written as \x20 goes too.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return withoutControlCharacters(text);
}

DeviceDescription descriptionOf(const UdevProperties& properties) {
    DeviceDescription description;
    description.model = readable(properties, "ID_MODEL_ENC", "ID_MODEL", "ID_MODEL_FROM_DATABASE");
    description.vendor =
        readable(properties, "ID_VENDOR_ENC", "ID_VENDOR", "ID_VENDOR_FROM_DATABASE");
    description.serial = property(properties, "ID_SERIAL_SHORT");
    // The plain, database and serial texts have not been through decodeUdevString. Cleaning a
    // decoded one twice changes nothing.
    for (std::string* text : {&description.model, &description.vendor, &description.serial}) {
        *text = withoutControlCharacters(*text);
    }
    return description;
}

DescriptionLookup udevDescriptionLookup() {
    // Copies of the returned function share this context, and the last one to go releases it.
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
        description = descriptionOf(propertiesOf(device));
        udev_device_unref(device);
        return description;
    };
}
