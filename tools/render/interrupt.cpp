// SPDX-License-Identifier: AGPL-3.0-or-later
#include "interrupt.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace {

// The handler may only use what is async-signal-safe: fixed buffers it reads,
// unlink, write, signal and raise.
constexpr int slotcount = 4;
char paths[slotcount][PATH_MAX];
volatile std::sig_atomic_t used[slotcount];

const int signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onInterrupt(int sig)
{
    for (int i = 0; i < slotcount; ++i)
        if (used[i])
            unlink(paths[i]);
    static const char message[] = "mirovane-render: interrupted\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void handleInterrupts()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // One interrupt at a time: a second signal waits until the first has
    // cleaned up and ended the run.
    for (const int sig : signals)
        sigaddset(&action.sa_mask, sig);
    for (const int sig : signals)
        sigaction(sig, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

RemovedOnInterrupt::RemovedOnInterrupt(const juce::File &file) : slot(-1)
{
    const juce::String path = file.getFullPathName();
    for (int i = 0; i < slotcount && slot < 0; ++i)
        if (!used[i])
            slot = i;
    if (slot < 0 || static_cast<size_t>(path.getNumBytesAsUTF8()) >= PATH_MAX)
        throw std::logic_error("no room to guard " + path.toStdString());
    std::strcpy(paths[slot], path.toRawUTF8());
    // The path is complete before the handler may read it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    used[slot] = 1;
}

RemovedOnInterrupt::~RemovedOnInterrupt() { used[slot] = 0; }
