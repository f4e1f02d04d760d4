// The embedded editor inside a real X11 window (runs under Xvfb in the test suite).

#include <gtest/gtest.h>
#include <cstdlib>

#include "tests/deliverables/ClapTestHost.h"

#include <X11/Xlib.h>

using namespace orvane_test;

namespace
{
// Returns -1 when the query fails. That is neither 0 nor at least 1, so a failed query cannot pass
// either of the child checks below. Xlib allocates the child list, so it is freed here.
int childCount (Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return -1;
    if (children != nullptr)
        XFree (children);
    return (int) count;
}
} // namespace

TEST (ClapGui, OnlyEmbeddedX11IsOffered)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    const auto* gui = plugin.ext<clap_plugin_gui> (extGui);
    ASSERT_NE (gui, nullptr);

    EXPECT_TRUE (gui->is_api_supported (plugin.plugin, "x11", false));
    EXPECT_FALSE (gui->is_api_supported (plugin.plugin, "x11", true));
    EXPECT_FALSE (gui->is_api_supported (plugin.plugin, "wayland", false));
    EXPECT_FALSE (gui->is_api_supported (plugin.plugin, nullptr, false));

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (plugin.plugin, &api, &floating));
    EXPECT_STREQ (api, "x11");
    EXPECT_FALSE (floating);

    // A refused create must leave no editor behind: the size query below still has to fail
    // afterwards.
    EXPECT_FALSE (gui->create (plugin.plugin, "x11", true));
    EXPECT_FALSE (gui->create (plugin.plugin, "cocoa", false));
    std::uint32_t w = 0, h = 0;
    EXPECT_FALSE (gui->get_size (plugin.plugin, &w, &h)) << "no size before the editor exists";
    gui->destroy (plugin.plugin); // destroying what was never created does nothing
}

TEST (ClapGui, EditorEmbedsIntoTheHostWindowAndGoesAgain)
{
    const char* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == '\0')
        GTEST_SKIP() << "no X display (the suite runs this under Xvfb)";
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "X display cannot be opened";

    // Like every real host, errors are reported, not fatal (a bare X server has no window
    // manager, so some of its atoms do not exist yet).
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    // The window belongs to this connection. XSync makes the server carry out the requests before
    // the plug-in is handed the window's id.
    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 900, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    {
        // The inner scope destroys the plug-in and its host before the parent window and the
        // display connection go.
        TestHost host;
        PluginHandle plugin (host);
        ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
        const auto* gui = plugin.ext<clap_plugin_gui> (extGui);

        ASSERT_TRUE (gui->create (plugin.plugin, "x11", false));
        EXPECT_FALSE (gui->create (plugin.plugin, "x11", false)) << "one editor per instance";
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (plugin.plugin, &w, &h));
        EXPECT_GT (w, 0u);
        EXPECT_GT (h, 0u);

        clap_window window {};
        window.api = "x11";
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (plugin.plugin, &window));
        EXPECT_TRUE (gui->show (plugin.plugin));
        // Pumping lets the plug-in handle its pending window events; the sync then waits until the
        // server has dealt with this connection's requests before the children are counted.
        host.pump (300);
        XSync (display, False);
        EXPECT_GE (childCount (display, parent), 1) << "the editor window sits inside the host's window";

        if (gui->can_resize (plugin.plugin))
        {
            // The host's wish of 900 by 700 goes in and adjust_size may rewrite both values, so
            // set_size gets the result and not the wish.
            std::uint32_t aw = 900, ah = 700;
            EXPECT_TRUE (gui->adjust_size (plugin.plugin, &aw, &ah));
            EXPECT_TRUE (gui->set_size (plugin.plugin, aw, ah));
        }
        else
        {
            EXPECT_TRUE (gui->set_size (plugin.plugin, w, h)) << "its own size is always accepted";
        }

        EXPECT_TRUE (gui->hide (plugin.plugin));
        // The parent must still exist while the children are counted below: destroying it would
        // take its children along and hide an editor window left behind.
        gui->destroy (plugin.plugin);
        host.pump (100);
        XSync (display, False);
        EXPECT_EQ (childCount (display, parent), 0) << "the editor window is gone with the editor";
        EXPECT_FALSE (host.offMainThreadCall);
    }

    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
