// The play queue: which files are videos, items and labels, adding files and
// folders and typed links, the current item through next, previous, select,
// move and remove, and the probe job's results.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/folders.h"
#include "core/text_utils.h"
#include "playlist/playlist_store.h"
#include "tests/playlist/playlist_test_support.h"
#include "tests/support/hooks/playlist_store_access.h"

namespace fs = std::filesystem;
using namespace playlist_test;

namespace {

// A store with a probe that answers 1920x1080 at 25 without opening anything.
struct TestStore {
    // Every test builds its own TestStore, so the queue, the probe function and the change counter
    // start fresh for each row of a table.
    PlaylistStore store;
    // Counts onChanged callbacks; tests check it as exactly 0, 1 or 2, or only as greater than 0.
    int changes = 0;
    TestStore() {
        store.setOnChanged([this] { ++changes; });
        // The fixed probe gives every queued file 1920x1080 at 25, so after fill each item already
        // carries a full result that later updates are compared against.
        store.setProbeFunction([](const std::wstring&, int& w, int& h, double& fps) {
            w = 1920;
            h = 1080;
            fps = 25;
            return true;
        });
    }
    // Waits for any probe job still running before the store and the counter its callback writes
    // are destroyed.
    ~TestStore() { PlaylistStoreTestAccess::waitForProbeJobs(store); }
    // Queues `n` files named 0.mp4, 1.mp4, ...; the change count starts at 0 afterwards.
    void fill(int n, std::optional<int32_t> current = std::nullopt) {
        // scratchFolder numbers its folders, so each fill writes into a new, empty folder even
        // when a test calls it more than once.
        const fs::path folder = scratchFolder("queue");
        std::vector<std::wstring> paths;
        for (int i = 0; i < n; ++i) {
            // The file must exist: addPaths drops missing paths, as the folder-walk test shows
            // with missing.mp4.
            touch(folder / (std::to_string(i) + ".mp4"));
            paths.push_back(wide(folder / (std::to_string(i) + ".mp4")));
        }
        // Each item's title is its file name without the extension, so item i has title L"i" and
        // the tables can name items by index.
        store.addPaths(paths);
        // A probe result raises its own change; waiting here makes it land before the reset below
        // rather than during the test.
        PlaylistStoreTestAccess::waitForProbeJobs(store);
        // Selecting also notifies, and the reset below clears that change too.
        if (current)
            store.select(*current);
        changes = 0;
    }
    // Titles in queue order, for checking how move and remove reorder items.
    std::vector<std::wstring> titles() const {
        std::vector<std::wstring> out;
        for (const PlaylistItem& item : store.getItems())
            out.push_back(item.title);
        return out;
    }
};

}  // namespace

namespace {

// A probe that waits until the test lets it go.
struct Gate {
    // Guards open and entered, which the probe thread and the test thread both read and write.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    int entered = 0;
    // Lets every probe that is waiting, and any later one, finish at once.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    // Each returned probe adds one to entered, wakes waitEntered, then blocks until release. Width
    // is height times 16 over 9 in integer math: 720 gives 1280, 480 gives 853. The lambda
    // captures this, so the Gate must outlive every job that runs it.
    MediaProbeFunction probe(int height) {
        return [this, height](const std::wstring&, int& w, int& h, double& fps) {
            std::unique_lock lock(mutex);
            ++entered;
            cv.notify_all();
            cv.wait(lock, [this] { return open; });
            w = height * 16 / 9;
            h = height;
            fps = 0;  // a rate outside 1..240 comes back as 0
            return true;
        };
    }
    // Returns once at least one probe has started, so the test knows a job is blocked inside a
    // file before it changes the queue.
    void waitEntered() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return entered > 0; });
    }
};

// Queues a folder holding a.mp4 and b.mp4 behind `gate`'s probe of `height` and waits until
// the probe job is inside a.mp4. Returns the folder.
fs::path queueTwoBehindGate(TestStore& t, Gate& gate, int height, const std::string& name) {
    // The gate's probe must be set before addPaths, because the job that addPaths starts uses it.
    t.store.setProbeFunction(gate.probe(height));
    const fs::path folder = scratchFolder(name);
    touch(folder / "a.mp4");
    touch(folder / "b.mp4");
    // Passing the folder makes addPaths walk it; a.mp4 comes first, so the job blocks there while
    // b.mp4 waits.
    t.store.addPaths({wide(folder)});
    gate.waitEntered();
    return folder;
}

}  // namespace

// isSupportedVideoExtension takes a bare extension with or without the dot and ignores case;
// isVideoFile takes a path and needs a name before the extension. Only the last extension counts:
// a.b.m2ts is a video, a.mp4.part is not, and a name that is just .mp4 or has no dot at all is
// not.
TEST(PlaylistItems, VideoExtensions) {
    struct Case {
        const wchar_t* input;
        bool extension;
        bool file;
    };
    const Case cases[] = {
        {L"mp4", true, false},         {L".MKV", true, false},           {L"", false, false},
        {L".txt", false, false},       {L"/v/MOVIE.MKV", false, true},   {L"/v/.mp4", false, false},
        {L"/v/a.b.m2ts", false, true}, {L"/v/a.mp4.part", false, false}, {L"/v/..", false, false},
        {L"/v/clip.FLV", false, true}, {L"/v/clip.wmv", false, true},    {L"/v/mp4", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSupportedVideoExtension(c.input), c.extension) << wideToUtf8(c.input);
        EXPECT_EQ(isVideoFile(c.input), c.file) << wideToUtf8(c.input);
    }
}

// The label is the height with p, plus the frame rate rounded to a whole number: 23.976 gives
// 24Fps and 29.97 gives 30Fps, while in the table a rate of 0 or 1.0 adds nothing. Without a
// height it is FILE or STREAM, and a non-empty override wins over everything, even a negative
// height.
TEST(PlaylistItems, LabelsIdsAndKeys) {
    struct Case {
        int height;
        double fps;
        bool stream;
        const wchar_t* overrideLabel;
        const wchar_t* label;
    };
    const Case cases[] = {{1080, 23.976, false, L"", L"1080p 24Fps"},
                          {1080, 29.97, false, L"", L"1080p 30Fps"},
                          {720, 0, false, L"", L"720p"},
                          {480, 1.0, false, L"", L"480p"},
                          {0, 60, false, L"", L"FILE"},
                          {0, 0, true, L"", L"STREAM"},
                          {0, 0, true, L"LIVE", L"LIVE"},
                          {-1, 0, false, L"X", L"X"}};
    for (const Case& c : cases) {
        PlaylistItem item;
        item.height = c.height;
        item.fps = c.fps;
        item.isStream = c.stream;
        item.labelOverride = c.overrideLabel;
        EXPECT_EQ(item.displayLabel(), c.label);
    }
    // generateUuidString can fail, hence the optional; its id must pass isPlaylistId, and a second
    // call must give a different id.
    const auto id = generateUuidString();
    ASSERT_TRUE(id);
    EXPECT_TRUE(isPlaylistId(*id));
    EXPECT_NE(*id, L"00000000-0000-0000-0000-000000000000");
    EXPECT_NE(*generateUuidString(), *id);

    // The title drops only the last extension, so Trip.2024.mkv keeps its inner dot; a name that
    // starts with a dot keeps the whole name.
    const auto item = makePlaylistItem(L"/videos/Trip.2024.mkv");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, L"Trip.2024");
    EXPECT_EQ(makePlaylistItem(L"/videos/.hidden")->title, L".hidden");
    // Keys resolve dot segments but keep letter case: different names are different files.
    EXPECT_EQ(pathKey(L"/tmp/./a/../b.mp4"), L"/tmp/b.mp4");
    EXPECT_NE(pathKey(L"/tmp/A.mp4"), pathKey(L"/tmp/a.mp4"));
}

// Each row gives the queue size, the current index, the operation and its argument, the index of
// the returned item, the current index after, and whether a change was reported. With no current
// item, next and previous both start at 0; next at index 2 returns nothing and stays unless it
// wraps to 0; previous from 0 goes to 2. Selecting 3 or -1 returns nothing and keeps the current
// item.
TEST(PlaylistQueue, NextPreviousAndSelect) {
    enum class Op { Next, NextWrap, Previous, Select };
    struct Case {
        int count;
        std::optional<int32_t> current;
        Op op;
        int arg;
        std::optional<int32_t> result;  // index of the returned item
        std::optional<int32_t> after;
        bool notified;
    };
    const Case cases[] = {
        {0, std::nullopt, Op::Next, 0, std::nullopt, std::nullopt, false},
        {0, std::nullopt, Op::Previous, 0, std::nullopt, std::nullopt, false},
        {3, std::nullopt, Op::Next, 0, 0, 0, true},
        {3, std::nullopt, Op::NextWrap, 0, 0, 0, true},
        {3, std::nullopt, Op::Previous, 0, 0, 0, true},
        {3, 0, Op::Next, 0, 1, 1, true},
        {3, 2, Op::Next, 0, std::nullopt, 2, false},
        {3, 2, Op::NextWrap, 0, 0, 0, true},
        {3, 0, Op::Previous, 0, 2, 2, true},
        {3, 2, Op::Previous, 0, 1, 1, true},
        {3, 1, Op::Select, 1, 1, 1, true},  // already current still notifies
        {3, 1, Op::Select, 3, std::nullopt, 1, false},
        {3, 1, Op::Select, -1, std::nullopt, 1, false},
    };
    for (const Case& c : cases) {
        // A new store per row, so no change count or current index carries over from the row
        // before.
        TestStore t;
        t.fill(c.count, c.current);
        std::optional<PlaylistItem> got;
        switch (c.op) {
            case Op::Next:
                got = t.store.next(false);
                break;
            case Op::NextWrap:
                got = t.store.next(true);
                break;
            case Op::Previous:
                got = t.store.previous();
                break;
            case Op::Select:
                got = t.store.select(c.arg);
                break;
        }
        const std::string what = "case with " + std::to_string(c.count) + " items, op " +
                                 std::to_string(static_cast<int>(c.op));
        ASSERT_EQ(got.has_value(), c.result.has_value()) << what;
        if (got) {
            // fill names file i as i.mp4, so the returned item's title is the expected index as
            // text.
            EXPECT_EQ(got->title, std::to_wstring(*c.result)) << what;
        }
        EXPECT_EQ(t.store.getCurrentIndex(), c.after) << what;
        EXPECT_EQ(t.changes > 0, c.notified) << what;
    }
}

// moveItem(a, b) takes the item at a out and puts it at b, and the current index follows that
// item: with current 2, moving 3 to 1 shifts item 2 to index 3. Removing the current item clears
// the current index, removing one before it lowers it by one, and removing one after leaves it.
// Moving onto itself or using an index outside 0..3 changes nothing and reports nothing.
TEST(PlaylistQueue, MoveAndRemoveKeepTheCurrentItem) {
    enum class Op { Move, Remove };
    struct Case {
        Op op;
        int a, b;
        std::optional<int32_t> current;
        std::vector<std::wstring> order;
        std::optional<int32_t> after;
        bool notified;
    };
    const Case cases[] = {
        {Op::Move, 0, 3, 0, {L"1", L"2", L"3", L"0"}, 3, true},
        {Op::Move, 3, 1, 2, {L"0", L"3", L"1", L"2"}, 3, true},
        {Op::Move, 1, 1, 1, {L"0", L"1", L"2", L"3"}, 1, false},
        {Op::Move, 0, 4, 1, {L"0", L"1", L"2", L"3"}, 1, false},
        {Op::Move, -1, 0, std::nullopt, {L"0", L"1", L"2", L"3"}, std::nullopt, false},
        {Op::Remove, 1, 0, 1, {L"0", L"2", L"3"}, std::nullopt, true},
        {Op::Remove, 0, 0, 2, {L"1", L"2", L"3"}, 1, true},
        {Op::Remove, 3, 0, 2, {L"0", L"1", L"2"}, 2, true},
        {Op::Remove, 4, 0, 2, {L"0", L"1", L"2", L"3"}, 2, false},
    };
    for (const Case& c : cases) {
        TestStore t;
        t.fill(4, c.current);
        if (c.op == Op::Move)
            t.store.moveItem(c.a, c.b);
        else
            t.store.removeItem(c.a);
        EXPECT_EQ(t.titles(), c.order) << c.a << "," << c.b;
        EXPECT_EQ(t.store.getCurrentIndex(), c.after) << c.a << "," << c.b;
        EXPECT_EQ(t.changes > 0, c.notified) << c.a << "," << c.b;
    }
}

TEST(PlaylistQueue, AddPathsWalksFoldersInNaturalOrder) {
    TestStore t;
    Gate gate;  // the probe's results wait until the queue was checked
    // Set before addPaths, so the job starts and then blocks, and the queue can be checked before
    // any result arrives.
    t.store.setProbeFunction(gate.probe(1080));
    const fs::path folder = scratchFolder("walk");
    for (const char* name : {"clip10.mp4", "clip2.mp4", "sub/b.mkv", "sub/deeper/a.MOV", ".mp4",
                             "MOVIE.MKV", "notes.txt", "clip1.mp4.part"})
        touch(folder / name);
    const fs::path outside = scratchFolder("outside");
    touch(outside / "linked.mp4");
    // The link leads to a folder outside the walked one; linked.mp4 is absent from the result, so
    // the walk does not enter this link.
    fs::create_directory_symlink(outside, folder / "link");

    // The folder is walked first, then clip2.mp4 is added again as its own item, and missing.mp4
    // is dropped.
    const auto added =
        t.store.addPaths({wide(folder), wide(folder / "clip2.mp4"), wide(folder / "missing.mp4")});
    std::vector<std::wstring> names;
    for (const PlaylistItem& item : added)
        names.push_back(lastPathComponent(item.path));
    // Natural order puts clip2 before clip10 and MOVIE.MKV after both; a folder's own files come
    // before those of its subfolders, sub before sub/deeper. .mp4, notes.txt and clip1.mp4.part
    // are not videos.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"clip2.mp4", L"clip10.mp4", L"MOVIE.MKV", L"b.mkv",
                                                L"a.MOV", L"clip2.mp4"}));
    // The same file added twice gets two items with different ids.
    EXPECT_NE(added[0].id, added[5].id);
    EXPECT_EQ(t.store.getItems(), added);
    EXPECT_FALSE(t.store.getCurrentIndex());
    // The whole add reports one change and selects nothing.
    EXPECT_EQ(t.changes, 1);

    gate.release();
    PlaylistStoreTestAccess::waitForProbeJobs(t.store);
    EXPECT_EQ(t.changes, 2);  // one more for all the probe's results
    for (const PlaylistItem& item : t.store.getItems())
        EXPECT_EQ(item.displayLabel(), L"1080p");

    t.changes = 0;
    // Neither path yields a video, so nothing is added and nothing is reported.
    EXPECT_TRUE(t.store.addPaths({wide(folder / "notes.txt"), wide(folder / "none")}).empty());
    EXPECT_EQ(t.changes, 0);
}

TEST(PlaylistQueue, AddFromText) {
    const fs::path folder = scratchFolder("links");
    touch(folder / "a.mp4");
    touch(folder / "inner" / "b.mkv");
    const std::wstring file = wide(folder / "a.mp4");
    struct Case {
        std::wstring text;
        bool added;
        const wchar_t* message;
        const wchar_t* addedName;
    };
    const Case cases[] = {
        {L"   ", false, L"Please enter a URL.", nullptr},
        {L"  file://" + file + L"  ", true, L"Added local video.", L"a.mp4"},
        {L" " + file, true, L"Added local video.", L"a.mp4"},
        {L"file://server/share/a.mp4", false, L"Unsupported local media format.", nullptr},
        {L"FILE://" + file, false, L"Please enter a valid web URL (http/https).", nullptr},
        {L"https://example.com/watch?v=1", false, L"Web streams are available in kirun player+",
         nullptr},
        {L"ftp://example.com/a.mp4", false, L"Please enter a valid web URL (http/https).", nullptr},
        {L"a.mp4", false, L"Please enter a valid web URL (http/https).", nullptr},
        {wide(folder / "inner"), true, L"Added local video.", L"b.mkv"},
        {L"$(touch /tmp/x).mp4", false, L"Please enter a valid web URL (http/https).", nullptr},
    };
    // Each row checks that the callback runs exactly once, agreeing with the returned item, and
    // carries the message for that text.
    for (const Case& c : cases) {
        TestStore t;
        int calls = 0;
        std::wstring message;
        const auto item = t.store.addFromText(
            c.text, [&](const std::optional<PlaylistItem>& got, const std::wstring& text) {
                ++calls;
                message = text;
                EXPECT_EQ(got.has_value(), c.added);
            });
        EXPECT_EQ(calls, 1) << wideToUtf8(c.text);
        EXPECT_EQ(message, c.message) << wideToUtf8(c.text);
        ASSERT_EQ(item.has_value(), c.added) << wideToUtf8(c.text);
        if (item) {
            EXPECT_EQ(lastPathComponent(item->path), c.addedName);
        }
    }
}

TEST(PlaylistQueue, UpdateMediaInfoAndSelectByPath) {
    TestStore t;
    t.fill(2);
    const std::wstring path = t.store.getItems()[1].path;
    t.store.updateMediaInfo(path, 0, 0, 25.03);  // within 0.05 of what the probe found
    EXPECT_EQ(t.changes, 0);
    // Keeps the trailing separator, so the path below becomes folder/./name, which the store
    // matches to the same item through its path key.
    const std::wstring folder = path.substr(0, path.size() - lastPathComponent(path).size());
    t.store.updateMediaInfo(folder + L"./" + lastPathComponent(path), 1280, 720, 50);
    EXPECT_EQ(t.changes, 1);
    EXPECT_EQ(t.store.getItems()[1].displayLabel(), L"720p 50Fps");

    // Selecting by path makes item 1 current and reports one change.
    t.store.selectByPath(path);
    EXPECT_EQ(t.store.getCurrentIndex(), 1);
    EXPECT_EQ(t.changes, 2);
    t.store.selectByPath(path);  // already current: no notification
    EXPECT_EQ(t.changes, 2);
    t.store.selectByPath(toUpperWide(path));  // another name on this file system
    EXPECT_EQ(t.store.getCurrentIndex(), 1);
    EXPECT_EQ(t.changes, 2);
}

// While the first job is blocked on a.mp4 of the old queue, the queue is cleared and a new add
// starts a second job through the same gate. After release both jobs finish, but the old job's
// results are dropped.
TEST(PlaylistProbeJob, ClearedQueueDiscardsResults) {
    TestStore t;
    Gate gate;
    const fs::path folder = queueTwoBehindGate(t, gate, 720, "probe");
    t.store.clearQueue();
    t.store.addPaths({wide(folder / "a.mp4")});  // a new queue, with its own job
    t.changes = 0;
    gate.release();
    PlaylistStoreTestAccess::waitForProbeJobs(t.store);
    // Only the new job's result arrived: one change, for the one item of the new queue.
    EXPECT_EQ(t.changes, 1);
    ASSERT_EQ(t.store.getItems().size(), 1u);
    EXPECT_EQ(t.store.getItems()[0].displayLabel(), L"720p");
}

TEST(PlaylistProbeJob, RemovedItemsLoseOnlyTheirOwnResults) {
    TestStore t;
    Gate gate;
    const fs::path folder = queueTwoBehindGate(t, gate, 480, "probe_remove");
    // Removes a.mp4 while the job is inside it; b.mp4 must still get its own result.
    t.store.removeItem(0);
    gate.release();
    PlaylistStoreTestAccess::waitForProbeJobs(t.store);
    ASSERT_EQ(t.store.getItems().size(), 1u);
    EXPECT_EQ(t.store.itemCount(), 1u);
    EXPECT_EQ(t.store.getItems()[0].height, 480);
    // The gate's probe returns a rate of 0, so fps stays 0, and height 480 shows the result was
    // applied.
    EXPECT_EQ(t.store.getItems()[0].fps, 0);

    // Every result pointing at removed items: nothing changes, nothing is called.
    t.store.setProbeFunction(gate.probe(480));
    // Re-arms the gate directly; no probe is running now, since the jobs were waited for above.
    gate.open = false;
    gate.entered = 0;
    t.store.addPaths({wide(folder / "a.mp4")});
    gate.waitEntered();
    // The new a.mp4 sits at index 1 behind b.mp4; removing it leaves every result of this job
    // pointing at a removed item.
    t.store.removeItem(1);
    t.changes = 0;
    gate.release();
    PlaylistStoreTestAccess::waitForProbeJobs(t.store);
    EXPECT_EQ(t.changes, 0);
}

TEST(PlaylistProbeJob, StopAtShutDownEndsAfterTheCurrentFile) {
    TestStore t;
    Gate gate;
    queueTwoBehindGate(t, gate, 720, "probe_stop");
    const int64_t before = t.store.generation();
    // stopProbeJobs blocks while the job is stuck in the gate, so it runs on another thread.
    std::thread stopper([&] { t.store.stopProbeJobs(60000); });
    // A changed generation shows the stop has begun; releasing only then makes the job see it once
    // a.mp4 is done.
    while (t.store.generation() == before)
        std::this_thread::yield();
    gate.release();
    stopper.join();
    EXPECT_EQ(gate.entered, 1);  // b.mp4 was never probed
    // The result for a.mp4 is not applied either: every item keeps height 0.
    for (const PlaylistItem& item : t.store.getItems())
        EXPECT_EQ(item.height, 0);
}
