#pragma once

namespace vorlix {

// Turns a knock on the computer's body, heard by the default input, into kick hits.
class VorlixChassisSlapDetector {
public:
    virtual ~VorlixChassisSlapDetector() = default;
};

} // namespace vorlix
