/*
 * Turns file names that arrive as text back into their exact bytes. recoverFileName walks an
 * absolute path one component at a time, building the byte path so far. For each component holding
 * U+FFFD it lists the folder built so far with entriesShownAs and looks for the single entry that
 * decodes to that component. localPathsFromUriList splits a uri-list into lines, keeps the local
 * file: URIs and percent-decodes them with percentDecoded. Both return names through
 * decodeFileName.
 */
#include "platform/file_names.h"

#include <dirent.h>

#include <memory>

#include "platform/text.h"

namespace platform {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// The entries of `folder` (bytes) whose decoded name is `component`; stops at two.
std::vector<std::string> entriesShownAs(
    const std::string& folder, std::wstring_view component,
    const std::function<std::wstring(std::string_view)>& decode) {
    std::vector<std::string> found;
    // The first lookup happens before any component has been added to bytes, so an empty folder
    // stands for the root.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "/" : folder.c_str()),
                                            ::closedir);
    // An unreadable folder yields no entries, so the component stays as shown.
    if (!dir) {
        return found;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (decode(name) == component) {
            found.emplace_back(name);
            // Two matches already make the component ambiguous, so the rest of the folder is not
            // read.
            if (found.size() > 1) {
                break;
            }
        }
    }
    return found;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. A malformed "%4" or "%zz" is copied literally,
        // while "%20" becomes byte 32 (a space).
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            // This skips the two hex digits that were just consumed.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::wstring recoverFileName(std::wstring_view shown,
                             const std::function<std::wstring(std::string_view)>& decode) {
    // A relative path, or one without U+FFFD, is returned unchanged without touching the
    // filesystem.
    if (shown.empty() || shown.front() != L'/' ||
        shown.find(kReplacement) == std::wstring_view::npos) {
        return std::wstring(shown);
    }
    std::string bytes;
    std::size_t at = 1;
    // Empty components from repeated slashes are dropped, so "/a//b" is rebuilt as "/a/b".
    while (at <= shown.size()) {
        std::size_t slash = shown.find(L'/', at);
        if (slash == std::wstring_view::npos) {
            slash = shown.size();
        }
        const std::wstring_view component = shown.substr(at, slash - at);
        if (!component.empty()) {
            std::string name = encodeFileName(component);
            if (component.find(kReplacement) != std::wstring_view::npos) {
                // bytes holds the parent folder already recovered, so deeper lookups open folders
                // by their exact bytes.
                const auto found = entriesShownAs(bytes, component, decode);
                // If no entry or several entries match, the component keeps its encoded form.
                if (found.size() == 1) {
                    name = found.front();
                }
            }
            bytes += '/';
            bytes += name;
        }
        at = slash + 1;
    }
    // The loop drops a trailing slash, so it is added back here.
    if (!shown.empty() && shown.back() == L'/') {
        bytes += '/';
    }
    return decodeFileName(bytes);
}

std::vector<std::wstring> localPathsFromUriList(std::string_view list) {
    std::vector<std::wstring> paths;
    while (!list.empty()) {
        std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        // This accepts CRLF line endings as well as LF.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The scheme is matched regardless of case, and 5 is the length of "file:".
        if (line.empty() || line.front() == '#' || !startsWithNoCase(line, "file:")) {
            continue;
        }
        line.remove_prefix(5);
        // Only the "//" authority form names a host; in "file:/a/b" the path follows the scheme
        // directly.
        if (line.starts_with("//")) {
            line.remove_prefix(2);
            const std::size_t slash = line.find('/');
            // A host with no path after it is skipped.
            if (slash == std::string_view::npos) {
                continue;
            }
            const std::string_view host = line.substr(0, slash);
            if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) {
                continue;  // another machine's file
            }
            // The slash is kept, so the path stays absolute.
            line.remove_prefix(slash);
        }
        if (line.empty() || line.front() != '/') {
            continue;
        }
        // Percent-decoding comes first, so escaped bytes reach decodeFileName as raw bytes.
        paths.push_back(decodeFileName(percentDecoded(line)));
    }
    return paths;
}

}  // namespace platform
