#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <memory>

#include "editor/BalancePanel.h"
#include "editor/MaximizerPanel.h"
#include "editor/ModulePanel.h"
#include "editor/ParameterControls.h"
#include "editor/displays/LevelMeter.h"
#include "editor/displays/LoudnessPanel.h"
#include "editor/displays/ReferenceStrip.h"
#include "editor/theme/LookAndFeel.h"
#include "engine/ModuleTypes.h"
#include "shared/HaldenHistoryBar.h"

namespace kaldra
{
class KaldraMasterProcessor;

/** The product's one window: header, signal chain, listen row, module page, meters and gain knobs. */
class KaldraMasterEditor : public juce::AudioProcessorEditor,
                           public juce::Timer
{
public:
    explicit KaldraMasterEditor (KaldraMasterProcessor& processor);
    ~KaldraMasterEditor() override;

    void paint (juce::Graphics&) override;
    /** Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; other keys are not consumed. */
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** Stacks the twelve chain rows in chainArea for the processor's current order. */
    void layoutChainList();
    /** Shows the page of one module type (clamped to 0..11). */
    void selectModule (int index);

    /** Lists the factory presets under their section headings; selects the current program. */
    void fillPresetBox();
    /** Lists the targets, the captured reference enabled only once one exists. Selects the
        processor's target, or keeps the box's own choice when keepSelection is set. */
    void updateTargetBox (bool keepSelection = false);
    /** The preset box's choice: applies the preset unless it is the current one. */
    void presetChosen();
    /** The target box's choice: shows its description while no job runs; restarts the balance averaging. */
    void targetChosen();
    /** Listen: cancels a running job, otherwise listens towards the chosen target. */
    void listenClicked();
    /** Capture Ref: cancels a running job, otherwise captures a reference. */
    void captureClicked();

    /** Reference...: the load/remove menu while a track is loaded, otherwise the file chooser. */
    void referenceButtonClicked();
    /** Opens a fresh reference file chooser (the previous one is dropped). */
    void chooseReferenceFile();
    /** The chooser's answer; the empty file (cancelled) does nothing. */
    void referenceFileChosen (const juce::File& file);
    /** Why?: the assistant's last report in an information box. */
    void showAssistantReport();

    // The dialogs go through these, so tests can answer them; the framework's own by default.
    std::function<void (juce::FileChooser&, std::function<void (const juce::File&)>)> launchFileChooser;
    std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)> showMessageBox;
    std::function<void (juce::PopupMenu, std::function<void (int)>)> showPopupMenu;

    KaldraMasterProcessor& processor;
    theme::LookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow;
    int lastAssistantState = 0;
    juce::ComboBox presetBox;
    juce::ComboBox targetBox;
    juce::TextButton listenButton { "Listen" };
    juce::TextButton captureButton { "Capture Ref" };
    bool shownCapturedReference = false;
    /** The captured reference's loudness when the target box was last filled. */
    float shownCapturedReferenceLufs = 0.0f;
    juce::Label statusLabel;
    qm::HaldenHistoryBar historyBar;
    juce::Label linkLabel;
    juce::ComboBox streamingBox;
    juce::Label streamingLabel;
    juce::TextButton whyButton { "Why?" };
    int tickCount = 0;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    std::array<juce::TextButton, numModuleTypes> chainButtons;
    std::array<std::unique_ptr<Toggle>, numModuleTypes> onToggles;
    std::array<std::unique_ptr<ModulePanel>, numModuleTypes> pages;
    std::unique_ptr<BalancePanel> balancePage;
    MaximizerPanel* maximizerPage = nullptr;
    juce::TextButton upButton { "UP" };
    juce::TextButton downButton { "DOWN" };
    int shownOrder[10] {};
    juce::Rectangle<int> chainArea;
    juce::Rectangle<int> outputStageTitleArea;
    juce::Rectangle<int> exportTitleArea;
    int selectedModule = 1;
    bool balanceShown = false;
    std::array<juce::TextButton, 3> listenButtons;
    juce::TextButton levelMatchButton { "Level Match" };
    juce::TextButton referenceButton { "Reference..." };
    juce::TextButton balanceButton { "Tonal Balance" };
    ReferenceStrip referenceStrip;
    std::unique_ptr<juce::FileChooser> referenceChooser;
    juce::Rectangle<int> listenRowArea;
    Toggle ditherToggle;
    ChoiceBox ditherBitsBox { {} };
    ChoiceBox ditherShapeBox { {} };
    LevelMeter inLevelMeter { "IN" };
    LevelMeter outLevelMeter { "OUT" };
    LoudnessPanel loudnessPanel;
    Knob inputKnob;
    Knob outputKnob;

private:
    void layoutChainRow (juce::Rectangle<int>& area, int type);
    void showBalancePage();
    void takeKeyboardFocusOnce();
    void updateSlowTexts();
    void updateBalanceTarget();
    void updateAssistantControls();
    void paintStaticLayer (juce::Graphics& g);
    void setUpListeningControls();
    void referenceMenuChosen (int result);
    void referenceLoadFinished (const juce::String& refusal);
    void watchReferenceLoad();

    // Polls a reference load started here until its outcome is committed (message thread).
    struct ReferenceLoadWatch : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    } referenceLoadWatch;

    // The static background (grain, header, cards, captions) is drawn once per size and scale.
    juce::Image backgroundCache;
    float backgroundCacheScale = 0.0f;
    bool keyboardFocusTaken = false;
    // What the balance page's target name was last built from.
    int shownBalanceTarget = -1;
    bool shownBalanceCaptured = false;
    float shownBalanceLufs = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KaldraMasterEditor)
};
} // namespace kaldra
