-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Makes session DIR NAME with a mono track per format, VST3 and LV2, each
-- with Mirovane set to its factory preset LABEL the way a user picks one
-- from Ardour's preset list, and saves it.
AudioEngine:set_backend("None (Dummy)", "", "")
local dir, name, label = arg[1], arg[2], arg[3]
assert(create_session(dir, name, 44100), "cannot create the session " .. name)
local formats = {{"VST3", "Mirovane", ARDOUR.PluginType.VST3},
                 {"LV2", "https://www.brenmoor.com/plugins/mirovane", ARDOUR.PluginType.LV2}}
for _, format in ipairs(formats) do
    local track = Session:new_audio_track(1, 2, nil, 1, format[1], ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true):front()
    local proc = ARDOUR.LuaAPI.new_plugin(Session, format[2], format[3], "")
    assert(not proc:isnil(), "Ardour does not know Mirovane as " .. format[1])
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "Ardour refused Mirovane as " .. format[1])
    local plugin = proc:to_insert():plugin(0)
    local preset = plugin:preset_by_label(label)
    assert(preset, "no " .. format[1] .. " preset " .. label)
    assert(plugin:load_preset(preset), "Ardour could not load the " .. format[1] .. " preset " .. label)
end
Session:save_state("", false, false, false, false, false)
close_session()
