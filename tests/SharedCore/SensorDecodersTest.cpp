/*
 * Checks the decoding helpers behind the sensors against hand-built bytes and strings with worked
 * expected values. The helpers are the fixed-point axes of the vendor report and of the older
 * motion structure, an overflow-free mean of two readings, the backend's one-in-eight report
 * decimation, a scan of a HID descriptor for a usage page and usage, and the parser for
 * parenthesised position text. Truncated, oversized, empty and null inputs are fed as well, and
 * each must be refused or read as zero.
 */
#include "SharedCore/SensorManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace SharedCore {
namespace {

// Builds a zeroed report of the given length and copies the x bytes in from offset 6 onward. Bytes
// that would run past the end are dropped, so short and empty lengths still give a valid buffer.
std::vector<std::uint8_t> reportWithX(std::vector<std::uint8_t> xBytes, std::size_t length = 22) {
    std::vector<std::uint8_t> report(length, 0);
    for (std::size_t i = 0; i < xBytes.size() && 6 + i < length; ++i) {
        report[6 + i] = xBytes[i];
    }
    return report;
}

TEST(SensorDecodersTest, VendorReportAxes) {
    // Each axis is four little-endian bytes read as a signed 32-bit value over 65536. For example,
    // 00 00 FF FF is 0xFFFF0000, which is -65536 and so -1.0, and 00 00 00 80 is the most negative
    // value, which gives -32768.
    const std::vector<std::pair<std::vector<std::uint8_t>, double>> cases{
        {{0x00, 0x00, 0x01, 0x00}, 1.0},      {{0x00, 0x00, 0xFF, 0xFF}, -1.0},
        {{0x00, 0x80, 0x00, 0x00}, 0.5},      {{0xFF, 0xFF, 0xFF, 0x7F}, 2147483647.0 / 65536.0},
        {{0x00, 0x00, 0x00, 0x80}, -32768.0},
    };
    for (const auto& [bytes, x] : cases) {
        const auto report = reportWithX(bytes);
        const auto data = detail::decodeSpuReport(report.data(), report.size());
        ASSERT_TRUE(data);
        EXPECT_EQ(data->x, x);
        EXPECT_EQ(data->y, 0.0);
    }
    std::vector<std::uint8_t> all(22, 0);
    // y and z follow x at offsets 10 and 14, four bytes apart.
    all[10] = 0x00, all[11] = 0x00, all[12] = 0x02, all[13] = 0x00; // y = 2
    all[14] = 0x00, all[15] = 0xC0, all[16] = 0xFF, all[17] = 0xFF; // z = -0.25
    const auto data = detail::decodeSpuReport(all.data(), all.size());
    EXPECT_EQ(data->y, 2.0);
    EXPECT_EQ(data->z, -0.25);
    // Only a length of exactly 22 decodes; one byte short, one byte long and a large buffer all
    // give nothing.
    for (std::size_t length : {0u, 21u, 23u, 4096u}) {
        const auto report = reportWithX({1}, length);
        EXPECT_FALSE(detail::decodeSpuReport(report.data(), report.size())) << length;
    }
    // A null pointer is refused even when it comes with a valid length.
    EXPECT_FALSE(detail::decodeSpuReport(nullptr, 22));
}

TEST(SensorDecodersTest, OlderMotionStructureAxes) {
    // Here each axis is two little-endian bytes read as a signed 16-bit value over 256. For
    // example, 80 FF is 0xFF80, which is -128 and so -0.5.
    const std::vector<std::pair<std::vector<std::uint8_t>, double>> cases{
        {{0x00, 0x01}, 1.0}, {{0x80, 0xFF}, -0.5}, {{0xFF, 0x7F}, 32767.0 / 256.0}, {{0x00, 0x80}, -128.0}};
    for (const auto& [bytes, x] : cases) {
        std::vector<std::uint8_t> output(40, 0);
        output[0] = bytes[0];
        output[1] = bytes[1];
        output[4] = 0x40; // z = 0.25
        const auto data = detail::decodeMotionStructure(output.data(), output.size());
        EXPECT_EQ(data.x, x);
        EXPECT_EQ(data.z, 0.25);
    }
    // Six bytes hold all three axes; five are too few.
    const std::uint8_t exactOutput[6] = {0x00, 0x01, 0x80, 0xFF, 0x40, 0x00};
    const auto exact = detail::decodeMotionStructure(exactOutput, 6);
    EXPECT_EQ(exact.x, 1.0);
    EXPECT_EQ(exact.y, -0.5);
    EXPECT_EQ(exact.z, 0.25);
    // With five bytes x reads zero even though its own two bytes are present, so a short buffer is
    // not partly decoded.
    EXPECT_EQ(detail::decodeMotionStructure(exactOutput, 5).x, 0.0);
}

TEST(SensorDecodersTest, MeanOfOutputsNeverOverflows) {
    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
    // The expected mean is the floor of the true sum over two, as if no overflow could happen. For
    // example, the maximum and the maximum minus one give the maximum minus one, and the maximum
    // with 0 gives half the maximum. Each pair is also checked with its arguments swapped.
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> cases{
        {3, 4, 3},
        {4, 4, 4},
        {0, 1, 0},
        {1, 1, 1},
        {largest, largest, largest},
        {largest, largest - 1, largest - 1},
        {largest, 0, largest / 2},
        {25'000'000, 25'000'000, 25'000'000}};
    for (const auto& [first, second, mean] : cases) {
        EXPECT_EQ(detail::meanOfOutputs(first, second), mean) << first << " " << second;
        EXPECT_EQ(detail::meanOfOutputs(second, first), mean);
    }
}

TEST(SensorDecodersTest, DecimationKeepsEveryEighthReport) {
    SpuAccelerometerBackend backend;
    auto report = reportWithX({0x00, 0x00, 0x01, 0x00});
    // Seven reports of the right length only advance a count, so the sample keeps its initial
    // zero.
    for (int i = 0; i < 7; ++i) {
        backend.handleReport(report.data(), report.size());
    }
    EXPECT_EQ(backend.readLockedCopy().x, 0.0) << "seven reports leave the sample";
    // Reports of 21 and 23 bytes are neither decoded nor counted, so the next good report is still
    // the eighth.
    const auto wrong = reportWithX({0x00, 0x00, 0x05, 0x00}, 21);
    backend.handleReport(wrong.data(), wrong.size());
    const auto longer = reportWithX({0x00, 0x00, 0x05, 0x00}, 23);
    backend.handleReport(longer.data(), longer.size());
    EXPECT_EQ(backend.readLockedCopy().x, 0.0) << "wrong lengths are not counted";
    backend.handleReport(report.data(), report.size());
    EXPECT_EQ(backend.readLockedCopy().x, 1.0) << "the eighth is decoded";
    // The count starts again after each decoded report: seven more good reports keep 1.0, and the
    // eighth brings 3.0.
    report = reportWithX({0x00, 0x00, 0x03, 0x00});
    for (int i = 0; i < 7; ++i) {
        backend.handleReport(report.data(), report.size());
    }
    EXPECT_EQ(backend.readLockedCopy().x, 1.0);
    backend.handleReport(report.data(), report.size());
    EXPECT_EQ(backend.readLockedCopy().x, 3.0);
}

TEST(SensorDecodersTest, DescriptorUsageTable) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool declares;
    };
    // Each case asks whether the bytes declare vendor page 0xFF00 together with usage 3. Truncated
    // items, an empty buffer, a different usage and the same two items in the other order all
    // answer false.
    const std::vector<Case> cases{
        {{0x06, 0x00, 0xFF, 0x09, 0x03}, true},
        {{0x06, 0x00, 0xFF, 0x0A, 0x03, 0x00}, true},
        {{0x0B, 0x03, 0x00, 0x00, 0xFF}, true},
        {{0x06, 0x00, 0xFF, 0x09, 0x04}, false},
        {{0x05, 0x01, 0x09, 0x03}, false},
        {{0x09, 0x03, 0x06, 0x00, 0xFF}, false},
        {{0xFE, 0x02, 0x10, 0x06, 0x00, 0x06, 0x00, 0xFF, 0x09, 0x03}, true},
        {{0x06, 0x00}, false},
        {{0xFE}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::descriptorDeclaresUsage(c.bytes.data(), c.bytes.size(), 0xFF00, 3), c.declares);
    }
}

TEST(SensorDecodersTest, PositionTexts) {
    // Integers in parentheses are accepted with surrounding spaces and a trailing newline. A
    // missing parenthesis, the wrong count of values, letters or a decimal fraction are rejected.
    EXPECT_EQ(detail::parsePositionText("(1,-2,3)\n"), (std::array<double, 3>{1, -2, 3}));
    EXPECT_EQ(detail::parsePositionText(" ( 0 , 0 , -1024 ) "), (std::array<double, 3>{0, 0, -1024}));
    for (const char* bad : {"", "(1,2)", "(1,2,3,4)", "1,2,3", "(a,b,c)", "(1.5,2,3)", "(1,2,3"}) {
        EXPECT_FALSE(detail::parsePositionText(bad)) << bad;
    }
}

} // namespace
} // namespace SharedCore
