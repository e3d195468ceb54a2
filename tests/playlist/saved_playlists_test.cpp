// Saved playlists: saving and binding the queue, the listing order, loading,
// reordering, renaming, deleting, duplicating, and archives through fake dialogs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/text_utils.h"
#include "platform/file_dialog.h"
#include "platform/registry.h"
#include "playlist/playlist_store.h"
#include "playlist/vault_file.h"
#include "tests/playlist/playlist_test_support.h"
#include "tests/support/hooks/playlist_store_access.h"

namespace fs = std::filesystem;
using namespace playlist_test;

namespace {

// Each test starts with an empty vault and order value from VaultTest, a store whose probe always
// fails, a clock that returns now, and dialogs that record what was asked and answer with
// openAnswer and saveAnswer.
class SavedPlaylists : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        store.setOnChanged([this] { ++changes; });
        // With every probe failing, the tests do not depend on media info read from the touched
        // files.
        store.setProbeFunction([](const std::wstring&, int&, int&, double&) { return false; });
        // Saved playlists take createdAt from this clock, so a test chooses it by setting now.
        store.setClock([this] { return now; });
        store.setDialogs({[this](const platform::OpenDialogRequest& r) {
                              openRequests.push_back(r.title);
                              return openAnswer;
                          },
                          [this](const platform::SaveDialogRequest& r) {
                              proposedNames.push_back(r.proposedName);
                              return saveAnswer;
                          }});
    }
    // Waits for probe jobs started by addPaths before the store is destroyed.
    void TearDown() override { PlaylistStoreTestAccess::waitForProbeJobs(store); }

    void queue(const std::vector<std::string>& names) {
        std::vector<std::wstring> paths;
        for (const std::string& name : names) {
            touch(media / name);
            paths.push_back(wide(media / name));
        }
        store.addPaths(paths);
    }
    // Saves the queue as `name` at time `at`; returns its id.
    std::wstring save(const std::wstring& name, int64_t at) {
        now = at;
        EXPECT_TRUE(store.saveQueueAs(name, messages.callback()));
        return store.getActivePlaylistId();
    }
    std::vector<std::wstring> listedNames() const {
        std::vector<std::wstring> out;
        for (const SavedPlaylist& p : store.listSavedPlaylists())
            out.push_back(p.name);
        return out;
    }
    // Writes straight into the vault without touching the order value, so the listing must find
    // the file by scanning.
    void writePlaylist(const SavedPlaylist& p) {
        ASSERT_TRUE(saveSavedPlaylistFile(p, *vaultFileForId(p.id)));
    }

    PlaylistStore store;
    int changes = 0;
    int64_t now = 1000;
    Messages messages;
    // A fresh media folder per test, since scratchFolder numbers its folders.
    fs::path media = scratchFolder("media");
    std::vector<std::wstring> openAnswer;
    std::wstring saveAnswer;
    std::vector<std::wstring> openRequests, proposedNames;
};

}  // namespace

TEST_F(SavedPlaylists, SavingBindsTheQueue) {
    // Saving an empty queue fails with a message and lists nothing.
    EXPECT_FALSE(store.saveQueueAs(L"x", messages.callback()));
    EXPECT_EQ(messages.texts.back(), L"No items to save");
    EXPECT_TRUE(listedNames().empty());

    queue({"a.mp4", "b.mp4"});
    // The name is trimmed, the id has the playlist-id form, and the order value then holds just
    // that id.
    const std::wstring id = save(L"  Trip  ", 5);
    EXPECT_EQ(messages.texts.back(), L"Playlist saved (2 items)");
    EXPECT_TRUE(isPlaylistId(id));
    EXPECT_EQ(listedNames(), std::vector<std::wstring>{L"Trip"});
    EXPECT_EQ(readVaultOrder(), std::vector<std::wstring>{id});

    // Bound: adding a file also changes the saved playlist's file.
    queue({"c.mp4"});
    // Three items: a, b and c were all written to the bound playlist's file.
    EXPECT_EQ(loadSavedPlaylistFile(*vaultFileForId(id))->items.size(), 3u);
    // Clearing writes it empty first, then unbinds.
    store.clearQueue();
    EXPECT_TRUE(loadSavedPlaylistFile(*vaultFileForId(id))->items.empty());
    EXPECT_EQ(store.getActivePlaylistId(), L"");
    queue({"d.mp4"});
    // d.mp4 went only to the unbound queue; the file stays empty.
    EXPECT_TRUE(loadSavedPlaylistFile(*vaultFileForId(id))->items.empty());

    // A blank name takes the local date and time.
    const std::wstring timed = save(L"   ", 6);
    // The blank-named playlist lists first; its name is 19 characters with a dash at 4 and a colon
    // at 13.
    const std::wstring name = store.listSavedPlaylists().front().name;
    ASSERT_EQ(name.size(), 19u);
    EXPECT_EQ(name[4], L'-');
    EXPECT_EQ(name[13], L':');
    EXPECT_EQ(store.listSavedPlaylists().front().id, timed);
}

TEST_F(SavedPlaylists, TooManyItemsAreRefusedWhenSaving) {
    std::vector<std::wstring> paths;
    touch(media / "a.mp4");
    // One item over kVaultMaxItems, all the same file; the save fails as a whole, binds nothing
    // and adds no id to the order.
    for (uint32_t i = 0; i <= kVaultMaxItems; ++i)
        paths.push_back(wide(media / "a.mp4"));
    store.addPaths(paths);
    EXPECT_FALSE(store.saveQueueAs(L"huge", messages.callback()));
    EXPECT_EQ(messages.texts.back(), L"Failed to save playlist");
    EXPECT_EQ(store.getActivePlaylistId(), L"");
    EXPECT_TRUE(readVaultOrder().empty());
}

TEST_F(SavedPlaylists, ListingOrder) {
    writePlaylist({L"AAAAAAAA-0000-4000-8000-000000000001", L"old", 10, {}});
    writePlaylist({L"AAAAAAAA-0000-4000-8000-000000000002", L"new", 30, {}});
    writePlaylist({L"AAAAAAAA-0000-4000-8000-000000000003", L"mid", 20, {}});
    // With no order value, playlists list by createdAt, newest first: 30, 20, 10.
    EXPECT_EQ(listedNames(), (std::vector<std::wstring>{L"new", L"mid", L"old"}));

    // Ghost and repeated ids are skipped; unnamed playlists follow newest first.
    writeVaultOrder({L"AAAAAAAA-0000-4000-8000-000000000001", L"ghost",
                     L"AAAAAAAA-0000-4000-8000-000000000001", L"../escape"});
    // old comes first because the order names it; its repeat, ghost with no file and ../escape are
    // skipped, and new and mid follow newest first.
    EXPECT_EQ(listedNames(), (std::vector<std::wstring>{L"old", L"new", L"mid"}));

    // A file holding an id that is not of the id form, or that repeats another's, is not listed
    // twice.
    ASSERT_TRUE(
        saveSavedPlaylistFile({L"../../outside", L"evil", 40, {}}, vaultDirectory() / "x.vplist"));
    // copy.VPLIST is read despite its upper-case extension, but its id repeats new's, so new still
    // lists once.
    ASSERT_TRUE(saveSavedPlaylistFile({L"AAAAAAAA-0000-4000-8000-000000000002", L"new", 30, {}},
                                      vaultDirectory() / "copy.VPLIST"));
    // Text that does not parse and a file with another extension add nothing.
    std::ofstream(vaultDirectory() / "junk.vplist") << "not a playlist at all, just text";
    std::ofstream(vaultDirectory() / "other.txt") << "x";
    EXPECT_EQ(listedNames(), (std::vector<std::wstring>{L"old", L"new", L"mid"}));

    // Moving index 2 to 0 puts mid first, and the order value then names all three.
    store.moveSavedPlaylist(2, 0);
    EXPECT_EQ(listedNames(), (std::vector<std::wstring>{L"mid", L"old", L"new"}));
    EXPECT_EQ(readVaultOrder().size(), 3u);
    changes = 0;
    // Index 3 is past the end of three playlists, so nothing moves and no change is reported.
    store.moveSavedPlaylist(0, 3);
    EXPECT_EQ(changes, 0);
}

TEST_F(SavedPlaylists, LoadKeepsFileItemsOnly) {
    // Item 1 is a stream and is dropped, so two of three load and item 2 keeps its stored height.
    // Loading clears the current item and binds the queue to the loaded playlist.
    SavedPlaylist p{L"BBBBBBBB-0000-4000-8000-000000000001", L"mixed", 1, {}};
    for (int i = 0; i < 3; ++i) {
        PlaylistItem item;
        item.id = L"CCCCCCCC-0000-4000-8000-00000000000" + std::to_wstring(i);
        item.title = std::to_wstring(i);
        item.path = L"/v/" + item.title + L".mp4";
        item.isStream = i == 1;
        item.height = 720;
        p.items.push_back(item);
    }
    // The queue holds a current a.mp4 before loading, so the test shows both are replaced.
    queue({"a.mp4"});
    store.select(0);
    store.loadSavedPlaylist(p, messages.callback());
    EXPECT_EQ(messages.texts.back(), L"Playlist loaded (2 items)");
    ASSERT_EQ(store.getItems().size(), 2u);
    EXPECT_EQ(store.getItems()[1].title, L"2");
    EXPECT_EQ(store.getItems()[1].height, 720);
    EXPECT_FALSE(store.getCurrentIndex());
    EXPECT_EQ(store.getActivePlaylistId(), p.id);
}

TEST_F(SavedPlaylists, CopyNames) {
    queue({"a.mp4", "b.mp4"});
    const std::wstring trip = save(L"Trip", 1);
    save(L"Trip Copy", 2);
    save(L"Trip Copy 2", 3);
    save(L"Other", 4);
    // Copy names take the next free number: Trip Copy and Trip Copy 2 are taken, so the duplicate
    // is Trip Copy 3. Saves list newest first, and the duplicate lists after them all.
    const auto copy = store.duplicateSavedPlaylist(trip, messages.callback());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, L"Trip Copy 3");
    EXPECT_EQ(messages.texts.back(), L"Playlist duplicated: Trip Copy 3");
    EXPECT_EQ(listedNames(), (std::vector<std::wstring>{L"Other", L"Trip Copy 2", L"Trip Copy",
                                                        L"Trip", L"Trip Copy 3"}));
    const auto source = loadSavedPlaylistFile(*vaultFileForId(trip));
    ASSERT_EQ(copy->items.size(), source->items.size());
    for (size_t i = 0; i < copy->items.size(); ++i) {
        // Each copied item gets a new id but keeps its path.
        EXPECT_NE(copy->items[i].id, source->items[i].id);
        EXPECT_EQ(copy->items[i].path, source->items[i].path);
    }
    const size_t before = messages.texts.size();
    // An id with no file gives no playlist and no message.
    EXPECT_FALSE(
        store.duplicateSavedPlaylist(L"DDDDDDDD-0000-4000-8000-000000000000", messages.callback()));
    EXPECT_EQ(messages.texts.size(), before);
}

TEST_F(SavedPlaylists, RenameDeleteAndClearReportWhatHappened) {
    queue({"a.mp4"});
    const std::wstring first = save(L"First", 1);
    const std::wstring second = save(L"Second", 2);
    // Renaming to a blank name uses the 19-character date-and-time name and keeps createdAt;
    // renaming does not move First to the front.
    EXPECT_TRUE(store.renameSavedPlaylist(first, L"  "));
    const auto renamed = loadSavedPlaylistFile(*vaultFileForId(first));
    EXPECT_EQ(renamed->name.size(), 19u);
    EXPECT_EQ(renamed->createdAt, 1);
    EXPECT_EQ(listedNames().front(), L"Second");
    // An unknown id and a path-like id both fail.
    EXPECT_FALSE(store.renameSavedPlaylist(L"EEEEEEEE-0000-4000-8000-000000000000", L"x"));
    EXPECT_FALSE(store.renameSavedPlaylist(L"../../etc/passwd", L"x"));

    // Deleting the bound one unbinds the queue and keeps its items.
    EXPECT_EQ(store.getActivePlaylistId(), second);
    EXPECT_TRUE(store.deleteSavedPlaylist(second));
    EXPECT_EQ(store.getActivePlaylistId(), L"");
    EXPECT_EQ(store.getItems().size(), 1u);
    EXPECT_TRUE(store.deleteSavedPlaylist(second));  // already gone
    // A text not of the id form is refused.
    EXPECT_FALSE(store.deleteSavedPlaylist(L"../outside"));
    EXPECT_EQ(readVaultOrder(), std::vector<std::wstring>{first});

    // Clearing removes .vplist files whatever the case of the extension, leaves other files, and
    // deletes the order value.
    std::ofstream(vaultDirectory() / "UPPER.VPLIST") << "x";
    std::ofstream(vaultDirectory() / "keep.txt") << "x";
    EXPECT_TRUE(store.clearSavedPlaylists());
    EXPECT_TRUE(listedNames().empty());
    EXPECT_FALSE(fs::exists(vaultDirectory() / "UPPER.VPLIST"));
    EXPECT_TRUE(fs::exists(vaultDirectory() / "keep.txt"));
    EXPECT_FALSE(platform::registry::queryValue(kVaultOrderKey, kVaultOrderValue));

    // A vault file that cannot be removed is reported.
    save(L"Stuck", 3);
    // Without write permission on the folder, no file in it can be removed.
    fs::permissions(vaultDirectory(), fs::perms::owner_write, fs::perm_options::remove);
    const bool cleared = store.clearSavedPlaylists();
    // Permission is restored before any check, so cleanup of the test root can still delete the
    // folder.
    fs::permissions(vaultDirectory(), fs::perms::owner_write, fs::perm_options::add);
    // Root ignores the permission bits and the clear may succeed, so the check runs only for other
    // users.
    if (geteuid() != 0) {
        EXPECT_FALSE(cleared);
    }
}

TEST_F(SavedPlaylists, ExportThenImportOnAFreshProfile) {
    queue({"a.mp4", "b.mp4"});
    const std::wstring id = save(L"Road: Trip?", 100);
    const SavedPlaylist original = store.listSavedPlaylists().front();
    const fs::path archive = scratchFolder("archives") / "road.vplist";
    saveAnswer = wide(archive);
    int modalOpen = 0, modalClose = 0;
    auto modal = [&](bool open) { ++(open ? modalOpen : modalClose); };
    // The proposed archive name replaces ':' and '?' with '_' and adds .vplist; the modal callback
    // fires once with true and once with false around the dialog, and the message names the chosen
    // file.
    store.exportSavedPlaylist(original, modal, messages.callback());
    EXPECT_EQ(proposedNames.back(), L"Road_ Trip_.vplist");
    EXPECT_EQ(messages.texts.back(), L"Exported: road.vplist");
    EXPECT_EQ(modalOpen, 1);
    EXPECT_EQ(modalClose, 1);

    resetVault();  // a fresh profile
    now = 500;
    // Importing the archive into an empty vault gives a new id, the same name and items, and
    // createdAt from the clock at import, 500.
    openAnswer = {wide(archive)};
    int count = -1;
    store.importPlaylistFiles(
        modal, [&](int32_t n) { count = n; }, messages.callback());
    EXPECT_EQ(count, 1);
    EXPECT_EQ(messages.texts.back(), L"Imported 1 playlist(s)");
    const auto listed = store.listSavedPlaylists();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0].id, id);
    EXPECT_EQ(listed[0].name, original.name);
    EXPECT_EQ(listed[0].items, original.items);
    EXPECT_EQ(listed[0].createdAt, 500);
}

TEST_F(SavedPlaylists, ImportSkipsBadArchivesWithoutCrashing) {
    queue({"a.mp4"});
    save(L"Kept", 1);
    const SavedPlaylist kept = store.listSavedPlaylists().front();
    const fs::path folder = scratchFolder("imports");
    std::vector<std::wstring> valid;
    for (int i = 0; i < 3; ++i) {
        const fs::path p = folder / ("ok" + std::to_string(i) + ".vplist");
        SavedPlaylist copy = kept;
        copy.name = L"ok" + std::to_wstring(i);
        ASSERT_TRUE(saveSavedPlaylistFile(copy, p));
        valid.push_back(wide(p));
    }
    std::ofstream(folder / "bad.vplist") << std::string(200, '\xAB');
    std::ofstream(folder / "empty.vplist").close();
    // Of seven answers only the three valid archives import; a file of filler bytes, an empty
    // file, a folder and a missing path are skipped.
    openAnswer = {
        valid[0],     wide(folder / "bad.vplist"),     valid[1], wide(folder / "empty.vplist"),
        wide(folder), wide(folder / "missing.vplist"), valid[2]};
    int count = -1;
    // An empty modal callback is passed; the import runs without it.
    store.importPlaylistFiles(
        {}, [&](int32_t n) { count = n; }, messages.callback());
    EXPECT_EQ(count, 3);
    EXPECT_EQ(messages.texts.back(), L"Imported 3 playlist(s)");
    // Imported playlists list ahead of Kept, the last one imported first.
    EXPECT_EQ(listedNames(), (std::vector<std::wstring>{L"ok2", L"ok1", L"ok0", L"Kept"}));

    // When every answer is bad the count is 0 and the message says the file is not a playlist.
    openAnswer = {wide(folder / "bad.vplist")};
    store.importPlaylistFiles(
        {}, [&](int32_t n) { count = n; }, messages.callback());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(messages.texts.back(), L"Not a valid playlist (.vplist) file");

    // A cancelled dialog: count 0, no message.
    const size_t before = messages.texts.size();
    openAnswer.clear();
    store.importPlaylistFiles(
        {}, [&](int32_t n) { count = n; }, messages.callback());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(messages.texts.size(), before);
}

TEST_F(SavedPlaylists, ImportReadsOnlyRegularFilesAndNamesAStorageFault) {
    queue({"a.mp4"});
    save(L"Kept", 1);
    const SavedPlaylist kept = store.listSavedPlaylists().front();
    const fs::path folder = scratchFolder("special_imports");
    const fs::path archive = folder / "ok.vplist";
    ASSERT_TRUE(saveSavedPlaylistFile(kept, archive));
    const fs::path fifo = folder / "pipe.vplist";
    // Opening a FIFO for reading blocks until a writer appears; the import must skip it as not a
    // regular file and still import ok.vplist.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // A reader that waits for the FIFO's writer is let go after a while and noted, so the
    // fault shows as a failure rather than a hang.
    std::mutex mutex;
    std::condition_variable done;
    bool importReturned = false, readerWaited = false;
    // If the import has not returned after 30 seconds, opens the FIFO for writing to free the
    // blocked reader and records that it had to.
    std::thread rescue([&] {
        std::unique_lock lock(mutex);
        if (done.wait_for(lock, std::chrono::seconds(30), [&] { return importReturned; }))
            return;
        readerWaited = true;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    openAnswer = {wide(fifo), wide(archive)};
    int count = -1;
    store.importPlaylistFiles(
        {}, [&](int32_t n) { count = n; }, messages.callback());
    {
        std::lock_guard lock(mutex);
        importReturned = true;
    }
    done.notify_all();
    rescue.join();
    // readerWaited stays false only if the import never blocked on the FIFO.
    EXPECT_FALSE(readerWaited);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(messages.texts.back(), L"Imported 1 playlist(s)");

    // Valid archives, but the vault cannot take a file (a file where its folder belongs
    // refuses every user, root included): the storage is named, not the archive.
    resetVault();
    const fs::path vault = vaultDirectory();
    fs::remove_all(vault);
    // A regular file where the vault folder belongs keeps the vault from being created.
    std::ofstream(vault) << "not a folder";
    openAnswer = {wide(archive), wide(archive)};
    store.importPlaylistFiles(
        {}, [&](int32_t n) { count = n; }, messages.callback());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(messages.texts.back(), L"Unable to access playlist storage");
    // A bad archive among them changes nothing: the storage fault is what the user can mend.
    std::ofstream(folder / "bad.vplist") << std::string(200, '\xAB');
    openAnswer = {wide(folder / "bad.vplist"), wide(archive)};
    store.importPlaylistFiles(
        {}, [&](int32_t n) { count = n; }, messages.callback());
    EXPECT_EQ(messages.texts.back(), L"Unable to access playlist storage");
    // With no valid archive, the archive fault is what gets reported.
    openAnswer = {wide(folder / "bad.vplist")};
    store.importPlaylistFiles(
        {}, [&](int32_t n) { count = n; }, messages.callback());
    EXPECT_EQ(messages.texts.back(), L"Not a valid playlist (.vplist) file");
    // Removes that file so later tests can create the vault folder.
    fs::remove(vault);
}

TEST_F(SavedPlaylists, AddFilesDialog) {
    touch(media / "x.wmv");
    touch(media / "notes.txt");
    touch(media / "sub" / "y.mp4");
    std::vector<PlaylistItem> result;
    int results = 0;
    auto onResult = [&](const std::vector<PlaylistItem>& added) {
        result = added;
        ++results;
    };
    // notes.txt is dropped, leaving one item. With true and the media folder as the answer, x.wmv
    // and sub/y.mp4 are added. An empty answer still calls onResult with an empty list, so all
    // three calls reach it.
    openAnswer = {wide(media / "x.wmv"), wide(media / "notes.txt")};
    store.addFilesWithDialog(false, {}, onResult);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(openRequests.back(), L"Select Video Files or Folders");
    openAnswer = {wide(media)};
    store.addFilesWithDialog(true, {}, onResult);
    EXPECT_EQ(result.size(), 2u);
    openAnswer.clear();
    store.addFilesWithDialog(false, {}, onResult);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(results, 3);
}
