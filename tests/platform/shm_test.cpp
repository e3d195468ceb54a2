#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shm.h"

namespace {

using namespace std::chrono_literals;
namespace shm = platform::shm;

TEST(Shm, ObjectNames) {
    struct Case {
        std::string record, kind, name;
    };
    const Case cases[] = {
        {"SpoutSenderNames", "", "/SpoutSenderNames"},
        {"a/b c.d", "", "/a%2Fb%20c%2Ed"},
        {"sem.x", "", "/sem%2Ex"},  // never a semaphore's file name
        {"caf\xC3\xA9", "", "/caf%C3%A9"},
        {"cam", "texture", "/cam.texture"},
        {"cam.texture", "", "/cam%2Etexture"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shm::posixObjectName(c.record, c.kind), c.name) << c.record;

    // Long names are cut and end in a hash of the whole name, so two long names that share
    // their start still differ.
    const std::string a = std::string(300, 'x') + "a";
    const std::string b = std::string(300, 'x') + "b";
    EXPECT_LE(shm::posixObjectName(a).size(), 200u);
    EXPECT_NE(shm::posixObjectName(a), shm::posixObjectName(b));
    EXPECT_EQ(shm::posixObjectName(a), shm::posixObjectName(a));
}

TEST(Shm, MappingsAndSemaphores) {
    shm::setObjectNamePrefix("shm-test-" + std::to_string(getpid()));
    {
        auto made = shm::Mapping::create("block", 64);
        ASSERT_TRUE(made);
        made->map().bytes()[5] = 42;
        // Another handle sees the same bytes; a larger size than the object is refused.
        auto opened = shm::Mapping::open("block", 64);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->map().bytes()[5], 42);
        EXPECT_FALSE(shm::Mapping::open("block", 65));
        EXPECT_FALSE(shm::Mapping::create("block", 65));
        EXPECT_TRUE(shm::Mapping::create("block", 32));
        EXPECT_FALSE(shm::Mapping::open("missing", 8));
        // The same record name of another kind is another object.
        auto other = shm::Mapping::create("block", 16, "texture");
        ASSERT_TRUE(other);
        EXPECT_EQ(other->map().bytes()[5], 0);
        EXPECT_TRUE(made->fits());
        shm::Mapping::unlink("block");
        shm::Mapping::unlink("block", "texture");
        EXPECT_FALSE(shm::Mapping::open("block", 8));
        EXPECT_EQ(made->map().bytes()[5], 42);  // handles outlive the name
    }

    auto mutex = shm::Semaphore::create("lock", 1);
    ASSERT_TRUE(mutex);
    EXPECT_TRUE(mutex->wait(0ms));
    auto second = shm::Semaphore::open("lock");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->wait(20ms));  // held: the wait gives up
    mutex->post();
    EXPECT_TRUE(second->wait(0ms));
    second->post();

    // An event holds at most one signal.
    auto event = shm::Semaphore::create("event", 0);
    ASSERT_TRUE(event);
    event->signal();
    event->signal();
    EXPECT_TRUE(event->wait(0ms));
    EXPECT_FALSE(event->wait(0ms));
    shm::Semaphore::unlink("lock");
    shm::Semaphore::unlink("event");
    EXPECT_FALSE(shm::Semaphore::open("lock"));
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Shm, OnlyObjectsOfOursAreUsed) {
    shm::setObjectNamePrefix("shm-owner-test-" + std::to_string(getpid()));
    const std::string mapping = "/dev/shm" + shm::posixObjectName("record");
    const std::string semaphore = "/dev/shm/sem." + shm::posixObjectName("lock").substr(1);
    // What we make is made exclusively for us, whatever the umask.
    const mode_t oldMask = umask(0);
    ASSERT_TRUE(shm::Mapping::create("record", 16));
    ASSERT_TRUE(shm::Semaphore::create("lock", 1));
    umask(oldMask);
    EXPECT_EQ(modeOf(mapping), 0600u);
    EXPECT_EQ(modeOf(semaphore), 0600u);

    // Another user's: refused, by create and open alike. Ours but open to others (left so
    // by an earlier run): made user-only again, and the handle says what it found.
    struct Case {
        mode_t mode;
        bool otherUser;
    };
    for (const Case c : {Case{0644, false}, Case{0666, false}, Case{0640, false}, Case{0600, true},
                         Case{0666, true}}) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.otherUser ? " of another user" : " of ours"));
        if (c.otherUser && geteuid() != 0)
            continue;  // handing an object to another user takes root
        for (const std::string& path : {mapping, semaphore}) {
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
            ASSERT_EQ(chown(path.c_str(), c.otherUser ? 65534 : geteuid(), getegid()), 0);
        }
        shm::Refusal why = shm::Refusal::None;
        if (c.otherUser) {
            EXPECT_FALSE(shm::Mapping::create("record", 16, {}, &why));
            EXPECT_EQ(why, shm::Refusal::NotOurs);
            EXPECT_FALSE(shm::Mapping::open("record", 16, {}, &why));
            EXPECT_EQ(why, shm::Refusal::NotOurs);
            EXPECT_FALSE(shm::Semaphore::create("lock", 1, &why));
            EXPECT_EQ(why, shm::Refusal::NotOurs);
            EXPECT_FALSE(shm::Semaphore::open("lock", &why));
            EXPECT_EQ(why, shm::Refusal::NotOurs);
            EXPECT_EQ(modeOf(mapping), c.mode);
            EXPECT_EQ(modeOf(semaphore), c.mode);
        } else {
            const auto record = shm::Mapping::create("record", 16, {}, &why);
            ASSERT_TRUE(record);
            EXPECT_EQ(why, shm::Refusal::None);
            EXPECT_EQ(record->madeUserOnlyFrom(), c.mode);
            const auto lock = shm::Semaphore::open("lock", &why);
            ASSERT_TRUE(lock);
            EXPECT_EQ(lock->madeUserOnlyFrom(), c.mode);
            EXPECT_EQ(modeOf(mapping), 0600u);
            EXPECT_EQ(modeOf(semaphore), 0600u);
            const auto again = shm::Mapping::open("record", 16);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->madeUserOnlyFrom(), 0u);
            // The object kept its identity: what one handle writes, the other reads.
            record->map().bytes()[3] = 9;
            EXPECT_EQ(again->map().bytes()[3], 9);
        }
        // Another user's objects are never removed; ours are.
        shm::Mapping::unlink("record");
        shm::Semaphore::unlink("lock");
        EXPECT_EQ(modeOf(mapping) != 0, c.otherUser);
        EXPECT_EQ(modeOf(semaphore) != 0, c.otherUser);
        if (!c.otherUser) {
            ASSERT_TRUE(shm::Mapping::create("record", 16));
            ASSERT_TRUE(shm::Semaphore::create("lock", 1));
        }
    }
    // A symbolic link in the object's place is not followed.
    shm_unlink(shm::posixObjectName("record").c_str());
    ASSERT_EQ(symlink("/etc/hostname", mapping.c_str()), 0);
    shm::Refusal why = shm::Refusal::None;
    EXPECT_FALSE(shm::Mapping::create("record", 16, {}, &why));
    EXPECT_EQ(why, shm::Refusal::NotOurs);
    unlink(mapping.c_str());
    sem_unlink(shm::posixObjectName("lock").c_str());
    EXPECT_EQ(shm::Mapping::open("record", 1, {}, &why), nullptr);
    EXPECT_EQ(why, shm::Refusal::Missing);
}

}  // namespace
