#pragma once

#include <QString>

#include <functional>

// Modal message boxes go through here so tests can answer them. The GUI installs a handler
// that shows a real box; without one (tools, core tests) the box is written to stderr and
// answered with its default (Ok, or No for a Yes/No question).
namespace platform {

enum class MessageIcon { Information, Critical, Question, Exclamation };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest
{
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
    QString text;
    QString title; // empty: the program's title
};

using MessageHandler = std::function<MessageAnswer(const MessageRequest &)>;

// Returns the handler that was installed before, so a test can restore it.
MessageHandler setMessageHandler(MessageHandler handler);
MessageAnswer showMessage(const MessageRequest &request);

// The common shapes.
void showInformation(const QString &text, const QString &title = {});
void showCritical(const QString &text, const QString &title = {});
void showExclamation(const QString &text, const QString &title = {});
// Yes/No with No as the default; true for Yes.
bool askYesNo(const QString &text, const QString &title = {});

} // namespace platform
