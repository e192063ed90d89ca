-- A saved session opened again in a new process: what the plug-ins restore from it is
-- reported, and both tracks are exported again.
-- Arguments (key=value): lib, dir, name, period, length, out, tag, export_preset,
-- sender_track, receiver_track.
local a = {}
for i, v in ipairs (arg) do a[i] = v end
local lib = string.match (a[1] or "", "^lib=(.*)$")
assert (lib, "the first argument must be lib=<path of ondrel_session.lua>")
local S = dofile (lib)
a = S.args (a)

S.start_engine (a.period)
S.step ("load the session")
assert (load_session (a.dir, a.name), "Ardour could not load the session")
S.value ("period", Session:get_block_size ())

local sender_track = S.route (a.sender_track)
local receiver_track = S.route (a.receiver_track)
S.report ("sender", S.plugin_of (sender_track))
S.report ("receiver", S.plugin_of (receiver_track))

S.export_both (a, sender_track, receiver_track)

S.step ("close the session")
close_session ()
S.step ("quit")
