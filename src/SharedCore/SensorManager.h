#pragma once

// Ambient light, lid angle and motion readers over the kernel's sensor interface (IIO in
// sysfs) and its older accelerometer position files, under a root folder that tests
// replace with a fake tree. Readers poll only when asked; a machine without sensors gives
// neutral readings.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;

namespace SharedCore {

inline constexpr auto defaultSysfsRoot = "/";

class AmbientLightSensor {
  public:
    // Raw levels are millilux; this many count as full light (50,000 lux, daylight).
    static constexpr double fullLightLevel = 50'000'000.0;

    explicit AmbientLightSensor(QString root = QString::fromLatin1(defaultSysfsRoot));
    virtual ~AmbientLightSensor();
    AmbientLightSensor(const AmbientLightSensor&) = delete;
    AmbientLightSensor& operator=(const AmbientLightSensor&) = delete;

    // Finds the first IIO device with an illuminance channel; a second open first closes
    // the device opened before.
    virtual bool open();
    // The mean of the device's illuminance channels in millilux, 0 when closed or unreadable.
    virtual std::uint64_t readRaw();
    // Light as a fraction 0...1 of full light.
    virtual double readNormalized();
    virtual void close();
    bool isOpen() const { return isOpen_; }

  private:
    QString root_;
    QString devicePath_;
    bool isOpen_ = false;
};

class LidAngleSensor {
  public:
    static constexpr double estimateScale = 135.0;
    static constexpr double neutralAngle = 90.0;

    explicit LidAngleSensor(QString root = QString::fromLatin1(defaultSysfsRoot));
    virtual ~LidAngleSensor() = default;

    // The hinge angle in degrees from an IIO angle channel, or none.
    virtual std::optional<double> readDirect();
    // Light times 135 degrees; 90 when the light sensor does not open.
    virtual double readEstimated();
    virtual double read();
    // Whether the machine's model name (DMI product name) contains "MacBook".
    static bool isMacBook(const QString& root = QString::fromLatin1(defaultSysfsRoot));

  private:
    QString root_;
    AmbientLightSensor als_;
};

class SpuAccelerometerBackend;

class MotionSensor {
  public:
    struct MotionData {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };

    explicit MotionSensor(QString root = QString::fromLatin1(defaultSysfsRoot));
    virtual ~MotionSensor();
    MotionSensor(const MotionSensor&) = delete;
    MotionSensor& operator=(const MotionSensor&) = delete;

    // Tries, in order, an IIO accelerometer and the older position files (lis3lv02d,
    // applesmc), then a vendor HID accelerometer giving 22-byte reports. A second open
    // first closes the source opened before.
    virtual bool open();
    // Acceleration in g; zero when closed.
    virtual MotionData read();
    virtual void close();
    bool isOpen() const { return isOpen_; }
    QString sensorType() const { return sensorType_; }

  private:
    QString root_;
    bool isOpen_ = false;
    QString sensorType_;
    QString sourcePath_;
    std::unique_ptr<SpuAccelerometerBackend> spuBackend_;
};

// The vendor HID accelerometer: reports arrive on the main thread, every 8th is decoded and
// kept under a lock for readers on any thread.
class SpuAccelerometerBackend {
  public:
    static constexpr std::int32_t vendorUsagePage = 0xFF00;
    static constexpr std::int32_t usageAccelerometer = 3;
    static constexpr std::size_t imuReportLength = 22;
    static constexpr std::size_t imuPayloadOffset = 6;
    static constexpr double rawToG = 65536.0;
    static constexpr std::size_t reportBufferSize = 4096;
    static constexpr std::int64_t decimationStride = 8;

    explicit SpuAccelerometerBackend(QString root = QString::fromLatin1(defaultSysfsRoot));
    ~SpuAccelerometerBackend();
    SpuAccelerometerBackend(const SpuAccelerometerBackend&) = delete;
    SpuAccelerometerBackend& operator=(const SpuAccelerometerBackend&) = delete;

    // Opens the first raw HID device whose report descriptor names the vendor page and the
    // accelerometer usage, and listens to it on the main thread.
    bool open();
    void close();
    // Counts a report of the right length and decodes every 8th; others are dropped uncounted.
    void handleReport(const std::uint8_t* report, std::size_t length);
    MotionSensor::MotionData readLockedCopy() const;

  private:
    void readReports();

    QString root_;
    mutable std::mutex lock_;
    MotionSensor::MotionData latest_;
    int deviceFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<std::uint8_t[]> reportBuffer_;
    std::int64_t decimationTick_ = 0;
};

namespace detail {
// The mean of two readings, rounded down, without the sum overflowing.
std::uint64_t meanOfOutputs(std::uint64_t first, std::uint64_t second);
// x, y and z of a 22-byte vendor report (signed 32-bit little-endian at 6, 10 and 14, in
// 1/65536 g); none for any other length.
std::optional<MotionSensor::MotionData> decodeSpuReport(const std::uint8_t* report, std::size_t length);
// x, y and z of the older motion structure (signed 16-bit little-endian at 0, 2 and 4, in
// 1/256 g); zero when shorter than 6 bytes.
MotionSensor::MotionData decodeMotionStructure(const std::uint8_t* bytes, std::size_t length);
// Whether a HID report descriptor declares the usage page and usage (short items).
bool descriptorDeclaresUsage(const std::uint8_t* descriptor, std::size_t length, std::int32_t usagePage,
                             std::int32_t usage);
// The numbers of a position file such as "(12,-3,1024)"; none when it is not such a text.
std::optional<std::array<double, 3>> parsePositionText(const QByteArray& text);
} // namespace detail

} // namespace SharedCore
