-- What the session scripts of the DAW tests share. They run in ardour7-lua (headless Ardour,
-- Dummy backend) and talk to the test on stderr, which Ardour leaves unbuffered:
--   @@step <what starts now>   a step that hangs or fails is named by the last of these
--   @@value <key>=<value>      facts the test checks besides the exported audio
-- Everything that differs between plug-in formats reaches these scripts as arguments
-- (plugin_type, plugin_id, the preset labels); nothing here knows a format.

local M = {}

function M.step (what)
  io.stderr:write ("\n@@step " .. what .. "\n")
  io.stderr:flush ()
end

function M.value (key, v)
  io.stderr:write ("\n@@value " .. key .. "=" .. tostring (v) .. "\n")
  io.stderr:flush ()
end

-- The script's arguments, each key=value.
function M.args (argv)
  local a = {}
  for _, s in ipairs (argv) do
    local k, v = string.match (s, "^([%w_]+)=(.*)$")
    assert (k, "an argument is not key=value: " .. s)
    a[k] = v
  end
  setmetatable (a, { __index = function (_, k) error ("missing argument " .. k, 2) end })
  return a
end

-- The period must be set before a session starts the engine: restarting Ardour 7.3's engine
-- under a session crashes its butler on the next export.
function M.start_engine (period)
  M.step ("start the engine at " .. period .. " frames")
  assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no Dummy backend")
  assert (AudioEngine:set_buffer_size (tonumber (period)) == 0, "the backend refuses the period")
end

function M.route (name)
  local r = Session:route_by_name (name)
  assert (not r:isnil (), "no track " .. name)
  return r:to_track ()
end

-- The test signal in front of the plug-in (processor 0): kind 0 drums, kind 1 the tone.
function M.add_source (track, source_name, kind)
  local src = ARDOUR.LuaAPI.new_luaproc (Session, source_name)
  assert (not src:isnil (), "Ardour knows no Lua processor named " .. source_name)
  assert (track:add_processor_by_index (src, 0, nil, true) == 0, "the source was refused")
  assert (ARDOUR.LuaAPI.set_processor_param (src, 0, kind), "the source's kind was refused")
end

-- The plug-in goes right after the source.
M.plugin_slot = 1

function M.add_plugin (track, a)
  local ptype = ARDOUR.PluginType[a.plugin_type]
  assert (ptype, "Ardour has no plug-in type " .. a.plugin_type)
  local proc = ARDOUR.LuaAPI.new_plugin (Session, a.plugin_id, ptype, "")
  assert (not proc:isnil (), "Ardour could not load " .. a.plugin_id)
  assert (track:add_processor_by_index (proc, M.plugin_slot, nil, true) == 0,
          "the plug-in was refused")
  return proc
end

function M.plugin_of (track)
  local proc = track:nth_plugin (M.plugin_slot)
  assert (not proc:isnil (), "no plug-in in slot " .. M.plugin_slot .. " of " .. track:name ())
  return proc
end

-- Through Ardour's preset API, as its preset menu does.
function M.load_preset (proc, label)
  local plug = proc:to_insert ():plugin (0)
  local preset = plug:preset_by_label (label)
  assert (preset, "Ardour lists no preset " .. label)
  assert (plug:load_preset (preset), "Ardour failed to load the preset " .. label)
end

-- A parameter's index as Ardour numbers them, found by its label.
function M.param_index (proc, label)
  for i = 0, 255 do
    local ok, _, _, desc = pcall (ARDOUR.LuaAPI.plugin_automation, proc, i)
    if not ok then break end
    if desc.label == label then return i end
  end
  error ("the plug-in has no parameter labelled " .. label)
end

-- What the plug-in's instance shows Ardour: which binary runs, Role and Mix.
function M.report (who, proc)
  local plug = proc:to_insert ():plugin (0)
  M.value (who .. ".module", plug:get_info ().path)
  for _, label in ipairs ({ "Role", "Mix" }) do
    local v = ARDOUR.LuaAPI.get_processor_param (proc, M.param_index (proc, label), true)
    M.value (who .. "." .. label, v)
  end
end

-- Points "sample:value,..." into the parameter's automation lane, played from then on.
function M.write_automation (proc, label, points)
  local _, list, desc = ARDOUR.LuaAPI.plugin_automation (proc, M.param_index (proc, label))
  list:clear_list ()
  local n = 0
  for s, v in string.gmatch (points, "(%d+):([-+%d.eE]+)") do
    local value = tonumber (v)
    assert (value >= desc.lower and value <= desc.upper, "automation value out of range: " .. v)
    list:add (Temporal.timepos_t (tonumber (s)), value, false, true)
    n = n + 1
  end
  assert (n >= 2, "no automation points in " .. points)
  local auto = proc:to_automatable ()
  for param in auto:all_automatable_params ():iter () do
    local control = auto:automation_control (param, false)
    if control:name () == label then
      control:set_automation_state (ARDOUR.AutoState.Play)
      return
    end
  end
  error ("no automation control named " .. label)
end

-- Mute changes reach the tracks in the next process cycle; the export must not start before.
local function set_muted (track, muted)
  track:mute_control ():set_value (muted and 1 or 0, PBD.GroupControlDisposition.NoGroup)
  for _ = 1, 500 do
    if track:muted () == muted then return end
    ARDOUR.LuaAPI.usleep (10000)
  end
  error ("the mute of " .. track:name () .. " did not take effect")
end

-- A freewheeling export of the master bus with only `track` heard: the other track is muted,
-- which keeps its plug-in running.
function M.export_track (a, track, other, file)
  set_muted (other, true)
  set_muted (track, false)
  local export = Session:simple_export ()
  assert (export:set_preset (a.export_preset), "Ardour has no export preset " .. a.export_preset)
  export:set_folder (a.out)
  export:set_name (file)
  export:set_range (0, tonumber (a.length))
  assert (export:run_export (), "the export failed")
  set_muted (other, false)
end

-- Both tracks, each on its own, into <out>/<tag>-sender.wav and <tag>-receiver.wav.
function M.export_both (a, sender_track, receiver_track)
  M.step ("export the Sender's track at " .. a.period .. " frames")
  M.export_track (a, sender_track, receiver_track, a.tag .. "-sender")
  M.step ("export the Receiver's track at " .. a.period .. " frames")
  M.export_track (a, receiver_track, sender_track, a.tag .. "-receiver")
end

return M
