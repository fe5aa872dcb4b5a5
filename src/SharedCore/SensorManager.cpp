/*
 * Reads motion, lid-angle and ambient-light values from Linux sysfs and device files under a
 * configurable root folder. IIO devices are found by their channel file names, and a channel's
 * value comes from its `_input` file or from its raw value with offset and scale. The motion
 * sensor tries, in turn, an IIO accelerometer, two legacy position files, and a hidraw device
 * whose report descriptor declares a usage; that last backend reads reports as the event loop
 * signals them and keeps the latest sample under a lock. The lid angle comes from an IIO angle
 * channel or, without one, from ambient light.
 */
#include "SharedCore/SensorManager.h"

#include "SharedCore/ConsoleLine.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <numbers>

namespace SharedCore {

namespace detail {

// E.g. 3 and 5 give 1 + 2 + (1 + 1) / 2 = 4; the remainder term adds the half that two odd values
// lose.
std::uint64_t meanOfOutputs(std::uint64_t first, std::uint64_t second) {
    // Halves first, so that two large readings do not wrap around before the division.
    return first / 2 + second / 2 + (first % 2 + second % 2) / 2;
}

namespace {
std::int32_t readInt32LittleEndian(const std::uint8_t* bytes) {
    // Assembled unsigned and then converted, so a set top byte yields a negative value: bytes FF
    // FF FF FF give -1.
    const std::uint32_t value = std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) |
                                (std::uint32_t(bytes[2]) << 16) | (std::uint32_t(bytes[3]) << 24);
    return static_cast<std::int32_t>(value);
}
std::int16_t readInt16LittleEndian(const std::uint8_t* bytes) {
    return static_cast<std::int16_t>(std::uint16_t(bytes[0]) | (std::uint16_t(bytes[1]) << 8));
}
} // namespace

std::optional<MotionSensor::MotionData> decodeSpuReport(const std::uint8_t* report, std::size_t length) {
    // Only a report of exactly the expected length is decoded; a null pointer or any other length
    // gives nothing.
    if (!report || length != SpuAccelerometerBackend::imuReportLength) {
        return std::nullopt;
    }
    const std::uint8_t* payload = report + SpuAccelerometerBackend::imuPayloadOffset;
    // Three consecutive four-byte signed little-endian values from the payload offset, as x, y and
    // z, each divided into g.
    return MotionSensor::MotionData{readInt32LittleEndian(payload) / SpuAccelerometerBackend::rawToG,
                                    readInt32LittleEndian(payload + 4) / SpuAccelerometerBackend::rawToG,
                                    readInt32LittleEndian(payload + 8) / SpuAccelerometerBackend::rawToG};
}

MotionSensor::MotionData decodeMotionStructure(const std::uint8_t* bytes, std::size_t length) {
    // Too short or null input gives the zero sample; otherwise three signed 16-bit values in units
    // of 1/256 g, so 256 reads as 1.0.
    if (!bytes || length < 6) {
        return {};
    }
    return {readInt16LittleEndian(bytes) / 256.0, readInt16LittleEndian(bytes + 2) / 256.0,
            readInt16LittleEndian(bytes + 4) / 256.0};
}

// Walks the HID report descriptor's short items, tracking the global usage page so that each local
// usage can be matched as a page and id pair. A truncated item ends the walk with false.
bool descriptorDeclaresUsage(const std::uint8_t* descriptor, std::size_t length, std::int32_t usagePage,
                             std::int32_t usage) {
    std::uint32_t currentPage = 0;
    std::size_t position = 0;
    while (descriptor && position < length) {
        const std::uint8_t prefix = descriptor[position];
        if (prefix == 0xFE) {
            // A long item: its data size follows, then its tag, then the data.
            if (position + 1 >= length) {
                return false;
            }
            // Skips the prefix, the size byte and the tag byte, then the data.
            position += 3 + std::size_t(descriptor[position + 1]);
            continue;
        }
        // The low two bits of the prefix encode 0, 1, 2 or 4 data bytes, with code 3 meaning 4.
        const std::size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if (position + 1 + size > length) {
            return false;
        }
        std::uint32_t data = 0;
        for (std::size_t byte = 0; byte < size; ++byte) {
            data |= std::uint32_t(descriptor[position + 1 + byte]) << (8 * byte);
        }
        // The tag and type bits without the size: 0x04 is Usage Page (global) and 0x08 is Usage
        // (local). E.g. prefix 0x06 is a Usage Page with two data bytes, and 0x09 a Usage with
        // one.
        const std::uint8_t item = prefix & 0xFC;
        if (item == 0x04) {
            currentPage = data;
        } else if (item == 0x08) {
            // A four-byte usage carries its own page in the high half.
            const std::uint32_t page = size == 4 ? (data >> 16) : currentPage;
            const std::uint32_t id = size == 4 ? (data & 0xFFFF) : data;
            if (page == std::uint32_t(usagePage) && id == std::uint32_t(usage)) {
                return true;
            }
        }
        // A page set here stays in force for all later usages, as global items do.
        position += 1 + size;
    }
    return false;
}

// Accepts a parenthesised triple of integers such as "( -12, 5 , 1002 )\n", which gives {-12, 5,
// 1002}. Fractions and any other text are rejected.
std::optional<std::array<double, 3>> parsePositionText(const QByteArray& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\(\s*(-?\d+)\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*\)\s*$)"));
    const auto match = pattern.match(QString::fromLatin1(text));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    std::array<double, 3> values{};
    for (int axis = 0; axis < 3; ++axis) {
        bool ok = false;
        values[std::size_t(axis)] = match.captured(axis + 1).toDouble(&ok);
        // A run of digits too long for a double turns into infinity and is rejected here.
        if (!ok || !std::isfinite(values[std::size_t(axis)])) {
            return std::nullopt;
        }
    }
    return values;
}

} // namespace detail

namespace {

constexpr double standardGravity = 9.80665;

QString iioDevicesFolder(const QString& root) {
    return QDir(root).filePath(QStringLiteral("sys/bus/iio/devices"));
}

// Reads at most 64 bytes and trims the trailing newline that sysfs files end with; an unreadable,
// non-numeric or infinite value gives nothing.
std::optional<double> readNumber(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = file.read(64).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// One IIO channel's value in its unit: the processed "_input" file, or ("_raw" + offset) ×
// scale, where scale and offset are the channel's own or the shared ones of its type.
std::optional<double> readChannel(const QDir& device, const QString& channel, const QString& type) {
    // A processed value wins; only without one is the raw file scaled.
    if (const auto input = readNumber(device.filePath(channel + "_input"))) {
        return input;
    }
    const auto raw = readNumber(device.filePath(channel + "_raw"));
    if (!raw) {
        return std::nullopt;
    }
    const auto own = [&](const char* suffix) {
        auto value = readNumber(device.filePath(channel + suffix));
        // E.g. for "in_illuminance0" without its own scale file, "in_illuminance_scale" is used.
        // Missing scale and offset default to 1 and 0, so raw 1000 with scale 0.1 gives 100.
        return value ? value : readNumber(device.filePath(type + suffix));
    };
    const double scale = own("_scale").value_or(1.0);
    const double offset = own("_offset").value_or(0.0);
    const double value = (*raw + offset) * scale;
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The channel names of a type on a device ("in_illuminance", "in_illuminance0", …), sorted.
QStringList channelsOf(const QDir& device, const QString& type) {
    // Only digits may follow the type before "_raw" or "_input", so for type "in_accel" a file
    // "in_accel_x_raw" does not match. Motion lookup therefore searches with "in_accel_x".
    const QRegularExpression pattern("^(" + QRegularExpression::escape(type) + R"(\d*)_(raw|input)$)");
    QStringList channels;
    for (const QString& name : device.entryList(QDir::Files | QDir::System)) {
        const auto match = pattern.match(name);
        // A channel with both a raw and an input file is listed once.
        if (match.hasMatch() && !channels.contains(match.captured(1))) {
            channels << match.captured(1);
        }
    }
    channels.sort();
    return channels;
}

// The first IIO device (in name order) with a channel of the type.
QString findIioDevice(const QString& root, const QString& type) {
    QDir devices(iioDevicesFolder(root));
    // Name order is textual, so "iio:device10" is checked before "iio:device2".
    for (const QString& name :
         devices.entryList({"iio:device*"}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir device(devices.filePath(name));
        if (!channelsOf(device, type).isEmpty()) {
            return device.path();
        }
    }
    return {};
}

// Zero, negative and NaN all fail the `> 0` test and give 0. Values at or above the top of uint64
// are clamped, because converting them would be undefined.
std::uint64_t toLevel(double millilux) {
    if (!(millilux > 0.0)) {
        return 0;
    }
    if (millilux >= double(std::numeric_limits<std::uint64_t>::max())) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(millilux);
}

} // namespace

// AmbientLightSensor

AmbientLightSensor::AmbientLightSensor(QString root) : root_(std::move(root)) {}

AmbientLightSensor::~AmbientLightSensor() {
    AmbientLightSensor::close();
}

bool AmbientLightSensor::open() {
    // A device opened before is let go first instead of being left open.
    close();
    // Only the device path is kept; channels are listed again on every read.
    devicePath_ = findIioDevice(root_, QStringLiteral("in_illuminance"));
    if (devicePath_.isEmpty()) {
        detail::printConsoleLine("⚠️ AmbientLightSensor: AppleLMUController not found");
        return false;
    }
    isOpen_ = true;
    return true;
}

std::uint64_t AmbientLightSensor::readRaw() {
    if (!isOpen_) {
        return 0;
    }
    const QDir device(devicePath_);
    const QString type = QStringLiteral("in_illuminance");
    const QStringList channels = channelsOf(device, type);
    if (channels.isEmpty()) {
        return 0;
    }
    // The first two channels, as the controller's two outputs; a lone channel is both.
    const std::uint64_t first = toLevel(readChannel(device, channels.at(0), type).value_or(0.0) * 1000.0);
    const std::uint64_t second =
        channels.size() > 1 ? toLevel(readChannel(device, channels.at(1), type).value_or(0.0) * 1000.0)
                            : first;
    return detail::meanOfOutputs(first, second);
}

double AmbientLightSensor::readNormalized() {
    // Clamped to 1; `toLevel` already keeps the level from going below 0.
    return std::min(double(readRaw()) / fullLightLevel, 1.0);
}

void AmbientLightSensor::close() {
    isOpen_ = false;
}

// LidAngleSensor

LidAngleSensor::LidAngleSensor(QString root) : root_(root), als_(std::move(root)) {}

// Searches the IIO devices on every call, so a sensor that appears later is picked up.
std::optional<double> LidAngleSensor::readDirect() {
    const QString type = QStringLiteral("in_angl");
    const QString path = findIioDevice(root_, type);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const QDir device(path);
    // The kernel gives angles in radians.
    const auto radians = readChannel(device, channelsOf(device, type).value(0), type);
    if (!radians) {
        return std::nullopt;
    }
    return *radians * 180.0 / std::numbers::pi;
}

double LidAngleSensor::readEstimated() {
    // Without a light sensor there is nothing to estimate from, so the fixed neutral angle is
    // returned.
    if (!als_.open()) {
        return neutralAngle;
    }
    const double light = als_.readNormalized();
    als_.close();
    // The light sensor is closed after each estimate and reopened on the next call.
    return light * estimateScale;
}

double LidAngleSensor::read() {
    if (const auto direct = readDirect()) {
        return *direct;
    }
    return readEstimated();
}

bool LidAngleSensor::isMacBook(const QString& root) {
    // True only when the first 256 bytes of the DMI product name contain the text searched for; an
    // unreadable file gives false.
    QFile file(QDir(root).filePath(QStringLiteral("sys/class/dmi/id/product_name")));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return file.read(256).contains("MacBook");
}

// MotionSensor

MotionSensor::MotionSensor(QString root) : root_(std::move(root)) {}

MotionSensor::~MotionSensor() {
    MotionSensor::close();
}

// Sources are tried in a fixed order, and the first that works is kept: an IIO accelerometer, then
// the legacy position files (each must parse before it counts), then the hidraw backend.
bool MotionSensor::open() {
    close();
    const QString iio = findIioDevice(root_, QStringLiteral("in_accel_x"));
    if (!iio.isEmpty()) {
        sourcePath_ = iio;
        sensorType_ = QStringLiteral("iio:accel");
        isOpen_ = true;
        detail::printConsoleLine("✅ MotionSensor: Opened iio:accel");
        return true;
    }
    struct Legacy {
        const char* type;
        const char* path;
        const char* line;
    };
    static constexpr Legacy legacySources[] = {
        {"lis3lv02d", "sys/devices/platform/lis3lv02d/position", "✅ MotionSensor: Opened lis3lv02d"},
        {"applesmc", "sys/devices/platform/applesmc.768/position", "✅ MotionSensor: Opened applesmc"},
    };
    for (const Legacy& source : legacySources) {
        const QString path = QDir(root_).filePath(QLatin1String(source.path));
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && detail::parsePositionText(file.read(128))) {
            sourcePath_ = path;
            sensorType_ = QLatin1String(source.type);
            isOpen_ = true;
            detail::printConsoleLine(source.line);
            return true;
        }
    }
    auto backend = std::make_unique<SpuAccelerometerBackend>(root_);
    if (backend->open()) {
        spuBackend_ = std::move(backend);
        sensorType_ = QStringLiteral("AppleSPUHIDDevice(accel)");
        isOpen_ = true;
        detail::printConsoleLine("✅ MotionSensor: Opened Apple SPU HID accelerometer (experimental)");
        return true;
    }
    detail::printConsoleLine(
        "⚠️ MotionSensor: No accelerometer found (desktop Mac or unsupported model)");
    return false;
}

MotionSensor::MotionData MotionSensor::read() {
    if (!isOpen_) {
        return {};
    }
    if (spuBackend_) {
        // The backend's latest decoded sample, taken under its lock; it does not read the device
        // here.
        return spuBackend_->readLockedCopy();
    }
    if (sensorType_ == QLatin1String("iio:accel")) {
        const QDir device(sourcePath_);
        const QString type = QStringLiteral("in_accel");
        const auto axis = [&](const char* name) {
            // IIO gives acceleration in m/s², so dividing by standard gravity gives g: 9.80665
            // reads as 1.0. A missing axis reads as 0.
            return readChannel(device, QStringLiteral("in_accel_") + QLatin1String(name), type)
                       .value_or(0.0) /
                   standardGravity;
        };
        return {axis("x"), axis("y"), axis("z")};
    }
    QFile file(sourcePath_);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const auto values = detail::parsePositionText(file.read(128));
    if (!values) {
        return {};
    }
    // lis3lv02d reports milli-g; the SMC's unit is 1/256 g.
    const double perG = sensorType_ == QLatin1String("lis3lv02d") ? 1000.0 : 256.0;
    // E.g. an SMC reading of (0, 0, 256) is (0, 0, 1) g.
    return {(*values)[0] / perG, (*values)[1] / perG, (*values)[2] / perG};
}

void MotionSensor::close() {
    if (spuBackend_) {
        spuBackend_->close();
        spuBackend_.reset();
    }
    sourcePath_.clear();
    isOpen_ = false;
}

// SpuAccelerometerBackend

SpuAccelerometerBackend::SpuAccelerometerBackend(QString root) : root_(std::move(root)) {}

SpuAccelerometerBackend::~SpuAccelerometerBackend() {
    close();
}

// Each hidraw node is tried in name order: its report descriptor (up to 4096 bytes) must declare
// the vendor accelerometer usage, and its device node under the same root must open. A node
// failing either check is skipped.
bool SpuAccelerometerBackend::open() {
    close();
    QDir hidraw(QDir(root_).filePath(QStringLiteral("sys/class/hidraw")));
    for (const QString& name : hidraw.entryList({"hidraw*"}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile descriptorFile(hidraw.filePath(name + "/device/report_descriptor"));
        if (!descriptorFile.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray descriptor = descriptorFile.read(4096);
        if (!detail::descriptorDeclaresUsage(reinterpret_cast<const std::uint8_t*>(descriptor.constData()),
                                             std::size_t(descriptor.size()), vendorUsagePage,
                                             usageAccelerometer)) {
            continue;
        }
        const QByteArray device = QFile::encodeName(QDir(root_).filePath("dev/" + name));
        // Non-blocking, so the read loop in `readReports` stops at EAGAIN instead of blocking the
        // event loop.
        const int fd = ::open(device.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        deviceFd_ = fd;
        reportBuffer_ = std::make_unique<std::uint8_t[]>(reportBufferSize);
        // Reports are read from the event loop of the thread that called `open`.
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { readReports(); });
        return true;
    }
    return false;
}

void SpuAccelerometerBackend::close() {
    // The listener goes before the buffer, so that no report is read into freed memory.
    notifier_.reset();
    if (deviceFd_ >= 0) {
        ::close(deviceFd_);
        deviceFd_ = -1;
    }
    reportBuffer_.reset();
}

void SpuAccelerometerBackend::readReports() {
    for (;;) {
        // Drains every queued report each time the notifier fires.
        const ssize_t length = ::read(deviceFd_, reportBuffer_.get(), reportBufferSize);
        if (length > 0) {
            handleReport(reportBuffer_.get(), std::size_t(length));
            continue;
        }
        // EAGAIN means the queue is empty, and the notifier fires again for the next report.
        if (length < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        // The device went away: stop listening, keep the last sample.
        notifier_->setEnabled(false);
        return;
    }
}

void SpuAccelerometerBackend::handleReport(const std::uint8_t* report, std::size_t length) {
    if (!report || length != imuReportLength) {
        return;
    }
    ++decimationTick_;
    // Only every `decimationStride`-th report of the right length is decoded; the others only
    // advance the counter.
    if (decimationTick_ % decimationStride != 0) {
        return;
    }
    if (const auto sample = detail::decodeSpuReport(report, length)) {
        // The lock pairs with `readLockedCopy`, which may run on another thread than the one
        // decoding reports.
        std::lock_guard guard(lock_);
        latest_ = *sample;
    }
}

MotionSensor::MotionData SpuAccelerometerBackend::readLockedCopy() const {
    std::lock_guard guard(lock_);
    return latest_;
}

} // namespace SharedCore
