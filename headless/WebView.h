#pragma once

#include <memory>
#include <string>

#include "headless/HeadlessWindow.h"
#include "headless/TrackOptions.h"
#include "recording/CycleJson.h"
#include "serve/WebServer.h"

// The web view (--serve) as zentrik-track's cycles meet it.
namespace zentrik::headless {

// Starts the server of --serve, or null with `problem` as the one line to
// print. Off loopback the URL to open, token and all, goes to stderr.
std::unique_ptr<serve::WebServer> StartWebView(const TrackOptions& options, std::string& problem);

// Before a cycle: what the view asked for goes into the target fields, as an
// edit in the window would, so that the cycle scans with it and a recording
// shows it.
void ApplyViewSettings(serve::WebServer& server, HeadlessWindow& window);

// After a cycle: its line as printed, its picture and its latency.
void PublishCycle(serve::WebServer& server, const std::string& line,
                  const recording::CycleRecord& record, HeadlessWindow& window);

}  // namespace zentrik::headless
