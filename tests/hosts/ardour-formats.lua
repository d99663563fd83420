-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Makes session DIR NAME with a mono track per format, VST3 and LV2, each
-- with Mirovane, and saves it after one of:
--   preset LABEL  Mirovane set to its factory preset LABEL the way a user
--                 picks one from Ardour's preset list;
--   released      Mirovane deactivated (as a user disables it, or a
--                 stopped track releases it), then its Pitch set to "+9"
--                 through Ardour's control.
-- It says when it has saved, before the session is torn down.
AudioEngine:set_backend("None (Dummy)", "", "")
local dir, name, what, label = arg[1], arg[2], arg[3], arg[4]
assert(create_session(dir, name, 44100), "cannot create the session " .. name)
-- Pitch is the VST3's third parameter, normalised, and the LV2's sixth
-- control port (after free-wheeling, latency, enabled, Blend and Detune),
-- an entry index.
local formats = {{"VST3", "Mirovane", ARDOUR.PluginType.VST3, 2, 15 / 30},
                 {"LV2", "https://www.brenmoor.com/plugins/mirovane", ARDOUR.PluginType.LV2, 5, 15}}
for _, format in ipairs(formats) do
    local track = Session:new_audio_track(1, 2, nil, 1, format[1], ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true):front()
    local proc = ARDOUR.LuaAPI.new_plugin(Session, format[2], format[3], "")
    assert(not proc:isnil(), "Ardour does not know Mirovane as " .. format[1])
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "Ardour refused Mirovane as " .. format[1])
    if what == "preset" then
        local plugin = proc:to_insert():plugin(0)
        local preset = plugin:preset_by_label(label)
        assert(preset, "no " .. format[1] .. " preset " .. label)
        assert(plugin:load_preset(preset), "Ardour could not load the " .. format[1] .. " preset " .. label)
    else
        assert(what == "released", "no such step: " .. tostring(what))
        proc:deactivate()
        assert(not proc:active(), "Ardour kept Mirovane active as " .. format[1])
        assert(ARDOUR.LuaAPI.set_processor_param(proc, format[4], format[5]),
               "Ardour did not set Pitch on " .. format[1])
    end
end
Session:save_state("", false, false, false, false, false)
print("mirovane: saved " .. name)
close_session()
