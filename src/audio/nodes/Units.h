#pragma once

// The effect nodes of the graph, each an EffectNode around one DSP unit.
#include "audio/nodes/EffectNode.h"
#include "audio/nodes/TimePitchNode.h"
#include "audio/units/DelayUnit.h"
#include "audio/units/DistortionUnit.h"
#include "audio/units/EqUnit.h"
#include "audio/units/ReverbUnit.h"

namespace vorlix::audio {

using EqNode = EffectNode<EqUnit>;
using DelayNode = EffectNode<DelayUnit>;
using ReverbNode = EffectNode<ReverbUnit>;
using DistortionNode = EffectNode<DistortionUnit>;

} // namespace vorlix::audio
