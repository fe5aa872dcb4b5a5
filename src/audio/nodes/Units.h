#pragma once

// The effect nodes of the graph, each an EffectNode around one DSP unit, complete.
#include "audio/nodes/EffectNode.h"
#include "audio/nodes/EffectNodeTypes.h"
#include "audio/nodes/TimePitchNode.h"
#include "audio/units/DelayUnit.h"
#include "audio/units/DistortionUnit.h"
#include "audio/units/EqUnit.h"
#include "audio/units/ReverbUnit.h"
