// SPDX-License-Identifier: AGPL-3.0-or-later
// Any bytes a host hands back as saved state.
#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    pguitools tools;
    pprojdata proj;
    proj.start(&tools, 44100.0);
    proj.restorestate(data, static_cast<int>(size), false);
    checkparams(proj);
    require(proj.changed.load() && proj.guirefresh.load(), "restore asks for a refresh");
    proj.refreshpitch();

    const costringa text = proj.savestate();
    checkstatetext(proj, text.text(), text.length());

    // What was saved reads back to the same entries.
    pguitools again;
    pprojdata copy;
    copy.start(&again, 44100.0);
    copy.restorestate(text.text(), static_cast<int>(text.length() + 1), false);
    for (int i = 0; i < proj.paramtotal(); ++i)
        require(copy.param(i).getivalue() == proj.param(i).getivalue(), "round trip keeps the entries");
    return 0;
}
