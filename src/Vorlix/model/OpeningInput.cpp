// An input between the work that opens it and an owner that may let it go at any moment.
#include "Vorlix/model/OpeningInput.h"

#include "audio/nodes/InputNode.h"

#include "common/UnjoinedWork.h"

#include <system_error>
#include <utility>

namespace vorlix {

OpeningInput::OpeningInput(std::shared_ptr<audio::InputNode> input) : input_(std::move(input)) {}

bool OpeningInput::start(QString* errorText) {
    try {
        return input_->start(errorText);
    } catch (const std::system_error& error) {
        if (errorText != nullptr) {
            *errorText = UnjoinedWork::noThreadText(error);
        }
        return false;
    }
}

bool OpeningInput::opened() {
    {
        std::lock_guard lock(lock_);
        opening_ = false;
        if (wanted_) {
            return true;
        }
    }
    // Let go while it opened: its tap is gone already.
    input_->stop();
    return false;
}

void OpeningInput::letGo(std::chrono::milliseconds wait) {
    bool stillOpening = false;
    {
        std::lock_guard lock(lock_);
        if (!wanted_) {
            return;
        }
        wanted_ = false;
        stillOpening = opening_;
    }
    if (stillOpening) {
        // Waits only for a delivery in progress; the opener stops the input.
        input_->removeTap();
        return;
    }
    letGoRunning(input_, wait);
}

void OpeningInput::letGoRunning(std::shared_ptr<audio::InputNode> input, std::chrono::milliseconds wait) {
    if (!input) {
        return;
    }
    // After this the tap is never called again.
    input->removeTap();
    const UnjoinedWork stopping([input] { input->stop(); });
    if (!stopping.started()) {
        // No thread to be had: stopped here, as the last resort.
        input->stop();
        return;
    }
    if (wait.count() > 0) {
        stopping.waitFor(wait);
    }
}

} // namespace vorlix
