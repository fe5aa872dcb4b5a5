#pragma once

#include "audio/graph/AudioNode.h"
#include "audio/graph/StereoGain.h"

#include <map>
#include <memory>

namespace vorlix::audio {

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
    std::shared_ptr<StereoGain> inputGain(int bus) override;
    void render(const NodeInputs& inputs, float* const* output, int frames) noexcept override;

  private:
    // Volume and pan of each input bus, shared with the render plans that mix it.
    std::map<int, std::shared_ptr<StereoGain>> buses_;
};

} // namespace vorlix::audio
