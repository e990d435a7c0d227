#pragma once

#include "deviceprofile.h"

#include <QHash>
#include <QVector>
#include <QWidget>

class QTableWidget;

// The parameter page: one row per setting register, a value column the operator may
// edit, and buttons that ask the main window to read or write.
class ParamPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ParamPanel(QWidget* parent = nullptr);

    void setRegisters(const QVector<RegisterDef>& regs);
    void setValue(quint16 addr, const QString& text);

signals:
    void readRequested(ushort addr);
    void writeRequested(ushort addr, QString valueStr);

public slots:
    void onReadAll();
    void onReadRow();
    void onWriteRow();

private:
    bool currentAddress(quint16* addr) const;

    QTableWidget* m_table = nullptr;
    QHash<quint16, int> m_rowOfAddress;
};
