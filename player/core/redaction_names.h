#pragma once
// The files this run opened or handed to libmpv (media, subtitles, playlists,
// screenshots), so that the logs hide them wherever they stand in a line, also
// where no path pattern can see one: a bare name, a name with spaces, a name
// in quotes. Any thread may register and redact at the same time.
//
// A registered path hides itself and its last component, also one without an
// extension. Where the name has an extension, the same stem with other
// extensions hides too ("film.en.srt" and "film.mka" beside "film.mkv"):
// libmpv loads such companions by itself. Each line of a name that holds a
// line break hides on its own as well, since a log line ends at the break.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

class RedactionNames {
public:
    RedactionNames();
    ~RedactionNames();
    RedactionNames(const RedactionNames&) = delete;
    RedactionNames& operator=(const RedactionNames&) = delete;

    // `path` as the bytes that reach libmpv and the logs.
    void add(std::string_view path);
    // Each registered name in `text`, not inside a longer word, becomes the
    // hashedPathToken of the text it covers; the longest wins where names overlap.
    // A text without them comes back as it went in, uncopied.
    std::string redact(std::string text) const;

private:
    struct Matcher;
    // A last component and, when it has an extension, its stem; m_mutex held.
    void addNameLocked(std::string_view name);
    std::shared_ptr<const Matcher> matcher() const;

    // --- guarded by m_mutex; any thread
    mutable std::mutex m_mutex;
    std::set<std::string> m_exact;                     // whole names
    std::set<std::string> m_stems;                     // names before their extensions
    mutable std::shared_ptr<const Matcher> m_matcher;  // null: rebuilt at the next redact
};

// The process's registry, read by every log writer and the diagnostics export.
RedactionNames& redactionNames();
// Registers the file name of `path` (any form the player holds it in).
void noteOpenedPath(std::wstring_view path);
