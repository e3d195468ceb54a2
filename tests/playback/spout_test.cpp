#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/debug_log.h"
#include "core/folders.h"
#include "platform/shm.h"
#include "playback/spout_receiver.h"
#include "playback/spout_sender.h"
#include "tests/support/process.h"

namespace {

using namespace std::chrono_literals;
using platform::shm::Mapping;
using platform::shm::Semaphore;
using spout::PixelFormat;

const std::string& testPrefix() {
    static const std::string prefix = "spout-test-" + std::to_string(getpid());
    return prefix;
}

// Every test runs on its own private records, removed afterwards.
class Spout : public ::testing::Test {
protected:
    void SetUp() override { platform::shm::setObjectNamePrefix(testPrefix()); }
    void TearDown() override {
        Mapping::unlink(spout::kNamesRecord);
        Mapping::unlink(spout::kActiveRecord);
        Semaphore::unlink(spout::kNamesMutex);
        Semaphore::unlink(spout::kActiveMutex);
    }

    // The raw bytes of a record.
    static std::vector<uint8_t> record(const std::string& name, size_t size) {
        const auto mapping = Mapping::open(name, size);
        if (!mapping)
            return {};
        const auto view = mapping->map();
        return {view.bytes().begin(), view.bytes().end()};
    }
    static std::string slot(const std::vector<uint8_t>& names, size_t i) {
        if (names.size() < spout::kNamesBytes)
            return "<no list>";
        return std::string(spout::slotText(
            std::span(names).subspan(i * spout::kNameSlotBytes, spout::kNameSlotBytes)));
    }
    static SpoutSender::FrameFill fillWith(uint8_t value) {
        return [value](std::span<uint8_t> pixels) {
            std::fill(pixels.begin(), pixels.end(), value);
            return true;
        };
    }
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

TEST_F(Spout, RecordsByteByByte) {
    SpoutSender sender(20ms);
    ASSERT_TRUE(sender.init("velvo-test"));
    sender.setEnabled(true);
    // Nothing is published before the first frame.
    EXPECT_TRUE(record(spout::kNamesRecord, spout::kNamesBytes).empty());
    ASSERT_TRUE(sender.sendFrame(4, 2, PixelFormat::Rgba16Float, fillWith(7)));

    const std::vector<uint8_t> info = record("velvo-test", spout::kInfoBytes);
    ASSERT_EQ(info.size(), 280u);
    const uint32_t handle = le32(info, 0);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(le32(info, 4), 4u);
    EXPECT_EQ(le32(info, 8), 2u);
    EXPECT_EQ(le32(info, 12), 10u);
    EXPECT_EQ(le32(info, 16), 0u);
    const std::string description = "kirun velvo player 120Hz VFI Output";
    EXPECT_EQ(std::string(info.begin() + 20, info.begin() + 20 + 35), description);
    EXPECT_TRUE(std::all_of(info.begin() + 55, info.end(), [](uint8_t b) { return b == 0; }));

    const std::vector<uint8_t> names = record(spout::kNamesRecord, spout::kNamesBytes);
    EXPECT_EQ(slot(names, 0), "velvo-test");
    EXPECT_TRUE(std::all_of(names.begin() + 10, names.end(), [](uint8_t b) { return b == 0; }));
    const std::vector<uint8_t> active = record(spout::kActiveRecord, spout::kActiveBytes);
    EXPECT_EQ(std::string(active.begin(), active.begin() + 11), std::string("velvo-test\0", 11));

    const SpoutReceiver receiver(20ms);
    EXPECT_TRUE(receiver.waitForFrame("velvo-test", 0ms));
    EXPECT_FALSE(receiver.waitForFrame("velvo-test", 0ms));  // auto-reset: one signal
    const auto frame = receiver.readFrame("velvo-test");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixels, std::vector<uint8_t>(4 * 2 * 8, 7));

    // A new size makes a new frame with a new handle; the name stays listed once.
    ASSERT_TRUE(sender.sendFrame(3, 3, PixelFormat::Bgra8, fillWith(9)));
    const auto resized = receiver.readFrame("velvo-test");
    ASSERT_TRUE(resized);
    EXPECT_NE(resized->info.shareHandle, handle);
    EXPECT_EQ(resized->info.format, 87u);
    EXPECT_EQ(resized->pixels, std::vector<uint8_t>(3 * 3 * 4, 9));
    EXPECT_EQ(receiver.senderNames(), std::vector<std::string>{"velvo-test"});

    // Off withdraws the name and stops the copies; on lists it again at once.
    sender.setEnabled(false);
    EXPECT_EQ(receiver.senderNames(), std::vector<std::string>{});
    EXPECT_FALSE(sender.sendFrame(3, 3, PixelFormat::Bgra8, fillWith(1)));
    sender.setEnabled(true);
    EXPECT_EQ(receiver.senderNames(), std::vector<std::string>{"velvo-test"});

    // Shutting down withdraws everything of this sender.
    sender.shutdown();
    EXPECT_EQ(receiver.senderNames(), std::vector<std::string>{});
    EXPECT_FALSE(receiver.readFrame("velvo-test"));
}

TEST_F(Spout, FullNamesListAndFirstFreeSlot) {
    {
        const auto list = Mapping::create(spout::kNamesRecord, spout::kNamesBytes);
        ASSERT_TRUE(list);
        const auto view = list->map();
        for (size_t i = 0; i < spout::kNameSlots; ++i)
            spout::writeSlot(view.bytes().subspan(i * 256, 256), "other-" + std::to_string(i));
    }
    SpoutSender sender(20ms);
    ASSERT_TRUE(sender.init("late"));
    sender.setEnabled(true);
    ASSERT_TRUE(sender.sendFrame(2, 2, PixelFormat::Bgra8, fillWith(0)));
    std::vector<uint8_t> names = record(spout::kNamesRecord, spout::kNamesBytes);
    for (size_t i = 0; i < spout::kNameSlots; ++i)
        EXPECT_EQ(slot(names, i), "other-" + std::to_string(i));
    // The block is written all the same, and the sender is the active one.
    EXPECT_EQ(SpoutReceiver(20ms).activeSender(), "late");

    // Two slots free up: the first one is taken, once.
    {
        const auto view = Mapping::open(spout::kNamesRecord, spout::kNamesBytes)->map();
        view.bytes()[40 * 256] = 0;
        view.bytes()[17 * 256] = 0;
    }
    sender.setEnabled(false);
    sender.setEnabled(true);
    sender.setEnabled(false);  // removes only the first slot holding the name
    sender.setEnabled(true);
    names = record(spout::kNamesRecord, spout::kNamesBytes);
    EXPECT_EQ(slot(names, 17), "late");
    EXPECT_EQ(slot(names, 40), "");
    sender.shutdown();
}

TEST_F(Spout, HeldMutexSkipsTheStepInTime) {
    auto held = Semaphore::create(spout::kNamesMutex, 1);
    ASSERT_TRUE(held && held->wait(0ms));
    SpoutSender sender(20ms);
    ASSERT_TRUE(sender.init("patient"));
    sender.setEnabled(true);
    // The names list is skipped; the block, guarded by its own mutex, is not.
    ASSERT_TRUE(sender.sendFrame(2, 2, PixelFormat::Bgra8, fillWith(3)));
    EXPECT_EQ(slot(record(spout::kNamesRecord, spout::kNamesBytes), 0), "");
    const SpoutReceiver receiver(20ms);
    EXPECT_FALSE(receiver.senderNames());  // the receiver gives up in time as well
    ASSERT_TRUE(receiver.senderInfo("patient"));
    EXPECT_EQ(receiver.senderInfo("patient")->width, 2u);

    // Retried only at the next enable.
    held->post();
    ASSERT_TRUE(sender.sendFrame(2, 2, PixelFormat::Bgra8, fillWith(3)));
    EXPECT_EQ(receiver.senderNames(), std::vector<std::string>{});
    sender.setEnabled(false);
    sender.setEnabled(true);
    EXPECT_EQ(receiver.senderNames(), std::vector<std::string>{"patient"});
    sender.shutdown();
}

TEST_F(Spout, LongNamesAreCutOnceForEveryRecord) {
    // 250 ASCII bytes and then three-byte characters: the cut falls before a character.
    std::string name(250, 'n');
    for (int i = 0; i < 10; ++i)
        name += "\xE2\x82\xAC";
    const std::string cut = spout::truncatedSenderName(name);
    EXPECT_EQ(cut.size(), 253u);
    EXPECT_EQ(spout::truncatedSenderName(std::string("ab\0cd", 5)), "ab");

    SpoutSender sender(20ms);
    ASSERT_TRUE(sender.init(name));
    EXPECT_EQ(sender.name(), cut);
    sender.setEnabled(true);
    ASSERT_TRUE(sender.sendFrame(2, 1, PixelFormat::Bgra8, fillWith(5)));
    // A receiver finds the block and the frame under the listed name.
    const SpoutReceiver receiver(20ms);
    const auto names = receiver.senderNames();
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 1u);
    EXPECT_EQ(names->front(), cut);
    EXPECT_EQ(receiver.activeSender(), cut);
    ASSERT_TRUE(receiver.readFrame(names->front()));
    EXPECT_TRUE(receiver.waitForFrame(names->front(), 0ms));
    sender.shutdown();
}

TEST_F(Spout, ReservedNamesAreRefused) {
    for (const char* reserved :
         {spout::kNamesRecord, spout::kActiveRecord, spout::kNamesMutex, spout::kActiveMutex}) {
        SpoutSender sender(20ms);
        EXPECT_FALSE(sender.init(reserved)) << reserved;
        sender.setEnabled(true);
        EXPECT_FALSE(sender.sendFrame(2, 2, PixelFormat::Bgra8, fillWith(1))) << reserved;
    }
    // The lists were never touched.
    EXPECT_TRUE(record(spout::kNamesRecord, 1).empty());
    EXPECT_TRUE(record(spout::kActiveRecord, 1).empty());
}

TEST_F(Spout, SmallerRecordsAreRefusedNotTouched) {
    // Another program of ours made the list and a block too small.
    const auto smallList = Mapping::create(spout::kNamesRecord, 100);
    ASSERT_TRUE(smallList);
    SpoutSender sender(20ms);
    ASSERT_TRUE(sender.init("cramped"));
    const auto smallInfo = Mapping::create("cramped", 16);
    ASSERT_TRUE(smallInfo);
    sender.setEnabled(true);
    // The frame goes out; the records that do not fit are left alone.
    EXPECT_TRUE(sender.sendFrame(2, 2, PixelFormat::Bgra8, fillWith(1)));
    const SpoutReceiver receiver(20ms);
    EXPECT_FALSE(receiver.senderNames());
    EXPECT_FALSE(receiver.senderInfo("cramped"));
    EXPECT_EQ(smallList->size(), 100u);
    sender.shutdown();
    Mapping::unlink("cramped");

    // A frame object smaller than its block says is not read.
    SpoutSender other(20ms);
    ASSERT_TRUE(other.init("shrunk"));
    other.setEnabled(true);
    ASSERT_TRUE(other.sendFrame(8, 8, PixelFormat::Bgra8, fillWith(2)));
    Mapping::unlink("shrunk", spout::kTextureKind);
    ASSERT_TRUE(Mapping::create("shrunk", 16, spout::kTextureKind));
    EXPECT_FALSE(receiver.readFrame("shrunk"));
    Mapping::unlink("shrunk", spout::kTextureKind);
    other.shutdown();
}

// An object planted under one of the protocol's names before the sender starts, the way
// another local user could: made open to everyone, and handed to that user when we may.
struct Planted {
    std::string record;
    const char* kind;  // mapping kind, or nullptr for a semaphore
    unsigned count;    // semaphores
    size_t size;       // mappings
    bool otherUser;
};

std::string plantedPath(const Planted& p) {
    const std::string name = p.kind ? platform::shm::posixObjectName(p.record, p.kind)
                                    : platform::shm::posixObjectName(p.record);
    return p.kind ? "/dev/shm" + name : "/dev/shm/sem." + name.substr(1);
}

bool plant(const Planted& p, mode_t mode) {
    if (p.kind) {
        const std::string name = platform::shm::posixObjectName(p.record, p.kind);
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(p.size)) != 0)
            return false;
        close(fd);
    } else {
        sem_t* sem = sem_open(platform::shm::posixObjectName(p.record).c_str(), O_CREAT | O_EXCL,
                              mode, p.count);
        if (sem == SEM_FAILED)
            return false;
        sem_close(sem);
    }
    const std::string path = plantedPath(p);
    return chmod(path.c_str(), mode) == 0 &&
           (!p.otherUser || chown(path.c_str(), 65534, 65534) == 0);
}

// The planted object's bytes (mapping) or count (semaphore), read past every check.
std::vector<uint8_t> plantedState(const Planted& p) {
    const int fd = ::open(plantedPath(p).c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    struct stat st {};
    fstat(fd, &st);
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    if (!bytes.empty() && pread(fd, bytes.data(), bytes.size(), 0) < 0)
        bytes.clear();
    close(fd);
    return bytes;
}

std::string debugLogText() {
    std::ifstream in(pathFromWide(debugLogFilePath()), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(Spout, ObjectsThatAreNotOursTurnSharingOff) {
    const bool root = geteuid() == 0;
    struct Case {
        Planted planted;
        mode_t mode;
        bool shares;  // ours are removed at start or made user-only; others' refused
        const char* logged = nullptr;
    };
    const std::string name = "victim";
    const Case cases[] = {
        {{spout::kNamesRecord, "", 0, spout::kNamesBytes, true}, 0666, false},
        {{spout::kNamesMutex, nullptr, 1, 0, true}, 0666, false},
        {{spout::kActiveRecord, "", 0, spout::kActiveBytes, true}, 0666, false},
        {{spout::kActiveMutex, nullptr, 1, 0, true}, 0600, false},
        // The shared lists of ours, left open to others by an earlier run.
        {{spout::kNamesRecord, "", 0, spout::kNamesBytes, false},
         0644,
         true,
         "\"SpoutSenderNames\" of ours was open to other users (mode 0644): made user-only"},
        {{spout::kActiveMutex, nullptr, 1, 0, false},
         0666,
         true,
         "\"ActiveSenderName_mutex\" of ours was open to other users (mode 0666): made "
         "user-only"},
        {{name, "", 0, spout::kInfoBytes, true}, 0666, false},
        {{name + "_mutex", nullptr, 1, 0, true}, 0666, false},
        {{name + "_Frame", nullptr, 0, 0, true}, 0666, false},
        {{name, spout::kTextureKind, 0, 4 * 4 * 4, true}, 0666, false},
        // Ours, left by an earlier run: the block open to others, the mutex still held.
        {{name, "", 0, spout::kInfoBytes, false}, 0666, true},
        {{name + "_mutex", nullptr, 0, 0, false}, 0600, true},
        {{name + "_Frame", nullptr, 0, 0, false}, 0644, true},
        {{name, spout::kTextureKind, 0, 16, false}, 0600, true},
    };
    for (const Case& c : cases) {
        const Planted& p = c.planted;
        SCOPED_TRACE(p.record + (p.kind && *p.kind ? std::string(" ") + p.kind : "") +
                     (p.otherUser ? " of another user" : " of ours"));
        if (p.otherUser && !root)
            continue;  // handing an object to another user takes root
        ASSERT_TRUE(plant(p, c.mode));
        const std::vector<uint8_t> before = plantedState(p);
        const std::string logBefore = debugLogText();
        {
            SpoutSender sender(20ms);
            ASSERT_TRUE(sender.init(name));
            sender.setEnabled(true);
            EXPECT_EQ(sender.sendFrame(4, 4, PixelFormat::Bgra8, fillWith(0xAB)), c.shares);
            EXPECT_EQ(sender.enabled(), c.shares);
            const SpoutReceiver receiver(20ms);
            EXPECT_EQ(receiver.readFrame(name).has_value(), c.shares);
            if (!c.shares) {
                // Never written, and nothing of ours left published.
                EXPECT_EQ(plantedState(p), before);
                const auto names = receiver.senderNames();
                EXPECT_TRUE(!names || names->empty());
                EXPECT_FALSE(Mapping::open(name, 1, spout::kTextureKind));
            } else {
                EXPECT_EQ(modeOf(plantedPath(p)) & 077, 0u);
            }
            sender.shutdown();
        }
        if (c.logged) {
            const std::string log = debugLogText();
            EXPECT_NE(log.find(c.logged, logBefore.size()), std::string::npos) << log;
        }
        const std::string posix = p.kind ? platform::shm::posixObjectName(p.record, p.kind)
                                         : platform::shm::posixObjectName(p.record);
        p.kind ? shm_unlink(posix.c_str()) : sem_unlink(posix.c_str());
        TearDown();
    }
}

TEST_F(Spout, FullSlotsReadBackAs255Bytes) {
    std::vector<uint8_t> slot(spout::kNameSlotBytes, 'x');
    EXPECT_EQ(spout::slotText(slot).size(), 255u);
    std::array<uint8_t, spout::kInfoBytes> block{};
    std::fill(block.begin() + 20, block.begin() + 276, 'd');
    EXPECT_EQ(spout::readSenderInfo(block).description, std::string(255, 'd'));
    // Through the shared list as well.
    {
        const auto list = Mapping::create(spout::kNamesRecord, spout::kNamesBytes);
        ASSERT_TRUE(list);
        const auto view = list->map();
        std::fill(view.bytes().begin(), view.bytes().begin() + 256, 'n');
        ASSERT_TRUE(Semaphore::create(spout::kNamesMutex, 1));
    }
    const auto names = SpoutReceiver(20ms).senderNames();
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 1u);
    EXPECT_EQ(names->front(), std::string(255, 'n'));
}

TEST_F(Spout, SecondProcessReceivesTheFrames) {
    SpoutSender sender(100ms);
    ASSERT_TRUE(sender.init("to-another-process"));
    sender.setEnabled(true);
    ASSERT_TRUE(sender.sendFrame(16, 8, PixelFormat::Rgba16Float, fillWith(0)));
    const pid_t child = test_support::spawnProcess(
        {"spout_receive", "--prefix", testPrefix(), "--frames", "3", "--timeout-ms", "20000"}, {},
        SPOUT_RECEIVE_PROGRAM);
    ASSERT_GT(child, 0);
    // Send until the receiver has had its frames and ended.
    int status = 0;
    uint8_t value = 1;
    while (waitpid(child, &status, WNOHANG) == 0) {
        sender.sendFrame(16, 8, PixelFormat::Rgba16Float, fillWith(value++));
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    sender.shutdown();
}

}  // namespace
