// SPDX-License-Identifier: AGPL-3.0-or-later
// The Standalone app is its editor in an X11 window. Without a display the
// framework's windowing waits for one that never comes, silently, even for
// --help. This check runs before the app starts, from a static initialiser
// of the Standalone build alone, and ends such a run with one line instead.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The framework loads libX11 at run time rather than linking it, and so
// does this check.
bool displayOpens()
{
    void *x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    const auto open = reinterpret_cast<void *(*)(const char *)>(dlsym(x11, "XOpenDisplay"));
    const auto close = reinterpret_cast<int (*)(void *)>(dlsym(x11, "XCloseDisplay"));
    void *display = open != nullptr && close != nullptr ? open(nullptr) : nullptr;
    if (display != nullptr)
        close(display);
    return display != nullptr;
}

[[noreturn]] void refuse(const char *why, const char *display)
{
    std::fprintf(stderr,
                 "Mirovane: the Standalone app needs a display, and %s%s; without one, mirovane-render "
                 "renders files.\n",
                 why, display);
    // Nothing has started yet that would need to be shut down.
    std::_Exit(1);
}

const bool displaychecked = [] {
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        refuse("DISPLAY is not set", "");
    if (!displayOpens())
        refuse("cannot open the display ", display);
    return true;
}();

}  // namespace
