// The clipper, match, resonance, tape, vintage and tonal-balance pages inside a real editor:
// what each control drives, what the refreshes take from the processor and what they hold.
#include "EditorTestSupport.h"
#include "assistant/BandAnalyser.h"
#include "assistant/GenreTargets.h"
#include "editor/BalancePanel.h"
#include "editor/ClipperPanel.h"
#include "editor/KaldraMasterEditor.h"
#include "editor/MatchPanel.h"
#include "editor/ResonancePanel.h"
#include "editor/TapePanel.h"
#include "editor/VintagePanel.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

using namespace kaldra;
using kaldra::testing::mouseEvent;

namespace
{
// Opens each page in a real editor, acts on it as a user or the audio engine would, and checks the
// other side. Clicks and drags are followed to the processor and to a listener that stands in for
// the host. In the other direction the tests store meter values in the processor's chain and call
// refresh by hand, as the editor's timer is stopped. One refresh takes one reading, so the counts
// of refreshes matter for decay, history position and the balance page's slower rhythm. The last
// test loads states from a second thread while the page refreshes.
struct PagesFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base { processor.createEditor() };
    KaldraMasterEditor& editor = dynamic_cast<KaldraMasterEditor&> (*base);

    PagesFixture() { editor.stopTimer(); }
    ~PagesFixture() override
    {
        processor.cancelAssistant();
        base.reset();
    }

    // Selects the page before returning it. The editor keeps ownership, so the reference is good
    // while the editor lives, and a wrong page type makes the cast throw.
    template <typename Page>
    Page& page (int type)
    {
        editor.selectModule (type);
        return dynamic_cast<Page&> (*editor.pages[(size_t) type]);
    }
};

/** Every parameter change and gesture the host would see. */
struct HostView : juce::AudioProcessorListener
{
    explicit HostView (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostView() override { processor.removeListener (this); }

    // A set, so the several changes of one drag leave one entry, while a second parameter moved by
    // mistake adds another.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    juce::AudioProcessor& processor;
    std::set<int> changed;
    int begins = 0, ends = 0;
};

// Collects controls at any depth below c and appends them to the two lists. It does not look
// inside a knob or box it has found, so their inner parts are not searched.
void findControls (juce::Component& c, std::vector<Knob*>& knobs, std::vector<ChoiceBox*>& boxes)
{
    for (auto* child : c.getChildren())
    {
        if (auto* k = dynamic_cast<Knob*> (child))
            knobs.push_back (k);
        else if (auto* b = dynamic_cast<ChoiceBox*> (child))
            boxes.push_back (b);
        else
            findControls (*child, knobs, boxes);
    }
}

// Drags a knob's slider by 40 px, away from the end of its travel it is nearest.
void dragKnob (Knob& knob)
{
    auto& slider = knob.slider;
    // Dragging up raises the value, so a slider above the middle goes down and the others go up.
    // At 0.8 of its travel dy is +40, at 0.5 it is -40; either way a control at its end stop can
    // still move.
    const float dy = slider.valueToProportionOfLength (slider.getValue()) > 0.5 ? 40.0f : -40.0f;
    const juce::Point<float> start (slider.getWidth() * 0.5f, slider.getHeight() * 0.5f);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    slider.mouseDown (mouseEvent (slider, start, start, left));
    // Four steps of 10 px with the same mouse-down point. The one press and release around them
    // should reach the host as one gesture.
    for (int step = 1; step <= 4; ++step)
        slider.mouseDrag (mouseEvent (slider, start.translated (0.0f, dy * (float) step / 4.0f), start, left, 1, true));
    slider.mouseUp (mouseEvent (slider, start.translated (0.0f, dy), start, juce::ModifierKeys(), 1, true));
}

// Presses and releases at the button's centre through its handlers, so the real click path runs
// and not just onClick.
void clickButton (juce::Button& button)
{
    const juce::Point<float> centre (button.getWidth() * 0.5f, button.getHeight() * 0.5f);
    juce::Component& asComponent = button; // the button's own handlers are protected
    asComponent.mouseDown (mouseEvent (button, centre, centre, juce::ModifierKeys::leftButtonModifier));
    asComponent.mouseUp (mouseEvent (button, centre, centre, juce::ModifierKeys()));
}

// Ties a visible title on a page to the parameter id it must drive.
struct Binding
{
    int page;
    const char* title; // "WORKS ON" names the page's channel box
    const char* id;
};

const Binding bindings[] = {
    { clip, "WORKS ON", "clip_chan" },
    { clip, "Extra Drive", "clip_drive" },
    { clip, "Clip At", "clip_ceiling" },
    { clip, "Softness", "clip_soft" },
    { match, "WORKS ON", "match_chan" },
    { match, "Amount", "match_amount" },
    { match, "Smoothing", "match_smooth" },
    { res, "WORKS ON", "res_chan" },
    { res, "Amount", "res_amount" },
    { res, "Sensitivity", "res_sens" },
    { res, "Focus", "res_focus" },
    { res, "Speed", "res_speed" },
    { res, "From", "res_lo" },
    { res, "To", "res_hi" },
    { tape, "WORKS ON", "tape_chan" },
    { tape, "Drive", "tape_drive" },
    { tape, "Tape Speed", "tape_speed" },
    { tape, "Low Bump", "tape_bump" },
    { tape, "High Softening", "tape_high" },
    { tape, "Mix", "tape_mix" },
    { vc, "WORKS ON", "vc_chan" },
    { vc, "Model", "vc_mode" },
    { vc, "Threshold", "vc_thresh" },
    { vc, "Ratio", "vc_ratio" },
    { vc, "Attack", "vc_attack" },
    { vc, "Release", "vc_release" },
    { vc, "Makeup", "vc_makeup" },
    { vc, "Mix", "vc_mix" },
    { vc, "Ignore Below", "vc_hpf" },
};

// Returns the position in getParameters, the same number a listener receives, or -1 if no
// parameter has the id. Parameters without an id are passed over.
int indexOf (juce::AudioProcessor& p, const juce::String& id)
{
    const auto& all = p.getParameters();
    for (int i = 0; i < all.size(); ++i)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (all[i]); withId != nullptr && withId->paramID == id)
            return i;
    return -1;
}
} // namespace

TEST_F (PagesFixture, EveryControlDrivesExactlyItsParameterInOneGesture)
{
    // Fails as soon as a parameter is added or removed, a reminder to look at the table above.
    ASSERT_EQ (processor.getParameters().size(), 177);
    for (const auto& b : bindings)
    {
        SCOPED_TRACE (juce::String (b.title) + " -> " + b.id);
        editor.selectModule (b.page);
        auto& page = *editor.pages[(size_t) b.page];
        const int index = indexOf (processor, b.id);
        ASSERT_GE (index, 0);

        std::vector<Knob*> knobs;
        std::vector<ChoiceBox*> boxes;
        findControls (page, knobs, boxes);
        Knob* knob = nullptr;
        // The channel box is taken from the page itself, and the title search below leaves it out.
        ChoiceBox* box = juce::String (b.title) == "WORKS ON" ? page.worksOnBox.get() : nullptr;
        for (auto* k : knobs)
            if (k->title.getText() == b.title)
                knob = k;
        for (auto* c : boxes)
            if (c->title.getText() == b.title && c != page.worksOnBox.get())
                box = c;
        ASSERT_TRUE (knob != nullptr || box != nullptr) << "no control with that title";
        // Together with the line before, exactly one control must match: a knob and a box with the
        // same title would make the row ambiguous.
        ASSERT_TRUE (knob == nullptr || box == nullptr);

        // Created after the page was selected, so whatever the selection does is not counted.
        HostView host (processor);
        if (knob != nullptr)
        {
            // The drag starts from the slider's size, so the page has to be laid out by now.
            ASSERT_GT (knob->slider.getWidth(), 0);
            dragKnob (*knob);
        }
        else
        {
            auto& combo = box->comboBox;
            ASSERT_GT (combo.getNumItems(), 1);
            // Steps to the next item and wraps from the last to the first: with three items, index
            // 2 goes to 0. With a single item the selection would not change and nothing would be
            // sent, hence the check above.
            combo.setSelectedItemIndex ((combo.getSelectedItemIndex() + 1) % combo.getNumItems(), juce::sendNotificationSync);
        }
        EXPECT_EQ (host.changed, std::set<int> { index });
        EXPECT_EQ (host.begins, 1);
        EXPECT_EQ (host.ends, 1);
    }
}

TEST_F (PagesFixture, MatchButtonsAndTheResonanceSwitchChangeNoParameter)
{
    auto& m = page<MatchPanel> (match);
    HostView host (processor);
    // Each learn button is clicked twice, first to start a job and then to cancel it, so the next
    // button finds no job in its way.
    juce::Button* clicks[] = { &m.learnReference, &m.learnReference, &m.learnTrack, &m.learnTrack, &m.clear };
    for (auto* button : clicks)
    {
        // The buttons take their text and enabled state from the last refresh, so each click needs
        // a fresh one.
        m.refresh();
        ASSERT_TRUE (button->isEnabled()) << button->getButtonText();
        clickButton (*button);
    }

    auto& r = page<ResonancePanel> (res);
    // Hearing the removed part is a flag in the chain and not a parameter, so it has to change
    // without the host being told.
    clickButton (r.hearRemoved);
    EXPECT_TRUE (processor.chain.resonanceDeltaListen.load());
    clickButton (r.hearRemoved);
    EXPECT_FALSE (processor.chain.resonanceDeltaListen.load());

    EXPECT_TRUE (host.changed.empty());
    EXPECT_EQ (host.begins, 0);
}

TEST (ResonancePage, TheSwitchShowsTheProcessorsStateWhenTheEditorOpens)
{
    KaldraMasterProcessor processor;
    // Set before the editor exists, because the switch takes its state while the editor is built.
    processor.chain.resonanceDeltaListen.store (true);
    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto& editor = dynamic_cast<KaldraMasterEditor&> (*base);
    auto& r = dynamic_cast<ResonancePanel&> (*editor.pages[res]);
    EXPECT_TRUE (r.hearRemoved.getToggleState());
    processor.chain.resonanceDeltaListen.store (false);
    r.refresh();
    EXPECT_TRUE (r.hearRemoved.getToggleState()); // read once, never again
}

// Expected texts and enabled states for one assistant state and one pair of learned flags.
struct MatchRow
{
    int state;
    bool reference, track;
    const char* referenceText;
    bool referenceEnabled;
    const char* trackText;
    bool trackEnabled;
};

TEST_F (PagesFixture, MatchButtonsFollowTheAssistantAndWhatWasLearned)
{
    // State 1 makes the reference button Cancel and state 4 the track button, each disabling the
    // other. States 2 and 3 disable both, 0 and 5 enable both. The word Again follows just the
    // matching learned flag, and Cancel takes precedence over it.
    const MatchRow rows[] = {
        { 0, false, false, "Learn Reference", true, "Learn My Track", true },
        { 0, true, true, "Learn Reference Again", true, "Learn My Track Again", true },
        { 1, false, false, "Cancel", true, "Learn My Track", false },
        { 1, true, true, "Cancel", true, "Learn My Track Again", false },
        { 2, false, false, "Learn Reference", false, "Learn My Track", false },
        { 2, true, false, "Learn Reference Again", false, "Learn My Track", false },
        { 3, false, true, "Learn Reference", false, "Learn My Track Again", false },
        { 3, true, true, "Learn Reference Again", false, "Learn My Track Again", false },
        { 4, false, false, "Learn Reference", false, "Cancel", true },
        { 4, true, true, "Learn Reference Again", false, "Cancel", true },
        { 5, false, true, "Learn Reference", true, "Learn My Track Again", true },
        { 5, true, false, "Learn Reference Again", true, "Learn My Track", true },
    };
    auto& m = page<MatchPanel> (match);
    for (const auto& r : rows)
    {
        SCOPED_TRACE ("state " + juce::String (r.state) + (r.reference ? " reference" : "") + (r.track ? " track" : ""));
        // The flags are written directly, so combinations can be tested without learning anything.
        processor.assistant.assistantState = r.state;
        processor.assistant.hasMatchReference = r.reference;
        processor.assistant.hasMatchSource = r.track;
        m.refresh();
        EXPECT_EQ (m.learnReference.getButtonText(), r.referenceText);
        EXPECT_EQ (m.learnReference.isEnabled(), r.referenceEnabled);
        EXPECT_EQ (m.learnTrack.getButtonText(), r.trackText);
        EXPECT_EQ (m.learnTrack.isEnabled(), r.trackEnabled);
    }
    processor.assistant.assistantState = AssistantState::idle;
}

TEST_F (PagesFixture, MatchClicksCancelStartAndClear)
{
    auto& m = page<MatchPanel> (match);

    // The job is faked by its state alone, and the button must cancel it just as it cancels one it
    // started.
    processor.assistant.assistantState = AssistantState::capturingReference;
    m.refresh();
    clickButton (m.learnReference);
    EXPECT_EQ (processor.assistant.assistantState, AssistantState::idle);
    EXPECT_EQ (processor.assistant.statusText, "Assistant cancelled.");

    // A finished job does not block the next one: from done, the click starts a new capture.
    processor.assistant.assistantState = AssistantState::done;
    m.refresh();
    clickButton (m.learnReference);
    EXPECT_EQ (processor.assistant.assistantState, AssistantState::capturingReference);
    m.refresh();
    // After the refresh the same button cancels the job it has just started.
    clickButton (m.learnReference);
    EXPECT_EQ (processor.assistant.assistantState, AssistantState::idle);

    processor.assistant.assistantState = AssistantState::done;
    m.refresh();
    clickButton (m.learnTrack);
    EXPECT_EQ (processor.assistant.assistantState, AssistantState::learningTrack);
    EXPECT_EQ (processor.assistant.statusText, "Learning your track... keep its loudest part playing.");
    processor.cancelAssistant();

    processor.assistant.hasMatchReference = true;
    processor.assistant.hasMatchSource = true;
    m.refresh();
    ASSERT_EQ (m.learnReference.getButtonText(), "Learn Reference Again");
    // Kept for comparison: clearing has to publish new gains, which shows as a changed version.
    // The test asks for a difference and not for a certain number.
    const int version = processor.chain.matchEq.gainVersion.load();
    clickButton (m.clear);
    EXPECT_FALSE (processor.assistant.hasMatchReference);
    EXPECT_TRUE (processor.assistant.hasMatchSource); // the learned own track stays
    EXPECT_NE (processor.chain.matchEq.gainVersion.load(), version);
    EXPECT_EQ (m.learnReference.getButtonText(), "Learn Reference Again"); // until the next refresh
    m.refresh();
    EXPECT_EQ (m.learnReference.getButtonText(), "Learn Reference");
}

namespace
{
// Whether the area holds a pixel of exactly this colour (glyph interiors are drawn solid).
bool hasPixel (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).withAlpha ((juce::uint8) 255) == colour.withAlpha ((juce::uint8) 255))
                return true;
    return false;
}

// Paints the page and tells which of the three readout colours its readout area shows.
juce::Colour readoutColourShown (ModulePanel& page, juce::Rectangle<int> readoutArea)
{
    const auto image = kaldra::testing::snapshot (page, juce::Image::RGB);
    juce::Colour shown = juce::Colours::transparentBlack;
    int found = 0;
    for (auto c : { theme::text, theme::warning, theme::danger })
        if (hasPixel (image, readoutArea, c))
        {
            shown = c;
            ++found;
        }
    return found == 1 ? shown : juce::Colours::transparentBlack;
}
} // namespace

TEST_F (PagesFixture, ClipperHoldsDecaysAndColoursItsReadout)
{
    auto& c = page<ClipperPanel> (clip);
    processor.chain.clipper.overDb.store (5.0f);
    c.refresh();
    // The refresh leaves 0 behind, so the next one sees just what came in after it.
    EXPECT_EQ (processor.chain.clipper.overDb.load(), 0.0f); // taken, not copied
    EXPECT_FLOAT_EQ (c.display.held, 5.0f);
    EXPECT_FLOAT_EQ (c.display.history[0], 5.0f);
    // With nothing new the held value shrinks by a tenth each time: 5 x 0.9^30 is about 0.21. The
    // history gets the raw zeros and not the decaying value, and its position goes from 1 to 31.
    for (int i = 0; i < 30; ++i)
        c.refresh();
    EXPECT_NEAR (c.display.held, 5.0 * std::pow (0.9, 30), 1e-5);
    EXPECT_EQ (c.display.writeIndex, 31);
    EXPECT_EQ (c.display.history[1], 0.0f);

    // The limits 1.5 and 3.0 belong to the lower colour. Colour follows the exact value and text
    // the rounded one, so 1.5 and 1.51 read the same and differ in colour.
    const struct
    {
        float held;
        juce::Colour colour;
        const char* text;
    } cases[] = {
        { 1.5f, theme::text, "1.5 dB" },
        { 1.51f, theme::warning, "1.5 dB" },
        { 3.0f, theme::warning, "3.0 dB" },
        { 3.01f, theme::danger, "3.0 dB" },
        { 0.04f, theme::text, "0.0 dB" },
    };
    for (const auto& k : cases)
    {
        // Without this reset an earlier row could win: 3.01 decays to 2.71, which is still above
        // the 0.04 of the last row.
        c.display.held = 0.0f;
        processor.chain.clipper.overDb.store (k.held);
        c.refresh();
        EXPECT_EQ (c.readout(), k.text) << k.held;
        EXPECT_EQ (readoutColourShown (c, c.readoutArea), k.colour) << k.held;
    }
}

TEST_F (PagesFixture, ClipperAndVintageRingsWrap)
{
    auto& c = page<ClipperPanel> (clip);
    // The ring has 240 places. Values count up from 1, so the place a value landed in can be read
    // off: 240 sits in the last place, and 241 wraps to place 0 and leaves the position at 1.
    for (int i = 0; i < 241; ++i)
    {
        processor.chain.clipper.overDb.store ((float) i + 1.0f);
        c.refresh();
    }
    EXPECT_EQ (c.display.writeIndex, 1);
    EXPECT_FLOAT_EQ (c.display.history[0], 241.0f); // the 241st value replaced the first
    EXPECT_FLOAT_EQ (c.display.history[239], 240.0f);

    auto& v = page<VintagePanel> (vc);
    // The same with 300 places: value 301 replaces the first.
    for (int i = 0; i < 301; ++i)
    {
        processor.chain.vintageComp.gainReductionDb.store ((float) i + 1.0f);
        v.refresh();
    }
    EXPECT_EQ (v.display.writeIndex, 1);
    EXPECT_FLOAT_EQ (v.display.history[0], 301.0f);
    EXPECT_FLOAT_EQ (v.display.history[299], 300.0f);
}

TEST_F (PagesFixture, ResonanceHoldsEachBinAndShowsTheDeepestCut)
{
    auto& r = page<ResonancePanel> (res);
    // Each round offers 5 again. A value equal to the held one does not renew it, so 5 falls to 4;
    // then 5 is larger than 4 and is taken, and the pattern repeats.
    const float steady[] = { 5.0f, 4.0f, 5.0f, 4.0f };
    for (float expected : steady)
    {
        processor.chain.resonance.displayBins[10].store (5.0f);
        r.refresh();
        EXPECT_FLOAT_EQ (r.display.cuts[10], expected);
    }
    EXPECT_EQ (r.readout(), "-4.0 dB");

    const struct
    {
        float cut;
        juce::Colour colour;
        const char* text;
    } cases[] = {
        { 8.0f, theme::text, "-8.0 dB" },
        { 8.01f, theme::danger, "-8.0 dB" },
        { 0.0f, theme::text, "-0.0 dB" },
    };
    for (const auto& k : cases)
    {
        // Held cuts and incoming bins are both cleared, or the deepest cut of the row before could
        // still be the one shown.
        for (auto& cut : r.display.cuts)
            cut = 0.0f;
        for (auto& bin : processor.chain.resonance.displayBins)
            bin.store (0.0f);
        // A single bin is set, so the readout has to find the maximum over the bins.
        processor.chain.resonance.displayBins[50].store (k.cut);
        r.refresh();
        EXPECT_EQ (r.readout(), k.text) << k.cut;
        EXPECT_EQ (readoutColourShown (r, r.readoutArea), k.colour) << k.cut;
    }
}

TEST_F (PagesFixture, TapeAndVintageTakeOnlyLargerValues)
{
    auto& t = page<TapePanel> (tape);
    // The second 0.5 is not larger than the held 0.5, so the level decays to 0.45. The source is
    // emptied in both rounds, taken or not.
    for (float expected : { 0.5f, 0.45f })
    {
        processor.chain.tape.driveLevel.store (0.5f);
        t.refresh();
        EXPECT_FLOAT_EQ (t.display.heldLevel, expected);
        EXPECT_EQ (processor.chain.tape.driveLevel.load(), 0.0f);
    }

    auto& v = page<VintagePanel> (vc);
    // 2.0 is taken, an equal 2.0 lets it decay to 1.8, and the third 2.0 is larger again.
    const float heldSeen[] = { 2.0f, 1.8f, 2.0f };
    for (int i = 0; i < 3; ++i)
    {
        processor.chain.vintageComp.gainReductionDb.store (2.0f);
        v.refresh();
        EXPECT_EQ (processor.chain.vintageComp.gainReductionDb.load(), 0.0f);
        EXPECT_FLOAT_EQ (v.display.held, heldSeen[i]);
        EXPECT_FLOAT_EQ (v.display.history[(size_t) i], 2.0f); // the history records every value as it came
    }
    EXPECT_EQ (v.readout(), "-2.0");
    v.display.held = 0.0f;
    processor.chain.vintageComp.gainReductionDb.store (0.0f);
    v.refresh();
    // The readout keeps its minus sign at zero.
    EXPECT_EQ (v.readout(), "-0.0");
}

namespace
{
// Fills the processor's output ring with two tones, as the audio thread would.
void playTones (KaldraMasterProcessor& p, double rate, float lowAmp, float highAmp)
{
    std::vector<float> l (512), r (512);
    // Pushes blocks of 512 until the ring's whole length is overwritten, so nothing of an earlier
    // signal remains.
    for (int start = 0; start < AnalysisRing::length; start += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            // Time runs on across the blocks, so the tones have no jumps that would spread energy
            // into other octaves.
            const double t = (double) (start + i) / rate;
            l[(size_t) i] = lowAmp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 125.0 * t)
                          + highAmp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t);
            r[(size_t) i] = l[(size_t) i];
        }
        p.outputRing.push (l.data(), r.data(), 512);
    }
}

// The ten octave powers of the newest block, summed here from the analyser's third-octave bands.
std::array<double, 10> octavePowersOf (const AnalysisRing& ring, double rate)
{
    std::vector<float> l ((size_t) BandAnalyser::blockSize), r ((size_t) BandAnalyser::blockSize);
    ring.copyLatest (l.data(), r.data(), BandAnalyser::blockSize);
    // The channels are averaged to mono before the analysis. playTones writes the same signal to
    // both, so its level does not change.
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = 0.5f * (l[i] + r[i]);
    BandAnalyser analyser;
    analyser.addBlock (l.data(), rate);
    const auto bands = analyser.getBandLevels();
    std::array<double, 10> powers {};
    for (int b = 0; b < 30; ++b)
        powers[(size_t) b / 3] += std::pow (10.0, bands[(size_t) b] / 10.0);
    return powers;
}
} // namespace

TEST_F (PagesFixture, BalanceAnalysesEveryThirdRefreshAboveTheGateAndSmooths)
{
    auto& b = *editor.balancePage;
    auto& d = b.display;
    // The same rate is used to make the tones and to analyse them, so they land in the octaves
    // named below.
    const double rate = processor.displaySampleRate();
    playTones (processor, rate, 0.25f, 0.5f);
    // Exactly at the gate, which still passes; -55.01 further down does not.
    processor.outputMeter.momentaryLufs.store (-55.0f);

    b.refresh();
    // Two refreshes leave the display empty and the third one analyses.
    b.refresh();
    EXPECT_FALSE (d.hasData);
    b.refresh();
    ASSERT_TRUE (d.hasData);

    const auto first = octavePowersOf (processor.outputRing, rate);
    // The first analysis is taken over whole, with no smoothing from the empty start.
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR (d.octavePower[k], first[(size_t) k], first[(size_t) k] * 1e-4 + 1e-12) << k;
    // A tone twice as loud carries four times the power: 1 kHz (octave 5) against 125 Hz (octave 2).
    EXPECT_NEAR (10.0 * std::log10 (d.octavePower[5] / d.octavePower[2]), 6.02, 0.5);
    // Parseval: a sine of amplitude A under a Hann window of N points leaves about
    // A^2 N^2 3/32 in the positive-frequency bins, nearly all of it inside its own octave.
    const double n = BandAnalyser::blockSize;
    const struct
    {
        int octave;
        double amplitude;
    } tones[] = { { 2, 0.25 }, { 5, 0.5 } };
    for (const auto& t : tones)
        EXPECT_NEAR (d.octavePower[t.octave] / (t.amplitude * t.amplitude * n * n * 3.0 / 32.0), 1.0, 0.02) << t.octave;
    // Octaves far from both tones must lie at least 40 dB below the 125 Hz one.
    for (int k : { 0, 8, 9 })
        EXPECT_LT (d.octavePower[k], 1e-4 * d.octavePower[2]) << k;

    // Below the gate nothing moves.
    const auto frozen = std::vector<double> (std::begin (d.octavePower), std::end (d.octavePower));
    processor.outputMeter.momentaryLufs.store (-55.01f);
    // The amplitudes differ clearly from the first signal, so an update that slipped through the
    // gate would show.
    playTones (processor, rate, 0.5f, 0.1f);
    for (int i = 0; i < 3; ++i)
        b.refresh();
    EXPECT_EQ (std::vector<double> (std::begin (d.octavePower), std::end (d.octavePower)), frozen);

    processor.outputMeter.momentaryLufs.store (-20.0f);
    const auto second = octavePowersOf (processor.outputRing, rate);
    // Three refreshes hold one analysis, so the smoothing is applied once.
    for (int i = 0; i < 3; ++i)
        b.refresh();
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR (d.octavePower[k], frozen[(size_t) k] + 0.04 * (second[(size_t) k] - frozen[(size_t) k]),
                     std::abs (frozen[(size_t) k]) * 1e-4 + std::abs (second[(size_t) k]) * 1e-4 + 1e-12)
            << k;
}

namespace
{
// Returns the processor's state as a host would save it.
juce::MemoryBlock stateOf (KaldraMasterProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

// A host may load a state on its own thread while the page refreshes: the two learned flags
// are read together, so the buttons never show one curve of a state and not the other.
TEST_F (PagesFixture, MatchButtonsNeverShowHalfALoadedState)
{
    KaldraMasterProcessor learned;
    {
        // The flags are set together under the lock named for this extra state.
        const juce::ScopedLock lock (learned.extraStateLock);
        learned.assistant.hasMatchReference = true;
        learned.assistant.hasMatchSource = true;
    }
    // Two states that differ in both flags at once, so a mixture of them can be recognised.
    const auto both = stateOf (learned), neither = stateOf (processor);
    // Loaded once on this thread to show that the flags survive saving and loading; otherwise the
    // race below would prove nothing. The empty state is then put back.
    processor.setStateInformation (both.getData(), (int) both.getSize());
    ASSERT_TRUE (processor.assistant.hasMatchReference && processor.assistant.hasMatchSource) << "the fixture state keeps both curves";
    processor.setStateInformation (neither.getData(), (int) neither.getSize());

    auto& m = page<MatchPanel> (match);
    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 };
    // The thread holds references to locals of this test, so it must be joined before they go. No
    // ASSERT may stand between here and the join, as returning early would destroy a running
    // thread and end the process.
    std::thread host ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            // Even rounds load both curves and odd rounds neither, so each load flips both flags.
            const auto& blob = (i & 1) ? neither : both;
            processor.setStateInformation (blob.getData(), (int) blob.getSize());
            loads.fetch_add (1);
        }
    });

    int torn = 0, seenBoth = 0, seenNeither = 0;
    // Runs until 300 loads have been made; the second limit ends the loop even if the other thread
    // makes no headway.
    for (int i = 0; loads.load() < 300 && i < 5000000; ++i)
    {
        m.refresh();
        // The ending Again stands for a learned flag. Both texts come from the same refresh, so a
        // difference means that it read the flags from two different states.
        const bool reference = m.learnReference.getButtonText().endsWith ("Again");
        const bool track = m.learnTrack.getButtonText().endsWith ("Again");
        torn += reference != track ? 1 : 0;
        seenBoth += reference && track ? 1 : 0;
        seenNeither += ! reference && ! track ? 1 : 0;
    }
    stop.store (true);
    host.join();
    EXPECT_EQ (torn, 0);
    // At least two loads, so both states were loaded while the page was refreshing.
    EXPECT_GT (loads.load(), 1);
    EXPECT_GT (seenBoth + seenNeither, 0);
}
