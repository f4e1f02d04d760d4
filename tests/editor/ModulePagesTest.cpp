// The seven module pages of the equaliser, low end, dynamics, exciter, imager, transients and
// maximizer, headless on a real processor.
#include "EditorTestSupport.h"
#include "editor/DynamicsPanel.h"
#include "editor/EqPanel.h"
#include "editor/ExciterPanel.h"
#include "editor/ImagerPanel.h"
#include "editor/KaldraMasterEditor.h"
#include "editor/ModuleTable.h"
#include "editor/LowEndPanel.h"
#include "editor/MaximizerPanel.h"
#include "editor/PageReadouts.h"
#include "editor/TransientsPanel.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <functional>
#include <algorithm>

using namespace kaldra;
using kaldra::testing::mouseEvent;

namespace
{
const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

// The page keeps working on the given processor, so the processor has to outlive it; the tests
// declare the processor first, which makes the page go first on destruction. `max` has no case of
// its own and takes the default branch, as would a type that isn't listed.
std::unique_ptr<ModulePanel> makePage (KaldraMasterProcessor& p, int type)
{
    switch (type)
    {
        case eq: return std::make_unique<EqPanel> (p);
        case le: return std::make_unique<LowEndPanel> (p);
        case dyn: return std::make_unique<DynamicsPanel> (p);
        case exc: return std::make_unique<ExciterPanel> (p);
        case img: return std::make_unique<ImagerPanel> (p);
        case tr: return std::make_unique<TransientsPanel> (p);
        default: return std::make_unique<MaximizerPanel> (p);
    }
}

// A parameter control on a page, found by what the user reads on it.
struct Control
{
    // In controls built by controlsOf exactly one of the three pointers is set, and the helpers
    // branch on which one. The pointers are borrowed from the page and dangle once it is
    // destroyed.
    juce::String title;
    Knob* knob = nullptr;
    ChoiceBox* box = nullptr;
    Toggle* toggle = nullptr;
};

// Looks only at direct children and keeps their child order. That order matters: matchRows tells
// several controls with the same title apart by it alone. Children of other kinds, such as the
// EQ's band buttons, are passed over.
std::vector<Control> controlsOf (ModulePanel& page)
{
    std::vector<Control> found;
    for (auto* child : page.getChildren())
    {
        // The WORKS ON box is recognised by its address, not by its own title text, so it gets the
        // same fixed name on whichever page has one.
        if (auto* k = dynamic_cast<Knob*> (child))
            found.push_back ({ k->title.getText(), k, nullptr, nullptr });
        else if (auto* b = dynamic_cast<ChoiceBox*> (child))
            found.push_back ({ b == page.worksOnBox.get() ? juce::String ("WORKS ON") : b->title.getText(), nullptr, b, nullptr });
        else if (auto* t = dynamic_cast<Toggle*> (child))
            found.push_back ({ t->button.getButtonText(), nullptr, nullptr, t });
    }
    return found;
}

// The whole parameter set as a host would read it.
std::vector<float> allValues (KaldraMasterProcessor& p)
{
    // Values are the normalised ones, 0 to 1, in parameter index order. Position i in this vector
    // can therefore be handed to idAt to name the parameter that changed.
    std::vector<float> v;
    for (auto* parameter : p.getParameters())
        v.push_back (parameter->getValue());
    return v;
}

// Gives an empty string when the parameter at this index carries no ID.
juce::String idAt (KaldraMasterProcessor& p, int index)
{
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p.getParameters()[index]))
        return withId->getParameterID();
    return {};
}

// Moves a control the way its widget reports a user's change, to some other legal value.
void moveWithNotification (const Control& c)
{
    if (c.knob != nullptr)
    {
        auto& s = c.knob->slider;
        // The target is 20 % of the range when the value lies above the middle and 80 % otherwise,
        // so the knob travels at least 30 % of its range wherever it starts. On a -60 to 0 range,
        // a value of -20 lies above -30 and goes to -48.
        const double span = s.getMaximum() - s.getMinimum();
        const double target = s.getValue() > s.getMinimum() + span * 0.5 ? s.getMinimum() + span * 0.2 : s.getMinimum() + span * 0.8;
        // The synchronous notification runs the listeners before the call returns, so a caller can
        // compare parameter values straight afterwards without running a message loop.
        s.setValue (target, juce::sendNotificationSync);
    }
    else if (c.box != nullptr)
    {
        auto& cb = c.box->comboBox;
        // Item 0 goes to item 1, and everything else, including no selection (-1), goes to item 0.
        // The box needs two items for this to be a change.
        cb.setSelectedItemIndex (cb.getSelectedItemIndex() == 0 ? 1 : 0, juce::sendNotificationSync);
    }
    else if (c.toggle != nullptr)
        c.toggle->button.setToggleState (! c.toggle->button.getToggleState(), juce::sendNotificationSync);
}

// Ties a control's visible title to the parameter it must drive. Titles repeat within a page, so
// among rows with equal titles the order in the table is part of the meaning.
struct Row
{
    int page;
    const char* title;
    const char* id; // for the EQ, N stands for the selected band's number
};

// Every control of the seven pages in its order on the page, WORKS ON boxes included.
const Row rows[] = {
    { eq, "Band On", "eqN_on" },
    { eq, "Type", "eqN_type" },
    { eq, "Channel", "eqN_chan" },
    { eq, "Frequency", "eqN_freq" },
    { eq, "Gain", "eqN_gain" },
    { eq, "Q", "eqN_q" },
    { eq, "Dynamic", "eqN_dyn" },
    { eq, "Threshold", "eqN_thresh" },
    { eq, "Range", "eqN_range" },
    { dyn, "WORKS ON", "dyn_chan" },
    { dyn, "Threshold", "dyn1_thresh" },
    { dyn, "Ratio", "dyn1_ratio" },
    { dyn, "Makeup", "dyn1_gain" },
    { dyn, "Attack", "dyn1_attack" },
    { dyn, "Release", "dyn1_release" },
    { dyn, "Threshold", "dyn2_thresh" },
    { dyn, "Ratio", "dyn2_ratio" },
    { dyn, "Makeup", "dyn2_gain" },
    { dyn, "Attack", "dyn2_attack" },
    { dyn, "Release", "dyn2_release" },
    { dyn, "Threshold", "dyn3_thresh" },
    { dyn, "Ratio", "dyn3_ratio" },
    { dyn, "Makeup", "dyn3_gain" },
    { dyn, "Attack", "dyn3_attack" },
    { dyn, "Release", "dyn3_release" },
    { dyn, "Knee", "dyn_knee" },
    { dyn, "Mix", "dyn_mix" },
    { exc, "WORKS ON", "exc_chan" },
    { exc, "Mode", "exc1_mode" },
    { exc, "Amount", "exc1_amount" },
    { exc, "Mode", "exc2_mode" },
    { exc, "Amount", "exc2_amount" },
    { exc, "Mode", "exc3_mode" },
    { exc, "Amount", "exc3_amount" },
    { exc, "Mix", "exc_mix" },
    { img, "Width", "img1_width" },
    { img, "Width", "img2_width" },
    { img, "Width", "img3_width" },
    { img, "Mono Bass", "img_mono_on" },
    { img, "Below", "img_mono_freq" },
    { tr, "WORKS ON", "tr_chan" },
    { tr, "Attack", "tr1_attack" },
    { tr, "Sustain", "tr1_sustain" },
    { tr, "Attack", "tr2_attack" },
    { tr, "Sustain", "tr2_sustain" },
    { tr, "Attack", "tr3_attack" },
    { tr, "Sustain", "tr3_sustain" },
    { le, "WORKS ON", "le_chan" },
    { le, "Crossover", "le_freq" },
    { le, "Punch", "le_punch" },
    { le, "Sustain", "le_sustain" },
    { le, "Sub 50 Hz", "le_sub" },
    { le, "Harmonics", "le_harm" },
    { max, "Threshold", "max_threshold" },
    { max, "Ceiling", "max_ceiling" },
    { max, "Release", "max_release" },
    { max, "Stereo Link", "max_link" },
    { max, "Character", "max_mode" },
    { max, "True-peak detail", "max_quality" },
    { max, "True Peak", "max_truepeak" },
};

// The order differs from the table's, which does no harm because matchRows filters the rows by
// page.
const int pageTypes[] = { eq, le, dyn, exc, img, tr, max };

juce::String expectedId (const Row& row, int eqBand)
{
    // eqBand counts from 0 and the IDs from 1: band 1 turns "eqN_gain" into "eq2_gain". The
    // replacement is case-sensitive and no other page's ID holds a capital N, so those come back
    // unchanged whatever band is passed.
    return juce::String (row.id).replace ("N", juce::String (eqBand + 1));
}

// The page's controls matched to the table's rows in order: the k-th "Threshold" row of a page
// goes with the k-th control titled "Threshold".
std::vector<std::pair<const Row*, Control>> matchRows (ModulePanel& page, int type)
{
    // A row without a matching control is left out silently, so the result can be shorter than the
    // table's share for the page. checkBindings compares the counts to catch that.
    auto controls = controlsOf (page);
    std::vector<std::pair<const Row*, Control>> matched;
    std::map<juce::String, int> used;
    for (const auto& row : rows)
    {
        if (row.page != type)
            continue;
        int seen = 0;
        // Number of earlier rows of this page with the same title. For the dynamics page's second
        // "Threshold" row it is 1, so the loop below lets the first control with that title go by
        // and takes the second.
        const int wanted = used[row.title]++;
        // `seen` advances only on equal titles, because the && stops before the increment
        // otherwise. It passes `wanted` once, so a row gets one control at most.
        for (const auto& c : controls)
            if (c.title == row.title && seen++ == wanted)
                matched.push_back ({ &row, c });
    }
    return matched;
}

// What a host sees: every change and gesture, by parameter index.
struct HostView : juce::AudioProcessorListener
{
    // Listens from construction to destruction, so a HostView has to be destroyed before its
    // processor. Declaring it inside a loop body gives each round fresh counters.
    explicit HostView (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostView() override { processor.removeListener (this); }

    // The map creates a missing entry at zero before counting, so the size of a map is the number
    // of different parameters that were touched.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    juce::AudioProcessor& processor;
    // Keyed by parameter index. Reading a missing key with [] also adds an entry, which matters
    // when the sizes are checked afterwards.
    std::map<int, int> changes, begins, ends;
};

// Linear search over all IDs; -1 means that no parameter has this ID, and the caller must check
// for it before indexing.
int indexOf (KaldraMasterProcessor& p, const juce::String& id)
{
    const auto& all = p.getParameters();
    for (int i = 0; i < all.size(); ++i)
        if (idAt (p, i) == id)
            return i;
    return -1;
}

// Sends one press, four drags of 15 px each and one release, which is a single gesture to the
// slider. The start is the knob's centre, so the slider must have been laid out before.
void dragKnob (juce::Slider& slider, bool upwards)
{
    const juce::Point<float> start (slider.getWidth() * 0.5f, slider.getHeight() * 0.5f);
    // Screen y grows downwards, so dragging up is a negative distance.
    const float dy = upwards ? -60.0f : 60.0f;
    slider.mouseDown (mouseEvent (slider, start, start, leftButton));
    for (int step = 1; step <= 4; ++step)
        slider.mouseDrag (mouseEvent (slider, start.translated (0.0f, dy * (float) step / 4.0f), start, leftButton, 1, true));
    slider.mouseUp (mouseEvent (slider, start.translated (0.0f, dy), start, juce::ModifierKeys(), 1, true));
}

void clickButton (juce::Button& button)
{
    const juce::Point<float> centre (button.getWidth() * 0.5f, button.getHeight() * 0.5f);
    // juce::Button overrides the mouse handlers as protected, while they are public in Component.
    // Calling through the base reference still reaches the button's own overrides.
    auto& asComponent = static_cast<juce::Component&> (button);
    asComponent.mouseDown (mouseEvent (button, centre, centre, leftButton));
    asComponent.mouseUp (mouseEvent (button, centre, centre, juce::ModifierKeys()));
}

// Checks each control of a page against its row: moving it changes exactly its own parameter.
void checkBindings (KaldraMasterProcessor& processor, ModulePanel& page, int type, int eqBand)
{
    // The page must already show eqBand when it is the EQ page; the band is used here only to work
    // out the expected IDs and is not selected.
    const auto matched = matchRows (page, type);
    int expectedRows = 0;
    for (const auto& row : rows)
        expectedRows += row.page == type ? 1 : 0;
    // A fatal failure returns from this helper only, not from the test that called it, so the
    // caller's loop goes on to the next page or band.
    ASSERT_EQ ((int) matched.size(), expectedRows) << moduleNames[(size_t) type] << ": a row has no control with its title";
    // Together with the check above this makes the match one to one: a control added to a page
    // without a row in the table fails here.
    EXPECT_EQ ((int) controlsOf (page).size(), expectedRows) << moduleNames[(size_t) type] << ": a control has no row";

    for (const auto& [row, control] : matched)
    {
        const auto id = expectedId (*row, eqBand);
        // Taken anew for each control, since the moves are not undone and earlier controls have
        // already left their parameters at other values.
        const auto before = allValues (processor);
        moveWithNotification (control);
        const auto after = allValues (processor);
        std::vector<juce::String> moved;
        // Exact comparison is right here: a parameter nobody wrote to returns the identical float,
        // so even a tiny side effect on another parameter is listed.
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i])
                moved.push_back (idAt (processor, (int) i));
        // Must be fatal, because the next check reads moved[0] and the list can be empty when a
        // control is bound to nothing.
        ASSERT_EQ (moved.size(), 1u) << moduleNames[(size_t) type] << " " << row->title << " should move " << id;
        EXPECT_EQ (moved[0], id) << moduleNames[(size_t) type] << " " << row->title;
    }
}
} // namespace

TEST (ModulePages, EveryControlMovesExactlyItsOwnParameter)
{
    for (const int type : pageTypes)
    {
        // Each page gets a fresh processor, so values moved on one page cannot influence the next.
        KaldraMasterProcessor processor;
        auto page = makePage (processor, type);
        page->setSize (860, 648);
        // The EQ page starts on band index 1, so its IDs are expected to begin with "eq2_". On the
        // other pages the number has no effect.
        checkBindings (processor, *page, type, 1);
    }
}

TEST (ModulePages, EqControlsFollowTheSelectedBandWithoutTouchingAnything)
{
    KaldraMasterProcessor processor;
    EqPanel page (processor);
    page.setSize (860, 648);
    // The first band, one in the middle and the last. Every round starts from the values the
    // previous round has moved, so the comparison is against a snapshot and not against defaults.
    for (const int band : { 0, 4, 7 })
    {
        const auto before = allValues (processor);
        // Created after the snapshot and checked before checkBindings runs, because the moves made
        // there are reported to this listener too.
        HostView host (processor);
        page.selectBand (band);
        EXPECT_EQ (allValues (processor), before) << band;
        // Equal values alone would not show a parameter being rewritten with its own value or a
        // gesture opened for nothing; the empty maps rule out both.
        EXPECT_TRUE (host.begins.empty() && host.changes.empty()) << band;
        EXPECT_EQ (page.selectedBand, band);
        // The buttons act as a radio group: exactly the selected one is on.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (page.bandButtons[(size_t) i].getToggleState(), i == band);
        checkBindings (processor, page, eq, band);
    }

    // Out of range: ignored, the controls stay on band 8.
    page.selectBand (8);
    page.selectBand (-1);
    EXPECT_EQ (page.selectedBand, 7);
    EXPECT_EQ (page.gainKnob.getParameter(), processor.parameters.getParameter ("eq8_gain"));
}

TEST (ModulePages, BandButtonsSelectTheirBandAndRecolourTheControls)
{
    KaldraMasterProcessor processor;
    EqPanel page (processor);
    page.setSize (860, 648);
    // Default selection is index 1, the second band; other tests in these files rely on it when
    // they expect "eq2_" parameters.
    EXPECT_EQ (page.selectedBand, 1);
    EXPECT_TRUE (page.bandButtons[1].getToggleState());
    EXPECT_EQ (page.bandButtons[3].findColour (juce::TextButton::buttonOnColourId),
               theme::eqBandColours[3].withAlpha ((juce::uint8) 115));

    // Button indices count from 0 and IDs from 1, so a click on button 4 must bind the knobs to
    // "eq5_" parameters, as the gain knob's check below shows.
    clickButton (page.bandButtons[4]);
    EXPECT_EQ (page.selectedBand, 4);
    EXPECT_TRUE (page.bandButtons[4].getToggleState());
    EXPECT_FALSE (page.bandButtons[1].getToggleState());
    EXPECT_EQ (page.gainKnob.slider.findColour (juce::Slider::rotarySliderFillColourId), theme::eqBandColours[4]);
    EXPECT_EQ (page.dynamicToggle.button.findColour (juce::ToggleButton::tickColourId), theme::eqBandColours[4]);
    EXPECT_EQ (page.gainKnob.getParameter(), processor.parameters.getParameter ("eq5_gain"));

    clickButton (page.bandButtons[4]); // the selected one again: still a plain marker, not flipped off
    EXPECT_TRUE (page.bandButtons[4].getToggleState());
}

TEST (ModulePages, EachControlGivesTheHostOneGesture)
{
    for (const int type : pageTypes)
    {
        // The processor is shared by all controls of one page, but each control gets its own
        // HostView below, so counts never add up across controls.
        KaldraMasterProcessor processor;
        auto page = makePage (processor, type);
        page->setSize (860, 648);
        for (const auto& [row, control] : matchRows (*page, type))
        {
            // Band index 1 again, the band a new EQ page shows without any selection.
            const auto id = expectedId (*row, 1);
            const int index = indexOf (processor, id);
            // Fatal, as the index is used next to read the parameter from the processor's list.
            ASSERT_GE (index, 0) << id;
            HostView host (processor);
            if (control.knob != nullptr)
            {
                // A knob without height would give the drag no sensible starting point, so a
                // layout failure is reported here and not as a missing gesture.
                ASSERT_GT (control.knob->slider.getHeight(), 0) << id;
                // Drags away from the nearer end of the range. A knob already at its maximum would
                // not move when dragged up and would report no change at all.
                dragKnob (control.knob->slider, processor.getParameters()[index]->getValue() < 0.5f);
            }
            else if (control.toggle != nullptr)
                clickButton (control.toggle->button);
            else
            {
                // The list's popup answers with the chosen item, as this does.
                auto& cb = control.box->comboBox;
                cb.setSelectedItemIndex (cb.getSelectedItemIndex() == 0 ? 1 : 0, juce::sendNotificationSync);
            }
            EXPECT_EQ (host.begins[index], 1) << id;
            EXPECT_EQ (host.ends[index], 1) << id;
            // A knob may report one change per drag step, so only the gesture's begin and end are
            // held to exactly one.
            EXPECT_GT (host.changes[index], 0) << id;
            // The lookup begins[index] above has already made an entry for this parameter, so a
            // size of 1 means that no other parameter was touched.
            EXPECT_EQ (host.begins.size(), 1u) << id;
            EXPECT_EQ (host.changes.size(), 1u) << id;
        }
    }
}

TEST (ModulePages, EditorReachesEveryParameterButTheCrossovers)
{
    KaldraMasterProcessor processor;
    // The caller owns what createEditor returns. Declared after the processor, the editor is
    // destroyed before it.
    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto& editor = dynamic_cast<KaldraMasterEditor&> (*base);

    // Bound parameters of every knob, box and switch in the window.
    std::set<juce::String> reached;
    // Held in a std::function so that the lambda can call itself by name. It descends into every
    // child, knobs included, because a control may sit at any depth below the editor.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            juce::RangedAudioParameter* p = nullptr;
            if (auto* k = dynamic_cast<Knob*> (child))
                p = k->getParameter();
            if (p != nullptr)
                reached.insert (p->getParameterID());
            visit (*child);
        }
    };
    visit (editor);

    // Boxes and switches are found by moving them, since they do not name their parameter.
    std::function<void (juce::Component&)> move = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            // Both pointers stay null for a child that is neither a box nor a toggle; such a child
            // is only descended into.
            Control control;
            control.box = dynamic_cast<ChoiceBox*> (child);
            control.toggle = dynamic_cast<Toggle*> (child);
            if (control.box != nullptr || control.toggle != nullptr)
            {
                // The difference between two snapshots reveals the bound parameter, whichever it
                // is. Nothing here requires that only one moves; checkBindings covers that.
                const auto before = allValues (processor);
                moveWithNotification (control);
                const auto after = allValues (processor);
                for (size_t i = 0; i < before.size(); ++i)
                    if (before[i] != after[i])
                        reached.insert (idAt (processor, (int) i));
            }
            move (*child);
        }
    };
    move (editor);

    // The EQ's nine controls serve all eight bands in turn.
    auto& eqPage = dynamic_cast<EqPanel&> (*editor.pages[eq]);
    // The passes above could reach only the band that was selected at the time, so each band is
    // selected and its controls moved once more.
    for (int band = 0; band < 8; ++band)
    {
        eqPage.selectBand (band);
        for (const auto& c : controlsOf (eqPage))
        {
            const auto before = allValues (processor);
            moveWithNotification (c);
            const auto after = allValues (processor);
            for (size_t i = 0; i < before.size(); ++i)
                if (before[i] != after[i])
                    reached.insert (idAt (processor, (int) i));
        }
    }

    // Pins the total, so that adding or removing a parameter forces a look at this test. Less the
    // 8 crossovers, 169 parameters need a control.
    ASSERT_EQ (processor.getParameters().size(), 177);
    int crossovers = 0;
    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        const auto id = idAt (processor, i);
        if (id.contains ("_xover"))
        {
            // Counted as well as skipped, so the exemption cannot quietly grow: a ninth ID
            // containing "_xover" fails the check after the loop.
            ++crossovers;
            continue;
        }
        // `reached` is a set, so the count is 0 or 1 however many controls drive the same
        // parameter.
        EXPECT_EQ (reached.count (id), 1u) << id << " has no control";
    }
    EXPECT_EQ (crossovers, 8);
}

//==============================================================================
TEST (ModulePageHolds, EqDynamicReadoutHoldsBySizeAndFades)
{
    KaldraMasterProcessor processor;
    EqPanel page (processor);
    page.setSize (860, 648);
    EXPECT_EQ (page.dynamicReadoutText(), "static");

    // "eq2" is band index 1, the one a new page has selected, so the readout below belongs to this
    // band without a call to selectBand.
    processor.parameters.getParameter ("eq2_dyn")->setValueNotifyingHost (1.0f);
    processor.chain.eq.dynamicGainDb[1] = -3.2f;
    page.refresh();
    // refresh takes the value and leaves 0 behind, so the next tick sees only what has been
    // reported since this one.
    EXPECT_EQ (processor.chain.eq.dynamicGainDb[1].load(), 0.0f);
    EXPECT_EQ (page.dynamicReadoutText(), "moving -3.2 dB");
    const auto band = theme::eqBandColours[1];
    // The casts cut off the fraction of each channel after the division by 1.3; the colours are
    // compared exactly, so rounding here instead could be off by one.
    const juce::Colour darkened ((juce::uint8) (band.getRed() / 1.3f), (juce::uint8) (band.getGreen() / 1.3f),
                                 (juce::uint8) (band.getBlue() / 1.3f));
    EXPECT_EQ (page.dynamicReadoutColour().getARGB(), darkened.getARGB());

    // With nothing new it falls by 15 % a tick; at 0.1 dB or less it is shown dim.
    double expected = -3.2;
    // The held value is -3.2 times 0.85 to the power of the tick: -0.105 dB after 21 ticks, still
    // in the band's colour, and -0.090 dB after 22, dim from then on.
    for (int tick = 1; tick <= 30; ++tick)
    {
        page.refresh();
        expected *= 0.85;
        EXPECT_NEAR (page.heldDynamicGain[1], expected, 1e-5) << tick;
        EXPECT_EQ (page.dynamicReadoutColour().getARGB(), (std::abs (expected) > 0.1 ? darkened : theme::textDim).getARGB()) << tick;
    }
    // Faded to -0.024 dB: nothing moves as far as one decimal shows, so no sign either.
    ASSERT_LT (page.heldDynamicGain[1], 0.0f);
    // The held value is still below zero, as just asserted, so the missing minus sign comes from
    // the formatting and not from the value having reached 0.
    EXPECT_EQ (page.dynamicReadoutText(), "moving 0.0 dB");

    // 1.5 dB is larger than the 0.02 dB left over, so it replaces the old value despite the
    // opposite sign: the comparison is by size.
    processor.chain.eq.dynamicGainDb[1] = 1.5f;
    page.refresh();
    EXPECT_EQ (page.dynamicReadoutText(), "moving +1.5 dB");
    // A smaller move of the other sign does not replace it.
    processor.chain.eq.dynamicGainDb[1] = -1.0f;
    page.refresh();
    // The held 1.5 has fallen to 1.275, which still exceeds the size of -1.0, so the hold keeps
    // both its value and its sign.
    EXPECT_NEAR (page.heldDynamicGain[1], 1.5f * 0.85f, 1e-6);

    // No refresh in between: text and colour follow the parameter the moment they are asked for.
    processor.parameters.getParameter ("eq2_dyn")->setValueNotifyingHost (0.0f);
    EXPECT_EQ (page.dynamicReadoutText(), "static");
    EXPECT_EQ (page.dynamicReadoutColour(), theme::textDim);
}

TEST (ModulePageHolds, SignedGainsCarryTheSignOfWhatIsShown)
{
    // The sign is decided after rounding to one decimal: -0.04 shows as "0.0" without a minus,
    // while -0.06 rounds to "-0.1" and keeps it. Negative zero and a tiny positive value must show
    // no sign either.
    const struct
    {
        float dB;
        const char* text;
    } cases[] = {
        { 2.44f, "+2.4" },
        { -1.5f, "-1.5" },
        { 0.0f, "0.0" },
        { -0.0f, "0.0" },
        { -0.04f, "0.0" },
        { 0.04f, "0.0" },
        { -0.06f, "-0.1" },
        { 0.06f, "+0.1" },
        { -12.96f, "-13.0" },
        { 1.0e-30f, "0.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (signedGainText (c.dB), juce::String (c.text)) << c.dB;
}

TEST (ModulePageHolds, ReductionsAndGainsHoldTheirPeaks)
{
    KaldraMasterProcessor processor;
    DynamicsPanel dynamics (processor);
    TransientsPanel transients (processor);

    const float steady[] = { 6.0f, 6.0f, 6.0f };
    // A new value replaces the hold only when it is strictly larger. The second 6.0 equals the
    // held 6.0, so the hold falls to 6.0 * 0.85 = 5.1; the third is larger than 5.1 and is taken
    // again. A steady reduction therefore alternates between the two.
    const float dynExpected[] = { 6.0f, 5.1f, 6.0f };
    for (int tick = 0; tick < 3; ++tick)
    {
        processor.chain.dynamics.gainReductionDb[2] = steady[tick];
        dynamics.refresh();
        EXPECT_EQ (processor.chain.dynamics.gainReductionDb[2].load(), 0.0f);
        EXPECT_FLOAT_EQ (dynamics.gainReductionHold[2], dynExpected[tick]) << tick;
    }

    const float gains[] = { 3.0f, -2.0f };
    // Gains are compared by size and held with their sign: -2.0 is smaller than the held 3.0,
    // which falls to 2.55 and stays positive.
    const float trExpected[] = { 3.0f, 2.55f };
    for (int tick = 0; tick < 2; ++tick)
    {
        processor.chain.transients.bandGainDb[0] = gains[tick];
        transients.refresh();
        EXPECT_EQ (processor.chain.transients.bandGainDb[0].load(), 0.0f);
        EXPECT_FLOAT_EQ (transients.gainHold[0], trExpected[tick]) << tick;
    }
}

TEST (ModulePageHolds, MaximizerHistoryCeilingAndReadout)
{
    KaldraMasterProcessor processor;
    MaximizerPanel page (processor);
    page.setSize (860, 648);

    auto* ceiling = processor.parameters.getParameter ("max_ceiling");
    // Parameters take normalised values, so the dB figure is converted through the parameter's own
    // range.
    ceiling->setValueNotifyingHost (ceiling->convertTo0to1 (-0.3f));
    // One push more than the history's 300 slots. The last one, -306 dB, wraps round and
    // overwrites slot 0, slot 1 still holds tick 1 with -7 dB, and the next write goes to slot 1.
    for (int tick = 0; tick < 301; ++tick)
        page.pushHistory (-6.0f - (float) tick, tick == 300 ? 24.0f : 0.0f);
    EXPECT_EQ (page.history.writeIndex, 1);
    EXPECT_FLOAT_EQ (page.history.outputDb[0], -306.0f);
    EXPECT_FLOAT_EQ (page.history.outputDb[1], -7.0f);
    EXPECT_FLOAT_EQ (page.history.gainReductionDb[0], 24.0f);
    EXPECT_NEAR (page.history.ceilingDb, -0.3f, 1e-4);
    EXPECT_FLOAT_EQ (page.gainReductionHold, 24.0f);

    // 24 dB fills the bar to its bottom; no reduction leaves the track and reads -0.0.
    const auto bar = page.readoutBarArea();
    // Guarantees that the pixels read 4 px inside the bar's ends really lie within it.
    ASSERT_GT (bar.getHeight(), 10);
    const auto full = kaldra::testing::snapshot (page);
    EXPECT_EQ (full.getPixelAt (bar.getCentreX(), bar.getBottom() - 4), theme::danger);

    // A second panel starts with no hold; on the first one the 24 dB would still be fading.
    MaximizerPanel quiet (processor);
    quiet.setSize (860, 648);
    quiet.pushHistory (-100.0f, 0.0f);
    EXPECT_EQ (reductionText (quiet.gainReductionHold), "-0.0");
    const auto empty = kaldra::testing::snapshot (quiet);
    // Reuses the first panel's bar rectangle, which is valid because both pages have the same
    // size.
    EXPECT_EQ (empty.getPixelAt (bar.getCentreX(), bar.getY() + 4), theme::surface);
}

//==============================================================================
namespace
{
// The image starts fully transparent, so any pixel with an alpha above 0 was drawn by the overlay.
// It is larger than the bands used, which leaves room to notice drawing outside them.
juce::Image paintOverlay (std::function<void (juce::Graphics&, juce::Rectangle<float>)> paint, juce::Rectangle<float> band)
{
    juce::Image image (juce::Image::ARGB, 400, 400, true);
    juce::Graphics g (image);
    paint (g, band);
    return image;
}

// The row where a column of pixels is most opaque.
int mostOpaqueRow (const juce::Image& image, int x, int from, int to)
{
    // Returns the topmost row when several are equally opaque, and -1 when the column is blank.
    // `to` itself is not examined.
    int best = -1, bestAlpha = 0;
    for (int y = from; y < to; ++y)
        if (image.getPixelAt (x, y).getAlpha() > bestAlpha)
        {
            bestAlpha = image.getPixelAt (x, y).getAlpha();
            best = y;
        }
    return best;
}

// Compares the colour channels only; a caller that cares about opacity has to check alpha itself.
// The tolerance absorbs rounding, as ARGB images store premultiplied colours and reading a pixel
// back can shift a channel slightly.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST (ModulePageOverlays, DynamicsThresholdLineOnItsScale)
{
    KaldraMasterProcessor processor;
    DynamicsPanel page (processor);
    auto* thresh = processor.parameters.getParameter ("dyn1_thresh");
    // 60 dB span 200 px from y 40 to y 240, so the band's 300 px height covers 90 dB. -30 dB lies
    // 100 px down, at y 140.
    const juce::Rectangle<float> band (20.0f, 40.0f, 300.0f, 300.0f);
    // 0 dB at the band's top; -60 dB a third of its height above the bottom.
    for (const auto& [db, y] : { std::pair { 0.0f, 40 }, std::pair { -60.0f, 240 }, std::pair { -30.0f, 140 } })
    {
        thresh->setValueNotifyingHost (thresh->convertTo0to1 (db));
        // Painted directly into a plain image, without a layout or a refresh: the overlay reads
        // the parameter's present value each time.
        const auto image = paintOverlay ([&] (auto& g, auto b) { page.paintBandOverlay (g, b, 0); }, band);
        // Column 23 lies 3 px inside the band's left edge, well away from the meter in the middle,
        // so the threshold line is the most opaque thing there.
        EXPECT_NEAR (mostOpaqueRow (image, 23, 30, 360), y, 1) << db;
    }

    // 12 dB fills the meter from its top down; half as much fills half of it.
    page.gainReductionHold[0] = 6.0f;
    const auto image = paintOverlay ([&] (auto& g, auto b) { page.paintBandOverlay (g, b, 0); }, band);
    // The meter starts 30 px below the band's top and is 165 px high. 6 dB of 12 fill it down to
    // about y 152, so the pixel at y 111 must be coloured and the one at y 193 must not.
    const float mh = 300.0f * 0.55f, my = 70.0f;
    EXPECT_TRUE (near (image.getPixelAt (170, (int) (my + mh * 0.25f)), theme::danger.withAlpha ((juce::uint8) 217), 40));
    EXPECT_FALSE (near (image.getPixelAt (170, (int) (my + mh * 0.75f)), theme::danger.withAlpha ((juce::uint8) 217), 40));
}

TEST (ModulePageOverlays, NarrowAndNegativeBandsDrawNothing)
{
    KaldraMasterProcessor processor;
    DynamicsPanel dynamics (processor);
    ExciterPanel exciter (processor);
    ImagerPanel imager (processor);
    TransientsPanel transients (processor);
    const struct
    {
        const char* page;
        std::function<void (juce::Graphics&, juce::Rectangle<float>)> paint;
        // A width at which this overlay must still draw nothing. For the exciter, imager and
        // transients it is just under a whole pixel count, so lowering their minimum width shows
        // up here.
        float widestBlank;
    } cases[] = {
        { "dynamics", [&] (auto& g, auto b) { dynamics.paintBandOverlay (g, b, 1); }, 0.0f },
        { "exciter", [&] (auto& g, auto b) { exciter.paintBandOverlay (g, b, 1); }, 45.9f },
        { "imager", [&] (auto& g, auto b) { imager.paintBandOverlay (g, b, 1); }, 31.9f },
        { "transients", [&] (auto& g, auto b) { transients.paintBandOverlay (g, b, 1); }, 24.9f },
    };
    // The 60 px case at the end of each round proves that the overlay does paint when it has room;
    // without it, one that never draws would pass.
    for (const auto& c : cases)
    {
        // Crossed markers give the middle band a negative width.
        for (const float width : { -80.0f, 0.0f, c.widestBlank })
            EXPECT_TRUE (kaldra::testing::isBlank (paintOverlay (c.paint, { 200.0f, 40.0f, width, 300.0f }))) << c.page << " " << width;
        EXPECT_FALSE (kaldra::testing::isBlank (paintOverlay (c.paint, { 100.0f, 40.0f, 60.0f, 300.0f }))) << c.page;
    }
}

TEST (ModulePageOverlays, ExciterCurveIsTheModuleCurveBlended)
{
    // Full amount drives the curve by 12 dB, a factor of about 3.98. The result is divided by the
    // same factor afterwards.
    const double drive = std::pow (10.0, 12.0 / 20.0);
    auto shaped = [] (int mode, double v) {
        switch (mode)
        {
            case 0: return std::tanh (v);
            // The lower half is driven 1.6 times harder and scaled back by 1.6. Both halves have a
            // slope of 1 at zero, but the lower one levels off at -0.625 and not at -1.
            case 1: return v >= 0.0 ? std::tanh (v) : std::tanh (1.6 * v) / 1.6;
            case 2: return std::atan (v * 1.5707963) * 0.63661975;
            default:
            {
                // Beyond 1 the cubic would bend back down, so the input is limited first. At w = 1
                // it gives (1 - 1/3) * 1.5 = 1, which joins the flat part smoothly.
                const double w = std::clamp (v, -1.0, 1.0);
                return (w - w * w * w / 3.0) * 1.5;
            }
        }
    };
    for (int mode = 0; mode < 4; ++mode)
        for (int i = 0; i <= 40; ++i)
        {
            // Runs from -1 to 1 in steps of 0.05, both ends and zero included.
            const float u = (float) i / 20.0f - 1.0f;
            EXPECT_NEAR (ExciterPanel::transferCurve (mode, 0.0f, u), u, 1e-7) << mode;
            EXPECT_NEAR (ExciterPanel::transferCurve (mode, 100.0f, u), shaped (mode, u * drive) / drive, 2e-6) << mode << " " << u;
            // The amount acts twice: at 50 the drive is 6 dB, half of the 12 dB, and the shaped
            // signal is mixed half and half with the straight input.
            const double halfway = u + (shaped (mode, u * std::pow (10.0, 6.0 / 20.0)) / std::pow (10.0, 6.0 / 20.0) - u) * 0.5;
            EXPECT_NEAR (ExciterPanel::transferCurve (mode, 50.0f, u), halfway, 2e-6) << mode << " " << u;
        }
    // Full scale comes out at about tanh(3.98) / 3.98, close to 0.251, since the drive is divided
    // out again and not made up for.
    EXPECT_NEAR (ExciterPanel::transferCurve (0, 100.0f, 1.0f), 0.2511, 1e-4);
    EXPECT_NEAR (ExciterPanel::transferCurve (0, 100.0f, -1.0f), -0.2511, 1e-4);
    // Tube bends the lower half harder.
    EXPECT_LT (std::abs (ExciterPanel::transferCurve (1, 100.0f, -0.5f)), ExciterPanel::transferCurve (1, 100.0f, 0.5f));
}

TEST (ModulePageOverlays, ImagerWidthBarAndLabel)
{
    KaldraMasterProcessor processor;
    ImagerPanel page (processor);
    auto* width = processor.parameters.getParameter ("img2_width");
    const juce::Rectangle<float> band (40.0f, 20.0f, 212.0f, 300.0f); // meter 120 px wide at x 86
    // A pixel row 5 px below the bar's assumed top at 40 px above the band's bottom, thus y 285.
    const int row = 20 + 300 - 40 + 5;
    // Share of the track covered by the bar: the middle half at 0 %, all at +100 %, none at -100 %.
    for (const auto& [percent, covered] : { std::pair { 0.0f, 60 }, std::pair { 100.0f, 120 }, std::pair { -100.0f, 0 }, std::pair { 50.0f, 90 } })
    {
        width->setValueNotifyingHost (width->convertTo0to1 (percent));
        const auto image = paintOverlay ([&] (auto& g, auto b) { page.paintBandOverlay (g, b, 1); }, band);
        int count = 0;
        // Scans a little past both ends of the track, which runs from x 86 to 206, so a bar that
        // is too long is counted as well.
        for (int x = 80; x < 220; ++x)
            count += near (image.getPixelAt (x, row), page.accentColour, 8) && image.getPixelAt (x, row).getAlpha() > 200 ? 1 : 0;
        // The covered length is 120 * (percent + 100) / 200, so 50 % gives 90 px. Two pixels of
        // slack allow for softened edges.
        EXPECT_NEAR (count, covered, 2) << percent;
        if (covered > 0)
        {
            EXPECT_NEAR (image.getPixelAt (146, row).getAlpha(), 255, 2) << percent; // centred on the track
        }
    }
}

TEST (ModulePageOverlays, TransientsMeterIsCentreZeroAtNineDb)
{
    KaldraMasterProcessor processor;
    TransientsPanel page (processor);
    const juce::Rectangle<float> band (40.0f, 20.0f, 200.0f, 300.0f);
    // Repeats the meter's geometry by hand: x from 127, y from 50 to 215, with the zero line at
    // 132.5. A change to the panel's proportions has to be made here too.
    const float mw = 26.0f, mx = 40.0f + (200.0f - mw) / 2.0f, my = 50.0f, mh = 165.0f, yc = my + mh / 2.0f;
    const int x = (int) (mx + mw / 2.0f);
    const struct
    {
        float hold;
        juce::Colour colour;
        float from, to;
    } cases[] = {
        { 9.0f, page.accentColour, my + 2.0f, yc - 2.0f },   // full upper half
        { 20.0f, page.accentColour, my + 2.0f, yc - 2.0f },  // beyond full scale
        { -9.0f, theme::danger, yc + 2.0f, my + mh - 2.0f }, // full lower half
        { 4.5f, page.accentColour, yc - mh / 4.0f + 2.0f, yc - 2.0f },
    };
    for (const auto& c : cases)
    {
        page.gainHold[0] = c.hold;
        const auto image = paintOverlay ([&] (auto& g, auto b) { page.paintBandOverlay (g, b, 0); }, band);
        // Samples every fourth pixel and keeps 2 px away from the ends, where the edges blend.
        for (float y = c.from; y < c.to; y += 4.0f)
            EXPECT_TRUE (near (image.getPixelAt (x, (int) y), c.colour, 12)) << c.hold << " at " << y;
        // Nothing of the bar beyond its end.
        const float outside = c.hold > 0.0f ? (c.hold >= 9.0f ? yc + 4.0f : yc - mh / 4.0f - 3.0f) : yc - 4.0f;
        // Where to look depends on the case: just across the zero line for a full bar or a
        // negative one, and 3 px above the bar's top for 4.5 dB, which fills only half of the
        // upper half.
        EXPECT_FALSE (near (image.getPixelAt (x, (int) outside), c.colour, 12)) << c.hold;
    }
}

//==============================================================================
TEST (ModulePageImager, CorrelationAgainstTheFormula)
{
    // The fixed seed makes runs repeatable. The exact noise may differ between standard libraries,
    // so the result is compared with a reference worked out from the same samples and not with a
    // stored number.
    std::mt19937 random (7);
    std::normal_distribution<float> noise;
    std::vector<float> a (2048), b (2048), inverted (2048), silence (2048, 0.0f);
    for (int i = 0; i < 2048; ++i)
    {
        a[(size_t) i] = noise (random);
        b[(size_t) i] = noise (random);
        inverted[(size_t) i] = -a[(size_t) i];
    }
    auto reference = [] (const std::vector<float>& l, const std::vector<float>& r) {
        long double lr = 0, ll = 0, rr = 0;
        for (size_t i = 0; i < l.size(); ++i)
        {
            lr += (long double) l[i] * r[i];
            ll += (long double) l[i] * l[i];
            rr += (long double) r[i] * r[i];
        }
        // Divides by zero for silence, so the silent cases are not checked against this reference
        // but must return exactly 0.
        return (double) (lr / std::sqrt (ll * rr));
    };
    EXPECT_NEAR (stereoCorrelation (a.data(), a.data(), 2048), 1.0, 1e-6);
    EXPECT_NEAR (stereoCorrelation (a.data(), inverted.data(), 2048), -1.0, 1e-6);
    EXPECT_EQ (stereoCorrelation (silence.data(), silence.data(), 2048), 0.0f);
    EXPECT_EQ (stereoCorrelation (a.data(), silence.data(), 2048), 0.0f);
    const float independent = stereoCorrelation (a.data(), b.data(), 2048);
    EXPECT_NEAR (independent, reference (a, b), 1e-6);
    // Chance correlation of 2048 independent samples is around 1 / sqrt(2048), about 0.02, so 0.1
    // leaves ample room.
    EXPECT_LT (std::abs (independent), 0.1f);
}

TEST (ModulePageImager, RefreshSmoothsTheOutputCorrelation)
{
    KaldraMasterProcessor processor;
    ImagerPanel page (processor);
    std::vector<float> l (4096), r (4096);
    for (int i = 0; i < 4096; ++i)
        l[(size_t) i] = r[(size_t) i] = 0.5f * std::sin (0.05f * (float) i);
    // Pushed once only; the refreshes below therefore see the same signal each time and just the
    // smoothing moves.
    processor.outputRing.push (l.data(), r.data(), 4096);
    for (int n = 1; n <= 10; ++n)
    {
        page.refresh();
        // Each refresh goes a fifth of the remaining way to the measured 1.0: 0.2, then 0.36, then
        // 0.488.
        EXPECT_NEAR (page.scope.correlation, 1.0 - std::pow (0.8, n), 1e-5) << n;
    }
    // The scope holds the newest 2048 of the 4096 samples in time order, so its last entry is the
    // last sample pushed.
    EXPECT_EQ (page.scope.left[2047], l[4095]);
}

//==============================================================================
namespace
{
// Every component below c has a size of at least 0.
void expectNoNegativeSizes (juce::Component& c, const juce::String& where)
{
    // Checks the descendants and not c itself, whose size the test sets. The name in the message
    // tells which child failed.
    for (auto* child : c.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0) << where << " " << child->getName();
        EXPECT_GE (child->getHeight(), 0) << where << " " << child->getName();
        expectNoNegativeSizes (*child, where);
    }
}
} // namespace

TEST (ModulePageLayouts, DefaultMinimumAndTinySizesNeverGoNegative)
{
    KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto& editor = dynamic_cast<KaldraMasterEditor&> (*base);
    std::vector<juce::Rectangle<int>> sizes;
    // The page size is read back from the editor after it has laid itself out, so these two sizes
    // follow the window's layout and aren't fixed here.
    for (const auto& [w, h] : { std::pair { 1300, 800 }, std::pair { 1240, 760 } })
    {
        editor.setSize (w, h);
        sizes.push_back (editor.pages[eq]->getLocalBounds());
    }
    sizes.push_back ({ 0, 0, 60, 230 }); // a tiny card below a display of no height
    sizes.push_back ({ 0, 0, 20, 20 });
    sizes.push_back ({ 0, 0, 0, 0 });

    for (const int type : pageTypes)
        for (const auto& size : sizes)
        {
            // A page of its own for each size, so no layout carries over from the previous one.
            KaldraMasterProcessor p;
            auto page = makePage (p, type);
            page->setBounds (size);
            expectNoNegativeSizes (*page, moduleNames[(size_t) type] + " " + size.toString());
            kaldra::testing::snapshot (*page); // paints without tripping over its own sizes
        }
}

TEST (ModulePageLayouts, EqCardAtTheWorkedSize)
{
    KaldraMasterProcessor processor;
    EqPanel page (processor);
    page.setSize (1000, 540); // control card (0, 340, 1000, 200)
    const int x = 0, y = 340;
    // Buttons are 38 px wide at a 44 px pitch, leaving 6 px between them; the last one starts at
    // 395 and ends at 433.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (page.bandButtons[(size_t) k].getBounds(), juce::Rectangle<int> (x + 87 + 44 * k, y + 10, 38, 30)) << k;
    // The three knobs sit 104 px apart and are 96 px wide, so 8 px remain between neighbours.
    EXPECT_EQ (page.frequencyKnob.getX(), x + 208);
    EXPECT_EQ (page.gainKnob.getX(), x + 312);
    EXPECT_EQ (page.qKnob.getX(), x + 416);
    for (auto* knob : { &page.frequencyKnob, &page.gainKnob, &page.qKnob })
        EXPECT_EQ (knob->getWidth(), 96);
    EXPECT_EQ (page.dynamicArea.getX(), x + 530);
    EXPECT_EQ (page.dynamicArea.getY(), y + 54);
    EXPECT_EQ (page.bandOnToggle.getBounds(), juce::Rectangle<int> (x + 34, y + 54, 140, 30));
}

TEST (ModulePageLayouts, ThreeBandCardsAtTheWorkedSizes)
{
    KaldraMasterProcessor processor;

    // Dynamics: an inner width of 90 + 24 leaves the bands no room; knee and mix keep their column.
    DynamicsPanel dynamics (processor);
    // 134 less 10 px on either side gives the inner width of 114, all of it taken by the knee and
    // mix column and the gaps.
    dynamics.setSize (134, 648);
    for (const auto& knob : dynamics.bandKnobs)
        EXPECT_EQ (knob->getWidth(), 0);
    EXPECT_EQ (dynamics.knee.getBounds(), juce::Rectangle<int> (10 + 24 + 6, 448 + 8 + 16 + 2, 78, 80));
    EXPECT_EQ (dynamics.mix.getWidth(), 78);

    // At 860 wide: three 242 px bands, Threshold, Ratio and Makeup 79 px wide each, Attack and
    // Release indented by 726 / 18.
    dynamics.setSize (860, 648);
    // Each band has five knobs in a row of the array, so index 5 is the second band's Threshold, 7
    // its Makeup, 8 its Attack and 9 its Release. The second band starts 242 + 8 = 250 px in.
    EXPECT_EQ (dynamics.bandKnobs[5]->getBounds(), juce::Rectangle<int> (10 + 250, 448 + 8 + 16, 79, 84));
    EXPECT_EQ (dynamics.bandKnobs[7]->getX(), 10 + 250 + 2 * 81);
    // 726 / 18 is 40.33 and is cut to 40. The second row lies one knob height, 84 px, below the
    // first.
    EXPECT_EQ (dynamics.bandKnobs[8]->getBounds(), juce::Rectangle<int> (10 + 250 + 40, 448 + 8 + 16 + 84, 80, 84));
    EXPECT_EQ (dynamics.bandKnobs[9]->getBounds(), juce::Rectangle<int> (10 + 250 + 40 + 82, 448 + 8 + 16 + 84, 80, 84));

    // Imager: a display area 1000 x 300 splits into a 496 px scope and the crossover display.
    ImagerPanel imager (processor);
    imager.setSize (1000, 540);
    // The two halves and the 8 px gap between them add up to the full 1000 px.
    EXPECT_EQ (imager.scope.getBounds(), juce::Rectangle<int> (0, 32, 496, 300));
    EXPECT_EQ (imager.display.getBounds(), juce::Rectangle<int> (504, 32, 496, 300));

    // Transients: the knob pair uses the central 230 px of a wide column.
    TransientsPanel transients (processor);
    transients.setSize (1020, 648); // inner 1000, columns 328
    // Columns repeat every 328 + 8 = 336 px. The 230 px pair is centred by (328 - 230) / 2 = 49,
    // and each knob takes half of it, 115 px, less 6 px on both sides, hence 103.
    EXPECT_EQ (transients.attackKnobs[1]->getBounds(), juce::Rectangle<int> (10 + 336 + 49 + 6, 448 + 8 + 20 + 12, 103, 140));
    EXPECT_EQ (transients.sustainKnobs[1]->getBounds(), juce::Rectangle<int> (10 + 336 + 49 + 6 + 115, 448 + 8 + 20 + 12, 103, 140));
}

TEST (ModulePageLayouts, MaximizerColumnsAndReadout)
{
    KaldraMasterProcessor processor;
    MaximizerPanel page (processor);
    page.setSize (860, 648); // inner (14, 458, 832, 180), row below a 16 px caption
    EXPECT_EQ (page.threshold.getBounds(), juce::Rectangle<int> (18, 478, 132, 156));
    EXPECT_EQ (page.ceiling.getBounds(), juce::Rectangle<int> (158, 492, 88, 128));
    EXPECT_EQ (page.link.getBounds(), juce::Rectangle<int> (350, 492, 88, 128));
    EXPECT_EQ (page.character.getBounds(), juce::Rectangle<int> (458, 474, 168, 44));
    EXPECT_EQ (page.detail.getBounds(), juce::Rectangle<int> (458, 524, 168, 44));
    EXPECT_EQ (page.truePeak.getBounds(), juce::Rectangle<int> (466, 578, 152, 28));
    // The readout is flush with the inner area's right edge: 726 + 120 = 14 + 832.
    EXPECT_EQ (page.readoutArea(), juce::Rectangle<int> (726, 458, 120, 180));
    // The bar: top ry + min(rh, 16), height max(rh - min(rh, 16) - 4, 0) with ry = 478, rh = 156.
    EXPECT_EQ (page.readoutBarArea(), juce::Rectangle<int> (736, 494, 26, 136));

    // Narrower than the columns: the later ones get no width, none a negative one.
    page.setSize (300, 648);
    // The same page is laid out again at a smaller size, so columns that had a width before must
    // be reset and not left where they were.
    EXPECT_EQ (page.release.getWidth(), 0);
    EXPECT_EQ (page.character.getWidth(), 0);
    EXPECT_GE (page.link.getWidth(), 0);
    EXPECT_EQ (page.threshold.getWidth(), 132);
}
