-- Druvina's factory presets as Ardour sees them, run by ardour7-lua on the dummy
-- backend: the presets Ardour lists for the plug-in, then each one applied on an
-- inserted instance (Ardour's own load_preset, as its preset menu does) with the
-- seven controls read back. One fact a line: "liste URI", "valeur URI SYMBOL VALUE".
-- Environment: DRUVINA_SESSION (a new folder), DRUVINA_URI.
io.stdout:setvbuf ("no")

local dossier = assert (os.getenv ("DRUVINA_SESSION"))
local uri = assert (os.getenv ("DRUVINA_URI"))
local symboles = { "attaque", "sustain", "vitesse", "focus", "sortie", "mix", "clip" }
local premierPort = 9

AudioEngine:set_backend ("None (Dummy)", "", "")
local session = assert (create_session (dossier, "presets", 48000))
local pistes = session:new_audio_track (2, 2, nil, 1, "Piste", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local piste = pistes:front ()
local p = ARDOUR.LuaAPI.new_plugin (session, uri, ARDOUR.PluginType.LV2, "")
assert (not p:isnil (), "Druvina not found")
assert (piste:add_processor_by_index (p, 0, nil, true) == 0)
local plugin = p:to_insert ():plugin (0)

local presets = {}
for info in ARDOUR.LuaAPI.list_plugins ():iter () do
	if info.unique_id == uri then
		for pset in info:get_presets ():iter () do
			print ("liste " .. pset.uri)
			presets[#presets + 1] = pset.label
		end
	end
end

for _, label in ipairs (presets) do
	local pset = plugin:preset_by_label (label)
	assert (pset and pset.valid, "preset " .. label)
	assert (plugin:load_preset (pset), "load " .. label)
	for n, s in ipairs (symboles) do
		local c = p:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, premierPort + n - 1), false)
		print (string.format ("valeur %s %s %.6g", pset.uri, s, c:get_value ()))
	end
end
print ("fin")
p, plugin, piste, pistes = nil, nil, nil, nil
collectgarbage ()
close_session ()
