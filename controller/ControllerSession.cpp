#include "Controller.h"

// Session and account requests. (Filled in with the server side.)

void Controller::restoreSession() {}
void Controller::signIn (const juce::String&, const juce::String&) {}
void Controller::signOut() {}
void Controller::signUp (const juce::String&, const juce::String&, bool) {}
void Controller::forgotPassword (const juce::String&) {}
void Controller::runSignIn (const juce::String&, const juce::String&) {}
void Controller::runRestore (const juce::String&, const juce::String&) {}
void Controller::runSignUp (const juce::String&, const juce::String&, bool) {}
void Controller::runForgotPassword (const juce::String&) {}
