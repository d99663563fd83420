-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Makes one session per group of arguments DIR NAME STRICT CHANNELS, each
-- with one audio track of CHANNELS inputs, strict I/O on when STRICT is 1,
-- and Mirovane as its first plug-in. The region and the plug-in's settings
-- are written into the saved session afterwards: this build has no Lua call
-- for importing a file. It says which session it makes and when it has saved
-- it, so that a crash is known to come while the plug-in works or after.
AudioEngine:set_backend("None (Dummy)", "", "")
local outputs = 2

-- Ardour connects a new track to the master bus from a thread of its own: a
-- session saved before it has, as on a busy machine, exports silence.
local function connected(track)
    for n = 0, outputs - 1 do
        if not track:output():audio(n):connected() then
            return false
        end
    end
    return true
end

local i = 1
while arg[i] do
    local dir, name, strict, channels = arg[i], arg[i + 1], arg[i + 2] == "1", tonumber(arg[i + 3])
    i = i + 4
    print("mirovane: making " .. name)
    assert(create_session(dir, name, 44100), "cannot create the session " .. name)
    local track = Session:new_audio_track(channels, outputs, nil, 1, "T", ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true):front()
    track:set_strict_io(strict)
    local proc = ARDOUR.LuaAPI.new_plugin(Session, "Mirovane", ARDOUR.PluginType.VST3, "")
    -- Adding a nil processor would crash the interpreter.
    assert(not proc:isnil(), "Ardour does not know Mirovane")
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "Ardour refused Mirovane on " .. name)
    for _ = 1, 1000 do  -- up to 10 s
        if connected(track) then
            break
        end
        ARDOUR.LuaAPI.usleep(10000)
    end
    assert(connected(track), "Ardour did not connect the track of " .. name .. " to the master bus")
    Session:save_state("", false, false, false, false, false)
    print("mirovane: saved " .. name)
    close_session()
end
