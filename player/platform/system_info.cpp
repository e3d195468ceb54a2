/*
 * Gathers machine facts for diagnostics: OS name and version from os-release, the kernel release,
 * the online CPU count, memory totals and one entry per Qt screen. Reading and parsing are kept
 * apart. readWholeFile loads the text, and parseOsRelease and parseMemInfo work on a string_view,
 * so they run on any given text. Screen facts need a QGuiApplication, and the GL renderer string
 * comes from whatever context is current on the calling thread.
 */
#include "platform/system_info.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <sys/utsname.h>
#include <unistd.h>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>

namespace platform {

namespace {

// Spaces, tabs and carriage returns are stripped from both ends, so files with CRLF line ends
// parse the same way.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A shell-style value: quotes removed, backslash escapes inside double quotes resolved.
std::string unquoted(std::string_view v) {
    v = trimmed(v);
    // Only a value enclosed by a matching pair of quotes is unquoted; 'a" or a lone quote stays as
    // written. Example: "a\"b" gives a"b, while 'a\b' keeps its backslash.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        const char quote = v.front();
        v = v.substr(1, v.size() - 2);
        std::string out;
        for (size_t i = 0; i < v.size(); ++i) {
            if (quote == '"' && v[i] == '\\' && i + 1 < v.size())
                ++i;
            out += v[i];
        }
        return out;
    }
    return std::string(v);
}

std::optional<std::string> readWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    // nullopt only when the file cannot be opened; an empty file gives an empty string.
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "MemTotal:  16318784 kB" -> bytes.
std::optional<uint64_t> meminfoBytes(std::string_view text, std::string_view key) {
    size_t at = 0;
    while (at < text.size()) {
        // When no newline is left, npos is capped to the text size, so a last line without a
        // newline is still read.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The character right after the key must be ':', so "MemTotalX: 5" does not match the key
        // MemTotal.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':')
            continue;
        std::string_view value = trimmed(line.substr(key.size() + 1));
        uint64_t number = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        // A matching key with a value that is not a number ends the search with nullopt; later
        // lines are not tried.
        if (ec != std::errc())
            return std::nullopt;
        const std::string_view unit = trimmed(std::string_view(ptr, value.data() + value.size()));
        // Example: "MemTotal:  16318784 kB" gives 16318784 * 1024 = 16710434816. A value without a
        // unit is taken as bytes.
        return unit == "kB" ? number * 1024 : number;
    }
    return std::nullopt;
}

std::string currentGlRenderer() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    // With no context current on this thread, and likewise when glGetString returns null, the
    // result is empty.
    if (!context)
        return {};
    const GLubyte* text = context->functions()->glGetString(GL_RENDERER);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

}  // namespace

std::optional<OsRelease> parseOsRelease(std::string_view text) {
    std::string pretty, name, version;
    bool any = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = trimmed(text.substr(at, end - at));
        at = end + 1;
        const size_t eq = line.find('=');
        // Comment lines and lines without '=' are skipped. A later line with the same key
        // overwrites an earlier one.
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, eq);
        const std::string value = unquoted(line.substr(eq + 1));
        // Any KEY=value line counts, including unknown keys, so text holding only ID=x still gives
        // an OsRelease named "Linux".
        any = true;
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION_ID")
            version = value;
    }
    if (!any)
        return std::nullopt;
    OsRelease os;
    os.name = !pretty.empty() ? pretty : !name.empty() ? name : "Linux";
    os.version = version;
    return os;
}

std::optional<MemoryStatus> parseMemInfo(std::string_view text) {
    const auto total = meminfoBytes(text, "MemTotal");
    const auto available = meminfoBytes(text, "MemAvailable");
    if (!total || !available || *total == 0)
        return std::nullopt;
    MemoryStatus m;
    m.totalBytes = *total;
    // Available is clamped to total, so the subtraction below cannot wrap.
    m.availableBytes = std::min(*available, *total);
    // Integer division truncates: total 1000 and available 333 give 667*100/1000 = 66.
    m.loadPercent = static_cast<unsigned>((m.totalBytes - m.availableBytes) * 100 / m.totalBytes);
    return m;
}

SystemFacts collectSystemFacts() {
    SystemFacts facts;
    // /etc/os-release, with the fallback location os-release(5) names.
    std::optional<std::string> osText = readWholeFile("/etc/os-release");
    // Only a file that cannot be opened moves the lookup on; a readable /etc/os-release with no
    // usable lines still ends the search and leaves os empty.
    if (!osText)
        osText = readWholeFile("/usr/lib/os-release");
    if (osText)
        facts.os = parseOsRelease(*osText);
    utsname names{};
    if (uname(&names) == 0)
        facts.kernelRelease = names.release;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on error; both that and 0 become 0 cores.
    facts.logicalCores = cores > 0 ? static_cast<unsigned>(cores) : 0;
    if (const auto meminfo = readWholeFile("/proc/meminfo"))
        facts.memory = parseMemInfo(*meminfo);

    // qobject_cast passes only when the application object is a QGuiApplication or a subclass.
    // With a plain QCoreApplication or no application at all, displays stays empty.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const std::string renderer = currentGlRenderer();
        const QScreen* primary = QGuiApplication::primaryScreen();
        for (const QScreen* screen : QGuiApplication::screens()) {
            DisplayFacts d;
            d.primary = screen == primary;
            // Only the primary screen takes the renderer string. Every other screen shows its own
            // name, and so does the primary one when no renderer is known.
            d.device = d.primary && !renderer.empty() ? renderer : screen->name().toStdString();
            // Logical size times the device pixel ratio gives device pixels: 1280x720 at ratio 1.5
            // gives 1920x1080.
            const QSize size = screen->size() * screen->devicePixelRatio();
            d.modeKnown = size.width() > 0 && size.height() > 0;
            d.width = size.width();
            d.height = size.height();
            // refreshRate is fractional; 59.94 rounds to 60.
            d.refreshHz = static_cast<int>(std::lround(screen->refreshRate()));
            facts.displays.push_back(std::move(d));
        }
    }
    return facts;
}

}  // namespace platform
