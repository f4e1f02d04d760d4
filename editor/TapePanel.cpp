/*
 * Shows how hard the tape stage is driven and holds its controls. Each refresh() takes the drive
 * level from the processor's chain, runs it through a peak hold kept in the display and repaints
 * the display. The knobs and the speed list are bound to the parameter tree in the constructor, so
 * refresh() never touches them. layoutBody() stores the space left over as textArea, which
 * paintBody() fills with the hint.
 */
#include "editor/TapePanel.h"

#include "editor/PageParts.h"
#include "editor/PageReadouts.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
TapePanel::TapePanel (KaldraMasterProcessor& owner)
    : ModulePanel (&owner, theme::moduleColours[tape],
                   "Tape colour: gentle saturation that rounds the loudest parts, a low bump, and a softer top. Slower tape = darker and fatter.",
                   ParamID::tapeChan),
      display (&owner),
      drive ("Drive", theme::accent),
      bump ("Low Bump", theme::accent),
      high ("High Softening", theme::accent),
      mix ("Mix", theme::accent)
{
    addAndMakeVisible (display);
    auto& tree = processor->parameters;
    pageParts::addKnob (*this, drive, accentColour, tree, ParamID::tapeDrive);
    pageParts::addKnob (*this, bump, accentColour, tree, ParamID::tapeBump);
    pageParts::addKnob (*this, high, accentColour, tree, ParamID::tapeHigh);
    pageParts::addKnob (*this, mix, accentColour, tree, ParamID::tapeMix);
    speed.attach (tree, ParamID::tapeSpeed);
    addAndMakeVisible (speed);

    drive.slider.setTooltip ("How hard the tape is hit. Quiet parts keep their level, loud parts are rounded off.");
    bump.slider.setTooltip ("The low-end lift tape heads add: around 40 Hz at 7.5 ips, 60 Hz at 15 ips, 105 Hz at 30 ips.");
    high.slider.setTooltip ("Makes the top end saturate first, so bright hats and cymbals lose their edge the way they do on tape.");
}

TapePanel::~TapePanel() = default;

void TapePanel::refresh()
{
    const float level = takeActivity (processor->chain.tape.driveLevel);
    // The previous hold goes back in with the new level, so the shown peak depends on how often
    // refresh() is called as well as on the sound.
    display.heldLevel = holdLargest (display.heldLevel, level, 0.9f);
    display.repaint();
}

void TapePanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    display.setBounds (displayArea);

    // Every removeFromLeft() shortens the row, so the order of these lines is the order on screen.
    // The fixed slices add up to 614 px: an 800 px row leaves 186 px for the hint, and at 614 px
    // or less textArea is empty.
    auto row = pageParts::controlRow (controlArea);
    drive.setBounds (row.removeFromLeft (150).reduced (4));
    // A 118 by 46 box centred in a 130 px slot, which leaves 6 px on either side.
    speed.setBounds (row.removeFromLeft (130).withSizeKeepingCentre (118, 46));
    // The 18 px taken off top and bottom make these three knobs 28 px shorter than Drive, which
    // loses only 4 px at each end.
    bump.setBounds (row.removeFromLeft (108).reduced (4, 18));
    high.setBounds (row.removeFromLeft (108).reduced (4, 18));
    mix.setBounds (row.removeFromLeft (108).reduced (4, 18));
    row.removeFromLeft (10);
    textArea = row;
}

void TapePanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    drawCardTitle (g, pageParts::captionRow (controlArea), "Tape (2x oversampled)", accentColour);
    drawHelpText (g, textArea.reduced (4, 2),
                  "The red line on the curve is your loudest moment: left of the bend it is clean, on the bend it is being rounded.\n"
                  "Start around 30 % drive at 15 ips.",
                  8);
}
} // namespace kaldra
