// A window another program destroys (xdotool windowclose does XDestroyWindow)
// must end like a user's close: the handler sees WM_CLOSE.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/window.h"

namespace {

using namespace platform;

// Our top-level windows, found as another client finds them: by _NET_WM_PID.
std::vector<xcb_window_t> windowsOfThisProcess(xcb_connection_t* c) {
    std::vector<xcb_window_t> found;
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(name), name), nullptr);
    if (!atom)
        return found;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_property_reply_t* pid = xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], atom->atom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            if (pid && xcb_get_property_value_length(pid) == 4 &&
                *static_cast<uint32_t*>(xcb_get_property_value(pid)) ==
                    static_cast<uint32_t>(::getpid()))
                found.push_back(children[i]);
            std::free(pid);
        }
        std::free(tree);
    }
    std::free(atom);
    return found;
}

TEST(WindowDestroyedElsewhere, EndsWithAClose) {
    int argc = 1;
    char arg0[] = "window_destroy_test";
    char* argv[] = {arg0, nullptr};
    GuiApplication app(argc, argv);
    Window window;
    ASSERT_TRUE(window.create(L"destroy test", 0, 0, 320, 240));
    bool closed = false;
    MessageDispatcher::instance().setHandler(
        [&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
            if (message == WM_CLOSE)
                closed = true;
            return 0;
        });
    window.show();
    auto pumpFor = [](double seconds, const auto& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end)
            (void)MessageDispatcher::instance().pumpEvents(false);
    };
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    std::vector<xcb_window_t> ours;
    pumpFor(20.0, [&] { return !(ours = windowsOfThisProcess(other)).empty(); });
    ASSERT_FALSE(ours.empty());
    for (xcb_window_t w : ours)
        xcb_destroy_window(other, w);
    xcb_flush(other);
    pumpFor(20.0, [&] { return closed; });
    EXPECT_TRUE(closed);
    xcb_disconnect(other);
    MessageDispatcher::instance().setHandler({});
    window.destroy();
}

}  // namespace
