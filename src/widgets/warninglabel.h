#pragma once

class QLabel;
class QWidget;

namespace widgets {

// A hidden, word-wrapped line in dark red, for the "no reply from ..." texts of the diagnostics windows.
QLabel *makeWarningLabel(QWidget *parent, const char *objectName);

} // namespace widgets
