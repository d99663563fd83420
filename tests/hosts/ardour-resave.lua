-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Loads session DIR NAME and saves it as snapshot SNAPSHOT: the plug-in's
-- state in it is what the live plug-in returns. It says when it has saved,
-- before the session is torn down.
AudioEngine:set_backend("None (Dummy)", "", "")
local dir, name, snapshot = arg[1], arg[2], arg[3]
assert(load_session(dir, name), "cannot load the session " .. name)
Session:save_state(snapshot, false, false, false, false, false)
print("mirovane: saved " .. snapshot)
close_session()
