// Fuzzer of the saved-playlist reader: mutated records through the parser and
// mutated files through the loader; nothing may crash, and whatever parses
// must come back the same after a write.
//   fuzz_vault_record --replay FOLDER   parse and load every file of the corpus
//   fuzz_vault_record --mutate N        N mutated records and sealed files

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "playlist/vault_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

namespace {

// Every input is cut to 1 MiB before any step, which keeps each run bounded.
constexpr size_t kInputCap = 1 << 20;

// Reports a failed condition on stderr and passes it through, so the caller can return at once.
bool check(bool condition, const char* what) {
    if (!condition)
        std::fprintf(stderr, "fuzz_vault_record: %s\n", what);
    return condition;
}

// One input through the parser and, sealed and unsealed, through the loader.
bool exercise(const std::vector<uint8_t>& input, const fs::path& scratch) {
    const std::span<const uint8_t> bytes(input.data(), std::min(input.size(), kInputCap));
    SavedPlaylist parsed;
    // Only bytes the parser accepts must round-trip. They must stay within kVaultMaxItems,
    // reserialize to something that parses, and compare equal after the normalisation below.
    if (parseSavedPlaylist(bytes, parsed)) {
        if (!check(parsed.items.size() <= kVaultMaxItems, "too many items"))
            return false;
        SavedPlaylist again;
        if (!check(parseSavedPlaylist(serializeSavedPlaylist(parsed), again), "rewrite fails"))
            return false;
        // Widths below 0 are written as 0, everything else exactly.
        for (PlaylistItem& item : parsed.items) {
            item.width = std::max(item.width, 0);
            item.height = std::max(item.height, 0);
        }
        // NaN never equals itself, so a NaN frame rate in the reparsed copy is set to 0 in both
        // copies, at the same index, before the whole-record comparison.
        for (size_t i = 0; i < again.items.size(); ++i) {
            if (std::isnan(again.items[i].fps))
                again.items[i].fps = parsed.items[i].fps = 0;
        }
        if (!check(again == parsed, "rewrite differs"))
            return false;
    }
    const fs::path file = scratch / "input.vplist";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The raw bytes also go through the file loader. Its result is discarded, because there only a
    // crash counts as failure.
    std::ignore = loadSavedPlaylistFile(file);
    std::vector<uint8_t> sealed;
    // When sealing works, the sealed file must load exactly when the plain bytes parse, so the
    // loader and the parser accept the same records.
    if (encryptVaultData(bytes, sealed)) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(sealed.data()),
                   static_cast<std::streamsize>(sealed.size()));
        const auto loaded = loadSavedPlaylistFile(file);
        SavedPlaylist direct;
        if (!check(loaded.has_value() == parseSavedPlaylist(bytes, direct),
                   "load and parse disagree"))
            return false;
    }
    return true;
}

// The seed is a record that parses. It has a non-ASCII name, three items of the same shape, and
// the third item marked as a stream, so every mutation starts from well-formed bytes.
std::vector<uint8_t> seedRecord() {
    SavedPlaylist p{
        L"0F8FAD5B-D9CB-469F-A165-70867728950E", L"\uC5EC\uD589 \U0001F30D", 1700000000, {}};
    for (int i = 0; i < 3; ++i) {
        PlaylistItem item;
        item.id = L"11111111-2222-3333-4444-55555555555" + std::to_wstring(i);
        item.title = L"clip" + std::to_wstring(i);
        item.path = L"/videos/clip" + std::to_wstring(i) + L".mkv";
        item.width = 1920;
        item.height = 1080;
        item.fps = 23.976;
        item.isStream = i == 2;
        p.items.push_back(item);
    }
    return serializeSavedPlaylist(p);
}

std::vector<uint8_t> mutate(std::vector<uint8_t> bytes, std::mt19937& rng) {
    // Applies one to four mutations per input, each of them one of the five kinds chosen by rng()
    // % 5.
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 5) {
            case 0:  // flip a byte
                if (!bytes.empty())
                    bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:  // cut
                if (!bytes.empty())
                    bytes.resize(rng() % bytes.size());
                break;
            case 2:  // a large length or count somewhere
                if (bytes.size() >= 4) {
                    // at lies in 0..size-4, so the four little-endian bytes stay inside the
                    // buffer. For example, a size of 10 allows at from 0 to 6.
                    const size_t at = rng() % (bytes.size() - 3);
                    const uint32_t values[] = {0xFFFFFFFFu, 50000, 50001, 0x7FFFFFFF, 0};
                    const uint32_t v = values[rng() % 5];
                    for (int i = 0; i < 4; ++i)
                        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
                }
                break;
            case 3:  // insert noise
                // The position may equal size, so noise can be appended. This is the only mutation
                // that also grows an empty input.
                bytes.insert(
                    bytes.begin() + static_cast<std::ptrdiff_t>(rng() % (bytes.size() + 1)),
                    static_cast<uint8_t>(rng()));
                break;
            default:  // invalid UTF-8
                if (!bytes.empty())
                    bytes[rng() % bytes.size()] = static_cast<uint8_t>(0x80 | (rng() & 0x7F));
                break;
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s --replay FOLDER | --mutate N\n", argv[0]);
        return 2;
    }
    // All files are written under this folder, and everything under root is removed before exit.
    const fs::path root = test_support::usePrivateUserFolders("fuzz_vault_record");
    const fs::path scratch = root / "scratch";
    fs::create_directories(scratch);
    bool ok = true;
    const std::string mode = argv[1];
    if (mode == "--replay") {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(argv[2])) {
            if (entry.is_regular_file()) {
                // exercise is called before && ok, so every corpus file is tried even after an
                // earlier failure.
                ok = exercise(test_support::readFileBytes(entry.path()), scratch) && ok;
                ++count;
            }
        }
        // An empty or file-less folder counts as a failure, so a wrong path cannot pass.
        ok = check(count > 0, "empty corpus") && ok;
    } else if (mode == "--mutate") {
        // The fixed seed repeats the same inputs on every --mutate run, so a failing run number
        // can be reproduced. Each input mutates the seed afresh, and the loop stops at the first
        // failure.
        std::mt19937 rng(12345);
        const std::vector<uint8_t> seed = seedRecord();
        // A non-numeric N gives 0 runs, which passes.
        const int runs = std::atoi(argv[2]);
        for (int i = 0; i < runs && ok; ++i)
            ok = exercise(mutate(seed, rng), scratch);
    } else {
        return 2;
    }
    std::error_code error;
    fs::remove_all(root, error);
    // Exit code 0 means pass and 1 means a check failed; bad usage returned 2 earlier.
    return ok ? 0 : 1;
}
