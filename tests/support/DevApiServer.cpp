#include "DevApiServer.h"

// Placeholder until the local API server lands: never starts.
DevApiServer::DevApiServer (const juce::StringArray&) {}
DevApiServer::~DevApiServer() = default;
juce::String DevApiServer::baseUrl() const { return "http://127.0.0.1:" + juce::String (port); }
juce::var DevApiServer::control (const juce::String&, const juce::String&, const juce::var&, int*) { return {}; }
juce::Array<juce::var> DevApiServer::requests() { return {}; }
int DevApiServer::countRequests (const juce::String&, const juce::String&) { return 0; }
void DevApiServer::injectFault (const juce::String&, int, const juce::var&) {}
