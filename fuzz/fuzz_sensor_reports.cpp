// Sensor reports, HID report descriptors and position files come from devices: any bytes
// must decode to a sample or to none without reading past their end.
#include "SharedCore/SensorManager.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace SharedCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Copies of exactly the input's length, so that the address sanitizer sees any overread.
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (const auto sample = detail::decodeSpuReport(bytes.data(), bytes.size())) {
        if (size != SpuAccelerometerBackend::imuReportLength || !std::isfinite(sample->x)) {
            std::abort();
        }
    }
    const auto structure = detail::decodeMotionStructure(bytes.data(), bytes.size());
    if (std::fabs(structure.x) > 128.0 || std::fabs(structure.z) > 128.0) {
        std::abort();
    }
    detail::descriptorDeclaresUsage(bytes.data(), bytes.size(), SpuAccelerometerBackend::vendorUsagePage,
                                    SpuAccelerometerBackend::usageAccelerometer);
    detail::parsePositionText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    static SpuAccelerometerBackend backend;
    backend.handleReport(bytes.data(), bytes.size());
    if (size >= 16) {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        std::memcpy(&first, data, 8);
        std::memcpy(&second, data + 8, 8);
        const std::uint64_t mean = detail::meanOfOutputs(first, second);
        if (mean < std::min(first, second) || mean > std::max(first, second)) {
            std::abort();
        }
    }
    return 0;
}
