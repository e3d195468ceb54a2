/*
 * Collects the names of opened media and hides them in log text, replacing each match with
 * hashedPathToken's output. Each added path contributes its full form, that form without its last
 * extension, the bare name and its stem, plus each line of a multi-line name. A trie with fail
 * links is built lazily from these sets and scans a line once. Exact names must end at a non-word
 * byte, while stems count only when followed by media extensions. Any add that grows the sets
 * drops the trie, and readers hold it by shared_ptr, so a redaction already running keeps the copy
 * it started with.
 */
#include "core/redaction_names.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/debug_log.h"
#include "platform/text.h"

namespace {

// A match touching one of these bytes is part of a longer word and is not hidden. Bytes of 0x80
// and above are not word bytes, so a name next to UTF-8 letters still matches.
bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isAsciiAlnum(char c) {
    return isWordByte(c) && c != '_';
}

// Companions libmpv loads beside a file carry at most a language and a type.
constexpr int kMaxCompanionExtensions = 3;
constexpr std::size_t kMaxExtensionChars = 8;

// After a stem at `at`: the end of ".en.srt"-like extensions whose last is a user file's,
// or 0.
std::size_t companionEnd(std::string_view s, std::size_t at) {
    std::size_t best = 0;
    std::size_t k = at;
    for (int part = 0; part < kMaxCompanionExtensions && k < s.size() && s[k] == '.'; ++part) {
        std::size_t j = k + 1;
        // Scanning may run to 9 characters, so an over-long part is detected and stops the walk
        // instead of being cut short.
        while (j < s.size() && isAsciiAlnum(s[j]) && j - k - 1 <= kMaxExtensionChars) {
            ++j;
        }
        const std::size_t length = j - k - 1;
        if (length == 0 || length > kMaxExtensionChars) {
            break;
        }
        if (isUserMediaExtension(s.substr(k + 1, length))) {
            best = j;
        }
        k = j;
    }
    return best;
}

}  // namespace

// Aho-Corasick over the registered names: one pass over a line whatever their number.
struct RedactionNames::Matcher {
    // depth is the length of the string ending here and gives a match's start. A string registered
    // as both name and stem sets both flags on one node.
    struct Node {
        std::vector<std::pair<unsigned char, int32_t>> next;  // sorted by byte
        int32_t fail = 0;
        int32_t report = 0;  // this node or the nearest on its fail chain that ends a name; 0: none
        uint32_t depth = 0;
        bool exact = false;
        bool stem = false;
    };
    std::vector<Node> nodes;

    // Binary search over the sorted edges; -1 when the node has no edge for c.
    int32_t child(int32_t node, unsigned char c) const {
        const auto& next = nodes[node].next;
        const auto it =
            std::lower_bound(next.begin(), next.end(), c,
                             [](const auto& edge, unsigned char b) { return edge.first < b; });
        return it != next.end() && it->first == c ? it->second : -1;
    }

    // The new edge is inserted at its sorted place so child's binary search keeps working. The
    // reference to next is taken only after push_back, because growing nodes can move every node.
    void insert(std::string_view name, bool stem) {
        int32_t node = 0;
        for (const char ch : name) {
            const auto c = static_cast<unsigned char>(ch);
            int32_t to = child(node, c);
            if (to < 0) {
                to = static_cast<int32_t>(nodes.size());
                Node added;
                added.depth = nodes[node].depth + 1;
                nodes.push_back(std::move(added));
                auto& next = nodes[node].next;
                next.insert(std::lower_bound(
                                next.begin(), next.end(), c,
                                [](const auto& edge, unsigned char b) { return edge.first < b; }),
                            {c, to});
            }
            node = to;
        }
        (stem ? nodes[node].stem : nodes[node].exact) = true;
    }

    // Breadth-first order sets a node's shallower fail target, and that target's report, before
    // the node reads them.
    void link() {
        std::vector<int32_t> queue = {0};
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const int32_t u = queue[head];
            for (const auto& [c, v] : nodes[u].next) {
                int32_t f = nodes[u].fail;
                // Follows fail links until a node with an edge for c is found or the root is
                // reached.
                while (u != 0 && f != 0 && child(f, c) < 0) {
                    f = nodes[f].fail;
                }
                // Children of the root always fail back to the root; without this check the root
                // would fail to its own child.
                const int32_t g = u == 0 ? -1 : child(f, c);
                nodes[v].fail = g >= 0 ? g : 0;
                const Node& n = nodes[v];
                // A node that ends a name reports itself; any other node inherits the nearest
                // report down its fail chain.
                nodes[v].report = n.exact || n.stem ? v : nodes[n.fail].report;
                queue.push_back(v);
            }
        }
    }
};

RedactionNames::RedactionNames() = default;
RedactionNames::~RedactionNames() = default;

// The caller must hold m_mutex. A name whose only dot is its first character, such as ".hidden",
// gets no stem.
void RedactionNames::addNameLocked(std::string_view name) {
    if (name.empty()) {
        return;
    }
    m_exact.emplace(name);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        m_stems.emplace(name.substr(0, dot));
    }
}

// Either slash counts as a separator. The path's stem drops exactly the name's extension, so
// "/m/a.b.mkv" gives the stem "/m/a.b".
void RedactionNames::add(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    const std::string_view name =
        separator == std::string_view::npos ? path : path.substr(separator + 1);
    if (name.empty()) {
        return;
    }
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    std::lock_guard lock(m_mutex);
    // The trie is dropped only when a set actually grew, so re-adding a known path keeps the built
    // trie.
    const std::size_t before = m_exact.size() + m_stems.size();
    m_exact.emplace(path);
    if (hasExtension) {
        const std::size_t extensionChars = name.size() - dot;
        m_stems.emplace(path.substr(0, path.size() - extensionChars));
    }
    addNameLocked(name);
    // libmpv prints a name with a line break over two log lines: each line of
    // it hides on its own.
    if (name.find_first_of("\r\n") != std::string_view::npos) {
        std::size_t begin = 0;
        // Using <= yields an empty piece after a trailing line break, and between the two
        // characters of CR LF; addNameLocked ignores empty pieces.
        while (begin <= name.size()) {
            const std::size_t end = std::min(name.find_first_of("\r\n", begin), name.size());
            addNameLocked(name.substr(begin, end - begin));
            begin = end + 1;
        }
    }
    if (m_exact.size() + m_stems.size() != before) {
        m_matcher.reset();
    }
}

std::shared_ptr<const RedactionNames::Matcher> RedactionNames::matcher() const {
    std::lock_guard lock(m_mutex);
    if (!m_matcher) {
        auto built = std::make_shared<Matcher>();
        built->nodes.emplace_back();
        for (const std::string& name : m_exact) {
            built->insert(name, false);
        }
        for (const std::string& stem : m_stems) {
            built->insert(stem, true);
        }
        built->link();
        m_matcher = std::move(built);
    }
    return m_matcher;
}

std::string RedactionNames::redact(std::string given) const {
    const std::shared_ptr<const Matcher> m = matcher();
    // A trie with only its root means no name has been registered.
    if (m->nodes.size() == 1 || given.empty()) {
        return given;
    }
    const std::string_view text = given;
    struct Hit {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Hit> hits;
    int32_t state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        int32_t to = m->child(state, c);
        while (to < 0 && state != 0) {
            state = m->nodes[state].fail;
            to = m->child(state, c);
        }
        state = to >= 0 ? to : 0;
        // Walks every registered string that ends at byte i, from the longest down.
        for (int32_t r = m->nodes[state].report; r != 0; r = m->nodes[m->nodes[r].fail].report) {
            const Matcher::Node& node = m->nodes[r];
            const std::size_t begin = i + 1 - node.depth;
            // A hit that starts right after a word byte is the tail of a longer word and is
            // skipped.
            if (begin > 0 && isWordByte(text[begin - 1])) {
                continue;
            }
            const std::size_t end = i + 1;
            if (node.exact && (end == text.size() || !isWordByte(text[end]))) {
                hits.push_back({begin, end});
            }
            // A node flagged both exact and stem can add two hits with the same begin; the sort
            // puts the longer one first.
            if (node.stem) {
                const std::size_t companion = companionEnd(text, end);
                if (companion > 0 && (companion == text.size() || !isWordByte(text[companion]))) {
                    hits.push_back({begin, companion});
                }
            }
        }
    }
    if (hits.empty()) {
        return given;
    }
    // Leftmost first, and of those the longest.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for (const Hit& hit : hits) {
        // Any hit overlapping text already replaced is dropped, so each byte is hashed at most
        // once.
        if (hit.begin < done) {
            continue;
        }
        out.append(text.substr(done, hit.begin - done));
        out += hashedPathToken(std::string(text.substr(hit.begin, hit.end - hit.begin)));
        done = hit.end;
    }
    out.append(text.substr(done));
    return out;
}

// Initialised once on first call and shared by every caller for the rest of the process.
RedactionNames& redactionNames() {
    static RedactionNames names;
    return names;
}

// Names are matched on the bytes that platform::encodeFileName produces from the wide path. Empty
// paths are ignored.
void noteOpenedPath(std::wstring_view path) {
    if (!path.empty()) {
        redactionNames().add(platform::encodeFileName(path));
    }
}
