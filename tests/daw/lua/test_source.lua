ardour {
  ["type"] = "dsp",
  name = "Ondrel Test Source",
  category = "Utility",
  license = "MIT",
  author = "Ondrel tests",
  description = [[The DAW tests' input: drum hits or a steady tone, a function of the
transport position only, so every export and every reopened session gets the same samples.]]
}

-- The test writes the signal's description in place of the next line (tests/daw/TestSignal).
local SIGNAL = nil -- @SIGNAL@

function dsp_ioconfig ()
  return { { audio_in = 2, audio_out = 2 } }
end

function dsp_params ()
  return { { ["type"] = "input", name = "Kind", min = 0, max = 1, default = 0, integer = true } }
end

-- The same integer hash as TestSignal.cpp's: white noise in [-1, 1) at sample p.
local function noise (p)
  local x = (p * 2654435761) & 0xffffffff
  x = x ~ (x >> 15)
  x = (x * 2246822519) & 0xffffffff
  x = x ~ (x >> 13)
  return x / 2147483648.0 - 1.0
end

local decay = 1.0 / SIGNAL.decay

local function drums (p)
  local hits = SIGNAL.hits
  for h = #hits, 1, -1 do
    local d = p - hits[h]
    if d >= 0 then
      if d < SIGNAL.burst then return SIGNAL.level * math.exp (-d * decay) * noise (p) end
      return 0.0
    end
  end
  return 0.0
end

local function tone (p)
  if (p // SIGNAL.half_period) % 2 == 0 then return SIGNAL.tone_level end
  return -SIGNAL.tone_level
end

function dsp_run (ins, outs, n_samples)
  local wave = CtrlPorts:array ()[1] > 0.5 and tone or drums
  local start = Session:transport_sample ()
  local left = outs[1]:array ()
  local right = outs[2]:array ()
  for i = 1, n_samples do
    local v = wave (start + i - 1)
    left[i] = v
    right[i] = v
  end
end
