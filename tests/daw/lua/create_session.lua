-- A new session: two stereo tracks, the test signal and the plug-in on each, Sender and
-- Receiver made by presets through Ardour's preset API, optionally Mix automation on the
-- Receiver; both tracks exported, the session saved.
-- Arguments (key=value): lib, dir, name, period, length, out, tag, export_preset, source,
-- plugin_type, plugin_id, sender_track, receiver_track, sender_preset, receiver_preset,
-- automation ("" for none: "sample:dB,...").
local a = {}
for i, v in ipairs (arg) do a[i] = v end
local lib = string.match (a[1] or "", "^lib=(.*)$")
assert (lib, "the first argument must be lib=<path of ondrel_session.lua>")
local S = dofile (lib)
a = S.args (a)

S.start_engine (a.period)
S.step ("create the session")
assert (create_session (a.dir, a.name, 48000), "Ardour could not create the session")
S.value ("period", Session:get_block_size ())

local function add_track (name, kind, preset, who)
  S.step ("add the track " .. name)
  local list = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true)
  assert (list:size () == 1, "Ardour did not add the track " .. name)
  local track = list:front ()
  S.step ("add the test source to " .. name)
  S.add_source (track, a.source, kind)
  S.step ("add the plug-in to " .. name)
  local proc = S.add_plugin (track, a)
  S.step ("load_preset on the " .. who .. " (" .. preset .. ")")
  S.load_preset (proc, preset)
  S.report (string.lower (who), proc)
  return track, proc
end

local sender_track = add_track (a.sender_track, 0, a.sender_preset, "Sender")
local receiver_track, receiver = add_track (a.receiver_track, 1, a.receiver_preset, "Receiver")

if a.automation ~= "" then
  S.step ("write Mix automation on the Receiver")
  S.write_automation (receiver, "Mix", a.automation)
end

S.export_both (a, sender_track, receiver_track)

S.step ("save the session")
assert (Session:save_state ("", false, false, false, false, false) == 0, "the session was not saved")
S.step ("close the session")
close_session ()
S.step ("quit")
