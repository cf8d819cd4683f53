-- An Ardour session as a user builds one, run by ardour7-lua on the dummy backend:
-- a stereo track fed by generateur.lua, Druvina inserted after it, its parameters
-- read and set through Ardour's own controls; then either the session saved, closed
-- and opened again, or one export (Ardour 7.3's Lua tool now and then corrupts its
-- heap in an export, so a run holds one at most and the test runs it again). What
-- Ardour shows is printed one fact a line for the test to read. Environment:
-- DRUVINA_SESSION (a new folder), DRUVINA_URI, DRUVINA_REGLAGES ("symbol=value,..."),
-- DRUVINA_RAMPE ("symbol=from:to", an automation ramp over the exported range),
-- DRUVINA_EXPORT (the export's name; none: save and reopen).
io.stdout:setvbuf ("no")

local dossier = assert (os.getenv ("DRUVINA_SESSION"))
local uri = assert (os.getenv ("DRUVINA_URI"))
local duree = 48000 * 2
-- The parameters' control ports, in port order after the four audio ports and
-- the five fixed ones (atom in and out, latency, free-wheeling, enabled).
local symboles = { "attaque", "sustain", "vitesse", "focus", "sortie", "mix", "clip" }
local premierPort = 9

local function exporter (session, nom)
	local e = session:simple_export ()
	assert (e:set_preset ("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"), "export preset")
	e:set_folder (dossier .. "/" .. nom)
	e:set_range (0, duree)
	assert (e:run_export (), "export " .. nom)
	print ("export " .. nom)
end

local function druvina (session)
	local piste = session:route_by_name ("Piste")
	assert (not piste:isnil (), "track")
	local p = piste:nth_plugin (1)
	assert (not p:isnil (), "plug-in")
	return p
end

local function controle (p, n)
	return p:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, premierPort + n - 1), false)
end

local function montrer (p, quand)
	for n, s in ipairs (symboles) do
		local c = controle (p, n)
		assert (not c:isnil (), "control " .. s)
		local d = c:desc ()
		print (string.format ("%s %s %.6g [%s] min %.6g max %.6g defaut %.6g toggle %s entier %s enum %s unite %s",
			quand, s, c:get_value (), d.label, d.lower, d.upper, d.normal,
			tostring (d.toggled), tostring (d.integer_step), tostring (d.enumeration), tostring (d.unit)))
	end
end

local function lesReglages (texte)
	local t = {}
	for s, v in string.gmatch (texte or "", "([%a_]+)=([-%d.]+)") do t[s] = tonumber (v) end
	return t
end

AudioEngine:set_backend ("None (Dummy)", "", "")
local session = assert (create_session (dossier, "essai", 48000))

local pistes = session:new_audio_track (2, 2, nil, 1, "Piste", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local piste = pistes:front ()
local generateur = ARDOUR.LuaAPI.new_plugin (session, "Druvina essai generateur", ARDOUR.PluginType.Lua, "")
assert (not generateur:isnil (), "generator")
assert (piste:add_processor_by_index (generateur, 0, nil, true) == 0)

local p = ARDOUR.LuaAPI.new_plugin (session, uri, ARDOUR.PluginType.LV2, "")
assert (not p:isnil (), "Druvina not found")
assert (piste:add_processor_by_index (p, 1, nil, true) == 0)
montrer (p, "insere")

local reglages = lesReglages (os.getenv ("DRUVINA_REGLAGES"))
for n, s in ipairs (symboles) do
	if reglages[s] ~= nil then controle (p, n):set_value (reglages[s], PBD.GroupControlDisposition.NoGroup) end
end
montrer (p, "regle")

local export = os.getenv ("DRUVINA_EXPORT")
if export then
	local rampe = os.getenv ("DRUVINA_RAMPE")
	if rampe then
		local s, de, a = string.match (rampe, "([%a_]+)=([-%d.]+):([-%d.]+)")
		for n, sym in ipairs (symboles) do
			if sym == s then
				local c = controle (p, n)
				local l = c:alist ()
				l:add (Temporal.timepos_t (0), tonumber (de), false, false)
				l:add (Temporal.timepos_t (duree), tonumber (a), false, false)
				c:set_automation_state (ARDOUR.AutoState.Play)
			end
		end
	end
	exporter (session, export)
	print ("fin")
	p, generateur, piste, pistes = nil, nil, nil, nil
	collectgarbage ()
	close_session ()
else
	session:save_state ("", false, false, false, false, false)

	-- Lua holds the processors: let them go with the session.
	p, generateur, piste, pistes = nil, nil, nil, nil
	collectgarbage ()
	close_session ()

	-- Opened again: the values Ardour saved with the session.
	session = assert (load_session (dossier, "essai"))
	montrer (druvina (session), "rouvert")
	print ("fin")
	collectgarbage ()
	close_session ()
end
