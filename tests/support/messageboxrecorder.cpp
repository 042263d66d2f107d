/*
 * Installs its answer() as the platform message handler for as long as it lives, and puts the
 * previous handler back on destruction.
 */
#include "messageboxrecorder.h"

MessageBoxRecorder::MessageBoxRecorder()
{
    m_previous = platform::setMessageHandler([this](const platform::MessageRequest &r) { return answer(r); });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    platform::setMessageHandler(std::move(m_previous));
}

QStringList MessageBoxRecorder::texts() const
{
    QStringList out;
    for (const auto &box : m_boxes)
        out.append(box.text);
    return out;
}

platform::MessageAnswer MessageBoxRecorder::answer(const platform::MessageRequest &request)
{
    m_boxes.append(request);
    if (m_onBox)
        m_onBox(request);
    // Only Yes/No questions take from the queue; every other box gets Ok and leaves the queue
    // untouched.
    if (request.buttons == platform::MessageButtons::YesNo)
        return m_answers.isEmpty() ? platform::MessageAnswer::No : m_answers.takeFirst();
    return platform::MessageAnswer::Ok;
}
