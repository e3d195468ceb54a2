#pragma once
// The updater's command line: --pid N --src PATH --dest FOLDER --exe NAME [--installer].

#include <cstdint>
#include <string>
#include <vector>

namespace updater {

struct Options {
    uint32_t pid = 0;
    std::string src;   // the downloaded package
    std::string dest;  // the player's folder
    std::string exe;   // the player's file name in it
    bool installer = false;

    bool operator==(const Options&) const = default;
};

// Names are whole and case-sensitive; an option that is the last argument, and any other
// word, is ignored; a repeated option takes the later value. --pid reads the value's
// leading decimal digits (after white space and a '+'); without digits, or beyond 32 bits,
// pid keeps its earlier value.
Options parseOptions(const std::vector<std::string>& arguments);

// A name that stays inside the folder it is joined to: not empty, not "." or "..", without
// a separator or a NUL.
bool isPlainFileName(const std::string& name);

// Installer mode: --installer, or the package's file name (not its folders) holds "Setup"
// or "setup".
bool isInstallerMode(const Options& options);

}  // namespace updater
