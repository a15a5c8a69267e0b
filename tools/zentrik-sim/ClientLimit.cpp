#include "tools/zentrik-sim/ClientLimit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <climits>

#include "tools/zentrik-sim/Log.h"

namespace zentrik::sim {

namespace {

// No connection is taken while fewer descriptors than this are free: the
// process needs a few of its own (a listing of them, for one).
constexpr int kDescriptorsInReserve = 4;

// The limit of open files less those open.
int FreeDescriptors()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > INT_MAX) {
        return INT_MAX;
    }
    DIR* open = opendir("/proc/self/fd");
    if (!open) {
        return 0;  // not even one for the listing
    }
    int count = 0;
    while (readdir(open)) {
        ++count;
    }
    closedir(open);
    return int(limit.rlim_cur) - (count - 3);  // less ".", ".." and the listing's own
}

}  // namespace

ClientLimit::ClientLimit(QTcpServer& server, QString serverName, DescriptorPool& pool,
                         std::function<void()> takePending)
    : server_(server),
      name_(std::move(serverName)),
      pool_(pool),
      takePending_(std::move(takePending))
{
    // A connection left pending makes Qt stop accepting more until it is taken.
    server_.setMaxPendingConnections(1);
    connect(&pool_, &DescriptorPool::freed, this, &ClientLimit::lookAgain);
    retry_.setInterval(1000);
    connect(&retry_, &QTimer::timeout, this, &ClientLimit::lookAgain);
}

bool ClientLimit::mayTake()
{
    if (FreeDescriptors() >= kDescriptorsInReserve) {
        return true;
    }
    // One limit for the whole process, so one line for both servers.
    LogOnce("descriptors",
            "almost no file descriptor free (the limit of open files, ulimit -n, is reached); "
            "new clients wait until one is");
    waiting_ = true;
    retry_.start();
    return false;
}

bool ClientLimit::admit()
{
    if (clients_ >= kMaxClients) {
        LogOnce(name_ + " full", QString("%1: %2 clients connected, the most it serves; refusing "
                                         "new ones until one leaves")
                                     .arg(name_)
                                     .arg(kMaxClients));
        return false;
    }
    ++clients_;
    return true;
}

void ClientLimit::release()
{
    --clients_;
    pool_.release();
}

void ClientLimit::lookAgain()
{
    if (!waiting_ || FreeDescriptors() < kDescriptorsInReserve) {
        return;
    }
    waiting_ = false;
    retry_.stop();
    takePending_();
}

}  // namespace zentrik::sim
