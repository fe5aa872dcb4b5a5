// The pads and the sequencer played with the mouse through the built desk's window on the
// test display, heard through the private sound server.
#include "Vorlix/deck/DeckFixture.h"
#include "Vorlix/deck/DeskProcess.h"

#include "Vorlix/deck/DrumPadGrid.h"
#include "Vorlix/deck/PadsPanel.h"
#include "Vorlix/deck/SequencerPanel.h"
#include "Vorlix/deck/StepSequencerGrid.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/LabelButton.h"
#include "support/AudioServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace vorlix {
namespace {

// Where the deck's controls lie in a window of `size` scrolled to its end: laid out by the
// same deck in this process, which shares the display's fonts, once it has appeared (its
// lower sections come after its first frame).
struct DeckMap {
    explicit DeckMap(QSize size) {
        fixture.show(size);
        fixture.scrollToEnd();
    }
    QPoint place(const QWidget* widget, QPointF point) const {
        return widget->mapTo(fixture.deck.get(), point.toPoint());
    }
    PadsPanel& pads() const { return *static_cast<PadsPanel*>(fixture.deck->padsSection()->content()); }
    SequencerPanel& sequencer() const {
        return *static_cast<SequencerPanel*>(fixture.deck->sequencerSection()->content());
    }
    QPoint pad(int index) const { return place(pads().pads(), pads().pads()->padRect(index).center()); }
    QPoint step(int row, int column) const {
        StepSequencerGrid* grid = sequencer().grid();
        return place(grid, grid->stepRect(row, column).center());
    }
    QPoint playButton() const {
        LabelButton* play = sequencer().playButton();
        return place(play, QRectF(play->rect()).center());
    }

    test::DeckFixture fixture;
};

// The starts of the sounds in `heard`: where the left channel first rises above the
// threshold after at least `quietSeconds` below it.
std::vector<double> onsets(const audio::AudioBuffer& heard, double quietSeconds) {
    std::vector<double> starts;
    const float* left = heard.channel(0);
    const auto quiet = static_cast<long>(quietSeconds * 44100.0);
    long lastLoud = -quiet - 1;
    for (long i = 0; i < static_cast<long>(heard.frameCount()); ++i) {
        if (std::abs(left[i]) > 0.05f) {
            if (i - lastLoud > quiet) {
                starts.push_back(static_cast<double>(i) / 44100.0);
            }
            lastLoud = i;
        }
    }
    return starts;
}

class PadsSequencerWindow : public test::DeskWindowTest {
  protected:
    // Starts the desk, maps its controls at its window's size and scrolls its column to the
    // end, where the pads and the sequencer stand.
    void startScrolledToEnd() {
        ASSERT_TRUE(startDesk());
        const std::optional<QSize> size = test::windowSize(window);
        ASSERT_TRUE(size.has_value());
        map = std::make_unique<DeckMap>(*size);
        ASSERT_TRUE(test::scrollToEnd(window, *size));
        test::spinEventLoop(300);
    }

    std::unique_ptr<DeckMap> map;
};

TEST_F(PadsSequencerWindow, AMouseClickOnTheFirstPadPlaysTheKick) {
    ASSERT_TRUE(recorder.start());
    ASSERT_NO_FATAL_FAILURE(startScrolledToEnd());
    ASSERT_TRUE(test::clickAt(window, map->pad(0)));
    test::spinEventLoop(800);
    ASSERT_TRUE(desk.closeAndQuit(window));
    EXPECT_TRUE(test::heardTheKick(recorder.stop()));
}

TEST_F(PadsSequencerWindow, StepsClickedWhileTheSequencerRunsSoundOnTheirSteps) {
    ASSERT_NO_FATAL_FAILURE(startScrolledToEnd());

    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(test::clickAt(window, map->playButton()));
    test::spinEventLoop(200);
    // The kick's row, steps 1 and 5: four sixteenths apart, then twelve to the next bar.
    ASSERT_TRUE(test::clickAt(window, map->step(0, 0)));
    ASSERT_TRUE(test::clickAt(window, map->step(0, 4)));
    test::spinEventLoop(5000);
    const audio::AudioBuffer heard = recorder.stop();
    ASSERT_TRUE(desk.closeAndQuit(window));

    const std::vector<double> starts = onsets(heard, 0.25);
    ASSERT_GE(starts.size(), 4u) << "the steps did not play bar after bar";
    const double sixteenth = 60.0 / 110.0 / 4.0;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const double steps = (starts[i] - starts[i - 1]) / sixteenth;
        EXPECT_TRUE(std::abs(steps - 4.0) < 0.2 || std::abs(steps - 12.0) < 0.2)
            << "sounds " << steps << " sixteenths apart";
    }
    const long first = static_cast<long>(starts.front() * 44100.0);
    audio::AudioBuffer hit(2, heard.frameCount() - first);
    std::copy(heard.channel(0) + first, heard.channel(0) + heard.frameCount(), hit.channel(0));
    std::copy(heard.channel(1) + first, heard.channel(1) + heard.frameCount(), hit.channel(1));
    EXPECT_TRUE(test::heardTheKick(hit));
}

} // namespace
} // namespace vorlix
