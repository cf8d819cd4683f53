-- Druvina's VST3 factory presets as Ardour applies them from its preset menu, run by
-- ardour7-lua on the dummy backend once ardour-vst3-scanner has scanned the bundle:
-- the VST3 instance inserted on a track, the presets Ardour lists for it, then each
-- one applied with Ardour's own load_preset (the call that froze Ardour 7.3 when the
-- plug-in called back into it from inside), DRUVINA_TOURS times over. Ardour re-reads
-- the values when the plug-in tells it, after the call: on the first round each preset's
-- values are read through Ardour's controls once they are the ones DRUVINA_ATTENDU
-- gives ("NAME=v1,v2,…;…", normalised, in parameter order), or after 5 s.
-- One fact a line: "liste NAME", "charge NAME", "valeur NAME PARAMETER-NAME VALUE".
-- Environment: DRUVINA_SESSION (a new folder), DRUVINA_TOURS, DRUVINA_ATTENDU.
io.stdout:setvbuf ("no")

local dossier = assert (os.getenv ("DRUVINA_SESSION"))
local attendus = {}
for nom, valeurs in string.gmatch (os.getenv ("DRUVINA_ATTENDU") or "", "([^=;]+)=([^;]*)") do
	attendus[nom] = {}
	for v in string.gmatch (valeurs, "[^,]+") do
		table.insert (attendus[nom], tonumber (v))
	end
end

AudioEngine:set_backend ("None (Dummy)", "", "")
local session = assert (create_session (dossier, "presets-vst3", 48000))
local pistes = session:new_audio_track (2, 2, nil, 1, "Piste", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local piste = pistes:front ()

local info = nil
for i in ARDOUR.LuaAPI.list_plugins ():iter () do
	if i.type == ARDOUR.PluginType.VST3 and i.name == "Druvina" then
		info = i
	end
end
assert (info, "Druvina's VST3 not found")
local p = ARDOUR.LuaAPI.new_plugin (session, info.unique_id, ARDOUR.PluginType.VST3, "")
assert (not p:isnil (), "Druvina's VST3 not made")
assert (piste:add_processor_by_index (p, 0, nil, true) == 0)
local plugin = p:to_insert ():plugin (0)

local presets = {}
for pset in info:get_presets (false):iter () do
	print ("liste " .. pset.label)
	presets[#presets + 1] = pset
end

-- The plug-in's input controls, in parameter order, with their names.
local controles = {}
for n = 0, plugin:parameter_count () - 1 do
	if plugin:parameter_is_control (n) and plugin:parameter_is_input (n) then
		local d = ARDOUR.ParameterDescriptor ()
		plugin:get_parameter_descriptor (n, d)
		local c = p:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, n), false)
		controles[#controles + 1] = { nom = d.label, c = c }
	end
end

local function atteints (attendu)
	for k, v in ipairs (attendu or {}) do
		if not controles[k] or math.abs (controles[k].c:get_value () - v) > 1e-4 then
			return false
		end
	end
	return true
end

for tour = 1, tonumber (os.getenv ("DRUVINA_TOURS") or "1") do
	for _, pset in ipairs (presets) do
		assert (plugin:load_preset (pset), "load " .. pset.label)
		print ("charge " .. pset.label)
		if tour == 1 then
			local essais = 0
			while not atteints (attendus[pset.label]) and essais < 500 do
				ARDOUR.LuaAPI.usleep (10000)
				essais = essais + 1
			end
			for _, k in ipairs (controles) do
				print (string.format ("valeur %s %s %.6g", pset.label, k.nom, k.c:get_value ()))
			end
		end
	end
end
print ("fin")
controles, p, plugin, piste, pistes = nil, nil, nil, nil, nil
collectgarbage ()
close_session ()
