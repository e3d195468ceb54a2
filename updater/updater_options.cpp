/*
 * Turns the updater's argument words into an Options value in one left-to-right pass, and answers
 * two questions about the result: whether a name stays inside the folder it is joined to, and
 * whether the package is to be run as an installer.
 */
#include "updater_options.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace updater {
namespace {

// Skips space and the characters tab to carriage return, then one '+', then adds digits in 64 bits
// so the check fires before any wrap: "42x" gives 42, "-1" and "4294967296" give nullopt.
std::optional<uint32_t> leadingUnsigned(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    uint64_t value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace

Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Every option but --installer needs a following word, so one in last place is skipped
        // without reading past the end.
        const bool hasValue = i + 1 < arguments.size();
        if (name == "--installer") {
            options.installer = true;
        } else if (!hasValue) {
            continue;
        } else if (name == "--pid") {
            if (const auto pid = leadingUnsigned(arguments[i + 1]))
                options.pid = *pid;
            // The value word is consumed even when it is not a number, so it is never read as an
            // option name.
            ++i;
        } else if (name == "--src") {
            options.src = arguments[++i];
        } else if (name == "--dest") {
            options.dest = arguments[++i];
        } else if (name == "--exe") {
            options.exe = arguments[++i];
        }
    }
    return options;
}

bool isPlainFileName(const std::string& name) {
    // The two-character string_view holds the NUL as well; a plain literal would end at it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

bool isInstallerMode(const Options& options) {
    if (options.installer)
        return true;
    const std::string name = std::filesystem::path(options.src).filename().string();
    return name.find("Setup") != std::string::npos || name.find("setup") != std::string::npos;
}

}  // namespace updater
