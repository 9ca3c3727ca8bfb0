/*
 * Stands in for the dialog so controller tests can run without a window. Each DialogView call only
 * stores its arguments in a public field, which the test reads afterwards; AskYesNo returns the
 * scripted answerYes.
 */
#pragma once

// Records what the controller asks of the dialog.

#include <functional>
#include <string>
#include <vector>

#include "upgrade_dialog_controller.h"

struct FakeView : DialogView {
    DialogState state = DialogState::Initial;
    // Every state applied, in order, so a test can check the whole sequence of transitions while
    // state keeps only the last one.
    std::vector<DialogState> states;
    // The -1 starting values, and the "<unset>" and "<template>" texts below, mark a field the
    // controller never set.
    int portIndex = -1;
    int rangeMin = -1;
    int rangeMax = -1;
    int position = -1;
    std::string progressText = "<unset>";
    bool showText = false;
    std::string versionText = "<template>";
    std::string deviceText;
    std::vector<std::string> messages;  // errors
    std::vector<std::string> notices;   // information
    bool failedBar = false;
    std::vector<std::string> questions;
    bool answerYes = false;
    std::function<void()> onAsk;  // called while the question is open
    int closesPosted = 0;
    bool upgradeIsDefault = true;  // as the dialog starts
    int titlePercent = -1;

    void ApplyState(DialogState s) override
    {
        state = s;
        states.push_back(s);
    }
    int SelectedPortIndex() const override { return portIndex; }
    void SelectPortIndex(int index) override { portIndex = index; }
    void SetProgressRange(int minimum, int maximum) override
    {
        rangeMin = minimum;
        rangeMax = maximum;
    }
    void SetProgressPos(int p) override { position = p; }
    void SetProgressText(const std::string &text) override { progressText = text; }
    void ShowProgressText(bool show) override { showText = show; }
    void SetVersionText(const std::string &text) override { versionText = text; }
    void SetDeviceText(const std::string &text) override { deviceText = text; }
    void SetUpgradeIsDefault(bool isDefault) override { upgradeIsDefault = isDefault; }
    void SetTitleProgress(int percent) override { titlePercent = percent; }
    void MarkProgressFailed(bool failed) override { failedBar = failed; }
    void ShowMessage(const std::string &text) override { messages.push_back(text); }
    void ShowInformation(const std::string &text) override { notices.push_back(text); }
    // Records the question before running onAsk, so a test can act while the controller still
    // waits on the answer.
    bool AskYesNo(const std::string &text) override
    {
        questions.push_back(text);
        if (onAsk) {
            onAsk();
        }
        return answerYes;
    }
    // Only counts the request; nothing closes, so a test can check how many closes were posted.
    void PostClose() override { ++closesPosted; }
};
