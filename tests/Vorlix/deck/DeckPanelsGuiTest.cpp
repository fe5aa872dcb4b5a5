/*
 * Shows the deck under a German locale and drives its control and mixer panels in both directions.
 * Some tests set model values and read the readouts, sliders, meters and glows; others click
 * sliders, buttons and the switch and read what lands in the model. The panels are taken from the
 * deck's main and mixer-strip sections once the deck has appeared. Sliders are pressed by
 * position, so each expected value follows from the slider's range and the point pressed.
 */
#include "Vorlix/deck/DeckFixture.h"

#include "Vorlix/deck/DeckControlPanel.h"
#include "Vorlix/deck/DeckFooter.h"
#include "Vorlix/deck/DeckHeader.h"
#include "Vorlix/deck/MixerChannelBlock.h"
#include "Vorlix/deck/MixerPanel.h"
#include "Vorlix/deck/TransportButton.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/MixerPeakBar.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/TintedSlider.h"
#include "Vorlix/kit/ToggleSwitch.h"
#include "Vorlix/kit/TuningPulseHighlight.h"
#include "audio/nodes/PlayerNode.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::DeckFixture;
using Target = VorlixViewModel::TuningPulseTarget;

// The deck on a German desktop, shown, with its two panels at hand.
class DeckPanels : public ::testing::Test {
  protected:
    DeckPanels() {
        fixture.show();
        // The sections hold their panels as plain content widgets, so they are cast to the panel
        // types the tests use.
        control = static_cast<DeckControlPanel*>(fixture.deck->mainDeckSection()->content());
        mixer = static_cast<MixerPanel*>(fixture.deck->mixerStripSection()->content());
    }
    VorlixViewModel& model() { return fixture.model(); }

    // A press at `fraction` of a slider's track, as the user's click there.
    static void pressAt(TintedSlider* slider, double fraction) {
        // The knob's centre travels from half a diameter inside the left edge to half a diameter
        // inside the right; with a slider 200 wide and a knob 20 across, fraction 0.5 lands at 10
        // + 0.5 × 180 = 100.
        const int x = static_cast<int>(TintedSlider::knobDiameter / 2.0 +
                                       fraction * (slider->width() - TintedSlider::knobDiameter));
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
    }

    // Declared before the fixture, so the locale is already in force when the deck is built and is
    // restored only after the deck is destroyed.
    test::ScopedGermanLocale german;
    DeckFixture fixture;
    DeckControlPanel* control = nullptr;
    MixerPanel* mixer = nullptr;
};

TEST_F(DeckPanels, StartUpReadouts) {
    EXPECT_EQ(control->tempoReadout()->text(), QStringLiteral("110"));
    // 110 bpm sits at 50/130 of the tempo slider, which matches a range from 60 to 190.
    EXPECT_DOUBLE_EQ(control->tempoSlider()->fractionFor(control->tempoSlider()->value()), 50.0 / 130.0);
    EXPECT_EQ(control->masterReadout()->text(), QStringLiteral("90%"));
    EXPECT_EQ(control->mainMeter()->level(), 0.0);
    EXPECT_EQ(mixer->padsBus()->gainReadout()->text(), QStringLiteral("100%"));
    EXPECT_EQ(mixer->padsBus()->panSlider()->fractionFor(mixer->padsBus()->panSlider()->value()), 0.5);
    EXPECT_EQ(mixer->importBus()->panSlider()->fractionFor(mixer->importBus()->panSlider()->value()), 0.5);
    EXPECT_EQ(mixer->busReadout()->text(), QStringLiteral("100%"));
    // The import bus has only pan and a meter; its gain readout and slider are null.
    EXPECT_EQ(mixer->importBus()->gainReadout(), nullptr) << "the import bus has no gain row";
    EXPECT_EQ(mixer->importBus()->gainSlider(), nullptr);
}

TEST_F(DeckPanels, ReadoutsTruncateAndShowValuesBeyondTheirSliders) {
    const struct {
        double bpm;
        const char* text;
    } tempos[] = {{110, "110"}, {60, "60"}, {190, "190"}, {127.9, "127"}, {99.99, "99"}};
    for (const auto& tempo : tempos) {
        model().bpm = tempo.bpm;
        EXPECT_EQ(control->tempoReadout()->text(), QString::fromLatin1(tempo.text)) << tempo.bpm;
    }
    const struct {
        double level;
        const char* master;
    } masters[] = {{0.9, "90%"}, {0.29, "28%"},  {0.58, "57%"}, {1.0, "100%"},
                   {0.0, "0%"},  {0.875, "87%"}, {0.999, "99%"}};
    for (const auto& master : masters) {
        model().masterVolume = master.level;
        EXPECT_EQ(control->masterReadout()->text(), QString::fromLatin1(master.master)) << master.level;
    }
    const struct {
        double padsBus;
        const char* pads;
        double postFX;
        const char* bus;
        double busKnob;
    } buses[] = {
        {1.2, "120%", 2.5, "250%", 1.0}, {0.29, "28%", 0.2, "20%", 0.0},  {1.25, "125%", 1.08, "108%", 0.664},
        {0.0, "0%", 0.25, "25%", 0.0},   {1.0, "100%", 1.5, "150%", 1.0},
    };
    for (const auto& bus : buses) {
        model().padsBusLevel = bus.padsBus;
        model().postFXGain = bus.postFX;
        EXPECT_EQ(mixer->padsBus()->gainReadout()->text(), QString::fromLatin1(bus.pads));
        EXPECT_EQ(mixer->busReadout()->text(), QString::fromLatin1(bus.bus));
        EXPECT_NEAR(mixer->busSlider()->fractionFor(mixer->busSlider()->value()), bus.busKnob, 1e-9);
        // Showing a value never writes it back.
        EXPECT_EQ(model().postFXGain, bus.postFX);
        EXPECT_EQ(model().padsBusLevel, bus.padsBus);
    }
    const struct {
        double pan;
        double knob;
    } pans[] = {{0.0, 0.0}, {1.0, 1.0}, {0.5, 0.5}, {0.25, 0.25}};
    for (const auto& pan : pans) {
        model().stereoPads = pan.pan;
        model().stereoImport = pan.pan;
        TintedSlider* padsPan = mixer->padsBus()->panSlider();
        TintedSlider* importPan = mixer->importBus()->panSlider();
        // Both pan sliders map the model's pan straight onto their fraction, with 0.5 as the
        // centre.
        EXPECT_EQ(padsPan->fractionFor(padsPan->value()), pan.knob);
        EXPECT_EQ(importPan->fractionFor(importPan->value()), pan.knob);
    }
}

TEST_F(DeckPanels, SlidersWriteTheModelOnTheUsersMoves) {
    pressAt(control->tempoSlider(), 0.5);
    // Halfway along the 60 to 190 track gives 60 + 0.5 × 130 = 125.
    EXPECT_EQ(model().bpm, 125.0);
    EXPECT_EQ(control->tempoReadout()->text(), QStringLiteral("125"));
    pressAt(control->tempoSlider(), 1.0);
    EXPECT_EQ(model().bpm, 190.0);
    pressAt(control->masterSlider(), 0.25);
    // The tolerance absorbs rounding the press to a whole pixel.
    EXPECT_NEAR(model().masterVolume, 0.25, 0.01);
    pressAt(mixer->padsBus()->gainSlider(), 1.0);
    // The pads gain slider tops out at 1.2, the same 120 % seen in the readout test.
    EXPECT_DOUBLE_EQ(model().padsBusLevel, 1.2);
    pressAt(mixer->padsBus()->panSlider(), 0.0);
    EXPECT_EQ(model().stereoPads, 0.0);
    pressAt(mixer->importBus()->panSlider(), 1.0);
    EXPECT_EQ(model().stereoImport, 1.0);
    pressAt(mixer->busSlider(), 0.0);
    // The bus slider's left end is its 0.25 floor, not zero.
    EXPECT_DOUBLE_EQ(model().postFXGain, 0.25);
}

TEST_F(DeckPanels, BoldPaAndTestTone) {
    QSignalSpy flashes(&fixture.desk.flashes, &test::FlashRecorder::flashed);
    model().padsBusLevel = 0.5; // below the preset's floor, which it lifts
    QTest::mouseClick(mixer->boldButton(), Qt::LeftButton);
    // The first click lifts the pads gain to 100 % and sets the bus to 108 %; the second click
    // leaves the bus at 108 %, so a repeat press changes nothing more.
    EXPECT_EQ(mixer->padsBus()->gainReadout()->text(), QStringLiteral("100%"));
    EXPECT_EQ(mixer->busReadout()->text(), QStringLiteral("108%"));
    QTest::mouseClick(mixer->boldButton(), Qt::LeftButton);
    EXPECT_EQ(mixer->busReadout()->text(), QStringLiteral("108%"));
    EXPECT_EQ(model().reverbMix, 0.0);

    // The test tone's player node is read from the model's audio nodes so the test can see the
    // tone button start it.
    const auto tone = model().audioNodes().testTonePlayer;
    EXPECT_FALSE(tone->isPlaying());
    QTest::mouseClick(mixer->toneButton(), Qt::LeftButton);
    EXPECT_TRUE(tone->isPlaying());
    EXPECT_EQ(flashes.count(), 0) << "the buttons confirm nothing; the keys do";
}

TEST_F(DeckPanels, MetersFollowTheirBuses) {
    // Meters are set straight on the model, and each bar's level follows at once, without the wait
    // the busy appearance test needs for the shown level.
    model().meterMaster = 0.6;
    model().meterPads = 0.4;
    model().meterImport = 0.2;
    EXPECT_EQ(control->mainMeter()->level(), 0.6);
    EXPECT_EQ(mixer->padsBus()->meter()->level(), 0.4);
    EXPECT_EQ(mixer->importBus()->meter()->level(), 0.2);
}

TEST_F(DeckPanels, EachTuningTargetLightsOnlyItsOwnBlock) {
    const auto glowing = [](QWidget* block) {
        return block->findChild<TuningPulseHighlightModifier*>()->isGlowing();
    };
    QWidget* tempo = control->tempoBlock();
    QWidget* master = control->masterBlock();
    QWidget* importBus = mixer->importBus();
    const struct {
        Target target;
        bool tempo, master, importBus;
    } cases[] = {
        {Target::bpm, true, false, false},
        {Target::master, false, true, false},
        {Target::importLevel, false, false, true},
        {Target::postFX, false, false, false},
    };
    for (const auto& testCase : cases) {
        model().tuningPulseTarget = testCase.target;
        model().tuningPulseDirection = 1;
        // The target and direction are set before the generation is bumped, which is what starts
        // the pulse.
        model().tuningPulseGeneration += 1u;
        EXPECT_EQ(glowing(tempo), testCase.tempo);
        EXPECT_EQ(glowing(master), testCase.master);
        EXPECT_EQ(glowing(importBus), testCase.importBus);
        // Moves the hand-moved clock on by 0.33 before the next case sets a new target.
        fixture.clock().advance(0.33);
    }
}

TEST_F(DeckPanels, TheTransportButtonFollowsTheTransportWhateverMovesIt) {
    TransportButton* button = fixture.deck->neonHeader()->transportButton();
    EXPECT_FALSE(button->isPlaying());
    EXPECT_EQ(button->fillColour(), Color::named(NamedColor::cyan));
    // A click toggles the model's transport, and the button follows the model rather than its own
    // clicks, so a toggle from the model alone turns it back as well.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(model().isPlaying);
    EXPECT_TRUE(button->isPlaying());
    EXPECT_EQ(button->fillColour(), Color::named(NamedColor::orange));
    model().togglePlay(); // as the Space key does
    EXPECT_FALSE(button->isPlaying());
    QTest::mouseClick(button, Qt::LeftButton);
    // Two more clicks start and stop the transport again, leaving it stopped.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(model().isPlaying);
}

TEST_F(DeckPanels, TheLidTapSwitchShowsItsStatusOnlyWhileOn) {
    DeckHeader* header = fixture.deck->neonHeader();
    ToggleSwitch* slap = header->slapSwitch();
    EXPECT_FALSE(slap->isOn());
    EXPECT_FALSE(header->slapStatus()->isVisible());
    QTest::mouseClick(slap, Qt::LeftButton, {}, slap->trackRect().center());
    EXPECT_TRUE(model().chassisSlapEnabled);
    EXPECT_TRUE(slap->isOn());
    EXPECT_FALSE(model().chassisSlapStatus.get().isEmpty());
    // While the switch is on, the header's status label shows the model's own status text, which
    // must not be empty.
    EXPECT_EQ(header->slapStatus()->text(), model().chassisSlapStatus.get());
    EXPECT_TRUE(header->slapStatus()->isVisible());
    QTest::mouseClick(slap, Qt::LeftButton, {}, slap->trackRect().center());
    EXPECT_FALSE(model().chassisSlapEnabled);
    EXPECT_FALSE(header->slapStatus()->isVisible());
}

TEST_F(DeckPanels, TheFooterLampFollowsTheImportDeck) {
    DeckFooter* footer = fixture.deck->neonFooter();
    EXPECT_FALSE(footer->lampLit());
    EXPECT_EQ(footer->lampText()->text(), QStringLiteral("READY"));
    // The lamp lights and reads PLAYING in green while the import deck plays, and its text turns
    // gray once playback stops.
    model().importPlaying = true;
    EXPECT_TRUE(footer->lampLit());
    EXPECT_EQ(footer->lampText()->text(), QStringLiteral("PLAYING"));
    EXPECT_EQ(footer->lampText()->colour(), Color::named(NamedColor::green));
    model().importPlaying = false;
    EXPECT_EQ(footer->lampText()->colour(), Color::named(NamedColor::gray));
}

} // namespace
} // namespace vorlix
