-- SPDX-License-Identifier: AGPL-3.0-or-later
-- One phase of the Ardour session test, run by Ardour's Lua session tool,
-- ardour7-lua or ardour8-lua (one process per phase: Ardour 7 can deadlock
-- closing a second session in one process).
--
--   ardour8-lua session.lua PHASE SESSION_DIR NAME [ARGUMENT]
--
-- Phases (FORMAT is "LV2" or "VST3", in the environment):
--   create N      a 48 kHz session, one stereo track holding a silent
--                 placeholder region of N samples (the runner then writes the
--                 test audio over its source files); saved
--   insert        Fernwell on the track, three parameters set; saved
--   export FOLDER the session's first EXPORT_SAMPLES samples as 32-bit float
--                 WAV into FOLDER; the plug-in's values checked; not saved
--   save [FOLDER] the session saved again as it was loaded; with FOLDER,
--                 then WET automated (0 before AUTOMATION_STEP samples, 100
--                 from there on, automation state Play) and the session's
--                 first EXPORT_SAMPLES samples exported into FOLDER; the
--                 automation is not saved
--   presets DIR   Ardour's preset list for the plug-in against the factory
--                 preset files in DIR, and each preset loaded through
--                 Ardour's preset API (an LV2's values read from the state
--                 Ardour saves after each load)
--   presets-by-name DIR
--                 the same loads, each preset found by its name, whatever
--                 Ardour's list holds: what it lists is only reported
--   legacy        a session whose plug-in 1.5.5's LV2 saved (no control
--                 ports, only its state): after a few process cycles the
--                 plug-in saves that state's values and preset name again
--
-- Each phase prints "PASS ..." or "FAIL ..." lines and ends with "phase done"
-- once everything in it passed; an error ends the script early, without it.

local phase, dir, name, argument = arg[1], arg[2], arg[3], arg[4]
local format = os.getenv ("FORMAT")
local rate = 48000

local function say (...)
	local parts = {}
	for _, v in ipairs ({...}) do parts[#parts + 1] = tostring (v) end
	-- Ardour's print buffers standard output, which a crash would lose.
	io.stderr:write (table.concat (parts, " ") .. "\n")
	io.stderr:flush ()
end

local failures = 0
local function check (ok, what)
	say (ok and "PASS" or "FAIL", what)
	if not ok then failures = failures + 1 end
end

-- The parameters as the plug-in defines them: ID, the label a VST3 host
-- shows, and the range in the parameter's own units.
local parameters = {
	{ id = "TYPE",      label = "Type",           min = 0,    max = 5,   step = 1 },
	{ id = "CHARACTER", label = "Character",      min = -100, max = 100, step = 0.1 },
	{ id = "WET",       label = "Wet",            min = 0,    max = 100, step = 0.1 },
	{ id = "DRY",       label = "Dry",            min = 0,    max = 100, step = 0.1 },
	{ id = "DECAY",     label = "Decay",          min = 0.5,  max = 2,   step = 0.01, skew = 1.585 },
	{ id = "SIZE",      label = "Size",           min = 0,    max = 100, step = 0.1 },
	{ id = "LPFREQ",    label = "LP Filter Freq", min = 20,   max = 400, step = 1 },
	{ id = "LPON",      label = "LP Filter On",   min = 0,    max = 1,   step = 1 },
}

local function from_normalised (p, v)
	local shaped = v
	if p.skew then shaped = (v > 0) and math.exp (math.log (v) / p.skew) or 0 end
	local plain = p.min + (p.max - p.min) * shaped
	return p.min + math.floor ((plain - p.min) / p.step + 0.5) * p.step
end

local function to_normalised (p, plain)
	local v = (plain - p.min) / (p.max - p.min)
	if p.skew and v > 0 then v = math.exp (math.log (v) * p.skew) end
	return v
end

local function same (p, a, b)
	return math.abs (a - b) <= p.step * 0.5 + (p.max - p.min) * 1e-4
end

-- The parameters the test sets, in their own units, from SETTINGS
-- ("TYPE=1 WET=60 ..."): the runner renders the same with fernwell-render.
local settings = {}
for id, value in (os.getenv ("SETTINGS") or ""):gmatch ("(%w+)=([-%d.]+)") do settings[id] = tonumber (value) end
assert (next (settings), "SETTINGS names no parameter")

local function open ()
	assert (load_session (dir, name), "cannot load the session")
end

local function the_track ()
	local track
	for route in Session:get_tracks ():iter () do track = route:to_track () end
	assert (track and not track:isnil (), "the session has no track")
	return track
end

local function the_plugin ()
	local track = the_track ()
	for i = 0, 16 do
		local proc = track:nth_plugin (i)
		if proc:isnil () then break end
		if proc:display_name ():find ("Fernwell") then return proc end
	end
	error ("Fernwell is not on the track")
end

-- Ardour's controls for the plug-in's parameters, by ID: named by their
-- labels (an LV2's control ports by their lv2:name); a VST3's take
-- normalised values, an LV2's the parameters' own units.
local function controls (proc)
	local found = {}
	local automatable = proc:to_automatable ()
	for param in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (param, false)
		if not control:isnil () then
			local control_name = control:name ()
			for _, p in ipairs (parameters) do
				if control_name == p.label then found[p.id] = control end
			end
		end
	end
	for _, p in ipairs (parameters) do assert (found[p.id], "no control for " .. p.id) end
	return found
end

local function get_value (control, p)
	local v = control:get_value ()
	return format == "VST3" and from_normalised (p, v) or v
end

local function set_value (control, p, plain)
	control:set_value (format == "VST3" and to_normalised (p, plain) or plain, PBD.GroupControlDisposition.NoGroup)
end

local function describe (proc)
	local found, parts = controls (proc), {}
	for _, p in ipairs (parameters) do parts[#parts + 1] = p.id .. "=" .. tostring (get_value (found[p.id], p)) end
	return table.concat (parts, " ")
end

local function check_settings (proc, what)
	local found = controls (proc)
	for _, p in ipairs (parameters) do
		local want = settings[p.id]
		if want then
			local got = get_value (found[p.id], p)
			check (same (p, got, want), what .. ": " .. p.id .. " is " .. tostring (got) .. " (set: " .. want .. ")")
		end
	end
end

-- Ardour's controls for an LV2's control ports against the values the
-- plug-in holds (decoded from the state it saved): all eight, so that a
-- control left at its default fails wherever the plug-in holds another
-- value.
local function check_controls_against (proc, what, plugin_values)
	local found, differing = controls (proc), {}
	for _, p in ipairs (parameters) do
		local shown, held = get_value (found[p.id], p), plugin_values[p.id]
		if not (held and same (p, shown, held)) then
			differing[#differing + 1] = p.id .. " " .. tostring (shown) .. " (plug-in: " .. tostring (held) .. ")"
		end
	end
	check (#differing == 0, "Ardour's controls " .. what .. " read the plug-in's values" ..
	       (#differing == 0 and "" or ": " .. table.concat (differing, ", ")))
end

-- The plug-in's own state as Ardour last saved it with the session: for an
-- LV2, the plug-in's state string (the framework's base64 of its binary
-- XML) in the newest state folder of the processor. Ardour writes a new
-- folder only when the plug-in reports a state that differs from the last.
local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

local function decode_state_string (text)
	local size, data = text:match ("^(%d+)%.(.*)$")
	size = tonumber (size)
	local bytes = {}
	for i = 1, size do bytes[i] = 0 end
	for i = 1, #data do
		local v = alphabet:find (data:sub (i, i), 1, true) - 1
		for b = 0, 5 do
			local bit = (i - 1) * 6 + b
			if (v >> b) & 1 == 1 and bit // 8 < size then
				bytes[bit // 8 + 1] = bytes[bit // 8 + 1] | (1 << (bit % 8))
			end
		end
	end
	local chars = {}
	for i = 9, size - 1 do chars[#chars + 1] = string.char (bytes[i]) end   -- after "VC2!" and the length
	return table.concat (chars)
end

local function saved_state ()
	local listing = assert (io.popen ('ls -d "' .. dir .. '"/plugins/*/state* 2>/dev/null | sort -V | tail -n 1'))
	local folder = listing:read ("l")
	listing:close ()
	assert (folder, "Ardour saved no plug-in state")
	local file = assert (io.open (folder .. "/state.ttl", "r"))
	local text = file:read ("a")
	file:close ()
	local xml = decode_state_string (assert (text:match ('StateString> "([^"]+)"'), "no state string in " .. folder))
	local values = {}
	for id, value in xml:gmatch ('<PARAM id="(%w+)" value="([^"]*)"') do values[id] = tonumber (value) end
	return values, xml:match ('currentPreset="([^"]*)"')
end

local function check_saved_settings (what)
	local values = saved_state ()
	for _, p in ipairs (parameters) do
		local want = settings[p.id]
		if want then
			check (values[p.id] and same (p, values[p.id], want),
			       what .. ": " .. p.id .. " is " .. tostring (values[p.id]) .. " (set: " .. want .. ")")
		end
	end
end

-- A factory preset file: {"parameters":{"CHARACTER":0.45,...},...}
local function read_factory_file (path)
	local file = assert (io.open (path, "r"))
	local text = file:read ("a")
	file:close ()
	local values = {}
	for _, p in ipairs (parameters) do
		local v = text:match ('"' .. p.id .. '"%s*:%s*([-%d.eE+]+)')
		values[p.id] = v and from_normalised (p, tonumber (v))
	end
	return values
end

-------------------------------------------------------------------------------
if phase == "create" then
	local samples = tonumber (argument)
	assert (create_session (dir, name, rate), "cannot create the session")
	check (Session:nominal_sample_rate () == rate, "the session runs at " .. Session:nominal_sample_rate () .. " Hz")
	Session:new_audio_track (2, 2, nil, 1, "Input", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = the_track ()
	-- A headless session cannot import: bounce the empty track into a
	-- silent region whose files the runner then overwrites.
	local region = track:bounce_range (0, samples, ARDOUR.InterThreadInfo (), ARDOUR.LuaAPI.nil_proc (), false, "placeholder")
	assert (not region:isnil (), "the bounce gave no region")
	track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false)
	local audio = region:to_audioregion ()
	check (audio:n_channels () == 2, "the placeholder region has " .. audio:n_channels () .. " channels")
	for c = 0, audio:n_channels () - 1 do
		say ("SOURCE", region:source (c):to_filesource ():path ())
	end
	Session:save_state ("", false, false, false, false, false)

elseif phase == "insert" then
	open ()
	local proc = ARDOUR.LuaAPI.new_plugin (Session, "Fernwell", format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3, "")
	assert (not proc:isnil (), "Ardour does not find the " .. format .. " of Fernwell")
	the_track ():add_processor_by_index (proc, 0, nil, true)
	local found = controls (proc)
	for _, p in ipairs (parameters) do
		if settings[p.id] then set_value (found[p.id], p, settings[p.id]) end
	end
	sleep (0.5)   -- a few process cycles: the values reach the plug-in
	say ("VALUES", describe (proc))
	check_settings (proc, "Ardour's controls after setting")
	Session:save_state ("", false, false, false, false, false)
	if format == "LV2" then
		check_saved_settings ("the plug-in's saved state")
		check_controls_against (proc, "after insertion", saved_state ())
	end

elseif phase == "export" then
	open ()
	local proc = the_plugin ()
	say ("VALUES", describe (proc))
	check_settings (proc, "Ardour's controls after reopening")
	if format == "LV2" then check_controls_against (proc, "after reopening", saved_state ()) end
	local export = Session:simple_export ()
	check (export:set_preset (os.getenv ("EXPORT_PRESET")), "the export preset is known")
	export:set_folder (argument)
	export:set_name ("take")
	export:set_range (0, tonumber (os.getenv ("EXPORT_SAMPLES")))
	check (export:run_export (), "the export ran")

elseif phase == "save" then
	open ()
	local proc = the_plugin ()
	check_settings (proc, "Ardour's controls after reopening")
	Session:save_state ("", false, false, false, false, false)
	if format == "LV2" then check_saved_settings ("the reopened plug-in's saved state") end

	if argument and argument ~= "" then
		-- A step, so that the plug-in's WET is 0 up to the step and 100 from it on.
		local wet, p = controls (proc)["WET"], nil
		for _, candidate in ipairs (parameters) do
			if candidate.id == "WET" then p = candidate end
		end
		local list = wet:alist ()
		list:set_interpolation (Evoral.InterpolationStyle.Discrete)
		local step = tonumber (os.getenv ("AUTOMATION_STEP"))
		list:add (Temporal.timepos_t (0), format == "VST3" and to_normalised (p, 0) or 0, false, false)
		list:add (Temporal.timepos_t (step), format == "VST3" and to_normalised (p, 100) or 100, false, false)
		wet:set_automation_state (ARDOUR.AutoState.Play)
		check (list:size () == 2 and wet:automation_state () == ARDOUR.AutoState.Play,
		       "WET automated: " .. list:size () .. " events, automation state " .. tostring (wet:automation_state ()))
		say ("BLOCK", Session:get_block_size ())
		local export = Session:simple_export ()
		check (export:set_preset (os.getenv ("EXPORT_PRESET")), "the export preset is known")
		export:set_folder (argument)
		export:set_name ("automated")
		export:set_range (0, tonumber (os.getenv ("EXPORT_SAMPLES")))
		check (export:run_export (), "the automated export ran")
	end

elseif phase == "presets" or phase == "presets-by-name" then
	open ()
	local proc = the_plugin ()
	local plugin = proc:to_insert ():plugin (0)

	local factory = {}
	local listing = assert (io.popen ('ls "' .. argument .. '"'))
	for file in listing:lines () do
		local preset = file:match ("^(.*)%.json$")
		if preset then factory[#factory + 1] = preset end
	end
	listing:close ()
	table.sort (factory)

	local listed = {}
	for record in plugin:get_info ():get_presets (false):iter () do listed[#listed + 1] = record.label end
	table.sort (listed)
	say ("PRESETS", #listed, table.concat (listed, " | "))
	if phase == "presets" then
		check (#factory > 0 and table.concat (listed, "\n") == table.concat (factory, "\n"),
		       "Ardour lists the " .. #factory .. " factory presets by name (it lists " .. #listed .. ")")
	else
		check (#factory > 0, "there are factory presets to look up (" .. #factory .. ")")
	end

	-- After each load: a VST3's values as Ardour's controls show them; an
	-- LV2's and its current preset name as the plug-in saves them, and
	-- Ardour's controls against those.
	local found = controls (proc)
	for _, preset in ipairs (factory) do
		local record = plugin:preset_by_label (preset)
		if not record then
			check (false, "preset_by_label finds \"" .. preset .. "\"")
		else
			say ("LOADING", preset)
			check (plugin:load_preset (record), "load_preset \"" .. preset .. "\"")
			say ("LOADED", preset)
			local values, name = {}, nil
			if format == "LV2" then
				Session:save_state ("", false, false, false, false, false)
				values, name = saved_state ()
				check_controls_against (proc, "after loading \"" .. preset .. "\"", values)
			else
				for _, p in ipairs (parameters) do values[p.id] = get_value (found[p.id], p) end
			end
			local expected, wrong = read_factory_file (argument .. "/" .. preset .. ".json"), {}
			for _, p in ipairs (parameters) do
				local got = values[p.id]
				if not (got and expected[p.id] and same (p, got, expected[p.id])) then
					wrong[#wrong + 1] = p.id .. " " .. tostring (got) .. " (preset: " .. tostring (expected[p.id]) .. ")"
				end
			end
			if name and name ~= preset then wrong[#wrong + 1] = "current preset \"" .. name .. "\"" end
			check (#wrong == 0, "after loading \"" .. preset .. "\" the plug-in follows" ..
			       (#wrong == 0 and "" or ": " .. table.concat (wrong, ", ")))
		end
	end
elseif phase == "legacy" then
	open ()
	local proc = the_plugin ()
	-- The newest state folder is still the one 1.5.5 saved.
	local held, preset = saved_state ()
	-- That state holds no port values: Ardour's controls start at the ports'
	-- defaults, which are no change on a port and so leave the plug-in's
	-- values alone (they follow once the plug-in's window has been open).
	say ("VALUES", describe (proc))
	sleep (0.5)   -- a few process cycles, with the ports as Ardour set them
	Session:save_state ("", false, false, false, false, false)
	local kept, kept_preset = saved_state ()
	local wrong = {}
	for _, p in ipairs (parameters) do
		if not (kept[p.id] and held[p.id] and same (p, kept[p.id], held[p.id])) then
			wrong[#wrong + 1] = p.id .. " " .. tostring (kept[p.id]) .. " (1.5.5: " .. tostring (held[p.id]) .. ")"
		end
	end
	if kept_preset ~= preset then wrong[#wrong + 1] = "current preset \"" .. tostring (kept_preset) .. "\"" end
	check (#wrong == 0, "the plug-in saves the values of the session 1.5.5 saved (current preset \"" .. tostring (preset) .. "\")" ..
	       (#wrong == 0 and "" or ": " .. table.concat (wrong, ", ")))
else
	error ("unknown phase " .. tostring (phase))
end

close_session ()
if failures == 0 then say ("phase done") end
