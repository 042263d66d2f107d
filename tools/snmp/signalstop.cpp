#include "signalstop.h"

#include <QSocketNotifier>

#include <atomic>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace snmptool {

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

// Stop requests so far. A request may reach any of the program's threads, so two that come
// together can both be in the handler before either has put the default action back.
std::atomic<int> g_requests{0};

void defaultActions()
{
    struct sigaction now;
    std::memset(&now, 0, sizeof now);
    now.sa_handler = SIG_DFL;
    sigemptyset(&now.sa_mask);
    for (const int s : kSignals)
        ::sigaction(s, &now, nullptr);
}

void onSignal(int signalNumber)
{
    const int saved = errno;
    // The first request stops the program in order; an operator who asks again means now.
    if (g_requests.fetch_add(1) > 0) {
        defaultActions();
        // Held while the handler runs, then taken with the default action: the program ends.
        ::raise(signalNumber);
        errno = saved;
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a stop request; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    defaultActions();
    errno = saved;
}

} // namespace

SignalStop::SignalStop(QObject *parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0) {
        m_error = QStringLiteral("signal handling is already set up");
        return;
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    g_requests = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    // Both held while the handler runs: a second request waiting meanwhile meets the default.
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalStop::onReadable);
}

SignalStop::~SignalStop()
{
    if (!m_notifier)
        return;
    for (int i = 0; i < 2; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

const char *SignalStop::signalName(int signalNumber)
{
    return signalNumber == SIGINT ? "SIGINT" : signalNumber == SIGTERM ? "SIGTERM" : "a signal";
}

void SignalStop::onReadable()
{
    unsigned char byte = 0;
    int last = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        last = byte;
    if (last)
        emit stopRequested(last);
}

} // namespace snmptool
