/*
 * Builds the plugin window: header, module chain, one page per module, listening controls, meters
 * and export settings. The constructor creates and binds the controls before it sets the size,
 * because resized touches all of them. Module types index the pages, buttons and switches, whereas
 * shownOrder holds the current order of the ten movable modules. resized stores a few rectangles
 * that the painting code reuses. The costly background is kept as an image, and paint adds the
 * parts that change with selection and order.
 */
#include "editor/KaldraMasterEditor.h"

#include "editor/ClipperPanel.h"
#include "editor/DynamicsPanel.h"
#include "editor/EqPanel.h"
#include "editor/ExciterPanel.h"
#include "editor/ImagerPanel.h"
#include "editor/LowEndPanel.h"
#include "editor/MatchPanel.h"
#include "editor/ModuleTable.h"
#include "editor/ResonancePanel.h"
#include "editor/TapePanel.h"
#include "editor/TransientsPanel.h"
#include "editor/VintagePanel.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

namespace kaldra
{
namespace
{
    // Insets that never leave a negative width or height.
    juce::Rectangle<int> inset (juce::Rectangle<int> r, int left, int top, int right, int bottom) noexcept
    {
        // With a width of 10, a left inset of 20 and a right inset of 5, the result is 0 wide and
        // starts at the right edge, not beyond it.
        const int w = juce::jmax (r.getWidth() - left - right, 0), h = juce::jmax (r.getHeight() - top - bottom, 0);
        return { r.getX() + juce::jmin (left, r.getWidth()), r.getY() + juce::jmin (top, r.getHeight()), w, h };
    }

    void drawCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour colour)
    {
        if (area.getWidth() <= 0 || area.getHeight() <= 0)
            return;
        g.setColour (colour);
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText (text, area, juce::Justification::centredLeft, true);
    }

    // A flat colour with the grain over it, blended once into an opaque tile: tiling it gives
    // the same pixels as filling and then laying the grain over the whole area, several times faster.
    juce::Image grainOver (juce::Colour base, float opacity)
    {
        // The new image is not cleared, since fillAll covers all of its pixels straight away.
        juce::Image tile (juce::Image::RGB, 256, 256, false);
        juce::Graphics g (tile);
        g.fillAll (base);
        theme::drawGrainTexture (g, tile.getBounds().toFloat(), opacity);
        return tile;
    }

    // The position in both lists is the number stored as listenSource, so the order must not
    // change on its own.
    const char* const listenNames[] = { "Master", "Original", "Reference" };
    const char* const listenTips[] = {
        "Hear the finished master.",
        "Hear your track as it came in, with nothing done to it (lined up in time, so switching does not jump).",
        "Hear the reference track you loaded. It keeps its place while you listen to something else."
    };
} // namespace

KaldraMasterEditor::KaldraMasterEditor (KaldraMasterProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      tooltipWindow (this, 700),
      historyBar (p.history),
      referenceStrip (&p),
      ditherToggle ("Dither", theme::accent),
      inputKnob ("Input", theme::accent),
      outputKnob ("Output", theme::accent)
{
    // The theme object is a member of the editor; the destructor has to detach it again.
    if (&getLookAndFeel() != &lookAndFeel)
        setLookAndFeel (&lookAndFeel);
    // A promise to JUCE that paint covers the whole area, so nothing behind the editor is drawn.
    // The cached background image keeps it.
    setOpaque (true);
    setWantsKeyboardFocus (true);

    // The callback is attached after the list is filled, so the filling itself does not call
    // presetChosen directly.
    fillPresetBox();
    presetBox.onChange = [this] { presetChosen(); };
    addAndMakeVisible (presetBox);
    updateTargetBox();
    targetBox.onChange = [this] { targetChosen(); };
    addAndMakeVisible (targetBox);
    statusLabel.setText (processor.getTargetDescription (processor.assistant.assistantTarget), juce::dontSendNotification);

    captureButton.setTooltip ("Play a finished commercial techno track through the plugin, then press to learn its loudness and tonal balance.");
    captureButton.onClick = [this] { captureClicked(); };
    addChildComponent (captureButton);
    listenButton.getProperties().set ("accent", true);
    listenButton.onClick = [this] { listenClicked(); };
    addChildComponent (listenButton);
    presetBox.setVisible (true);
    targetBox.setVisible (true);
    captureButton.setVisible (true);
    listenButton.setVisible (true);

    statusLabel.setFont (juce::Font (12.0f, juce::Font::plain));
    // Long messages are squeezed to 80 percent of their width before they are cut off.
    statusLabel.setMinimumHorizontalScale (0.8f);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setColour (juce::Label::textColourId, theme::textDim);
    addAndMakeVisible (statusLabel);

    progressBar.setColour (juce::ProgressBar::foregroundColourId, theme::accent);
    progressBar.setColour (juce::ProgressBar::backgroundColourId, theme::surface);
    progressBar.setPercentageDisplay (false);
    addAndMakeVisible (progressBar);

    for (int i = 0; i < numModuleTypes; ++i)
    {
        // i is a module type, not a place in the chain. Names, colours, switches, buttons and
        // pages all share this index, and reordering only moves the components on screen.
        auto& button = chainButtons[(size_t) i];
        button.setButtonText (moduleNames[(size_t) i]);
        button.setColour (juce::TextButton::buttonOnColourId, theme::withAlpha (theme::moduleColours[(size_t) i], 0.28f));
        button.onClick = [this, i] { selectModule (i); };
        addAndMakeVisible (button);

        auto& toggle = onToggles[(size_t) i];
        toggle = std::make_unique<Toggle> (juce::String(), theme::moduleColours[(size_t) i]);
        toggle->attach (processor.parameters, moduleOnParameterIDs[(size_t) i]);
        addAndMakeVisible (*toggle);
    }

    // Each module type needs a page here: the loop after these lines, selectModule and resized
    // dereference the entries without a null test.
    pages[eq] = std::make_unique<EqPanel> (processor);
    pages[le] = std::make_unique<LowEndPanel> (processor);
    pages[dyn] = std::make_unique<DynamicsPanel> (processor);
    pages[exc] = std::make_unique<ExciterPanel> (processor);
    pages[img] = std::make_unique<ImagerPanel> (processor);
    pages[clip] = std::make_unique<ClipperPanel> (processor);
    {
        auto maximizer = std::make_unique<MaximizerPanel> (processor);
        // Taken before the move, which empties the local pointer. pages owns the panel;
        // maximizerPage only gives access to it by its real type.
        maximizerPage = maximizer.get();
        pages[max] = std::move (maximizer);
    }
    pages[match] = std::make_unique<MatchPanel> (processor);
    pages[res] = std::make_unique<ResonancePanel> (processor);
    pages[tr] = std::make_unique<TransientsPanel> (processor);
    pages[tape] = std::make_unique<TapePanel> (processor);
    pages[vc] = std::make_unique<VintagePanel> (processor);
    // Added hidden; selectModule later shows exactly one of them.
    for (auto& page : pages)
        addChildComponent (*page);
    balancePage = std::make_unique<BalancePanel> (processor);
    balancePage->display.processor = &processor;
    addChildComponent (*balancePage);

    upButton.setTooltip ("Move the selected module one place earlier in the chain. The clipper and the limiter always stay last.");
    downButton.setTooltip ("Move the selected module one place later in the chain. The clipper and the limiter always stay last.");
    // The processor holds the order, so the rows are laid out from it again after the move. The
    // selection needs no change because it names a module type, which stays the same wherever the
    // module goes.
    upButton.onClick = [this] {
        processor.moveModule (selectedModule, -1);
        layoutChainList();
        repaint();
    };
    downButton.onClick = [this] {
        processor.moveModule (selectedModule, +1);
        layoutChainList();
        repaint();
    };
    addAndMakeVisible (upButton);
    addAndMakeVisible (downButton);

    for (int i = 0; i < 3; ++i)
    {
        auto& button = listenButtons[(size_t) i];
        button.setButtonText (listenNames[i]);
        button.setTooltip (juce::String (listenTips[i]) + " For listening only: an export always contains the master.");
        // Stores just the number of the source: 0 for the master, 1 for the original, 2 for the
        // reference.
        button.onClick = [this, i] { processor.listening.listenSource.store (i); };
        addAndMakeVisible (button);
    }

    // JUCE flips the state before it calls onClick, so getToggleState there already returns the
    // new setting.
    levelMatchButton.setClickingTogglesState (true);
    levelMatchButton.setTooltip ("Plays the master and the reference at the loudness of your original, so you compare the sound "
                                 "and not the volume (louder always seems better). For listening only: an export is never turned down.");
    levelMatchButton.onClick = [this] { processor.listening.levelMatch.store (levelMatchButton.getToggleState()); };
    addAndMakeVisible (levelMatchButton);

    referenceButton.setTooltip ("Load a finished track to compare with. It also becomes the Captured Reference target and the Match EQ's reference.");
    addAndMakeVisible (referenceButton);
    addAndMakeVisible (referenceStrip);

    balanceButton.setTooltip ("Shows where your master's tone sits against the chosen target, band by band.");
    // Works as a switch: a second click returns to the module page that was open, since
    // showBalancePage leaves selectedModule alone.
    balanceButton.onClick = [this] {
        if (balanceShown)
            selectModule (selectedModule);
        else
            showBalancePage();
    };
    addAndMakeVisible (balanceButton);

    ditherToggle.attach (processor.parameters, ParamID::ditherOn);
    ditherToggle.button.setTooltip ("Switch on for the final export only, and export at the bit depth chosen here. "
                                    "It replaces rounding distortion with a steady, very quiet hiss.");
    ditherBitsBox.attach (processor.parameters, ParamID::ditherBits);
    ditherShapeBox.attach (processor.parameters, ParamID::ditherShape);
    ditherShapeBox.comboBox.setTooltip ("Noise shaped moves most of the dither hiss up to the top of the spectrum, where the ear is least sensitive.");
    addAndMakeVisible (ditherToggle);
    addAndMakeVisible (ditherBitsBox);
    addAndMakeVisible (ditherShapeBox);

    addAndMakeVisible (inLevelMeter);
    addAndMakeVisible (outLevelMeter);
    loudnessPanel.onReset = [this] { processor.outputMeter.requestReset(); };
    addAndMakeVisible (loudnessPanel);

    inputKnob.attach (processor.parameters, ParamID::inputGain);
    outputKnob.attach (processor.parameters, ParamID::outputGain);
    addAndMakeVisible (inputKnob);
    addAndMakeVisible (outputKnob);
    addAndMakeVisible (historyBar);

    linkLabel.setFont (juce::Font (10.0f, juce::Font::bold));
    linkLabel.setColour (juce::Label::textColourId, theme::accent.brighter (0.2f));
    linkLabel.setJustificationType (juce::Justification::topLeft);
    linkLabel.setMinimumHorizontalScale (0.6f);
    linkLabel.setTooltip ("Orvane Link: the Orvane plugins open in this project, and the key they share.");
    addAndMakeVisible (linkLabel);

    streamingBox.addItem ("Streaming preview: off", 1);
    setUpListeningControls();
    // JUCE reserves item ID 0 for no selection, so IDs are the service number plus one: service 0
    // selects ID 1, the off entry. Without a notification, showing the stored choice does not
    // count as a new one.
    streamingBox.setSelectedId (processor.listening.streamingService.load() + 1, juce::dontSendNotification);
    streamingBox.setTooltip ("Hear your master the way a streaming service plays it: it turns loud tracks down to its loudness "
                             "target. For listening only - it switches itself off when you export.");
    addAndMakeVisible (streamingBox);

    streamingLabel.setFont (juce::Font (11.0f, juce::Font::plain));
    streamingLabel.setColour (juce::Label::textColourId, theme::textDim);
    streamingLabel.setJustificationType (juce::Justification::centredLeft);
    streamingLabel.setMinimumHorizontalScale (0.8f);
    addAndMakeVisible (streamingLabel);

    whyButton.setTooltip ("What the assistant changed, and why");
    addChildComponent (whyButton);

    // Only the first ten entries are copied; the clipper and the maximizer have fixed rows of
    // their own.
    const auto order = processor.getModuleOrder();
    for (int i = 0; i < 10; ++i)
        shownOrder[i] = order[(size_t) i];

    // Needs all pages, chain buttons and the balance page, so it comes after they are made.
    selectModule (1);

    setResizable (true, true);
    setResizeLimits (1240, 760, 1900, 1200);
    // A new size runs resized, which lays out every page and switch. Any child that resized uses
    // has to exist by this point.
    setSize (1300, 800);

    // About 30 ticks a second, started last so that the first tick finds a complete editor.
    startTimer (33);
}

KaldraMasterEditor::~KaldraMasterEditor()
{
    // Stopped first, so no tick can arrive while the members are being taken down.
    stopTimer();
    // lookAndFeel is destroyed before the Component base class, which must not be left pointing to
    // it.
    setLookAndFeel (nullptr);
}

//==============================================================================
void KaldraMasterEditor::selectModule (int index)
{
    // Out-of-range numbers are pulled to the nearest module, so -1 becomes 0, and selectedModule
    // can be used as an index everywhere else.
    selectedModule = juce::jlimit (0, numModuleTypes - 1, index);
    balanceShown = false;
    for (int j = 0; j < numModuleTypes; ++j)
    {
        // Setting each page in the same pass leaves one visible. The buttons change without a
        // notification, which would otherwise run their onClick and enter this method again.
        pages[(size_t) j]->setVisible (j == selectedModule);
        chainButtons[(size_t) j].setToggleState (j == selectedModule, juce::dontSendNotification);
    }
    balancePage->setVisible (false);
    balanceButton.setToggleState (false, juce::dontSendNotification);

    // The output stage is fixed, so neither arrow is offered for its two modules.
    const bool movable = selectedModule != clip && selectedModule != max;
    upButton.setEnabled (movable);
    downButton.setEnabled (movable);
    repaint();
}

void KaldraMasterEditor::showBalancePage()
{
    // paint reads this flag and leaves out the marker beside the selected chain button while the
    // balance page is open.
    balanceShown = true;
    for (auto& page : pages)
        page->setVisible (false);
    balancePage->setVisible (true);
    balanceButton.setToggleState (true, juce::dontSendNotification);
    repaint();
}

void KaldraMasterEditor::layoutChainRow (juce::Rectangle<int>& area, int type)
{
    // The strip is taken before the type is checked, so an unknown type leaves an empty row and
    // the rows after it keep their places. area is a reference and shrinks for the caller.
    auto row = area.removeFromTop (30);
    if (type < 0 || type >= numModuleTypes)
        return;
    auto inner = inset (row, 10, 2, 10, 2);
    onToggles[(size_t) type]->setBounds (inner.removeFromLeft (26));
    inner.removeFromLeft (4);
    // The 8 px on the right hold the selection marker, which paint draws from 1 to 8 px beyond the
    // button.
    chainButtons[(size_t) type].setBounds (inset (inner, 0, 0, 8, 0));
}

void KaldraMasterEditor::layoutChainList()
{
    const auto order = processor.getModuleOrder();
    // paint uses this copy to find the first switch of the flow line, so it has to match the rows
    // laid out below.
    for (int i = 0; i < 10; ++i)
        shownOrder[i] = order[(size_t) i];

    // Works on a copy, leaving chainArea whole for the next reordering. The rows need 12 x 30 px
    // plus 18 for the title, 378 in all.
    auto area = chainArea;
    for (int i = 0; i < 10; ++i)
        layoutChainRow (area, shownOrder[i]);

    outputStageTitleArea = inset (area.removeFromTop (18), 12, 0, 0, 0);
    layoutChainRow (area, clip);
    layoutChainRow (area, max);
}

void KaldraMasterEditor::resized()
{
    // The cached background contains captions placed from the rectangles calculated here, so it is
    // dropped with every new layout.
    backgroundCache = {};

    auto bounds = getLocalBounds();
    auto header = bounds.removeFromTop (58);
    const int hh = header.getHeight();

    // Room for the logo and title, the same 230 px that paintStaticLayer uses and that the left
    // column takes below.
    header.removeFromLeft (230);
    const auto headerRow = inset (header, 10, 0, 10, 0);
    // Rows start 22 px down and end 8 px above the header's lower edge, 28 px high in a 58 px
    // header. The space above holds the captions that are drawn 15 px over the two boxes.
    juce::Rectangle<int> controls (headerRow.getX(), juce::jmin (22, hh), headerRow.getWidth(), juce::jmax (hh - 8 - 22, 0));
    presetBox.setBounds (controls.removeFromLeft (220));
    controls.removeFromLeft (20);
    targetBox.setBounds (controls.removeFromLeft (250));
    controls.removeFromLeft (8);
    listenButton.setBounds (controls.removeFromLeft (76));
    controls.removeFromLeft (6);
    captureButton.setBounds (controls.removeFromLeft (100));
    controls.removeFromLeft (14);

    // The status block uses whatever width the fixed controls leave. The progress bar is cut from
    // the bottom first, then the button from the right, and the text gets the remainder.
    juce::Rectangle<int> status (controls.getX(), juce::jmin (8, hh), controls.getWidth(), juce::jmax (hh - 6 - 8, 0));
    progressBar.setBounds (inset (status.removeFromBottom (8), 0, 0, 4, 0));
    const auto whyArea = status.removeFromRight (52);
    whyButton.setBounds (whyArea.withSizeKeepingCentre (juce::jmin (52, whyArea.getWidth()), juce::jmin (24, whyArea.getHeight())));
    statusLabel.setBounds (inset (status, 0, 0, 6, 0));

    // The side columns are fixed, so the centre takes all the extra width: 800 px at the smallest
    // window and 860 at the opening size.
    auto left = bounds.removeFromLeft (230);
    auto right = bounds.removeFromRight (210);
    auto centre = bounds;

    auto column = inset (left, 10, 10, 10, 10);
    auto chainHeader = inset (column.removeFromTop (30), 0, 5, 10, 5);
    downButton.setBounds (chainHeader.removeFromRight (48));
    chainHeader.removeFromRight (4);
    upButton.setBounds (chainHeader.removeFromRight (34));

    // Remembered so that layoutChainList can run alone after a module is moved, without a full
    // resized.
    chainArea = column;
    layoutChainList();

    // Measured from the bottom of the same area whose top holds the chain rows. At the minimum
    // height of 760 it is 652 px: 378 for the rows and 92 + 62 for these blocks still fit.
    auto below = chainArea;
    auto dither = inset (below.removeFromBottom (92), 12, 6, 12, 6);
    exportTitleArea = dither.removeFromTop (16);
    ditherToggle.setBounds (dither.removeFromTop (28));
    dither.removeFromTop (6);
    auto ditherRow = dither.removeFromTop (26);
    ditherBitsBox.setBounds (ditherRow.removeFromLeft (74));
    ditherRow.removeFromLeft (4);
    ditherShapeBox.setBounds (ditherRow);

    auto historyArea = inset (below.removeFromBottom (62), 10, 0, 10, 0);
    historyBar.setBounds (historyArea.removeFromTop (26));
    historyArea.removeFromTop (4);
    linkLabel.setBounds (historyArea);

    // Filled from the bottom with fixed heights and gaps that add up to 388 px; the meters get the
    // rest, 322 px in a window 800 high.
    auto side = inset (right, 18, 16, 18, 16);
    auto knobs = side.removeFromBottom (110);
    // Half the width is worked out before the strip is cut, and the second knob takes the
    // remainder, so an odd pixel is not lost.
    inputKnob.setBounds (knobs.removeFromLeft (knobs.getWidth() / 2));
    outputKnob.setBounds (knobs);
    side.removeFromBottom (10);
    loudnessPanel.setBounds (side.removeFromBottom (192));
    side.removeFromBottom (6);
    streamingLabel.setBounds (side.removeFromBottom (32));
    streamingBox.setBounds (side.removeFromBottom (26));
    side.removeFromBottom (12);
    auto meters = side;
    inLevelMeter.setBounds (inset (meters.removeFromLeft (meters.getWidth() / 2), 6, 0, 6, 0));
    outLevelMeter.setBounds (inset (meters, 6, 0, 6, 0));

    auto middle = inset (centre, 0, 10, 0, 10);
    listenRowArea = middle.removeFromTop (28);
    middle.removeFromTop (6);
    // Hidden pages are sized too, so switching pages only changes visibility and needs no new
    // layout.
    for (auto& page : pages)
        page->setBounds (middle);
    balancePage->setBounds (middle);

    auto row = listenRowArea;
    // Keeps clear of the caption, which paintStaticLayer draws 66 px wide at the start of this
    // row.
    row.removeFromLeft (70);
    for (auto& button : listenButtons)
    {
        button.setBounds (row.removeFromLeft (84));
        row.removeFromLeft (3);
    }
    row.removeFromLeft (7);
    levelMatchButton.setBounds (row.removeFromLeft (118));
    row.removeFromLeft (10);
    // Cut from the right so that it stays at the edge. The reference strip is placed last and
    // absorbs every change in width: 162 px at the opening size, 102 at the smallest.
    balanceButton.setBounds (row.removeFromRight (116));
    row.removeFromRight (10);
    referenceButton.setBounds (row.removeFromLeft (100));
    row.removeFromLeft (6);
    referenceStrip.setBounds (row);
}

//==============================================================================
void KaldraMasterEditor::paintStaticLayer (juce::Graphics& g)
{
    // Works in unscaled component coordinates; paint has already put the scale on the graphics
    // context. The captions rely on the rectangles left by resized.
    const int W = getWidth(), H = getHeight();
    const int hh = juce::jmin (H, 58);
    const auto accent = theme::accent;

    // Static, so the tiles are made on the first paint and then shared by all open editors.
    static const juce::Image windowTile = grainOver (juce::Colour (0xffd9dcdfu), 0.35f);
    static const juce::Image headerTile = grainOver (juce::Colour (0xffeceef0u), 0.30f);

    // Goes first and covers the full window; the edges, header and cards are laid over it.
    g.setTiledImageFill (windowTile, 0, 0, 1.0f);
    g.fillRect (getLocalBounds());

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.fillRect (0, 0, 1, H);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x2e));
    g.fillRect (0, H - 1, W, 1);
    g.fillRect (W - 1, 0, 1, H);

    g.setTiledImageFill (headerTile, 0, 0, 1.0f);
    g.fillRect (0, 0, W, hh);
    g.setColour (juce::Colours::white);
    g.fillRect (0, 0, W, 1);
    g.setColour (theme::switchLight.withAlpha ((juce::uint8) 0x99));
    g.fillRect (0, 0, W, 1);
    g.setColour (juce::Colours::black);
    g.fillRect (0, hh - 3, W, 1);
    g.setGradientFill (juce::ColourGradient (accent.brighter (0.3f), 0.0f, 0.0f, accent.darker (0.3f), (float) W, 0.0f, false));
    g.fillRect (0, hh - 2, W, 2);

    const int lw = juce::jmin (W, 230);
    // In the normal 230 px column s is 30, which puts the 26 px triangle at x = 20 and, in a 58 px
    // header, at y = 16.
    const int s = juce::jmin (juce::jmax (lw - 36, 0), 30);
    const float logoLeft = (float) (s - 26) / 2.0f + 18.0f;
    const float logoTop = (float) (juce::jmax (hh - 20, 0) - 26) / 2.0f + 10.0f;
    juce::Path logo;
    logo.addTriangle (logoLeft, logoTop + 26.0f, logoLeft + 13.0f, logoTop, logoLeft + 26.0f, logoTop + 26.0f);
    g.setGradientFill (juce::ColourGradient (accent.brighter (0.4f), 0.0f, logoTop, accent.darker (0.4f), 0.0f, logoTop + 26.0f, false));
    g.fillPath (logo);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.strokePath (logo, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered));

    const int tw = juce::jmax (juce::jmax (lw - 36, 0) - s - 8, 0);
    const int titleHeight = juce::jmax (hh - 20, 0);
    const juce::Font titleFont (19.0f, juce::Font::bold);
    g.setFont (titleFont);
    // A pale copy one pixel lower, then the dark text on top, makes the lettering look engraved.
    // The order matters, as the second text must cover the first.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
    g.drawText ("ORVANE", s + 26, 11, tw, titleHeight, juce::Justification::centredLeft, true);
    g.setColour (theme::ink);
    g.drawText ("ORVANE", s + 26, 10, tw, titleHeight, juce::Justification::centredLeft, true);
    // The second word starts 6 px after the measured end of the first, so it follows the font's
    // real width.
    const int d = juce::roundToInt (titleFont.getStringWidthFloat ("ORVANE")) + 6;
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (accent);
    g.drawText ("MASTERING", s + 26 + d, 12, juce::jmax (tw - d, 0), titleHeight, juce::Justification::centredLeft, true);

    const auto presetBounds = presetBox.getBounds(), targetBounds = targetBox.getBounds();
    drawCaption (g, { presetBounds.getX(), presetBounds.getY() - 15, presetBounds.getWidth(), 14 }, "PRESET", theme::control);
    drawCaption (g, { targetBounds.getX(), targetBounds.getY() - 15, targetBounds.getWidth(), 14 }, "TECHNO TARGET", theme::control);

    // Both cards share this height: the window less the header and a margin of 10 px above and
    // below, 722 px in a window 800 high.
    const int bodyHeight = juce::jmax (H - hh - 20, 0);
    theme::drawCard (g, juce::Rectangle<int> (10, hh + 10, juce::jmax (lw - 20, 0), bodyHeight).toFloat(), 6.0f);
    drawCaption (g, { 22, hh + 10, juce::jmax (lw - 32, 0), juce::jmin (bodyHeight, 30) }, "SIGNAL CHAIN", theme::textDim);

    drawCaption (g, outputStageTitleArea, "OUTPUT STAGE (ALWAYS LAST)", theme::textDim);
    drawCaption (g, exportTitleArea, "EXPORT", theme::textDim);

    const int rightWidth = juce::jmin (W - lw, 210);
    // Pushes the card to the right edge, matching the 210 px column that resized cuts from the
    // same side.
    const int rightOffset = (W - lw) - rightWidth;
    theme::drawCard (g, juce::Rectangle<int> (lw + rightOffset + 10, hh + 10, juce::jmax (rightWidth - 20, 0), bodyHeight).toFloat(), 6.0f);

    drawCaption (g, { listenRowArea.getX(), listenRowArea.getY(), 66, listenRowArea.getHeight() }, "LISTEN TO", theme::textDim);
}

void KaldraMasterEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;

    // The cache is made in physical pixels to stay sharp. At a scale of 1.5 a 1300 x 800 window
    // gets a 1950 x 1200 image; the upper limit bounds the memory it can take.
    const float scale = juce::jlimit (1.0f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int imageW = juce::roundToInt ((float) W * scale), imageH = juce::roundToInt ((float) H * scale);
    // The scale can change without a resize, for instance when the window moves to another
    // monitor, so it is compared along with the size.
    if (backgroundCache.isNull() || backgroundCacheScale != scale
        || backgroundCache.getWidth() != imageW || backgroundCache.getHeight() != imageH)
    {
        backgroundCache = juce::Image (juce::Image::RGB, imageW, imageH, false);
        juce::Graphics cacheGraphics (backgroundCache);
        cacheGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintStaticLayer (cacheGraphics);
        backgroundCacheScale = scale;
    }

    // At scale 1 the pixels are simply copied. Otherwise the larger image is drawn into the W x H
    // area, where its pixels match those of the screen.
    if (scale == 1.0f)
        g.drawImageAt (backgroundCache, 0, 0);
    else
        g.drawImage (backgroundCache, 0, 0, W, H, 0, 0, imageW, imageH);

    const auto accent = theme::accent;

    // The signal flow line runs behind the on-switches, from the first movable module to the limiter.
    if (shownOrder[0] >= 0 && shownOrder[0] < numModuleTypes)
    {
        // Positions are read from the switches themselves, so the line follows the layout after a
        // module has been moved.
        const auto first = onToggles[(size_t) shownOrder[0]]->getBounds();
        const auto last = onToggles[max]->getBounds();
        // One pixel left of the centre, because the line is 2 px wide.
        const int x = first.getX() + first.getWidth() / 2 - 1;
        const int y0 = first.getY() + first.getHeight() / 2, y1 = last.getY() + last.getHeight() / 2;
        if (y1 > y0)
        {
            g.setColour (theme::withAlpha (accent, 0.35f));
            g.fillRect (x, y0, 2, y1 - y0);
        }
    }

    if (! balanceShown)
    {
        const auto b = chainButtons[(size_t) selectedModule].getBounds().toFloat();
        if (b.getHeight() > 0.0f)
        {
            // A soft 7 px glow with a 3 px core in the middle of it: the core starts 2 px further
            // right and ends 2 px earlier.
            g.setColour (theme::withAlpha (accent, 0.3f));
            g.fillRoundedRectangle (b.getRight() + 1.0f, b.getY(), 7.0f, b.getHeight(), 3.0f);
            g.setColour (accent);
            g.fillRoundedRectangle (b.getRight() + 3.0f, b.getY(), 3.0f, b.getHeight(), 1.5f);
        }
    }
}

//==============================================================================
void KaldraMasterEditor::takeKeyboardFocusOnce()
{
    // Take the keyboard once the window is really on screen, so the shortcuts work without a click.
    if (keyboardFocusTaken || ! isShowing() || getPeer() == nullptr)
        return;
    // Set before the focus is requested and never cleared here, so the editor does not take the
    // keyboard back each time it is shown again.
    keyboardFocusTaken = true;
    // The argument true includes child components, so focus already held by one of them is left
    // where it is.
    if (! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

// Becoming visible and getting a native window can happen in either order. Both callbacks try, and
// the first one to find the editor on screen does the work.
void KaldraMasterEditor::visibilityChanged() { takeKeyboardFocusOnce(); }
void KaldraMasterEditor::parentHierarchyChanged() { takeKeyboardFocusOnce(); }
} // namespace kaldra
