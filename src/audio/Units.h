#pragma once

// The effect nodes of the graph, each an EffectNode around one DSP unit.
#include "audio/DelayUnit.h"
#include "audio/DistortionUnit.h"
#include "audio/EffectNode.h"
#include "audio/EqUnit.h"
#include "audio/ReverbUnit.h"
#include "audio/TimePitchNode.h"

namespace vorlix::audio {

using EqNode = EffectNode<EqUnit>;
using DelayNode = EffectNode<DelayUnit>;
using ReverbNode = EffectNode<ReverbUnit>;
using DistortionNode = EffectNode<DistortionUnit>;

} // namespace vorlix::audio
