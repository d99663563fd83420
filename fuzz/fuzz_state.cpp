// SPDX-License-Identifier: AGPL-3.0-or-later
// Any bytes a host hands back as saved state.
#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    pprojdata proj;
    proj.start(44100.0);
    proj.restorestate(data, static_cast<int>(size));
    checkparams(proj);
    require(proj.changed.load() && proj.guirefresh.load(), "restore asks for a refresh");
    proj.refresh();

    const costringa text = proj.savestate();
    checkstatetext(proj, text.text(), text.length());

    // What was saved reads back to the same entries.
    pprojdata copy;
    copy.start(44100.0);
    copy.restorestate(text.text(), static_cast<int>(text.length() + 1));
    for (int i = 0; i < proj.paramtotal(); ++i) {
        require(copy.param(i).getivalue() == proj.param(i).getivalue(), "round trip keeps the entries");
        // A knob to its three decimals (a menu between entries saves as its entry).
        if (proj.param(i).kind == pcon_value)
            require(std::fabs(copy.param(i).getnorm() - proj.param(i).getnorm()) <= 0.0005 + 1e-7,
                    "round trip keeps the knobs");
    }
    return 0;
}
