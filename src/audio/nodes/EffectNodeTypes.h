#pragma once

// The effect nodes of the graph by name, for code that holds them without
// reaching into their units; "audio/nodes/Units.h" makes them complete.
namespace vorlix::audio {

template <typename Unit> class EffectNode;
class EqUnit;
class DelayUnit;
class ReverbUnit;
class DistortionUnit;

using EqNode = EffectNode<EqUnit>;
using DelayNode = EffectNode<DelayUnit>;
using ReverbNode = EffectNode<ReverbUnit>;
using DistortionNode = EffectNode<DistortionUnit>;

} // namespace vorlix::audio
