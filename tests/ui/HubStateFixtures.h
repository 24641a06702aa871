/*
 * Lets screen code be tested without a controller. A screen is handed a recorder that carries out
 * none of the requests it receives: each one becomes a line of text in a single list, which the
 * test then compares. The other half builds the read-only state a screen displays, from just the
 * installed versions and jobs that a test cares about.
 */
#pragma once

#include "controller/HubState.h"
#include "ui/HubActions.h"

namespace pellory
{
/** Records what a screen asked for, as "install:id" and the like, in order. */
class RecordingActions final : public HubActions
{
public:
    void install (const Product& p) override { asked.add ("install:" + p.id); }
    void uninstall (const Product& p) override { asked.add ("uninstall:" + p.id); }
    void cancelJob (const juce::String& id) override { asked.add ("cancel:" + id); }
    void showInFolder (const juce::String& id) override { asked.add ("show:" + id); }
    void repair (const Product& p) override { asked.add ("repair:" + p.id); }
    void verify (const Product& p) override { asked.add ("verify:" + p.id); }
    void signIn (const juce::String& email, const juce::String&) override { asked.add ("signIn:" + email); }
    // The password is left out of the record, as in signIn. The newsletter choice shows as a
    // suffix: email "x" with it reads "signUp:x+news".
    void signUp (const juce::String& email, const juce::String&, bool newsletter) override
    {
        asked.add ("signUp:" + email + (newsletter ? "+news" : ""));
    }
    void forgotPassword (const juce::String& email) override { asked.add ("forgot:" + email); }
    void signOut() override { asked.add ("signOut"); }
    void setStatusMessage (const juce::String& text) override { asked.add ("status:" + text); }
    void markNewsSeen() override { asked.add ("newsSeen"); }
    void refreshNow() override { asked.add ("refresh"); }
    void openLink (const juce::URL& url) override { asked.add ("link:" + url.toString (true)); }
    void openFolder (const juce::File& folder) override { asked.add ("folder:" + folder.getFullPathName()); }

    juce::StringArray asked;
};

/** A state with these installed versions (id -> version) and jobs, signed in. */
inline std::shared_ptr<const HubState> stateWith (std::map<juce::String, juce::String> installed = {},
                                                  std::map<juce::String, Job> jobs = {})
{
    auto state = std::make_shared<HubState>();
    state->signedIn = true;
    // The state holds the versions behind a pointer to const, so the map must be complete here.
    // Without an argument it is empty, not null.
    state->installed = std::make_shared<const std::map<juce::String, juce::String>> (std::move (installed));
    state->jobs = std::move (jobs);
    return state;
}

} // namespace pellory
