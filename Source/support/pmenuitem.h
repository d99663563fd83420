// SPDX-License-Identifier: AGPL-3.0-or-later
// One entry of a choice menu, and the operations that fill a menu.
#pragma once

#include "support/costringa.h"
#include "support/ocarray.h"

#include <cstdint>

struct pmenuitem {
    costringa text;
    int32_t id = 0;
};

using pmenu = ocarray::Array<pmenuitem>;

// Appends an entry whose id is its position; a menu is never left full.
inline void addmenuitem(pmenu &menu, const char *text)
{
    if (menu.count == menu.capacity)  // only a menu built without room
        menu.resize(2 * menu.count);
    pmenuitem &slot = menu[menu.count];
    slot = pmenuitem();
    ++menu.count;
    slot.text = costringa(text);
    slot.id = static_cast<int32_t>(menu.count - 1);
    if (menu.count == menu.capacity)
        menu.resize(2 * menu.count);
}

// Releases every entry's text; a menu without room gets room for one, so
// the next addition has a slot to write.
inline void emptymenu(pmenu &menu)
{
    for (pmenuitem &item : menu)
        item = pmenuitem();
    menu.count = 0;
    if (menu.capacity == 0)
        menu.resize(0);
}
