// Fuzz entry point: the updater's command line, one argument per input line. Whatever the
// words, parsing never fails, every value it keeps is the word after its option, the
// command line the player would write for those values reads back the same, and a file
// name taken as plain never leads out of its folder.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "updater_options.h"

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

std::vector<std::string> splitLines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            words.emplace_back();
        else
            words.back().push_back(static_cast<char>(data[i]));
    }
    return words;
}

// `value` is empty, or follows `name` somewhere in `words`.
bool followsOption(const std::vector<std::string>& words, const char* name,
                   const std::string& value) {
    if (value.empty())
        return true;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == name && words[i + 1] == value)
            return true;
    }
    return false;
}

bool contains(const std::vector<std::string>& words, const char* word) {
    for (const std::string& w : words) {
        if (w == word)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> words = splitLines(data, size);
    const updater::Options options = updater::parseOptions(words);
    require(updater::parseOptions(words) == options);
    require(followsOption(words, "--src", options.src));
    require(followsOption(words, "--dest", options.dest));
    require(followsOption(words, "--exe", options.exe));
    require(options.pid == 0 || contains(words, "--pid"));
    require(!options.installer || contains(words, "--installer"));

    std::vector<std::string> written = {"--pid",  std::to_string(options.pid),
                                        "--src",  options.src,
                                        "--dest", options.dest,
                                        "--exe",  options.exe};
    if (options.installer)
        written.push_back("--installer");
    require(updater::parseOptions(written) == options);

    if (updater::isPlainFileName(options.exe)) {
        const std::filesystem::path folder = "/updater-folder";
        const std::filesystem::path joined = folder / options.exe;
        require(joined.parent_path() == folder);
        require(joined.filename() == options.exe);
        require(joined.lexically_normal().parent_path() == folder);
    }
    return 0;
}
