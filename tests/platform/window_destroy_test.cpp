// A window another program destroys (xdotool windowclose does XDestroyWindow),
// or only the GL surface inside it, must end like a user's close: the handler
// sees WM_CLOSE, and from the moment the destruction is seen nothing draws or
// swaps into the dead window (a swap there crashes the GL driver).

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

// Every window below `window`, deepest last.
void collectDescendants(xcb_connection_t* c, xcb_window_t window, std::vector<xcb_window_t>& out) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    std::vector<xcb_window_t> own(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    for (xcb_window_t child : own) {
        out.push_back(child);
        collectDescendants(c, child, out);
    }
}

TEST(WindowDestroyedElsewhere, EndsWithACloseAndNothingDrawsIntoIt) {
    int argc = 1;
    char arg0[] = "window_destroy_test";
    char* argv[] = {arg0, nullptr};
    GuiApplication app(argc, argv);
    auto pumpFor = [](double seconds, const auto& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end)
            (void)MessageDispatcher::instance().pumpEvents(false);
    };
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);

    struct Case {
        const char* what;
        bool onlyTheSurface;
    };
    for (const Case c : {Case{"top-level window", false}, Case{"render surface only", true}}) {
        Window window;
        ASSERT_TRUE(window.create(L"destroy test", 0, 0, 320, 240)) << c.what;
        bool closed = false;
        bool drewAfterClose = false;
        MessageDispatcher::instance().setHandler(
            [&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
                if (message == WM_CLOSE) {
                    closed = true;
                    // As the main window does on a close: whatever it still draws must
                    // find the window gone.
                    drewAfterClose = window.makeCurrent() || window.swapBuffers(60.0);
                }
                return 0;
            });
        window.show();
        std::vector<xcb_window_t> ours;
        pumpFor(20.0, [&] { return !(ours = windowsOfThisProcess(other)).empty(); });
        ASSERT_FALSE(ours.empty()) << c.what;
        pumpFor(20.0, [&] { return window.isExposed(); });
        std::vector<xcb_window_t> targets = ours;
        if (c.onlyTheSurface) {
            std::vector<xcb_window_t> below;
            for (xcb_window_t w : ours)
                collectDescendants(other, w, below);
            ASSERT_FALSE(below.empty()) << c.what;
            targets = {below.back()};
        }
        for (xcb_window_t w : targets)
            xcb_destroy_window(other, w);
        xcb_flush(other);
        // The frame loop keeps drawing until the close arrives, as the player's does.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!closed && std::chrono::steady_clock::now() < end) {
            (void)MessageDispatcher::instance().pumpEvents(false);
            if (!closed && window.makeCurrent())
                (void)window.swapBuffers(60.0);
        }
        EXPECT_TRUE(closed) << c.what;
        EXPECT_FALSE(drewAfterClose) << c.what;
        EXPECT_FALSE(window.isExposed()) << c.what;
        MessageDispatcher::instance().setHandler({});
        window.destroy();
    }
    xcb_disconnect(other);
}

}  // namespace
