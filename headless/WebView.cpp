/*
 * Carries data between the tracking cycles and the web server. Settings flow in: they become text
 * in the window's target fields before a cycle scans. Results flow out once the cycle is over, as
 * one bundle handed to the server. The server has to be started first, and a failed start comes
 * back as null plus a message.
 */
#include "headless/WebView.h"

#include <iostream>

#include "tracking/NumberText.h"

namespace zentrik::headless {

std::unique_ptr<serve::WebServer> StartWebView(const TrackOptions& options, std::string& problem)
{
    serve::WebServer::Options served;
    // Requires --serve to have been given: the optional is dereferenced unchecked, and main calls
    // this just when it is set.
    served.address = *options.serve;
    const std::string where = "--serve " + served.address.hostText().toStdString() + ":" +
                              std::to_string(served.address.port);
    try {
        served.token = options.serveToken.empty() ? serve::MakeServeToken() : options.serveToken;
    } catch (const std::exception& error) {
        problem = where + ": " + error.what();
        return nullptr;
    }
    std::string failure;
    auto server = serve::WebServer::start(served, failure);
    if (!server) {
        problem = where + ": " + failure + "; name another address or port with --serve";
        return nullptr;
    }
    if (!served.address.loopback()) {
        std::cerr << "zentrik-track: the web view needs its token off loopback: open "
                  << server->url() << std::endl;
    }
    return server;
}

void ApplyViewSettings(serve::WebServer& server, HeadlessWindow& window)
{
    const auto change = server.takeSettings();
    if (!change) {
        return;
    }
    // Colour and tolerance are applied separately, so a change with tolerance alone leaves the
    // three colour fields as they were.
    if (change->target) {
        window.setFieldText(TargetField::RED, DecimalText((*change->target)[0]));
        window.setFieldText(TargetField::GREEN, DecimalText((*change->target)[1]));
        window.setFieldText(TargetField::BLUE, DecimalText((*change->target)[2]));
    }
    if (change->tolerance) {
        window.setFieldText(TargetField::BUF, DecimalText(*change->tolerance));
    }
}

void PublishCycle(serve::WebServer& server, const std::string& line,
                  const recording::CycleRecord& record, HeadlessWindow& window)
{
    serve::ServedCycle cycle;
    cycle.line = line;
    cycle.ended = std::chrono::steady_clock::now();
    const auto latency = window.takeLatency();
    // A cycle without a picture or target still publishes its line, but no frame or latency.
    if (!record.summary.grabFailure && record.summary.target) {
        // The record is const, so its frame remains for the recorder, which main calls next.
        cycle.frame.bytes = record.summary.frame;
        cycle.frame.read = *record.summary.target;
        if (latency) {
            cycle.latencyMs = latency->count();
        }
    }
    server.publish(std::move(cycle));
}

}  // namespace zentrik::headless
