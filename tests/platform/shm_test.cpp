#include <gtest/gtest.h>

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

}  // namespace
