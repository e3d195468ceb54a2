// Saved-playlist files at their largest (50000 items): writing (serialise, seal,
// fsync, rename) and reading (read, unseal, parse), and listing a vault of 20
// ordinary playlists, which reads and unseals every file.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "player/playlist/playlist_store.h"
#include "player/playlist/vault_file.h"
#include "tests/support/test_environment.h"

namespace {

// Builds a playlist of count items that differ only in the number in the title and path. The id,
// size and frame rate are the same for every item, so file size grows with count alone.
SavedPlaylist playlistOf(size_t count) {
    SavedPlaylist p{L"0F8FAD5B-D9CB-469F-A165-70867728950E", L"bench", 1700000000, {}};
    for (size_t i = 0; i < count; ++i) {
        PlaylistItem item;
        item.id = L"11111111-2222-4333-8444-555555555555";
        item.title = L"episode " + std::to_wstring(i);
        item.path = L"/home/user/Videos/series/season 1/episode " + std::to_wstring(i) + L".mkv";
        item.width = 1920;
        item.height = 1080;
        item.fps = 23.976;
        p.items.push_back(std::move(item));
    }
    return p;
}

// Function-local static, so the private user folders are set up once, on the first call. Every
// benchmark and main then share the same folder.
const std::filesystem::path& root() {
    static const std::filesystem::path folder =
        test_support::usePrivateUserFolders("playlist_bench");
    return folder;
}

void BM_SaveLargestFile(benchmark::State& state) {
    const SavedPlaylist p = playlistOf(kVaultMaxItems);
    const auto path = root() / "largest.vplist";
    for (auto _ : state)
        benchmark::DoNotOptimize(saveSavedPlaylistFile(p, path));
    // The byte count comes from the file left by the last save, so throughput measures the stored
    // size, not the in-memory playlist.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_SaveLargestFile)->Unit(benchmark::kMillisecond);

void BM_LoadLargestFile(benchmark::State& state) {
    const auto path = root() / "largest.vplist";
    // The file is written once, before timing, so every timed iteration reads the same largest
    // file. A failed write marks the benchmark as an error.
    if (!saveSavedPlaylistFile(playlistOf(kVaultMaxItems), path))
        state.SkipWithError("could not write the file");
    for (auto _ : state)
        benchmark::DoNotOptimize(loadSavedPlaylistFile(path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LoadLargestFile)->Unit(benchmark::kMillisecond);

void BM_ListTwentyPlaylists(benchmark::State& state) {
    // Called only for its side effect: the private folders exist before any playlist is written.
    root();
    for (int i = 0; i < 20; ++i) {
        SavedPlaylist p = playlistOf(50);
        // A fresh id gives each playlist its own vault file, and createdAt = i gives the 20 files
        // creation times 0 to 19.
        p.id = *generateUuidString();
        p.createdAt = i;
        if (!saveSavedPlaylistFile(p, *vaultFileForId(p.id)))
            state.SkipWithError("could not write a playlist");
    }
    PlaylistStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.listSavedPlaylists());
}
BENCHMARK(BM_ListTwentyPlaylists)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    // The error_code overload reports failure in error instead of throwing, so the exit code stays
    // 0.
    std::filesystem::remove_all(root(), error);
    return 0;
}
