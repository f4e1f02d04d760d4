-- Session one: a stereo track with the plug-in, a few controls moved, a few seconds rolled, saved.
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (os.getenv ("SESSION_DIR"), "orvane", 48000)
assert (s, "no session")
local tracks = Session:new_audio_track (2, 2, nil, 1, "Master", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local route = tracks:front ():to_route ()
local proc = ARDOUR.LuaAPI.new_plugin (Session, "Orvane Mastering", ARDOUR.PluginType.VST3, "")
assert (not proc:isnil (), "no plug-in")
assert (route:add_processor_by_index (proc, 0, nil, true) == 0, "not inserted")
local plug = proc:to_insert ():plugin (0)
local wanted = { ["Input Gain"] = 0.625, ["Clipper On"] = 1, ["Clip Drive"] = 0.5, ["Max Threshold"] = 0.75, ["Tape On"] = 1, ["Tape Drive"] = 0.8, ["EQ 3 Gain"] = 0.25 }
local control = 0
for j = 0, plug:parameter_count () - 1 do
  if plug:parameter_is_input (j) then
    local label = plug:parameter_label (j)
    if wanted[label] ~= nil then
      ARDOUR.LuaAPI.set_processor_param (proc, control, wanted[label])
      print (string.format ("set %s (control %d) = %.6f", label, control, wanted[label]))
    end
    control = control + 1
  end
end
print ("plug-in latency", proc:signal_latency ())
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
os.execute ("sleep 3")
print ("rolling", Session:transport_rolling (), "at sample", Session:transport_sample ())
assert (Session:transport_rolling (), "the transport did not roll")
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
os.execute ("sleep 1")
control = 0
for j = 0, plug:parameter_count () - 1 do
  if plug:parameter_is_input (j) then
    local label = plug:parameter_label (j)
    if wanted[label] ~= nil then
      local v, ok = ARDOUR.LuaAPI.get_processor_param (proc, control, true)
      print (string.format ("before save %s = %.6f", label, v))
      assert (math.abs (v - wanted[label]) < 1e-4, label .. " did not take its value")
    end
    control = control + 1
  end
end
assert (Session:transport_sample () > 0, "the transport did not move")
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("saved")
