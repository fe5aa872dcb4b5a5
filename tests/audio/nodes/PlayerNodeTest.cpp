/*
 * Tests the player node's queue, file scheduling and streaming through an OfflineEngine whose
 * device the tests render by hand, so each check can name exact frames. Buffers, files and file
 * segments are scheduled, then play, pause, stop and reset move the queue while renders advance
 * it. Completion callbacks arrive asynchronously, so the tests wait for them with waitUntil and
 * spinEventLoop before reading the log. renderedFrames is read after renders and starts again from
 * zero after a stop or a reset. Most file tests write float WAVs into a temporary directory so
 * decoded values can be compared exactly.
 */
#include "audio/support/OfflineEngine.h"
#include "support/TestSupport.h"

#include "audio/files/AudioFile.h"
#include "audio/files/FileStream.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

using namespace vorlix::audio;
using vorlix::test::constantBuffer;
using vorlix::test::OfflineEngine;
using vorlix::test::rampBuffer;
using vorlix::test::waitUntil;

namespace {

// Records each completion as an (id, reason) pair in arrival order; tag(id) builds a callback that
// appends with that id, and count tallies the entries with one reason.
struct CompletionLog {
    std::vector<std::pair<int, CompletionReason>> entries;
    Completion tag(int id) {
        return [this, id](CompletionReason reason) { entries.emplace_back(id, reason); };
    }
    int count(CompletionReason reason) const {
        return static_cast<int>(
            std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.second == reason; }));
    }
};

} // namespace

// Items join with no gap or overlap: 100 + 150 + 100 frames give 0.25 for frames 0–99, 0.5 for
// 100–249, 0.25 again for 250–349 and silence after. renderedFrames counts only the 350 frames
// taken from items, not the trailing silence.
TEST(PlayerQueue, ItemsPlayBackToBackToTheFrame) {
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    auto shortBuffer = constantBuffer(0.25f, 100);
    player->scheduleBuffer(shortBuffer);
    player->scheduleBuffer(constantBuffer(0.5f, 150));
    player->scheduleBuffer(shortBuffer); // the same buffer again
    ASSERT_TRUE(player->play());
    const AudioBuffer out = desk.render(512);
    for (int i = 0; i < 512; ++i) {
        const float expected = i < 100 ? 0.25f : i < 250 ? 0.5f : i < 350 ? 0.25f : 0.0f;
        ASSERT_FLOAT_EQ(out.channel(0)[i], expected) << "frame " << i;
        ASSERT_FLOAT_EQ(out.channel(1)[i], expected) << "frame " << i;
    }
    EXPECT_EQ(player->renderedFrames(), 350);
}

// Playing with an empty queue for 1000 frames advances no position: the ramp, whose frame n holds
// (n + 1) × 1e-5, starts at its first frame at the top of the next block.
TEST(PlayerQueue, AnItemScheduledOnAnIdlePlayerStartsAtTheNextBlock) {
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    ASSERT_TRUE(player->play());
    desk.render(1000);
    player->scheduleBuffer(rampBuffer(300));
    const AudioBuffer out = desk.render(256);
    EXPECT_FLOAT_EQ(out.channel(0)[0], 1e-5f);
    EXPECT_FLOAT_EQ(out.channel(0)[255], 256e-5f);
}

// Four 300-frame items: 700 frames finish the first two (600 frames) and are 100 frames into the
// third. Completions arrive asynchronously, hence waitUntil; spinEventLoop afterwards gives any
// duplicate callback time to show before the log is checked.
TEST(PlayerQueue, EachCompletionRunsOnceWithItsReason) {
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    CompletionLog log;
    for (int id = 0; id < 4; ++id) {
        player->scheduleBuffer(constantBuffer(0.1f, 300), log.tag(id));
    }
    EXPECT_EQ(player->queuedItemCount(), 4);
    player->play();
    desk.render(700); // the first two finish
    EXPECT_EQ(player->renderedFrames(), 700);
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 2; }));
    player->stop(); // the other two are dropped, including the one half played
    desk.render(256);
    EXPECT_EQ(player->renderedFrames(), 0) << "counted from the stop";
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 4; }));
    vorlix::test::spinEventLoop(30);
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[0], std::make_pair(0, CompletionReason::Consumed));
    EXPECT_EQ(log.entries[1], std::make_pair(1, CompletionReason::Consumed));
    EXPECT_EQ(log.entries[2], std::make_pair(2, CompletionReason::Dropped));
    EXPECT_EQ(log.entries[3], std::make_pair(3, CompletionReason::Dropped));
    EXPECT_TRUE(waitUntil([&] { return player->queuedItemCount() == 0; }));
    EXPECT_FALSE(player->isPlaying());

    // After a stop the player takes new items; 300 of the 512 frames are counted, the rest being
    // silence.
    player->scheduleBuffer(constantBuffer(0.1f, 300));
    player->play();
    desk.render(512);
    EXPECT_EQ(player->renderedFrames(), 300);
}

// reset drops the 5000-frame item after 256 of its frames, but the player keeps playing: the
// 100-frame item scheduled next starts at frame 0 of the following block and frame 100 is silent.
TEST(PlayerQueue, ResetDropsTheQueueButKeepsPlaying) {
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    CompletionLog log;
    player->scheduleBuffer(constantBuffer(0.1f, 5000), log.tag(0));
    player->play();
    desk.render(256);
    player->reset();
    player->scheduleBuffer(constantBuffer(0.7f, 100), log.tag(1));
    const AudioBuffer out = desk.render(256);
    EXPECT_FLOAT_EQ(out.channel(0)[0], 0.7f);
    EXPECT_FLOAT_EQ(out.channel(0)[100], 0.0f);
    EXPECT_EQ(player->renderedFrames(), 100) << "counted from the reset";
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 2; }));
    EXPECT_EQ(log.entries[0], std::make_pair(0, CompletionReason::Dropped));
    EXPECT_EQ(log.entries[1], std::make_pair(1, CompletionReason::Consumed));
}

// With DataConsumed the completion comes when an item starts: the first 1000-frame item starts in
// the first block, while the second is not reached within 256 frames. The stop then reports the
// second as Dropped, and the first gets no second callback.
TEST(PlayerQueue, DataConsumedCompletionsArriveWhenAnItemStarts) {
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    CompletionLog log;
    player->scheduleBuffer(constantBuffer(0.1f, 1000), log.tag(0), CompletionTiming::DataConsumed);
    player->scheduleBuffer(constantBuffer(0.1f, 1000), log.tag(1), CompletionTiming::DataConsumed);
    player->play();
    desk.render(256);
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 1; }));
    vorlix::test::spinEventLoop(20);
    EXPECT_EQ(log.entries.size(), 1u); // the second has not started
    player->stop();
    desk.render(256);
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 2; }));
    vorlix::test::spinEventLoop(20);
    ASSERT_EQ(log.entries.size(), 2u); // the first is not reported again when dropped
    EXPECT_EQ(log.entries[1], std::make_pair(1, CompletionReason::Dropped));
}

// With a limit of 2, item 0 plays and item 1 waits; item 2 takes item 1's place and item 3 takes
// item 2's, so levels 0.1 then 0.4 play for 300 frames each, items 0 and 3 are Consumed and 1 and
// 2 Dropped.
TEST(PlayerQueue, AFullQueueLetsTheNewestReplaceTheOneWaiting) {
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    player->setQueueLimit(2);
    CompletionLog log;
    // The first plays, the second waits; each later one takes the waiting one's place.
    for (int id = 0; id < 4; ++id) {
        player->scheduleBuffer(constantBuffer(0.1f * static_cast<float>(id + 1), 300), log.tag(id));
    }
    player->play();
    const AudioBuffer out = desk.render(1024);
    for (int i = 0; i < 1024; ++i) {
        const float expected = i < 300 ? 0.1f : i < 600 ? 0.4f : 0.0f;
        ASSERT_FLOAT_EQ(out.channel(0)[i], expected) << "frame " << i;
    }
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 4; }));
    EXPECT_EQ(log.count(CompletionReason::Consumed), 2);
    EXPECT_EQ(log.count(CompletionReason::Dropped), 2);
    for (const auto& [id, reason] : log.entries) {
        EXPECT_EQ(reason, id == 0 || id == 3 ? CompletionReason::Consumed : CompletionReason::Dropped) << id;
    }

    // With no room to wait, the one playing is never cut: the newcomer goes.
    auto single = desk.attachPlayer(*desk.mainMixer);
    // The first player has run out of items and adds only silence to this render, so the output
    // here comes from this player alone.
    single->setQueueLimit(1);
    single->scheduleBuffer(constantBuffer(0.25f, 300));
    single->scheduleBuffer(constantBuffer(0.5f, 300));
    single->play();
    const AudioBuffer alone = desk.render(1024);
    EXPECT_FLOAT_EQ(alone.channel(0)[299], 0.25f);
    EXPECT_FLOAT_EQ(alone.channel(0)[300], 0.0f);
}

// Paused frames neither play nor count: after 512 frames, a 512-frame pause and a resume, the next
// sample is ramp frame 512, value 513e-5, and renderedFrames is 512 + 256 = 768.
TEST(PlayerQueue, PauseKeepsQueueAndPosition) {
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    player->scheduleBuffer(rampBuffer(2000));
    player->play();
    desk.render(512);
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    const AudioBuffer paused = desk.render(512);
    EXPECT_EQ(paused.peakMagnitude(), 0.0f);
    player->play();
    const AudioBuffer resumed = desk.render(256);
    EXPECT_FLOAT_EQ(resumed.channel(0)[0], 513e-5f);
    EXPECT_EQ(player->renderedFrames(), 768);
}

TEST(PlayerQueue, BuffersInOtherFormatsAreConverted) {
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    auto mono = std::make_shared<AudioBuffer>(vorlix::test::makeSine(440.0, 0.5f, 22050, 1, 22050.0));
    player->scheduleBuffer(mono);
    player->play();
    const AudioBuffer out = desk.render(44100);
    const float* left = out.channel(0) + 4000;
    EXPECT_NEAR(vorlix::test::toneAmplitude(left, 32768, 440.0), 0.5, 0.02);
    EXPECT_NEAR(vorlix::test::toneAmplitude(out.channel(1) + 4000, 32768, 440.0), 0.5, 0.02);
    EXPECT_NEAR(static_cast<double>(player->renderedFrames()), 44100.0, 64.0);
}

class PlayerFiles : public ::testing::Test {
  protected:
    // Writes a 32-bit float WAV into the test's temporary directory, which QTemporaryDir removes
    // with the fixture, and returns the path even when writing fails, the failure being recorded
    // by EXPECT_TRUE.
    QString writeWav(const QString& name, const AudioBuffer& buffer) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(vorlix::test::writeWav(path, buffer, vorlix::test::WavSampleFormat::Float32));
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(PlayerFiles, FileAndSegmentPlayFrameExactBehindABuffer) {
    // 1000 frames counting up, stored as float so the values survive exactly.
    AudioBuffer counting(2, 1000);
    for (int i = 0; i < 1000; ++i) {
        counting.channel(0)[i] = counting.channel(1)[i] = static_cast<float>(i + 1) / 1024.0f;
    }
    auto file = AudioFile::open(writeWav(QStringLiteral("count.wav"), counting));
    ASSERT_TRUE(file);
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    player->scheduleBuffer(constantBuffer(-1.0f, 10));
    // The segment starts at file frame 250 and lasts 100 frames, so output frames 10–109 hold
    // 251/1024 to 350/1024; the whole file then fills 110–1109 and frame 1110 is silent.
    player->scheduleSegment(file, 250, 100);
    player->scheduleFile(file);
    player->play();
    const AudioBuffer out = desk.render(1200);
    for (int i = 0; i < 10; ++i) {
        ASSERT_FLOAT_EQ(out.channel(0)[i], -1.0f);
    }
    for (int i = 0; i < 100; ++i) {
        ASSERT_FLOAT_EQ(out.channel(0)[10 + i], static_cast<float>(251 + i) / 1024.0f) << i;
    }
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FLOAT_EQ(out.channel(1)[110 + i], static_cast<float>(i + 1) / 1024.0f) << i;
    }
    EXPECT_EQ(out.channel(0)[1110], 0.0f);
}

TEST_F(PlayerFiles, A48kHzFileIsConvertedOnTheWayIn) {
    auto file = AudioFile::open(
        writeWav(QStringLiteral("tone48k.wav"), vorlix::test::makeSine(1000.0, 0.5f, 48000, 2, 48000.0)));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sampleRate(), 48000.0);
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    player->scheduleFile(file);
    player->play();
    const AudioBuffer out = desk.render(50000);
    EXPECT_NEAR(static_cast<double>(player->renderedFrames()), 44100.0, 64.0);
    EXPECT_NEAR(vorlix::test::toneAmplitude(out.channel(0) + 5000, 32768, 1000.0), 0.5, 0.01);
    // 1088 Hz is 1000 × 48 / 44.1, the ratio between the file's rate and the 44100 frames per
    // second it comes out at.
    EXPECT_LT(vorlix::test::toneAmplitude(out.channel(0) + 5000, 32768, 1088.0),
              0.01); // not played at 48/44.1 speed
}

// A pass that yields nothing (its file gone since it was opened, or holding no frames)
// says so, rather than passing for a consumed one that a loop would schedule again at once.
TEST_F(PlayerFiles, AFileThatYieldsNoAudioEndsEmpty) {
    // The first file is deleted after opening and the second holds no frames; each of the three is
    // scheduled twice, once per timing, so six completions come back in schedule order: four Empty
    // for the two broken files and two Consumed for the 441-frame one.
    const QString gonePath = writeWav(QStringLiteral("gone.wav"), vorlix::test::makeSine(440.0, 0.5f, 4410));
    auto gone = AudioFile::open(gonePath);
    ASSERT_TRUE(gone);
    ASSERT_TRUE(QFile::remove(gonePath));
    auto empty = AudioFile::open(writeWav(QStringLiteral("empty.wav"), AudioBuffer(2, 0)));
    ASSERT_TRUE(empty);
    auto good =
        AudioFile::open(writeWav(QStringLiteral("good.wav"), vorlix::test::makeSine(440.0, 0.5f, 441)));
    ASSERT_TRUE(good);
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    std::vector<CompletionReason> reasons;
    for (const auto& file : {gone, empty, good}) {
        for (const CompletionTiming timing :
             {CompletionTiming::DataRendered, CompletionTiming::DataConsumed}) {
            ASSERT_TRUE(player->scheduleFile(
                file, [&](CompletionReason reason) { reasons.push_back(reason); }, timing));
        }
    }
    player->play();
    desk.render(4096);
    ASSERT_TRUE(vorlix::test::waitUntil([&] { return reasons.size() == 6; }));
    EXPECT_EQ(reasons, (std::vector<CompletionReason>{
                           CompletionReason::Empty, CompletionReason::Empty, CompletionReason::Empty,
                           CompletionReason::Empty, CompletionReason::Consumed, CompletionReason::Consumed}));
}

TEST_F(PlayerFiles, AFileLoopedFromItsCompletionHasNoGap) {
    // A 0.1 s tone whose period divides the loop: any gap or overlap breaks the sine.
    const int loopFrames = 4410;
    auto file = AudioFile::open(
        writeWav(QStringLiteral("loop.wav"), vorlix::test::makeSine(100.0, 0.5f, loopFrames)));
    ASSERT_TRUE(file);
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    int passes = 0;
    // Each Consumed completion schedules the same file again, up to five times, giving six passes;
    // with DataConsumed timing the next pass is queued as the current one starts.
    std::function<void()> scheduleLoop = [&] {
        player->scheduleFile(
            file,
            [&](CompletionReason reason) {
                if (reason == CompletionReason::Consumed && passes < 5) {
                    ++passes;
                    scheduleLoop();
                }
            },
            CompletionTiming::DataConsumed);
    };
    scheduleLoop();
    player->play();
    AudioBuffer out(2, loopFrames * 6);
    // 26460 frames in 256-frame blocks: 103 full blocks and a last one of 92 frames.
    for (int block = 0; block * 256 < loopFrames * 6; ++block) {
        const int frames = std::min(256, loopFrames * 6 - block * 256);
        float* channels[2] = {out.channel(0) + block * 256, out.channel(1) + block * 256};
        desk.device->render(channels[0], channels[1], frames);
        // The main thread turns now and then, as it would between device blocks.
        QCoreApplication::processEvents();
        QThread::usleep(1000);
    }
    for (int i = 0; i < loopFrames * 6; ++i) {
        // i % loopFrames restarts the phase every 4410 frames, so a dropped or repeated frame
        // shows as a jump.
        const auto expected =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * (i % loopFrames) / 44100.0));
        ASSERT_NEAR(out.channel(0)[i], expected, 1e-6) << "frame " << i;
    }
    EXPECT_EQ(passes, 5);
    EXPECT_LE(player->queuedItemCount(), 2);
}

// Three minutes played through the streaming path must not raise resident memory by 8 MB or more.
TEST_F(PlayerFiles, StreamingMemoryDoesNotGrowWithTheFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "the address sanitizer's quarantine holds on to freed memory, so resident size means nothing";
#endif
    // Three minutes of stereo float: 63 MB if it were held whole.
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    {
        // Built inside a scope so the large source buffers are freed before memory is measured;
        // written as 16-bit samples.
        AudioBuffer minute = vorlix::test::makeSine(220.0, 0.3f, 44100 * 60);
        AudioBuffer whole(2, 44100 * 180);
        for (int c = 0; c < 2; ++c) {
            for (int m = 0; m < 3; ++m) {
                std::copy_n(minute.channel(c), minute.frameCount(),
                            whole.channel(c) + m * minute.frameCount());
            }
        }
        ASSERT_TRUE(vorlix::test::writeWav(path, whole, vorlix::test::WavSampleFormat::Int16));
    }
    auto readResidentKilobytes = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            // rfind at position 0 is a prefix test; std::stol skips the spaces after "VmRSS:" and
            // stops at " kB".
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::stol(line.substr(6));
            }
        }
        return 0L;
    };
    auto file = AudioFile::open(path);
    ASSERT_TRUE(file);
    OfflineEngine desk(1024);
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    player->scheduleFile(file);
    player->play();
    // The baseline is taken only after one second has already been rendered.
    desk.render(44100); // warm up
    const long before = readResidentKilobytes();
    std::vector<float> left(44100 * 10), right(44100 * 10);
    // 17 renders of 10 s into the same two vectors: with the first second that makes 171 s, and
    // left ends holding the last 10 s, whose 220 Hz level must still be 0.3.
    for (int i = 0; i < 17; ++i) {
        desk.device->render(left.data(), right.data(), 44100 * 10);
    }
    const long after = readResidentKilobytes();
    EXPECT_NEAR(player->renderedFrames(), 44100 * 171, 1);
    EXPECT_LT(after - before, 8 * 1024) << "resident memory grew by " << (after - before) << " kB";
    EXPECT_NEAR(vorlix::test::toneAmplitude(left.data(), 32768, 220.0), 0.3, 0.01);
}

TEST_F(PlayerFiles, ManyStreamsPlayExactlyWhileTheRenderThreadDrainsThem) {
    // Twelve players, each with forty passes of its own file queued: hundreds of
    // rings whose levels move under the reader while it decides which to fill.
    constexpr int kPlayers = 12;
    constexpr int kPasses = 40;
    OfflineEngine desk(256);
    ASSERT_TRUE(desk.start());
    std::vector<std::shared_ptr<PlayerNode>> players;
    std::vector<FrameCount> lengths;
    for (int i = 0; i < kPlayers; ++i) {
        // Lengths run from 1500 to 1500 + 433 × 11 = 6263 frames, so the players finish at
        // different times; the levels (i + 1) / 256 add up exactly in float.
        const FrameCount length = 1500 + 433 * i;
        auto file = AudioFile::open(writeWav(QStringLiteral("level%1.wav").arg(i),
                                             *constantBuffer(static_cast<float>(i + 1) / 256.0f, length)));
        ASSERT_TRUE(file);
        auto player = desk.attachPlayer(*desk.mainMixer);
        for (int pass = 0; pass < kPasses; ++pass) {
            player->scheduleFile(file);
        }
        player->play();
        players.push_back(player);
        lengths.push_back(length);
    }
    // The longest player's 40 passes, 250520 frames, plus 512 of silence: 251032 frames in one
    // render call on its own thread.
    const FrameCount total = lengths.back() * kPasses + 512;
    AudioBuffer out(2, total);
    std::thread renderer([&] { desk.device->render(out.channel(0), out.channel(1), total); });
    renderer.join();
    // Every 97th frame is checked against the sum of the levels of the players whose 40 passes
    // have not yet run out at that frame.
    for (FrameCount frame = 0; frame < total; frame += 97) {
        float expected = 0.0f;
        for (int i = 0; i < kPlayers; ++i) {
            if (frame < lengths[static_cast<std::size_t>(i)] * kPasses) {
                expected += static_cast<float>(i + 1) / 256.0f;
            }
        }
        ASSERT_NEAR(out.channel(0)[frame], expected, 1e-5) << "frame " << frame;
    }
    for (int i = 0; i < kPlayers; ++i) {
        EXPECT_EQ(players[static_cast<std::size_t>(i)]->renderedFrames(),
                  lengths[static_cast<std::size_t>(i)] * kPasses);
    }
}
