// The main thread's share of a core while a download's tool floods its progress: the deck
// shown with its downloader card in view, the card's bar and status line following the model.
#include "BenchSupport.h"
#include "ShownDeck.h"

#include "Vorlix/deck/YouTubeDownloaderCard.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vorlix;
using namespace vorlix::bench;

namespace {

// A stand-in yt-dlp that writes progress lines as fast as the pipe takes them, the percentage
// moving with each, until it is ended (or a minute has passed).
constexpr const char* kFloodingTool = R"(#!/usr/bin/env python3
import sys, time
out = sys.stdout.buffer
out.write(b"[download] Destination: flood.webm\n")
step = 0
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    out.write(b"".join(b"[download] %5.1f%% of   10.09MiB at  140.09MiB/s ETA 00:00\n" % ((step + i) % 1000 / 10)
                       for i in range(200)))
    out.flush()
    step += 200
)";

void DownloadFlood(benchmark::State& state) {
    QTemporaryDir tools;
    const QString tool = tools.filePath(QStringLiteral("yt-dlp"));
    QFile script(tool);
    if (!script.open(QIODevice::WriteOnly) || script.write(kFloodingTool) < 0) {
        state.SkipWithError("cannot write the stand-in tool");
        return;
    }
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ShownDeck shown(
        {}, [&](VorlixViewModel::Environment& environment) { environment.ytDlpSearchPaths = {tool}; });
    VorlixDeckView& deck = shown.deck;
    VorlixViewModel& model = deck.model();
    auto* card = deck.findChild<YouTubeDownloaderCard*>();
    if (card == nullptr) {
        state.SkipWithError("the deck has no downloader card");
        return;
    }
    shown.bringIntoView(card);
    int statusChanges = 0;
    QObject::connect(&model, &VorlixViewModel::downloadChanged, [&] { ++statusChanges; });
    model.youtubeURL = QStringLiteral("https://www.youtube.com/watch?v=flood");
    model.downloadYouTubeAudio();
    // The flood has reached the desk once the status shows a percentage.
    for (int turn = 0;
         turn < 1000 && !model.downloadStatus->startsWith(QStringLiteral("⬇️ Downloading: ")); ++turn) {
        eventLoopThreadShare(10);
    }
    if (!model.isDownloading || !model.downloadStatus->startsWith(QStringLiteral("⬇️ Downloading: "))) {
        state.SkipWithError("the stand-in's progress never reached the desk");
        return;
    }
    double share = 0.0;
    int changesBefore = 0;
    for (auto _ : state) {
        changesBefore = statusChanges;
        share = eventLoopThreadShare();
    }
    const bool stillFlooding = model.isDownloading;
    state.counters["main_thread_cpu"] = share;
    state.counters["target_main_thread_cpu"] = 0.10;
    state.counters["desk_changes_per_s"] = (statusChanges - changesBefore) / 10.0;
    if (!stillFlooding) {
        state.SkipWithError("the download ended before the measure did");
    }
}
BENCHMARK(DownloadFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
