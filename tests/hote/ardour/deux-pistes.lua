-- Two tracks as a user mixes them, run by ardour7-lua on the dummy backend: each fed by
-- generateur.lua, one with Druvina's VST3 build and one with its LV2 build (or neither,
-- to see Ardour alone), then one export of both. Prints "export" and "fin" as it goes.
-- Environment: DRUVINA_SESSION (a new folder), DRUVINA_URI (the LV2 URI),
-- DRUVINA_SANS_PLUGIN (set: no plug-in of ours on either track).
io.stdout:setvbuf ("no")

local dossier = assert (os.getenv ("DRUVINA_SESSION"))
local uri = assert (os.getenv ("DRUVINA_URI"))
local sansPlugin = os.getenv ("DRUVINA_SANS_PLUGIN") ~= nil
local duree = 48000 * 4

AudioEngine:set_backend ("None (Dummy)", "", "")
local session = assert (create_session (dossier, "deux", 48000))

local function piste (nom, id, genre)
	local pistes = session:new_audio_track (2, 2, nil, 1, nom, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local t = pistes:front ()
	local generateur = ARDOUR.LuaAPI.new_plugin (session, "Druvina essai generateur", ARDOUR.PluginType.Lua, "")
	assert (not generateur:isnil (), "generator")
	assert (t:add_processor_by_index (generateur, 0, nil, true) == 0)
	if not sansPlugin then
		local p = ARDOUR.LuaAPI.new_plugin (session, id, genre, "")
		assert (not p:isnil (), "Druvina (" .. nom .. ") not found")
		assert (t:add_processor_by_index (p, 1, nil, true) == 0)
	end
	print ("piste " .. nom)
end

piste ("VST3", "Druvina", ARDOUR.PluginType.VST3)
piste ("LV2", uri, ARDOUR.PluginType.LV2)

local e = session:simple_export ()
assert (e:set_preset ("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"), "export preset")
e:set_folder (dossier .. "/export")
e:set_range (0, duree)
assert (e:run_export (), "export")
print ("export")
e = nil
collectgarbage ()
close_session ()
print ("fin")
