#pragma once

#include "audio/graph/AudioNode.h"
#include "audio/graph/StereoGain.h"

#include <map>
#include <memory>

namespace vorlix::audio {

// Volume and pan of one input bus of a mixer.
class MixerBus {
  public:
    StereoGain& gain() noexcept { return gain_; }
    const StereoGain& gain() const noexcept { return gain_; }

  private:
    StereoGain gain_;
};

// Sums any number of inputs. A source connected without a bus number takes the
// lowest free input bus.
class MixerNode : public AudioNode {
  public:
    MixerNode() = default;

    int maximumInputBuses() const override { return kUnlimitedBuses; }

    void setInputVolume(int bus, float volume);
    float inputVolume(int bus) const;
    void setInputPan(int bus, float pan);
    float inputPan(int bus) const;

  protected:
    void render(const NodeInputs& inputs, float* const* output, int frames) noexcept override;

  private:
    friend class AudioEngine;
    std::shared_ptr<MixerBus> busParameters(int bus);

    std::map<int, std::shared_ptr<MixerBus>> buses_;
};

} // namespace vorlix::audio
