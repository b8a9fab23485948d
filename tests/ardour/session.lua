-- Moray in Ardour's own session engine, one step per run of ardour7-lua
-- (Ardour 7.3's ardour7-lua hangs closing a session that it loaded after
-- closing another one, so no run opens two sessions):
--
--   ardour7-lua session.lua create DIR NAME CHANNELS SAMPLES
--       A session with one audio track of CHANNELS channels, strict I/O, and
--       one region of SAMPLES samples at the start. Lua here cannot import
--       audio, so the region is a bounce of silence; prints "source C PATH"
--       for each channel's file, for the caller to fill while it is closed.
--   ardour7-lua session.lua insert DIR NAME FORMAT PLUGIN [LABEL=VALUE ...]
--       Inserts PLUGIN (a name or URI) of FORMAT (VST3 or LV2) first on the
--       track, sets its parameters by label (normalised values for VST3,
--       plain ones for LV2), bounces the region through it, and saves.
--   ardour7-lua session.lua reopen DIR NAME
--       Bounces the saved session again.
--   ardour7-lua session.lua automate DIR NAME LABEL=VALUE
--       Draws the parameter's automation lane at VALUE over the whole region,
--       plays it back (AutoState Play), bounces the region through it again,
--       and saves.
--
-- insert prints "range LABEL=LOWER UPPER DEFAULT" for every parameter as
-- Ardour describes it (one per automation lane), "category NAME" for where
-- Ardour files it, and "preset LABEL" for every preset it offers. insert,
-- reopen and automate print "param LABEL=VALUE" for every parameter and
-- "bounce C PATH" for each bounced channel's file. Every run ends with "done".

local command, dir, name = arg[1], arg[2], arg[3]

local function say (...)
	print (string.format (...))
	io.stdout:flush ()
end

local function bass ()
	return Session:route_by_name ("bass"):to_track ()
end

local function region_length ()
	local length = 0
	for r in bass ():playlist ():region_list ():iter () do
		length = math.max (length, (r:position () + r:length ()):samples ())
	end
	return length
end

local function moray ()
	local p = bass ():nth_plugin (0)
	assert (not p:isnil (), "no plug-in on the track")
	return p
end

-- Moray's parameters as Ardour automates them: VST3 parameters (normalised)
-- and LV2 control ports (plain values), by label.
local function controls ()
	local a = moray ():to_automatable ()
	local found = {}
	for parameter in a:all_automatable_params ():iter () do
		local control = a:automation_control (parameter, false)
		local label = control:desc ().label
		if label ~= "Free Wheeling" and label ~= "Enabled" then
			found[#found + 1] = { label, control }
		end
	end
	return found
end

local function report_ranges ()
	for _, c in ipairs (controls ()) do
		local d = c[2]:desc ()
		say ("range %s=%.9g %.9g %.9g", c[1], d.lower, d.upper, d.normal)
	end
end

local function report_parameters ()
	for _, c in ipairs (controls ()) do
		say ("param %s=%.9g", c[1], c[2]:get_value ())
	end
end

-- The category Ardour files the plug-in under, and the presets it offers
-- for it (factory and the user's).
local function report_category_and_presets ()
	local info = moray ():to_insert ():plugin (0):get_info ()
	say ("category %s", info.category)
	for preset in info:get_presets (false):iter () do
		say ("preset %s", preset.label)
	end
end

local function control (label)
	for _, c in ipairs (controls ()) do
		if c[1] == label then
			return c[2]
		end
	end
	error ("the plug-in has no parameter " .. label)
end

local function set_parameter (label, value)
	control (label):set_value (value, PBD.GroupControlDisposition.NoGroup)
end

local function setting (text)
	local label, value = string.match (text, "^(.+)=([-%d%.e]+)$")
	assert (label, "bad setting " .. text)
	return label, tonumber (value)
end

local function bounce (label)
	local region = bass ():bounce_range (0, region_length (), ARDOUR.InterThreadInfo (), moray (), true, label, false)
	assert (not region:isnil (), "the bounce failed")
	local audio = region:to_audioregion ()
	for c = 0, audio:n_channels () - 1 do
		say ("bounce %d %s", c, audio:source (c):to_filesource ():path ())
	end
end

if command == "create" then
	local channels, samples = tonumber (arg[4]), tonumber (arg[5])
	assert (create_session (dir, name, 48000), "could not create the session")
	local track = Session:new_audio_track (channels, channels, nil, 1, "bass", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	track:set_strict_io (true)
	assert (track:strict_io ())
	local region = track:bounce_range (0, samples, ARDOUR.InterThreadInfo (), track:main_outs (), false, "input", false)
	track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
	local audio = region:to_audioregion ()
	for c = 0, audio:n_channels () - 1 do
		say ("source %d %s", c, audio:source (c):to_filesource ():path ())
	end
	Session:save_state ("", false, false, false, false, false)
	close_session ()

elseif command == "insert" then
	local format, uri = arg[4], arg[5]
	assert (load_session (dir, name), "could not open the session")
	local type = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	local p = ARDOUR.LuaAPI.new_plugin (Session, uri, type, "")
	assert (not p:isnil (), "Ardour does not know the " .. format .. " plug-in " .. uri)
	assert (bass ():add_processor_by_index (p, 0, nil, true) == 0, "could not insert the plug-in")
	report_ranges ()
	report_category_and_presets ()
	for i = 6, #arg do
		set_parameter (setting (arg[i]))
	end
	ARDOUR.LuaAPI.usleep (100000)
	report_parameters ()
	bounce ("moray-inserted")
	Session:save_state ("", false, false, false, false, false)
	close_session ()

elseif command == "reopen" then
	assert (load_session (dir, name), "could not open the session")
	report_parameters ()
	bounce ("moray-reopened")
	close_session ()

elseif command == "automate" then
	assert (load_session (dir, name), "could not open the session")
	local label, value = setting (arg[4])
	local c = control (label)
	local lane = c:alist ()
	lane:clear_list ()
	lane:add (Temporal.timepos_t (0), value, false, true)
	lane:add (Temporal.timepos_t (region_length ()), value, false, true)
	c:set_automation_state (ARDOUR.AutoState.Play)
	report_parameters ()
	bounce ("moray-automated")
	Session:save_state ("", false, false, false, false, false)
	close_session ()

else
	error ("unknown command " .. tostring (command))
end

say ("done")
