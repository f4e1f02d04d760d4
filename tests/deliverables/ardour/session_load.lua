-- Session two, a new process: the saved session loaded again, the plug-in's controls read back.
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = load_session (os.getenv ("SESSION_DIR"), "orvane")
assert (s, "not loaded")
local wanted = { ["Input Gain"] = 0.625, ["Clipper On"] = 1, ["Clip Drive"] = 0.5, ["Max Threshold"] = 0.75, ["Tape On"] = 1, ["Tape Drive"] = 0.8, ["EQ 3 Gain"] = 0.25 }
local bad, found = 0, 0
for t in Session:get_tracks ():iter () do
  local proc = t:to_route ():nth_plugin (0)
  assert (not proc:isnil (), "the plug-in is gone")
  print ("plug-in", proc:display_name ())
  local plug = proc:to_insert ():plugin (0)
  local control = 0
  for j = 0, plug:parameter_count () - 1 do
    if plug:parameter_is_input (j) then
      local label = plug:parameter_label (j)
      if wanted[label] ~= nil then
        local v, ok = ARDOUR.LuaAPI.get_processor_param (proc, control, true)
        local same = math.abs (v - wanted[label]) < 1e-4
        found = found + 1
        if not same then bad = bad + 1 end
        print (string.format ("%s %s = %.6f (set %.6f)", same and "ok  " or "DIFF", label, v, wanted[label]))
      end
      control = control + 1
    end
  end
end
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
os.execute ("sleep 2")
print ("rolling", Session:transport_rolling (), "at sample", Session:transport_sample ())
local rolled = Session:transport_rolling ()
close_session ()
print (bad == 0 and "all controls came back" or (bad .. " controls differ"))
if bad ~= 0 or found ~= 7 or not rolled then os.exit (1) end
