/*
 * Sends every message box through one replaceable handler and falls back to stderr when none is
 * installed. The show and ask helpers only fill in the icon and buttons.
 */
#include "platform/messagebox.h"

#include <cstdio>

namespace platform {

namespace {

// Function-local static, empty until setMessageHandler installs one.
MessageHandler &handler()
{
    static MessageHandler current;
    return current;
}

// Only the text is printed; the icon and title are dropped.
MessageAnswer answerOnStderr(const MessageRequest &request)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(request.text));
    return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

} // namespace

MessageHandler setMessageHandler(MessageHandler next)
{
    // The old handler is moved out so the caller can restore it; installing an empty handler
    // brings back the stderr answer.
    MessageHandler previous = std::move(handler());
    handler() = std::move(next);
    return previous;
}

MessageAnswer showMessage(const MessageRequest &request)
{
    // An empty std::function tests false, which selects the stderr answer.
    return handler() ? handler()(request) : answerOnStderr(request);
}

void showInformation(const QString &text, const QString &title)
{
    showMessage({MessageIcon::Information, MessageButtons::Ok, text, title});
}

void showCritical(const QString &text, const QString &title)
{
    showMessage({MessageIcon::Critical, MessageButtons::Ok, text, title});
}

void showExclamation(const QString &text, const QString &title)
{
    showMessage({MessageIcon::Exclamation, MessageButtons::Ok, text, title});
}

bool askYesNo(const QString &text, const QString &title)
{
    return showMessage({MessageIcon::Question, MessageButtons::YesNo, text, title}) == MessageAnswer::Yes;
}

} // namespace platform
