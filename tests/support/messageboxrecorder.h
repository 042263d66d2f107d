#pragma once

#include "platform/messagebox.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Answers and records every message box the code under test raises through the platform seam.
// Questions take the queued answers in order; once the queue is empty they get their default
// (No for Yes/No, Ok otherwise), as an operator pressing Enter would.
class MessageBoxRecorder
{
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    void queueAnswer(platform::MessageAnswer answer) { m_answers.append(answer); }
    // Runs inside the box, before it is answered (e.g. to look at the window behind it).
    void setOnBox(std::function<void(const platform::MessageRequest &)> callback) { m_onBox = std::move(callback); }

    const QList<platform::MessageRequest> &boxes() const { return m_boxes; }
    QStringList texts() const;
    int count() const { return int(m_boxes.size()); }
    bool isEmpty() const { return m_boxes.isEmpty(); }
    platform::MessageRequest last() const { return m_boxes.isEmpty() ? platform::MessageRequest{} : m_boxes.last(); }
    void clear() { m_boxes.clear(); }

private:
    platform::MessageAnswer answer(const platform::MessageRequest &request);

    platform::MessageHandler m_previous;
    QList<platform::MessageRequest> m_boxes;
    QList<platform::MessageAnswer> m_answers;
    std::function<void(const platform::MessageRequest &)> m_onBox;
};
