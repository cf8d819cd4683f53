ardour { ["type"] = "dsp", name = "Druvina essai generateur", category = "Utility", license = "MIT",
         author = "Druvina tests", description = [[Hits of decaying tone and noise, a function of the timeline position only, so that every export of the same range holds the same input]] }

function dsp_ioconfig () return { [1] = { audio_in = 2, audio_out = 2 } } end

function dsp_run (ins, outs, n)
	local debut = Session:transport_sample ()
	local g, d = {}, {}
	for i = 1, n do
		local k = debut + i - 1
		-- a hit every 250 ms at 48 kHz, louder every other one
		local enveloppe = math.exp (-(k % 12000) / 900.0) * ((k // 12000) % 2 == 0 and 1.0 or 0.35)
		local bruit = ((k * 1103515245 + 12345) % 2147483648) / 1073741824.0 - 1.0
		g[i] = enveloppe * (0.5 * math.sin (k * 0.05) + 0.3 * bruit)
		d[i] = 0.8 * g[i]
	end
	outs[1]:set_table (g, n)
	outs[2]:set_table (d, n)
end
