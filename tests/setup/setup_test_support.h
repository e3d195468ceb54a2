#pragma once
// Archives made once per test program by make_archives.py (zip, bsdtar and
// Python's zipfile), in a temporary folder.

#include <filesystem>
#include <string>

namespace setup_test {

// The folder holding wheel.zip, wheel.pins, zip-tool.zip, bsdtar.zip,
// zip64.zip (+ zip64.expect) and src/dir with the packed files.
const std::filesystem::path& archives();

}  // namespace setup_test
