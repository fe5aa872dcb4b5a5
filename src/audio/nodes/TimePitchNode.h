#pragma once

#include "audio/graph/AudioNode.h"
#include "audio/units/TimePitchProcessor.h"

namespace vorlix::audio {

// Changes the speed and pitch of its input independently. It pulls as many
// input frames as the rate needs, so the nodes upstream run faster or slower
// than the output. At rate 1 and 0 cents it passes the input through untouched.
class TimePitchNode final : public AudioNode {
  public:
    TimePitchNode() = default;

    int maximumInputBuses() const override { return 1; }

    void setRate(float rate) { processor_.setRate(rate); }
    float rate() const { return processor_.rate(); }
    void setPitch(float cents) { processor_.setPitch(cents); }
    float pitch() const { return processor_.pitch(); }
    const TimePitchProcessor& processor() const { return processor_; }

  protected:
    void prepareToRender(double sampleRate, int maxFrames) override {
        processor_.prepare(sampleRate, maxFrames);
    }
    void render(const NodeInputs& inputs, float* const* output, int frames) noexcept override;

  private:
    TimePitchProcessor processor_;
};

} // namespace vorlix::audio
