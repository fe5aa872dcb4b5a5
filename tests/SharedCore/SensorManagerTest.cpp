/*
 * Exercises the sysfs-backed sensors against a fake tree of files in a temporary folder. Covered
 * are the ambient light sensor's millilux readings and normalisation, the lid angle read directly
 * or estimated from light, the MacBook model check, and the motion sensor's IIO, legacy
 * position-file and vendor HID sources. Each test writes files, builds a sensor on the fake root,
 * opens it and checks readings. Files are often rewritten between reads to show that values are
 * read afresh at each call, and the console line each open prints is captured and compared.
 */
#include "SharedCore/SensorManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace SharedCore {
namespace {

// A fake sysfs tree in a temporary folder: files are written where the kernel would have them.
class FakeSysfs {
  public:
    QString root() const { return folder_.path(); }
    // Parent folders are created first. An ASSERT failure here returns only from this helper, not
    // from the calling test.
    void write(const QString& relativePath, const QByteArray& contents) {
        const QString path = folder_.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
    // Removes either a file or an empty folder at the path, so it also undoes makeUnreadable.
    void remove(const QString& relativePath) {
        QFile::remove(folder_.filePath(relativePath));
        QDir().rmdir(folder_.filePath(relativePath));
    }
    // A file that no one can read, root included (whom its mode would not stop): a folder in
    // its place.
    void makeUnreadable(const QString& relativePath) {
        remove(relativePath);
        QDir().mkpath(folder_.filePath(relativePath));
    }

  private:
    QTemporaryDir folder_;
};

// Relative path of the first IIO device, where most of the fake files go.
const QString iio = "sys/bus/iio/devices/iio:device0/";

// Runs the action while gtest captures standard output, then returns whatever was printed.
std::string printed(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

TEST(AmbientLightSensorTest, IlluminanceWithScaleAndOffsetInMillilux) {
    FakeSysfs sysfs;
    sysfs.write(iio + "name", "als\n");
    sysfs.write(iio + "in_illuminance_raw", "2000\n");
    sysfs.write(iio + "in_illuminance_scale", "12.5\n");
    sysfs.write(iio + "in_illuminance_offset", "0\n");
    AmbientLightSensor sensor(sysfs.root());
    EXPECT_EQ(sensor.readRaw(), 0u) << "closed";
    EXPECT_EQ(printed([&] { EXPECT_TRUE(sensor.open()); }), "");
    // 2000 raw times the scale of 12.5 is 25000 lux, reported as 25,000,000 millilux. A normalised
    // value of 0.5 therefore puts full scale at 50,000,000.
    EXPECT_EQ(sensor.readRaw(), 25'000'000u);
    EXPECT_DOUBLE_EQ(sensor.readNormalized(), 0.5);

    // The offset is added to raw before scaling: (2000 - 1000) × 12.5 = 12500 lux, seen without
    // reopening the sensor.
    sysfs.write(iio + "in_illuminance_offset", "-1000\n");
    EXPECT_EQ(sensor.readRaw(), 12'500'000u);
    sysfs.write(iio + "in_illuminance_raw", "80000000\n");
    EXPECT_DOUBLE_EQ(sensor.readNormalized(), 1.0) << "full light and beyond read 1";
    // A negative or unparsable raw value reads zero rather than wrapping around.
    sysfs.write(iio + "in_illuminance_raw", "-5\n");
    EXPECT_EQ(sensor.readRaw(), 0u);
    sysfs.write(iio + "in_illuminance_raw", "garbage\n");
    EXPECT_EQ(sensor.readRaw(), 0u);
    sensor.close();
    EXPECT_EQ(sensor.readRaw(), 0u);
    EXPECT_EQ(sensor.readNormalized(), 0.0);
}

TEST(AmbientLightSensorTest, TwoChannelsAreAveragedWithoutOverflow) {
    FakeSysfs sysfs;
    // The _input channels are already in lux: 0.003 and 0.004 become 3 and 4 millilux, and their
    // mean is rounded down.
    sysfs.write(iio + "in_illuminance0_input", "0.003\n");
    sysfs.write(iio + "in_illuminance1_input", "0.004\n");
    AmbientLightSensor sensor(sysfs.root());
    ASSERT_TRUE(sensor.open());
    EXPECT_EQ(sensor.readRaw(), 3u) << "3 and 4 give 3, rounded down";
    // 1e300 lux saturates at the uint64 maximum, and the mean of two maxima stays there.
    sysfs.write(iio + "in_illuminance0_input", "1e300\n");
    sysfs.write(iio + "in_illuminance1_input", "1e300\n");
    EXPECT_EQ(sensor.readRaw(), std::numeric_limits<std::uint64_t>::max());
}

TEST(AmbientLightSensorTest, MissingDeviceWarnsAndReadsZero) {
    FakeSysfs sysfs;
    // Only an accelerometer file exists, so no illuminance channel is found.
    sysfs.write("sys/bus/iio/devices/iio:device0/in_accel_x_raw", "1\n");
    AmbientLightSensor sensor(sysfs.root());
    EXPECT_EQ(printed([&] { EXPECT_FALSE(sensor.open()); }),
              "⚠️ AmbientLightSensor: AppleLMUController not found\n");
    EXPECT_EQ(sensor.readRaw(), 0u);
    // Closing a sensor that never opened, and closing it twice, is expected not to fail.
    sensor.close();
    sensor.close();
}

TEST(AmbientLightSensorTest, ASecondOpenLetsTheFirstDeviceGo) {
    FakeSysfs sysfs;
    sysfs.write(iio + "in_illuminance_input", "1\n");
    AmbientLightSensor sensor(sysfs.root());
    ASSERT_TRUE(sensor.open());
    // With the channel file gone the reopen fails, and the earlier device must not stay open.
    sysfs.remove(iio + "in_illuminance_input");
    EXPECT_EQ(printed([&] { EXPECT_FALSE(sensor.open()); }),
              "⚠️ AmbientLightSensor: AppleLMUController not found\n");
    EXPECT_FALSE(sensor.isOpen()) << "a failed reopen does not leave the old device open";
}

TEST(LidAngleSensorTest, DirectAngleEstimateAndNeutral) {
    struct Case {
        const char* name;
        std::map<QString, QByteArray> files;
        std::optional<double> direct;
        double angle;
        std::string output;
    };
    // The light sensor sits on a second device, so hinge files and light files can exist side by
    // side.
    const QString light = "sys/bus/iio/devices/iio:device1/";
    // The scale is π/180, so a raw 90 is 1.5708 rad and reads as 90 degrees. Without hinge files
    // the estimate is normalised light times 135: 25000 lux is 0.5 and gives 67.5, while 80000
    // clamps to 1 and gives 135. A published zero still counts as a direct reading. With neither
    // source, read returns a neutral 90 and prints the light sensor's warning.
    const std::vector<Case> cases{
        {"hinge in radians",
         {{iio + "in_angl0_raw", "90"}, {iio + "in_angl_scale", "0.017453292519943295"}},
         90.0,
         90.0,
         ""},
        {"published zero is a value",
         {{iio + "in_angl_input", "0"}, {light + "in_illuminance_input", "50000"}},
         0.0,
         0.0,
         ""},
        {"estimate from light", {{light + "in_illuminance_input", "25000"}}, std::nullopt, 67.5, ""},
        {"estimate at full light", {{light + "in_illuminance_input", "80000"}}, std::nullopt, 135.0, ""},
        {"no sensors", {}, std::nullopt, 90.0, "⚠️ AmbientLightSensor: AppleLMUController not found\n"},
        {"unreadable angle",
         {{iio + "in_angl_raw", "x"}},
         std::nullopt,
         90.0,
         "⚠️ AmbientLightSensor: AppleLMUController not found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysfs sysfs;
        for (const auto& [path, contents] : c.files) {
            sysfs.write(path, contents);
        }
        LidAngleSensor sensor(sysfs.root());
        const auto direct = sensor.readDirect();
        // readDirect answers only from hinge files, while read falls back to the light estimate.
        ASSERT_EQ(direct.has_value(), c.direct.has_value());
        if (direct) {
            EXPECT_NEAR(*direct, *c.direct, 1e-9);
        }
        double angle = 0;
        EXPECT_EQ(printed([&] { angle = sensor.read(); }), c.output);
        EXPECT_NEAR(angle, c.angle, 1e-9);
    }
}

TEST(LidAngleSensorTest, ModelNameTellsALaptop) {
    // The match is a case-sensitive MacBook prefix; a trailing newline is accepted, and an empty
    // name fails.
    const std::vector<std::pair<QByteArray, bool>> cases{
        {"MacBookPro18,3\n", true}, {"MacBook\n", true},      {"MacBookAir10,1", true},
        {"macbook\n", false},       {"ThinkPad X1\n", false}, {"", false},
    };
    for (const auto& [model, expected] : cases) {
        FakeSysfs sysfs;
        sysfs.write("sys/class/dmi/id/product_name", model);
        EXPECT_EQ(LidAngleSensor::isMacBook(sysfs.root()), expected) << model.toStdString();
    }
    // With no product_name file at all the answer is false.
    FakeSysfs empty;
    EXPECT_FALSE(LidAngleSensor::isMacBook(empty.root()));
}

TEST(MotionSensorTest, IioAccelerometerInG) {
    FakeSysfs sysfs;
    // 100 × 0.0980665 = 9.80665 m/s², one g, so x is 1.0 and y is -0.5. z's raw 0 plus its offset
    // of 100 also gives 1 g, so the offset is added before scaling.
    sysfs.write(iio + "in_accel_x_raw", "100\n");
    sysfs.write(iio + "in_accel_y_raw", "-50\n");
    sysfs.write(iio + "in_accel_z_raw", "0\n");
    sysfs.write(iio + "in_accel_scale", "0.0980665\n");
    sysfs.write(iio + "in_accel_z_offset", "100\n");
    MotionSensor sensor(sysfs.root());
    EXPECT_EQ(sensor.read().x, 0.0) << "closed";
    EXPECT_EQ(printed([&] { EXPECT_TRUE(sensor.open()); }), "✅ MotionSensor: Opened iio:accel\n");
    const auto data = sensor.read();
    EXPECT_NEAR(data.x, 1.0, 1e-12);
    EXPECT_NEAR(data.y, -0.5, 1e-12);
    EXPECT_NEAR(data.z, 1.0, 1e-12);
    sensor.close();
    sensor.close();
    EXPECT_EQ(sensor.read().x, 0.0);
}

TEST(MotionSensorTest, LegacyPositionFilesInOrder) {
    FakeSysfs sysfs;
    // lis3lv02d is tried first; its unparsable text makes open move on to applesmc. applesmc
    // counts are per 256, so (256, -128) is (1, -0.5).
    sysfs.write("sys/devices/platform/lis3lv02d/position", "not a position\n");
    sysfs.write("sys/devices/platform/applesmc.768/position", "(256,-128,0)\n");
    MotionSensor sensor(sysfs.root());
    EXPECT_EQ(printed([&] { EXPECT_TRUE(sensor.open()); }), "✅ MotionSensor: Opened applesmc\n")
        << "an unusable first source is skipped";
    auto data = sensor.read();
    EXPECT_EQ(data.x, 1.0);
    EXPECT_EQ(data.y, -0.5);

    // Once lis3lv02d parses, reopening picks it first; its counts are per 1000.
    sysfs.write("sys/devices/platform/lis3lv02d/position", "(1000,-2000,500)\n");
    EXPECT_EQ(printed([&] { EXPECT_TRUE(sensor.open()); }), "✅ MotionSensor: Opened lis3lv02d\n");
    data = sensor.read();
    EXPECT_EQ(data.x, 1.0);
    EXPECT_EQ(data.y, -2.0);
    EXPECT_EQ(data.z, 0.5);
    // The position file is read on each read call, so a folder in its place, or the file being
    // removed, gives zero.
    sysfs.makeUnreadable("sys/devices/platform/lis3lv02d/position");
    EXPECT_EQ(sensor.read().x, 0.0) << "a file that cannot be read reads zero";
    sysfs.remove("sys/devices/platform/lis3lv02d/position");
    EXPECT_EQ(sensor.read().x, 0.0) << "a file gone reads zero";
}

TEST(MotionSensorTest, NoAccelerometerWarns) {
    FakeSysfs sysfs;
    MotionSensor sensor(sysfs.root());
    EXPECT_EQ(printed([&] { EXPECT_FALSE(sensor.open()); }),
              "⚠️ MotionSensor: No accelerometer found (desktop Mac or unsupported model)\n");
    EXPECT_EQ(sensor.read().z, 0.0);
}

TEST(MotionSensorTest, VendorHidDeviceIsFoundByItsDescriptor) {
    FakeSysfs sysfs;
    // Vendor page 0xFF00, usage 3, then a collection.
    sysfs.write("sys/class/hidraw/hidraw0/device/report_descriptor",
                QByteArray("\x05\x01\x09\x02\xa1\x01", 6));
    // hidraw0 lacks the vendor usage and is passed over, while hidraw1 declares it; its node under
    // dev only needs to exist.
    sysfs.write("sys/class/hidraw/hidraw1/device/report_descriptor",
                QByteArray("\x06\x00\xff\x09\x03\xa1\x01", 7));
    sysfs.write("dev/hidraw1", "");
    MotionSensor sensor(sysfs.root());
    EXPECT_EQ(printed([&] { EXPECT_TRUE(sensor.open()); }),
              "✅ MotionSensor: Opened Apple SPU HID accelerometer (experimental)\n");
    // sensorType names the backend that open chose.
    EXPECT_EQ(sensor.sensorType(), "AppleSPUHIDDevice(accel)");
    EXPECT_EQ(sensor.read().x, 0.0) << "no report yet";
    sensor.close();
    EXPECT_FALSE(sensor.isOpen());
}

} // namespace
} // namespace SharedCore
