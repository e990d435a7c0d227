#pragma once

#include "runinfo.h"

#include <QDialog>

class QLineEdit;

// Edits the "测试信息" of the next runs: device under test, serial number, operator and
// note, each optional. "清空" empties every field.
//
// Object names (for tests): "runInfoDevice", "runInfoSerial", "runInfoOperator",
// "runInfoNote", "runInfoClearBtn".
class RunInfoDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RunInfoDialog(const RunInfo& info, QWidget* parent = nullptr);

    // What the fields hold, cleaned (RunInfo::cleaned).
    RunInfo info() const;

private:
    QLineEdit* m_fields[4] = {nullptr, nullptr, nullptr, nullptr};
};
