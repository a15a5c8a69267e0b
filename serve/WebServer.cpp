/*
 * Runs a ServerCore on a thread of its own and gives the cycle's thread a small front to it.
 * Cycles go one way and settings the other through handoff_, which both sides share; calls into
 * the core are posted to its thread's event loop. start must succeed before anything else is
 * called.
 */
#include "serve/WebServer.h"

#include <QNetworkInterface>
#include <QThread>

#include "serve/ServerCore.h"

namespace zentrik::serve {

WebServer::WebServer(Options options)
    : options_(std::move(options)), thread_(std::make_unique<QThread>())
{
}

std::unique_ptr<WebServer> WebServer::start(Options options, std::string& problem)
{
    std::unique_ptr<WebServer> server(new WebServer(std::move(options)));
    const Options& given = server->options_;
    // Made without a parent, as moveToThread demands. It keeps a reference to handoff_, so it must
    // be gone before this object's members are.
    server->core_ = new ServerCore({given.address, given.token, given.health}, server->handoff_);
    server->core_->moveToThread(server->thread_.get());
    QObject::connect(server->thread_.get(), &QThread::finished, server->core_,
                     &QObject::deleteLater);
    server->thread_->setObjectName("zentrik-serve");
    server->thread_->start();
    QString failure;
    // The only wait on the server's thread, once, before the first cycle.
    QMetaObject::invokeMethod(
        server->core_, [&failure, core = server->core_] { failure = core->listen(); },
        Qt::BlockingQueuedConnection);
    // Returning destroys `server`, whose destructor stops the thread already running.
    if (!failure.isEmpty()) {
        problem = failure.toStdString();
        return nullptr;
    }
    return server;
}

WebServer::~WebServer()
{
    // wait lets the core's deletion on its thread finish before handoff_ goes.
    thread_->quit();
    thread_->wait();
}

std::string WebServer::url() const
{
    // A wildcard is no address to open: the machine's first of its own is.
    ServeAddress shown = options_.address;
    if (shown.address == QHostAddress(QHostAddress::AnyIPv4) ||
        shown.address == QHostAddress(QHostAddress::AnyIPv6)) {
        // Kept when the machine has no IPv4 address besides loopback.
        shown.address = QHostAddress(QHostAddress::LocalHost);
        for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
            if (!own.isLoopback() && own.protocol() == QAbstractSocket::IPv4Protocol) {
                shown.address = own;
                break;
            }
        }
    }
    return "http://" + shown.hostText().toStdString() + ":" + std::to_string(shown.port) +
           "/?token=" + options_.token;
}

void WebServer::publish(ServedCycle cycle)
{
    // put comes first, so the cycle is handed over even when nobody watches; the core's timer then
    // fetches it.
    if (handoff_.put(std::move(cycle)) && handoff_.watched()) {
        QMetaObject::invokeMethod(
            core_, [core = core_] { core->takeCycles(); }, Qt::QueuedConnection);
    }
}

}  // namespace zentrik::serve
